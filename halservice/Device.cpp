/*
 * Keeps one handle on the device path in m_uniqueName and moves bytes through it by read, write or
 * device I/O control. Read, Write and DeviceIoControl each build a TransferRequest and hand it to
 * RunTransfer. RunTransfer repeats Attempt while IoErrorOccurred allows. Attempt issues the
 * transfer and waits in WaitOverlappedResult, which dispatches window messages while it waits and
 * calls FinishAbandonedTransfer when the wait ends without the event. The reason for each failure
 * travels in m_lastError, which RunTransfer clears before every attempt. Open must have succeeded
 * before a transfer is issued.
 */
#include "halservice/Device.h"

#include "halservice/LogText.h"
#include "halservice/MessageWait.h"
#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/kernel.h"
#include "platform/usb/fileio.h"

namespace {

// Turns kTransferRead and kTransferWrite into the word used in IoErrorOccurred's log line; any
// other value, such as 0, reads "None".
const WCHAR* DirectionName(DWORD direction)
{
    switch (direction) {
    case kTransferRead:
        return u"Read";
    case kTransferWrite:
        return u"Write";
    default:
        return u"None";
    }
}

} // namespace

CDevice::CDevice() : CTraceClient(u"Device Driver") {}

CDevice::~CDevice()
{
    if (m_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
}

// Keeps a handle that is already open and does not reopen it. On failure m_lastError holds the
// reason and the result is false.
bool CDevice::Open()
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Device Open Entered");
    if (m_handle == INVALID_HANDLE_VALUE) {
        m_handle = CreateFileW(m_uniqueName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE) {
            m_lastError = ::GetLastError();
            if (IsLogging(LOG_ERROR))
                LogError(u"Device Open failed.\nDevice %s.\nGetLastError = 0x%08X", m_uniqueName.c_str(), m_lastError);
        } else {
            // The handle is synchronous: the device's own transfer time-out
            // is what ends a transfer the scanner never answers.
            plat::usb::SetTransferTimeout(m_handle, m_timeout);
        }
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Device Open Exit Handle 0x%X", Hex32(m_handle));
    return m_handle != INVALID_HANDLE_VALUE;
}

// Does nothing when no handle is open, so a second call finds INVALID_HANDLE_VALUE and closes
// nothing.
void CDevice::Close()
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Close Device called");
    if (m_handle != INVALID_HANDLE_VALUE) {
        if (IsLogging(LOG_TRACE))
            LogTrace(u"Closing Device Handle 0x%X", Hex32(m_handle));
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
}

void CDevice::SetTimeout(DWORD timeoutMs)
{
    // Stored for the next Open and for every later wait in Attempt, and also pushed to a handle
    // that is already open.
    m_timeout = timeoutMs;
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"Timeout set to %d ms", timeoutMs);
    if (m_handle != INVALID_HANDLE_VALUE)
        plat::usb::SetTransferTimeout(m_handle, timeoutMs);
}

void CDevice::SetUniqueName(const std::u16string& path)
{
    // An unchanged path neither logs nor reopens the device.
    if (path == m_uniqueName)
        return;
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"SetUniqueName called with %s", path.c_str());
    m_uniqueName = path;
    UniqueNameChanged();
}

void CDevice::UniqueNameChanged()
{
    // A closed device stays closed; it picks up the new path at its next Open.
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    if (IsLogging(LOG_TRACE))
        LogTrace(u"UniqueNameChanged Entered, closing and re-opening device");
    Close();
    Open();
    if (IsLogging(LOG_TRACE))
        LogTrace(u"UniqueNameChanged Exit");
}

// The base class never repeats an abandoned wait; an override may lengthen *timeoutMs and return
// true.
bool CDevice::RetryWait(DWORD* /*timeoutMs*/) { return false; }

bool CDevice::Attempt(const TransferRequest& request, DWORD* bytes)
{
    // The event is manual-reset (TRUE) and starts unsignalled, which is why WaitOverlappedResult
    // resets it after a completion.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) {
        // Nothing was issued, but the caller still learns why.
        m_lastError = ::GetLastError();
        if (m_lastError == 0)
            m_lastError = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    BOOL issued = FALSE;
    switch (request.kind) {
    case Transfer::Read:
        issued = plat::usb::ReadFileInPlaces(m_handle, request.places, bytes, &overlapped);
        break;
    case Transfer::Write:
        issued = WriteFile(m_handle, request.buffer, request.count, bytes, &overlapped);
        break;
    case Transfer::Control:
        issued = ::DeviceIoControl(m_handle, request.controlCode, request.buffer, request.count, request.outBuffer,
                                   request.outSize, bytes, &overlapped);
        break;
    }
    // A pending transfer is waited for like one that was taken at once.
    const bool pending = !issued && ::GetLastError() == static_cast<DWORD>(ERROR_IO_PENDING);
    bool ok = false;
    // When the call neither succeeded nor went pending, nothing is waited for, and the issuing
    // call's error becomes m_lastError below.
    if (issued || pending)
        ok = WaitOverlappedResult(&overlapped, m_timeout, bytes);
    if (!ok) {
        m_lastError = ::GetLastError();
        // A failure must leave a reason, or the loop would take it for success.
        if (m_lastError == 0)
            m_lastError = ERROR_GEN_FAILURE;
    }
    // The event is closed only once the wait, or the cancel and its wait, has ended.
    CloseHandle(event);
    return ok;
}

bool CDevice::RunTransfer(const TransferRequest& request, DWORD direction, bool retry, const WCHAR* failureLine,
                          DWORD* bytes)
{
    bool succeeded = false;
    for (int attempt = 0;; ++attempt) {
        // Cleared before each attempt. A success leaves it 0, and the test below then ends the
        // loop.
        m_lastError = 0;
        *bytes = 0;
        if (Attempt(request, bytes))
            succeeded = true;
        else if (IsLogging(LOG_ERROR))
            LogError(failureLine, m_lastError);
        // Example: attempt 0 fails with ERROR_ACCESS_DENIED and retry is true, so IoErrorOccurred
        // reopens the handle and the loop runs attempt 1. If that also fails, IoErrorOccurred sees
        // attempt 1 and returns false.
        if (m_lastError == 0 || !retry || !IoErrorOccurred(m_lastError, attempt, direction))
            break;
    }
    return succeeded;
}

DWORD CDevice::Read(void* buffer, DWORD count, bool retry)
{
    // A plain buffer becomes a ReadPlaces that has only a body, with no head and no tail.
    plat::usb::ReadPlaces places;
    places.body = static_cast<BYTE*>(buffer);
    places.bodySize = count;
    return ReadInPlaces(places, retry);
}

DWORD CDevice::ReadInPlaces(const plat::usb::ReadPlaces& places, bool retry)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Device Read Entered.");
    // The buffer the bytes of the transfer begin in.
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"Device Read Params: Bufffer = 0x%X, Size = %d",
                     Hex32(places.headSize ? places.head : places.body), places.Total());
    const TransferRequest request{Transfer::Read, nullptr, 0, 0, nullptr, 0, places};
    DWORD bytes = 0;
    // The success flag is not used: the caller gets the last attempt's byte count, which was reset
    // to 0 before that attempt.
    RunTransfer(request, kTransferRead, retry, u"Device Read failed, GetLastError = 0x%08X", &bytes);
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Device Read Exit. Bytes Read %d", bytes);
    return bytes;
}

DWORD CDevice::Write(const void* buffer, DWORD count, bool retry)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Device Write Entered.");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"Device Write Params: Buffer = 0x%X, Size = %d", Hex32(buffer), count);
    // Write and control input share the non-const buffer field; WriteFile only reads from it.
    const TransferRequest request{Transfer::Write, const_cast<void*>(buffer), count, 0, nullptr, 0, {}};
    DWORD bytes = 0;
    RunTransfer(request, kTransferWrite, retry, u"Device Write failed, GetLastError = 0x%08X", &bytes);
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Device Write Exit. Bytes Written %d", bytes);
    return bytes;
}

bool CDevice::DeviceIoControl(DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                              DWORD* bytesReturned, bool retry)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"DeviceIoControl Entered.");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"DeviceIoControl Params: CC=0x%X, InBuff=0x%X, Size=%d, OutBuff=0x%X, Size=%d, "
                     u"ptrBytesReturned 0x%X",
                     controlCode, Hex32(inBuffer), inSize, Hex32(outBuffer), outSize, Hex32(bytesReturned));
    const TransferRequest request{Transfer::Control, inBuffer, inSize, controlCode, outBuffer, outSize, {}};
    DWORD bytes = 0;
    // Chooses the direction IoErrorOccurred is told. An output buffer makes it a read, and no
    // output buffer makes it a write.
    const bool succeeded = RunTransfer(request, outBuffer ? kTransferRead : kTransferWrite, retry,
                                       u"DeviceIoControl failed, GetLastError = 0x%08X", &bytes);
    // bytesReturned may be null; the count is then dropped.
    if (bytesReturned)
        *bytesReturned = bytes;
    if (IsLogging(LOG_TRACE))
        LogTrace(u"DeviceIoControl Exit. Bytes Returned %d", bytesReturned ? *bytesReturned : 0);
    return succeeded;
}

bool CDevice::WaitOverlappedResult(OVERLAPPED* overlapped, DWORD timeoutMs, DWORD* bytesTransferred)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"WaitOverlappedResult Entered.");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"WaitOverlappedResult Params: Timeout = %d ms, dwBytesXfer Pointer = 0x%X", timeoutMs,
                     Hex32(bytesTransferred));
    DWORD timeout = timeoutMs;
    DWORD result = WAIT_FAILED;
    for (;;) {
        // Wakes when the transfer's event is signalled or when input arrives in the thread's
        // queue.
        result = MsgWaitForMultipleObjects(1, &overlapped->hEvent, FALSE, timeout, QS_ALLINPUT);
        // WAIT_OBJECT_0 + 1 means a message arrived. It is dispatched and the wait starts again.
        if (result == WAIT_OBJECT_0 + 1) {
            if (IsLogging(LOG_TRACE))
                LogTrace(u"Wait result 0x%X", result);
            DispatchQueuedMessages();
            continue;
        }
        // Only an override of RetryWait can make an abandoned wait start again.
        if (result == WAIT_ABANDONED_0 && RetryWait(&timeout)) {
            if (IsLogging(LOG_TRACE))
                LogTrace(u"Wait result 0x%X", result);
            continue;
        }
        break;
    }
    // Why a wait failed, taken before a log line can change it.
    const DWORD waitError = result == WAIT_TIMEOUT ? static_cast<DWORD>(ERROR_SEM_TIMEOUT) : ::GetLastError();
    if (IsLogging(LOG_TRACE))
        LogTrace(u"WaitObject result 0x%08X", result);
    bool ok = false;
    if (result == WAIT_OBJECT_0) {
        // The event is already signalled, so this call does not block (FALSE). The reset is needed
        // because the event is manual-reset.
        if (GetOverlappedResult(m_handle, overlapped, bytesTransferred, FALSE)) {
            ResetEvent(overlapped->hEvent);
            ok = true;
        }
    } else {
        // On a time-out or a failed wait, the transfer is cancelled and waited for. One that
        // completed in the meantime still succeeds.
        ok = FinishAbandonedTransfer(overlapped, bytesTransferred);
        if (!ok)
            SetLastError(waitError ? waitError : static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
    // The caller takes the reason of a failure from the thread's last error,
    // which writing the exit line must not change.
    const DWORD error = ::GetLastError();
    if (IsLogging(LOG_TRACE))
        LogTrace(u"WaitOverlappedResult Exit [%s]", TrueFalse(ok));
    SetLastError(error);
    return ok;
}

bool CDevice::FinishAbandonedTransfer(OVERLAPPED* overlapped, DWORD* bytesTransferred)
{
    // The transfer still owns the caller's buffer until it has ended: cancel
    // it and wait for its completion. One that completed meanwhile counts.
    ::CancelIo(m_handle);
    // A cancelled or failed transfer reports 0 bytes, not whatever count the call left behind.
    DWORD bytes = 0;
    const bool completed = GetOverlappedResult(m_handle, overlapped, &bytes, TRUE);
    *bytesTransferred = completed ? bytes : 0;
    return completed;
}

bool CDevice::IoErrorOccurred(DWORD error, int attempt, DWORD direction)
{
    if (IsLogging(LOG_ERROR))
        LogError(u"IoErrorOccurred Entered");
    if (IsDataLogging(LOG_ERROR))
        LogDataError(u"Params: Error = 0x%08X, Retry = %d, Direction = %s", error, attempt, DirectionName(direction));
    bool repeat = false;
    // Recovery is tried only on attempt 0, only with an open handle, and only for access denied or
    // device not connected. Any other error, or a second failure, ends the loop in RunTransfer.
    if (m_handle != INVALID_HANDLE_VALUE && attempt < 1 &&
        (error == static_cast<DWORD>(ERROR_ACCESS_DENIED) || error == static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED))) {
        if (IsLogging(LOG_WARNING))
            LogWarning(u"Attempting recovery from possible device disconnection");
        Close();
        // Reopens with the current path, and Open applies the stored time-out. True only when the
        // reopen worked.
        if (Open()) {
            if (IsLogging(LOG_WARNING))
                LogWarning(u"Recovered from device disconnection");
            repeat = true;
        } else if (IsLogging(LOG_ERROR)) {
            LogError(u"Failed to recover from device disconnection");
        }
    }
    if (IsLogging(LOG_ERROR))
        LogError(u"IoErrorOccurred Exit [%s]", TrueFalse(repeat));
    return repeat;
}
