// Answers sent ahead of their call: the sender writes only a plain answer
// of a call its stub made, and a proxy of the peer's object answers its
// first call on the reading thread from it, once, and only that call.
#include "platform/rpc/AnswersAhead.h"

#include "platform/com/ComTesting.h"
#include "platform/rpc/Connection.h"
#include "platform/rpc/ProxyManager.h"
#include "platform/rpc/testing/CountingFactory.h"
#include "platform/rpc/testing/NoObjects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plat::rpc {
namespace {

using testing::CountingFactory;
using testing::NoObjects;

TEST(AnswersAheadTest, OnlyAPlainAnswerOfACallTheStubMadeIsWritten)
{
    // No proxy-stub factory serves this IID, so Write writes only the 0 flag and calls nothing.
    const IID noStub = MakeGuid("0BADF00D-0000-4000-8000-0000000000AB");
    // The request for method 4 of IClassFactory, LockServer, is one 32-bit BOOL. The table expects
    // `locks` to reach 1 only when the stub really ran it.
    Bytes lock;
    {
        MessageWriter w;
        w.WriteI32(TRUE);
        lock = w.Data();
    }
    // One byte more than the stub reads makes it fail with no results, which Write counts as a
    // fault. The lock is then never taken.
    Bytes refused = lock;
    refused.push_back(0); // a byte the stub does not take
    const struct {
        const char* what;
        bool object;
        IID iid;
        Bytes call;
        bool written;
        int locks;
    } cases[] = {
        {"a call that answers", true, IID_IClassFactory, lock, true, 1},
        {"a call its stub refuses", true, IID_IClassFactory, refused, false, 0},
        {"an interface no stub serves", true, noStub, lock, false, 0},
        {"no object", false, IID_IClassFactory, lock, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoObjects context;
        CountingFactory object;
        MessageWriter writer;
        // Method 4 is passed in every case, so a written answer must echo 4 and the exact request
        // bytes.
        AnswersAhead::Write(context, writer, c.object ? &object : nullptr, c.iid, 4, c.call);
        EXPECT_EQ(object.locks, c.locks);
        MessageReader reader(writer.Data().data(), writer.Data().size());
        AnswerAhead answer;
        // Whatever Write decided, its output parses and is used up whole, so a reader can always
        // step past it.
        ASSERT_TRUE(ReadAnswerAheadFields(reader, answer));
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(answer.present, c.written);
        if (c.written) {
            EXPECT_EQ(answer.method, 4u);
            EXPECT_TRUE(answer.call == c.call);
            EXPECT_EQ(answer.status, S_OK);
        }
    }
}

// An answer to CreateInstance(IID_IUnknown) that the peer sent ahead.
MessageWriter AnswerToCreateInstance(HRESULT status)
{
    // The bytes Write would send for CreateInstance (method 3) asked for IID_IUnknown: flag 1,
    // method, the call's bytes, the status and empty results.
    MessageWriter call;
    call.WriteGuid(IID_IUnknown);
    MessageWriter answer;
    answer.WriteU8(1);
    answer.WriteU32(3);
    answer.WriteSizedBytes(call.Data().data(), static_cast<std::uint32_t>(call.Data().size()));
    answer.WriteI32(status);
    answer.WriteSizedBytes(nullptr, 0);
    return answer;
}

TEST(AnswersAheadTest, AProxyAnswersItsFirstCallFromItOnce)
{
    plat::testing::ComScope com;
    // A peer that is gone: a call that is not answered ahead fails.
    int fds[2];
    // Closing the peer's end leaves a connection whose reader sees the hang-up. Waiting up to 20
    // seconds for that makes every call that goes out fail with RPC_E_DISCONNECTED.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::shared_ptr<Connection> connection = Connection::Start(fds[0]);
    close(fds[1]);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (connection->Alive() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_FALSE(connection->Alive());

    auto* manager = new ProxyManager(connection, 5, IID_IClassFactory);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(manager->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    auto create = [&](REFIID iid) {
        IUnknown* made = nullptr;
        return factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&made));
    };
    auto readAhead = [&](HRESULT status) {
        const MessageWriter answer = AnswerToCreateInstance(status);
        MessageReader reader(answer.Data().data(), answer.Data().size());
        return AnswersAhead::Read(reader, manager, IID_IClassFactory);
    };

    // The answer matches this call's method and request, so the status comes from it. The second
    // identical call finds it used up and goes out.
    ASSERT_TRUE(readAhead(E_OUTOFMEMORY));
    EXPECT_EQ(create(IID_IUnknown), E_OUTOFMEMORY) << "answered ahead";
    EXPECT_EQ(create(IID_IUnknown), RPC_E_DISCONNECTED) << "only once";

    // A request for another IID does not match, yet it still uses up the answer. The matching call
    // after it goes out and fails.
    ASSERT_TRUE(readAhead(E_OUTOFMEMORY));
    EXPECT_EQ(create(IID_IClassFactory), RPC_E_DISCONNECTED) << "another call than the one answered";
    EXPECT_EQ(create(IID_IUnknown), RPC_E_DISCONNECTED) << "no longer the first call";

    ASSERT_TRUE(readAhead(E_OUTOFMEMORY));
    AnswersAhead::Forget(manager);
    EXPECT_EQ(create(IID_IUnknown), RPC_E_DISCONNECTED) << "forgotten";

    // The answer belongs to the thread that read it, so a call from another thread goes out.
    // Forget then drops the answer on this thread too.
    ASSERT_TRUE(readAhead(E_OUTOFMEMORY));
    HRESULT elsewhere = S_OK;
    std::thread([&] { elsewhere = create(IID_IUnknown); }).join();
    EXPECT_EQ(elsewhere, RPC_E_DISCONNECTED) << "another thread's call";
    AnswersAhead::Forget(manager);

    // A flag byte of 2 is neither absent nor present, so Read reports the input as malformed.
    const Bytes malformed = {2};
    MessageReader bad(malformed.data(), malformed.size());
    EXPECT_FALSE(AnswersAhead::Read(bad, manager, IID_IClassFactory));
    factory->Release();
    manager->Release();
}

} // namespace
} // namespace plat::rpc
