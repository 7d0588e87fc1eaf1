/*
 * Every triplet goes through DSM_Entry with the session's identity: Manager with no destination,
 * Call to the open source. OpenManager must come first, since it takes the memory functions that
 * SetOneValue, StatusText and the handle helpers use; OpenSource then registers OnNotification.
 * What the source says lands in one queue shared by the whole process, guarded by a mutex. Enable
 * empties the queue, and WaitForNotification takes from it, either sleeping on its condition
 * variable or pumping DAT_EVENT. The destructor disables, then closes the source, then the
 * manager, each only if it was reached.
 */
#include "tools/twainscan/TwainSession.h"

#include "platform/twaindsm/SourceManager.h"
#include "tools/cli/Interrupt.h"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace twainscan {

namespace {

// What the source said and nobody took yet. The source says it from the
// thread its windows run on, while the session's thread waits.
struct Notifications {
    std::mutex mutex;
    std::condition_variable said;
    std::deque<TW_UINT16> waiting;
};

// A function-local static, built on first use, so the callback and every session share one queue.
Notifications& Said()
{
    static Notifications notifications;
    return notifications;
}

// notify_all under the lock wakes a WaitForNotification blocked in wait_for.
void Note(TW_UINT16 msg)
{
    Notifications& said = Said();
    std::lock_guard lock(said.mutex);
    said.waiting.push_back(msg);
    said.said.notify_all();
}

// Unlike Notification, this removes what it returns; an empty queue gives MSG_NULL.
TW_UINT16 Take()
{
    Notifications& said = Said();
    std::lock_guard lock(said.mutex);
    if (said.waiting.empty())
        return MSG_NULL;
    const TW_UINT16 msg = said.waiting.front();
    said.waiting.pop_front();
    return msg;
}

// The pause between MSG_PROCESSEVENT calls while nothing is queued.
constexpr useconds_t kIdleMicroseconds = 5000;
// How often a wait for the source looks for Ctrl-C, which only sets a flag.
constexpr auto kInterruptLook = std::chrono::milliseconds(100);

// The manager calls this, inside the triplet that caused it or from the
// thread the source's windows run on: only note it, as the source waits.
TW_UINT16 OnNotification(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF)
{
    // Only DG_CONTROL/DAT_NULL carries a notification; any other triplet is still answered with
    // success.
    if (dg == DG_CONTROL && dat == DAT_NULL)
        Note(msg);
    return TWRC_SUCCESS;
}

} // namespace

// Example: 1.5 gives scaled 98304, so Whole 1 and Frac 32768; -1.5 gives -98304, so Whole -2 and
// Frac 32768, which Fix32Value reads back as -1.5. The struct's bytes are copied into the 32-bit
// item.
TW_UINT32 Fix32Item(double value)
{
    const auto scaled = static_cast<TW_INT32>(std::lround(value * 65536.0));
    TW_FIX32 fix{static_cast<TW_INT16>(scaled >> 16), static_cast<TW_UINT16>(scaled & 0xFFFF)};
    TW_UINT32 item = 0;
    std::memcpy(&item, &fix, sizeof fix);
    return item;
}

double Fix32Value(const TW_FIX32& fix) { return fix.Whole + fix.Frac / 65536.0; }

TwainSession::TwainSession()
{
    m_app.Version.MajorNum = 1;
    m_app.Version.Language = TWLG_ENGLISH;
    m_app.Version.Country = TWCY_USA;
    std::strcpy(m_app.Version.Info, "twainscan");
    m_app.ProtocolMajor = 2;
    m_app.ProtocolMinor = 4;
    m_app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    std::strcpy(m_app.Manufacturer, "QBK24 tools");
    std::strcpy(m_app.ProductFamily, "Command line");
    std::strcpy(m_app.ProductName, "twainscan");
}

// Reverse order of opening: pending transfers reset and the source disabled, then the source
// closed, then the manager.
TwainSession::~TwainSession()
{
    Disable();
    if (m_sourceOpen)
        Manager(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
    if (m_managerOpen)
        Manager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
}

TW_UINT16 TwainSession::Manager(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    return DSM_Entry(&m_app, nullptr, dg, dat, msg, data);
}

TW_UINT16 TwainSession::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    return DSM_Entry(&m_app, &m_source, dg, dat, msg, data);
}

// The folder is set before MSG_OPENDSM so the manager lists that folder's sources. m_managerOpen
// is set before the entry point is asked for, so the destructor still closes the manager when that
// step fails.
bool TwainSession::OpenManager(const std::string& folder)
{
    twaindsm::SetSourceFolder(folder);
    if (Manager(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS)
        return false;
    m_managerOpen = true;
    return Manager(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &m_entry) == TWRC_SUCCESS;
}

// One identity is reused: MSG_GETFIRST, then MSG_GETNEXT until any return code other than success.
std::vector<TW_IDENTITY> TwainSession::Sources()
{
    std::vector<TW_IDENTITY> sources;
    TW_IDENTITY identity{};
    for (TW_UINT16 msg = MSG_GETFIRST; Manager(DG_CONTROL, DAT_IDENTITY, msg, &identity) == TWRC_SUCCESS;
         msg = MSG_GETNEXT)
        sources.push_back(identity);
    return sources;
}

std::string TwainSession::SourceFile(const TW_IDENTITY& source) const { return twaindsm::SourcePath(source.Id); }

// The first match wins; an empty name takes the first listed source. With no match m_source is
// zeroed, so Source() shows no product name.
bool TwainSession::OpenSource(const std::string& name)
{
    for (const TW_IDENTITY& identity : Sources()) {
        if (name.empty() || strcasecmp(identity.ProductName, name.c_str()) == 0)
            return OpenSource(identity);
    }
    m_source = TW_IDENTITY{};
    return false;
}

bool TwainSession::OpenSource(const TW_IDENTITY& source)
{
    m_source = source;
    // An identity with Id 0 is refused before the manager is asked.
    if (m_source.Id == 0)
        return false;
    if (Manager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source) != TWRC_SUCCESS)
        return false;
    m_sourceOpen = true;
    TW_CALLBACK2 callback{};
    callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&OnNotification);
    // Registered right after opening, so notifications given inside a later MSG_ENABLEDS already
    // reach the queue.
    Call(DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &callback);
    return true;
}

TW_UINT16 TwainSession::SetOneValue(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 item, TW_UINT32* inForce)
{
    // The container comes from the manager's allocator and is freed after MSG_SET whatever it
    // returned.
    TW_HANDLE handle = m_entry.DSM_MemAllocate(sizeof(TW_ONEVALUE));
    if (!handle)
        return TWRC_FAILURE;
    auto* value = static_cast<TW_ONEVALUE*>(LockHandle(handle));
    value->ItemType = itemType;
    value->Item = item;
    UnlockHandle(handle);
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, handle};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    m_entry.DSM_MemFree(handle);
    if (rc != TWRC_CHECKSTATUS || !inForce)
        return rc;
    // Reached only on TWRC_CHECKSTATUS with `inForce` given; `inForce` stays untouched unless the
    // current value is a one-value container.
    TW_CAPABILITY current{cap, TWON_DONTCARE16, nullptr};
    if (Call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &current) == TWRC_SUCCESS && current.hContainer) {
        if (current.ConType == TWON_ONEVALUE)
            *inForce = static_cast<TW_ONEVALUE*>(LockHandle(current.hContainer))->Item;
        UnlockHandle(current.hContainer);
        m_entry.DSM_MemFree(current.hContainer);
    }
    return rc;
}

TW_UINT16 TwainSession::Enable(bool showUI)
{
    {
        // Cleared before MSG_ENABLEDS, since the source may notify during that call; clearing
        // afterwards would lose it.
        std::lock_guard lock(Said().mutex);
        Said().waiting.clear();
    }
    TW_USERINTERFACE ui{};
    ui.ShowUI = showUI ? 1 : 0;
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    m_enabled = rc == TWRC_SUCCESS;
    return rc;
}

void TwainSession::Disable()
{
    if (!m_enabled)
        return;
    TW_PENDINGXFERS pending{};
    // Pending transfers are reset before MSG_DISABLEDS; nothing is sent unless Enable succeeded.
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
    TW_USERINTERFACE ui{};
    Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    m_enabled = false;
}

TW_STATUS TwainSession::Status()
{
    // Stays zeroed when the status call fails.
    TW_STATUS status{};
    if (m_sourceOpen)
        Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    else
        Manager(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status;
}

std::string TwainSession::StatusText(const TW_STATUS& status)
{
    TW_STATUSUTF8 words{};
    words.Status = status;
    if (!m_sourceOpen || Call(DG_CONTROL, DAT_STATUSUTF8, MSG_GET, &words) != TWRC_SUCCESS || !words.UTF8string)
        return {};
    const auto* text = static_cast<const char*>(LockHandle(words.UTF8string));
    // strnlen keeps the copy within Size even without a terminating zero.
    std::string result = text && words.Size > 0 ? std::string(text, strnlen(text, words.Size)) : std::string();
    UnlockHandle(words.UTF8string);
    FreeHandle(words.UTF8string);
    return result;
}

std::optional<TW_UINT32> TwainSession::ExtImageInfo(TW_UINT16 id)
{
    TW_EXTIMAGEINFO request{};
    request.NumInfos = 1;
    request.Info[0].InfoID = id;
    // Answers only when the call, the item's own return code and its type TWTY_UINT32 all agree.
    if (Call(DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, &request) != TWRC_SUCCESS ||
        request.Info[0].ReturnCode != TWRC_SUCCESS || request.Info[0].ItemType != TWTY_UINT32)
        return std::nullopt;
    return static_cast<TW_UINT32>(request.Info[0].Item);
}

TW_UINT16 TwainSession::Notification()
{
    Notifications& said = Said();
    std::lock_guard lock(said.mutex);
    return said.waiting.empty() ? MSG_NULL : said.waiting.front();
}

TW_UINT16 TwainSession::WaitForNotification(bool pumpEvents)
{
    // Ctrl-C ends the wait as no notification would.
    while (!cli::Interrupted()) {
        if (const TW_UINT16 msg = Take(); msg != MSG_NULL)
            return msg;
        // A TWRC_DSEVENT with a message is returned directly, without passing through the queue.
        if (pumpEvents) {
            TW_EVENT event{nullptr, MSG_NULL};
            if (Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT && event.TWMessage != MSG_NULL)
                return event.TWMessage;
            // A source that does not wait for its windows itself is not spun.
            if (Notification() == MSG_NULL)
                usleep(kIdleMicroseconds);
            continue;
        }
        // A unique_lock because wait_for unlocks while waiting. The 100 ms limit lets the loop see
        // Ctrl-C at least ten times a second; notes still queued at interruption stay queued.
        std::unique_lock lock(Said().mutex);
        Said().said.wait_for(lock, kInterruptLook, [] { return !Said().waiting.empty(); });
    }
    return MSG_NULL;
}

} // namespace twainscan
