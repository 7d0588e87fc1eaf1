// The installed source loaded into this process by the manager, as often
// as an application lists and opens it: nothing may stay behind.
#include "platform/twaindsm/SourceManager.h"
#include "tools/twainscan/ScanJob.h"
#include "tools/twainscan/TwainSession.h"
#include "tools/twainscan/testing/InstalledSourceTest.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using twainscan::testing::InstalledSourceTest;

// The threads and open files of this process; the wake descriptors
// (eventfds) apart, since a thread makes those for its own waits the first
// time it needs them (which, for a connection's reader thread, depends on
// how the frames come) and keeps them while it lives: at most two each,
// its waits' and its message queue's.
struct ProcessSnapshot {
    size_t threads = 0;
    size_t files = 0;
    size_t wakeFiles = 0;

    static ProcessSnapshot Now()
    {
        ProcessSnapshot now;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
            ++now.threads;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error).string() == "anon_inode:[eventfd]")
                ++now.wakeFiles;
            else
                ++now.files;
        }
        return now;
    }

    // Holds no more than `other`, but for the wake descriptors its living
    // threads may have made since.
    bool operator<=(const ProcessSnapshot& other) const
    {
        return threads <= other.threads && files <= other.files &&
               (wakeFiles <= other.wakeFiles || wakeFiles <= 2 * threads);
    }

    // The snapshot once it holds no more than `before`, or after 10 s,
    // whatever it is then: a connection's threads end on their own a
    // moment after the connection closes, and a thread that is ending still
    // counts (in `before` too, which is why this is not equality).
    static ProcessSnapshot NoMoreThan(const ProcessSnapshot& before)
    {
        ProcessSnapshot now = Now();
        for (int i = 0; i < 1000 && !(now <= before); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = Now();
        }
        return now;
    }
};

void PrintTo(const ProcessSnapshot& snapshot, std::ostream* out)
{
    *out << snapshot.threads << " threads, " << snapshot.files << " open files, " << snapshot.wakeFiles
         << " wake descriptors";
}

class SourceCyclesTest : public InstalledSourceTest {
protected:
    std::string Copy() const { return (ManagerFolder() / "RNX" / "QBK24_0000.ds").string(); }

    bool Loaded() const
    {
        void* handle = dlopen(Copy().c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }

    // Opens the manager (which loads, asks and unloads every source) and
    // closes it again; the number of sources listed.
    size_t ListOnce()
    {
        twainscan::TwainSession session;
        return session.OpenManager(ManagerFolder().string()) ? session.Sources().size() : 0;
    }

    // Opens the source, scans one page and closes it again.
    void ScanOnePage()
    {
        twainscan::TwainSession session;
        ASSERT_TRUE(session.OpenManager(ManagerFolder().string()));
        ASSERT_TRUE(session.OpenSource("")) << session.ConditionCode();
        twainscan::ScanSettings settings;
        settings.pixelType = TWPT_GRAY;
        settings.resolution = 100;
        settings.duplex = false;
        settings.pages = 1;
        settings.outFolder = m_root.Path();
        std::FILE* sink = std::fopen("/dev/null", "w");
        EXPECT_EQ(twainscan::RunScan(session, settings, sink, stderr), 1);
        std::fclose(sink);
    }
};

TEST_F(SourceCyclesTest, LoadListUnloadCyclesAndScansLeaveNothingBehind)
{
    Install(2);
    ASSERT_EQ(ListOnce(), 1u);
    const ProcessSnapshot listed = ProcessSnapshot::Now();
    for (int cycle = 0; cycle < 10; ++cycle)
        ASSERT_EQ(ListOnce(), 1u);
    EXPECT_LE(ProcessSnapshot::NoMoreThan(listed), listed);
    EXPECT_FALSE(Loaded());

    // The first scan connects this process to the hardware service for
    // good; a second one, and listing after it, add nothing.
    ScanOnePage();
    EXPECT_FALSE(Loaded());
    const ProcessSnapshot scanned = ProcessSnapshot::Now();
    ScanOnePage();
    for (int cycle = 0; cycle < 5; ++cycle)
        ASSERT_EQ(ListOnce(), 1u);
    EXPECT_LE(ProcessSnapshot::NoMoreThan(scanned), scanned);
    EXPECT_FALSE(Loaded());
}

} // namespace
