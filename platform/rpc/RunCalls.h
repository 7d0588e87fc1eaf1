// Running the peer's calls on an object this process exported, on the
// object's own thread: a remote QueryInterface, a release of references, a
// batch of calls without outputs (see CallBatch), or a method through its
// interface's stub.
#pragma once

#include "platform/rpc/ObjectTables.h"
#include "platform/rpc/rpcproxy.h"

#include <memory>

namespace plat::rpc {

// One call of the peer on `target`, its object of `exports`, its objects
// passed through `context`. `fault` stays set when the call never reached
// the object (or its arguments could not be taken apart).
HRESULT RunCall(ExportTable& exports, MarshalContext& context, const std::shared_ptr<Export>& target, REFIID iid,
                std::uint32_t method, MessageReader& request, MessageWriter& results, bool& fault);

// The calls of a batch: all are taken apart before any runs; they run in
// order up to the first failure. The results say how many ran and what
// each returned.
HRESULT RunBatch(MarshalContext& context, const std::shared_ptr<Export>& target, MessageReader& request,
                 MessageWriter& results, bool& fault);

} // namespace plat::rpc
