/*
 * Keeps the process-wide handle table and the kernel lock, and carries wake-ups from waitable
 * objects to waiting threads. InsertHandle hands out ever-growing values that map to shared
 * references, and LookupHandle, CloseHandle and DuplicateHandle find or remove them under the
 * table's own mutex, which is separate from the kernel lock. A Waitable keeps raw pointers to its
 * ThreadWaiters and either notifies them at once or queues them in a PendingWakes. The
 * PendingWakes holds shared references and notifies them when it is destroyed.
 */
#include "platform/kernel/KernelObject.h"
#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/ThreadState.h"

#include <algorithm>
#include <cstdint>
#include <unistd.h>
#include <unordered_map>

namespace plat {

namespace {

// Handle values grow by 4 from here and are never reused.
constexpr uintptr_t kFirstHandle = 0x1000;

// Maps each handle value to one reference on its object; `next` is the value the next InsertHandle
// returns.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = kFirstHandle;
};

// Never destroyed: threads that outlive main may still close handles.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

} // namespace

std::mutex& KernelMutex()
{
    // Allocated once and never destroyed, like the table, so threads still running after main can
    // lock it.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

ThreadWaiter::~ThreadWaiter()
{
    // wakeFd stays -1 until an eventfd is made, so only an opened descriptor is closed.
    if (wakeFd >= 0)
        close(wakeFd);
}

namespace {

void WakeThread(ThreadWaiter& waiter, bool polling)
{
    // A thread blocked on the condition wakes from notify_all; a thread blocked in poll() learns
    // of it only through the 8-byte write, which adds 1 to its eventfd counter.
    waiter.wake.notify_all();
    if (polling) {
        const std::uint64_t one = 1;
        (void)!write(waiter.wakeFd, &one, sizeof one);
    }
}

} // namespace

void PendingWakes::Add(ThreadWaiter& waiter)
{
    GetClock().Waking(waiter.wake);
    // The shared reference keeps the waiter alive until the destructor runs, even if its thread
    // ends first; `polling` is read now, under the lock, because it may change afterwards.
    m_wakes.push_back({waiter.shared_from_this(), waiter.polling});
}

PendingWakes::~PendingWakes()
{
    // A waiter that already saw the change (or woke for another) only
    // looks again; it may even have ended, and its state lives on here.
    for (const Wake& wake : m_wakes)
        WakeThread(*wake.waiter, wake.polling);
}

void Waitable::WakeWaiters(PendingWakes& wakes)
{
    for (ThreadWaiter* waiter : m_waiters)
        wakes.Add(*waiter);
}

void Waitable::WakeWaiters()
{
    Clock& clock = GetClock();
    for (ThreadWaiter* waiter : m_waiters) {
        // Each waiter is notified at once, while the caller still holds the kernel lock.
        clock.Waking(waiter->wake);
        WakeThread(*waiter, waiter->polling);
    }
}

void Waitable::AddWaiter(ThreadWaiter* waiter) { m_waiters.push_back(waiter); }

void Waitable::RemoveWaiter(ThreadWaiter* waiter)
{
    // Only the first matching entry goes and an absent pointer is ignored; AddWaiter does not
    // check for duplicates, so each AddWaiter needs its own RemoveWaiter.
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    // A null object gives a null handle without setting the last error.
    if (!object)
        return nullptr;
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Example: the first three inserts return 0x1000, 0x1004 and 0x1008.
    const uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    if (handle == GetCurrentThread())
        return CurrentThreadObject();
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A copy of the reference is returned, so the object outlives both the table lock and a later
    // CloseHandle of this handle.
    return it->second;
}

void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

} // namespace plat

BOOL CloseHandle(HANDLE hObject)
{
    std::shared_ptr<plat::KernelObject> object;
    {
        plat::HandleTable& table = plat::Table();
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(hObject));
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The table mutex is not recursive, so running the destructor after leaving it lets a
        // destructor that closes other handles lock it again.
        object = std::move(it->second);
        table.objects.erase(it);
    }
    // The object may be destroyed here, outside the table lock.
    object.reset();
    return TRUE;
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, DWORD dwOptions)
{
    if (hSourceProcessHandle != GetCurrentProcess() || hTargetProcessHandle != GetCurrentProcess() || !lpTargetHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<plat::KernelObject> object = plat::LookupHandle(hSourceHandle);
    if (!object)
        return FALSE;
    *lpTargetHandle = plat::InsertHandle(std::move(object));
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(hSourceHandle);
    return TRUE;
}
