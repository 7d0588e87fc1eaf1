/*
 * Runs the peer's calls on an exported object: a release of references, a batch, a remote
 * QueryInterface, or a method through its interface's stub factory. RunCall picks the kind from
 * the interface and method. RunBatch takes every call of a batch apart before running any, then
 * runs them in order through RunHeldCall, stopping at the first failure. Its results begin with
 * how many ran, followed by each call's HRESULT.
 */
#include "platform/rpc/RunCalls.h"

#include "platform/rpc/ProxyStubs.h"
#include "platform/rpc/Wire.h"

#include <algorithm>
#include <vector>

namespace plat::rpc {
namespace {

// A call of a batch: it has no outputs.
HRESULT RunHeldCall(MarshalContext& context, const std::shared_ptr<Export>& target, REFIID iid, std::uint32_t method,
                    MessageReader& reader)
{
    // IUnknown calls inside a batch, such as Release, QueryInterface or a nested batch, get no
    // factory and so are refused with REGDB_E_IIDNOTREG.
    IProxyStubFactory* factory = iid == IID_IUnknown ? nullptr : FindProxyStubFactory(iid);
    IUnknown* object = factory ? target->Interface(iid) : nullptr;
    // Refusals in order: no stub gives REGDB_E_IIDNOTREG, a released export gives
    // CO_E_OBJNOTCONNECTED, and a missing interface gives E_NOINTERFACE.
    if (!object)
        return !factory ? REGDB_E_IIDNOTREG : target->Released() ? CO_E_OBJNOTCONNECTED : E_NOINTERFACE;
    // A held call has no outputs; anything a stub writes is not for the caller.
    MessageWriter ignored(&context);
    HRESULT hr = factory->Invoke(iid, object, method, reader, ignored);
    // The pointer from Interface is released after the call, balancing the reference the lookup
    // took.
    object->Release();
    // Objects a stub wrote into the ignored outputs are taken back, since those bytes never reach
    // the peer.
    context.TakeBackExported(ignored);
    return hr;
}

} // namespace

HRESULT RunCall(ExportTable& exports, MarshalContext& context, const std::shared_ptr<Export>& target, REFIID iid,
                std::uint32_t method, MessageReader& request, MessageWriter& results, bool& fault)
{
    // A release carries only a count. A count above what is held still succeeds; the test expects
    // 7 against 2 to leave 0 and empty the table.
    if (iid == IID_IUnknown && method == kRelease) {
        std::uint32_t count = 0;
        // Trailing bytes make it invalid data and leave fault as the caller set it.
        if (!request.ReadU32(count) || request.Remaining() != 0)
            return RPC_E_INVALID_DATA;
        exports.Drop(target, count);
        fault = false;
        return S_OK;
    }
    if (iid == IID_IUnknown && method == kCallBatch)
        return RunBatch(context, target, request, results, fault);
    // Any IUnknown method other than QueryInterface is invalid data.
    if (iid == IID_IUnknown) {
        GUID wanted{};
        if (method != kQueryInterface || !request.ReadGuid(wanted) || request.Remaining() != 0)
            return RPC_E_INVALID_DATA;
        // Only the export is asked, and no stub is needed, so interfaces without a factory can
        // still be confirmed here.
        IUnknown* found = target->Interface(wanted);
        if (found)
            found->Release(); // the export keeps it for the calls to come
        fault = false;
        return found ? S_OK : E_NOINTERFACE;
    }
    IProxyStubFactory* factory = FindProxyStubFactory(iid);
    IUnknown* object = factory ? target->Interface(iid) : nullptr;
    if (!object)
        return !factory ? REGDB_E_IIDNOTREG : target->Released() ? CO_E_OBJNOTCONNECTED : E_NOINTERFACE;
    HRESULT hr = factory->Invoke(iid, object, method, request, results);
    object->Release();
    // A fault only when the stub returned RPC_E_INVALID_DATA without writing any results, as
    // StubCall does when arguments do not parse.
    fault = hr == RPC_E_INVALID_DATA && results.Data().empty();
    return hr;
}

HRESULT RunBatch(MarshalContext& context, const std::shared_ptr<Export>& target, MessageReader& request,
                 MessageWriter& results, bool& fault)
{
    struct Entry {
        GUID iid;
        std::uint32_t method;
        MessageReader request{nullptr, 0};
    };
    std::vector<Entry> calls;
    std::uint32_t count = 0;
    // Each call takes at least its interface, method and size.
    constexpr std::size_t kLeast = 16 + 4 + 4;
    // The bound keeps a huge count from sizing the vector: with 100 bytes left, at most 100 / 24 =
    // 4 calls are accepted.
    if (!request.ReadU32(count) || count > request.Remaining() / kLeast)
        return RPC_E_INVALID_DATA;
    calls.resize(count);
    for (Entry& call : calls) {
        // Each call gets its own reader over its sized part, so one call's stub cannot read into
        // the next call's bytes.
        if (!request.ReadGuid(call.iid) || !request.ReadU32(call.method) || !request.ReadSizedPart(call.request))
            return RPC_E_INVALID_DATA;
    }
    // Leftover bytes reject the whole batch, and no call runs.
    if (request.Remaining() != 0)
        return RPC_E_INVALID_DATA;
    // This placeholder is overwritten by the copy below, which puts ran into the first four bytes.
    results.WriteU32(0); // how many ran, filled in below
    std::uint32_t ran = 0;
    for (Entry& call : calls) {
        HRESULT hr = RunHeldCall(context, target, call.iid, call.method, call.request);
        results.WriteI32(hr);
        ++ran;
        // The failing call is counted and its HRESULT written before stopping: 3 calls with the
        // second refused give ran 2, with S_OK and then the failure.
        if (FAILED(hr))
            break;
    }
    MessageWriter counted(&context);
    counted.WriteU32(ran);
    std::copy(counted.Data().begin(), counted.Data().end(), results.Data().begin());
    fault = false;
    // The batch reports S_OK even when a call failed; the failure travels in the results.
    return S_OK;
}

} // namespace plat::rpc
