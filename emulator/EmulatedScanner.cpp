/*
 * Emulates the scanner's bulk transport and command handling. Bytes given to BulkOut pile up in
 * input_, and ParseInput frames them into command and data packets. RunCommand applies any pending
 * transport faults or busy answers and otherwise calls Dispatch, and Queue stores each answer as
 * one chunk (an optional data packet followed by the status packet), which BulkIn hands out in
 * pieces of any size. One mutex guards all state. Connection changes are collected in
 * pendingNotifications_ while the lock is held and are delivered by FireObserver only after it
 * unlocks. PowerOn resets the transport and command state both at construction and on Replug.
 */
#include "emulator/EmulatedScanner.h"

#include <algorithm>
#include <cstring>

#include "emulator/WireFormat.h"

namespace emulator {

namespace {

// The largest data packet the scanner takes (the host's largest is a
// firmware block of 8 KiB).
constexpr std::uint32_t kMaxDataOut = 1u << 20;

// Bytes a command carries to the scanner, by its CDB.
std::uint32_t DataOutLength(const std::uint8_t* cdb) {
  // A command's out-length comes from its CDB: a 24-bit big-endian length at bytes 6-8 for SET
  // WINDOW, SEND and WRITE BUFFER, and a 16-bit length at bytes 7-8 for the vendor write. A result
  // of 0 makes ParseInput run the command at once instead of waiting for a data packet.
  switch (cdb[0]) {
    case 0x24:  // SET WINDOW
    case 0x2A:  // SEND
    case 0x3B:  // WRITE BUFFER
      return GetBE24(cdb + 6);
    case 0xE1:  // vendor write
      return GetBE16(cdb + 7);
    default: return 0;
  }
}

// Whether a command's answer carries a data packet: the commands that read
// data, unless their CDB asks for none. The host sends such a command
// without a data phase and reads the status packet alone.
bool AnswersWithData(const std::uint8_t* cdb) {
  // REQUEST SENSE and INQUIRY give their allocation length in byte 4, so an INQUIRY with cdb[4] =
  // 0x60 answers with data and one with cdb[4] = 0 does not.
  switch (cdb[0]) {
    case 0x03:  // REQUEST SENSE
    case 0x12:  // INQUIRY
      return cdb[4] != 0;
    case 0x28:  // READ
      return GetBE24(cdb + 6) != 0;
    case 0x34:  // GET DATA BUFFER STATUS
    case 0xE0:  // vendor read
      return GetBE16(cdb + 7) != 0;
    default: return false;
  }
}

// Only faults meant to strike at once can match here, and a negative opcode makes the fault match
// any command.
bool Matches(const Fault& f, FaultKind kind, std::uint8_t opcode) {
  return f.kind == kind && !f.atPlace && (f.opcode < 0 || f.opcode == opcode);
}

}  // namespace

// These initialisers read config_ after it has been moved into, which works only while config_ is
// declared before them. The later setters then change the copies and leave config_ untouched.
EmulatedScanner::EmulatedScanner(ScannerConfig config)
    : config_(std::move(config)),
      maxBytesPerRead_(config_.maxBytesPerRead),
      counter_(config_.counter),
      revision_(config_.revision) {
  PowerOn();
}

EmulatedScanner::~EmulatedScanner() = default;

// Clears the endpoints, the parser, the queued answers, sense, windows, gamma and scan progress.
// It keeps the feeder, the cover, the counter, the revision and the connection flag. Stall and
// timeout faults are dropped because they belong to the transport, while every other queued fault
// survives. The becoming-ready countdown restarts from the config.
void EmulatedScanner::PowerOn() {
  inStalled_ = outStalled_ = false;
  input_.clear();
  discardRemaining_ = 0;
  awaitingData_ = false;
  answers_.clear();
  answerOffset_ = 0;
  sense_ = {};
  windows_ = {};
  gamma_ = {};
  scanning_ = feederStopped_ = false;
  transit_.reset();
  busyLeft_ = 0;
  becomingReadyLeft_ = config_.becomingReadyCount;
  downloading_ = false;
  keyEvents_.clear();
  std::erase_if(faults_, [](const Fault& f) {
    return f.kind == FaultKind::StallIn || f.kind == FaultKind::StallOut ||
           f.kind == FaultKind::Timeout;
  });
}

// The events are swapped out and the observer is copied before unlocking, so an observer may call
// back into the scanner without deadlocking. Events arrive in the order they were recorded. The
// lock stays released on return, so callers must not touch state afterwards.
void EmulatedScanner::FireObserver(std::unique_lock<std::mutex>& lock) {
  if (pendingNotifications_.empty()) return;
  std::vector<bool> events;
  events.swap(pendingNotifications_);
  ConnectionObserver observer = observer_;
  lock.unlock();
  if (observer)
    for (bool connected : events) observer(connected);
}

// A second call while already disconnected does nothing, so only one notification is recorded. The
// caller must hold the lock and then call FireObserver.
void EmulatedScanner::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  log_.AddEvent("unplugged");
  pendingNotifications_.push_back(false);
}

// ---- bulk OUT -----------------------------------------------------------

TransferResult EmulatedScanner::BulkOut(const std::uint8_t* data, std::size_t size) {
  std::unique_lock lock(mutex_);
  // All parsing and command work runs under the lock, and observers are notified only afterwards.
  const TransferResult result = AcceptOut(data, size);
  FireObserver(lock);
  return result;
}

TransferResult EmulatedScanner::AcceptOut(const std::uint8_t* data, std::size_t size) {
  if (!connected_) return {TransferStatus::Disconnected, 0};
  // A stall-out fault fires once: it is erased and the loop breaks at once, so the invalidated
  // iterator is never advanced.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind == FaultKind::StallOut && !it->atPlace) {
      faults_.erase(it);
      outStalled_ = true;
      log_.AddEvent("stall OUT");
      break;
    }
  }
  // The stall persists until ResetPipe(kPipeBulkOut), and meanwhile every write is refused with 0
  // bytes taken.
  if (outStalled_) return {TransferStatus::Stalled, 0};
  if (size == 0) return {TransferStatus::Ok, 0};
  if (data == nullptr) return {TransferStatus::Ok, 0};
  input_.insert(input_.end(), data, data + size);
  if (!ParseInput()) {
    // A packet the scanner cannot frame halts the OUT endpoint; the host's
    // pipe reset brings the parser back to the start of a packet.
    input_.clear();
    awaitingData_ = false;
    outStalled_ = true;
    log_.AddEvent("malformed packet, stall OUT");
    return {TransferStatus::Stalled, 0};
  }
  // The whole write counts as taken even when only part of a packet is buffered; the rest waits in
  // input_ for the next call.
  return {TransferStatus::Ok, size};
}

// Consumes every complete packet in input_. It returns true when it needs more bytes and false on
// anything it cannot frame. The shortest packet prefix it looks at is the 8-byte header.
bool EmulatedScanner::ParseInput() {
  for (;;) {
    // A discard left over from a stray data packet can span several writes, so it is finished
    // before any new header is read.
    if (discardRemaining_ > 0) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(discardRemaining_, input_.size()));
      input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
      discardRemaining_ -= n;
      if (discardRemaining_ > 0) return true;
    }
    if (input_.size() < 8) return true;
    const PacketHeader h = ParsePacketHeader(input_.data());
    if (h.type == kPacketTypeCommand) {
      // A command header must carry exactly the command packet size. A wrong length can never be
      // framed, so it fails at once instead of waiting for more bytes.
      if (h.code != kCodeCommand || h.length != kCommandPacketSize) return false;
      if (input_.size() < kCommandPacketSize) return true;
      log_.Add(PacketLogEntry::Kind::Out, "command", input_.data(), kCommandPacketSize);
      std::array<std::uint8_t, 16> cdb{};
      std::memcpy(cdb.data(), input_.data() + 12, kMaxCdbSize);
      input_.erase(input_.begin(), input_.begin() + kCommandPacketSize);
      if (awaitingData_) log_.AddEvent("command without its data packet abandoned");
      awaitingData_ = false;
      // A new command flushes what the host left unread of the last answer.
      if (!answers_.empty()) log_.AddEvent("unread answer discarded");
      answers_.clear();
      answerOffset_ = 0;
      const std::uint32_t outLength = DataOutLength(cdb.data());
      // An out-length above kMaxDataOut runs the command immediately with no data. Its data packet
      // then arrives with awaitingData_ false and is discarded as stray.
      if (outLength > 0 && outLength <= kMaxDataOut) {
        awaitingData_ = true;
        pendingCdb_ = cdb;
      } else {
        RunCommand(cdb, {});
      }
      continue;
    }
    if (h.type == kPacketTypeData) {
      if (h.code != kCodeData || h.length < kDataHeaderSize) return false;
      if (!awaitingData_) {
        log_.AddEvent("data packet without a command discarded");
        // The header is still at the front of input_, so discarding h.length bytes removes the
        // whole stray packet, header included.
        discardRemaining_ = h.length;
        continue;
      }
      // The size cap is checked before the buffering wait, so an oversized length fails now
      // instead of collecting bytes forever.
      if (h.length > kMaxDataOut + kDataHeaderSize) return false;
      if (input_.size() < h.length) return true;
      log_.Add(PacketLogEntry::Kind::Out, "data", input_.data(), h.length);
      std::vector<std::uint8_t> payload(input_.begin() + kDataHeaderSize,
                                        input_.begin() + h.length);
      input_.erase(input_.begin(), input_.begin() + h.length);
      awaitingData_ = false;
      RunCommand(pendingCdb_, std::move(payload));
      continue;
    }
    return false;
  }
}

// The first matching timeout or stall-in fault is consumed and ends the command. A timeout queues
// nothing, so the host's read finds no response. A stall-in halts the IN endpoint and leaves sense
// describing the aborted transfer: an image-transfer error for READ with cdb[2] = 0, otherwise a
// data-transfer error.
void EmulatedScanner::RunCommand(const std::array<std::uint8_t, 16>& cdb,
                                 std::vector<std::uint8_t> data) {
  const std::uint8_t opcode = cdb[0];
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (Matches(*it, FaultKind::Timeout, opcode)) {
      faults_.erase(it);
      if (opcode != 0x03) sense_ = {};  // it is still the latest command
      log_.AddEvent("command swallowed, no answer");
      return;
    }
    if (Matches(*it, FaultKind::StallIn, opcode)) {
      faults_.erase(it);
      inStalled_ = true;
      // The command is aborted; REQUEST SENSE afterwards tells so.
      sense_ = (opcode == 0x28 && cdb[2] == 0x00) ? sense::kImageTransferError
                                                  : sense::kDataTransferError;
      log_.AddEvent("stall IN");
      return;
    }
  }
  // While busy answers remain, the command is not run. It gets only a busy status, with an empty
  // data packet when its CDB asks for data, so the host reads the same packet layout it expects.
  if (busyLeft_ > 0) {
    --busyLeft_;
    ++busyAnswers_;
    Reply busy;
    busy.status = kStatusBusy;
    busy.dataIn = AnswersWithData(cdb.data());
    Queue(busy);
    return;
  }
  // REQUEST SENSE keeps the sense of the previous command; every other command starts with clean
  // sense.
  if (opcode != 0x03) sense_ = {};
  Reply reply = Dispatch(cdb.data(), data);
  // A data packet goes out only if Dispatch produced data and the CDB asked for some.
  reply.dataIn = reply.dataIn && AnswersWithData(cdb.data());
  // Nothing is queued when the scanner is no longer connected after Dispatch.
  if (connected_) Queue(reply);
}

// The data packet and the status packet share one chunk, so the host can read straight across
// both. A 96-byte INQUIRY answer yields 108 + 16 = 124 bytes.
void EmulatedScanner::Queue(const Reply& reply) {
  std::vector<std::uint8_t> chunk;
  if (reply.dataIn) {
    chunk = MakeDataPacket(reply.data.data(), reply.data.size());
    log_.Add(PacketLogEntry::Kind::In, "data", chunk.data(), chunk.size());
  }
  const auto status = MakeStatusPacket(reply.status);
  log_.Add(PacketLogEntry::Kind::In, "status", status.data(), status.size());
  chunk.insert(chunk.end(), status.begin(), status.end());
  answers_.push_back(std::move(chunk));
}

// ---- bulk IN ------------------------------------------------------------

TransferResult EmulatedScanner::BulkIn(std::uint8_t* buffer, std::size_t max) {
  // The front chunk is handed out across reads. For the 124-byte chunk, a read of 100 leaves
  // answerOffset_ at 100, and the next read returns the last 24 bytes and pops the chunk. A null
  // buffer still consumes the bytes.
  std::lock_guard lock(mutex_);
  if (!connected_) return {TransferStatus::Disconnected, 0};
  if (inStalled_) return {TransferStatus::Stalled, 0};
  if (max == 0) return {TransferStatus::Ok, 0};
  if (answers_.empty()) return {TransferStatus::NoResponse, 0};
  const std::vector<std::uint8_t>& chunk = answers_.front();
  const std::size_t n = std::min(max, chunk.size() - answerOffset_);
  if (buffer != nullptr) std::memcpy(buffer, chunk.data() + answerOffset_, n);
  answerOffset_ += n;
  if (answerOffset_ == chunk.size()) {
    answers_.pop_front();
    answerOffset_ = 0;
  }
  return {TransferStatus::Ok, n};
}

// Resetting IN drops any unread answers. Resetting OUT returns the parser to the start of a
// packet, which is how the host recovers from a malformed-packet stall. An unknown pipe returns
// false and logs nothing.
bool EmulatedScanner::ResetPipe(std::uint32_t pipe) {
  std::lock_guard lock(mutex_);
  if (!connected_) return false;
  if (pipe == kPipeBulkIn) {
    inStalled_ = false;
    answers_.clear();
    answerOffset_ = 0;
  } else if (pipe == kPipeBulkOut) {
    outStalled_ = false;
    input_.clear();
    discardRemaining_ = 0;
    awaitingData_ = false;
  } else {
    return false;
  }
  log_.AddEvent(pipe == kPipeBulkIn ? "reset IN" : "reset OUT");
  return true;
}

// Accepts a cancel on either bulk pipe while connected but changes no state.
bool EmulatedScanner::CancelIo(std::uint32_t pipe) {
  std::lock_guard lock(mutex_);
  return connected_ && (pipe == kPipeBulkIn || pipe == kPipeBulkOut);
}

bool EmulatedScanner::IsConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void EmulatedScanner::SetConnectionObserver(ConnectionObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// ---- surroundings -------------------------------------------------------

void EmulatedScanner::LoadSheets(const std::vector<Sheet>& sheets) {
  std::lock_guard lock(mutex_);
  // Replaces the feeder's contents and restarts sheet numbering from 0.
  feeder_.assign(sheets.begin(), sheets.end());
  nextSheetNumber_ = 0;
}

// Delegates to the vector overload, which takes the lock itself, so this overload must not lock
// first.
void EmulatedScanner::LoadSheets(std::uint32_t count, Sheet sheet) {
  LoadSheets(std::vector<Sheet>(count, sheet));
}

void EmulatedScanner::SetCoverOpen(bool open) {
  std::lock_guard lock(mutex_);
  coverOpen_ = open;
}

void EmulatedScanner::SetMaxBytesPerRead(std::uint32_t bytes) {
  std::lock_guard lock(mutex_);
  maxBytesPerRead_ = bytes;
}

// Packs a key event into one byte, with the action shifted to bit 6, the key to bit 4, and the low
// four bits zero.
void EmulatedScanner::QueueKeyEvent(PanelKey key, KeyAction action) {
  std::lock_guard lock(mutex_);
  keyEvents_.push_back(static_cast<std::uint8_t>((static_cast<unsigned>(action) << 6) |
                                                 (static_cast<unsigned>(key) << 4)));
}

void EmulatedScanner::InjectFault(const Fault& fault) {
  std::lock_guard lock(mutex_);
  ApplyFault(fault);
}

// A fault given a place is kept for later. Otherwise cover-open and no-paper change the
// surroundings at once, busy adds its count to the remaining busy answers, and every other kind
// waits in faults_ for a matching transfer or command.
void EmulatedScanner::ApplyFault(const Fault& fault) {
  if (fault.atPlace) {
    faults_.push_back(fault);
    return;
  }
  switch (fault.kind) {
    case FaultKind::CoverOpen: coverOpen_ = true; break;
    case FaultKind::NoPaper: feeder_.clear(); break;
    case FaultKind::Busy: busyLeft_ += fault.count; break;
    default: faults_.push_back(fault); break;
  }
}

void EmulatedScanner::Unplug() {
  std::unique_lock lock(mutex_);
  Disconnect();
  FireObserver(lock);
}

// Returns early when already connected, so no duplicate arrival is reported. PowerOn runs before
// connected_ is set, so the host meets a freshly reset device.
void EmulatedScanner::Replug() {
  std::unique_lock lock(mutex_);
  if (connected_) return;
  PowerOn();
  connected_ = true;
  log_.AddEvent("plugged in");
  pendingNotifications_.push_back(true);
  FireObserver(lock);
}

std::size_t EmulatedScanner::SheetsInFeeder() const {
  std::lock_guard lock(mutex_);
  return feeder_.size();
}

std::string EmulatedScanner::FirmwareRevision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

std::uint32_t EmulatedScanner::Counter() const {
  std::lock_guard lock(mutex_);
  return counter_;
}

std::uint64_t EmulatedScanner::CappedReads() const {
  std::lock_guard lock(mutex_);
  return cappedReads_;
}

std::uint64_t EmulatedScanner::BusyAnswers() const {
  std::lock_guard lock(mutex_);
  return busyAnswers_;
}

// Index 1 holds the back side's window and index 0 the front's; the same layout applies to Gamma.
std::optional<ScanWindow> EmulatedScanner::Window(bool back) const {
  std::lock_guard lock(mutex_);
  return windows_[back ? 1 : 0];
}

GammaTables EmulatedScanner::Gamma(bool back) const {
  std::lock_guard lock(mutex_);
  return gamma_[back ? 1 : 0];
}

std::vector<std::uint8_t> EmulatedScanner::LcdImage() const {
  std::lock_guard lock(mutex_);
  return lcd_;
}

std::pair<std::uint16_t, std::uint16_t> EmulatedScanner::LcdColors() const {
  std::lock_guard lock(mutex_);
  return {lcdBackground_, lcdText_};
}

}  // namespace emulator
