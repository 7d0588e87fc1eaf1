/*
 * A request-and-reply link over a Unix stream socket that lets another process drive an
 * EmulatedScanner: RemoteScannerDevice is the client side and DeviceServer the serving side. Every
 * message, either way, is one frame: a 12-byte header, then a payload of at most kMaxLinkPayload
 * bytes. The client holds one connection and sends each request and reads its reply under one
 * lock, and it drops the connection for good on the first failure, telling its observer once. The
 * server runs an accept thread that polls a wake pipe and the listening socket, and gives each
 * accepted peer of the same user its own thread running Serve. Withdraw and Republish remove and
 * restore the socket path while connections go on, and Stop ends and joins every thread.
 */
#include "emulator/DeviceLink.h"

#include "platform/base/UnixSocketAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "emulator/WireFormat.h"

namespace emulator {

namespace {

// Byte 0 holds the op or result, bytes 4 to 7 a big-endian number, and bytes 8 to 11 the
// big-endian payload size; bytes 1 to 3 go out as zero.
constexpr std::size_t kFrameHeader = 12;

// Retries on EINTR; MSG_NOSIGNAL makes a closed peer fail the send instead of raising SIGPIPE; a
// send of zero bytes counts as failure.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A recv of 0 is the peer closing, so a frame cut short reports false like any error.
bool ReadAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Header and payload go in one call, so that the peer wakes once for the
// frame (and finds the payload with its header) instead of once for each.
bool SendFrame(int fd, std::uint8_t first, std::uint32_t number, const void* payload,
               std::size_t size) {
  // The rest of the header is zero-initialised, so bytes 1 to 3 are always zero.
  std::uint8_t header[kFrameHeader] = {first};
  PutBE32(header + 4, number);
  PutBE32(header + 8, static_cast<std::uint32_t>(size));
  iovec pieces[2] = {{header, sizeof header}, {const_cast<void*>(payload), size}};
  msghdr message{};
  message.msg_iov = pieces;
  // Without a payload, only the header piece is handed to sendmsg.
  message.msg_iovlen = size == 0 ? 1 : 2;
  ssize_t sent;
  do {
    sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent <= 0) return false;
  // What the socket did not take at once follows as the rest of the frame.
  const auto done = static_cast<std::size_t>(sent);
  // Example: if sendmsg took 5 bytes, the other 7 header bytes go, then the whole payload; if it
  // took 112 bytes of a 12 plus 1000 frame, the payload goes on from offset 100, 900 bytes.
  if (done < sizeof header)
    return WriteAll(fd, header + done, sizeof header - done) &&
           (size == 0 || WriteAll(fd, payload, size));
  return WriteAll(fd, static_cast<const std::uint8_t*>(payload) + (done - sizeof header),
                  size - (done - sizeof header));
}

// One frame; false on a broken link or an oversized payload.
bool ReceiveFrame(int fd, std::uint8_t& first, std::uint32_t& number, std::string& payload) {
  std::uint8_t header[kFrameHeader];
  if (!ReadAll(fd, header, sizeof header)) return false;
  first = header[0];
  number = GetBE32(header + 4);
  const std::uint32_t size = GetBE32(header + 8);
  // Checked before resize, so a header cannot make this side allocate more than kMaxLinkPayload.
  if (size > kMaxLinkPayload) return false;
  payload.resize(size);
  return size == 0 || ReadAll(fd, payload.data(), size);
}

// Only the user's own programs use the scanner (and only its own scanner is
// trusted): the other end of a connection must run as this user.
bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

// ---- client -------------------------------------------------------------

RemoteScannerDevice::RemoteScannerDevice(const std::string& socketPath) {
  const plat::UnixSocketAddress addr(socketPath);
  if (!addr.Valid()) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, addr.Get(), addr.Size()) != 0 || !PeerIsSameUser(fd)) {
    ::close(fd);
    return;
  }
  fd_ = fd;
  // The server packs the vendor id into the high 16 bits of the count and the product id into the
  // low 16; if Identify fails, both ids keep their initial values.
  const Reply r = Call(LinkOp::Identify, 0, nullptr, 0);
  if (r.ok) {
    vendorId_ = static_cast<std::uint16_t>(r.count >> 16);
    productId_ = static_cast<std::uint16_t>(r.count);
  }
}

RemoteScannerDevice::~RemoteScannerDevice() {
  if (fd_ >= 0) ::close(fd_);
}

RemoteScannerDevice::Reply RemoteScannerDevice::Call(LinkOp op, std::uint32_t arg,
                                                     const void* payload, std::size_t size) const {
  // Send and receive both happen under the lock, so two callers cannot interleave frames and take
  // each other's replies.
  std::lock_guard lock(mutex_);
  Reply r;
  // An oversized payload is refused before anything is sent, and the link stays open.
  if (fd_ < 0 || size > kMaxLinkPayload) return r;
  if (SendFrame(fd_, static_cast<std::uint8_t>(op), arg, payload, size) &&
      ReceiveFrame(fd_, r.result, r.count, r.payload)) {
    r.ok = true;
    return r;
  }
  ::close(fd_);
  fd_ = -1;
  return r;
}

void RemoteScannerDevice::LinkLost() const {
  // The observer is copied under the lock and called after releasing it, so it runs without mutex_
  // held; lostReported_ limits the report to the first loss.
  ConnectionObserver observer;
  {
    std::lock_guard lock(mutex_);
    if (lostReported_) return;
    lostReported_ = true;
    observer = observer_;
  }
  if (observer) observer(false);
}

namespace {
// A reply the server could not have sent means the link speaks nonsense.
bool IsTransferStatus(std::uint8_t result) {
  // Accepts only results numbered no higher than Disconnected.
  return result <= static_cast<std::uint8_t>(TransferStatus::Disconnected);
}
}  // namespace

TransferResult RemoteScannerDevice::BulkOut(const std::uint8_t* data, std::size_t size) {
  // With null data no payload is sent, whatever size says.
  const std::size_t sent = data ? size : 0;
  const Reply r = Call(LinkOp::BulkOut, 0, data, sent);
  // An out-of-range status, or a count larger than what was sent, is treated as a lost link and
  // reported as Disconnected with 0 bytes.
  if (!r.ok || !IsTransferStatus(r.result) || r.count > sent) {
    LinkLost();
    return {TransferStatus::Disconnected, 0};
  }
  const auto status = static_cast<TransferStatus>(r.result);
  if (status == TransferStatus::Disconnected) LinkLost();
  return {status, r.count};
}

TransferResult RemoteScannerDevice::BulkIn(std::uint8_t* buffer, std::size_t max) {
  // The request is clamped to kMaxLinkPayload, so one call may return fewer bytes than max.
  const std::uint32_t ask = static_cast<std::uint32_t>(std::min<std::size_t>(max, kMaxLinkPayload));
  const Reply r = Call(LinkOp::BulkIn, ask, nullptr, 0);
  // A reply longer than asked would overrun the caller's buffer, so it is treated as a lost link.
  if (!r.ok || !IsTransferStatus(r.result) || r.payload.size() > ask) {
    LinkLost();
    return {TransferStatus::Disconnected, 0};
  }
  const auto status = static_cast<TransferStatus>(r.result);
  if (status == TransferStatus::Disconnected) LinkLost();
  // With a null buffer the bytes are dropped, but their count is still returned.
  if (buffer != nullptr && !r.payload.empty())
    std::memcpy(buffer, r.payload.data(), r.payload.size());
  return {status, r.payload.size()};
}

bool RemoteScannerDevice::ResetPipe(std::uint32_t pipe) {
  const Reply r = Call(LinkOp::ResetPipe, pipe, nullptr, 0);
  if (!r.ok) LinkLost();
  return r.ok && r.result == 1;
}

bool RemoteScannerDevice::CancelIo(std::uint32_t pipe) {
  const Reply r = Call(LinkOp::CancelIo, pipe, nullptr, 0);
  if (!r.ok) LinkLost();
  return r.ok && r.result == 1;
}

bool RemoteScannerDevice::IsConnected() const {
  // Identify's result byte is 1 when the scanner reports itself connected; the ids in the count
  // are ignored here.
  const Reply r = Call(LinkOp::Identify, 0, nullptr, 0);
  if (!r.ok) LinkLost();
  return r.ok && r.result == 1;
}

void RemoteScannerDevice::SetConnectionObserver(ConnectionObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

bool RemoteScannerDevice::Control(const std::string& line, std::string* answer) {
  const Reply r = Call(LinkOp::Control, 0, line.data(), line.size());
  if (!r.ok) LinkLost();
  // answer takes the reply payload whether or not the call succeeded.
  if (answer != nullptr) *answer = r.payload;
  return r.ok && r.result == 1;
}

// ---- server -------------------------------------------------------------

DeviceServer::DeviceServer(EmulatedScanner& scanner, std::string socketPath)
    : scanner_(scanner), path_(std::move(socketPath)) {}

DeviceServer::~DeviceServer() { Stop(); }

void DeviceServer::SetControlHandler(ControlHandler handler) {
  std::lock_guard lock(mutex_);
  control_ = std::move(handler);
}

bool DeviceServer::Listen() {
  const plat::UnixSocketAddress addr(path_);
  if (!addr.Valid()) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path_.c_str());  // a leftover of a program that did not stop cleanly
  // The backlog allows 8 pending connections.
  if (::bind(fd, addr.Get(), addr.Size()) != 0 || ::listen(fd, 8) != 0) {
    // errno is kept across close, so the caller sees the bind or listen error.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  ::chmod(path_.c_str(), 0600);
  listenFd_ = fd;
  return true;
}

bool DeviceServer::Start() {
  std::lock_guard lock(mutex_);
  // A second Start while running returns true and opens nothing.
  if (acceptThread_.joinable()) return true;
  // A byte on this pipe wakes the accept thread out of poll, for Withdraw, Republish and Stop.
  if (::pipe2(wakeFd_, O_CLOEXEC) != 0) return false;
  if (!Listen()) {
    const int saved = errno;
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
    wakeFd_[0] = wakeFd_[1] = -1;
    errno = saved;
    return false;
  }
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void DeviceServer::Withdraw() {
  std::lock_guard lock(mutex_);
  if (listenFd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(listenFd_);
  listenFd_ = -1;
  // The accept thread wakes and rereads listenFd_, so it stops polling the closed descriptor; open
  // connections are left running.
  if (wakeFd_[1] >= 0) (void)!::write(wakeFd_[1], "w", 1);
}

bool DeviceServer::Republish() {
  std::lock_guard lock(mutex_);
  // Returns true when already listening and false when not started; only a withdrawn, running
  // server listens again.
  if (listenFd_ >= 0 || !acceptThread_.joinable()) return listenFd_ >= 0;
  if (!Listen()) return false;
  (void)!::write(wakeFd_[1], "r", 1);
  return true;
}

void DeviceServer::AcceptLoop() {
  for (;;) {
    int listenFd;
    {
      std::lock_guard lock(mutex_);
      // Read under the lock on every pass, since Withdraw and Republish replace it.
      listenFd = listenFd_;
    }
    pollfd fds[2] = {{wakeFd_[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
    // With no listening socket only the wake pipe is polled; the -1 timeout blocks until one of
    // them is ready.
    const int n = ::poll(fds, listenFd >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    // Stop sets stopping_ before writing to the pipe, so the wake-up ends the loop.
    if (stopping_) return;
    if (fds[0].revents != 0) {
      // Withdraw or Republish changed the listening socket: look again.
      char drain[16];
      (void)!::read(wakeFd_[0], drain, sizeof drain);
      continue;
    }
    if (listenFd < 0 || (fds[1].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    // Ended connection threads are joined only when a new peer arrives, so finished entries wait
    // until then.
    ReapFinished();
    std::lock_guard lock(mutex_);
    // Checked under the lock so that no connection is added after Stop has shut down the ones it
    // saw.
    if (stopping_) {
      ::close(fd);
      return;
    }
    // std::list keeps this element's address while others are spliced out, so the thread's
    // reference stays valid.
    Connection& c = connections_.emplace_back();
    c.fd = fd;
    c.thread = std::thread([this, &c, fd] { Serve(c, fd); });
  }
}

void DeviceServer::ReapFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
  for (auto& c : finished) c.thread.join();
}

// Answers each request with exactly one frame, until the link breaks, an unknown op arrives, a
// reply fails or stopping_ is set.
void DeviceServer::Serve(Connection& connection, int fd) {
  std::uint8_t op;
  std::uint32_t arg;
  std::string payload;
  std::vector<std::uint8_t> buffer;
  while (!stopping_ && ReceiveFrame(fd, op, arg, payload)) {
    bool sent = false;
    switch (static_cast<LinkOp>(op)) {
      case LinkOp::BulkOut: {
        const TransferResult r =
            scanner_.BulkOut(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        // The reply carries the status in the first byte and the bytes taken in the number, with
        // no payload.
        sent = SendFrame(fd, static_cast<std::uint8_t>(r.status),
                         static_cast<std::uint32_t>(r.bytes), nullptr, 0);
        break;
      }
      case LinkOp::BulkIn: {
        // The buffer is reused from request to request and never grows beyond kMaxLinkPayload.
        buffer.resize(std::min<std::uint32_t>(arg, kMaxLinkPayload));
        const TransferResult r = scanner_.BulkIn(buffer.data(), buffer.size());
        sent = SendFrame(fd, static_cast<std::uint8_t>(r.status), 0, buffer.data(), r.bytes);
        break;
      }
      case LinkOp::ResetPipe:
        sent = SendFrame(fd, scanner_.ResetPipe(arg) ? 1 : 0, 0, nullptr, 0);
        break;
      case LinkOp::CancelIo:
        sent = SendFrame(fd, scanner_.CancelIo(arg) ? 1 : 0, 0, nullptr, 0);
        break;
      case LinkOp::Identify:
        // Vendor id in the high 16 bits, product id in the low 16, as the client's constructor
        // unpacks them.
        sent = SendFrame(fd, scanner_.IsConnected() ? 1 : 0,
                         (std::uint32_t{scanner_.VendorId()} << 16) | scanner_.ProductId(), nullptr,
                         0);
        break;
      case LinkOp::Control: {
        ControlHandler handler;
        {
          std::lock_guard lock(mutex_);
          handler = control_;
        }
        // Without a handler the reply has result 0 and this text.
        std::string answer = "control not available";
        const bool ok = handler ? handler(payload, answer) : false;
        sent = SendFrame(fd, ok ? 1 : 0, 0, answer.data(), answer.size());
        break;
      }
      default:
        sent = false;  // a peer that speaks something else is cut off
        break;
    }
    if (!sent) break;
  }
  // Closing under the lock keeps Stop from calling shutdown on a descriptor number already closed
  // and reused.
  std::lock_guard lock(mutex_);
  ::close(fd);
  connection.fd = -1;
  connection.done = true;
}

void DeviceServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!acceptThread_.joinable()) return;
    // Set before the wake byte, so the accept thread returns as soon as it wakes.
    stopping_ = true;
    if (listenFd_ >= 0) {
      ::unlink(path_.c_str());
      ::close(listenFd_);
      listenFd_ = -1;
    }
    (void)!::write(wakeFd_[1], "q", 1);
    // Wakes the connection threads out of their reads.
    for (const Connection& c : connections_)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
  // The accept thread is joined first, so no connection is added afterwards; the connections are
  // then joined outside the lock, since each Serve takes mutex_ as it ends.
  acceptThread_.join();
  std::list<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& c : connections) c.thread.join();
  std::lock_guard lock(mutex_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
  wakeFd_[0] = wakeFd_[1] = -1;
}

}  // namespace emulator
