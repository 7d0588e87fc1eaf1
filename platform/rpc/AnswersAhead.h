// Answers that travel ahead of the call they answer (see
// MarshalContext::WriteAnswerAhead): the sender makes the receiver's first
// call on an object it passes, a call that only reads, and sends the
// answer with the object's reference; the receiver's proxy of the object
// answers that one call from it, on the thread that read it.
#pragma once

#include "platform/rpc/rpcproxy.h"

namespace plat::rpc {

struct AnswersAhead {
    // Makes method `method` of `iid` on `object` with the request `call`
    // through the interface's stub, as the peer would, and writes its
    // answer; a flag byte of 0 instead when no plain answer came (a fault,
    // references handed over, more than a getter's answer) or none could
    // be asked for. `context` takes back what the answer handed over.
    static void Write(MarshalContext& context, MessageWriter& writer, IUnknown* object, REFIID iid,
                      std::uint32_t method, const Bytes& call);
    // Reads what Write wrote after the reference to `object` just read;
    // when `object` is a proxy of the peer's object, it keeps the answer
    // for its first call on this thread. False when malformed.
    static bool Read(MessageReader& reader, IUnknown* object, REFIID iid);
    // The call it was for is over: a proxy drops an answer left unused.
    static void Forget(IUnknown* object);
};

} // namespace plat::rpc
