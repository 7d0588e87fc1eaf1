/*
 * Stands locally for one object of the peer, reached through a shared Connection by its object
 * number, and serves as the channel its interface proxies call through. QueryInterface answers
 * IUnknown and the self-recognition IID directly and reuses a cached proxy when it can. Otherwise
 * it asks the peer, unless the interface is already known, and creates the proxy with the
 * interface's proxy/stub factory. Before a call goes out, Invoke and Defer first check a single
 * per-thread answer held ahead, then the calling thread's call batch. One mutex guards the known
 * set, the proxy map and the held answer.
 */
#include "platform/rpc/ProxyManager.h"

#include "platform/kernel/Thread.h"
#include "platform/rpc/CallBatchState.h"
#include "platform/rpc/Connection.h"
#include "platform/rpc/ProxyStubs.h"

#include <algorithm>

namespace plat::rpc {

// knownIid goes into m_known at once, so a QueryInterface for it skips the round trip to the peer.
ProxyManager::ProxyManager(std::shared_ptr<Connection> connection, std::uint64_t object, REFIID knownIid)
    : m_connection(std::move(connection)), m_object(object)
{
    m_known.insert(knownIid);
}

ProxyManager::~ProxyManager()
{
    // The connection forgets this manager before the m_remoteRefs references counted for it go
    // back to the peer; the proxies in m_proxies are owned here and deleted last.
    m_connection->ForgetProxy(m_object, this);
    m_connection->ReleaseRemote(m_object, m_remoteRefs);
    for (auto& entry : m_proxies)
        delete entry.second;
}

HRESULT ProxyManager::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Each successful path but the self-recognition one adds a reference to the manager, not to a
    // proxy, since every proxy is created with this manager as its outer IUnknown.
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    // No AddRef here, so a caller of this IID must not Release what it gets.
    if (riid == IID_IProxyManagerSelf) {
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
    }
    {
        std::lock_guard lock(m_mutex);
        auto it = m_proxies.find(riid);
        if (it != m_proxies.end()) {
            *ppv = it->second->Interface();
            AddRef();
            return S_OK;
        }
    }
    // Without a factory no proxy could be built, so the call fails with E_NOINTERFACE before any
    // round trip.
    IProxyStubFactory* factory = FindProxyStubFactory(riid);
    if (!factory)
        return E_NOINTERFACE; // nothing could carry its calls
    bool known = false;
    {
        std::lock_guard lock(m_mutex);
        // The lock is dropped after this read so the remote call below never runs while the mutex
        // is held.
        known = m_known.count(riid) != 0;
    }
    if (!known) {
        MessageWriter request;
        request.WriteGuid(riid);
        HRESULT status = S_OK;
        Bytes results;
        // hr reports a transport failure and status the peer's own answer, such as E_NOINTERFACE;
        // the results bytes are not read.
        HRESULT hr = m_connection->Call(m_object, IID_IUnknown, kQueryInterface, request, status, results);
        if (FAILED(hr))
            return hr;
        if (FAILED(status))
            return status;
    }
    InterfaceProxy* proxy = nullptr;
    // The proxy is created outside the lock, so two threads may each create one for the same riid;
    // emplace below keeps the first.
    HRESULT hr = factory->CreateProxy(riid, this, static_cast<IUnknown*>(this), &proxy);
    if (FAILED(hr) || !proxy)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    std::lock_guard lock(m_mutex);
    m_known.insert(riid);
    auto [it, inserted] = m_proxies.emplace(riid, proxy);
    if (!inserted)
        delete proxy; // another thread made one meanwhile
    *ppv = it->second->Interface();
    AddRef();
    return S_OK;
}

void ProxyManager::AddKnownInterface(REFIID iid)
{
    std::lock_guard lock(m_mutex);
    m_known.insert(iid);
}

void ProxyManager::TakeAnswerAhead(REFIID iid, AnswerAhead answer)
{
    std::lock_guard lock(m_mutex);
    // Any answer held earlier is replaced, and the new one is bound to the calling thread.
    m_aheadIid = iid;
    m_aheadThread = GetCurrentThreadId();
    m_ahead = std::move(answer);
}

void ProxyManager::ForgetAnswerAhead()
{
    std::lock_guard lock(m_mutex);
    // Only the thread that took the answer can drop it; from any other thread this does nothing.
    if (m_aheadThread == GetCurrentThreadId()) {
        m_aheadThread = 0;
        m_ahead = AnswerAhead{};
    }
}

bool ProxyManager::AnsweredAhead(REFIID iid, std::uint32_t method, const MessageWriter& request, HRESULT& status,
                                 Bytes& results)
{
    AnswerAhead answer;
    {
        std::lock_guard lock(m_mutex);
        // No answer held, or one held for another thread: nothing is used up and the call goes on.
        if (m_aheadThread == 0 || m_aheadThread != GetCurrentThreadId())
            return false;
        // A first call on another interface still consumes the held answer; it is only marked
        // absent.
        if (m_aheadIid != iid)
            answer.present = false;
        else
            answer = std::move(m_ahead);
        // Cleared whatever the outcome, so a held answer can answer at most one call.
        m_aheadThread = 0;
        m_ahead = AnswerAhead{};
    }
    // Calls held before it would make it no longer the first.
    const bool same = answer.present && answer.method == method && request.Size() == request.Data().size() &&
                      std::equal(answer.call.begin(), answer.call.end(), request.Data().begin(), request.Data().end());
    if (!same || CallBatchState::For(this))
        return false;
    // Example: a held getter answer for method 7 with request bytes B answers a first call of
    // method 7 with exactly B, without contacting the peer.
    status = answer.status;
    results = std::move(answer.results);
    return true;
}

// The connection itself serves as the marshal context for requests and results.
MarshalContext* ProxyManager::Context() { return m_connection.get(); }

HRESULT ProxyManager::Invoke(REFIID iid, std::uint32_t method, MessageWriter& request, HRESULT& status, Bytes& results)
{
    // Calls held before this one go first; after a failure among them this
    // one would not have been made.
    if (AnsweredAhead(iid, method, request, status, results))
        return S_OK;
    if (CallBatchState* batch = CallBatchState::For(this)) {
        batch->Flush();
        if (FAILED(batch->failure)) {
            // The request will never be sent, so the references it exported are taken back.
            m_connection->TakeBackExported(request);
            return batch->failure;
        }
    }
    return InvokeNow(iid, method, request, status, results);
}

bool ProxyManager::Defer(REFIID iid, std::uint32_t method, MessageWriter& request, HRESULT& status)
{
    Bytes unused;
    // The return value is ignored: the call still goes on, held or sent, and this only uses up a
    // held answer.
    AnsweredAhead(iid, method, request, status, unused); // a call without outputs is no getter's
    CallBatchState* batch = CallBatchState::For(this);
    if (!batch)
        return false;
    batch->Hold(iid, method, request, status);
    return true;
}

HRESULT ProxyManager::InvokeNow(REFIID iid, std::uint32_t method, const MessageWriter& request, HRESULT& status,
                                Bytes& results)
{
    // Skips both the held answer and the thread's batch.
    return m_connection->Call(m_object, iid, method, request, status, results);
}

bool ProxyManager::CallAhead(REFIID iid, std::uint32_t method, const MessageWriter& request)
{
    return m_connection->CallAhead(m_object, iid, method, request);
}

} // namespace plat::rpc
