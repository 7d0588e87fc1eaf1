/*
 * Implements the base data source that takes each TWAIN triplet and answers it. Dispatch records
 * the current data group, data type, message and capability, checks that the caller is the
 * application holding the source, and hands the triplet to TripletSwitch. TripletSwitch routes it
 * to the control or image handlers. Handlers report failure by throwing through the Throw helpers,
 * which carry that recorded context; Dispatch turns the exception into a return code and keeps the
 * condition code for DAT_STATUS. SetState drives the session states 3 to 7 and also ends the
 * multipage file, the staging buffer and the per-acquisition flags. The virtual defaults at the
 * end are the hooks a concrete device overrides.
 */
#include "twainfw/CTWAINDataSource.h"

#include "platform/base/temppath.h"
#include "platform/ui/WindowLoop.h"

#include "twainfw/DSMEntry.h"
#include "twainfw/DebugLog.h"
#include "twainfw/FixedPoint.h"
#include "twainfw/StringUtil.h"
#include "twainfw/TWAINMemory.h"
#include "twainfw/TWAINText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

namespace Trellis {

namespace {

// "2009/03/07 14:05:09.000"
std::string LocalTimeDateText()
{
    // localtime_r fills a local copy. tm_year counts from 1900 and tm_mon from 0, hence the +1900
    // and +1, and the milliseconds are always written as ".000".
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return FormatStdString("%04d/%02d/%02d %02d:%02d:%02d.000", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                           local.tm_hour, local.tm_min, local.tm_sec);
}

// A TW_STR field up to its NUL, never past the field.
template <size_t N>
std::string FieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field with no NUL yields all N characters.
    return std::string(field, strnlen(field, N));
}

// A file transfer can write under `name`: a file of that name reads (it
// stays as it is), or one can be made beside it, which goes again at once.
bool IsWritableFileName(const std::string& name)
{
    // A readable existing file is accepted. It is opened only for reading, so its contents are not
    // touched.
    if (std::FILE* existing = std::fopen(name.c_str(), "rb")) {
        std::fclose(existing);
        return true;
    }
    // Otherwise the PartPath sibling is created and removed at once. This succeeds only where the
    // folder lets a file be made.
    const std::string part = CTIFFFile::PartPath(name);
    std::FILE* probe = std::fopen(part.c_str(), "wb");
    if (!probe)
        return false;
    std::fclose(probe);
    std::remove(part.c_str());
    return true;
}

// A name with a backslash is used as it is, any other goes into the
// temporary folder; cut to the 255 characters of the record.
void SetDefaultFileName(TW_SETUPFILEXFER& setup, const std::string& name)
{
    char tempFolder[MAX_PATH + 1] = {};
    // When the buffer is too small, GetTempPathA returns the length it needs. A result of the
    // buffer size or more therefore leaves no folder, and the name is used bare.
    const DWORD folderLength = GetTempPathA(sizeof(tempFolder), tempFolder);
    const std::string folder = folderLength < sizeof(tempFolder) ? std::string(tempFolder, folderLength) : "";
    std::string path = name.find('\\') != std::string::npos ? name : folder + name;
    // Cutting to sizeof - 1 leaves the last byte of the zeroed record as the NUL.
    path = path.substr(0, sizeof(setup.FileName) - 1);
    std::memset(setup.FileName, 0, sizeof(setup.FileName));
    std::memcpy(setup.FileName, path.data(), path.size());
}

// The system the source runs on, as the log of MSG_OPENDS names it;
// nothing when the system does not tell.
void LogPlatformLine()
{
    OSVERSIONINFOA version{};
    // GetVersionExA needs the structure size set before the call.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return;
    const int major = static_cast<int>(version.dwMajorVersion);
    const int minor = static_cast<int>(version.dwMinorVersion);
    // Only the low 16 bits of the build number are printed.
    const int build = static_cast<int>(version.dwBuildNumber & 0xFFFF);
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        DebugPrint("Running on Windows 95 Version: %d.%d.%d\n", major, minor, build);
        return;
    case VER_PLATFORM_WIN32_NT:
        DebugPrint("Running on Windows NT Version: %d.%d.%d\n", major, minor, build);
        return;
    default:
        DebugPrint("Unrecognized platform Id, %d ", static_cast<int>(version.dwPlatformId));
    }
}

TW_SETUPFILEXFER DefaultSetupFileXfer()
{
    // The default transfer writes TWAIN.BMP in the temporary folder, as BMP, with VRefNum -1.
    TW_SETUPFILEXFER setup{};
    SetDefaultFileName(setup, "TWAIN.BMP");
    setup.Format = TWFF_BMP;
    setup.VRefNum = -1;
    return setup;
}

} // namespace

// A dot counts only when it comes after the last separator. For example, C:\ds\scan.ds becomes
// C:\ds\scan.HLP, while C:\v1.2\scan keeps its name and becomes C:\v1.2\scan.HLP.
std::string HelpFilePathOf(const std::string& modulePath)
{
    std::string path = modulePath;
    // The extension of the file name, not a dot in a folder's name.
    size_t dot = path.rfind('.');
    size_t separator = path.find_last_of("/\\");
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
        path.resize(dot);
    return path + ".HLP";
}

CTWAINDataSource::CTWAINDataSource()
{
    // A new source starts in state 3, loaded but not open, with no condition pending.
    m_SetupFileXfer = DefaultSetupFileXfer();
    SetState(3);
    m_ConditionCode = TWCC_SUCCESS;
}

CTWAINDataSource::~CTWAINDataSource()
{
    // The resource module is freed only when it is a separate library; the main module is not
    // freed here.
    if (m_hResourceModule != m_hModule)
        FreeLibrary(m_hResourceModule);
    m_hResourceModule = m_hModule;
    if (m_pUIWindow)
        m_pUIWindow->Dispose();
    delete m_pParentWindow;
}

bool CTWAINDataSource::Init(HMODULE hModule)
{
    // Resources come from the main module unless a separate resource module is loaded later.
    m_hModule = hModule;
    m_hResourceModule = hModule;
    LoadIdentity(m_Identity);
    // Id 0 leaves the Id for the manager to assign; the protocol is given as 2.0.
    m_Identity.Id = 0;
    m_Identity.ProtocolMajor = 2;
    m_Identity.ProtocolMinor = 0;

    char fileName[260] = {};
    DWORD length = GetModuleFileNameA(hModule, fileName, sizeof(fileName));
    // GetModuleFileNameA returns the buffer size when it cuts the name, so only a length below 260
    // gives a help path.
    if (length > 0 && length < sizeof(fileName)) {
        m_HelpFilePath = HelpFilePathOf(std::string(fileName, length));
    }
    return true;
}

void CTWAINDataSource::Terminate()
{
    // The settings window goes first, then the wrapper of the application's window.
    DestroyUIWindow();
    DetachParentWindow();
}

TWAINCallContext CTWAINDataSource::CallContext() const
{
    // Built from the values Dispatch recorded, so every thrown failure names its triplet and
    // capability.
    TWAINCallContext context;
    context.hModule = m_hResourceModule;
    context.dg = m_CurrentDG;
    context.dat = m_CurrentDAT;
    context.msg = m_CurrentMSG;
    context.capability = m_CurrentCap;
    return context;
}

void CTWAINDataSource::ThrowFailure(TW_UINT16 conditionCode) { Trellis::ThrowFailure(CallContext(), conditionCode); }

void CTWAINDataSource::ThrowFailure(TW_UINT16 conditionCode, TW_UINT16 detail)
{
    // The detail is stored before throwing, so the next DAT_STATUS hands it out as Data.
    m_ConditionData = detail;
    Trellis::ThrowFailure(CallContext(), conditionCode);
}

void CTWAINDataSource::ThrowCheckStatus(TW_UINT16 conditionCode)
{
    Trellis::ThrowCheckStatus(CallContext(), conditionCode);
}

void CTWAINDataSource::ThrowCancel() { Trellis::ThrowCancel(CallContext()); }

void CTWAINDataSource::ThrowXferDone() { Trellis::ThrowXferDone(CallContext()); }

void CTWAINDataSource::ThrowCapNotAvailable(TW_UINT16 id)
{
    // A capability that is listed but not answered gives CAPBADOPERATION; an unlisted one gives
    // CAPUNSUPPORTED.
    ThrowFailure(IsCapSupported(id) ? TWCC_CAPBADOPERATION : TWCC_CAPUNSUPPORTED);
}

void CTWAINDataSource::RequireState(TW_INT32 lowest, TW_INT32 highest)
{
    // Both bounds are inclusive; any state outside them is a sequence error.
    if (m_State < lowest || m_State > highest)
        ThrowFailure(TWCC_SEQERROR);
}

void CTWAINDataSource::SetState(TW_INT32 state)
{
    // Setting the same state again changes nothing, not even m_XferDone.
    if (state == m_State)
        return;
    // A multipage file ends with the batch.
    if (m_State > 5 && state <= 5 && m_TIFFFile.IsOpen())
        m_TIFFFile.Finish();
    // So does the transfers' staging buffer.
    if (state <= 5)
        plat::UninitializedBytes().swap(m_Staging);
    m_State = state;
    if (state == 7)
        m_TimeDate = LocalTimeDateText();
    // State 6 keeps whether the acquisition's transfers have begun.
    if (state == 7)
        m_TransfersBegun = true;
    else if (state <= 5)
        m_TransfersBegun = false;
    // Every real change of state clears the transfer-done flag that Dispatch sets.
    m_XferDone = 0;
}

int CTWAINDataSource::Dispatch(const TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    // The triplet is recorded before any check, so even the first failure carries it. The
    // capability is read only for DAT_CAPABILITY with data.
    m_CurrentDG = static_cast<TW_INT32>(dg);
    m_CurrentDAT = dat;
    m_CurrentMSG = msg;
    m_CurrentCap = 0;
    if (dat == DAT_CAPABILITY && data)
        m_CurrentCap = static_cast<const TW_CAPABILITY*>(data)->Cap;

    const bool processEvent = dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT;
    // Event processing is not logged.
    if (!processEvent && DebugLogOn())
        DebugPrint("DS: Operation %s\n",
                   GetTripletCapText(m_hResourceModule, dg, dat, msg, static_cast<TW_UINT16>(m_CurrentCap)).c_str());

    try {
        // One application holds the source from MSG_OPENDS to MSG_CLOSEDS;
        // a triplet without an origin cannot be told apart from another's.
        if (m_AppIdentity.Id != 0 && (!origin || origin->Id != m_AppIdentity.Id))
            ThrowFailure(TWCC_BADPROTOCOL);

        // MSG_PROCESSEVENT is handled here for any data group and type, before TripletSwitch. A
        // message the settings window takes returns DSEVENT with MSG_NULL; anything else, or null
        // data, returns NOTDSEVENT.
        if (msg == MSG_PROCESSEVENT) {
            TW_EVENT* event = static_cast<TW_EVENT*>(data);
            if (event && m_pUIWindow && m_pUIWindow->PreTranslateMessage(event->pEvent)) {
                event->TWMessage = MSG_NULL;
                return TWRC_DSEVENT;
            }
            return TWRC_NOTDSEVENT;
        }

        // The OnOpenDS hook runs before the open triplet is handled.
        if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS && origin)
            OnOpenDS(*origin);

        TripletSwitch(dg, dat, msg, data);

        // The origin becomes the owner only after the open succeeded. A throw skips this, so a
        // failed open leaves the source unowned.
        if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS && origin) {
            std::memcpy(static_cast<TW_IDENTITY*>(&m_AppIdentity), origin, sizeof(TW_IDENTITY));
            if (DebugLogOn()) {
                DebugPrint("\n** Calling Application Information **\n");
                DebugPrint("Manufacturer: %s\n", FieldText(m_AppIdentity.Manufacturer).c_str());
                DebugPrint("ProductFamily: %s\n", FieldText(m_AppIdentity.ProductFamily).c_str());
                DebugPrint("ProductName:  %s\n", FieldText(m_AppIdentity.ProductName).c_str());
                DebugPrint("TWAIN Revision Supported: %d.%d\n", m_AppIdentity.ProtocolMajor,
                           m_AppIdentity.ProtocolMinor);
                DebugPrint("Application Version: %s\n", VersionToString(m_AppIdentity.Version).c_str());
                DebugPrint("Application info string: %s\n\n", FieldText(m_AppIdentity.Version.Info).c_str());
            }
        } else if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
            // A close frees the source for another application.
            m_AppIdentity.Id = 0;
        }

        if (DebugLogOn())
            DebugPrint("DS: Success.\n\n");
        return TWRC_SUCCESS;
    } catch (...) {
        // Any exception becomes a return code. A transfer-done outcome sets m_XferDone, and the
        // condition code is kept only when the outcome says so.
        TWAINOutcome outcome = OutcomeOfException(std::current_exception(), m_hResourceModule);
        if (outcome.xferDone)
            m_XferDone = 1;
        if (outcome.setsConditionCode)
            m_ConditionCode = outcome.conditionCode;
        return outcome.returnCode;
    }
}

void CTWAINDataSource::TripletSwitch(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    // DAT_STATUS reports the code of the triplet before it.
    if (!(dg == DG_CONTROL && dat == DAT_STATUS)) {
        // Cleared before the handler runs, so a following DAT_STATUS sees the code of the last
        // triplet that was not a status query.
        m_ConditionCode = TWCC_SUCCESS;
        m_ConditionData = 0;
    }

    // Every handler writes through the data pointer, except the file
    // transfer's, which takes none.
    if (!data && !(dg == DG_IMAGE && dat == DAT_IMAGEFILEXFER))
        ThrowFailure(TWCC_BADVALUE);

    // Only the control and image groups are answered. The image handler takes the message before
    // the data type.
    if (dg == DG_CONTROL)
        ControlTriplet(dat, msg, data);
    else if (dg == DG_IMAGE)
        ImageTriplet(msg, dat, data);
    else
        ThrowBadProtocol();
}

void CTWAINDataSource::ControlTriplet(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    switch (dat) {
    case DAT_CAPABILITY:
        OnCapability(msg, static_cast<TW_CAPABILITY*>(data));
        return;
    case DAT_EVENT:
    // Event processing never arrives here, because Dispatch returns for it first.
    case DAT_PARENT:
        ThrowBadProtocol();
    case DAT_IDENTITY:
        OnIdentity(msg, static_cast<TW_IDENTITY*>(data));
        return;
    case DAT_PENDINGXFERS:
        PendingXfers(msg, static_cast<TW_PENDINGXFERS*>(data));
        return;
    case DAT_SETUPMEMXFER:
        OnSetupMemXfer(msg, static_cast<TW_SETUPMEMXFER*>(data));
        return;
    case DAT_SETUPFILEXFER:
        OnSetupFileXfer(msg, static_cast<TW_SETUPFILEXFER*>(data));
        return;
    case DAT_STATUS:
        OnStatus(msg, static_cast<TW_STATUS*>(data));
        return;
    case DAT_STATUSUTF8:
        OnStatusUTF8(msg, static_cast<TW_STATUSUTF8*>(data));
        return;
    case DAT_USERINTERFACE:
        UserInterface(msg, static_cast<TW_USERINTERFACE*>(data));
        return;
    case DAT_XFERGROUP:
        OnXferGroup(msg, static_cast<TW_UINT32*>(data));
        return;
    case DAT_CUSTOMDSDATA:
        OnCustomDSData(msg, static_cast<TW_CUSTOMDSDATA*>(data));
        return;
    case DAT_ENTRYPOINT:
        // The manager's memory functions, so that the handles given to the
        // application are ones it can free.
        if (msg != MSG_SET)
            ThrowBadProtocol();
        // The memory functions are set before the entry point.
        SetDSMMemoryFunctions(static_cast<const TW_ENTRYPOINT*>(data));
        SetDSMEntryPoint(static_cast<const TW_ENTRYPOINT*>(data));
        return;
    default:
        if (!ProcessControlTriplet(dat, msg, data))
            ThrowBadProtocol();
        return;
    }
}

void CTWAINDataSource::OnIdentity(TW_UINT16 msg, TW_IDENTITY* identity)
{
    switch (msg) {
    case MSG_GET: {
        // The identity is copied through a local so that a subclass's GetIdentity is what the
        // caller gets.
        TW_IDENTITY own = GetIdentity();
        std::memcpy(identity, &own, sizeof(TW_IDENTITY));
        return;
    }
    case MSG_OPENDS:
        // A second open while owned is refused as too many connections, before the state is even
        // checked.
        if (m_AppIdentity.Id != 0)
            ThrowFailure(TWCC_MAXCONNECTIONS);
        RequireState(3, 3);
        // The identity passed in carries the Id the manager assigned, and it replaces the source's
        // own.
        std::memcpy(static_cast<TW_IDENTITY*>(&m_Identity), identity, sizeof(TW_IDENTITY));
        if (DebugLogOn()) {
            DebugPrint("Date: %s.\n", LocalTimeDateText().c_str());
            DebugPrint("Data Source ID: %s.\n", FieldText(m_Identity.ProductName).c_str());
            DebugPrint("Data Source Version: %s.\n", VersionToString(m_Identity.Version).c_str());
            LogPlatformLine();
        }
        // If Open throws, SetState(4) is skipped and the source stays in state 3.
        Open();
        SetState(4);
        return;
    case MSG_CLOSEDS:
        RequireState(4, 4);
        Close();
        SetState(3);
        return;
    default:
        ThrowBadProtocol();
    }
}

void CTWAINDataSource::PendingXfers(TW_UINT16 msg, TW_PENDINGXFERS* pending)
{
    switch (msg) {
    case MSG_GET:
        // The count of waiting images can be read in any state from 4 to 7.
        RequireState(4, 7);
        *pending = QueryPendingXfers();
        return;
    case MSG_ENDXFER:
        RequireState(6, 7);
        EndOfTransferLoop(pending);
        return;
    case MSG_RESET:
        // Reset is allowed only in state 6. It stops the acquisition, reports no images left and
        // returns to state 5.
        RequireState(6, 6);
        StopAcquisition();
        pending->Count = 0;
        SetState(5);
        return;
    default:
        ThrowBadProtocol();
    }
}

void CTWAINDataSource::EndOfTransferLoop(TW_PENDINGXFERS* pending)
{
    *pending = EndXfer();
    while (pending->Count != 0 && m_State == 7) {
        if (BeginAcquisition(&m_ImageInfo))
            SetState(6); // the next image is ready
        else
            *pending = EndXfer(); // that image is skipped
    }
    // Ending with nothing left returns to state 5; otherwise state 6 waits for the next transfer.
    if (pending->Count == 0)
        SetState(5);
    else
        SetState(6);
    if (DebugLogOn())
        DebugPrint("PendingXfers.Count = %d.\n", static_cast<int>(static_cast<TW_INT16>(pending->Count)));
}

void CTWAINDataSource::UserInterface(TW_UINT16 msg, TW_USERINTERFACE* ui)
{
    switch (msg) {
    case MSG_ENABLEDS:
    case MSG_ENABLEDSUIONLY: {
        RequireState(4, 4);
        const bool uiOnly = msg == MSG_ENABLEDSUIONLY;
        // A null parent handle gets no wrapper and leaves the current one in place.
        CTWAINWindow* parent = AttachParentWindow(static_cast<HWND>(ui->hParent));
        EnableUserInterface(parent, ui->ShowUI != 0, uiOnly);
        // Without a window to show, the first image may be ready already.
        if (m_State != 6)
            SetState(5);
        return;
    }
    case MSG_DISABLEDS: {
        RequireState(5, 7);
        // A transfer in progress is stopped first. The loop then runs from state 6 or 7, and if
        // images still remain the source refuses and keeps its window.
        if (m_State == 7)
            StopAcquisition();
        if (m_State >= 6) {
            TW_PENDINGXFERS local{};
            EndOfTransferLoop(&local);
        }
        if (m_State == 6)
            ThrowFailure(TWCC_SEQERROR); // transfers still pending
        DisableUserInterface();
        DestroyUIWindow();
        DetachParentWindow();
        SetState(4);
        return;
    }
    default:
        ThrowBadProtocol();
    }
}

void CTWAINDataSource::OnSetupMemXfer(TW_UINT16 msg, TW_SETUPMEMXFER* setup)
{
    // Only a get is answered, in states 4 to 6.
    if (msg != MSG_GET)
        ThrowBadProtocol();
    RequireState(4, 6);
    *setup = GetSetupMemXfer();
}

void CTWAINDataSource::OnSetupFileXfer(TW_UINT16 msg, TW_SETUPFILEXFER* setup)
{
    // The transfer mechanisms exist only while the source is open.
    RequireState(4, 7);
    // File setup needs the file mechanism current. If file is offered, the application may still
    // switch to it, so this is a sequence error; if it is not offered, it is a protocol error.
    if (GetXferMechCurrent() != TWSX_FILE) {
        const bool offered = GetXferMechValues().Contains(CTWAINOneValue(TWSX_FILE));
        ThrowFailure(offered ? TWCC_SEQERROR : TWCC_BADPROTOCOL);
    }
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        // Reads are allowed up to state 6, while a reset is allowed only in state 4.
        RequireState(4, 6);
        *setup = GetSetupFileXfer();
        return;
    case MSG_GETDEFAULT:
        RequireState(4, 6);
        *setup = GetDefaultSetupFileXfer();
        return;
    case MSG_RESET:
        RequireState(4, 4);
        *setup = ResetSetupFileXfer();
        return;
    case MSG_SET: {
        RequireState(4, 6);
        // A name that fills the record without its end is not a name.
        if (!std::memchr(setup->FileName, '\0', sizeof(setup->FileName)))
            ThrowFailure(TWCC_BADVALUE);
        // The name must be one the transfer can write. Nothing is made or
        // changed here: the transfer writes the page beside the name and
        // gives it the name when whole.
        std::string fileName = FieldText(setup->FileName);
        if (!IsWritableFileName(fileName))
            ThrowFailure(TWCC_BADVALUE);
        // The format must be one of the listed file formats, compared as a 16-bit value. It then
        // also becomes the current format.
        if (!GetImageFileFormatValues().Contains(CTWAINOneValue(TW_UINT32{setup->Format}, TWTY_UINT16)))
            ThrowFailure(TWCC_BADVALUE);
        SetSetupFileXfer(*setup);
        SetImageFileFormatCurrent(setup->Format);
        if (DebugLogOn()) {
            DebugPrint("SetupFileXfer.FileName = %s.\n", fileName.c_str());
            DebugPrint("SetupFileXfer.Format = %s.\n", GetFileFormatName(m_hResourceModule, setup->Format).c_str());
        }
        return;
    }
    default:
        ThrowBadProtocol();
    }
}

void CTWAINDataSource::OnStatus(TW_UINT16 msg, TW_STATUS* status)
{
    if (msg != MSG_GET)
        ThrowBadProtocol();
    status->ConditionCode = GetConditionCode();
    // Data is reported only with a failure. Reading clears both values, so a second query answers
    // success.
    status->Data = status->ConditionCode == TWCC_SUCCESS ? 0 : m_ConditionData;
    m_ConditionCode = TWCC_SUCCESS;
    m_ConditionData = 0;
}

void CTWAINDataSource::OnStatusUTF8(TW_UINT16 msg, TW_STATUSUTF8* status)
{
    if (msg != MSG_GET)
        ThrowBadProtocol();
    // GetStatusText is virtual, so a device can give its own wording.
    const std::string text = GetStatusText(status->Status);
    // The handle is the application's, freed with the manager's memory
    // functions; its size counts the closing zero.
    const TW_UINT32 size = static_cast<TW_UINT32>(text.size() + 1);
    TW_HANDLE handle = TWAINAllocHandle(size);
    if (!handle)
        ThrowFailure(TWCC_LOWMEMORY);
    {
        CTWAINHandleLock lock(handle);
        // The copy includes the closing zero counted in size.
        if (lock.Data())
            std::memcpy(lock.Data(), text.c_str(), size);
    }
    status->Size = size;
    status->UTF8string = handle;
}

std::string CTWAINDataSource::GetStatusText(const TW_STATUS& status)
{
    return GetConditionCodeText(m_hResourceModule, status.ConditionCode);
}

void CTWAINDataSource::OnXferGroup(TW_UINT16 msg, TW_UINT32* group)
{
    if (msg != MSG_GET)
        ThrowBadProtocol();
    // The transfer group is readable in states 4 to 6.
    RequireState(4, 6);
    *group = GetXferGroup();
}

void CTWAINDataSource::OnCustomDSData(TW_UINT16 msg, TW_CUSTOMDSDATA* data)
{
    switch (msg) {
    case MSG_GET: {
        // Both directions are allowed only in state 4.
        RequireState(4, 4);
        data->hData = HandOverDSDataBlock(GetDSDataBlock(), data->InfoLength);
        return;
    }
    case MSG_SET: {
        RequireState(4, 4);
        HGLOBAL block = TakeOverDSDataBlock(data->hData, data->InfoLength);
        try {
            // The copy is freed whether SetDSDataBlock returns or throws.
            SetDSDataBlock(block);
        } catch (...) {
            GlobalFree(block);
            throw;
        }
        GlobalFree(block);
        return;
    }
    default:
        ThrowBadProtocol();
    }
}

// The settings block is built in global memory (a profile file is the same
// block); the application gets it as a handle of its own memory, which has
// no size of its own, so its length travels in InfoLength.
TW_HANDLE CTWAINDataSource::HandOverDSDataBlock(HGLOBAL block, TW_UINT32& length)
{
    if (!block)
        ThrowFailure(TWCC_LOWMEMORY);
    // The size is read first because the global block is freed straight after conversion.
    const SIZE_T size = GlobalSize(block);
    TW_HANDLE handle = TWAINHandleFromGlobal(block);
    GlobalFree(block);
    if (!handle)
        ThrowFailure(TWCC_LOWMEMORY);
    length = static_cast<TW_UINT32>(size);
    return handle;
}

// The application's block, InfoLength bytes of it, copied into a global
// block of exactly that size, so that nothing reads past what it said it
// holds. A block too short for its identity header is refused here, and so
// is an InfoLength past the end of a block that tells its size (global
// memory; the manager's blocks and plain pointers tell none).
HGLOBAL CTWAINDataSource::TakeOverDSDataBlock(TW_HANDLE handle, TW_UINT32 length)
{
    // InfoLength is checked against the identity header before anything is read from the block.
    if (length < sizeof(TW_IDENTITY))
        ThrowFailure(TWCC_BADVALUE);
    if (const std::optional<size_t> size = TWAINHandleSize(handle); size && length > *size)
        ThrowFailure(TWCC_BADVALUE);
    CTWAINHandleLock from(handle);
    if (!from.Data())
        ThrowFailure(TWCC_BADVALUE);
    // A moveable block must be locked to get a pointer, and if the lock fails the block is freed
    // before the throw.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, length);
    void* to = block ? GlobalLock(block) : nullptr;
    if (!to) {
        if (block)
            GlobalFree(block);
        ThrowFailure(TWCC_LOWMEMORY);
    }
    std::memcpy(to, from.Data(), length);
    GlobalUnlock(block);
    return block;
}

void CTWAINDataSource::ImageTriplet(TW_UINT16 msg, TW_UINT16 dat, TW_MEMREF data)
{
    switch (dat) {
    case DAT_IMAGEINFO:
        if (msg != MSG_GET)
            ThrowBadProtocol();
        // Image info is readable only in states 6 and 7.
        RequireState(6, 7);
        *static_cast<TW_IMAGEINFO*>(data) = GetImageInfo();
        if (DebugLogOn())
            LogImageInfo(*static_cast<TW_IMAGEINFO*>(data));
        return;
    case DAT_IMAGELAYOUT:
        OnImageLayout(msg, static_cast<TW_IMAGELAYOUT*>(data));
        return;
    case DAT_IMAGEMEMXFER: {
        if (msg != MSG_GET)
            ThrowBadProtocol();
        RequireState(6, 7);
        TW_IMAGEMEMXFER* xfer = static_cast<TW_IMAGEMEMXFER*>(data);
        TW_SETUPMEMXFER setup = GetSetupMemXfer();
        // A buffer below the minimum is refused. One above the maximum is cut to the maximum and
        // the call goes on.
        if (xfer->Memory.Length < setup.MinBufSize)
            ThrowFailure(TWCC_BADVALUE);
        if (xfer->Memory.Length > setup.MaxBufSize) {
            if (DebugLogOn()) {
                DebugPrint("DispatchImageMemXferMessage: had to adjust memory buffer size, exceeds maximum specified "
                           "by SetupMemXfer.\n");
                DebugPrint("DispatchImageMemXferMessage: Max Size = %d, Application Requested Size: %d.\n",
                           static_cast<int>(setup.MaxBufSize), static_cast<int>(xfer->Memory.Length));
            }
            xfer->Memory.Length = setup.MaxBufSize;
        }
        // Each block works on a copy, passes the running block counter and copies the result back.
        // The last block ends with ThrowXferDone, which Dispatch turns into the transfer-done
        // outcome.
        SetState(7);
        TW_IMAGEMEMXFER block = *xfer;
        bool last = TransferMemory(&block, m_XferBlockCounter);
        ++m_XferBlockCounter;
        *xfer = block;
        if (last)
            ThrowXferDone();
        return;
    }
    case DAT_IMAGENATIVEXFER: {
        if (msg != MSG_GET)
            ThrowBadProtocol();
        RequireState(6, 6);
        TW_HANDLE* handle = static_cast<TW_HANDLE*>(data);
        *handle = nullptr;
        SetState(7);
        try {
            *handle = TransferNative();
        } catch (...) {
            SetState(6);
            throw;
        }
        ThrowXferDone();
    }
    case DAT_IMAGEFILEXFER:
        if (msg != MSG_GET)
            ThrowBadProtocol();
        RequireState(6, 6);
        // As with native transfer, a failure returns to state 6 and success ends through
        // ThrowXferDone.
        SetState(7);
        try {
            TransferFile();
        } catch (...) {
            SetState(6);
            throw;
        }
        ThrowXferDone();
    case DAT_CIECOLOR:
        if (msg != MSG_GET)
            ThrowBadProtocol();
        RequireState(4, 6);
        *static_cast<TW_CIECOLOR*>(data) = GetCIEColor();
        return;
    case DAT_GRAYRESPONSE:
    case DAT_RGBRESPONSE:
        if (msg != MSG_SET && msg != MSG_RESET)
            ThrowBadProtocol();
        // Response curves can be set or reset only in state 4.
        RequireState(4, 4);
        if (dat == DAT_GRAYRESPONSE) {
            if (msg == MSG_SET)
                SetGrayResponse(static_cast<const TW_GRAYRESPONSE*>(data));
            else
                ResetGrayResponse(static_cast<TW_GRAYRESPONSE*>(data));
        } else {
            if (msg == MSG_SET)
                SetRGBResponse(static_cast<const TW_RGBRESPONSE*>(data));
            else
                ResetRGBResponse(static_cast<TW_RGBRESPONSE*>(data));
        }
        return;
    case DAT_JPEGCOMPRESSION: {
        TW_JPEGCOMPRESSION* jpeg = static_cast<TW_JPEGCOMPRESSION*>(data);
        switch (msg) {
        case MSG_GET:
        case MSG_GETCURRENT:
            // JPEG settings are readable up to state 6 and changeable only in state 4.
            RequireState(4, 6);
            *jpeg = GetJPEGCompression();
            return;
        case MSG_GETDEFAULT:
            RequireState(4, 6);
            *jpeg = GetDefaultJPEGCompression();
            return;
        case MSG_RESET:
            RequireState(4, 4);
            *jpeg = ResetJPEGCompression();
            return;
        case MSG_SET:
            RequireState(4, 4);
            SetJPEGCompression(*jpeg);
            return;
        default:
            ThrowBadProtocol();
        }
    }
    case DAT_PALETTE8:
        OnPalette8(msg, static_cast<TW_PALETTE8*>(data));
        return;
    case DAT_EXTIMAGEINFO:
        OnExtImageInfo(msg, static_cast<TW_EXTIMAGEINFO*>(data));
        return;
    default:
        if (!ProcessImageTriplet(msg, data))
            ThrowBadProtocol();
        return;
    }
}

void CTWAINDataSource::LogImageInfo(const TW_IMAGEINFO& info)
{
    // Resolutions are converted from fixed point for printing.
    DebugPrint("ImageInfo.XResolution = %f.\nImageInfo.YResolution = %f\nImageInfo.ImageWidth = %d\n"
               "ImageInfo.ImageLength = %d\n",
               static_cast<double>(Fix32ToFloat(info.XResolution)), static_cast<double>(Fix32ToFloat(info.YResolution)),
               static_cast<int>(info.ImageWidth), static_cast<int>(info.ImageLength));
    DebugPrint("ImageInfo.SamplesPerPixel = %d\nImageInfo.BitsPerSample[0] = %d\nImageInfo.BitsPerPixel = %d\n"
               "ImageInfo.Planar = %d\n",
               info.SamplesPerPixel, info.BitsPerSample[0], info.BitsPerPixel, info.Planar);
    DebugPrint("ImageInfo.PixelType = %s\nImageInfo.Compression = %s\n",
               GetPixelTypeName(m_hResourceModule, static_cast<TW_UINT16>(info.PixelType)).c_str(),
               GetCompressionName(m_hResourceModule, info.Compression).c_str());
}

void CTWAINDataSource::OnImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout)
{
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        RequireState(4, 6);
        *layout = GetImageLayout();
        return;
    case MSG_GETDEFAULT:
        RequireState(4, 6);
        *layout = GetDefaultImageLayout();
        return;
    case MSG_SET: {
        RequireState(4, 4);
        // The frame must lie within the page, from the origin to the physical width and height.
        // Here a frame past the page is refused rather than clipped.
        CTWAINFrame physical(0, 0, GetPhysicalWidth(), GetPhysicalHeight());
        if (!physical.Contains(layout->Frame))
            ThrowFailure(TWCC_BADVALUE);
        SetImageLayout(*layout);
        return;
    }
    case MSG_RESET:
        RequireState(4, 4);
        *layout = ResetImageLayout();
        return;
    default:
        ThrowBadProtocol();
    }
}

void CTWAINDataSource::OnPalette8(TW_UINT16 msg, TW_PALETTE8* palette)
{
    // The pixel types exist only while the source is open.
    RequireState(4, 7);
    // As with file setup, SEQERROR means the palette type is offered but not current, and
    // BADPROTOCOL means it is not offered at all.
    if (GetPixelTypeCurrent() != TWPT_PALETTE) {
        const bool offered = GetPixelTypeValues().Contains(CTWAINOneValue(TWPT_PALETTE));
        ThrowFailure(offered ? TWCC_SEQERROR : TWCC_BADPROTOCOL);
    }
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        RequireState(4, 6);
        *palette = GetPalette8();
        return;
    case MSG_GETDEFAULT:
        RequireState(4, 6);
        *palette = GetDefaultPalette8();
        return;
    case MSG_SET: {
        RequireState(4, 4);
        TW_UINT16 pixelType = GetPixelTypeCurrent();
        if (pixelType == TWPT_BW)
            m_PaletteBW = *palette;
        else if (pixelType == TWPT_GRAY)
            m_PaletteGray = *palette;
        return;
    }
    case MSG_RESET:
        RequireState(4, 4);
        *palette = ResetPalette8();
        return;
    default:
        ThrowBadProtocol();
    }
}

// ---- window operations ----

CTWAINWindow* CTWAINDataSource::AttachParentWindow(HWND hWnd)
{
    // Only a real window is wrapped; the platform has no window ids to ask.
    if (!hWnd)
        return nullptr;
    // The earlier wrapper is deleted before a new one takes its place.
    DetachParentWindow();
    m_pParentWindow = new CTWAINForeignWindow(hWnd);
    return m_pParentWindow;
}

void CTWAINDataSource::DetachParentWindow()
{
    delete m_pParentWindow;
    m_pParentWindow = nullptr;
}

void CTWAINDataSource::DestroyUIWindow()
{
    // The member is cleared before Destroy, so nothing reached during teardown sees the dying
    // window.
    if (m_pUIWindow) {
        CTWAINWindow* window = m_pUIWindow;
        m_pUIWindow = nullptr;
        window->Destroy();
        window->Dispose();
    }
}

void CTWAINDataSource::EnableUserInterface(CTWAINWindow* parent, bool showUI, bool uiOnly)
{
    // Any earlier window is destroyed before the new one is made.
    DestroyUIWindow();
    m_pUIWindow = CreateUIWindow(parent, uiOnly);
    // The window is shown when a UI is asked for, for a UI-only enable, or when the source cannot
    // run without its UI.
    if (showUI || uiOnly || !GetUIControllable()) {
        if (m_pUIWindow)
            m_pUIWindow->Show(true);
        return;
    }
    // A device without a settings window still owes the application its
    // transfer when no user interface was asked for.
    if (m_pUIWindow)
        m_pUIWindow->Show(false);
    SignalXferReady();
}

void CTWAINDataSource::DisableUserInterface() { DestroyUIWindow(); }

// ---- small defaults ----

void CTWAINDataSource::OnOpenDS(const TW_IDENTITY&) {}

// The hooks a device overrides: by default nothing extra is handled, so unknown triplets end as
// protocol errors.
bool CTWAINDataSource::SpareHook() { return false; }

bool CTWAINDataSource::ProcessImageTriplet(TW_UINT16, TW_MEMREF) { return false; }

bool CTWAINDataSource::ProcessControlTriplet(TW_UINT16, TW_UINT16, TW_MEMREF) { return false; }

void CTWAINDataSource::Open()
{
    // The defaults come first and the saved configuration then overrides them. Either failure is
    // only logged, and the open goes ahead.
    if (!InitializeCapabilities() && DebugLogOn())
        DebugPrint("Error initializing current configuration to defaults\n");
    if (!LoadConfigurationFromRegistry() && DebugLogOn())
        DebugPrint("Error loading current configuration from registry.\n");
}

void CTWAINDataSource::Close() {}

TW_IDENTITY CTWAINDataSource::GetIdentity() { return m_Identity; }

TW_UINT16 CTWAINDataSource::GetConditionCode() { return static_cast<TW_UINT16>(m_ConditionCode); }

// The source transfers images only, as the control and image groups.
TW_UINT32 CTWAINDataSource::GetXferGroup() { return DG_CONTROL | DG_IMAGE; }

TW_SETUPMEMXFER CTWAINDataSource::GetSetupMemXfer() { return m_SetupMemXfer; }

// The defaults are a minimum of 0x8000 bytes, with maximum and preferred both 0xFFFF.
TW_SETUPMEMXFER CTWAINDataSource::GetDefaultSetupMemXfer() { return TW_SETUPMEMXFER{0x8000, 0xFFFF, 0xFFFF}; }

TW_SETUPMEMXFER CTWAINDataSource::ResetSetupMemXfer()
{
    m_SetupMemXfer = GetDefaultSetupMemXfer();
    return m_SetupMemXfer;
}

TW_SETUPFILEXFER CTWAINDataSource::GetSetupFileXfer() { return m_SetupFileXfer; }

TW_SETUPFILEXFER CTWAINDataSource::GetDefaultSetupFileXfer() { return DefaultSetupFileXfer(); }

void CTWAINDataSource::SetSetupFileXfer(const TW_SETUPFILEXFER& setup) { m_SetupFileXfer = setup; }

TW_SETUPFILEXFER CTWAINDataSource::ResetSetupFileXfer()
{
    m_SetupFileXfer = GetDefaultSetupFileXfer();
    return m_SetupFileXfer;
}

TW_IMAGEINFO CTWAINDataSource::GetImageInfo() { return m_ImageInfo; }

TW_IMAGELAYOUT CTWAINDataSource::GetImageLayout()
{
    // Combines the current frame with the stored document, page and frame numbers.
    return CTWAINImageLayout(GetFramesCurrent(), m_DocumentNumber, m_PageNumber, m_FrameNumber);
}

// The default layout is the default frame, numbered 1, 1, 1.
TW_IMAGELAYOUT CTWAINDataSource::GetDefaultImageLayout() { return CTWAINImageLayout(GetFramesDefault(), 1, 1, 1); }

TW_IMAGELAYOUT CTWAINDataSource::ResetImageLayout()
{
    SetImageLayout(GetDefaultImageLayout());
    return GetImageLayout();
}

void CTWAINDataSource::SetImageLayout(const TW_IMAGELAYOUT& layout)
{
    // The frame is always set. A value of 0xFFFFFFFF in a number field leaves that number
    // unchanged, and if SetFramesCurrent throws, no number changes.
    SetFramesCurrent(layout.Frame);
    if (layout.DocumentNumber != 0xFFFFFFFFu)
        m_DocumentNumber = layout.DocumentNumber;
    if (layout.PageNumber != 0xFFFFFFFFu)
        m_PageNumber = layout.PageNumber;
    if (layout.FrameNumber != 0xFFFFFFFFu)
        m_FrameNumber = layout.FrameNumber;
}

} // namespace Trellis
