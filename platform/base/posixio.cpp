/*
 * Moves whole buffers over POSIX descriptors and sockets: each loop repeats write, send, recv,
 * sendmsg or recvmsg until every byte has moved. A call cut short by a signal (EINTR) is repeated,
 * and a zero or negative result ends the loop as failure. The scatter-gather pair shares
 * MoveAllPieces, which hands the kernel the unfinished tail of an iovec array and lets
 * ConsumePieces advance that array by what moved, so the caller's iovecs are used up. The peer
 * checks read the SO_PEERCRED credentials of a connected Unix socket.
 */
#include "platform/base/posixio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {
namespace {

bool PeerCredentials(int socket, ucred& credentials)
{
    socklen_t size = sizeof credentials;
    // The call must succeed and fill the whole ucred; a shorter answer counts as no credentials.
    return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials;
}

} // namespace

bool WriteAll(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written while text remains is taken as refusal, so the loop cannot spin
        // forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SendAll(int socket, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return here instead of a SIGPIPE.
        ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

namespace {

// Moves the pieces in order through `move` (one sendmsg or recvmsg a call),
// as few calls as the socket takes them; false when it moves nothing.
template <class Move>
bool MoveAllPieces(iovec* pieces, std::size_t count, Move move)
{
    std::size_t first = 0; // pieces before this one are done
    for (;;) {
        // Used-up or zero-length pieces are skipped, so msg_iov starts at the first byte still
        // owed.
        while (first < count && pieces[first].iov_len == 0)
            ++first;
        if (first == count)
            return true;
        msghdr message{};
        message.msg_iov = pieces + first;
        // At most IOV_MAX pieces go in one call; the rest wait for later turns of the loop.
        message.msg_iovlen = std::min<std::size_t>(count - first, IOV_MAX);
        ssize_t moved = move(message);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        ConsumePieces(pieces, first, static_cast<std::size_t>(moved));
    }
}

} // namespace

bool SendAllPieces(int socket, iovec* pieces, std::size_t count)
{
    return MoveAllPieces(pieces, count, [socket](msghdr& message) { return sendmsg(socket, &message, MSG_NOSIGNAL); });
}

bool ReceiveAllPieces(int socket, iovec* pieces, std::size_t count)
{
    return MoveAllPieces(pieces, count, [socket](msghdr& message) { return recvmsg(socket, &message, 0); });
}

void ConsumePieces(iovec* pieces, std::size_t& first, std::size_t done)
{
    // Example: pieces of 4 and 6 bytes with done = 7 empty the first, so first becomes 1, and
    // leave the second at base + 3 with 3 bytes.
    while (done > 0) {
        iovec& piece = pieces[first];
        const std::size_t step = std::min(done, piece.iov_len);
        piece.iov_base = static_cast<char*>(piece.iov_base) + step;
        piece.iov_len -= step;
        done -= step;
        if (piece.iov_len == 0)
            ++first;
    }
}

bool ReceiveAll(int socket, void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the stream before all `size` bytes arrived.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool PeerIsSameUser(int socket)
{
    ucred credentials{};
    return PeerCredentials(socket, credentials) && credentials.uid == geteuid();
}

pid_t PeerProcessId(int socket)
{
    ucred credentials{};
    return PeerCredentials(socket, credentials) ? credentials.pid : 0;
}

} // namespace plat
