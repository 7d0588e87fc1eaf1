/*
 * Serves the TWAIN source manager entry point. DSM_Entry passes every call to one process-wide
 * SourceManager. The manager enforces the order of calls: DAT_PARENT opens it, identity calls list
 * and open sources, and only one source library is loaded at a time. Each source is found by
 * loading a file in the folder and asking its identity, and other triplets go to the open library
 * unchanged. A source's DAT_NULL notifications reach the application's registered callback, or
 * wait in a queue until DAT_EVENT processing hands them out. Each failure leaves a condition code,
 * which DAT_STATUS reports once.
 */
#include "platform/twaindsm/SourceManager.h"

#include "platform/twaindsm/SourceFolder.h"
#include "platform/twaindsm/SourceLibrary.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace twaindsm {

namespace {

// The identity the manager uses for itself when it lists sources.
constexpr TW_UINT32 kApplicationId = 1;
// Source ids start after the manager's own id of 1, so no source shares the application's id; the
// third listed source gets 4.
constexpr TW_UINT32 kFirstSourceId = 2;

// Compares up to the field's whole size, so names that fill it without a terminator still compare.
bool SameName(const TW_STR32& a, const TW_STR32& b) { return std::strncmp(a, b, sizeof(TW_STR32)) == 0; }

// Only the callback and the queued notifications are guarded by the mutex; Entry changes the rest
// of the state without a lock.
class SourceManager {
public:
    TW_UINT16 Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    std::string PathOf(TW_UINT32 id) const;

    // Read by ListSources at each MSG_OPENDSM, so a new folder takes effect at the next open.
    std::string folder = kStandardSourceFolder;

private:
    struct Source {
        TW_IDENTITY identity;
        std::string path;
    };

    // The code stays until DAT_STATUS reads it or a later failure replaces it.
    TW_UINT16 Fail(TW_UINT16 conditionCode)
    {
        m_conditionCode = conditionCode;
        return TWRC_FAILURE;
    }
    bool IsOpenSource(const TW_IDENTITY* identity) const
    {
        // After a close m_open is zeroed and the library unloaded, so a stale identity no longer
        // matches.
        return identity && m_library.Loaded() && identity->Id == m_open.Id;
    }

    TW_UINT16 Notify(TW_UINT16 msg);
    TW_UINT16 Parent(pTW_IDENTITY origin, TW_UINT16 msg);
    void ListSources();
    TW_UINT16 Identity(TW_UINT16 msg, TW_IDENTITY* identity);
    const Source* Find(const TW_IDENTITY& wanted) const;
    TW_UINT16 OpenSource(const Source& source, TW_IDENTITY* identity);
    TW_UINT16 CloseSource(TW_IDENTITY* identity);
    TW_UINT16 RegisterCallback(TW_UINT16 dat, TW_MEMREF data);
    TW_UINT16 ProcessEvent(TW_UINT16 msg, TW_MEMREF data);

    bool m_dsmOpen = false;
    TW_IDENTITY m_app{};
    std::vector<Source> m_sources;
    // The cursor for MSG_GETFIRST and MSG_GETNEXT, reset whenever the list is rebuilt.
    size_t m_next = 0;
    TW_UINT16 m_conditionCode = TWCC_SUCCESS;
    SourceLibrary m_library;
    TW_IDENTITY m_open{};
    // A source tells its application from the thread its windows run on,
    // while the application's thread may be in the manager: the callback
    // and what waits for DAT_EVENT are guarded.
    std::mutex m_notifyMutex;
    TWAINCALLBACKPROC m_callback = nullptr;
    std::deque<TW_UINT16> m_waiting;

    // Called when a source opens and when it closes, so a callback or queued messages from one
    // source never reach the application with the next.
    void ForgetNotifications()
    {
        std::lock_guard lock(m_notifyMutex);
        m_callback = nullptr;
        m_waiting.clear();
    }
};

SourceManager& Manager()
{
    // Made on the first call and shared by every entry point.
    static SourceManager manager;
    return manager;
}

// Given to DSM2 sources when they open, and to the application when it asks with DAT_ENTRYPOINT.
TW_ENTRYPOINT EntryPoints()
{
    TW_ENTRYPOINT entry{};
    entry.Size = sizeof entry;
    entry.DSM_Entry = &DSM_Entry;
    entry.DSM_MemAllocate = &MemAllocate;
    entry.DSM_MemFree = &MemFree;
    entry.DSM_MemLock = &MemLock;
    entry.DSM_MemUnlock = &MemUnlock;
    return entry;
}

TW_UINT16 SourceManager::Entry(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                               TW_MEMREF data)
{
    // The open source telling its application something.
    if (dg == DG_CONTROL && dat == DAT_NULL && m_library.Loaded() && dest && dest->Id == m_app.Id)
        return Notify(msg);
    // A notification is matched by its destination alone, before the origin is checked;
    // MSG_OPENDSM must pass before the manager is open.
    if (!origin)
        return Fail(TWCC_BADPROTOCOL);
    if (dg == DG_CONTROL && dat == DAT_PARENT)
        return Parent(origin, msg);
    if (!m_dsmOpen || origin->Id != m_app.Id)
        return Fail(TWCC_SEQERROR);
    // With no destination, DAT_ENTRYPOINT and DAT_STATUS are the manager's own. With one, they go
    // on to the source.
    if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && !dest) {
        if (msg != MSG_GET || !data)
            return Fail(TWCC_BADPROTOCOL);
        *static_cast<TW_ENTRYPOINT*>(data) = EntryPoints();
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && (dat == DAT_CALLBACK || dat == DAT_CALLBACK2))
        return msg == MSG_REGISTER_CALLBACK ? RegisterCallback(dat, data) : Fail(TWCC_BADPROTOCOL);
    if (dg == DG_CONTROL && dat == DAT_STATUS && !dest) {
        if (msg != MSG_GET || !data)
            return Fail(TWCC_BADPROTOCOL);
        // Reading the status clears the whole structure and resets the manager's code to success.
        std::memset(data, 0, sizeof(TW_STATUS));
        static_cast<TW_STATUS*>(data)->ConditionCode = m_conditionCode;
        m_conditionCode = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    // Handled before the destination check, because MSG_OPENDS comes before any source is open.
    if (dg == DG_CONTROL && dat == DAT_IDENTITY)
        return Identity(msg, static_cast<TW_IDENTITY*>(data));
    if (!IsOpenSource(dest))
        return Fail(TWCC_BADDEST);
    // Events go through ProcessEvent, which can hand out queued notifications.
    if (dg == DG_CONTROL && dat == DAT_EVENT)
        return ProcessEvent(msg, data);
    return m_library.Call(origin, dg, dat, msg, data);
}

TW_UINT16 SourceManager::Notify(TW_UINT16 msg)
{
    switch (msg) {
    case MSG_XFERREADY:
    case MSG_CLOSEDSREQ:
    case MSG_CLOSEDSOK:
    case MSG_DEVICEEVENT:
        break;
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
    TWAINCALLBACKPROC callback = nullptr;
    {
        std::lock_guard lock(m_notifyMutex);
        // The callback is copied under the lock but called after it is released. A callback that
        // registers again then does not block on the mutex it would already hold.
        callback = m_callback;
        if (!callback)
            m_waiting.push_back(msg);
    }
    return callback ? callback(&m_open, &m_app, DG_CONTROL, DAT_NULL, msg, nullptr) : TWRC_SUCCESS;
}

TW_UINT16 SourceManager::Parent(pTW_IDENTITY origin, TW_UINT16 msg)
{
    if (msg == MSG_OPENDSM) {
        if (m_dsmOpen)
            return Fail(TWCC_SEQERROR);
        // The application's own identity gets Id 1 and DF_DSM2, and the caller sees both.
        origin->Id = kApplicationId;
        origin->SupportedGroups |= DF_DSM2;
        m_app = *origin;
        m_dsmOpen = true;
        ListSources();
        return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDSM) {
        // Closing the manager is refused while a source is still loaded.
        if (!m_dsmOpen || origin->Id != m_app.Id || m_library.Loaded())
            return Fail(TWCC_SEQERROR);
        m_dsmOpen = false;
        m_sources.clear();
        return TWRC_SUCCESS;
    }
    return Fail(TWCC_BADPROTOCOL);
}

void SourceManager::ListSources()
{
    m_sources.clear();
    m_next = 0;
    // The order of the files found decides each source's Id and which one is the default. Ids are
    // given by position among usable sources, so if the second file cannot be loaded, the third
    // gets Id 3. At most kMaxSources are kept.
    for (const std::string& path : FindSourceFiles(folder)) {
        if (m_sources.size() == kMaxSources)
            break;
        SourceLibrary library;
        if (!library.Load(path))
            continue;
        TW_IDENTITY identity{};
        if (library.Call(&m_app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) != TWRC_SUCCESS ||
            !IsUsableIdentity(identity))
            continue;
        identity.Id = kFirstSourceId + static_cast<TW_UINT32>(m_sources.size());
        m_sources.push_back({identity, path});
    }
}

TW_UINT16 SourceManager::Identity(TW_UINT16 msg, TW_IDENTITY* identity)
{
    if (!identity)
        return Fail(TWCC_BADVALUE);
    switch (msg) {
    // MSG_GETFIRST resets the cursor, then works as MSG_GETNEXT. The end of the list sets no
    // condition code.
    case MSG_GETFIRST:
        m_next = 0;
        [[fallthrough]];
    case MSG_GETNEXT:
        if (m_next >= m_sources.size())
            return TWRC_ENDOFLIST;
        *identity = m_sources[m_next++].identity;
        return TWRC_SUCCESS;
    // Both give the first listed source; no dialog is shown.
    case MSG_GETDEFAULT:
    case MSG_USERSELECT:
        if (m_sources.empty())
            return Fail(TWCC_NODS);
        *identity = m_sources.front().identity;
        return TWRC_SUCCESS;
    case MSG_OPENDS: {
        const Source* source = Find(*identity);
        if (!source)
            return Fail(TWCC_NODS);
        return OpenSource(*source, identity);
    }
    case MSG_CLOSEDS:
        return CloseSource(identity);
    default:
        return Fail(TWCC_BADPROTOCOL);
    }
}

std::string SourceManager::PathOf(TW_UINT32 id) const
{
    for (const Source& source : m_sources) {
        if (source.identity.Id == id)
            return source.path;
    }
    return {};
}

// By Id; an Id of 0 asks by product name, or for the default when that is
// empty too.
const SourceManager::Source* SourceManager::Find(const TW_IDENTITY& wanted) const
{
    for (const Source& source : m_sources) {
        if (wanted.Id != 0 ? source.identity.Id == wanted.Id
                           : SameName(source.identity.ProductName, wanted.ProductName))
            return &source;
    }
    // Only an empty Id and an empty name fall back to the first source.
    if (wanted.Id == 0 && wanted.ProductName[0] == '\0' && !m_sources.empty())
        return &m_sources.front();
    return nullptr;
}

TW_UINT16 SourceManager::OpenSource(const Source& source, TW_IDENTITY* identity)
{
    // Only one source may be loaded at a time.
    if (m_library.Loaded())
        return Fail(TWCC_MAXCONNECTIONS);
    if (!m_library.Load(source.path))
        return Fail(TWCC_OPERATIONERROR);
    // m_open is set before the source is called, so a notification sent while it opens already
    // carries its identity.
    m_open = source.identity;
    ForgetNotifications();
    if (source.identity.SupportedGroups & DF_DS2) {
        TW_ENTRYPOINT entry = EntryPoints();
        // The source's reply to receiving the entry points is not checked.
        m_library.Call(&m_app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &entry);
    }
    // The source works on a copy, so the listed identity does not change; the application gets
    // back the listed one.
    TW_IDENTITY opened = source.identity;
    const TW_UINT16 rc = m_library.Call(&m_app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &opened);
    if (rc != TWRC_SUCCESS) {
        // The source goes again; its reason stays for DAT_STATUS.
        TW_STATUS status{};
        // The source's status is read before it is unloaded, then kept for DAT_STATUS.
        m_library.Call(&m_app, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        m_conditionCode = status.ConditionCode;
        m_library.Unload();
        return rc;
    }
    *identity = m_open;
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::CloseSource(TW_IDENTITY* identity)
{
    if (!IsOpenSource(identity))
        return Fail(TWCC_NODS);
    const TW_UINT16 rc = m_library.Call(&m_app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, identity);
    // A source that refuses to close stays loaded and open.
    if (rc != TWRC_SUCCESS)
        return rc;
    m_library.Unload();
    m_open = TW_IDENTITY{};
    ForgetNotifications();
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::RegisterCallback(TW_UINT16 dat, TW_MEMREF data)
{
    // A callback can be registered only while a source is open, and a close forgets it.
    if (!data || !m_library.Loaded())
        return Fail(TWCC_SEQERROR);
    const TW_MEMREF proc = dat == DAT_CALLBACK ? static_cast<TW_CALLBACK*>(data)->CallBackProc
                                               : static_cast<TW_CALLBACK2*>(data)->CallBackProc;
    std::lock_guard lock(m_notifyMutex);
    m_callback = reinterpret_cast<TWAINCALLBACKPROC>(proc);
    return TWRC_SUCCESS;
}

TW_UINT16 SourceManager::ProcessEvent(TW_UINT16 msg, TW_MEMREF data)
{
    // The source sees the event first. Only when it answers TWRC_NOTDSEVENT to MSG_PROCESSEVENT is
    // the oldest queued notification handed out, one per call, as TWRC_DSEVENT.
    const TW_UINT16 rc = m_library.Call(&m_app, DG_CONTROL, DAT_EVENT, msg, data);
    std::lock_guard lock(m_notifyMutex);
    if (rc != TWRC_NOTDSEVENT || msg != MSG_PROCESSEVENT || !data || m_waiting.empty())
        return rc;
    static_cast<TW_EVENT*>(data)->TWMessage = m_waiting.front();
    m_waiting.pop_front();
    return TWRC_DSEVENT;
}

} // namespace

void SetSourceFolder(const std::string& folder) { Manager().folder = folder; }

std::string SourceFolder() { return Manager().folder; }

std::string SourcePath(TW_UINT32 id) { return Manager().PathOf(id); }

// Memory is zeroed, and a size of zero still allocates one byte.
TW_HANDLE MemAllocate(TW_UINT32 size) { return std::calloc(size ? size : 1, 1); }

void MemFree(TW_HANDLE handle) { std::free(handle); }

// Handles are plain pointers, so locking returns the handle itself and unlocking does nothing.
TW_MEMREF MemLock(TW_HANDLE handle) { return handle; }

void MemUnlock(TW_HANDLE) {}

} // namespace twaindsm

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF pData)
{
    // Every call, from applications and sources alike, goes to the one manager.
    return twaindsm::Manager().Entry(pOrigin, pDest, DG, DAT, MSG, pData);
}
