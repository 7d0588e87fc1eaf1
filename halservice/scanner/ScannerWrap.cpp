/*
 * Runs the client side of the scanner session. Initialize and UnInitialize count the joined client
 * objects and start or stop the scanner thread, waiting up to fixed time-outs while still
 * dispatching window messages. Request copies a request into the shared m_funcArgs block, takes
 * the next ticket in m_issued, signals the request event and waits until m_completed reaches that
 * ticket or the thread ends. LockScanner and UnLockScanner give one client object the scanner lock
 * and have the thread open or close the device for it. ClientRequest refuses other clients while a
 * live holder exists. m_clientsLock guards the client list, the count and the lock flags.
 */
#include "halservice/scanner/ScannerWrap.h"

#include "halservice/LogText.h"
#include "halservice/MessageWait.h"
#include "halservice/USBDevice.h"
#include "halservice/scanner/ControlCodes.h"
#include "halservice/interfaces/RNXHALInterfaces.h"

#include <cstring>

namespace {

// Each constructor sets it. The destructor clears it only if it still holds that object, so
// destroying an older object leaves a newer registration in place.
std::atomic<CScannerWrap*> g_processScanner{nullptr};

// The event is auto-reset, starts unsignaled and has no name: each SetEvent releases one wait and
// then resets itself.
HANDLE NewAutoResetEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

// Waits for `handle` while dispatching messages, at most `timeoutMs` in
// all: messages that keep arriving do not start the time-out again.
DWORD WaitWithMessagesAtMost(HANDLE handle, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction keeps elapsed right across the tick count's wrap. Example: with
        // 10000 ms, a message dispatched at 4000 ms leaves 6000 ms for the next wait.
        const DWORD elapsed = GetTickCount() - start;
        const DWORD left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        const DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT);
        // Returns when the handle is signaled, on the time-out or on failure. WAIT_OBJECT_0 + 1
        // means only that input is queued.
        if (result != WAIT_OBJECT_0 + 1)
            return result;
        DispatchQueuedMessages();
    }
}

} // namespace

CScannerWrap::CScannerWrap() : CTraceClient(u"QBK24 Scanner Thread")
{
    InitializeCriticalSection(&m_requestLock);
    InitializeCriticalSection(&m_recipientsLock);
    InitializeCriticalSection(&m_buttonQueueLock);
    InitializeCriticalSection(&m_clientsLock);
    InitializeCriticalSection(&m_nameLock);

    // All eight events are auto-reset, and the destructor closes every one that was created.
    m_readyEvent = NewAutoResetEvent();
    m_exitEvent = NewAutoResetEvent();
    m_requestEvent = NewAutoResetEvent();
    m_doneEvent = NewAutoResetEvent();
    m_stopEvent = NewAutoResetEvent();
    m_buttonEvent = NewAutoResetEvent();
    m_arrivalEvent = NewAutoResetEvent();
    m_removalEvent = NewAutoResetEvent();

    // The console-session functions are optional: without them every
    // recipient counts as session 0 and the console is found another way.
    m_kernel32 = LoadLibraryW(u"Kernel32.DLL");
    if (m_kernel32) {
        m_getActiveConsoleSessionId =
            reinterpret_cast<GetActiveConsoleSessionIdFn>(GetProcAddress(m_kernel32, "WTSGetActiveConsoleSessionId"));
    }
    m_wtsapi32 = LoadLibraryW(u"Wtsapi32.dll");
    if (m_wtsapi32)
        m_queryUserToken = reinterpret_cast<QueryUserTokenFn>(GetProcAddress(m_wtsapi32, "WTSQueryUserToken"));

    // The interface gets the flag's address, so it sees each later change of m_clientStopped.
    m_interface.SetClientStopped(&m_clientStopped);
    g_processScanner.store(this);
}

CScannerWrap::~CScannerWrap()
{
    // compare_exchange_strong needs an lvalue for the expected value; it overwrites self when the
    // registration is another object.
    CScannerWrap* self = this;
    g_processScanner.compare_exchange_strong(self, nullptr);

    RemoveAllClients();
    // A thread left running would use the session after it is gone.
    StopThread();

    // Each recipient entry gets one Release here, after the thread is stopped.
    for (auto& [id, sink] : m_buttonRecipients)
        sink->Release();
    m_buttonRecipients.clear();

    // Events are closed only after StopThread, since the thread and StopThread's wait use them.
    for (HANDLE event : {m_readyEvent, m_exitEvent, m_requestEvent, m_doneEvent, m_stopEvent, m_buttonEvent,
                         m_arrivalEvent, m_removalEvent}) {
        if (event)
            CloseHandle(event);
    }
    DeleteCriticalSection(&m_requestLock);
    DeleteCriticalSection(&m_recipientsLock);
    DeleteCriticalSection(&m_buttonQueueLock);
    DeleteCriticalSection(&m_clientsLock);
    DeleteCriticalSection(&m_nameLock);
    if (m_kernel32)
        FreeLibrary(m_kernel32);
    if (m_wtsapi32)
        FreeLibrary(m_wtsapi32);
    delete m_retiredDevice;
}

CScannerWrap* CScannerWrap::ProcessScanner() { return g_processScanner.load(); }

void CScannerWrap::SetSymbolicName(const std::u16string& path)
{
    plat::CriticalSectionGuard lock(m_nameLock);
    m_symbolicName = path;
}

std::u16string CScannerWrap::GetSymbolicName()
{
    plat::CriticalSectionGuard lock(m_nameLock);
    return m_symbolicName;
}

void CScannerWrap::WarnOffline()
{
    if (IsLogging(LOG_WARNING))
        LogWarning(u"Detected scanner off-line");
}

LONG CScannerWrap::Initialize(CScannerClient* client)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Initialize Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"Initialize Params: pClient=0x%08X", Hex32(client));

    LONG result = 0;
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        // m_joined makes a client count only once however often it calls, while a null client
        // counts on every call.
        if (!client || !client->m_joined)
            ++m_clientCount;

        if (!m_thread) {
            ResetEvent(m_readyEvent);
            ResetEvent(m_exitEvent);
            // A request set just as the last thread left its loop was never
            // run, and its block points into a call that has returned: the
            // new thread must not take it.
            ResetEvent(m_requestEvent);
            if (IsLogging(LOG_TRACE))
                LogTrace(u"Starting scanner thread");
            // Requests of an earlier thread that never ran are not waited for.
            m_completed.store(m_issued.load());
            // The thread is started while m_clientsLock is held. The wait for m_readyEvent
            // dispatches messages and gives up after kThreadStartTimeoutMs; m_online then decides
            // the result.
            m_thread = CreateThread(nullptr, 0, &CScannerWrap::ScannerThread, this, 0, nullptr);
            if (m_thread)
                WaitWithMessagesAtMost(m_readyEvent, kThreadStartTimeoutMs);
            // A thread that never got on-line is stopped at once, so the next Initialize starts a
            // fresh one.
            if (!m_online.load()) {
                WarnOffline();
                StopThread();
                result = -1;
            }
        } else if (!m_online.load()) {
            WarnOffline();
            result = -1;
        }

        // The client is marked joined even when -1 is returned, so its later UnInitialize still
        // lowers the count.
        if (client)
            client->m_joined = 1;
    }

    if (IsLogging(LOG_TRACE))
        LogTrace(u"Initialize Exit. [0x%08X]", result);
    return result;
}

void CScannerWrap::UnInitialize(CScannerClient* client)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"UnInitialize Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"UnInitialize Params: pClient=0x%08X", Hex32(client));
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        // More leaves than joins must not wrap the count, or the thread
        // would never be stopped by the last client again.
        if ((!client || client->m_joined) && m_clientCount > 0)
            --m_clientCount;
        // A null client stops the thread whatever the count. Example: two joined clients give a
        // count of 2; the first to leave brings it to 1 and the thread runs on, and the second
        // brings it to 0 and stops it.
        if (m_clientCount == 0 || !client)
            StopThread();
        if (client)
            client->m_joined = 0;
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"UnInitialize Exit.");
}

void CScannerWrap::StopThread()
{
    if (!m_thread)
        return;
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Shutting down scanner thread [0x%08X]", Hex32(m_thread));
    // The id is read before the handle may be terminated and closed, for the warning.
    const DWORD threadId = GetThreadId(m_thread);
    // m_exitEvent asks the thread to leave its loop. If it has not ended within
    // kThreadStopTimeoutMs, it is terminated with kTerminatedExitCode.
    SetEvent(m_exitEvent);
    if (WaitWithMessagesAtMost(m_thread, kThreadStopTimeoutMs) != WAIT_OBJECT_0) {
        if (IsLogging(LOG_WARNING))
            LogWarning(u"Scanner thread exit timed out, terminating. ID=[0x%08X]", threadId);
        TerminateThread(m_thread, kTerminatedExitCode);
    }
    CloseHandle(m_thread);
    // A null m_thread is what makes Initialize start a new thread.
    m_thread = nullptr;
}

bool CScannerWrap::WaitForDone(HANDLE thread)
{
    // The thread handle is signaled when the thread ends, so this wait cannot hang on a dead
    // thread. Only index 0, the done event, counts as done, and with no thread only the done event
    // is waited on.
    const HANDLE handles[2] = {m_doneEvent, thread};
    return WaitMultipleWithMessages(thread ? 2 : 1, handles, INFINITE) == WAIT_OBJECT_0;
}

BOOL CScannerWrap::Request(HALRequestType type, const FuncArgs* args)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"Request Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"Request Params: iRequestType=0x%08X, pFuncArgs=0x%08X", static_cast<DWORD>(type), Hex32(args));

    BOOL result = FALSE;
    if (m_online.load() && args) {
        // A critical section lets its owning thread enter again, so a call dispatched during this
        // call's wait gets here instead of blocking.
        plat::CriticalSectionGuard lock(m_requestLock);
        const bool nested = m_requestDepth > 0;
        ++m_requestDepth;
        const HANDLE thread = m_thread;

        // A call dispatched inside a waiting Request of this thread: the
        // block in flight is not overwritten until the thread has run it.
        bool alive = true;
        while (alive && m_completed.load() < m_issued.load())
            alive = WaitForDone(thread);

        if (alive) {
            m_requestType = type;
            std::memcpy(&m_funcArgs, args, sizeof(FuncArgs));
            // Example: issued and completed are both 5, and the outer call takes ticket 6. A
            // nested call dispatched during its wait first waits until completed is 6, then takes
            // ticket 7 and sets the done event on leaving. The outer loop then wakes, sees 7 >= 6
            // and ends.
            const ULONGLONG ticket = m_issued.load() + 1;
            m_issued.store(ticket);
            SetEvent(m_requestEvent);
            while (alive && m_completed.load() < ticket)
                alive = WaitForDone(thread);
            // FALSE when the thread ended before reaching the ticket.
            result = m_completed.load() >= ticket;
        }

        --m_requestDepth;
        // The outer wait may have lost its done signal to this call.
        if (nested)
            SetEvent(m_doneEvent);
    }

    if (IsLogging(LOG_TRACE))
        LogTrace(u"Request Exit. [%s]", TrueFalse(result));
    return result;
}

BOOL CScannerWrap::ClientRequest(CScannerClient* client, HALRequestType type, const FuncArgs* args)
{
    // client must be non-null. FindLockedScannerClientProcess also releases a lock whose owner
    // process has ended, so a stale lock lets the request through.
    if (m_busy.load() && !client->m_holdsLock && FindLockedScannerClientProcess()) {
        if (IsLogging(LOG_WARNING))
            LogWarning(u"Request 0x%08X refused: another client holds the scanner lock", static_cast<DWORD>(type));
        return FALSE;
    }
    // Heard before the request waits behind the one in flight, which a
    // stuck scanner may hold for long.
    if (type == REQ_CONTROL && args && args->Control.lCC == HCC_STOP_ADF)
        NoteClientStopped(u"asked to stop the feeder");
    return Request(type, args);
}

void CScannerWrap::NoteClientStopped(const WCHAR* how)
{
    // exchange returns the old value, so only the change from false to true is logged.
    if (!m_clientStopped.exchange(true) && IsLogging(LOG_TRACE))
        LogTrace(u"The client has %s: no more waiting for the scanner", how);
}

void CScannerWrap::AddClient(CScannerClient* client)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"AddClient Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"AddClient Params: pClient = 0x%08X", Hex32(client));
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        // There is no duplicate check: the same pointer may be added twice, and RemoveClient's
        // erase then removes every copy.
        m_clients.push_back(client);
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"AddClient Exit.");
}

void CScannerWrap::RemoveClient(CScannerClient* client)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"RemoveClient Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"RemoveClient Params: pClient = 0x%08X", Hex32(client));
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
            if (*it != client)
                continue;
            if (client->m_holdsLock) {
                NoteClientStopped(u"gone");
                UnLockScanner(client);
            }
            if (client->m_joined)
                UnInitialize(client);
            // The calls above may have changed the vector: look again.
            std::erase(m_clients, client);
            // erase has invalidated the iterator, so the loop must end here.
            break;
        }
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"RemoveClient Exit.");
}

void CScannerWrap::RemoveAllClients()
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"RemoveAllClients Entered");
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        // Only the pointers are dropped: no client is unlocked or uninitialized here, so m_busy
        // and m_clientCount keep their values.
        m_clients.clear();
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"RemoveAllClients Exit.");
}

BOOL CScannerWrap::LockScanner(CScannerClient* client)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"LockScanner Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"LockScanner Params: pClient = 0x%0X8", Hex32(client));

    BOOL result = FALSE;
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        bool take = false;
        // There are three cases. A free scanner is taken. A busy one is taken by a client that
        // does not hold it only when no live process holds it, since the search releases a stale
        // lock. A client that already holds it gets TRUE again without retaking it.
        if (!m_busy.load()) {
            take = true;
        } else if (!client->m_holdsLock) {
            take = !FindLockedScannerClientProcess();
        } else {
            result = TRUE;
        }
        if (take) {
            m_busy.store(1);
            m_drain.store(1);
            client->m_holdsLock = 1;
            result = TRUE;
        }
        // The open request is sent on every success, including repeated locks by the holder.
        if (result) {
            // The scanner thread keeps the device open for the lock holder.
            FuncArgs args{};
            args.OpenDevice.Open = 1;
            Request(REQ_OPEN_DEVICE, &args);
        }
        // A request of a holder that went ended before the one above ran:
        // the new holder's scan waits for the scanner again.
        if (take)
            m_clientStopped.store(false);
    }

    if (IsLogging(LOG_TRACE))
        LogTrace(u"LockScanner Exit. [%s]", TrueFalse(result));
    return result;
}

void CScannerWrap::UnLockScanner(CScannerClient* client)
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"UnLockScanner Entered");
    if (IsDataLogging(LOG_TRACE))
        LogDataTrace(u"UnLockScanner Params: pClient = 0x%08X", Hex32(client));
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        // Only the holder unlocks, and other clients are ignored. Its flag is cleared first, and
        // m_busy only after the close request has returned.
        if (client->m_holdsLock) {
            client->m_holdsLock = 0;
            FuncArgs args{};
            args.OpenDevice.Open = 0;
            Request(REQ_OPEN_DEVICE, &args);
            m_busy.store(0);
        }
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"UnLockScanner Exit.");
}

DWORD CScannerWrap::LockHolderProcess()
{
    plat::CriticalSectionGuard lock(m_clientsLock);
    // The first holder found is returned, and its process is not checked for being alive.
    for (CScannerClient* client : m_clients) {
        if (client->m_holdsLock)
            return client->m_lockOwnerPid;
    }
    return 0;
}

BOOL CScannerWrap::FindLockedScannerClientProcess()
{
    if (IsLogging(LOG_TRACE))
        LogTrace(u"FindLockedScannerClientProcess Entered");
    BOOL result = FALSE;
    {
        plat::CriticalSectionGuard lock(m_clientsLock);
        // Only the first holder in the list is checked.
        for (CScannerClient* client : m_clients) {
            if (!client->m_holdsLock)
                continue;
            // Any failure to open the process is handled as the owner having ended.
            HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, client->m_lockOwnerPid);
            if (process) {
                CloseHandle(process);
                result = TRUE;
            } else {
                // The owner has ended without unlocking.
                NoteClientStopped(u"gone");
                // The stale lock is released and FALSE is returned, so the caller may take the
                // scanner.
                UnLockScanner(client);
            }
            break;
        }
    }
    if (IsLogging(LOG_TRACE))
        LogTrace(u"FindLockedScannerClientProcess Exit. [%s]", TrueFalse(result));
    return result;
}
