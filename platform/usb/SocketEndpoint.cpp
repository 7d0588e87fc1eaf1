/*
 * Implements the frame link to a device's socket: connecting with a same-user check, writing the
 * 12-byte headers, and three ways of taking an answer in. An answer can go into a Frame's own
 * payload, straight into one caller buffer, or scattered over ReadPlaces. Every receive checks the
 * announced payload length against kMaxTransfer and the caller's room before any payload byte is
 * read.
 */
#include "platform/usb/SocketEndpoint.h"

#include "platform/base/UnixSocketAddress.h"
#include "platform/base/posixio.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::usb {

int ConnectEndpoint(const std::string& socketPath)
{
    const UnixSocketAddress address(socketPath);
    if (!address.Valid())
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, address.Get(), address.Size()) != 0) {
        // errno is saved across close so the caller still sees why connect failed.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // A device served by another user is not ours to use.
    if (!PeerIsSameUser(fd)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

bool IsEndpointLive(const std::string& socketPath)
{
    int fd = ConnectEndpoint(socketPath);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

namespace {

void PutBigEndian(std::uint8_t* at, std::uint32_t value)
{
    // Most significant byte first: 0x00010203 is written as 00 01 02 03.
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetBigEndian(const std::uint8_t* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

constexpr std::size_t kFrameHeader = 12;

// An answer's result and count into `frame`; the size of its payload.
std::uint32_t TakeAnswerHeader(const std::uint8_t* header, Frame& frame)
{
    frame.first = header[0];
    frame.number = GetBigEndian(header + 4);
    return GetBigEndian(header + 8);
}

} // namespace

bool SendFrame(int fd, std::uint8_t first, std::uint32_t number, const void* payload, std::size_t size)
{
    if (size > kMaxTransfer)
        return false;
    // The brace initializer zeroes bytes 1 to 11, which gives the three zero bytes after the op.
    std::uint8_t header[kFrameHeader] = {first};
    PutBigEndian(header + 4, number);
    PutBigEndian(header + 8, static_cast<std::uint32_t>(size));
    // Header and payload in one call: a frame is one wake-up of the peer.
    iovec pieces[2] = {{header, sizeof header}, {const_cast<void*>(payload), size}};
    // An empty payload sends the header alone, so a null payload pointer is never used.
    return SendAllPieces(fd, pieces, size == 0 ? 1 : 2);
}

bool ReceiveFrame(int fd, Frame& frame)
{
    std::uint8_t header[kFrameHeader];
    if (!ReceiveAll(fd, header, sizeof header))
        return false;
    frame.first = header[0];
    frame.number = GetBigEndian(header + 4);
    const std::uint32_t size = GetBigEndian(header + 8);
    // The length is checked before resize, so an oversized header never allocates.
    if (size > kMaxTransfer)
        return false;
    frame.payload.resize(size);
    return size == 0 || ReceiveAll(fd, frame.payload.data(), size);
}

bool ReceiveAnswerInto(int fd, Frame& frame, std::uint8_t* buffer, std::size_t capacity, std::size_t& size)
{
    frame.payload.clear();
    size = 0;
    std::uint8_t header[kFrameHeader];
    std::size_t got = 0; // of the header and the payload, in order
    // Before the header arrives the total is unknown, so each read offers the rest of the header
    // and the whole remaining buffer together.
    std::size_t wanted = kFrameHeader;
    while (got < wanted) {
        iovec pieces[2];
        int count = 0;
        if (got < kFrameHeader)
            pieces[count++] = {header + got, kFrameHeader - got};
        // For example, with got 20 the header is complete and 8 payload bytes are already in the
        // buffer.
        const std::size_t payloadGot = got > kFrameHeader ? got - kFrameHeader : 0;
        if (capacity > payloadGot)
            pieces[count++] = {buffer + payloadGot, capacity - payloadGot};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = recvmsg(fd, &message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the connection mid-frame.
        if (n <= 0)
            return false;
        const bool hadHeader = got >= kFrameHeader;
        got += static_cast<std::size_t>(n);
        if (!hadHeader && got >= kFrameHeader) {
            size = TakeAnswerHeader(header, frame);
            // Bytes that arrived with the header already fit in `buffer`, because reads never
            // offer more than `capacity`.
            if (size > capacity || size > kMaxTransfer)
                return false;
            wanted = kFrameHeader + size;
        }
    }
    // If got overshoots wanted, extra bytes came after the answer. With capacity 100 and a 40-byte
    // answer, a first read of 52 ends true; a read of 60 ends false.
    return got == wanted;
}

bool ReceiveAnswerIntoPlaces(int fd, Frame& frame, const ReadPlaces& places, std::size_t& size)
{
    frame.payload.clear();
    size = 0;
    std::uint8_t header[kFrameHeader];
    if (!ReceiveAll(fd, header, sizeof header))
        return false;
    const std::uint32_t payload = TakeAnswerHeader(header, frame);
    if (payload > places.Total() || payload > kMaxTransfer)
        return false;
    // The header is taken first, so the payload's length decides how it is split before any
    // payload byte is read.
    const ReadPlaces::Split split = places.SplitOf(payload);
    iovec pieces[3] = {{places.head, split.head}, {places.body, split.body}, {places.tail, split.tail}};
    if (!ReceiveAllPieces(fd, pieces, 3))
        return false;
    // `size` stays 0 on every failure path.
    size = payload;
    return true;
}

} // namespace plat::usb
