// The peer's calls run on an exported object: each kind reaches the object
// or is refused as a fault, and a batch runs in order up to its first
// failure, or not at all when it cannot be taken apart.
#include "platform/rpc/RunCalls.h"

#include "platform/rpc/testing/CountingFactory.h"
#include "platform/rpc/testing/NoObjects.h"

#include <gtest/gtest.h>

#include <vector>

namespace plat::rpc {
namespace {

using testing::CountingFactory;
using testing::NoObjects;

// Used both as an interface the test object lacks and as one no stub serves, as the expected
// REGDB_E_IIDNOTREG shows.
const IID kNoStub = MakeGuid("0BADF00D-0000-4000-8000-0000000000AA");

MessageWriter Guid(REFIID iid)
{
    MessageWriter w;
    w.WriteGuid(iid);
    return w;
}

MessageWriter Count(std::uint32_t count, bool extra = false)
{
    MessageWriter w;
    w.WriteU32(count);
    // One byte past the count, so a request that reads only the count has bytes left over.
    if (extra)
        w.WriteU8(0);
    return w;
}

// A batch of LockServer calls (see WriteLockServerBatch).
MessageWriter Locks(std::uint32_t count, const std::vector<std::uint32_t>& refused = {}, std::uint32_t claimed = 0)
{
    MessageWriter w;
    testing::WriteLockServerBatch(w, count, refused, claimed);
    return w;
}

// The results of a batch: how many ran, and each one's HRESULT.
std::vector<HRESULT> BatchResults(const MessageWriter& results)
{
    MessageReader reader(results.Data().data(), results.Data().size());
    std::uint32_t ran = 0;
    std::vector<HRESULT> each;
    reader.ReadU32(ran);
    // Reads at most ran HRESULTs, stopping early if the bytes run out, so a short result shows up
    // as a shorter vector.
    for (std::int32_t hr = 0; each.size() < ran && reader.ReadI32(hr);)
        each.push_back(hr);
    return each;
}

// Each case sets the expected HRESULT and fault flag, the LockServer count, any batch results, and
// the references the export holds afterwards.
TEST(RunCallsTest, EachKindOfCallReachesTheObjectOrIsRefused)
{
    MessageWriter lock;
    lock.WriteI32(TRUE);
    const struct {
        const char* what;
        IID iid;
        std::uint32_t method;
        MessageWriter args;
        HRESULT hr;
        bool fault;
        int locks;
        std::vector<HRESULT> batch;
        std::uint32_t refsLeft;
    } cases[] = {
        {"an interface the object has", IID_IUnknown, kQueryInterface, Guid(IID_IClassFactory), S_OK, false, 0, {}, 2},
        {"one it lacks", IID_IUnknown, kQueryInterface, Guid(kNoStub), E_NOINTERFACE, false, 0, {}, 2},
        {"a question with bytes left over",
         IID_IUnknown,
         kQueryInterface,
         Count(0, true),
         RPC_E_INVALID_DATA,
         true,
         0,
         {},
         2},
        {"a method through its stub", IID_IClassFactory, 4, lock, S_OK, false, 1, {}, 2},
        {"an interface no stub serves", kNoStub, 3, lock, REGDB_E_IIDNOTREG, true, 0, {}, 2},
        {"a reference given back", IID_IUnknown, kRelease, Count(1), S_OK, false, 0, {}, 1},
        {"more given back than held", IID_IUnknown, kRelease, Count(7), S_OK, false, 0, {}, 0},
        {"a release with bytes left over", IID_IUnknown, kRelease, Count(1, true), RPC_E_INVALID_DATA, true, 0, {}, 2},
        {"a batch that works", IID_IUnknown, kCallBatch, Locks(3), S_OK, false, 3, {S_OK, S_OK, S_OK}, 2},
        {"a batch up to its first failure",
         IID_IUnknown,
         kCallBatch,
         Locks(3, {1}),
         S_OK,
         false,
         1,
         {S_OK, RPC_E_INVALID_DATA},
         2},
        {"a batch of fewer calls than it claims",
         IID_IUnknown,
         kCallBatch,
         Locks(2, {}, 3),
         RPC_E_INVALID_DATA,
         true,
         0,
         {},
         2},
    };
    // Each case gets fresh tables and a fresh object, so no case sees another's references or
    // locks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoObjects context;
        ExportTable exports;
        CountingFactory object;
        // Two Adds of the same object must share one export, found as number 1 and holding two
        // references, per the refsLeft of 2 expected where nothing is released.
        for (int reference = 0; reference < 2; ++reference) {
            object.AddRef();
            object.AddRef();
            exports.Add(&object, IID_IClassFactory, &object, 0);
        }
        const std::shared_ptr<Export> target = exports.Find(1);
        ASSERT_TRUE(target);
        MessageReader request(c.args.Data().data(), c.args.Data().size(), &context);
        MessageWriter results(&context);
        // fault starts true, so the test sees RunCall clear it only on the paths that reach the
        // object or answer.
        bool fault = true;
        EXPECT_EQ(RunCall(exports, context, target, c.iid, c.method, request, results, fault), c.hr);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(object.locks, c.locks);
        // Batch results are only read when the batch was taken apart and ran.
        if (c.iid == IID_IUnknown && c.method == kCallBatch && !c.fault) {
            EXPECT_EQ(BatchResults(results), c.batch);
        }
        EXPECT_EQ(target->refs, c.refsLeft);
        // The table is empty exactly when the export has no references left, as after more
        // references are given back than were held.
        EXPECT_EQ(exports.Empty(), c.refsLeft == 0);
        exports.Drop(target, 2);
        // After the final drop the object must be back to the single reference the test holds, so
        // every reference taken while adding and calling was released.
        EXPECT_EQ(object.refs, 1u);
    }
}

} // namespace
} // namespace plat::rpc
