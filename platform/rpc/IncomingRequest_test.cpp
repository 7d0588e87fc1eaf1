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

    // A call of the peer that runs, holding 3 MiB of its room.
    static std::unique_ptr<HeldRequest> Running(const std::shared_ptr<PeerBudget>& budget)
    {
        EXPECT_EQ(budget->BeginFrame(3 * kMiB, false), PeerBudget::Verdict::Take);
        EXPECT_EQ(budget->TakePiece(3 * kMiB, false), PeerBudget::Verdict::Take);
        return std::make_unique<HeldRequest>(budget, budget->EndFrame(), Bytes());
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
    std::unique_ptr<HeldRequest> running = Running(keep);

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
    running->Release();
    ASSERT_EQ(step.get(), IncomingRequest::Step::Whole);
    writer.join();
    EXPECT_EQ(nested.NestedIn(), 9u);
    std::shared_ptr<HeldRequest> whole = nested.Take(keep);
    EXPECT_TRUE(whole->Body() == body);
    EXPECT_EQ(budget.Calls(), PeerBudget::RequestCost(length));
    whole->Release();
    EXPECT_EQ(budget.Requests(), 0u);
}

// The caller of call 9 lends a landing of `size` bytes.
struct OneLanding final : Landings {
    explicit OneLanding(std::size_t size) : buffer(size) {}
    std::uint8_t* LandingFor(std::uint32_t callId, std::size_t size) override
    {
        asked = callId;
        return callId == 9 && size <= buffer.size() ? buffer.data() : nullptr;
    }
    Bytes buffer;
    std::uint32_t asked = 0;
};

// A frame that ends in landable bytes: its prefix says how many; when the
// caller of the call it names lends room for them they are read there,
// else behind the rest; either way the request reads as the bytes sent.
// A prefix that claims more than the body holds ends the frame.
TEST_F(IncomingRequestTest, TheLastBytesOfAFrameLandWhereItsCallersCallWantsThem)
{
    struct Case {
        const char* what;
        FrameType type;
        std::uint32_t callId; // the header's
        std::uint32_t nestedIn;
        std::size_t landable; // as the prefix says
        std::size_t landing;  // the room lent
        bool landed;
        IncomingRequest::Step step;
    };
    // clang-format off
    const Case cases[] = {
        {"a call-back inside call 9",      FrameType::NestedRequest, 2, 9, 5000, 5000, true,  IncomingRequest::Step::Whole},
        {"a call ahead of call 9's reply", FrameType::CallAhead,     9, 0, 5000, 8000, true,  IncomingRequest::Step::Whole},
        {"a landing too small",            FrameType::NestedRequest, 2, 9, 5000, 4999, false, IncomingRequest::Step::Whole},
        {"inside another call",            FrameType::NestedRequest, 2, 8, 5000, 5000, false, IncomingRequest::Step::Whole},
        {"more than the body holds",       FrameType::CallAhead,     9, 0, 9000, 9000, false, IncomingRequest::Step::Ended},
    };
    // clang-format on
    const Bytes body = Pattern(8000); // 3000 bytes of call, 5000 to land
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeerBudget budget(m_room);
        FrameReader reader(m_fds[0]);
        OneLanding landings(c.landing);
        MessageWriter prefix;
        if (c.type == FrameType::NestedRequest)
            prefix.WriteU32(c.nestedIn);
        prefix.WriteU32(static_cast<std::uint32_t>(c.landable));
        const auto length = static_cast<std::uint32_t>(prefix.Size() + body.size());
        Send(prefix.Data());
        Send(body);
        IncomingRequest request({c.type, c.callId, length, true}, budget, &landings);
        ASSERT_EQ(request.Continue(reader, true), c.step);
        if (c.step != IncomingRequest::Step::Whole) {
            Bytes rest(body.size());
            ASSERT_EQ(read(m_fds[0], rest.data(), rest.size()), ssize_t(rest.size()));
            continue;
        }
        EXPECT_EQ(landings.asked, c.type == FrameType::NestedRequest ? c.nestedIn : c.callId);
        EXPECT_EQ(request.NestedIn(), c.nestedIn);
        auto keep = std::shared_ptr<PeerBudget>(&budget, [](PeerBudget*) {});
        std::shared_ptr<HeldRequest> held = request.Take(keep);
        EXPECT_EQ(held->Landed().data, c.landed ? landings.buffer.data() : nullptr);
        EXPECT_EQ(held->Body().size(), c.landed ? 3000u : 8000u);
        MessageReader whole = held->Reader(0, nullptr);
        const std::uint8_t* call = nullptr;
        const std::uint8_t* landed = nullptr;
        ASSERT_TRUE(whole.ReadBytes(3000, call));
        ASSERT_TRUE(whole.ReadBytes(5000, landed));
        EXPECT_EQ(whole.Remaining(), 0u);
        EXPECT_EQ(std::memcmp(call, body.data(), 3000), 0);
        EXPECT_EQ(std::memcmp(landed, body.data() + 3000, 5000), 0);
        held->Unland();
        EXPECT_TRUE(held->Body() == body);
        EXPECT_EQ(held->Landed().size, 0u);
    }
}

// A landing frame that stops for room is left to another thread: what had
// landed moves behind the rest and the rest comes there, so the thread that
// goes on never writes into the caller's landing.
TEST_F(IncomingRequestTest, ALandingFrameStoppedForRoomLandsNothingMore)
{
    PeerBudget budget(m_room);
    FrameReader reader(m_fds[0]);
    auto keep = std::shared_ptr<PeerBudget>(&budget, [](PeerBudget*) {});
    std::unique_ptr<HeldRequest> running = Running(keep);

    const Bytes body = Pattern(12 * kMiB); // the first 100 bytes are the call's
    const std::size_t landable = body.size() - 100;
    OneLanding landings(landable);
    MessageWriter prefix;
    prefix.WriteU32(9);
    prefix.WriteU32(static_cast<std::uint32_t>(landable));
    const auto length = static_cast<std::uint32_t>(prefix.Size() + body.size());
    std::thread writer([&] {
        Send(prefix.Data());
        Send(body);
    });
    IncomingRequest nested({FrameType::NestedRequest, 2, length, true}, budget, &landings);
    EXPECT_EQ(nested.Continue(reader, false), IncomingRequest::Step::Wait);
    EXPECT_GT(nested.Received(), prefix.Size() + 100) << "some bytes landed";
    std::fill(landings.buffer.begin(), landings.buffer.end(), 0xEE);

    auto step = std::async(std::launch::async, [&] { return nested.Continue(reader, true); });
    running->Release();
    ASSERT_EQ(step.get(), IncomingRequest::Step::Whole);
    writer.join();
    std::shared_ptr<HeldRequest> whole = nested.Take(keep);
    EXPECT_EQ(whole->Landed().size, 0u);
    EXPECT_TRUE(whole->Body() == body);
    EXPECT_TRUE(std::all_of(landings.buffer.begin(), landings.buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
    whole->Release();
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
