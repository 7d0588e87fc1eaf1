// What a peer may hold, what all peers hold together, and what becomes of
// a request that does not fit.
#include "platform/rpc/PeerBudget.h"

#include <gtest/gtest.h>

#include <thread>

namespace plat::rpc {
namespace {

constexpr std::size_t kBound = PeerBudget::kMaxHeldBytes;
constexpr std::size_t kMiB = 1u << 20;
using Verdict = PeerBudget::Verdict;

TEST(PeerBudgetTest, APieceIsTakenWhileItFitsAndAloneWhateverItsSize)
{
    const struct {
        const char* what;
        std::size_t requests, replies, frame, cost;
        Verdict verdict;
    } cases[] = {
        {"nothing held, a frame past the bound", 0, 0, 0, 4 * kBound, Verdict::Take},
        {"exactly up to the bound", kBound - 3 * kMiB, 2 * kMiB, 0, kMiB, Verdict::Take},
        {"one byte past it, calls running", kBound - 3 * kMiB, 2 * kMiB, 0, kMiB + 1, Verdict::Wait},
        {"one byte past it, only replies unread", 0, kBound - kMiB, 0, kMiB + 1, Verdict::CutOff},
        {"a lone large call runs", 4 * kBound, 0, 0, 1, Verdict::Wait},
        {"a lone large reply waits unread", 0, 4 * kBound, 0, 1, Verdict::CutOff},
        {"calls and replies together past the bound", kBound, kBound, 0, 1, Verdict::Wait},
        {"more of a frame that is all the peer holds", 4 * kBound, 0, 4 * kBound, kBound, Verdict::Take},
        {"more of a frame past the bound beside a call", 4 * kBound, 0, 4 * kBound - 1, 1, Verdict::Wait},
        {"more of a frame past the bound beside a reply", kBound, 1, kBound, 1, Verdict::CutOff},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PeerBudget::ForPiece(c.requests, c.replies, c.frame, c.cost), c.verdict) << c.what;
}

// A whole request of `bytes`, read while there is room: the room its call
// holds, or 0 when it did not fit.
std::size_t ReadRequest(PeerBudget& budget, std::size_t bytes)
{
    if (budget.BeginFrame(bytes, false) != Verdict::Take)
        return 0;
    const bool taken = budget.TakePiece(bytes, false) == Verdict::Take;
    const std::size_t cost = budget.EndFrame();
    if (taken)
        return cost;
    budget.Give(cost);
    return 0;
}

TEST(PeerBudgetTest, AWaitingPieceIsTakenOnceACallGivesBackItsRoom)
{
    SharedRoom room;
    PeerBudget budget(room);
    const std::size_t quarter = kBound / 4; // a request of it takes half the bound and a little
    const std::size_t first = ReadRequest(budget, quarter);
    ASSERT_EQ(first, PeerBudget::RequestCost(quarter));
    ASSERT_EQ(budget.BeginFrame(quarter, false), Verdict::Take);
    const std::size_t begun = budget.Requests();
    EXPECT_EQ(budget.TakePiece(quarter, false), Verdict::Wait);
    EXPECT_EQ(budget.Requests(), begun) << "taken only when asked to wait";
    EXPECT_EQ(budget.Calls(), first);

    Verdict waited = Verdict::Wait;
    std::thread reader([&] { waited = budget.TakePiece(quarter, true); });
    budget.Give(first);
    reader.join();
    EXPECT_EQ(waited, Verdict::Take);
    const std::size_t second = budget.EndFrame();
    EXPECT_EQ(second, PeerBudget::RequestCost(quarter));
    EXPECT_EQ(budget.Requests(), second);

    // Unread replies arriving meanwhile leave no room: the reader learns
    // it at once, and a closed budget ends every wait.
    budget.SetReplies(kBound);
    ASSERT_EQ(budget.BeginFrame(1, false), Verdict::Wait) << "the call still holds room";
    std::thread waiting([&] { waited = budget.BeginFrame(1, true); });
    budget.Give(second);
    waiting.join();
    EXPECT_EQ(waited, Verdict::CutOff);
    budget.SetReplies(0);
    ASSERT_EQ(ReadRequest(budget, kBound), PeerBudget::RequestCost(kBound));
    std::thread third([&] { waited = budget.BeginFrame(1, true); });
    budget.Close();
    third.join();
    EXPECT_EQ(waited, Verdict::CutOff);
}

// Peers hold their own shares whatever the others do; beyond them they
// share one bound, which a peer alone there may pass.
TEST(PeerBudgetTest, PeersShareOneBoundBeyondTheirOwnShares)
{
    SharedRoom room;
    PeerBudget large(room);
    PeerBudget small(room);

    // A frame of 24 MiB, alone in the process: taken past both bounds.
    const std::size_t body = 24 * kMiB;
    const std::size_t largeCost = ReadRequest(large, body);
    ASSERT_EQ(largeCost, PeerBudget::RequestCost(body));
    EXPECT_EQ(room.Held(), largeCost - SharedRoom::kOwnShare);

    // Another peer's calls within its own share are taken beside it; the
    // piece that would take it past its share waits for the shared room,
    // until the large call returns.
    const std::size_t eighth = SharedRoom::kOwnShare / 8; // a request of it takes a quarter of the share and a little
    for (int call = 0; call < 3; ++call)
        ASSERT_NE(ReadRequest(small, eighth), 0u) << call;
    ASSERT_EQ(small.BeginFrame(eighth, false), Verdict::Take);
    EXPECT_EQ(small.TakePiece(eighth, false), Verdict::Wait);
    Verdict waited = Verdict::Wait;
    std::thread reader([&] { waited = small.TakePiece(eighth, true); });
    large.Give(largeCost);
    reader.join();
    EXPECT_EQ(waited, Verdict::Take);
    EXPECT_EQ(room.Held(), small.Requests() - SharedRoom::kOwnShare);
}

// A frame larger than an own share is read only in the process's turn;
// waiting for it holds nothing, and the turn passes when the frame ends or
// its peer is cut off.
TEST(PeerBudgetTest, LargeFramesAreReadOneAtATime)
{
    SharedRoom room;
    PeerBudget first(room);
    PeerBudget second(room);
    const std::size_t large = SharedRoom::kOwnShare;
    const std::size_t small = SharedRoom::kOwnShare / 4;

    ASSERT_EQ(first.BeginFrame(large, false), Verdict::Take);
    EXPECT_EQ(second.BeginFrame(large, false), Verdict::Wait);
    EXPECT_EQ(second.Requests(), 0u);
    EXPECT_EQ(ReadRequest(second, small), PeerBudget::RequestCost(small)) << "a small one needs no turn";

    Verdict waited = Verdict::Wait;
    std::thread reader([&] { waited = second.BeginFrame(large, true); });
    first.Give(first.EndFrame());
    reader.join();
    EXPECT_EQ(waited, Verdict::Take);
    EXPECT_EQ(first.BeginFrame(large, false), Verdict::Wait) << "the turn is the other frame's now";
    second.Close();
    EXPECT_EQ(first.BeginFrame(large, false), Verdict::Take) << "a peer cut off gives the turn back";
}

} // namespace
} // namespace plat::rpc
