// The objects a connection shares with its peer: an object exported is one
// export counted per reference, let go of once with its last reference
// however the references come back, and a closed table hands back all and
// exports nothing more; the peer's object has one manager while it lives.
#include "platform/rpc/ObjectTables.h"

#include "platform/com/ComTesting.h"
#include "platform/rpc/Connection.h"
#include "platform/rpc/ProxyManager.h"
#include "platform/rpc/testing/CountingFactory.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace plat::rpc {
namespace {

using testing::CountingFactory;

// Exports `object` once more on the calling thread (0: not an apartment's):
// the references the table takes from the caller.
std::shared_ptr<Export> AddOnce(ExportTable& table, CountingFactory& object)
{
    object.AddRef(); // the identity
    object.AddRef(); // the interface
    return table.Add(&object, IID_IClassFactory, &object, 0);
}

TEST(ExportTableTest, AnObjectIsOneExportLetGoOfWithItsLastReference)
{
    ExportTable table;
    CountingFactory object;
    const std::shared_ptr<Export> first = AddOnce(table, object);
    ASSERT_TRUE(first);
    EXPECT_EQ(AddOnce(table, object), first) << "the same identity, the same export";
    EXPECT_EQ(first->refs, 2u);
    EXPECT_EQ(object.refs, 3u) << "the table keeps one identity and one interface";
    EXPECT_EQ(table.Find(first->id), first);

    // References come back as the peer gives them back, or as messages that
    // carried them never go out; more than were given counts as all.
    AddOnce(table, object);
    table.TakeBack(first->id);
    table.Drop(first, 1);
    EXPECT_EQ(object.refs, 3u);
    EXPECT_FALSE(table.Empty());
    table.Drop(first, 1000);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.Find(first->id), nullptr);
    table.Drop(first, 1); // once gone, nothing more happens
    table.TakeBack(first->id);
    EXPECT_EQ(object.refs, 1u);

    // Exported again, it is a new export.
    const std::shared_ptr<Export> again = AddOnce(table, object);
    EXPECT_NE(again->id, first->id);
    table.TakeBack(again->id);
    EXPECT_EQ(object.refs, 1u);
}

TEST(ExportTableTest, AClosedTableHandsEverythingBackAndExportsNothingMore)
{
    ExportTable table;
    CountingFactory one;
    CountingFactory other;
    const std::shared_ptr<Export> first = AddOnce(table, one);
    AddOnce(table, one);
    const std::shared_ptr<Export> second = AddOnce(table, other);
    std::map<std::uint64_t, std::shared_ptr<Export>> left = table.Close();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[first->id], first);
    EXPECT_EQ(left[second->id], second);
    EXPECT_TRUE(table.Empty());
    for (auto& entry : left)
        entry.second->ReleasePointers();
    EXPECT_EQ(one.refs, 1u);
    EXPECT_EQ(other.refs, 1u);

    one.AddRef();
    one.AddRef();
    EXPECT_EQ(table.Add(&one, IID_IClassFactory, &one, 0), nullptr);
    EXPECT_EQ(one.refs, 3u) << "the caller still owns its references";
    one.Release();
    one.Release();
}

TEST(ProxyTableTest, ThePeersObjectHasOneManagerWhileItLives)
{
    plat::testing::ComScope com;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::shared_ptr<Connection> connection = Connection::Start(fds[0]);
    connection->Shutdown(); // the managers' last releases go nowhere
    close(fds[1]);

    ProxyTable table;
    int made = 0;
    auto make = [&] {
        ++made;
        return new ProxyManager(connection, 5, IID_IClassFactory);
    };
    ProxyManager* first = table.Acquire(5, make);
    ProxyManager* again = table.Acquire(5, make);
    EXPECT_EQ(again, first);
    EXPECT_EQ(made, 1);
    ProxyManager* other = table.Acquire(6, make);
    EXPECT_NE(other, first);
    EXPECT_EQ(made, 2);

    table.Forget(5, other); // not its manager: nothing changes
    EXPECT_EQ(table.Acquire(5, make), first);
    EXPECT_EQ(made, 2);
    // A manager forgets itself before its last reference goes.
    first->Release();
    first->Release();
    table.Forget(5, first);
    first->Release();
    table.Forget(6, other);
    other->Release();
    EXPECT_TRUE(table.Empty());
}

} // namespace
} // namespace plat::rpc
