// A request's frame read off a socket the test writes by hand, against a
// budget of the test's own: its room is what has arrived of it, it goes on
// where it stopped for room, and a frame given up gives everything back.
#include "platform/rpc/IncomingRequest.h"

#include "platform/kernel/TestClock.h"
#include "platform/rpc/testing/SleepsWhen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plat::rpc {
namespace {

constexpr std::size_t kMiB = 1u << 20;

class IncomingRequestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0); }
    void TearDown() override
    {
        close(m_fds[0]);
        if (m_fds[1] >= 0)
            close(m_fds[1]);
    }

    void Send(const Bytes& bytes) { ASSERT_EQ(write(m_fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Waits until the budget's requests hold `cost` and the reading thread
    // waits for the next bytes.
    bool HoldsAndWaits(const PeerBudget& budget, std::size_t cost)
    {
        return testing::SleepsWhen(*m_clock, [&] { return budget.Requests() == cost; });
    }

    int m_fds[2];
    ScopedTestClock m_clock;
    SharedRoom m_room;
};

// Bytes `from`, `from` + 1, ... of a frame's body, each its place times 7
// (a pattern of 256 bytes, laid out by copies: a body may be 64 MiB).
Bytes Pattern(std::size_t size, std::size_t from = 0)
{
    Bytes bytes(size);
    const std::size_t period = std::min<std::size_t>(size, 256);
    for (std::size_t i = 0; i < period; ++i)
        bytes[i] = static_cast<std::uint8_t>((from + i) * 7);
    for (std::size_t done = period; done < size; done *= 2)
        std::memcpy(bytes.data() + done, bytes.data(), std::min(done, size - done));
    return bytes;
}

// A header announcing the largest body costs nothing until its bytes come;
// then the frame holds what came. The peer stops: the frame is given up at
// its deadline, and gives back its room and its turn.
TEST_F(IncomingRequestTest, AFrameHoldsWhatHasArrivedOfItAndGivesItBackWhenGivenUp)
{
    PeerBudget budget(m_room);
    FrameReader reader(m_fds[0]);
    auto request = std::make_unique<IncomingRequest>(FrameHeader{FrameType::Request, 1, kMaxFrameBody}, budget);
    auto step = std::async(std::launch::async, [&] { return request->Continue(reader, true); });
    ASSERT_TRUE(HoldsAndWaits(budget, PeerBudget::RequestCost(0)));
    Send(Pattern(10));
    ASSERT_TRUE(HoldsAndWaits(budget, PeerBudget::RequestCost(10)));
    Send(Pattern(3 * kMiB, 10));
    ASSERT_TRUE(HoldsAndWaits(budget, PeerBudget::RequestCost(3 * kMiB + 10)));
    EXPECT_EQ(request->Received(), 3 * kMiB + 10);

    m_clock->Advance(FrameReader::kStallMs);
    EXPECT_EQ(step.get(), IncomingRequest::Step::Stalled);
    PeerBudget next(m_room);
    EXPECT_EQ(next.BeginFrame(kMaxFrameBody, false), PeerBudget::Verdict::Wait) << "the turn is still the frame's";
    request.reset();
    EXPECT_EQ(budget.Requests(), 0u);
    EXPECT_EQ(m_room.Held(), 0u);
    EXPECT_EQ(next.BeginFrame(kMaxFrameBody, false), PeerBudget::Verdict::Take);
}

// A call-back made inside call 9, read by a thread that may not wait for
// room: it stops where the room ran out, and the reader that may wait goes
// on from there. The request comes whole and in order, and holds its room
// until its call is done.
TEST_F(IncomingRequestTest, ARequestStoppedForRoomGoesOnWhereItStopped)
{
    PeerBudget budget(m_room);
    FrameReader reader(m_fds[0]);
    auto keep = std::shared_ptr<PeerBudget>(&budget, [](PeerBudget*) {});
    // A call of the peer runs, holding some of its room.
    ASSERT_EQ(budget.BeginFrame(3 * kMiB, false), PeerBudget::Verdict::Take);
    ASSERT_EQ(budget.TakePiece(3 * kMiB, false), PeerBudget::Verdict::Take);
    HeldRequest running(keep, budget.EndFrame(), {});

    const Bytes body = Pattern(6 * kMiB);
    const auto length = static_cast<std::uint32_t>(4 + body.size());
    std::thread writer([&] {
        MessageWriter nesting;
        nesting.WriteU32(9);
        Send(nesting.Data());
        Send(body);
    });
    IncomingRequest nested({FrameType::NestedRequest, 2, length}, budget);
    EXPECT_EQ(nested.Continue(reader, false), IncomingRequest::Step::Wait);
    EXPECT_GT(nested.Received(), 0u);
    EXPECT_LT(nested.Received(), length);

    auto step = std::async(std::launch::async, [&] { return nested.Continue(reader, true); });
    running.Release();
    ASSERT_EQ(step.get(), IncomingRequest::Step::Whole);
    writer.join();
    EXPECT_EQ(nested.NestedIn(), 9u);
    std::shared_ptr<HeldRequest> whole = nested.Take(keep);
    EXPECT_TRUE(whole->Body() == body);
    EXPECT_EQ(budget.Calls(), PeerBudget::RequestCost(length));
    whole->Release();
    EXPECT_EQ(budget.Requests(), 0u);
}

// The largest frame the wire allows, past every bound, is read whole when
// it is all its peer and the process hold: a client's band of any size.
TEST_F(IncomingRequestTest, TheLargestFrameIsReadWholeWhenItIsAlone)
{
    PeerBudget budget(m_room);
    FrameReader reader(m_fds[0]);
    const Bytes body = Pattern(kMaxFrameBody);
    std::thread writer([&] { Send(body); });
    IncomingRequest request({FrameType::Request, 1, kMaxFrameBody}, budget);
    ASSERT_EQ(request.Continue(reader, true), IncomingRequest::Step::Whole);
    writer.join();
    auto keep = std::shared_ptr<PeerBudget>(&budget, [](PeerBudget*) {});
    std::shared_ptr<HeldRequest> whole = request.Take(keep);
    EXPECT_TRUE(whole->Body() == body);
    EXPECT_EQ(budget.Calls(), PeerBudget::RequestCost(kMaxFrameBody));
}

// A frame that cannot go on ends, and gives back what it took.
TEST_F(IncomingRequestTest, AFrameThatCannotGoOnEndsAndGivesBackItsRoom)
{
    const struct {
        const char* what;
        FrameType type;
        std::uint32_t length;
        std::size_t unreadReplies;
        bool peerCloses;
        IncomingRequest::Step step;
    } cases[] = {
        {"a call-back too short to name its call", FrameType::NestedRequest, 3, 0, false, IncomingRequest::Step::Ended},
        {"the peer's unread replies hold its room", FrameType::Request, 100, PeerBudget::kMaxHeldBytes, false,
         IncomingRequest::Step::CutOff},
        {"the peer goes inside the frame", FrameType::Request, 100, 0, true, IncomingRequest::Step::Ended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PeerBudget budget(m_room);
        budget.SetReplies(c.unreadReplies);
        FrameReader reader(m_fds[0]);
        Send(Pattern(10));
        if (c.peerCloses) {
            close(m_fds[1]);
            m_fds[1] = -1;
        }
        {
            IncomingRequest request({c.type, 1, c.length}, budget);
            EXPECT_EQ(request.Continue(reader, true), c.step);
        }
        EXPECT_EQ(budget.Requests(), 0u);
        close(m_fds[0]);
        if (m_fds[1] >= 0)
            close(m_fds[1]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0);
    }
}

} // namespace
} // namespace plat::rpc
