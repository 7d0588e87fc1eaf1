/*
 * Runs SCSI-style commands on a USB scanner in three phases: write a command packet, then write or
 * read a data packet, then read a status packet. SendCommand checks the request, sets a deadline
 * and resends while the scanner reports busy. Each try in SendCommandOnce rebuilds the packet
 * members and runs RunPhases. TakeStatus judges the status byte. A failure fetches the sense data
 * through a nested REQUEST SENSE that runs with m_inAutoSense set. The cached sense is translated
 * by table lookup into an error code and text. A failed phase cancels and resets the USB pipes.
 */
#include "halservice/QBK24Interface.h"

#include "diag/FormatWide.h"
#include "diag/HexDump.h"
#include "halservice/LogText.h"
#include "halservice/PacketCoding.h"
#include "halservice/USBDevice.h"
#include "platform/base/winerror.h"
#include "platform/kernel/Time.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// A REQUEST SENSE with this opcode, sent right after a check condition, is answered from
// m_cachedSense.
constexpr BYTE kOpRequestSense = 0x03;
constexpr DWORD kBusyRetryDelayMs = 10;

// A row matches only when key, code and qualifier are all equal; no field is a wildcard.
struct SenseRow {
    BYTE key;
    BYTE asc;
    BYTE ascq;
    ScannerErrorCode code;
    const WCHAR* text;
};

// Searched from the top, with the first match winning. Several rows share one error code, and any
// triple not listed gives kErrorUnknown.
constexpr SenseRow kSenseTable[] = {
    {0, 0x00, 0x00, 0, u"NO SENSE"},
    {2, 0x00, 0x00, 2, u"NOT READY"},
    {2, 0x04, 0x01, 2, u"LOGICAL UNIT IS IN PROCESS OF BECOMING READY"},
    {2, 0x04, 0x80, 3, u"DOOR OPEN"},
    {2, 0x80, 0x01, 4, u"SCANNER STOPPED"},
    {2, 0x80, 0x02, 5, u"ADF STOPPED"},
    {3, 0x3A, 0x00, 6, u"MEDIUM NOT PRESENT"},
    {3, 0x80, 0x01, 7, u"JAMMING AT DOCUMENT LEAD"},
    {3, 0x80, 0x02, 7, u"JAMMING AT DOCUMENT DISCHARGE 1"},
    {3, 0x80, 0x04, 7, u"DOCUMENT INTERNAL REST"},
    {3, 0x80, 0x06, 7, u"JAMMING AT DOCUMENT FEED 1"},
    {3, 0x80, 0x07, 7, u"JAMMING AT DOCUMENT FEED 2"},
    {3, 0x80, 0x08, 7, u"JAMMING AT DOCUMENT FEED 3"},
    {3, 0x80, 0x09, 7, u"JAMMING AT DOCUMENT FEED 4"},
    {3, 0x80, 0x0B, 8, u"MINIMUM MEDIA ERROR"},
    {3, 0x80, 0x0C, 8, u"MEDIA LENGTH ERROR"},
    {3, 0x80, 0x0D, 9, u"DOUBLE FEED ERROR"},
    {3, 0x80, 0x0E, 10, u"BARCODE ERROR"},
    {4, 0x08, 0x80, 11, u"INTERNAL PARAMETER ERROR"},
    {4, 0x08, 0x81, 10, u"INTERNAL DMA ERROR"},
    {4, 0x08, 0x82, 10, u"INTERNAL COMMAND ERROR"},
    {4, 0x08, 0x83, 10, u"INTERNAL COMMUNICATION ERROR"},
    {4, 0x44, 0x80, 10, u"INTERNAL RAM ERROR"},
    {4, 0x44, 0x81, 12, u"INTERNAL EEPROM ERROR"},
    {4, 0x44, 0x82, 10, u"FPGA ERROR"},
    {4, 0x47, 0x00, 13, u"SCSI PARITY ERROR"},
    {4, 0x80, 0x01, 14, u"LAMP FAILURE WITHIN REGULAR TEMPETATURE"},
    {4, 0x80, 0x02, 15, u"DOCUMENT SIZE DETECT ERROR"},
    {4, 0x80, 0x04, 15, u"DOCUMENT HOPPER ERROR"},
    {4, 0x80, 0x05, 15, u"DOCUMENT SENSOR ADJUST ERROR"},
    {4, 0x80, 0x07, 16, u"CARRIAGE ERROR"},
    {5, 0x1A, 0x00, 11, u"PARAMETER LIST LENGTH ERROR"},
    {5, 0x20, 0x00, 17, u"INVALID COMMAND OPERATION CODE"},
    {5, 0x24, 0x00, 18, u"INVALID FIELD IN CDB"},
    {5, 0x25, 0x00, 19, u"LOGICAL UNIT NOT SUPPORTED"},
    {5, 0x26, 0x00, 20, u"INVALID FIELD IN PARAMETER LIST"},
    {5, 0x2C, 0x01, 21, u"TOO MANY WINDOWS SPECIFIED"},
    {5, 0x2C, 0x02, 21, u"INVALID COMBINATION OF WINDOWS SPECIFIED"},
    {5, 0x2C, 0x80, 22, u"OUT OF SCANNING AREA (NOT ENOUGH MEMORY)"},
    {5, 0x2C, 0x81, 19, u"NO BACK SCANNING UNIT"},
    {5, 0x2C, 0x82, 19, u"NO IMPRINTER UNIT"},
    {5, 0x3D, 0x00, 23, u"INVALID BITS IN IDENTIFY MESSAGE"},
    {6, 0x29, 0x00, 23, u"UNIT ATTENTION"},
    {11, 0x1B, 0x00, 24, u"SYNCRONOUS DATA TRANSFER ERROR"},
    {11, 0x43, 0x00, 23, u"MESSAGE ERROR"},
    {11, 0x49, 0x00, 23, u"INVALID MESSAGE ERROR"},
    {11, 0x80, 0x01, 24, u"IMAGE DATA TRANSFERRING ERROR"},
};

constexpr ScannerErrorCode kErrorUnknown = 1;

} // namespace

// The supported ids are copied from kSupportedDevices at construction.
CQBK24Interface::CQBK24Interface()
    : CTraceClient(u"QBK24 Device"), m_supportedDevices(std::begin(kSupportedDevices), std::end(kSupportedDevices))
{
}

CQBK24Interface::~CQBK24Interface() = default;

// Both vendor and product id must match one entry; a null device is never supported.
bool CQBK24Interface::IsSupportedDevice(CUSBDevice* device)
{
    if (!device)
        return false;
    for (const SupportedDeviceId& id : m_supportedDevices) {
        if (id.vendorId == device->GetVendorId() && id.productId == device->GetProductId())
            return true;
    }
    return false;
}

bool CQBK24Interface::IsSupportedSCSIDevice(CSCSIDevice* /*device*/) { return false; }

// A rejected device leaves an earlier binding in place, so the result is true whenever some device
// is bound.
bool CQBK24Interface::SetDevice(CDevice* device)
{
    auto* usbDevice = dynamic_cast<CUSBDevice*>(device);
    if (usbDevice && IsSupportedDevice(usbDevice)) {
        m_usbDevice = usbDevice;
    } else if (IsLogging(LOG_ERROR)) {
        LogError(u"Attempt to set an incompatible device object failed.");
    }
    return m_usbDevice != nullptr;
}

bool CQBK24Interface::GetSense(SenseData* sense)
{
    // The sense of the last failed command comes from the cache; nothing is sent, and the result
    // is always true.
    if (sense)
        *sense = m_cachedSense;
    return true;
}

ScannerErrorCode CQBK24Interface::TranslateSense(const SenseData& sense)
{
    // Reset first, so a sense that matches no row does not keep the previous command's text.
    m_lastErrorText = u"ERR UNKNOWN";
    const BYTE key = sense.SenseKey & kSenseKeyMask;
    for (const SenseRow& row : kSenseTable) {
        if (row.key == key && row.asc == sense.SenseCode && row.ascq == sense.SenseQualifier) {
            m_lastErrorText = row.text;
            return row.code;
        }
    }
    return kErrorUnknown;
}

ScannerErrorCode CQBK24Interface::TranslateCachedSense() { return TranslateSense(m_cachedSense); }

std::u16string CQBK24Interface::GetErrorText()
{
    TranslateCachedSense();
    return m_lastErrorText;
}

void CQBK24Interface::RecoverPipes(DWORD first, DWORD second)
{
    // The pipe that failed is cancelled and reset first, then the other.
    m_usbDevice->CancelIo(first);
    m_usbDevice->ResetPipe(first);
    m_usbDevice->CancelIo(second);
    m_usbDevice->ResetPipe(second);
}

// One exchange of the three phases; false when a phase failed.
bool CQBK24Interface::RunPhases(DWORD direction, BYTE* data, DWORD dataLength, const BYTE* writePacket,
                                DWORD* dataBytes, bool* readDataOk)
{
    if (!CommandPhase())
        return false;
    DWORD statusHave = 0;
    // The write phase sends the whole packet, which is the data plus its header.
    if (direction == kDirectionWrite && !WriteDataPhase(writePacket, dataLength + kDataHeaderSize))
        return false;
    if (direction == kDirectionRead) {
        if (!ReadDataPhase(data, dataLength, dataBytes, &statusHave))
            return false;
        *readDataOk = true;
        // A read whose transfer already held the whole status packet skips the status phase. A
        // partial one lets StatusPhase read only the missing bytes.
        if (statusHave == kStatusPacketSize)
            return true;
    }
    return StatusPhase(statusHave);
}

bool CQBK24Interface::CommandPhase()
{
    // Only this write allows the device layer to reopen and repeat. Anything short of the full
    // packet is a failure.
    if (m_usbDevice->Write(&m_commandPacket, kCommandPacketSize, true) < kCommandPacketSize) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Detected Write Command Phase failure");
        m_usbDevice->CancelIo(kPipeWriteData);
        return false;
    }
    return true;
}

bool CQBK24Interface::WriteDataPhase(const BYTE* transfer, DWORD transferSize)
{
    // Only a zero count counts as failure here.
    const DWORD written = m_usbDevice->Write(transfer, transferSize, false);
    if (written == 0) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Detected Write Data Phase failure");
        RecoverPipes(kPipeWriteData, kPipeReadData);
        return false;
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Actual bytes transferred = %d", written);
    return true;
}

// The data, and the first bytes of the status packet when the scanner ended
// the data early. The data packet's header goes into its own member, the
// transfer's last bytes into a small one (they hold whatever of the status
// packet came, wherever the data ended), and the rest of the data straight
// into the caller's buffer: beyond the data nothing of the caller's is
// written, and a band is never copied.
bool CQBK24Interface::ReadDataPhase(BYTE* data, DWORD dataLength, DWORD* dataBytes, DWORD* statusHave)
{
    plat::usb::ReadPlaces places;
    places.head = reinterpret_cast<BYTE*>(&m_dataHeader);
    places.headSize = kDataHeaderSize;
    places.tail = m_readTail;
    // Example: dataLength 5 with a larger tail gives a tail of 5 and a body of 0, so every data
    // byte passes through m_readTail.
    places.tailSize = std::min<DWORD>(dataLength, sizeof m_readTail);
    places.body = data;
    places.bodySize = dataLength - places.tailSize;
    const DWORD received = m_usbDevice->ReadInPlaces(places, false);
    const ReceivedData decoded = DecodeReadDataPhase(places.head, received, places.Total());
    const plat::usb::ReadPlaces::Split split = places.SplitOf(received);
    // When the data ended before the body did, the status bytes that landed in the caller's buffer
    // are zeroed.
    if (!decoded.valid || decoded.dataBytes < split.body) {
        // What the transfer put into the caller's buffer is no data.
        std::memset(data, 0, split.body);
        if (IsLogging(LOG_ERROR))
            LogError(u"Detected Read Data Phase failure");
        NoteFailedRead(received);
        RecoverPipes(kPipeReadData, kPipeWriteData);
        return false;
    }
    // Example: dataLength 1024 and a full read give 1024 data bytes. The body part is copied
    // already, dataInTail is the tail's size and statusBytes is 0.
    const DWORD dataInTail = decoded.dataBytes - split.body;
    std::memcpy(data + split.body, m_readTail, dataInTail);
    std::memcpy(&m_statusPacket, m_readTail + dataInTail, decoded.statusBytes);
    *statusHave = decoded.statusBytes;
    *dataBytes = decoded.dataBytes;
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Actual bytes transferred = %d", received);
    return true;
}

bool CQBK24Interface::StatusPhase(DWORD statusHave)
{
    // Reads only the part of the status packet the data phase did not bring, placed after what it
    // did bring.
    const DWORD wanted = kStatusPacketSize - statusHave;
    const DWORD received = m_usbDevice->Read(reinterpret_cast<BYTE*>(&m_statusPacket) + statusHave, wanted, false);
    if (received != wanted) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Detected Read Status Phase failure");
        NoteFailedRead(received);
        RecoverPipes(kPipeReadData, kPipeWriteData);
        return false;
    }
    return true;
}

bool CQBK24Interface::DoSCSICommand(const BYTE* cdb, DWORD cdbLength, void* data, DWORD dataLength, DWORD direction)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"DoSCSICommand Entered.");
    const bool result = SendCommand(cdb, cdbLength, data, dataLength, direction);
    if (IsLogging(LOG_TRACE))
        LogTrace(u"DoSCSICommand Exit. [%s]", TrueFalse(result));
    return result;
}

bool CQBK24Interface::SendCommand(const BYTE* cdb, DWORD cdbLength, void* data, DWORD dataLength, DWORD direction)
{
    // Kept during the nested REQUEST SENSE so the failed command's count survives.
    if (!m_inAutoSense)
        m_dataReceived = 0;
    // Nothing is sent for a request that cannot be put into packets.
    if (!IsPacketableCommandBlock(cdb, cdbLength) || !m_usbDevice || direction > kDirectionWrite) {
        if (IsLogging(LOG_ERROR))
            LogError(u"DoSCSICommand refused: CDB length %d, direction %d, %s", cdbLength, direction,
                     m_usbDevice ? u"device bound" : u"no device bound");
        return false;
    }
    if (IsDataLogging(LOG_TRACE))
        DumpBeforeCommand(cdb, cdbLength, data, dataLength, direction);
    // A REQUEST SENSE right after a failed command is answered from the cache.
    if (!m_inAutoSense && m_lastStatus == kStatusCheckCondition && cdb[0] == kOpRequestSense)
        return AnswerFromCachedSense(cdb, cdbLength, data, dataLength);
    // A command with no buffer or no length is sent with no data phase, whatever direction it
    // asked for.
    if ((!data || dataLength == 0) && direction != kDirectionNone) {
        if (IsLogging(LOG_WARNING))
            LogWarning(u"Detected no data condition and incorrect direction flag, correcting");
        direction = kDirectionNone;
    }
    if (direction != kDirectionNone && !FitsDataPacket(dataLength)) {
        if (IsLogging(LOG_ERROR))
            LogError(u"DoSCSICommand refused: data length %u does not fit a data packet", dataLength);
        return false;
    }
    // The automatic REQUEST SENSE of a failed command shares its bound.
    if (!m_inAutoSense) {
        // Example: with an m_timeout of 10000 the busy resends stop kBusyLimitTimeouts × 10 s from
        // now. The 64-bit factor keeps the product from wrapping.
        m_busyDeadline = GetTickCount64() + ULONGLONG{kBusyLimitTimeouts} * m_timeout;
        m_transportFault = TransportFault::None;
    }
    for (;;) {
        const Attempt attempt = SendCommandOnce(cdb, cdbLength, data, dataLength, direction);
        // Loops only while the scanner answers busy and MayResendWhileBusy agrees.
        if (!attempt.busy || !MayResendWhileBusy())
            return attempt.result;
    }
}

// Nothing is sent: the cached sense goes to the caller as the scanner sent
// it, and the command fails all the same.
bool CQBK24Interface::AnswerFromCachedSense(const BYTE* cdb, DWORD cdbLength, void* data, DWORD dataLength)
{
    // At most kSenseDataSize bytes, and none without a buffer.
    const DWORD count = data ? std::min(dataLength, kSenseDataSize) : 0;
    if (count > 0) {
        const SenseData sent = SenseAsSent(m_cachedSense);
        std::memcpy(data, &sent, count);
        if (IsDataLogging(LOG_TRACE))
            DumpAfterCommand(cdb, cdbLength, data, dataLength, count);
    }
    // Cleared so that a second REQUEST SENSE goes to the scanner.
    m_lastStatus = kStatusGood;
    return false;
}

// The packets built afresh, the phases, and the status they bring.
CQBK24Interface::Attempt CQBK24Interface::SendCommandOnce(const BYTE* cdb, DWORD cdbLength, void* data,
                                                          DWORD dataLength, DWORD direction)
{
    // Rebuilt on every try, so a resend after busy carries no bytes from the try before it.
    m_commandPacket = EncodeCommandPacket(cdb, cdbLength);
    m_statusPacket = StatusPacket{};
    m_dataHeader = DataPacketHeader{};
    // During the nested REQUEST SENSE the cache is its target, so it is not cleared.
    if (!m_inAutoSense)
        m_cachedSense = SenseData{};
    std::unique_ptr<BYTE[]> writePacket;
    if (direction == kDirectionWrite && !PrepareWritePacket(data, dataLength, &writePacket))
        return {false, false};
    m_usbDevice->SetTimeout(m_timeout);

    DWORD dataBytes = 0;
    bool readData = false;
    const bool phasesOk =
        RunPhases(direction, static_cast<BYTE*>(data), dataLength, writePacket.get(), &dataBytes, &readData);
    // Read even after a failed phase; the packet was zeroed above, so a missing status gives the
    // byte of an all-zero packet.
    m_lastStatus = StatusByteOf(m_statusPacket);
    if (!m_inAutoSense)
        m_dataReceived = readData ? dataBytes : 0;
    if (readData && IsDataLogging(LOG_TRACE))
        DumpAfterCommand(cdb, cdbLength, data, dataLength, dataBytes);
    // Freed before TakeStatus, which may send a REQUEST SENSE.
    writePacket.reset();
    const bool result = TakeStatus(phasesOk);
    return {result, m_lastStatus == kStatusBusy};
}

// A write's data packet: the header, then the caller's data.
bool CQBK24Interface::PrepareWritePacket(const void* data, DWORD dataLength, std::unique_ptr<BYTE[]>* packet)
{
    // Cannot wrap: SendCommand has already checked FitsDataPacket.
    const DWORD packetSize = dataLength + kDataHeaderSize;
    // nothrow turns an allocation failure into a refused command instead of an exception.
    packet->reset(new (std::nothrow) BYTE[packetSize]);
    if (!*packet) {
        if (IsLogging(LOG_ERROR))
            LogError(u"DoSCSICommand: no memory for a transfer of %u bytes", packetSize);
        return false;
    }
    m_dataHeader = EncodeDataHeader(packetSize);
    std::memcpy(packet->get(), &m_dataHeader, kDataHeaderSize);
    std::memcpy(packet->get() + kDataHeaderSize, data, dataLength);
    return true;
}

// The command's result by its status; a failure fetches the sense.
bool CQBK24Interface::TakeStatus(bool phasesOk)
{
    // A failed phase is treated like a check condition and also fetches the sense.
    if (m_lastStatus == kStatusCheckCondition || !phasesOk) {
        if (IsLogging(LOG_WARNING))
            LogWarning(u"Received a check condition status byte.");
        FetchSenseOfFailure();
        return false;
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Status Byte: %02X", m_lastStatus);
    // Any other status, busy included, fails the command without a sense fetch.
    return m_lastStatus == kStatusGood;
}

// A scanner that stays busy must not hold the scanner thread, and every
// client waiting behind it, for ever.
bool CQBK24Interface::MayResendWhileBusy()
{
    // The client-stop flag is optional; a null pointer means no client can stop the resends.
    if (m_clientStopped && m_clientStopped->load()) {
        if (IsLogging(LOG_WARNING))
            LogWarning(u"Scanner busy and the client has stopped, giving up");
        FetchSenseOfFailure();
        return false;
    }
    if (GetTickCount64() >= m_busyDeadline) {
        if (IsLogging(LOG_ERROR))
            LogError(u"Scanner busy for %u ms, giving up", kBusyLimitTimeouts * m_timeout);
        // Its automatic REQUEST SENSE included: the command failed because
        // the scanner stayed busy.
        m_transportFault = TransportFault::StayedBusy;
        FetchSenseOfFailure();
        return false;
    }
    if (IsLogging(LOG_WARNING))
        LogWarning(u"Scanner busy - trying again...");
    // Short pause before the caller's loop resends the command.
    Sleep(kBusyRetryDelayMs);
    return true;
}

void CQBK24Interface::NoteFailedRead(DWORD received)
{
    // Only a read that brought nothing and timed out in the device layer is marked as an
    // unanswered request.
    if (received == 0 && m_usbDevice->LastError() == static_cast<DWORD>(ERROR_SEM_TIMEOUT))
        m_transportFault = TransportFault::NoAnswer;
}

void CQBK24Interface::FetchSenseOfFailure()
{
    // The flag stops a failing REQUEST SENSE from fetching sense again and keeps the outer
    // command's deadline and data count.
    if (!m_inAutoSense) {
        m_inAutoSense = true;
        RequestSense(&m_cachedSense);
        m_inAutoSense = false;
        // Set back after the nested command changed it, so a REQUEST SENSE from the caller is
        // answered from the cache.
        m_lastStatus = kStatusCheckCondition;
    }
    if (TranslateCachedSense() != kErrorUnknown && IsLogging(LOG_ERROR))
        LogError(u"Calling GetLastError(): %s", m_lastErrorText.c_str());
}

void CQBK24Interface::DumpBeforeCommand(const BYTE* cdb, DWORD cdbLength, const void* data, DWORD dataLength,
                                        DWORD direction)
{
    std::u16string text = u"Before Sending Command:\n";
    text += direction == kDirectionRead    ? u"(Read Data)\n"
            : direction == kDirectionWrite ? u"(Write Data)\n"
                                           : u"(No Data)\n";
    text += FormatWide(u"Cmd [%d]: ", cdbLength) + HexDump(cdb, cdbLength) + u"\n";
    if (direction == kDirectionWrite && data && dataLength > 0)
        text += FormatWide(u"Data [%d]:", dataLength) + HexDump(static_cast<const BYTE*>(data), dataLength) + u"\n";
    LogDataTrace(u"%s", text.c_str());
}

// The command's data length, then the bytes the caller's buffer received:
// after a short data phase the rest of it holds nothing of the scanner's.
void CQBK24Interface::DumpAfterCommand(const BYTE* cdb, DWORD cdbLength, const void* data, DWORD dataLength,
                                       DWORD received)
{
    std::u16string text = u"After Sending Command:\n(Read Data)\n";
    text += FormatWide(u"Cmd [%d]: ", cdbLength) + HexDump(cdb, cdbLength) + u"\n";
    // Dumps only the bytes that were received, while the header line shows the length that was
    // asked for.
    text += FormatWide(u"Data [%d]: ", dataLength) + HexDump(static_cast<const BYTE*>(data), received);
    LogDataTrace(u"%s", text.c_str());
}

void CQBK24Interface::DumpBytes(const WCHAR* label, const BYTE* bytes, DWORD count)
{
    LogDataTrace(u"%s%s", label, HexDump(bytes, count).c_str());
}
