/*
 * Routes incoming call tasks to the thread that must run them. A single-threaded apartment is
 * reached through a message posted to its hidden message-only window; any other caller goes to a
 * pool of multithreaded workers that grows on demand. Each apartment record holds a mutex-guarded
 * task queue: PostTask appends a task and posts WM_RPC_TASK, and the window procedure pops one
 * task per message and runs it with true. A global map from thread id lets other threads find a
 * record, while the thread-local pointer lets the window procedure and the waits find their own.
 * Closing removes the record from the map, marks it closed and answers every queued task with
 * false.
 */
#include "platform/rpc/Dispatch.h"

#include "platform/com/objbase.h"
#include "platform/kernel/MessageQueue.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/Window.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace plat::rpc {
namespace {

// Posted with no data; the task to run is always taken from the front of the queue.
constexpr UINT WM_RPC_TASK = WM_USER + 0x3C1;
constexpr const char16_t* kWindowClass = u"QbkRpcApartmentWindow";

struct Apartment {
    DWORD threadId = 0;
    HWND window = nullptr;
    std::mutex mutex;
    std::deque<Task> tasks;
    bool closed = false;
};

struct Apartments {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<Apartment>> byThread;
};

Apartments& AllApartments()
{
    static auto* apartments = new Apartments; // threads may post at exit
    return *apartments;
}

// The calling thread's record: set by CurrentApartmentRecord and moved out by
// CloseCurrentApartment.
thread_local std::shared_ptr<Apartment> t_apartment;

LRESULT ApartmentWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_RPC_TASK)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // A local copy keeps the record alive for the whole message, even if t_apartment is cleared
    // while the task runs.
    std::shared_ptr<Apartment> apartment = t_apartment;
    if (!apartment)
        return 0;
    Task task;
    {
        std::lock_guard lock(apartment->mutex);
        // The queue can already be empty here, for instance when its tasks were taken before this
        // message was handled.
        if (apartment->tasks.empty())
            return 0;
        task = std::move(apartment->tasks.front());
        apartment->tasks.pop_front();
    }
    // Runs outside the queue lock, so the task may post to this apartment or pump messages without
    // deadlocking.
    task(true);
    return 0;
}

void RegisterWindowClassOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ApartmentWindowProc;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassW(&windowClass);
    });
}

// The calling single-threaded apartment, made with its window on first use.
std::shared_ptr<Apartment> CurrentApartmentRecord()
{
    if (t_apartment)
        return t_apartment;
    RegisterWindowClassOnce();
    auto apartment = std::make_shared<Apartment>();
    apartment->threadId = GetCurrentThreadId();
    // A message-only window owned by the calling thread, so every task posted to it is dispatched
    // on this thread.
    apartment->window = CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Nothing is stored on failure, so a later call tries again; callers treat nullptr as having
    // no apartment.
    if (!apartment->window)
        return nullptr;
    // The thread-local pointer is set first; publishing in the map is what lets other threads post
    // here.
    t_apartment = apartment;
    std::lock_guard lock(AllApartments().mutex);
    AllApartments().byThread[apartment->threadId] = apartment;
    return apartment;
}

// Workers for multithreaded apartments: one more is started whenever a
// task finds none idle, so a call that waits on a nested call never blocks
// the nested call itself. Workers live as long as the process.
class WorkerPool {
public:
    void Post(Task task)
    {
        std::unique_lock lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // An idle worker is only woken; the predicate in Run makes it take the task.
        if (m_idle > 0) {
            m_wake.notify_one();
            return;
        }
        // A Post that arrives before the new thread waits then notifies instead of starting
        // another thread.
        ++m_idle; // counted idle until it picks this task
        lock.unlock();
        // The lambda's this stays valid because the pool made in Workers is never destroyed.
        std::thread([this] { Run(); }).detach();
    }

private:
    void Run()
    {
        // Workers serve objects of the multithreaded apartment, as members.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::unique_lock lock(m_mutex);
        for (;;) {
            // The predicate covers spurious wake-ups and tasks queued before this thread first
            // waited.
            m_wake.wait(lock, [this] { return !m_tasks.empty(); });
            Task task = std::move(m_tasks.front());
            m_tasks.pop_front();
            --m_idle;
            lock.unlock();
            task(true);
            // Destroys the task and what it captured before relocking, so those destructors never
            // run under m_mutex.
            task = nullptr;
            lock.lock();
            ++m_idle;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    int m_idle = 0;
};

WorkerPool& Workers()
{
    static auto* pool = new WorkerPool;
    return *pool;
}

} // namespace

DWORD CurrentServingThread()
{
    // Only single-threaded apartments get a record; 0 means the worker pool, also when the window
    // could not be made.
    if (plat::com::CurrentApartment() != plat::com::ApartmentKind::SingleThreaded)
        return 0;
    auto apartment = CurrentApartmentRecord();
    return apartment ? apartment->threadId : 0;
}

bool TasksQueuedHere()
{
    // Reads only the thread-local record, so it never makes an apartment; false on threads without
    // one.
    std::shared_ptr<Apartment> apartment = t_apartment;
    if (!apartment)
        return false;
    std::lock_guard lock(apartment->mutex);
    return !apartment->tasks.empty();
}

void PostTask(DWORD threadId, Task task)
{
    if (threadId == 0) {
        Workers().Post(std::move(task));
        return;
    }
    std::shared_ptr<Apartment> apartment;
    {
        // The map lock is released before the queue lock is taken; the two are never held
        // together.
        std::lock_guard lock(AllApartments().mutex);
        auto it = AllApartments().byThread.find(threadId);
        if (it != AllApartments().byThread.end())
            apartment = it->second;
    }
    if (apartment) {
        std::unique_lock lock(apartment->mutex);
        // closed is set under this same mutex, so each task is either in the queue
        // CloseCurrentApartment takes, or answered below.
        if (!apartment->closed) {
            // Queued before posting, so the window procedure finds the task when the message
            // arrives.
            apartment->tasks.push_back(std::move(task));
            if (PostMessageW(apartment->window, WM_RPC_TASK, 0, 0))
                return;
            // The lock has been held since the push, so back() is still this task.
            task = std::move(apartment->tasks.back());
            apartment->tasks.pop_back();
        }
    }
    // Reached for an unknown thread, a closed apartment or a failed post, with no lock held.
    task(false);
}

void WaitServingCalls(const std::shared_ptr<Waitable>& done)
{
    std::vector<std::shared_ptr<Waitable>> objects{done};
    if (plat::com::CurrentApartment() != plat::com::ApartmentKind::SingleThreaded) {
        // Threads outside a single-threaded apartment only wait; nothing needs pumping for them.
        WaitForObjects(objects, false, INFINITE, nullptr);
        return;
    }
    std::shared_ptr<Apartment> apartment = CurrentApartmentRecord();
    if (!apartment) {
        WaitForObjects(objects, false, INFINITE, nullptr);
        return;
    }
    // Only this apartment's calls (and messages sent by other threads, which
    // would otherwise wait on us) are served here; the thread's other
    // messages stay queued for its own loop.
    MessageFilter filter;
    filter.hwnd = apartment->window;
    const InputWait input{&CurrentMessageQueue(), QS_POSTMESSAGE | QS_SENDMESSAGE, filter};
    for (;;) {
        // WAIT_OBJECT_0 is done; any other result means this window's posted or other threads'
        // sent messages arrived.
        if (WaitForObjects(objects, false, INFINITE, &input) == WAIT_OBJECT_0)
            return;
        MSG msg;
        // One wake can stand for several posts, so all queued for this window are dispatched
        // before waiting again.
        while (PeekMessageW(&msg, apartment->window, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

WaitStep WaitServingCallsOrReadable(const std::shared_ptr<Waitable>& done, int fd)
{
    std::vector<std::shared_ptr<Waitable>> objects{done};
    std::shared_ptr<Apartment> apartment;
    if (plat::com::CurrentApartment() == plat::com::ApartmentKind::SingleThreaded)
        apartment = CurrentApartmentRecord();
    if (!apartment) {
        const InputWait socket{nullptr, 0, MessageFilter{}, fd};
        // Without an apartment only the socket is watched; every result other than done counts as
        // Readable.
        return WaitForObjects(objects, false, INFINITE, &socket) == WAIT_OBJECT_0 ? WaitStep::Done : WaitStep::Readable;
    }
    MessageFilter filter;
    filter.hwnd = apartment->window;
    const InputWait input{&CurrentMessageQueue(), QS_POSTMESSAGE | QS_SENDMESSAGE, filter, fd};
    switch (WaitForObjects(objects, false, INFINITE, &input)) {
    case WAIT_OBJECT_0:
        return WaitStep::Done;
    // Index 1 is the message queue; it returns after one batch so the caller can also watch fd.
    case WAIT_OBJECT_0 + 1: {
        MSG msg;
        while (PeekMessageW(&msg, apartment->window, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        return WaitStep::Served;
    }
    default:
        // Any other result is the socket, readable or ended.
        return WaitStep::Readable;
    }
}

void CloseCurrentApartment()
{
    RunBeforeBlocking(); // a socket this thread read for others goes back
    // Moving out makes a second call return at once and later WM_RPC_TASK messages find no record.
    std::shared_ptr<Apartment> apartment = std::move(t_apartment);
    if (!apartment)
        return;
    {
        std::lock_guard lock(AllApartments().mutex);
        // Erased first, so new PostTask calls answer false instead of queuing; those already
        // holding the record see closed.
        AllApartments().byThread.erase(apartment->threadId);
    }
    std::deque<Task> left;
    {
        std::lock_guard lock(apartment->mutex);
        apartment->closed = true;
        left.swap(apartment->tasks);
    }
    // Destroyed after the queue is taken; the left tasks are then answered with false outside
    // every lock.
    DestroyWindow(apartment->window);
    for (Task& task : left)
        task(false);
}

} // namespace plat::rpc
