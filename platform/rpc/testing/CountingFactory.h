// A class factory on a test's stack that only counts its references, so a
// test sees when every peer has let go of it, and counts its LockServer
// calls and notes the thread that made the last.
#pragma once

#include "platform/base/unknwn.h"
#include "platform/base/winerror.h"

#include <atomic>
#include <thread>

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

} // namespace plat::rpc::testing
