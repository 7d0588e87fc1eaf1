// Frames read off a socket whose other end the test writes by hand, on the
// test's clock: a frame that stops is given up exactly at its deadline, a
// peer between frames never is, and bytes go where the reader is told.
#include "platform/rpc/FrameReader.h"

#include "platform/kernel/TestClock.h"
#include "platform/rpc/testing/SleepsWhen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace plat::rpc {
namespace {

constexpr ULONGLONG kStall = FrameReader::kStallMs;

class FrameReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0); }
    void TearDown() override
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }

    void Send(const void* data, std::size_t size) { ASSERT_EQ(write(m_fds[1], data, size), ssize_t(size)); }
    void SendHeader(std::uint32_t bodyLength, std::size_t part = kFrameHeaderSize)
    {
        std::uint8_t bytes[kFrameHeaderSize];
        EncodeHeader({FrameType::Request, 1, bodyLength}, bytes);
        Send(bytes, part);
    }
    // Whether the reading thread is still in its wait after the clock moved:
    // one whose deadline came is woken (and no longer counted) at once.
    bool StillWaiting() { return m_clock->BlockedCount() > 0; }
    // Waits until `reader` waits for bytes of its frame from the clock's
    // present on.
    bool WaitingFromNow(const FrameReader& reader)
    {
        return testing::SleepsWhen(*m_clock, [&] { return reader.WaitingSince() == m_clock->NowMs(); });
    }

    int m_fds[2];
    ScopedTestClock m_clock;
};

// A frame's bytes that stop coming, before and after some came late: the
// reader waits exactly the deadline after the last byte, then gives up.
TEST_F(FrameReaderTest, AFrameThatStopsIsGivenUpAtItsDeadlineAfterItsLastByte)
{
    const struct {
        const char* what;
        std::size_t headerSent; // of the header's 16 bytes
        std::size_t bodySent;   // of the body's 100 bytes
    } cases[] = {
        {"inside the header", 10, 0},
        {"right after the header", kFrameHeaderSize, 0},
        {"inside the body", kFrameHeaderSize, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader(m_fds[0]);
        SendHeader(100, c.headerSent);
        std::uint8_t body[100] = {};
        Send(body, c.bodySent);
        auto result = std::async(std::launch::async, [&] {
            FrameHeader header;
            FrameReader::Got got = reader.Header(header);
            return got == FrameReader::Got::Came ? reader.All({body, sizeof body}) : got;
        });
        ASSERT_TRUE(WaitingFromNow(reader));
        m_clock->Advance(kStall - 1);
        EXPECT_TRUE(StillWaiting());
        // A byte more: the deadline starts again from it.
        std::uint8_t more = 0;
        Send(&more, 1);
        ASSERT_TRUE(WaitingFromNow(reader));
        m_clock->Advance(kStall - 1);
        EXPECT_TRUE(StillWaiting());
        m_clock->Advance(1);
        EXPECT_EQ(result.get(), FrameReader::Got::Stalled);
        EXPECT_EQ(reader.WaitingSince(), Clock::kNever);
        // The frame is given up with what it left on the socket.
        close(m_fds[0]);
        close(m_fds[1]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0);
    }
}

TEST_F(FrameReaderTest, BetweenFramesAPeerMayBeQuietForAnyTime)
{
    FrameReader reader(m_fds[0]);
    auto result = std::async(std::launch::async, [&] {
        FrameHeader header;
        const FrameReader::Got got = reader.Header(header);
        return got == FrameReader::Got::Came ? header.bodyLength : 0u;
    });
    ASSERT_TRUE(m_clock->WaitForBlocked(1));
    EXPECT_EQ(reader.WaitingSince(), Clock::kNever) << "not inside a frame";
    m_clock->Advance(100 * kStall);
    EXPECT_TRUE(StillWaiting());
    SendHeader(42);
    EXPECT_EQ(result.get(), 42u);
}

// A reader that only looks whether the next frame has begun: it neither
// waits for a frame that has not, nor takes a byte then; a frame that has
// begun is read whole, its header's rest waited for as by Header.
TEST_F(FrameReaderTest, AFrameNotBegunIsNotWaitedForOneBegunIsReadWhole)
{
    const struct {
        const char* what;
        std::size_t headerSent; // before the look
        bool closed;            // the peer closed before the look
        bool none;
        FrameReader::Got got;
    } cases[] = {
        {"nothing there", 0, false, true, FrameReader::Got::Came},
        {"the whole header there", kFrameHeaderSize, false, false, FrameReader::Got::Came},
        {"part of the header there", 10, false, false, FrameReader::Got::Came},
        {"the peer gone", 0, true, false, FrameReader::Got::Ended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader(m_fds[0]);
        SendHeader(42, c.headerSent);
        if (c.closed)
            shutdown(m_fds[1], SHUT_WR);
        FrameHeader header{};
        bool none = !c.none;
        auto result = std::async(std::launch::async, [&] { return reader.HeaderIfThere(header, none); });
        if (c.headerSent > 0 && c.headerSent < kFrameHeaderSize) {
            ASSERT_TRUE(WaitingFromNow(reader));
            std::uint8_t bytes[kFrameHeaderSize];
            EncodeHeader({FrameType::Request, 1, 42}, bytes);
            Send(bytes + c.headerSent, kFrameHeaderSize - c.headerSent);
        }
        EXPECT_EQ(result.get(), c.got);
        EXPECT_EQ(none, c.none);
        if (c.got == FrameReader::Got::Came && !c.none) {
            EXPECT_EQ(header.bodyLength, 42u);
        }
        if (c.none) {
            // Nothing was taken: the frame that comes later is read whole.
            SendHeader(7);
            ASSERT_EQ(reader.Header(header), FrameReader::Got::Came);
            EXPECT_EQ(header.bodyLength, 7u);
        }
        close(m_fds[0]);
        close(m_fds[1]);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0);
    }
}

// A frame's bytes fill its places in order, and no read takes more than it
// was asked for: the next frame stays on the socket.
TEST_F(FrameReaderTest, BytesGoToTheirPlacesAndNoFurther)
{
    std::uint8_t sent[40];
    for (std::size_t i = 0; i < sizeof sent; ++i)
        sent[i] = static_cast<std::uint8_t>(i + 1);
    Send(sent, sizeof sent);

    FrameReader reader(m_fds[0]);
    std::uint8_t head[4] = {};
    std::uint8_t rest[12] = {};
    FrameTarget target(head, sizeof head, rest, sizeof rest);
    std::size_t got = 0;
    ASSERT_EQ(reader.Take(target, 10, got), FrameReader::Got::Came);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(target.Left(), 6u);
    ASSERT_EQ(reader.All(target), FrameReader::Got::Came);
    EXPECT_EQ(std::memcmp(head, sent, sizeof head), 0);
    EXPECT_EQ(std::memcmp(rest, sent + sizeof head, sizeof rest), 0);

    std::uint8_t next[24] = {};
    ASSERT_EQ(reader.All({next, sizeof next}), FrameReader::Got::Came);
    EXPECT_EQ(std::memcmp(next, sent + 16, sizeof next), 0);

    // Nothing there: a take gets nothing without waiting; a closed stream ends.
    ASSERT_EQ(reader.Take(target = FrameTarget(next, sizeof next), sizeof next, got), FrameReader::Got::Came);
    EXPECT_EQ(got, 0u);
    close(m_fds[1]);
    m_fds[1] = -1;
    EXPECT_EQ(reader.Take(target, sizeof next, got), FrameReader::Got::Ended);
    EXPECT_EQ(reader.All(target), FrameReader::Got::Ended);
}

} // namespace
} // namespace plat::rpc
