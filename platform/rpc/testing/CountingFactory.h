// A class factory on a test's stack that only counts its references, so a
// test sees when every peer has let go of it, and counts its LockServer
// calls and notes the thread that made the last.
#pragma once

#include "platform/base/unknwn.h"
#include "platform/com/objbase.h"
#include "platform/rpc/Wire.h"

#include <algorithm>
#include "platform/base/winerror.h"

#include <atomic>
#include <thread>
#include <vector>

namespace plat::rpc::testing {

class CountingFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override
    {
        lockedOn = std::this_thread::get_id();
        ++locks;
        return S_OK;
    }

    std::atomic<ULONG> refs{1};
    std::atomic<std::thread::id> lockedOn{};
    std::atomic<int> locks{0};
};

// The calls of a CallBatch (kCallBatch's arguments) of `count`
// LockServer(TRUE) calls: those whose index is in `refused` carry a byte
// too many, which the stub refuses; `claimed`, when not 0, overstates how
// many calls there are.
inline void WriteLockServerBatch(MessageWriter& writer, std::uint32_t count,
                                 const std::vector<std::uint32_t>& refused = {}, std::uint32_t claimed = 0)
{
    writer.WriteU32(claimed ? claimed : count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool extra = std::find(refused.begin(), refused.end(), i) != refused.end();
        writer.WriteGuid(IID_IClassFactory);
        writer.WriteU32(4);
        writer.WriteU32(extra ? 5 : 4);
        writer.WriteI32(TRUE);
        if (extra)
            writer.WriteU8(0);
    }
}

} // namespace plat::rpc::testing
