// The manager's conventions, with a source whose identity is its file name.
#include "platform/twaindsm/SourceManager.h"

#include "platform/testing/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary root with an empty "twain" folder that the manager is pointed
// at, plus an application identity that declares DF_APP2 and protocol 2.4; TearDown closes
// whatever the test left open.
class SourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::path(m_root.Path()) / "twain";
        fs::create_directories(m_folder);
        twaindsm::SetSourceFolder(m_folder.string());
        std::strcpy(m_app.ProductName, "Manager Test");
        m_app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
        m_app.ProtocolMajor = 2;
        m_app.ProtocolMinor = 4;
    }

    void TearDown() override
    {
        // The source is closed while the manager is still open, before MSG_CLOSEDSM.
        if (m_sourceOpen)
            DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
        if (m_dsmOpen) {
            EXPECT_EQ(DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
        }
    }

    // A copy of the test source under a name (relative to the folder).
    fs::path AddSource(const std::string& name)
    {
        const fs::path path = m_folder / name;
        fs::create_directories(path.parent_path());
        // Overwriting lets a test copy the same source library to a path more than once without
        // failing.
        fs::copy_file(QBK_FAKE_SOURCE, path, fs::copy_options::overwrite_existing);
        return path;
    }

    std::vector<std::string> ListedNames()
    {
        // Each call opens the manager, which lists the folder as it is now, so every source must
        // be added before this call; the flag makes TearDown close the manager.
        EXPECT_EQ(DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
        m_dsmOpen = true;
        std::vector<std::string> names;
        TW_IDENTITY identity{};
        // MSG_GETFIRST starts the walk and MSG_GETNEXT continues it until the manager answers with
        // anything but success, which ends the list; one identity record is reused for every
        // answer.
        for (TW_UINT16 msg = MSG_GETFIRST;
             DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, msg, &identity) == TWRC_SUCCESS; msg = MSG_GETNEXT)
            names.emplace_back(identity.ProductName);
        return names;
    }

    TW_UINT16 Open(const char* productName)
    {
        // The record is cleared so that only the product name chooses the source to open.
        m_source = TW_IDENTITY{};
        std::strcpy(m_source.ProductName, productName);
        const TW_UINT16 rc = DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source);
        // Only a successful open is remembered, so TearDown never closes a source that did not
        // open.
        m_sourceOpen = rc == TWRC_SUCCESS;
        return rc;
    }

    TW_UINT16 Enable()
    {
        // A zeroed record asks for no user interface and gives no parent window.
        TW_USERINTERFACE ui{};
        return DSM_Entry(&m_app, &m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }

    plat::testing::TempSystemRoot m_root;
    fs::path m_folder;
    TW_IDENTITY m_app{};
    TW_IDENTITY m_source{};
    bool m_dsmOpen = false;
    bool m_sourceOpen = false;
};

// Of the rest, each breaks one listing rule: a protocol outside the accepted ranges, missing
// groups, an upper-case ".DS", no ".ds" at all, a file that is not a library, a link to a file,
// and a real source reached only through a linked folder.
TEST_F(SourceManagerTest, ListsUsableSourcesFromRegularDsFilesInRealFolders)
{
    AddSource("alpha.40000003.2.4.ds");
    AddSource("sub/deeper/beta.3.1.9.ds");
    AddSource("protocol14.3.1.4.ds");
    AddSource("protocol192.3.1.92.ds");
    AddSource("protocol30.3.3.0.ds");
    AddSource("nogroups.1.2.4.ds");
    AddSource("upper.3.2.4.DS");
    AddSource("library.so");
    std::ofstream(m_folder / "notelf.3.2.4.ds") << "not a library";
    fs::create_symlink(m_folder / "alpha.40000003.2.4.ds", m_folder / "linked.3.2.4.ds");
    const fs::path outside = fs::path(m_root.Path()) / "outside";
    fs::create_directories(outside);
    fs::copy_file(QBK_FAKE_SOURCE, outside / "throughlink.3.2.4.ds");
    fs::create_directory_symlink(outside, m_folder / "linkedfolder");

    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"alpha", "beta"}));
}

// Sources of one name (copies of one source for two scanners) are told
// apart by the files the manager loads them from.
TEST_F(SourceManagerTest, EachListedSourceHasItsFile)
{
    // Two copies with one product name in separate sub-folders are both listed, and only their
    // paths differ.
    const fs::path first = AddSource("a/same.3.2.4.ds");
    const fs::path second = AddSource("b/same.3.2.4.ds");
    ASSERT_EQ(ListedNames(), (std::vector<std::string>{"same", "same"}));
    std::vector<std::string> files;
    TW_IDENTITY identity{};
    for (TW_UINT16 msg = MSG_GETFIRST;
         DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, msg, &identity) == TWRC_SUCCESS; msg = MSG_GETNEXT)
        files.push_back(twaindsm::SourcePath(identity.Id));
    EXPECT_EQ(files, (std::vector<std::string>{first.string(), second.string()}));
    // No listed source has the Id 0, so its path is empty.
    EXPECT_EQ(twaindsm::SourcePath(0), "");
}

TEST_F(SourceManagerTest, ListsAtMostFortyNineSources)
{
    // With 60 copies against kMaxSources of 49, 11 must be left out.
    for (int i = 0; i < 60; ++i)
        AddSource("s" + std::to_string(100 + i) + ".3.2.4.ds");
    EXPECT_EQ(ListedNames().size(), twaindsm::kMaxSources);
}

// The test source opens only when the entry point reached it exactly when
// it asked for one; its library is loaded only while it is open.
TEST_F(SourceManagerTest, OnlyASecondGenerationSourceGetsTheEntryPointBeforeOpening)
{
    const fs::path ds2 = AddSource("second.40000003.2.4.ds");
    AddSource("first.3.1.9.ds");
    ASSERT_EQ(ListedNames().size(), 2u);
    // RTLD_NOLOAD only finds a library that is already loaded and never loads it, so null here
    // means that listing unloaded the source.
    EXPECT_EQ(dlopen(ds2.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "listing unloads each source";
    // Each source is closed before the next one opens, because only one source may be open at a
    // time.
    for (const char* name : {"second", "first"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Open(name), TWRC_SUCCESS);
        EXPECT_STREQ(m_source.ProductName, name);
        EXPECT_EQ(DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source), TWRC_SUCCESS);
        m_sourceOpen = false;
    }
    EXPECT_EQ(dlopen(ds2.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "closing unloads the source";
}

// A plain function pointer carries no context, so the callback records into a global.
TW_UINT16 g_notified = MSG_NULL;

TW_UINT16 RecordNotification(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF)
{
    if (dg == DG_CONTROL && dat == DAT_NULL)
        g_notified = msg;
    return TWRC_SUCCESS;
}

TEST_F(SourceManagerTest, NotificationsReachTheCallbackOrTheNextEvent)
{
    AddSource("notifier.40000003.2.4.ds");
    ASSERT_EQ(ListedNames().size(), 1u);

    // No callback: the message waits for the application's event loop.
    ASSERT_EQ(Open("notifier"), TWRC_SUCCESS);
    // The expectations below show that the test source answers MSG_ENABLEDS with MSG_XFERREADY.
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    TW_EVENT event{};
    // The waiting message comes out as this event's TWMessage with TWRC_DSEVENT; the second call
    // finds nothing left and gets TWRC_NOTDSEVENT.
    EXPECT_EQ(DSM_Entry(&m_app, &m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
    EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
    EXPECT_EQ(DSM_Entry(&m_app, &m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);

    // A registered callback is called at once.
    TW_CALLBACK2 callback{};
    // TW_CALLBACK2 keeps the procedure as a TW_MEMREF, so the function pointer is cast to that
    // type.
    callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&RecordNotification);
    ASSERT_EQ(DSM_Entry(&m_app, &m_source, DG_CONTROL, DAT_CALLBACK2, MSG_REGISTER_CALLBACK, &callback), TWRC_SUCCESS);
    // The global is reset so that only the notification from this second enable is counted.
    g_notified = MSG_NULL;
    ASSERT_EQ(Enable(), TWRC_SUCCESS);
    EXPECT_EQ(g_notified, MSG_XFERREADY);
}

TEST_F(SourceManagerTest, HandsOutPlainPointerMemoryFunctions)
{
    // This call is made only to open the manager, and the list it returns is ignored.
    ListedNames();
    TW_ENTRYPOINT entry{};
    ASSERT_EQ(DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_SUCCESS);
    // The record is packed: its members are read by copy, not by reference.
    const TW_UINT32 size = entry.Size;
    const DSMENTRYPROC entryProc = entry.DSM_Entry;
    EXPECT_EQ(size, sizeof(TW_ENTRYPOINT));
    EXPECT_EQ(entryProc, &DSM_Entry);
    TW_HANDLE handle = entry.DSM_MemAllocate(16);
    ASSERT_NE(handle, nullptr);
    // A handle is a plain pointer, so locking it gives back the same address.
    EXPECT_EQ(entry.DSM_MemLock(handle), handle);
    // The last of the 16 bytes is read to show that the block is zero-filled.
    EXPECT_EQ(static_cast<const char*>(handle)[15], 0);
    entry.DSM_MemUnlock(handle);
    entry.DSM_MemFree(handle);
}

TEST_F(SourceManagerTest, RefusesAnUnknownSourceAndSaysWhy)
{
    AddSource("known.3.2.4.ds");
    ListedNames();
    EXPECT_EQ(Open("unknown"), TWRC_FAILURE);
    TW_STATUS status{};
    ASSERT_EQ(DSM_Entry(&m_app, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    // A DAT_STATUS query with no destination reports the manager's own condition code, TWCC_NODS,
    // for the name it could not find.
    EXPECT_EQ(status.ConditionCode, TWCC_NODS);
}

} // namespace
