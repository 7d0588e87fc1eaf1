// The runtime's side of a CallBatch: the calls held for one proxy.
#pragma once

#include "platform/rpc/CallBatch.h"
#include "platform/rpc/rpcproxy.h"

#include <vector>

namespace plat::rpc {

class ProxyManager;

struct CallBatchState {
    struct Held {
        IID iid;
        std::uint32_t method;
        MessageWriter request;
    };

    ProxyManager* manager = nullptr; // AddRef'd; null for an object of this process
    CallBatchState* outer = nullptr;
    std::vector<Held> calls;
    HRESULT failure = S_OK; // the first failure, once known
    HRESULT last = S_OK;    // the result of the last call that ran
    bool ran = false;

    // The batch of the calling thread that holds calls for `manager`.
    static CallBatchState* For(const ProxyManager* manager);
    // Keeps a call without outputs: its status is S_OK, or the failure of
    // an earlier call (it is then never sent).
    void Hold(REFIID iid, std::uint32_t method, MessageWriter& request, HRESULT& status);
    // Sends the held calls as one; their outcome goes into failure and last.
    void Flush();
    // Sends the held calls ahead of the reply to the call the thread serves
    // (see CallBatch::FinishAsResult); false when they went as Flush sends
    // them, or there were none.
    bool FlushAhead();
    // Takes in the outcome of `count` calls sent as one: `hr`, the call's
    // own, then `results` (u32 number of calls that ran, then the HRESULT
    // of each; only the last may have failed).
    void Record(HRESULT hr, const Bytes& results, std::size_t count);
    // What the batch comes to when the caller's code came to `hr`: the
    // first failure among the calls; else, when `hr` succeeded and calls
    // ran, the last one's own result; else `hr`.
    HRESULT Outcome(HRESULT hr) const;

private:
    MessageWriter TakeRequest();
    void Send(const MessageWriter& request, std::size_t count);
};

} // namespace plat::rpc
