/*
 * Serves a device over a Unix socket connection. Each bulk or pipe call takes the mutex, sends one
 * request frame and reads its answer, so calls from several threads never interleave on the
 * socket. Any send or receive failure, or a status above Disconnected in an IN answer, closes the
 * socket for good by setting m_fd to -1. After that, every call reports Disconnected or false
 * without touching the socket. On destruction, a connection that is still open goes to
 * KeepIdleConnection for the next open of the same path.
 */
#include "platform/usb/SocketBackend.h"

#include "platform/usb/IdleConnections.h"
#include "platform/usb/SocketEndpoint.h"

#include <algorithm>
#include <unistd.h>

namespace plat::usb {

SocketBackend::SocketBackend(int fd, std::string socketPath) : m_socketPath(std::move(socketPath)), m_fd(fd) {}

SocketBackend::~SocketBackend()
{
    // Every exchange is complete by now: the next open may take it up.
    if (m_fd >= 0)
        KeepIdleConnection(m_socketPath, m_fd);
}

void SocketBackend::Break()
{
    if (m_fd >= 0)
        close(m_fd);
    // Setting -1 keeps later calls and the destructor from using or keeping the closed descriptor.
    m_fd = -1;
}

bool SocketBackend::Exchange(std::uint32_t op, std::uint32_t arg, const std::uint8_t* out, std::size_t size,
                             Frame& answer, std::uint8_t* in, std::size_t& received)
{
    if (m_fd < 0)
        return false;
    // Only when a buffer is given may the answer carry up to `arg` bytes. Otherwise the capacity
    // is 0, so any payload fails the receive and breaks the connection.
    if (!SendFrame(m_fd, static_cast<std::uint8_t>(op), arg, out, size) ||
        !ReceiveAnswerInto(m_fd, answer, in, in ? arg : 0, received)) {
        Break();
        return false;
    }
    return true;
}

UsbResult SocketBackend::BulkOut(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard lock(m_mutex);
    Frame answer;
    std::size_t received = 0;
    // An oversized write is refused before anything is sent, so the connection stays usable. A
    // reported count is clamped to the bytes offered, e.g. count 5000 for 4096 bytes gives 4096.
    if (size > kMaxTransfer || !Exchange(kOpBulkOut, 0, data, size, answer, nullptr, received) ||
        answer.first > static_cast<std::uint8_t>(UsbStatus::Disconnected))
        return {UsbStatus::Disconnected, 0};
    return {static_cast<UsbStatus>(answer.first), std::min<std::size_t>(answer.number, size)};
}

UsbResult SocketBackend::BulkIn(std::uint8_t* buffer, std::size_t max)
{
    std::lock_guard lock(m_mutex);
    Frame answer;
    std::size_t received = 0;
    // A read asking for 32 MiB asks the program for only kMaxTransfer bytes.
    const auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(max, kMaxTransfer));
    // The answer lands in the caller's buffer; a program that sends more
    // than was asked is cut off before any of it.
    if (!Exchange(kOpBulkIn, asked, nullptr, 0, answer, buffer, received))
        return {UsbStatus::Disconnected, 0};
    return AnswerOfIn(answer, received);
}

UsbResult SocketBackend::AnswerOfIn(const Frame& answer, std::size_t received)
{
    // A status no device has means a broken program: it counts as gone.
    if (answer.first > static_cast<std::uint8_t>(UsbStatus::Disconnected)) {
        Break();
        return {UsbStatus::Disconnected, 0};
    }
    return {static_cast<UsbStatus>(answer.first), received};
}

UsbResult SocketBackend::BulkInPlaces(const ReadPlaces& places)
{
    // With neither head nor tail, the request is a plain read into the body.
    if (places.headSize == 0 && places.tailSize == 0)
        return BulkIn(places.body, places.bodySize);
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return {UsbStatus::Disconnected, 0};
    Frame answer;
    std::size_t received = 0;
    // Unlike BulkOut's size check, a scatter read larger than kMaxTransfer breaks the connection.
    if (places.Total() > kMaxTransfer || !SendFrame(m_fd, kOpBulkIn, places.Total(), nullptr, 0) ||
        !ReceiveAnswerIntoPlaces(m_fd, answer, places, received)) {
        Break();
        return {UsbStatus::Disconnected, 0};
    }
    return AnswerOfIn(answer, received);
}

bool SocketBackend::ResetPipe(DWORD pipe)
{
    std::lock_guard lock(m_mutex);
    Frame answer;
    std::size_t received = 0;
    // Result 1 means done. Result 0 or a broken connection gives false.
    return Exchange(kOpResetPipe, pipe, nullptr, 0, answer, nullptr, received) && answer.first == 1;
}

bool SocketBackend::CancelPipe(DWORD pipe)
{
    std::lock_guard lock(m_mutex);
    Frame answer;
    std::size_t received = 0;
    return Exchange(kOpCancelPipe, pipe, nullptr, 0, answer, nullptr, received) && answer.first == 1;
}

} // namespace plat::usb
