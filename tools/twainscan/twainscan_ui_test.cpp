// twainscan and a GTK application with the source's dialog on a display
// (Xvfb), as a person uses it: Enter in the dialog (its default button,
// Scan) brings the pages, Esc in the progress dialog aborts a scan, Esc in
// the dialog closes it and the application ends. Neither application runs
// a message loop for the source's windows: they run on a loop of the
// source's own (twainscan, a console application) or inside the
// application's GLib main loop (the GTK application). The keys are sent to
// the windows by xdotool, through the X server.
#include "platform/testing/Sanitizers.h"
#include "platform/testing/XvfbDisplay.h"
#include "platform/windows.h"
#include "tools/twainscan/testing/InstalledSourceTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using twainscan::testing::InstalledSourceTest;

// xdotool on the visible window whose title matches `title`, once it is
// there: focused, then one command ("key", "Return" or "type", "Office":
// a text to type takes every word after it), sent as the keyboard's own
// input to the focused window. Finding and focusing the window is tried
// again for at most 30 s (a search may meet a window that goes while it
// looks); the command is sent once, never again: a key sent twice would
// act twice, and a key that ends its window (Esc, Abort Scan) would go to
// whatever has the focus next.
bool OnWindow(const std::string& title, const std::vector<std::string>& command)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::vector<std::string> focus{
        "/usr/bin/timeout", "10",  "/usr/bin/xdotool", "search", "--sync", "--onlyvisible",
        "--name",           title, "windowfocus",      "--sync"};
    std::vector<std::string> act{"/usr/bin/timeout", "10", "/usr/bin/xdotool"};
    act.insert(act.end(), command.begin(), command.end());
    std::string output;
    while (std::chrono::steady_clock::now() < limit) {
        if (plat::testing::RunProgram(focus, &output) == 0)
            return plat::testing::RunProgram(act, &output) == 0;
    }
    return false;
}

// The settings dialog takes the key.
bool PressKey(const std::string& key) { return OnWindow("Scan Settings", {"key", key}); }

// The child's output through the first line that starts with `start`.
bool ReadUntil(plat::testing::ChildProcess& child, const std::string& start, std::string* seen)
{
    const std::string text = child.ReadThrough(start);
    *seen += text;
    return text.rfind(start, 0) == 0 || text.find("\n" + start) != std::string::npos;
}

// The user's folder of `csidl`, in the test's system root.
fs::path UserFolder(int csidl)
{
    char folder[MAX_PATH] = {};
    return SHGetSpecialFolderPathA(nullptr, folder, csidl | CSIDL_FLAG_CREATE, TRUE) ? fs::path(folder) : fs::path();
}

// Whether `done` holds within 30 s of real time (twainscan writes the files
// in a process of its own), looking every 10 ms.
bool Eventually(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        usleep(10000);
    }
    return true;
}

// The pages written into `folder`.
int CountPages(const fs::path& folder)
{
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        pages += entry.path().extension() == ".tif" ? 1 : 0;
    return pages;
}

// A scanner installed and a display (Xvfb) to show the dialogs on.
class DialogTest : public InstalledSourceTest {
protected:
    void SetUp() override
    {
        InstalledSourceTest::SetUp();
        if (plat::testing::XvfbDisplay::ServerProgram().empty() || access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/deps.sh installs them): no display for the "
                            "dialog";
        std::string why;
        ASSERT_NE(plat::testing::XvfbDisplay::ForProcess(&why), nullptr) << why;
    }

    // An application started with `args` that has opened the source's
    // dialog (it says so); what it printed meanwhile is in m_seen.
    std::unique_ptr<plat::testing::ChildProcess> StartWithDialog(const std::vector<std::string>& args)
    {
        auto child = std::make_unique<plat::testing::ChildProcess>(args, plat::testing::ChildPipes::WithErrors);
        EXPECT_TRUE(child->Started());
        EXPECT_TRUE(ReadUntil(*child, "the source's dialog is open", &m_seen)) << m_seen;
        return child;
    }

    // twainscan with its dialog on the manager's folder.
    std::unique_ptr<plat::testing::ChildProcess> StartTwainscan(std::vector<std::string> args)
    {
        args.insert(args.begin(), {QBK_TWAINSCAN, "--folder", ManagerFolder().string(), "--ui"});
        return StartWithDialog(args);
    }

    // Closes the dialog by Esc: the application ends, with status 0.
    void CloseTheDialog(plat::testing::ChildProcess& child)
    {
        ASSERT_TRUE(PressKey("Escape"));
        m_seen += child.RestOfOutput();
        EXPECT_EQ(child.Wait(), 0) << m_seen;
    }

    std::string m_seen;
};

// twainscan waits for the source's notifications through its callback, as
// a Linux application does (no DAT_EVENT at all), or, with --pump-events,
// calls DAT_EVENT over and over as an application with a message loop for
// the source's windows does. Either way: Scan scans every sheet; Abort in
// the progress dialog stops that scan and leaves the dialog up, whose next
// Scan goes on numbering the pages; closing the dialog ends twainscan.
class DialogScanTest : public DialogTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DialogScanTest, ScanAbortAndScanAgainThenCloseTheDialog)
{
    Install(1);
    const fs::path out = fs::path(m_root.Path()) / "scans";
    fs::create_directories(out);
    std::vector<std::string> args{"--duplex", "--dpi", "100", "--out", out.string()};
    if (std::string(GetParam()) == "pump-events")
        args.push_back("--pump-events");
    auto twainscan = StartTwainscan(args);

    ASSERT_TRUE(PressKey("Return"));
    ASSERT_TRUE(ReadUntil(*twainscan, "page 2:", &m_seen)) << m_seen;

    // A feeder of 40 sheets takes far longer than the abort needs.
    LoadSheets(40);
    ASSERT_TRUE(PressKey("Return"));
    ASSERT_TRUE(ReadUntil(*twainscan, "page 4:", &m_seen)) << m_seen;
    // Abort Scan ends the scan inside a page (which the source then
    // cancels: twainscan says so) or between two (the source ends the
    // acquisition there).
    ASSERT_TRUE(OnWindow("Scan progress", {"key", "Escape"}));
    ASSERT_TRUE(ReadUntil(*twainscan, "scan ended:", &m_seen)) << m_seen;
    EXPECT_FALSE(fs::exists(out / "page-080.tif")) << m_seen;

    LoadSheets(1);
    ASSERT_TRUE(PressKey("Return"));
    const std::string next = "page " + std::to_string(CountPages(out) + 2) + ":";
    ASSERT_TRUE(ReadUntil(*twainscan, next, &m_seen)) << m_seen;
    CloseTheDialog(*twainscan);
    EXPECT_NE(m_seen.find(std::to_string(CountPages(out)) + " pages scanned"), std::string::npos) << m_seen;
}

INSTANTIATE_TEST_SUITE_P(WaitingForTheSource, DialogScanTest, ::testing::Values("callback", "pump-events"));

// The save-profile dialog is modal over the settings dialog: a key there
// meanwhile is dropped (Esc would have closed it), and the name typed into
// the save-profile dialog is saved.
TEST_F(DialogTest, TheSaveProfileDialogIsModalOverTheSettings)
{
    Install(0);
    auto twainscan = StartTwainscan({"--out", m_root.Path()});
    constexpr const char* kSave = "Save Configuration";
    ASSERT_TRUE(PressKey("alt+s"));
    ASSERT_TRUE(OnWindow(kSave, {"key", "ctrl+a"}));
    ASSERT_TRUE(PressKey("Escape"));
    ASSERT_TRUE(OnWindow(kSave, {"type", "Office"}));
    ASSERT_TRUE(OnWindow(kSave, {"key", "Return"}));
    const fs::path profile = UserFolder(CSIDL_APPDATA) / "Quorvant" / "QBK24_TWAIN" / "Office.bin";
    // Had the settings dialog taken the Esc, the source would have been
    // disabled, the save-profile dialog gone with it, and nothing saved.
    ASSERT_TRUE(Eventually([&] { return fs::is_regular_file(profile); })) << profile;
    CloseTheDialog(*twainscan);
}

// A GTK application: the source's dialog is one of its own windows and runs
// inside its main loop, on its thread, where the notifications come too.
TEST_F(DialogTest, InAGtkApplicationTheDialogRunsInsideItsMainLoop)
{
    Install(1);
    // The toolkit keeps what it allocates for the process's life.
    const plat::testing::ChildLeakCheckOff leakCheckOff;
    auto host = StartWithDialog({QBK_GTK_HOST, ManagerFolder().string()});
    ASSERT_TRUE(PressKey("Return"));
    ASSERT_TRUE(ReadUntil(*host, "page 1", &m_seen)) << m_seen; // one side: the source's defaults
    CloseTheDialog(*host);
    EXPECT_NE(m_seen.find("the dialog is a window of this application"), std::string::npos) << m_seen;
    EXPECT_EQ(m_seen.find("notified on another thread"), std::string::npos) << m_seen;
    EXPECT_NE(m_seen.find("notified on the main loop's thread"), std::string::npos) << m_seen;
    EXPECT_NE(m_seen.find("closed"), std::string::npos) << m_seen;
}

// An application that ends while the source's dialog is up, without
// disabling or closing it, ends at once and cleanly.
TEST_F(DialogTest, AnApplicationEndingWithTheDialogUpEndsCleanly)
{
    Install(0);
    const plat::testing::ChildLeakCheckOff leakCheckOff;
    auto child = StartWithDialog({QBK_EXIT_OPEN, ManagerFolder().string(), m_root.Path(), "dialog"});
    m_seen += child->RestOfOutput();
    EXPECT_EQ(child->Wait(), 0) << m_seen;
}

// Export... and Import... on the profiles tab, by keyboard alone: the file
// chooser writes the settings where the person names a file (the default
// extension added), asks before replacing it, and reads it back as a
// profile of that name.
TEST_F(DialogTest, ExportAndImportWriteAndReadAProfileThroughTheFileChooser)
{
    Install(1);
    const fs::path exported = UserFolder(CSIDL_PERSONAL) / "Office.bin";
    const fs::path profile = UserFolder(CSIDL_APPDATA) / "Quorvant" / "QBK24_TWAIN" / "Office.bin";
    ASSERT_FALSE(exported.parent_path().empty());
    // The toolkit's file chooser keeps what it allocates (GLib's quark
    // blocks, GIO's type guesses, its name completions) for the process's
    // life; a leak checker sees them without a frame of ours. The chooser's
    // path in the platform is leak-checked in process by its own test.
    const plat::testing::ChildLeakCheckOff leakCheckOff;
    auto twainscan = StartTwainscan({"--out", m_root.Path()});

    constexpr const char* kExport = "export Profile Settings";
    const auto nameTheFile = [&] {
        return PressKey("alt+e") && OnWindow(kExport, {"key", "ctrl+a"}) && OnWindow(kExport, {"type", "Office"});
    };
    ASSERT_TRUE(nameTheFile());
    ASSERT_TRUE(OnWindow(kExport, {"key", "Return"}));
    ASSERT_TRUE(Eventually([&] { return fs::is_regular_file(exported); })) << exported;
    const auto written = fs::last_write_time(exported);

    // Again: the file is there, and Yes replaces it.
    ASSERT_TRUE(nameTheFile());
    ASSERT_TRUE(OnWindow(kExport, {"key", "Return"}));
    ASSERT_TRUE(OnWindow("Confirm Save As", {"key", "Return"}));
    ASSERT_TRUE(Eventually([&] { return fs::last_write_time(exported) != written; }));

    ASSERT_TRUE(PressKey("alt+i"));
    ASSERT_TRUE(OnWindow("import Profile Settings", {"type", exported.string()}));
    ASSERT_TRUE(OnWindow("import Profile Settings", {"key", "Return"}));
    ASSERT_TRUE(Eventually([&] { return fs::is_regular_file(profile); })) << profile;
    EXPECT_EQ(fs::file_size(profile), fs::file_size(exported));
    CloseTheDialog(*twainscan);
}

// No display for the dialog: the source refuses at once (condition 2)
// rather than waiting for a person who cannot see it.
TEST_F(InstalledSourceTest, WithoutADisplayTheDialogIsRefusedAtOnce)
{
    Install(1);
    std::optional<std::string> display;
    if (const char* named = std::getenv("DISPLAY"))
        display = named;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string output;
    const int status = TwainScan({"--ui", "--out", m_root.Path()}, &output);
    if (display)
        setenv("DISPLAY", display->c_str(), 1);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("the source cannot be enabled: not enough memory, or no window for the dialog (condition 2)"),
              std::string::npos)
        << output;
    EXPECT_FALSE(fs::exists(fs::path(m_root.Path()) / "page-001.tif"));
}

} // namespace
