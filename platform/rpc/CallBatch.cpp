#include "platform/rpc/CallBatch.h"

#include "platform/rpc/CallBatchState.h"
#include "platform/rpc/ProxyManager.h"

namespace plat::rpc {
namespace {

thread_local CallBatchState* t_batch = nullptr;

} // namespace

CallBatch::CallBatch(IUnknown* object) : m_state(std::make_unique<CallBatchState>())
{
    IUnknown* manager = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IProxyManagerSelf, reinterpret_cast<void**>(&manager))) &&
        manager) {
        m_state->manager = static_cast<ProxyManager*>(manager);
        m_state->manager->AddRef(); // the held calls need their channel
    }
    m_state->outer = t_batch;
    t_batch = m_state.get();
}

CallBatch::~CallBatch()
{
    m_state->Flush();
    t_batch = m_state->outer;
    if (m_state->manager)
        m_state->manager->Release();
}

HRESULT CallBatch::Finish(HRESULT hr)
{
    m_state->Flush();
    return m_state->Outcome(hr);
}

HRESULT CallBatch::FinishAsResult(HRESULT hr) { return m_state->FlushAhead() ? hr : Finish(hr); }

CallBatchState* CallBatch::Current() { return t_batch; }

CallBatchState* CallBatchState::For(const ProxyManager* manager)
{
    for (CallBatchState* batch = t_batch; batch; batch = batch->outer) {
        if (batch->manager == manager)
            return batch;
    }
    return nullptr;
}

void CallBatchState::Hold(REFIID iid, std::uint32_t method, MessageWriter& request, HRESULT& status)
{
    if (FAILED(failure)) {
        // The batch stopped at an earlier call: this one never runs.
        if (request.Context())
            request.Context()->TakeBackExported(request);
        status = failure;
        return;
    }
    calls.push_back({iid, method, std::move(request)});
    status = S_OK;
}

// One request: u32 number of calls, then per call its interface, method
// and request bytes (sized). The reply's results: u32 number of calls that
// ran, then the HRESULT of each; only the last may have failed.
MessageWriter CallBatchState::TakeRequest()
{
    std::vector<Held> sending;
    sending.swap(calls);
    MessageWriter request(manager->Context());
    request.WriteU32(static_cast<std::uint32_t>(sending.size()));
    for (Held& call : sending) {
        request.WriteGuid(call.iid);
        request.WriteU32(call.method);
        request.WriteU32(static_cast<std::uint32_t>(call.request.Size()));
        request.Append(call.request);
    }
    return request;
}

void CallBatchState::Flush()
{
    if (calls.empty())
        return;
    const std::size_t count = calls.size();
    Send(TakeRequest(), count);
}

bool CallBatchState::FlushAhead()
{
    if (calls.empty())
        return false;
    const std::size_t count = calls.size();
    const MessageWriter request = TakeRequest();
    if (manager->CallAhead(IID_IUnknown, kCallBatch, request))
        return true;
    Send(request, count);
    return false;
}

void CallBatchState::Send(const MessageWriter& request, std::size_t count)
{
    HRESULT status = S_OK;
    Bytes results;
    const HRESULT hr = manager->InvokeNow(IID_IUnknown, kCallBatch, request, status, results);
    Record(SUCCEEDED(hr) ? status : hr, results, count);
}

void CallBatchState::Record(HRESULT hr, const Bytes& results, std::size_t count)
{
    MessageReader reader(results.data(), results.size());
    std::uint32_t done = 0; // how many ran
    if (SUCCEEDED(hr) && (!reader.ReadU32(done) || done > count || reader.Remaining() != 4u * done))
        hr = RPC_E_INVALID_DATA;
    for (std::uint32_t i = 0; SUCCEEDED(hr) && i < done; ++i) {
        std::int32_t result = 0;
        reader.ReadI32(result);
        ran = true;
        last = result;
        // A call after a failed one cannot have run.
        if (FAILED(result) && i + 1 != done)
            hr = RPC_E_INVALID_DATA;
    }
    if (SUCCEEDED(hr) && FAILED(last))
        hr = last;
    else if (SUCCEEDED(hr) && done != count)
        hr = RPC_E_INVALID_DATA; // it stopped without a failure
    if (FAILED(hr))
        failure = hr;
}

HRESULT CallBatchState::Outcome(HRESULT hr) const
{
    if (FAILED(failure))
        return failure;
    return SUCCEEDED(hr) && ran ? last : hr;
}

} // namespace plat::rpc
