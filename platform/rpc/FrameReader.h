// Reading a connection's frames off its socket, a piece at a time.
//
// Once a frame has begun (its first byte came), the rest of it must keep
// coming: a peer that lets kStallMs pass without a byte while the reader
// waits for one has stalled inside the frame, and the frame is given up
// (the connection then ends). Waiting for the first byte of the next frame
// has no limit: a peer may be quiet between frames as long as it likes.
// The waits are on the installed clock. Nothing is read ahead: every read
// takes at most what the caller asked for, so a frame's owner chooses
// where each piece goes and takes its memory only as the bytes arrive.
#pragma once

#include "platform/kernel/Clock.h"
#include "platform/rpc/Wire.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat::rpc {

// Where a frame's bytes go: up to two places, filled in order (a call's
// head apart from what follows it, so that a band among the results starts
// its own buffer and is never moved).
class FrameTarget {
public:
    FrameTarget(std::uint8_t* first, std::size_t firstSize, std::uint8_t* second = nullptr, std::size_t secondSize = 0)
        : m_places{{first, firstSize}, {second, secondSize}}
    {
    }

    std::size_t Left() const { return m_places[0].iov_len + m_places[1].iov_len; }

private:
    friend class FrameReader;
    iovec m_places[2];
};

class FrameReader {
public:
    // How long a peer may stay silent inside a frame.
    static constexpr ULONGLONG kStallMs = 5000;

    explicit FrameReader(int fd) : m_fd(fd) {}

    enum class Got {
        Came,    // what was asked for came (Take: whatever was there)
        Ended,   // the stream ended, failed or broke the protocol
        Stalled, // no byte came for kStallMs
    };

    // The next frame's header: its first byte as long as it takes, the
    // rest within the deadline. A header that is no frame's ends it.
    Got Header(FrameHeader& header);
    // The same when the next frame has begun; `none` when not a byte of it
    // is there yet (nothing was read, nothing waited for).
    Got HeaderIfThere(FrameHeader& header, bool& none);
    // Fills `target` whole, waiting within the deadline.
    Got All(FrameTarget target);
    // Whatever bytes are there, at most `limit`, into `target` without
    // waiting; `got` says how many (0: none yet).
    Got Take(FrameTarget& target, std::size_t limit, std::size_t& got);
    // Waits until more bytes of the frame are there (or the stream ended).
    Got Wait();

    // Since when the reader has waited for bytes inside a frame (on the
    // installed clock); Clock::kNever while it waits for none.
    ULONGLONG WaitingSince() const { return m_waitingSince; }

private:
    // Waits up to `timeoutMs` (INFINITE: no limit) for the socket.
    bool Readable(DWORD timeoutMs);

    int m_fd;
    std::atomic<ULONGLONG> m_waitingSince{Clock::kNever};
};

} // namespace plat::rpc
