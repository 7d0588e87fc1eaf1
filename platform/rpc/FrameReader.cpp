/*
 * Reads frames from a socket with non-blocking recvmsg into at most two caller buffers, never
 * taking more than was asked. Take is the single read and never waits; All alternates Take and
 * Wait until the target is full, and HeaderIfThere and Header build on them for the fixed-size
 * header. Waits inside a frame last at most kStallMs and publish their start in m_waitingSince for
 * other threads. The wait before a frame's first byte has no limit and leaves m_waitingSince at
 * kNever.
 */
#include "platform/rpc/FrameReader.h"

#include "platform/base/posixio.h"
#include "platform/kernel/MessageQueue.h"
#include "platform/kernel/Wait.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace plat::rpc {

FrameReader::Got FrameReader::Header(FrameHeader& header)
{
    // Between frames the peer may be quiet as long as it likes; a wait for
    // the first byte ends only with a byte or with the stream.
    for (;;) {
        bool none = false;
        const Got got = HeaderIfThere(header, none);
        // none is set only when not a byte was read, so a partly read header is never read again
        // from its start.
        if (!none)
            return got;
        // A peer that closed also makes the socket readable; the next Take then reports Ended.
        if (!Readable(INFINITE))
            return Got::Ended;
    }
}

FrameReader::Got FrameReader::HeaderIfThere(FrameHeader& header, bool& none)
{
    std::uint8_t bytes[kFrameHeaderSize];
    FrameTarget target(bytes, sizeof bytes);
    std::size_t got = 0;
    none = false;
    // Takes at most the header's size, so no byte of the body is read here.
    if (Take(target, sizeof bytes, got) == Got::Ended)
        return Got::Ended;
    // Nothing was consumed, so a later Header reads this frame whole.
    if (got == 0) {
        none = true;
        return Got::Came;
    }
    // Once a byte came, the rest of the header is held to the stall deadline.
    const Got rest = All(target);
    if (rest != Got::Came)
        return rest;
    // A header that does not decode is reported as Ended, like a broken stream.
    return DecodeHeader(bytes, header) ? Got::Came : Got::Ended;
}

FrameReader::Got FrameReader::All(FrameTarget target)
{
    while (target.Left() > 0) {
        std::size_t got = 0;
        if (Take(target, target.Left(), got) == Got::Ended)
            return Got::Ended;
        // Only a Take that got nothing waits; Wait returns Came or Stalled.
        if (got == 0) {
            const Got waited = Wait();
            if (waited != Got::Came)
                return waited;
        }
    }
    return Got::Came;
}

FrameReader::Got FrameReader::Take(FrameTarget& target, std::size_t limit, std::size_t& got)
{
    got = 0;
    iovec places[2];
    std::size_t count = 0;
    // Trims the remaining places to limit: with 4 and 12 bytes left and a limit of 10, it reads
    // into 4 then 6.
    for (const iovec& place : target.m_places) {
        const std::size_t size = std::min(place.iov_len, limit);
        if (size == 0)
            continue;
        places[count++] = {place.iov_base, size};
        limit -= size;
    }
    // Nothing left to fill, or a limit of 0: Came with got 0 and nothing read.
    if (count == 0)
        return Got::Came;
    msghdr message{};
    message.msg_iov = places;
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t received = recvmsg(m_fd, &message, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        // Without data, got stays 0; callers decide whether to wait.
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Got::Came;
        // 0 is an orderly close by the peer; any other error also ends the stream.
        if (received <= 0)
            return Got::Ended;
        got = static_cast<std::size_t>(received);
        std::size_t first = 0;
        // The target's places move past the received bytes, so Left() shrinks by got.
        ConsumePieces(target.m_places, first, got);
        return Got::Came;
    }
}

FrameReader::Got FrameReader::Wait()
{
    // Published before waiting, so another thread can see since when the reader is stalled.
    m_waitingSince = GetClock().NowMs();
    const bool readable = Readable(static_cast<DWORD>(kStallMs));
    m_waitingSince = Clock::kNever;
    return readable ? Got::Came : Got::Stalled;
}

// A kernel wait on the socket alone, so its time-out is on the installed
// clock (a test's clock ends it when the test says so).
bool FrameReader::Readable(DWORD timeoutMs)
{
    const InputWait socket{nullptr, 0, MessageFilter{}, m_fd};
    // Only the socket is watched; the result is false only when the time-out passed.
    return WaitForObjects({}, false, timeoutMs, &socket) != WAIT_TIMEOUT;
}

} // namespace plat::rpc
