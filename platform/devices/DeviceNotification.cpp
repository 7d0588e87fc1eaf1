/*
 * Delivers device arrival and removal notices to subscribers registered through
 * RegisterDeviceNotificationW, as WM_DEVICECHANGE messages sent to windows or through the service
 * sink. One background thread, started on first need, polls three sources: an eventfd woken by
 * this process's own announcements, an inotify watch on the endpoint socket folder, and a udev bus
 * watch. It queues each change as a Notice and delivers notices in queue order. Subscribers,
 * queue, sink and flush tickets share one mutex, which is not held while subscribers are called.
 * FlushDeviceEvents blocks until everything queued or seen before it has gone out.
 */
#include "platform/devices/DeviceNotification.h"

#include "platform/base/lasterror.h"
#include "platform/base/sysroot.h"
#include "platform/base/strings.h"
#include "platform/base/winerror.h"
#include "platform/devices/BusWatch.h"
#include "platform/devices/DeviceDatabase.h"
#include "platform/devices/dbt.h"
#include "platform/devices/setupapi.h"
#include "platform/kernel/Messages.h"
#include "platform/usb/DeviceFile.h"
#include "platform/usb/SocketEndpoint.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace plat::devices {

namespace {

struct Subscriber {
    // A window handle, or for a service subscriber the handle passed unchanged to the sink.
    HANDLE recipient = nullptr;
    bool service = false;
    bool allClasses = false;
    // Compared with the image interface class unless allClasses is set.
    GUID classGuid{};
};

// Where a notice comes from.
enum class Source {
    Process, // a device attached or detached in this process
    Folder,  // a socket file coming or going
    Bus,     // udev: a device on the USB bus plugged in or pulled out
};

struct Notice {
    std::u16string path;
    DWORD eventType = 0;
    // Flush markers ride the same queue as notices, so their place in the queue orders them after
    // earlier notices.
    std::uint64_t flushTicket = 0; // non-zero: a flush marker, no notice
    Source source = Source::Process;
};

// A program may create its socket file a moment before it accepts on it.
// An arrival is passed on once the device answers; a file that never does
// (left over by a program that died) is no arrival.
bool WaitUntilServing(const std::u16string& path)
{
    const std::string endpoint = EndpointPathFor(path);
    // Up to 200 checks 10 ms apart give the program about two seconds to start accepting; a file
    // that disappears meanwhile ends the wait at once as no arrival.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (plat::usb::IsEndpointLive(endpoint))
            return true;
        if (access(endpoint.c_str(), F_OK) != 0)
            return false;
        usleep(10000);
    }
    return false;
}

// The process's subscribers and the one thread that delivers to them. Never
// destroyed: the thread may still run when the process ends.
class Notifier {
public:
    static Notifier& Get()
    {
        // Allocated once and never deleted, so the detached thread never outlives its object.
        static Notifier* notifier = new Notifier;
        return *notifier;
    }

    HDEVNOTIFY Register(const Subscriber& subscriber)
    {
        std::lock_guard lock(m_mutex);
        StartLocked();
        WatchLocked();
        // Handles are increasing integers starting at m_nextId and cast to HDEVNOTIFY, so none is
        // zero and none is reused while the process lives.
        const std::uintptr_t id = m_nextId++;
        m_subscribers.emplace(id, subscriber);
        return reinterpret_cast<HDEVNOTIFY>(id);
    }

    void Watch()
    {
        std::lock_guard lock(m_mutex);
        StartLocked();
        WatchLocked();
    }

    bool Unregister(HDEVNOTIFY handle)
    {
        std::lock_guard lock(m_mutex);
        return m_subscribers.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0;
    }

    void Announce(std::u16string_view path, DWORD eventType)
    {
        std::lock_guard lock(m_mutex);
        // With no subscriber the event is dropped, not queued, so a later subscriber never sees
        // it.
        if (m_subscribers.empty())
            return;
        StartLocked();
        // Queued under the lock, then the eventfd is bumped so that poll in Run returns.
        m_queue.push_back(Notice{std::u16string(path), eventType, 0});
        WakeLocked();
    }

    void Flush()
    {
        std::unique_lock lock(m_mutex);
        // Before the thread exists nothing can be queued, so there is nothing to wait for.
        if (!m_started)
            return;
        const std::uint64_t ticket = ++m_lastTicket;
        m_queue.push_back(Notice{{}, 0, ticket});
        WakeLocked();
        // Tickets rise by one per flush and m_doneTicket only grows, so answering a later ticket
        // also releases every earlier waiter.
        m_flushed.wait(lock, [&] { return m_doneTicket >= ticket; });
    }

    void SetSink(ServiceDeviceEventSink sink)
    {
        std::lock_guard lock(m_mutex);
        m_sink = std::move(sink);
    }

private:
    void StartLocked()
    {
        if (m_started)
            return;
        // Both descriptors are non-blocking, so the drains and the eventfd read stop at empty
        // instead of stalling the thread. A failed inotify_init1 leaves m_inotify negative, and
        // folder watching stays off.
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        m_started = true;
        std::thread(&Notifier::Run, this).detach();
    }

    // Watches the device socket folder of the current system root (tests
    // move the root between cases).
    // Watches the endpoint folder, made when missing; a folder watched
    // already costs no call (every open of a served device comes here).
    void WatchLocked()
    {
        const std::string folder = EndpointFolderPath();
        // m_folder remembers the watched path, so repeated calls for the same root return here,
        // and a new root replaces the old watch. A failed watch clears m_folder, so the next call
        // tries again.
        if (m_inotify < 0 || folder == m_folder)
            return;
        CreatePrivateFolder(folder);
        if (m_watch >= 0)
            inotify_rm_watch(m_inotify, m_watch);
        m_watch = inotify_add_watch(m_inotify, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM);
        m_folder = m_watch >= 0 ? folder : std::string();
    }

    void WakeLocked()
    {
        std::uint64_t one = 1;
        // Each call adds one to the eventfd counter; Run reads and resets it, so several wakes
        // collapse into one turn of its loop.
        if (m_wake >= 0)
            (void)!write(m_wake, &one, sizeof one);
    }

    // Turns socket appearances and disappearances into notices.
    void DrainFolderEvents()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            // Reads until the non-blocking descriptor has nothing left; one read may hold several
            // events of differing lengths.
            ssize_t got = read(m_inotify, buffer, sizeof buffer);
            if (got <= 0)
                return;
            std::lock_guard lock(m_mutex);
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Each event is the fixed header plus `len` bytes of name. Events of an earlier
                // watch, or with no name, are skipped.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->wd != m_watch || event->len == 0)
                    continue;
                std::u16string path = InterfacePathForEndpointName(event->name);
                if (path.empty())
                    continue;
                // A create or a move into the folder is an arrival; a delete or a move out is a
                // removal.
                const DWORD type =
                    (event->mask & (IN_CREATE | IN_MOVED_TO)) ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
                m_queue.push_back(Notice{std::move(path), type, 0, Source::Folder});
            }
        }
    }

    // Turns udev's news of served devices into notices.
    void DrainBusEvents(BusWatch& bus)
    {
        for (BusWatch::Change& change : bus.Drain()) {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(Notice{std::move(change.interfacePath),
                                     change.arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, 0, Source::Bus});
        }
    }

    void Deliver(const Notice& notice)
    {
        // The wait for a folder arrival runs on the delivering thread, so every later notice waits
        // behind it.
        if (notice.source == Source::Folder && notice.eventType == DBT_DEVICEARRIVAL && !WaitUntilServing(notice.path))
            return;
        // Reads waiting on a device that left look again, and fail.
        if (notice.source != Source::Process && notice.eventType == DBT_DEVICEREMOVECOMPLETE)
            plat::usb::NotifyDeviceGone(notice.path);
        std::vector<Subscriber> subscribers;
        ServiceDeviceEventSink sink;
        {
            std::lock_guard lock(m_mutex);
            // Subscribers and the sink are copied under the lock and then called without it.
            for (const auto& [id, subscriber] : m_subscribers)
                if (subscriber.allClasses || subscriber.classGuid == GUID_DEVINTERFACE_IMAGE)
                    subscribers.push_back(subscriber);
            sink = m_sink;
        }
        // The size counts the header up to dbcc_name plus the path and its terminating zero in
        // WCHARs; a 60-unit path needs that offset plus 122 bytes. The storage is rounded up to
        // whole DWORDs and is never smaller than the structure.
        const std::size_t size =
            offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (notice.path.size() + 1) * sizeof(WCHAR);
        std::vector<DWORD> storage((std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) + 3) / 4, 0);
        auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
        record->dbcc_size = static_cast<DWORD>(size);
        record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        record->dbcc_classguid = GUID_DEVINTERFACE_IMAGE;
        std::memcpy(record->dbcc_name, notice.path.c_str(), (notice.path.size() + 1) * sizeof(WCHAR));

        // Every matching subscriber gets the same record; a service subscriber is skipped while no
        // sink is set.
        for (const Subscriber& subscriber : subscribers) {
            if (subscriber.service) {
                if (sink)
                    sink(subscriber.recipient, notice.eventType, record);
            } else {
                SendMessageW(static_cast<HWND>(subscriber.recipient), WM_DEVICECHANGE, notice.eventType,
                             reinterpret_cast<LPARAM>(record));
            }
        }
    }

    void Run()
    {
        BusWatch bus;
        for (;;) {
            pollfd fds[3] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}, {bus.Descriptor(), POLLIN, 0}};
            // Blocks until any of the three descriptors is readable; poll ignores an entry whose
            // descriptor is negative.
            poll(fds, 3, -1);
            // The eventfd read below only clears its counter; its result is ignored.
            std::uint64_t count = 0;
            (void)!read(m_wake, &count, sizeof count);
            if (m_inotify >= 0)
                DrainFolderEvents();
            DrainBusEvents(bus);
            for (;;) {
                Notice notice;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_queue.empty())
                        break;
                    notice = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                if (notice.flushTicket) {
                    // Whatever the folder and the bus saw before the flush
                    // was asked for goes out before the flush is answered.
                    DrainFolderEvents();
                    DrainBusEvents(bus);
                    std::lock_guard lock(m_mutex);
                    // If draining brought in notices, the marker goes back behind them and the
                    // loop goes on, so a flush is answered only once the queue holds nothing but
                    // markers.
                    if (std::any_of(m_queue.begin(), m_queue.end(), [](const Notice& n) { return !n.flushTicket; })) {
                        m_queue.push_back(std::move(notice));
                        continue;
                    }
                    m_doneTicket = notice.flushTicket;
                    m_flushed.notify_all();
                } else {
                    Deliver(notice);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_flushed;
    std::map<std::uintptr_t, Subscriber> m_subscribers;
    std::uintptr_t m_nextId = 0x2000;
    std::deque<Notice> m_queue;
    ServiceDeviceEventSink m_sink;
    bool m_started = false;
    int m_inotify = -1;
    int m_wake = -1;
    int m_watch = -1;
    std::string m_folder;
    std::uint64_t m_lastTicket = 0;
    std::uint64_t m_doneTicket = 0;
};

} // namespace

void AnnounceDeviceEvent(std::u16string_view interfacePath, DeviceEvent event)
{
    Notifier::Get().Announce(interfacePath,
                             event == DeviceEvent::Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE);
}

void SetServiceDeviceEventSink(ServiceDeviceEventSink sink) { Notifier::Get().SetSink(std::move(sink)); }

void WatchDeviceEndpoints() { Notifier::Get().Watch(); }

void FlushDeviceEvents() { Notifier::Get().Flush(); }

} // namespace plat::devices

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags)
{
    using namespace plat::devices;
    // Only the two known flags are accepted; any other bit, or a null recipient, is
    // ERROR_INVALID_PARAMETER.
    if (!hRecipient || (Flags & ~(DEVICE_NOTIFY_SERVICE_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!NotificationFilter) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // Only device-interface filters exist here; their size must cover the class.
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
    // The size must reach dbcc_name, which covers the dbcc_classguid read below.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(NotificationFilter);
    Subscriber subscriber;
    subscriber.recipient = hRecipient;
    subscriber.service = (Flags & DEVICE_NOTIFY_SERVICE_HANDLE) != 0;
    subscriber.allClasses = (Flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0;
    subscriber.classGuid = filter->dbcc_classguid;
    // A successful registration clears the last error.
    SetLastError(ERROR_SUCCESS);
    return Notifier::Get().Register(subscriber);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle)
{
    // An unknown handle, or one already unregistered, fails with ERROR_INVALID_HANDLE.
    if (!plat::devices::Notifier::Get().Unregister(Handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
