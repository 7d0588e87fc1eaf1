#include "platform/rpc/Connection.h"

#include "platform/base/posixio.h"
#include "platform/base/serverheap.h"
#include "platform/com/objbase.h"
#include "platform/kernel/Clock.h"
#include "platform/kernel/KernelObject.h"
#include "platform/kernel/MessageQueue.h"
#include "platform/kernel/TaskObject.h"
#include "platform/kernel/ThreadState.h"
#include "platform/rpc/AnswersAhead.h"
#include "platform/rpc/ArrayLanding.h"
#include "platform/rpc/CallBatchState.h"
#include "platform/rpc/CallContext.h"
#include "platform/rpc/ClassTable.h"
#include "platform/rpc/Dispatch.h"
#include "platform/rpc/Flusher.h"
#include "platform/rpc/IncomingRequest.h"
#include "platform/rpc/ObjectTables.h"
#include "platform/rpc/ProxyManager.h"
#include "platform/rpc/ProxyStubs.h"
#include "platform/rpc/RunCalls.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plat::rpc {

// A call waiting for its reply; signalled when the reply came or the
// connection closed.
class PendingCall final : public Waitable {
public:
    bool IsSignalled() const override { return m_done; }
    // The peer sent calls ahead of its reply, which follows them at once.
    bool ReplyFollows() const
    {
        std::lock_guard lock(KernelMutex());
        return !m_done && !m_ahead.empty();
    }

    // The reply's fault flag and HRESULT, the results after them and the
    // references it gives back; or `error` when no usable reply came.
    void Complete(std::uint32_t fault, HRESULT hr, Bytes results, HRESULT error, Bytes givenBack = {})
    {
        PendingWakes wakes;
        std::lock_guard lock(KernelMutex());
        if (m_done)
            return;
        m_fault = fault;
        m_hr = hr;
        m_results = std::move(results);
        m_givenBack = std::move(givenBack);
        m_error = error;
        m_done = true;
        WakeWaiters(wakes);
    }

    // A call the peer made ahead of its reply (FrameType::CallAhead), for
    // the caller to run before its call returns.
    void AddAhead(std::shared_ptr<HeldRequest> request)
    {
        std::lock_guard lock(KernelMutex());
        m_ahead.push_back(std::move(request));
    }
    // Like the results, only once the call is complete: the reading side
    // adds them before it completes the call.
    std::vector<std::shared_ptr<HeldRequest>> TakeAhead() { return std::exchange(m_ahead, {}); }

    HRESULT Error() const { return m_error; }
    std::uint32_t Fault() const { return m_fault; }
    HRESULT Result() const { return m_hr; }
    Bytes& Results() { return m_results; }
    const Bytes& GivenBack() const { return m_givenBack; }

private:
    bool m_done = false;
    HRESULT m_error = S_OK;
    std::uint32_t m_fault = 0;
    HRESULT m_hr = S_OK;
    Bytes m_results;
    Bytes m_givenBack;
    std::vector<std::shared_ptr<HeldRequest>> m_ahead;
};

namespace {

// The call header in front of a request: object, interface, method.
constexpr size_t kRequestHeaderSize = 8 + 16 + 4;

struct RequestHead {
    std::uint64_t object = 0;
    GUID iid{};
    std::uint32_t method = 0;
};

void WriteRequestHead(MessageWriter& writer, const RequestHead& head)
{
    writer.WriteU64(head.object);
    writer.WriteGuid(head.iid);
    writer.WriteU32(head.method);
}

bool ReadRequestHead(MessageReader& reader, RequestHead& head)
{
    return reader.ReadU64(head.object) && reader.ReadGuid(head.iid) && reader.ReadU32(head.method);
}
// The flags and HRESULT in front of a reply's results.
constexpr size_t kReplyHeaderSize = 4 + 4;
// Reply flags: the call faulted; the results end in references given back
// (entries of u64 object and u32 count, then u32 entries).
constexpr std::uint32_t kReplyFault = 1;
constexpr std::uint32_t kReplyGivesBack = 2;
constexpr size_t kGivenBackEntrySize = 8 + 4;

// The call a thread serves for a peer. The peer's objects this process lets
// go of meanwhile are given back with the reply rather than by a release
// call each: the peer reads them before the reply, so they are free when
// its call returns, as with a release call, without a round trip.
struct ServedCall {
    const Connection* connection;
    std::uint32_t callId;
    ServedCall* outer;
    MessageWriter givenBack;
};
thread_local ServedCall* t_served = nullptr;

std::atomic<std::uint64_t> g_callsMade{0};

// The connection whose socket the thread reads while it waits, if any. Weak:
// the connection may end (a peer cut off by another thread) while the
// thread still holds its socket.
thread_local std::weak_ptr<Connection> t_holding;

// The thread's hooks into its waits for a connection that is gone.
void ForgetHeldSocket()
{
    t_holding.reset();
    SetBeforeBlocking(nullptr, -1);
    SetMessageWaitReader(-1, nullptr);
}

// The calls the thread waits for the replies of, innermost first. A call
// the peer makes while it serves one of them (a call-back into a sink lent
// with the call) is the waiting thread's to serve at once when the object
// is of its apartment: a worker of the multithreaded apartment would only
// be woken to do it while this thread waits, and a single-threaded
// apartment would serve it from its queue next anyway.
struct AwaitedCall {
    const Connection* connection;
    std::uint32_t callId;
    ArrayLanding::Place landing; // lent for the call's byte arrays
    AwaitedCall* outer;
};
thread_local AwaitedCall* t_awaited = nullptr;
// Set while WaitForReply itself reads a frame: only there is the thread free
// to run a call, not inside some wait of the kernel's (a message wait's
// socket reader).
thread_local bool t_replyLoopReads = false;

class AwaitingScope {
public:
    AwaitingScope(const Connection* connection, std::uint32_t callId, ArrayLanding::Place landing)
        : m_call{connection, callId, landing, t_awaited}
    {
        t_awaited = &m_call;
    }
    ~AwaitingScope() { t_awaited = m_call.outer; }
    AwaitingScope(const AwaitingScope&) = delete;
    AwaitingScope& operator=(const AwaitingScope&) = delete;

private:
    AwaitedCall m_call;
};

// Whether the calling thread waits for `callId` on `connection` and may run
// a call made inside it on an object served by `objectThread` (0: the
// multithreaded apartment). Calls queued for this apartment before it go
// first.
bool ServesNestedCall(const Connection* connection, std::uint32_t callId, DWORD objectThread)
{
    const bool mine = objectThread == 0 ? plat::com::CurrentApartment() == plat::com::ApartmentKind::MultiThreaded
                                        : objectThread == GetCurrentThreadId() && !TasksQueuedHere();
    if (!mine || !t_replyLoopReads)
        return false;
    for (const AwaitedCall* call = t_awaited; call; call = call->outer) {
        if (call->connection == connection && call->callId == callId)
            return true;
    }
    return false;
}

class ServingScope {
public:
    ServingScope(const Connection* connection, std::uint32_t callId)
        : m_call{connection, callId, t_served, MessageWriter()}
    {
        t_served = &m_call;
    }
    ~ServingScope() { t_served = m_call.outer; }
    ServingScope(const ServingScope&) = delete;
    ServingScope& operator=(const ServingScope&) = delete;

private:
    ServedCall m_call;
};

// Moves the references a reply gives back off the end of its results.
bool SplitGivenBack(Bytes& results, Bytes& givenBack)
{
    if (results.size() < 4)
        return false;
    const std::uint8_t* end = results.data() + results.size() - 4;
    MessageReader countReader(end, 4);
    std::uint32_t entries = 0;
    countReader.ReadU32(entries);
    const size_t room = (results.size() - 4) / kGivenBackEntrySize;
    if (entries > room)
        return false;
    const size_t size = entries * kGivenBackEntrySize;
    const size_t kept = results.size() - 4 - size;
    givenBack.assign(results.begin() + static_cast<std::ptrdiff_t>(kept), results.end() - 4);
    results.resize(kept);
    return true;
}

} // namespace

std::shared_ptr<Connection> Connection::Start(int fd, std::shared_ptr<ConnectionSlots> slots)
{
    std::shared_ptr<Connection> connection(new Connection(fd, std::move(slots)));
    std::thread([connection] { connection->ReadLoop(); }).detach();
    return connection;
}

void Connection::Refuse(int fd, HRESULT why)
{
    std::uint8_t header[kFrameHeaderSize];
    EncodeHeader({FrameType::Reply, kRefusalCallId, static_cast<std::uint32_t>(kReplyHeaderSize)}, header);
    MessageWriter frame;
    frame.WriteBytes(header, sizeof header);
    frame.WriteU32(1);
    frame.WriteI32(why);
    // A fresh socket has room for it; a peer that cannot take it learns
    // only that the socket closed.
    (void)!send(fd, frame.Data().data(), frame.Data().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close(fd);
}

Connection::Connection(int fd, std::shared_ptr<ConnectionSlots> slots)
    : m_fd(fd), m_slots(std::move(slots)), m_readerPoll(epoll_create1(EPOLL_CLOEXEC)), m_frames(fd),
      m_quietSince(GetClock().NowMs())
{
    // Without the set only the reader thread reads (see TakeSocket).
    epoll_event event{};
    event.events = EPOLLIN;
    if (m_readerPoll >= 0 && epoll_ctl(m_readerPoll, EPOLL_CTL_ADD, m_fd, &event) != 0) {
        close(m_readerPoll);
        m_readerPoll = -1;
    }
    // Room for a whole band in the socket, so a writer hands it over in one
    // go instead of taking turns with the reader.
    int room = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    m_peerPid = static_cast<DWORD>(plat::PeerProcessId(fd));
}

// The last reference goes once no call of the peer runs any more, so what
// its frames and calls held is free by now. A served connection gives it
// back to the system: the heap would keep it, and a cut-off peer's memory
// would stay with the server for good.
Connection::~Connection()
{
    if (m_fd >= 0)
        close(m_fd);
    if (m_readerPoll >= 0)
        close(m_readerPoll);
    if (m_slots) {
        m_output.Clear();
        TrimHeap();
    }
}

bool Connection::Alive() const
{
    std::lock_guard lock(m_mutex);
    return !m_closed;
}

ConnectionStanding Connection::Standing() const
{
    ConnectionStanding standing;
    standing.peer = m_peerPid;
    standing.quietSince = m_quietSince.load();
    standing.stalledSince = m_frames.WaitingSince();
    standing.busy = m_budget.Calls() > 0 || m_budget.Waiting();
    standing.holdsObjects = !m_exports.Empty();
    standing.lendsObjects = !m_proxies.Empty();
    std::lock_guard lock(m_mutex);
    standing.busy = standing.busy || !m_pending.empty();
    return standing;
}

void Connection::LetGo()
{
    if (m_frames.WaitingSince() != Clock::kNever)
        std::fprintf(stderr, "rpc: process %u stopped inside a frame; its connection is closed for a new client\n",
                     m_peerPid);
    else
        std::fprintf(stderr, "rpc: process %u left its connection idle; it is closed for a new client\n", m_peerPid);
    Shutdown();
}

void Connection::Crossed() { m_quietSince = GetClock().NowMs(); }

bool Connection::Send(FrameType type, std::uint32_t callId, const Bytes& head, const MessageWriter* more,
                      std::uint64_t ticket, const Bytes* tail, bool lands)
{
    size_t total = head.size() + (more ? more->Size() : 0) + (tail ? tail->size() : 0);
    if (total > kMaxFrameBody)
        return false;
    std::vector<iovec> body;
    if (!head.empty())
        body.push_back({const_cast<std::uint8_t*>(head.data()), head.size()});
    if (more)
        more->AppendPieces(body);
    if (tail && !tail->empty())
        body.push_back({const_cast<std::uint8_t*>(tail->data()), tail->size()});
    std::uint8_t header[kFrameHeaderSize];
    EncodeHeader({type, callId, static_cast<std::uint32_t>(total), lands}, header);
    Crossed();
    std::lock_guard lock(m_writeMutex);
    if (m_fd < 0)
        return false;
    const std::size_t requests = ticket == 0 ? m_budget.Requests() : 0;
    switch (m_output.Push(m_fd, header, std::move(body), ticket, requests)) {
    case SendQueue::Outcome::Sent:
        return true;
    case SendQueue::Outcome::Waiting:
        RepliesChanged();
        if (FlushWhenWritable(shared_from_this(), m_fd))
            return true;
        break; // nobody would ever send the rest
    case SendQueue::Outcome::Overflow:
        std::fprintf(stderr, "rpc: process %u left %zu bytes of replies unread; it is cut off\n", m_peerPid,
                     m_output.OwnedBytes());
        CutOff();
        return false;
    case SendQueue::Outcome::Broken:
        break;
    }
    CutOff();
    return false;
}

void Connection::FlushWaiting()
{
    std::lock_guard lock(m_writeMutex);
    if (m_fd < 0)
        return;
    if (!m_output.Flush(m_fd) || (!m_output.Empty() && !FlushWhenWritable(shared_from_this(), m_fd)))
        CutOff();
    RepliesChanged();
}

void Connection::RepliesChanged()
{
    const std::size_t replies = m_output.OwnedBytes();
    if (replies == m_budgetReplies)
        return;
    m_budgetReplies = replies;
    m_budget.SetReplies(replies);
}

// A call's request may borrow the caller's buffers only until the call
// returns.
void Connection::Withdraw(std::uint64_t ticket)
{
    std::lock_guard lock(m_writeMutex);
    if (!m_output.Withdraw(ticket))
        CutOff(); // the peer answered a request it had not taken whole
}

// Ends the connection from this side: nothing more goes out, the peer's
// requests are no longer taken, and the reader (woken if it waits for
// room) sees the end and closes it. It reads on to the end of what the peer
// sent before: a refusal, say, still counts.
void Connection::CutOff()
{
    m_output.Clear();
    RepliesChanged();
    if (m_fd >= 0)
        shutdown(m_fd, SHUT_RDWR);
    m_cutOff = true;
    m_budget.Close();
}

void Connection::Shutdown()
{
    std::lock_guard lock(m_writeMutex);
    CutOff();
}

std::size_t Connection::WaitingOutputBytes()
{
    std::lock_guard lock(m_writeMutex);
    return m_output.OwnedBytes();
}

std::size_t Connection::WaitingInputBytes() { return m_budget.Requests(); }

bool Connection::RequestWaitsForRoom() const { return m_budget.Waiting(); }

HRESULT Connection::ClosedError() const { return FAILED(m_refusal) ? m_refusal : RPC_E_DISCONNECTED; }

HRESULT Connection::Call(std::uint64_t object, REFIID iid, std::uint32_t method, const MessageWriter& request,
                         HRESULT& status, Bytes& results)
{
    results.clear();
    const ArrayLanding::Place landing = ArrayLanding::TakeForCall();
    // A call made while serving one of the peer's calls says which, so the
    // peer's thread waiting for that call may serve it; and whether its
    // last bytes are an array the peer may land.
    MessageWriter head;
    FrameType type = FrameType::Request;
    std::uint32_t lands = 0;
    if (t_served && t_served->connection == this) {
        type = FrameType::NestedRequest;
        head.WriteU32(t_served->callId);
        lands = request.LandableTail();
        if (lands > 0)
            head.WriteU32(lands);
    }
    WriteRequestHead(head, {object, iid, method});
    // Arguments larger than one frame cannot travel; the connection stays.
    if (head.Size() + request.Size() > kMaxFrameBody) {
        TakeBackExported(request);
        return E_OUTOFMEMORY;
    }
    ++g_callsMade;
    auto pending = std::make_shared<PendingCall>();
    std::uint32_t callId = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return ClosedError();
        do
            callId = ++m_nextCallId;
        while (callId == kRefusalCallId || m_pending.count(callId));
        m_pending[callId] = pending;
    }
    // The caller takes the socket before its request goes out, so that
    // the peer's answer finds it reading, not the reader thread (see
    // WaitForReply).
    const DWORD me = GetCurrentThreadId();
    const bool took = !HoldsSocket(me) && TakeSocket(me);
    // The request borrows `head` and the caller's buffers until the reply.
    // A send that fails ends the connection, and its end fails the call.
    const std::uint64_t ticket = ++m_nextTicket;
    Send(type, callId, head.Data(), &request, ticket, nullptr, lands > 0);
    {
        AwaitingScope awaiting(this, callId, landing);
        WaitForReply(pending, took);
    }
    Withdraw(ticket);
    // Calls the peer sent ahead of its reply run before the references it
    // gave back go: they are on objects it was lent for the call.
    const HRESULT result = RunCallsAhead(*pending, pending->Result());
    DropGivenBack(pending->GivenBack());
    if (FAILED(pending->Error()))
        return pending->Error();
    if (pending->Fault() > 1)
        return RPC_E_INVALID_DATA;
    if (pending->Fault())
        return FAILED(pending->Result()) ? pending->Result() : RPC_E_INVALID_DATA;
    status = result;
    results.swap(pending->Results());
    return S_OK;
}

HRESULT Connection::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    *ppv = nullptr;
    MessageWriter request;
    request.WriteGuid(clsid);
    request.WriteGuid(iid);
    HRESULT status = S_OK;
    Bytes results;
    HRESULT hr = Call(kRootObject, IID_IUnknown, kGetClassObject, request, status, results);
    if (FAILED(hr))
        return hr;
    if (FAILED(status))
        return status;
    MessageReader reader(results.data(), results.size(), this);
    hr = ReadInterface(reader, iid, ppv);
    if (SUCCEEDED(hr) && (!*ppv || reader.Remaining() != 0)) {
        if (*ppv)
            static_cast<IUnknown*>(*ppv)->Release();
        *ppv = nullptr;
        hr = RPC_E_INVALID_DATA;
    }
    return hr;
}

void Connection::ReleaseRemote(std::uint64_t object, std::uint32_t count)
{
    if (t_served && t_served->connection == this) {
        t_served->givenBack.WriteU64(object);
        t_served->givenBack.WriteU32(count);
        return;
    }
    MessageWriter request;
    request.WriteU32(count);
    HRESULT status = S_OK;
    Bytes results;
    Call(object, IID_IUnknown, kRelease, request, status, results); // a dead peer holds nothing
}

void Connection::ForgetProxy(std::uint64_t object, ProxyManager* manager) { m_proxies.Forget(object, manager); }

HRESULT Connection::WriteInterface(MessageWriter& writer, REFIID iid, IUnknown* object)
{
    if (!object) {
        writer.WriteU64(0);
        writer.WriteGuid(iid);
        return S_OK;
    }
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return E_NOINTERFACE;
    IUnknown* typed = nullptr;
    if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&typed))) || !typed) {
        identity->Release();
        return E_NOINTERFACE;
    }
    const std::shared_ptr<Export> target = m_exports.Add(identity, iid, typed, CurrentServingThread());
    if (!target) {
        identity->Release();
        typed->Release();
        return RPC_E_DISCONNECTED;
    }
    writer.WriteU64(target->id);
    writer.WriteGuid(iid);
    writer.NoteExported(target->id);
    return S_OK;
}

HRESULT Connection::WriteInterfaceExpecting(MessageWriter& writer, REFIID iid, IUnknown* object, REFIID expected)
{
    IUnknown* typed = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(expected, reinterpret_cast<void**>(&typed))) && typed) {
        typed->Release();
        return WriteInterface(writer, expected, object);
    }
    return WriteInterface(writer, iid, object);
}

// References written into a message that is not sent are not the peer's.
void Connection::TakeBackExported(const MessageWriter& unsent)
{
    for (std::uint64_t object : unsent.Exported())
        m_exports.TakeBack(object);
}

void Connection::WriteAnswerAhead(MessageWriter& writer, IUnknown* object, REFIID iid, std::uint32_t method,
                                  const Bytes& call)
{
    AnswersAhead::Write(*this, writer, object, iid, method, call);
}

bool Connection::ReadAnswerAhead(MessageReader& reader, IUnknown* object, REFIID iid)
{
    return AnswersAhead::Read(reader, object, iid);
}

void Connection::ForgetAnswerAhead(IUnknown* object) { AnswersAhead::Forget(object); }

HRESULT Connection::ReadInterface(MessageReader& reader, REFIID iid, void** ppv)
{
    *ppv = nullptr;
    std::uint64_t object = 0;
    GUID wireIid{};
    if (!reader.ReadU64(object) || !reader.ReadGuid(wireIid))
        return RPC_E_INVALID_DATA;
    if (object == 0)
        return S_OK;
    ProxyManager* manager =
        m_proxies.Acquire(object, [&] { return new ProxyManager(shared_from_this(), object, wireIid); });
    manager->AddKnownInterface(wireIid);
    HRESULT hr = manager->QueryInterface(iid, ppv);
    manager->Release();
    return hr;
}

void Connection::ReadLoop()
{
    // The thread's wait state is made now, not at its first wait: made
    // then, it registers its end with the loader under the loader's lock,
    // which a library being unloaded holds while its teardown may be
    // waiting for this very thread to read a reply.
    CurrentThreadState();
    for (;;) {
        ReaderTakesTurn();
        const bool ok = ReadOneFrame(true) == FrameRead::Read;
        {
            std::lock_guard lock(m_readMutex);
            m_readerBusy = false;
            m_readEnded = !ok; // from now on only this thread touches the socket
        }
        if (!ok)
            break; // a peer that breaks the protocol is cut off
    }
    m_incoming.reset(); // a frame cut short gives its memory and room back now
    OnClosed();
}

void Connection::ReaderTakesTurn()
{
    for (;;) {
        {
            std::unique_lock lock(m_readMutex);
            m_readerMayPoll.wait(lock, [this] { return m_callerReading == 0; });
            if (m_deferred) {
                m_readerBusy = true; // a caller left a request's header to this thread
                return;
            }
        }
        // While a caller holds the socket it is out of the reader's set, so
        // the frames the caller reads do not wake this thread as well; a
        // hang-up still does, and the reader then waits for the caller.
        epoll_event event{};
        pollfd socket{m_fd, POLLIN, 0};
        const int ready = m_readerPoll >= 0 ? epoll_wait(m_readerPoll, &event, 1, -1) : poll(&socket, 1, -1);
        std::lock_guard lock(m_readMutex);
        if (m_callerReading != 0)
            continue; // a caller reads now; wait until it gives the socket back
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            m_readerBusy = true; // reading finds out what the socket holds, or that it is gone
            return;
        }
    }
}

// m_readMutex held: whether the reader thread's wait looks at the socket.
void Connection::ReaderWatches(bool watch)
{
    if (m_readerPoll < 0)
        return;
    epoll_event event{};
    event.events = watch ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
    epoll_ctl(m_readerPoll, EPOLL_CTL_MOD, m_fd, &event);
}

Connection::FrameRead Connection::ReadOneFrame(bool readerThread, bool waitForFrame)
{
    {
        std::lock_guard lock(m_readMutex);
        m_deferred = false; // the reader thread takes up a request left to it
    }
    if (!m_incoming) {
        FrameHeader header;
        bool none = false;
        const FrameReader::Got got = waitForFrame ? m_frames.Header(header) : m_frames.HeaderIfThere(header, none);
        if (none)
            return FrameRead::Read;
        if (!FrameArrived(got))
            return FrameRead::Ended;
        Crossed();
        if (header.type == FrameType::Reply) {
            const bool ok = header.callId == kRefusalCallId ? ReadRefusal(header) : ReadReply(header);
            return ok ? FrameRead::Read : FrameRead::Ended;
        }
        m_incoming = std::make_unique<IncomingRequest>(header, m_budget, this);
    }
    return ReadRequest(readerThread);
}

// Whether a frame's bytes came; a peer that stopped inside it is cut off
// with a line on the error output.
bool Connection::FrameArrived(FrameReader::Got got)
{
    if (got == FrameReader::Got::Stalled)
        std::fprintf(stderr, "rpc: process %u sent part of a frame and nothing more for %llu ms; it is cut off\n",
                     m_peerPid, static_cast<unsigned long long>(FrameReader::kStallMs));
    return got == FrameReader::Got::Came;
}

// A request is read as the peer has room for it, piece by piece (see
// PeerBudget). The reader thread waits for the room; a caller that reads
// the socket leaves the request to it, as its own wait may be what frees
// the room.
Connection::FrameRead Connection::ReadRequest(bool readerThread)
{
    switch (m_incoming->Continue(m_frames, readerThread)) {
    case IncomingRequest::Step::Whole:
        break;
    case IncomingRequest::Step::Wait: {
        std::lock_guard lock(m_readMutex);
        m_deferred = true;
        return FrameRead::Deferred;
    }
    case IncomingRequest::Step::CutOff:
        if (!m_cutOff)
            std::fprintf(stderr, "rpc: process %u leaves %zu bytes of replies unread and sends more; it is cut off\n",
                         m_peerPid, WaitingOutputBytes());
        m_incoming.reset();
        return FrameRead::Ended;
    case IncomingRequest::Step::Stalled:
        FrameArrived(FrameReader::Got::Stalled);
        m_incoming.reset();
        return FrameRead::Ended;
    case IncomingRequest::Step::Ended:
        m_incoming.reset();
        return FrameRead::Ended;
    }
    const FrameHeader header = m_incoming->Header();
    const std::uint32_t nestedIn = m_incoming->NestedIn();
    std::shared_ptr<HeldRequest> request = m_incoming->Take(std::shared_ptr<PeerBudget>(shared_from_this(), &m_budget));
    m_incoming.reset();
    if (header.type == FrameType::CallAhead)
        return TakeCallAhead(header.callId, std::move(request)) ? FrameRead::Read : FrameRead::Ended;
    return HandleRequest(header.callId, nestedIn, request) ? FrameRead::Read : FrameRead::Ended;
}

// While a thread waits for the reply to its call, it reads the socket
// itself when nobody else does: the peer's calls into this thread and the
// reply then wake it straight from the socket, one thread instead of the
// reader thread handing each frame over. It reads every frame meanwhile,
// acting on each as the reader thread would (other threads' replies,
// calls for other apartments), and gives the socket back when its call
// returns, or before it blocks in any other wait (serving a call may) so
// that the socket is never left unread while someone waits on it.
void Connection::WaitForReply(const std::shared_ptr<PendingCall>& pending, bool took)
{
    const DWORD me = GetCurrentThreadId();
    bool tryNext = false; // a frame came after a wait
    for (;;) {
        if (!HoldsSocket(me)) {
            if (!TakeSocket(me))
                break;
            took = true;
        }
        // The reply right behind a call sent ahead of it is mostly in the
        // socket already: it is read without a wait, unless not a byte of it
        // is there. One frame at most is read so between waits, which serve
        // the apartment's queue too.
        const bool wait = !tryNext || !pending->ReplyFollows();
        if (wait) {
            const WaitStep step = WaitServingCallsOrReadable(pending, m_fd);
            if (step == WaitStep::Done) {
                if (took)
                    GiveSocketBack(me);
                return;
            }
            if (step != WaitStep::Readable || !HoldsSocket(me)) {
                tryNext = false;
                continue;
            }
        }
        t_replyLoopReads = true;
        const bool read = ReadAsHolder(me, wait);
        t_replyLoopReads = false;
        if (!read)
            break;
        tryNext = wait;
    }
    WaitServingCalls(pending);
}

// The holder of the socket reads the frame waiting on it. False when the
// socket is no longer this thread's: given back because the peer's
// request waits for room (the reader thread takes it from there), or
// because the connection ended (the reader thread sees the end too).
bool Connection::ReadAsHolder(DWORD me, bool waitForFrame)
{
    if (!HoldsSocket(me))
        return false;
    switch (ReadOneFrame(false, waitForFrame)) {
    case FrameRead::Read:
        return true;
    case FrameRead::Deferred:
        break;
    case FrameRead::Ended:
        Shutdown();
        break;
    }
    GiveSocketBack(me);
    return false;
}

// A single-threaded apartment that has served one of the peer's calls
// keeps reading the socket while it waits for messages, so the peer's next
// call wakes it straight from the socket instead of through the reader
// thread, and the calls it makes from there need no hand-over either.
void Connection::ReadWhileIdle()
{
    const DWORD me = GetCurrentThreadId();
    if (CurrentServingThread() != me || HoldsSocket(me))
        return;
    TakeSocket(me);
}

bool Connection::TakeSocket(DWORD thread)
{
    if (m_readerPoll < 0)
        return false;
    // One socket per thread at a time: a wait on another connection gives
    // the first one back.
    if (const std::shared_ptr<Connection> held = t_holding.lock(); held && held.get() != this)
        held->GiveSocketBack(thread);
    else if (!held)
        ForgetHeldSocket();
    {
        std::lock_guard lock(m_readMutex);
        if (m_callerReading != 0 || m_readerBusy || m_readEnded || m_deferred)
            return false;
        m_callerReading = thread;
        ReaderWatches(false);
    }
    std::weak_ptr<Connection> weak = weak_from_this();
    t_holding = weak;
    SetBeforeBlocking(
        [weak, thread] {
            if (auto connection = weak.lock())
                connection->GiveSocketBack(thread);
            else
                ForgetHeldSocket();
        },
        m_fd);
    SetMessageWaitReader(m_fd, [weak, thread] {
        if (auto connection = weak.lock())
            connection->ReadAsHolder(thread);
        else
            ForgetHeldSocket();
    });
    return true;
}

void Connection::GiveSocketBack(DWORD thread)
{
    {
        std::lock_guard lock(m_readMutex);
        if (m_callerReading != thread)
            return;
        m_callerReading = 0;
        ReaderWatches(true);
    }
    m_readerMayPoll.notify_all();
    if (t_holding.lock().get() == this)
        ForgetHeldSocket();
}

bool Connection::ReadByCaller()
{
    std::lock_guard lock(m_readMutex);
    return m_callerReading != 0;
}

bool Connection::HoldsSocket(DWORD thread)
{
    std::lock_guard lock(m_readMutex);
    return m_callerReading == thread;
}

// The fault flag and HRESULT are read apart from the results, so that a
// band among the results starts its buffer and is never moved.
bool Connection::ReadReply(const FrameHeader& header)
{
    std::shared_ptr<PendingCall> pending;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pending.find(header.callId);
        if (it == m_pending.end())
            return false;
        pending = it->second;
        m_pending.erase(it);
    }
    if (header.bodyLength < kReplyHeaderSize) {
        Bytes rest(header.bodyLength);
        if (!FrameArrived(m_frames.All({rest.data(), rest.size()}))) {
            pending->Complete(0, S_OK, {}, RPC_E_SERVER_DIED);
            return false;
        }
        pending->Complete(0, S_OK, {}, RPC_E_INVALID_DATA);
        return true;
    }
    std::uint8_t head[kReplyHeaderSize];
    Bytes results(header.bodyLength - kReplyHeaderSize);
    if (!FrameArrived(m_frames.All({head, sizeof head, results.data(), results.size()}))) {
        pending->Complete(0, S_OK, {}, RPC_E_SERVER_DIED);
        return false;
    }
    MessageReader reader(head, sizeof head);
    std::uint32_t flags = 0;
    std::int32_t hr = 0;
    reader.ReadU32(flags);
    reader.ReadI32(hr);
    Bytes givenBack;
    if (flags & kReplyGivesBack) {
        flags &= ~kReplyGivesBack;
        if (!SplitGivenBack(results, givenBack)) {
            pending->Complete(0, S_OK, {}, RPC_E_INVALID_DATA);
            return false; // references it holds or not: the peer cannot be trusted on
        }
    }
    pending->Complete(flags, hr, std::move(results), S_OK, std::move(givenBack));
    return true;
}

// The peer turned the connection away; its calls fail with the reason.
bool Connection::ReadRefusal(const FrameHeader& header)
{
    std::uint8_t body[kReplyHeaderSize] = {};
    std::uint32_t fault = 0;
    std::int32_t why = 0;
    MessageReader reader(body, sizeof body);
    if (header.bodyLength == sizeof body && FrameArrived(m_frames.All({body, sizeof body})) && reader.ReadU32(fault) &&
        reader.ReadI32(why) && fault == 1 && FAILED(why)) {
        std::lock_guard lock(m_mutex);
        m_refusal = why;
    }
    return false; // either way the connection ends here
}

// `nestedIn`: the call of ours the peer made this one inside, 0 for none.
bool Connection::HandleRequest(std::uint32_t callId, std::uint32_t nestedIn,
                               const std::shared_ptr<HeldRequest>& request)
{
    RequestHead head;
    MessageReader reader = request->Reader(0, nullptr);
    if (!ReadRequestHead(reader, head))
        return false;
    const std::uint64_t object = head.object;
    const GUID iid = head.iid;
    const std::uint32_t method = head.method;
    std::shared_ptr<Export> target = object == kRootObject ? nullptr : m_exports.Find(object);
    auto self = shared_from_this();
    if (target && nestedIn != 0 && ServesNestedCall(this, nestedIn, target->thread)) {
        t_replyLoopReads = false; // the waits of the call are no place to run others
        ServeCall(target, iid, method, callId, *request);
        return true;
    }
    // Run elsewhere or later, the call has its bytes to itself: what landed
    // is the caller's buffer, lent only while the caller reads.
    request->Unland();
    reader = request->Reader(kRequestHeaderSize, nullptr);
    if (object == kRootObject) {
        CLSID clsid{};
        GUID wanted{};
        if (method != kGetClassObject || !reader.ReadGuid(clsid) || !reader.ReadGuid(wanted) ||
            reader.Remaining() != 0) {
            SendReply(callId, true, RPC_E_INVALID_DATA, nullptr);
            return true;
        }
        IUnknown* classObject = nullptr;
        DWORD thread = 0;
        if (!FindRegisteredClass(clsid, classObject, thread)) {
            SendReply(callId, true, REGDB_E_CLASSNOTREG, nullptr);
            return true;
        }
        classObject->Release(); // looked up again on the serving thread
        PostTask(thread, [self, callId, clsid, wanted, request](bool run) {
            request->Release();
            if (run)
                self->ServeClassObject(callId, clsid, wanted);
            else
                self->SendReply(callId, true, RPC_E_DISCONNECTED, nullptr);
        });
        return true;
    }
    if (!target) {
        SendReply(callId, true, CO_E_OBJNOTCONNECTED, nullptr);
        return true;
    }
    PostTask(target->thread, [self, target, iid, method, callId, request](bool run) {
        if (!run) {
            request->Release();
            self->SendReply(callId, true, RPC_E_DISCONNECTED, nullptr);
            return;
        }
        self->ServeCall(target, iid, method, callId, *request);
        self->ReadWhileIdle();
    });
    return true;
}

void Connection::ServeClassObject(std::uint32_t callId, REFCLSID clsid, REFIID iid)
{
    CallContext context(m_peerPid);
    IUnknown* classObject = nullptr;
    DWORD thread = 0;
    if (!FindRegisteredClass(clsid, classObject, thread)) {
        SendReply(callId, true, REGDB_E_CLASSNOTREG, nullptr);
        return;
    }
    MessageWriter results(this);
    HRESULT hr = WriteInterface(results, iid, classObject);
    classObject->Release();
    if (FAILED(hr))
        SendReply(callId, false, hr, nullptr);
    else
        SendReply(callId, false, S_OK, &results);
}

void Connection::ServeCall(const std::shared_ptr<Export>& target, REFIID iid, std::uint32_t method,
                           std::uint32_t callId, HeldRequest& held)
{
    CallContext context(m_peerPid);
    ServingScope serving(this, callId);
    MessageReader request = held.Reader(kRequestHeaderSize, this);
    MessageWriter results(this);
    bool fault = true;
    const HRESULT hr = RunCall(m_exports, *this, target, iid, method, request, results, fault);
    // The request's memory goes before its reply may have to wait for the
    // peer; its room goes once the reply is queued, so that the peer's next
    // request is measured against it.
    held.DropBytes();
    SendReply(callId, fault, hr, fault ? nullptr : &results);
    held.Release();
}

void Connection::SendReply(std::uint32_t callId, bool fault, HRESULT hr, const MessageWriter* results)
{
    // Results larger than one frame cannot travel: the caller gets a fault
    // instead of waiting for a reply that would never come.
    if (results && kReplyHeaderSize + results->Size() > kMaxFrameBody) {
        TakeBackExported(*results);
        fault = true;
        hr = E_OUTOFMEMORY;
        results = nullptr;
    }
    Bytes trailer;
    if (t_served && t_served->connection == this && t_served->callId == callId && t_served->givenBack.Size() > 0) {
        MessageWriter& givenBack = t_served->givenBack;
        givenBack.WriteU32(static_cast<std::uint32_t>(givenBack.Size() / kGivenBackEntrySize));
        trailer.swap(givenBack.Data());
    }
    MessageWriter head;
    head.WriteU32((fault ? kReplyFault : 0) | (trailer.empty() ? 0 : kReplyGivesBack));
    head.WriteI32(hr);
    Send(FrameType::Reply, callId, head.Data(), results, 0, &trailer);
}

// On the calling thread, once the reply came: each reference goes on the
// object's own thread, so the objects are let go of before the call
// returns, as if the peer had released them by calls of their own.
void Connection::DropGivenBack(const Bytes& trailer)
{
    MessageReader reader(trailer.data(), trailer.size());
    std::uint64_t object = 0;
    std::uint32_t count = 0;
    while (reader.ReadU64(object) && reader.ReadU32(count)) {
        if (std::shared_ptr<Export> target = m_exports.Find(object))
            OnObjectThread(target, [&] { m_exports.Drop(target, count); });
    }
}

void Connection::OnObjectThread(const std::shared_ptr<Export>& target, const std::function<void()>& run)
{
    if (target->thread == CurrentServingThread()) {
        run();
        return;
    }
    auto done = std::make_shared<TaskObject>();
    PostTask(target->thread, [&run, done](bool go) {
        if (go)
            run();
        done->Finish(0);
    });
    WaitServingCalls(done);
}

bool Connection::CallAhead(std::uint64_t object, REFIID iid, std::uint32_t method, const MessageWriter& request)
{
    if (!t_served || t_served->connection != this || request.Size() > kMaxCallAhead)
        return false;
    MessageWriter head;
    const std::uint32_t lands = request.LandableTail();
    if (lands > 0)
        head.WriteU32(lands);
    WriteRequestHead(head, {object, iid, method});
    // Ticket 0: what the socket does not take at once is copied, as the
    // request's buffers are the caller's only until it returns. A send
    // that fails ends the connection, and the reply cannot go either.
    Send(FrameType::CallAhead, t_served->callId, head.Data(), &request, 0, nullptr, lands > 0);
    return true;
}

// A call the peer sends ahead of its reply to our call `callId` waits for
// that call's caller; one ahead of no call we wait for breaks the protocol.
bool Connection::TakeCallAhead(std::uint32_t callId, std::shared_ptr<HeldRequest> request)
{
    std::shared_ptr<PendingCall> pending;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_pending.find(callId);
        if (it == m_pending.end())
            return false;
        pending = it->second;
    }
    pending->AddAhead(std::move(request));
    return true;
}

// The calls the peer sent ahead of its reply to `pending`, in order, when
// the reply came and the call ran: `result` is what the call returned, and
// each one's outcome counts as the peer's CallBatch::Finish would count it.
HRESULT Connection::RunCallsAhead(PendingCall& pending, HRESULT result)
{
    const bool answered = SUCCEEDED(pending.Error()) && pending.Fault() == 0;
    for (const std::shared_ptr<HeldRequest>& request : pending.TakeAhead()) {
        if (answered)
            result = RunCallAhead(*request, result);
        request->Release();
    }
    return result;
}

HRESULT Connection::RunCallAhead(const HeldRequest& held, HRESULT result)
{
    MessageReader request = held.Reader(0, this);
    RequestHead head;
    if (!ReadRequestHead(request, head) || head.iid != IID_IUnknown || head.method != kCallBatch)
        return RPC_E_INVALID_DATA;
    std::shared_ptr<Export> target = m_exports.Find(head.object);
    if (!target)
        return CO_E_OBJNOTCONNECTED;
    std::uint32_t count = 0;
    MessageReader(request).ReadU32(count); // RunBatch checks it
    MessageWriter results(this);
    HRESULT hr = RPC_E_DISCONNECTED; // unless the object's thread runs it
    OnObjectThread(target, [&] {
        CallContext context(m_peerPid);
        bool fault = true;
        hr = RunBatch(*this, target, request, results, fault);
        if (fault)
            hr = RPC_E_INVALID_DATA;
    });
    // The peer's batch comes to what its CallBatch::Finish would have made of it.
    CallBatchState batch;
    batch.Record(hr, results.Data(), count);
    return batch.Outcome(result);
}

void Connection::OnClosed()
{
    std::map<std::uint32_t, std::shared_ptr<PendingCall>> pending;
    HRESULT error = RPC_E_SERVER_DIED;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        if (FAILED(m_refusal))
            error = m_refusal;
        pending.swap(m_pending);
    }
    std::map<std::uint64_t, std::shared_ptr<Export>> exports = m_exports.Close();
    {
        std::lock_guard lock(m_writeMutex);
        if (m_fd >= 0) {
            StopWatching(m_fd);
            CutOff();
            close(m_fd);
            m_fd = -1;
        }
    }
    for (auto& entry : pending)
        entry.second->Complete(0, S_OK, {}, error);
    for (auto& entry : exports)
        ReleaseOnItsThread(std::move(entry.second));
    if (m_slots)
        m_slots->Leave(this);
    ForgetConnection(this);
}

// Only the thread that waits for the call may lend its landing, and only
// while it reads for itself.
std::uint8_t* Connection::LandingFor(std::uint32_t callId, std::size_t size)
{
    for (const AwaitedCall* call = t_awaited; call; call = call->outer) {
        if (call->connection == this && call->callId == callId)
            return size <= call->landing.size ? call->landing.data : nullptr;
    }
    return nullptr;
}

std::uint64_t CallsMade() { return g_callsMade; }

DWORD PeerProcessIdOf(IUnknown* proxy)
{
    if (!proxy)
        return 0;
    IUnknown* manager = nullptr;
    if (FAILED(proxy->QueryInterface(IID_IProxyManagerSelf, reinterpret_cast<void**>(&manager))) || !manager)
        return 0;
    return static_cast<ProxyManager*>(manager)->Owner().PeerProcessId();
}

} // namespace plat::rpc
