#include "platform/rpc/AnswersAhead.h"

#include "platform/rpc/ProxyManager.h"
#include "platform/rpc/ProxyStubs.h"

namespace plat::rpc {

// Only a plain answer travels: none that faulted, handed over references
// or is larger than an answer to a getter needs.
void AnswersAhead::Write(MarshalContext& context, MessageWriter& writer, IUnknown* object, REFIID iid,
                         std::uint32_t method, const Bytes& call)
{
    constexpr std::size_t kMaxAnswer = 4096;
    IProxyStubFactory* factory = FindProxyStubFactory(iid);
    IUnknown* typed = nullptr;
    if (!object || !factory || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&typed))) || !typed) {
        writer.WriteU8(0);
        return;
    }
    MessageReader request(call.data(), call.size(), &context);
    MessageWriter results(&context);
    const HRESULT hr = factory->Invoke(iid, typed, method, request, results);
    typed->Release();
    const bool fault = hr == RPC_E_INVALID_DATA && results.Data().empty();
    if (fault || !results.Exported().empty() || results.Size() > kMaxAnswer) {
        context.TakeBackExported(results);
        writer.WriteU8(0);
        return;
    }
    writer.WriteU8(1);
    writer.WriteU32(method);
    writer.WriteSizedBytes(call.data(), static_cast<std::uint32_t>(call.size()));
    writer.WriteI32(hr);
    writer.WriteSizedBytes(results.Data().data(), static_cast<std::uint32_t>(results.Data().size()));
}

bool AnswersAhead::Read(MessageReader& reader, IUnknown* object, REFIID iid)
{
    AnswerAhead answer;
    if (!ReadAnswerAheadFields(reader, answer))
        return false;
    // Only a proxy of the peer's object asks the peer; another object is
    // called directly and needs no answer.
    void* self = nullptr;
    if (answer.present && object && SUCCEEDED(object->QueryInterface(IID_IProxyManagerSelf, &self)) && self)
        static_cast<ProxyManager*>(static_cast<IUnknown*>(self))->TakeAnswerAhead(iid, std::move(answer));
    return true;
}

void AnswersAhead::Forget(IUnknown* object)
{
    void* self = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IProxyManagerSelf, &self)) && self)
        static_cast<ProxyManager*>(static_cast<IUnknown*>(self))->ForgetAnswerAhead();
}

} // namespace plat::rpc
