// A marshalling context for calls that pass no objects.
#pragma once

#include "platform/rpc/rpcproxy.h"

namespace plat::rpc::testing {

class NoObjects final : public MarshalContext {
public:
    HRESULT WriteInterface(MessageWriter&, REFIID, IUnknown*) override { return E_NOTIMPL; }
    HRESULT ReadInterface(MessageReader&, REFIID, void**) override { return E_NOTIMPL; }
    void TakeBackExported(const MessageWriter&) override {}
};

} // namespace plat::rpc::testing
