/*
 * Implements Win32-style posting, sending, pumping and timers on top of the per-thread queues.
 * Posting finds the target queue by thread id, appends under the kernel lock and wakes the owner.
 * SendMessage to another thread queues a SentMessage and waits for it, while delivering what
 * others send to the calling thread. GetMessage and PeekMessage deliver sent messages first, then
 * TakeMessage takes a posted message, the quit flag or a due timer, in that order. Timers live on
 * the owner's queue and are rescheduled when taken, and DispatchMessage calls a timer callback
 * only after checking that a live timer of the caller holds it.
 */
#include "platform/kernel/Messages.h"
#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/InputPump.h"
#include "platform/kernel/MessageQueue.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Time.h"
#include "platform/kernel/Wait.h"
#include "platform/kernel/WindowTable.h"

#include <algorithm>
#include <atomic>

namespace plat {

namespace {

BOOL PostToThread(DWORD threadId, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The time stamp is taken before any lock.
    const MSG msg{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}};
    std::shared_ptr<MessageQueue> queue = FindMessageQueue(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    PendingWakes wakes;
    std::lock_guard lock(KernelMutex());
    // Checked again under the lock, because the owner may have closed the queue since
    // FindMessageQueue returned it.
    if (queue->closed) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    // At kMaxPostedMessages queued messages the post fails instead of the queue growing.
    if (queue->posted.size() >= kMaxPostedMessages) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    queue->posted.push_back(msg);
    queue->Wake(wakes);
    return TRUE;
}

// Takes the first message the filter lets through, in the order PeekMessage
// promises; the caller has delivered sent messages already.
bool TakeMessage(MessageQueue& queue, MSG* msg, const MessageFilter& filter, bool remove)
{
    // The time is read before the kernel lock is taken.
    const ULONGLONG now = GetClock().NowMs();
    std::lock_guard lock(KernelMutex());
    // The first posted message the filter passes is taken in arrival order; without `remove` it
    // stays queued.
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (filter.Matches(it->hwnd, it->message)) {
            *msg = *it;
            if (remove)
                queue.posted.erase(it);
            return true;
        }
    }
    if (queue.quitPosted && filter.MatchesMessage(WM_QUIT)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, static_cast<DWORD>(now), {0, 0}};
        if (remove)
            queue.quitPosted = false;
        return true;
    }
    // Taking a due timer reschedules it from now, not from its old due time: with period 100, due
    // 1000 and taken at 1350, the next due time is 1450 and only one WM_TIMER is reported. A peek
    // leaves `due`, so the same timer shows again.
    for (Timer& timer : queue.timers) {
        if (timer.due <= now && filter.Matches(timer.hwnd, WM_TIMER)) {
            *msg = MSG{timer.hwnd, WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.proc), static_cast<DWORD>(now),
                       {0, 0}};
            if (remove)
                timer.due = now + timer.period;
            return true;
        }
    }
    return false;
}

// Whether `proc` belongs to a live timer of the calling thread.
bool IsOwnTimerProc(HWND hwnd, UINT_PTR id, LPARAM proc)
{
    // Only the calling thread's queue is searched, so a callback held by another thread's timer
    // never matches.
    std::shared_ptr<MessageQueue> queue = FindMessageQueue(GetCurrentThreadId());
    if (!queue)
        return false;
    std::lock_guard lock(KernelMutex());
    return std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& timer) {
        return timer.hwnd == hwnd && timer.id == id && reinterpret_cast<LPARAM>(timer.proc) == proc;
    });
}

bool FilterWindowExists(HWND hwnd)
{
    DWORD owner;
    // WindowOwner serves only as an existence check here.
    return hwnd == nullptr || hwnd == HWND_THREAD_MESSAGES || WindowOwner(hwnd, &owner);
}

// Thread timer ids count up from this value across the whole process; the counter is atomic
// because any thread may call SetTimer.
std::atomic<UINT_PTR> g_nextThreadTimerId{0x7F00};

} // namespace

void EnsureThreadMessageQueue() { CurrentMessageQueue(); }

} // namespace plat

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return plat::PostToThread(idThread, nullptr, Msg, wParam, lParam);
}

BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return PostThreadMessageW(idThread, Msg, wParam, lParam);
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!hWnd) {
        // The queue is made first so that FindMessageQueue finds it and the post lands as a thread
        // message.
        plat::EnsureThreadMessageQueue();
        return plat::PostToThread(GetCurrentThreadId(), nullptr, Msg, wParam, lParam);
    }
    DWORD owner;
    if (!plat::WindowOwner(hWnd, &owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return plat::PostToThread(owner, hWnd, Msg, wParam, lParam);
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) { return PostMessageW(hWnd, Msg, wParam, lParam); }

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    DWORD owner;
    if (!plat::WindowOwner(hWnd, &owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // On the owner thread the window procedure is called directly, without queueing.
    if (owner == GetCurrentThreadId())
        return plat::CallWindowProcedure(hWnd, Msg, wParam, lParam);

    // The caller's own queue exists before it blocks, so other threads' sends can reach it during
    // the wait.
    plat::MessageQueue& own = plat::CurrentMessageQueue();
    std::shared_ptr<plat::MessageQueue> target = plat::FindMessageQueue(owner);
    // A target with no queue, or a closed one, gives 0 without setting the last error.
    if (!target)
        return 0;
    auto sent = std::make_shared<plat::SentMessage>();
    sent->msg = MSG{hWnd, Msg, wParam, lParam, GetTickCount(), {0, 0}};
    {
        plat::PendingWakes wakes;
        std::lock_guard lock(plat::KernelMutex());
        if (target->closed)
            return 0;
        target->sent.push_back(sent);
        target->Wake(wakes);
    }
    // Serve what others send to this thread meanwhile, so two threads that
    // send to each other do not dead-lock.
    const std::vector<std::shared_ptr<plat::Waitable>> objects{sent};
    const plat::InputWait input{&own, QS_SENDMESSAGE, {}};
    for (;;) {
        // WAIT_OBJECT_0 means the answer came and WAIT_OBJECT_0 + 1 means a message was sent to
        // this thread, which is delivered before waiting again; any other result also ends the
        // loop.
        const DWORD result = plat::WaitForObjects(objects, false, INFINITE, &input);
        if (result != WAIT_OBJECT_0 + 1)
            break;
        plat::DeliverSentMessages(own);
    }
    // The answering thread writes the result under the lock, so it is read under the lock too.
    std::lock_guard lock(plat::KernelMutex());
    return sent->result;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return SendMessageW(hWnd, Msg, wParam, lParam);
}

void PostQuitMessage(int nExitCode)
{
    plat::MessageQueue& queue = plat::CurrentMessageQueue();
    std::lock_guard lock(plat::KernelMutex());
    // Several calls before a take leave one quit with the latest code; Wake notifies at once,
    // under the lock.
    queue.quitPosted = true;
    queue.quitCode = nExitCode;
    queue.Wake();
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    plat::MessageQueue& queue = plat::CurrentMessageQueue();
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The thread's input pump, when it has one, runs before sent messages are delivered.
    if (plat::InputPump pump = plat::ThreadInputPump())
        pump();
    plat::DeliverSentMessages(queue);
    const plat::MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    // PeekMessage never blocks and, unlike GetMessage, does not check that the filter window
    // exists.
    return plat::TakeMessage(queue, lpMsg, filter, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    return PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    plat::MessageQueue& queue = plat::CurrentMessageQueue();
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // A filter naming a window that does not exist fails with -1 instead of blocking for good.
    if (!plat::FilterWindowExists(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    const plat::MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    const plat::InputWait input{&queue, QS_ALLINPUT, filter};
    for (;;) {
        // Each pass delivers sent messages before taking, because the wait also ends on a sent
        // message that TakeMessage never returns.
        plat::DeliverSentMessages(queue);
        if (plat::TakeMessage(queue, lpMsg, filter, true))
            return lpMsg->message == WM_QUIT ? FALSE : TRUE;
        plat::WaitForObjects({}, false, INFINITE, &input);
    }
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    return GetMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* lpMsg)
{
    if (!lpMsg)
        return 0;
    // lParam comes from the caller's MSG, so it is called as a callback only after it matches a
    // live timer of this thread; the window procedure is then skipped.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
        if (!plat::IsOwnTimerProc(lpMsg->hwnd, lpMsg->wParam, lpMsg->lParam))
            return 0;
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    // A thread message has no window procedure and goes nowhere.
    if (!lpMsg->hwnd)
        return 0;
    DWORD owner;
    if (!plat::WindowOwner(lpMsg->hwnd, &owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Only the owner thread may run the window procedure.
    if (owner != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return plat::CallWindowProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT DispatchMessageA(const MSG* lpMsg) { return DispatchMessageW(lpMsg); }

BOOL WaitMessage()
{
    plat::MessageQueue& queue = plat::CurrentMessageQueue();
    const plat::InputWait input{&queue, QS_ALLINPUT, {}};
    plat::WaitForObjects({}, false, INFINITE, &input);
    return TRUE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    std::shared_ptr<plat::MessageQueue> queue;
    if (hWnd) {
        DWORD owner;
        if (!plat::WindowOwner(hWnd, &owner) || !(queue = plat::FindMessageQueue(owner))) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } else {
        // Making the queue first means a null result from FindMessageQueue can only come from a
        // queue already closed at thread end.
        plat::CurrentMessageQueue();
        // Null once the thread's queue was closed at its end.
        if (!(queue = plat::FindMessageQueue(GetCurrentThreadId()))) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return 0;
        }
    }
    // Example: a uElapse of 0 becomes USER_TIMER_MINIMUM.
    const UINT period = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const ULONGLONG due = plat::GetClock().NowMs() + period;

    std::lock_guard lock(plat::KernelMutex());
    // The same window and id (or an id this thread already got) resets that timer.
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(), [&](const plat::Timer& t) {
        // A window timer matches on window and id; a thread timer matches only a nonzero id, so id
        // 0 always makes a new thread timer.
        return t.hwnd == hWnd && t.id == nIDEvent && (hWnd || nIDEvent != 0);
    });
    if (it == queue->timers.end()) {
        // A window timer keeps the caller's id, while a new thread timer ignores nIDEvent and
        // takes the next process-wide id.
        const UINT_PTR id = hWnd ? nIDEvent : plat::g_nextThreadTimerId++;
        queue->timers.push_back(plat::Timer{hWnd, id, period, due, lpTimerFunc});
        it = queue->timers.end() - 1;
    } else {
        it->period = period;
        it->due = due;
        it->proc = lpTimerFunc;
    }
    // An owner blocked in a wait recomputes when to wake.
    queue->Wake();
    // A window timer with id 0 is stored with id 0 but reported as 1, so success never looks like
    // the failure value 0.
    return hWnd && it->id == 0 ? 1 : it->id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    std::shared_ptr<plat::MessageQueue> queue;
    if (hWnd) {
        DWORD owner;
        if (!plat::WindowOwner(hWnd, &owner) || !(queue = plat::FindMessageQueue(owner))) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    } else {
        // A null window uses the caller's queue only if it exists; none is made here.
        queue = plat::FindMessageQueue(GetCurrentThreadId());
    }
    if (queue) {
        std::lock_guard lock(plat::KernelMutex());
        const auto removed =
            std::erase_if(queue->timers, [&](const plat::Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
        if (removed)
            return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags)
{
    // A count equal to MAXIMUM_WAIT_OBJECTS is rejected, and a nonzero count needs an array.
    if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount > 0 && !pHandles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<plat::Waitable>> objects;
    if (!plat::ResolveWaitHandles(nCount, pHandles, objects))
        return WAIT_FAILED;
    plat::MessageQueue& queue = plat::CurrentMessageQueue();
    const plat::InputWait input{&queue, dwWakeMask, {}};
    // A result of WAIT_OBJECT_0 + nCount means input in the queue matched dwWakeMask.
    return plat::WaitForObjects(objects, (dwFlags & MWMO_WAITALL) != 0, dwMilliseconds, &input);
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask)
{
    // fWaitAll maps to MWMO_WAITALL, and no other flag is set.
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}
