/*
 * Implements Win32-style events as waitable kernel objects. The CreateEvent variants build an
 * EventObject through CreateNamedObject and return its handle, while SetEvent and ResetEvent
 * resolve a handle with ReferenceObject and change the state under the kernel lock. Set wakes
 * every waiter after the lock is released, and a wait that picks an auto-reset event clears it in
 * Acquire so only one waiter consumes it.
 */
#include "platform/kernel/Event.h"
#include "platform/base/lasterror.h"
#include "platform/base/strings.h"
#include "platform/base/winerror.h"
#include "platform/kernel/NamedObjects.h"

#include <string>

namespace plat {

EventObject::EventObject(bool manualReset, bool initialState) : m_manualReset(manualReset), m_signalled(initialState) {}

void EventObject::Acquire()
{
    // A wait calls this with the kernel lock held once it chose this event; a manual-reset event
    // stays signalled, so every waiter it released gets through.
    if (!m_manualReset)
        m_signalled = false;
}

void EventObject::Set()
{
    // Declared before the lock, so the wake-ups go out only after the lock is released.
    PendingWakes wakes;
    std::lock_guard lock(KernelMutex());
    m_signalled = true;
    WakeWaiters(wakes);
}

void EventObject::Reset()
{
    std::lock_guard lock(KernelMutex());
    // Nobody is woken, since no wait can end because an event became unsignalled.
    m_signalled = false;
}

namespace {

HANDLE CreateEventObject(bool manualReset, bool initialState, const WCHAR* name)
{
    return CreateNamedObject<EventObject>(name,
                                          [&] { return std::make_shared<EventObject>(manualReset, initialState); });
}

} // namespace

} // namespace plat

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    return plat::CreateEventObject(bManualReset != FALSE, bInitialState != FALSE, lpName);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    // A null name stays null and gives an unnamed event; otherwise the UTF-8 name is converted,
    // and the converted buffer lives until the call returns.
    if (!lpName)
        return plat::CreateEventObject(bManualReset != FALSE, bInitialState != FALSE, nullptr);
    const std::u16string name = Utf8ToUtf16(lpName);
    return plat::CreateEventObject(bManualReset != FALSE, bInitialState != FALSE, name.c_str());
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName, DWORD dwFlags, DWORD)
{
    // Only the two flag bits are read; the access mask is ignored.
    return plat::CreateEventObject((dwFlags & CREATE_EVENT_MANUAL_RESET) != 0,
                                   (dwFlags & CREATE_EVENT_INITIAL_SET) != 0, lpName);
}

BOOL SetEvent(HANDLE hEvent)
{
    auto event = plat::ReferenceObject<plat::EventObject>(hEvent);
    if (!event)
        return FALSE;
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent)
{
    auto event = plat::ReferenceObject<plat::EventObject>(hEvent);
    if (!event)
        return FALSE;
    event->Reset();
    return TRUE;
}
