/*
 * Drives the first installed scanner's TWAIN data source directly through its DS_Entry, acting as
 * the application, with no source manager in between. Open finds the source path in the registry,
 * loads the library, asks for and opens the source's identity, and installs ReceiveNotice as the
 * callback. Notices the source sends then collect in one static list, which PressScan and
 * EnableWithoutDialog clear and then expect to hold exactly MSG_XFERREADY. Images come in memory
 * transfers of 32768-byte buffers. The destructor closes whatever the flags m_enabled, m_opened,
 * m_library and m_com show was reached, in reverse order.
 */
#include "tools/dialogpictures/DataSourceSession.h"

#include "platform/base/strings.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/UserActions.h"
#include "tools/twainscan/ConditionWords.h"
#include "twainfw/CTWAINContainer.h"
#include "twainfw/TWAINMemory.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace dialogpictures {

namespace {

constexpr const char16_t* kImageClassKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr TW_UINT32 kBufferSize = 0x8000;

std::vector<TW_UINT16>& Notices()
{
    // A single list is shared by every session, because the callback receives no session to write
    // into.
    static std::vector<TW_UINT16> notices;
    return notices;
}

TW_UINT16 ReceiveNotice(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF)
{
    if (dg == DG_CONTROL && dat == DAT_NULL)
        Notices().push_back(msg);
    return TWRC_SUCCESS;
}

std::optional<std::u16string> ReadString(HKEY key, const char16_t* name)
{
    WCHAR value[1024] = {};
    // Leaves room for one WCHAR, so the zeroed array always ends in a terminator. A value longer
    // than 1023 characters, or one of any type other than REG_SZ, yields nothing.
    DWORD size = sizeof(value) - sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::u16string(value);
}

// The data source copy of the first installed device that has one.
std::optional<std::string> FindDataSourcePath()
{
    HKEY classKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kImageClassKey, 0, KEY_READ, &classKey) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::string> found;
    WCHAR name[256];
    // Stops at the first device key with a data source path, or when the enumeration fails, such
    // as past the last key.
    for (DWORD index = 0; !found; ++index) {
        // Reset on each pass, because RegEnumKeyExW overwrites it with the name's length.
        DWORD length = 256;
        if (RegEnumKeyExW(classKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY device = nullptr;
        // A device key that cannot be opened is skipped, not treated as the end.
        if (RegOpenKeyExW(classKey, name, 0, KEY_READ, &device) != ERROR_SUCCESS)
            continue;
        if (std::optional<std::u16string> path = ReadString(device, u"TWAIN_DS_PATH"))
            found = Utf16ToUtf8(*path);
        RegCloseKey(device);
    }
    RegCloseKey(classKey);
    return found;
}

} // namespace

DataSourceSession::~DataSourceSession()
{
    // Leaves the enabled state first: the pending transfers are reset and the source disabled, and
    // only then is it closed.
    if (m_enabled) {
        TW_PENDINGXFERS pending{};
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        TW_USERINTERFACE ui{};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    if (m_opened)
        Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
    // Also frees a library that Open loaded but could not open a source from.
    if (m_library)
        FreeLibrary(m_library);
    if (m_com)
        CoUninitialize();
}

TW_UINT16 DataSourceSession::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    return m_entry(&m_app, dg, dat, msg, data);
}

bool DataSourceSession::SetOneValue(TW_UINT16 capability, TW_UINT16 itemType, TW_UINT32 value)
{
    // The container is turned into a handle for MSG_SET, and the handle is freed afterwards
    // whatever the source answered.
    TW_HANDLE handle = Trellis::CTWAINContainer(Trellis::CTWAINOneValue(value, itemType)).ToHandle();
    TW_CAPABILITY record{capability, TWON_ONEVALUE, handle};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &record);
    Trellis::TWAINFreeHandle(handle);
    return rc == TWRC_SUCCESS;
}

bool DataSourceSession::Open(bool indicators)
{
    const std::optional<std::string> path = FindDataSourcePath();
    if (!path) {
        std::fprintf(stderr, "dialogpictures: no installed scanner with a TWAIN data source\n");
        return false;
    }
    // m_com is true only when this call succeeded, so the destructor balances only its own
    // initialization.
    m_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    m_library = LoadLibraryA(path->c_str());
    m_entry = m_library ? reinterpret_cast<DSENTRYPROC>(GetProcAddress(m_library, "DS_Entry")) : nullptr;
    if (!m_entry) {
        std::fprintf(stderr, "dialogpictures: cannot load %s\n", path->c_str());
        return false;
    }
    // The ids are set here because no source manager assigns them.
    m_app.Id = 1;
    std::strcpy(m_app.ProductName, "dialogpictures");
    if (Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &m_source) != TWRC_SUCCESS)
        return false;
    m_source.Id = 2;
    if (Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source) != TWRC_SUCCESS) {
        TW_STATUS status{};
        // The condition code is asked for right after the failed open, and DescribeOpenFailure
        // turns it into the printed words.
        Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        std::fprintf(stderr, "dialogpictures: the data source %s does not open: %s\n", path->c_str(),
                     twainscan::DescribeOpenFailure(status.ConditionCode).c_str());
        return false;
    }
    m_opened = true;
    TW_ENTRYPOINT entry{};
    entry.Size = sizeof entry;
    // The source sends its notices, such as MSG_XFERREADY, through this entry. The result of
    // setting it is not checked.
    entry.DSM_Entry = &ReceiveNotice;
    Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry);
    // Memory transfer is set first. If it fails, the indicator setting is not tried and Open
    // returns false.
    return SetOneValue(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY) &&
           SetOneValue(CAP_INDICATORS, TWTY_BOOL, indicators ? 1 : 0);
}

HWND DataSourceSession::ShowSettings()
{
    TW_USERINTERFACE ui{};
    ui.ShowUI = TRUE;
    // m_enabled is set only on success, so a failed enable leaves the destructor nothing to
    // disable.
    if (Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS)
        return nullptr;
    m_enabled = true;
    const std::u16string title = Utf8ToUtf16(m_source.ProductName) + u": Scan settings";
    // Returns null when no dialog with that class and the title "<product>: Scan settings" exists.
    return FindWindowW(plat::ui::kDialogClass, title.c_str());
}

bool DataSourceSession::ScanOneImage(HWND dialog, const std::function<void(HWND progress)>& between)
{
    // A click that brings anything other than exactly one MSG_XFERREADY ends the scan before any
    // transfer.
    if (!PressScan(dialog))
        return false;
    int buffers = 0;
    TW_UINT16 pending = 0;
    const bool transferred = TransferImage(kBufferSize, between, &buffers, &pending);
    // Resets when images remain or the transfer failed, so the source goes back to waiting for the
    // next press.
    if (pending != 0 || !transferred) {
        TW_PENDINGXFERS reset{};
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &reset);
    }
    return transferred;
}

bool DataSourceSession::PressScan(HWND dialog)
{
    Notices().clear();
    return plat::ui::Click(GetDlgItem(dialog, IDOK)) && Notices() == std::vector<TW_UINT16>{MSG_XFERREADY};
}

bool DataSourceSession::EnableWithoutDialog()
{
    Notices().clear();
    TW_USERINTERFACE ui{};
    ui.ShowUI = FALSE;
    if (Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS)
        return false;
    m_enabled = true;
    return Notices() == std::vector<TW_UINT16>{MSG_XFERREADY};
}

bool DataSourceSession::TransferImage(TW_UINT32 bufferSize, const std::function<void(HWND progress)>& between,
                                      int* buffers, TW_UINT16* pending)
{
    const std::u16string progressTitle = Utf8ToUtf16(m_source.ProductName) + u": Scan progress";
    std::vector<BYTE> buffer(bufferSize);
    *buffers = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    // Keeps asking for buffers while the source answers TWRC_SUCCESS. Any other code ends the
    // loop.
    while (rc == TWRC_SUCCESS) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        xfer.Memory.Length = bufferSize;
        xfer.Memory.TheMem = buffer.data();
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        // The last call is counted too. An image sent in three buffers answers SUCCESS, SUCCESS,
        // XFERDONE, so buffers ends at 3 and between runs at most twice.
        ++*buffers;
        // between runs only after a buffer that was not the last, and only when the progress
        // window is found.
        if (!between || rc != TWRC_SUCCESS)
            continue;
        if (HWND progress = FindWindowW(plat::ui::kDialogClass, progressTitle.c_str()))
            between(progress);
    }
    TW_PENDINGXFERS ended{};
    // The transfer is ended only after XFERDONE or CANCEL. For any other code ended stays zeroed,
    // so *pending is 0.
    if (rc == TWRC_XFERDONE || rc == TWRC_CANCEL)
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &ended);
    *pending = ended.Count;
    return rc == TWRC_XFERDONE;
}

} // namespace dialogpictures
