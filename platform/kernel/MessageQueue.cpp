/*
 * Keeps each thread's message queue and a registry that lets other threads find it by thread id,
 * both guarded by the kernel lock. A queue is made and registered on its owner's first use.
 * Posters and senders fill it and then call Wake, and its owner drains it. At thread end it is
 * closed, which answers pending sends with 0 and drops the other input. MessageFilter picks the
 * posted messages and timers a wait looks at, while HasInput and NextTimerDue let a wait decide
 * whether to end now and when to look again. Sent messages run on the owner thread in
 * DeliverSentMessages.
 */
#include "platform/kernel/MessageQueue.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/ThreadState.h"
#include "platform/kernel/WindowTable.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace plat {

namespace {

// Queues by owner thread id; guarded by the kernel lock. Never destroyed:
// threads that outlive main may still post.
std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>& Queues()
{
    static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<MessageQueue>>;
    return *queues;
}

} // namespace

// Both bounds are inclusive. Example: min 10, max 20 accepts 15 and rejects 25; min 20, max 10
// accepts 5, 10, 20 and 25 and rejects 15.
bool MessageFilter::MatchesMessage(UINT message) const
{
    if (min == 0 && max == 0)
        return true;
    if (min <= max)
        return message >= min && message <= max;
    // A reversed range selects what lies outside it.
    return message >= min || message <= max;
}

bool MessageFilter::Matches(HWND target, UINT message) const
{
    // HWND_THREAD_MESSAGES lets only null-window messages through, a null filter lets any target
    // through, and any other filter needs an exact window match.
    if (hwnd == HWND_THREAD_MESSAGES) {
        if (target != nullptr)
            return false;
    } else if (hwnd != nullptr && target != hwnd) {
        return false;
    }
    return MatchesMessage(message);
}

MessageQueue::~MessageQueue()
{
    if (wakeFd >= 0)
        close(wakeFd);
}

void MessageQueue::Wake()
{
    // Waiters in kernel waits are notified, then the eventfd is marked for an owner that waits
    // elsewhere.
    WakeWaiters();
    MarkWakeFd();
}

void MessageQueue::Wake(PendingWakes& wakes)
{
    WakeWaiters(wakes);
    MarkWakeFd();
}

void MessageQueue::MarkWakeFd()
{
    // Before MessageQueueWakeFd makes a descriptor, nothing is written.
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        // A full counter is readable already: nothing is lost.
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
    }
}

bool MessageQueue::HasInput(DWORD wakeMask, const MessageFilter& filter, ULONGLONG now) const
{
    // Sent messages count whatever the filter says; the filter applies only to posted messages,
    // the quit flag and timers.
    if ((wakeMask & QS_SENDMESSAGE) && !sent.empty())
        return true;
    if (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) {
        for (const MSG& msg : posted) {
            if (filter.Matches(msg.hwnd, msg.message))
                return true;
        }
        // The quit flag is checked against the message range only, since it has no window.
        if (quitPosted && filter.MatchesMessage(WM_QUIT))
            return true;
    }
    if (wakeMask & QS_TIMER) {
        for (const Timer& timer : timers) {
            // Only a timer that is already due counts as input; later ones are NextTimerDue's
            // concern.
            if (timer.due <= now && filter.Matches(timer.hwnd, WM_TIMER))
                return true;
        }
    }
    return false;
}

ULONGLONG MessageQueue::NextTimerDue(DWORD wakeMask, const MessageFilter& filter, ULONGLONG now) const
{
    // With no matching future timer the result stays kNever, so the wait ends only on input or its
    // own time-out.
    ULONGLONG next = Clock::kNever;
    if (wakeMask & QS_TIMER) {
        for (const Timer& timer : timers) {
            if (timer.due > now && filter.Matches(timer.hwnd, WM_TIMER))
                next = std::min(next, timer.due);
        }
    }
    return next;
}

MessageQueue& CurrentMessageQueue()
{
    ThreadState& state = CurrentThreadState();
    if (!state.queue) {
        // The queue is built before the lock is taken; state.queue belongs to the calling thread
        // alone, so only registration needs the lock.
        auto queue = std::make_shared<MessageQueue>(state.threadId);
        std::lock_guard lock(KernelMutex());
        // A thread that has ended for the kernel layer (its last thread-local
        // clean-up runs) gets a closed queue nobody can post to: its id may
        // soon belong to another thread.
        if (state.ended)
            queue->closed = true;
        else
            Queues()[state.threadId] = queue;
        // Even a closed queue is kept in the thread state, so later calls return it instead of
        // making another.
        state.queue = std::move(queue);
    }
    return *state.queue;
}

std::shared_ptr<MessageQueue> FindMessageQueue(DWORD threadId)
{
    std::lock_guard lock(KernelMutex());
    auto it = Queues().find(threadId);
    return it == Queues().end() ? nullptr : it->second;
}

void CloseCurrentMessageQueue()
{
    ThreadState& state = CurrentThreadState();
    if (!state.queue)
        return;
    std::lock_guard lock(KernelMutex());
    MessageQueue& queue = *state.queue;
    auto it = Queues().find(state.threadId);
    // The entry is erased only when it is this queue, since the id may already name another
    // thread's queue.
    if (it != Queues().end() && it->second == state.queue)
        Queues().erase(it);
    queue.closed = true;
    for (const auto& sent : queue.sent) {
        // Each waiting sender is answered with 0 and notified at once, under the lock.
        sent->result = 0;
        sent->done = true;
        sent->WakeWaiters();
    }
    queue.sent.clear();
    queue.posted.clear();
    queue.timers.clear();
}

int MessageQueueWakeFd()
{
    MessageQueue& queue = CurrentMessageQueue();
    std::lock_guard lock(KernelMutex());
    // Made once, non-blocking; if eventfd fails, -1 is returned and the next call tries again.
    if (queue.wakeFd < 0)
        queue.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return queue.wakeFd;
}

void DrainMessageQueueWakeFd(int fd)
{
    std::uint64_t count = 0;
    // One read returns the eventfd counter and zeroes it, so one drain clears any number of marks;
    // the result is ignored because the descriptor does not block.
    [[maybe_unused]] const ssize_t taken = read(fd, &count, sizeof count);
}

void ForgetWindowMessages(DWORD ownerThreadId, HWND hwnd)
{
    // FindMessageQueue takes the kernel lock itself, so the lookup must finish before this
    // function locks.
    std::shared_ptr<MessageQueue> queue = FindMessageQueue(ownerThreadId);
    if (!queue)
        return;
    std::lock_guard lock(KernelMutex());
    // Sent messages for the window stay queued, so their senders are still answered.
    std::erase_if(queue->posted, [&](const MSG& msg) { return msg.hwnd == hwnd; });
    std::erase_if(queue->timers, [&](const Timer& timer) { return timer.hwnd == hwnd; });
}

void DeliverSentMessages(MessageQueue& queue)
{
    for (;;) {
        // One message is popped at a time under the lock, and the window procedure runs without
        // it, so the procedure can post, send or wait.
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard lock(KernelMutex());
            if (queue.sent.empty())
                return;
            sent = std::move(queue.sent.front());
            queue.sent.pop_front();
        }
        // The sender is released even when the window procedure throws.
        struct Answer {
            SentMessage& sent;
            LRESULT result = 0;
            // Runs at the end of each pass or while an exception unwinds; on a throw, `result` is
            // never assigned and the sender gets 0.
            ~Answer()
            {
                PendingWakes wakes;
                std::lock_guard lock(KernelMutex());
                sent.result = result;
                sent.done = true;
                sent.WakeWaiters(wakes);
            }
        } answer{*sent};
        answer.result = CallWindowProcedure(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam);
    }
}

} // namespace plat
