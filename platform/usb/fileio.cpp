/*
 * Maps the Win32 file calls onto DeviceFile objects. CreateFileW checks its arguments, opens a
 * DeviceFile and stores it with plat::InsertHandle. Each later call resolves the handle back
 * through ReferenceObject<DeviceFile> and forwards to the matching DeviceFile method. ReadFile is
 * ReadFileInPlaces with the whole buffer as the body, so plain reads and split reads take one
 * path. ReadPlaces::SplitOf and Place share one received run of bytes between head, body and tail.
 */
#include "platform/usb/fileio.h"

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/usb/DeviceFile.h"

#include <algorithm>
#include <cstring>

using plat::usb::DeviceFile;

// The share mode, security attributes and template handle are accepted but never read.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE)
{
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A device cannot be created, only opened.
    if (dwCreationDisposition != OPEN_EXISTING && dwCreationDisposition != OPEN_ALWAYS) {
        // CREATE_NEW fails as if the file already existed; CREATE_ALWAYS, TRUNCATE_EXISTING or any
        // other value gets ERROR_ACCESS_DENIED.
        SetLastError(dwCreationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // DeviceFile::Open leaves the reason for a failure here; it becomes the last error when no
    // file comes back.
    DWORD error = 0;
    std::shared_ptr<DeviceFile> file =
        DeviceFile::Open(lpFileName, dwDesiredAccess, (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0, error);
    if (!file) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Success clears the last error explicitly, so a caller never sees an error left by an earlier
    // call.
    SetLastError(ERROR_SUCCESS);
    return plat::InsertHandle(std::move(file));
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped)
{
    plat::usb::ReadPlaces places;
    places.body = static_cast<BYTE*>(lpBuffer);
    places.bodySize = nNumberOfBytesToRead;
    return plat::usb::ReadFileInPlaces(hFile, places, lpNumberOfBytesRead, lpOverlapped);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped)
{
    // A handle that does not resolve to a DeviceFile gives FALSE; this function sets no error of
    // its own for it.
    auto file = plat::ReferenceObject<DeviceFile>(hFile);
    if (!file)
        return FALSE;
    return file->Write(lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
}

// The output buffer and its size are ignored; only the input, a pipe number for the pipe controls,
// reaches DeviceFile::Control.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID, DWORD,
                     LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped)
{
    auto file = plat::ReferenceObject<DeviceFile>(hDevice);
    if (!file)
        return FALSE;
    return file->Control(dwIoControlCode, lpInBuffer, nInBufferSize, lpBytesReturned, lpOverlapped);
}

BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    auto file = plat::ReferenceObject<DeviceFile>(hFile);
    if (!file)
        return FALSE;
    return file->GetResult(lpOverlapped, lpNumberOfBytesTransferred, bWait != FALSE);
}

BOOL CancelIo(HANDLE hFile)
{
    auto file = plat::ReferenceObject<DeviceFile>(hFile);
    if (!file)
        return FALSE;
    file->CancelAll();
    // Reports TRUE whenever the handle resolves, whatever CancelAll found to cancel.
    return TRUE;
}

namespace plat::usb {

// The precondition is received <= Total(). Head fills first, then the tail takes up to tailSize of
// what is left, and the body keeps the middle. Example with sizes 4/20/6 and 12 received: head 4,
// rest 8, tail 6, body 2.
ReadPlaces::Split ReadPlaces::SplitOf(DWORD received) const
{
    Split split{};
    split.head = std::min(received, headSize);
    const DWORD rest = received - split.head;
    split.tail = std::min(rest, tailSize);
    split.body = rest - split.tail;
    return split;
}

// Copies in stream order, so the tail always gets the last bytes that arrived, even when the body
// was only partly filled.
void ReadPlaces::Place(const BYTE* bytes, DWORD count) const
{
    const Split split = SplitOf(count);
    if (split.head)
        std::memcpy(head, bytes, split.head);
    if (split.body)
        std::memcpy(body, bytes + split.head, split.body);
    if (split.tail)
        std::memcpy(tail, bytes + split.head + split.body, split.tail);
}

BOOL ReadFileInPlaces(HANDLE file, const ReadPlaces& places, DWORD* bytesRead, OVERLAPPED* overlapped)
{
    auto device = ReferenceObject<DeviceFile>(file);
    if (!device)
        return FALSE;
    return device->Read(places, bytesRead, overlapped);
}

// The new time-out applies only to this handle.
bool SetTransferTimeout(HANDLE device, DWORD milliseconds)
{
    auto file = ReferenceObject<DeviceFile>(device);
    if (!file)
        return false;
    file->SetTimeout(milliseconds);
    return true;
}

} // namespace plat::usb
