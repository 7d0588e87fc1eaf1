// Every tool a user runs reads its command line the same way: --help and
// --version (-h and -V) on the output with status 0, an unknown option
// named, and neither creating anything (no system root, no registry).
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedVariable.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// One program under test: the name it starts its mistakes with, its path and its wrong-usage
// status.
struct Tool {
    const char* name;
    const char* path;
    int usageExit; // the status of a wrong command line
};

// Each tool here has a wrong-usage status of 2. The column lets the first test compare each tool
// against its own value.
const Tool kTools[] = {
    {"qbk-scanner-emu", QBK_EMULATOR, 2},
    {"devinstall", QBK_DEVINSTALL, 2},
    {"twainscan", QBK_TWAINSCAN, 2},
    {"wiascan", QBK_WIASCAN, 2},
    {"scan", QBK_SCAN, 2},
    {"dialogpictures", QBK_DIALOGPICTURES, 2},
    {"shellpage", QBK_SHELLPAGE, 2},
    {"regtool", QBK_REGTOOL, 2},
    {"svctool", QBK_SVCTOOL, 2},
    {"diagtool", QBK_DIAGTOOL, 2},
    {"scannertool", QBK_SCANNERTOOL, 2},
};

class EveryToolTest : public ::testing::Test {
protected:
    // mkdtemp replaces the six X's with a unique suffix, creates the folder and writes the name
    // back into pattern. A null return means there is no folder, and the ASSERT stops the test
    // before m_temp is used.
    void SetUp() override
    {
        char pattern[] = "/tmp/everytool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_temp = pattern;
    }
    // remove_all also takes whatever a tool left behind, including a system root if one was made.
    void TearDown() override { fs::remove_all(m_temp); }

    // The program's status; its output (with the error output when
    // `errors`) into *output.
    static int Run(std::vector<std::string> args, bool errors, std::string* output)
    {
        // With `errors`, the error output is read into the same string as the output, so a mistake
        // can be searched in one text. Without it, only the output is read, where --help and
        // --version must appear.
        plat::testing::ChildProcess child(std::move(args), errors ? plat::testing::ChildPipes::WithErrors
                                                                  : plat::testing::ChildPipes::OutputOnly);
        *output = child.RestOfOutput();
        return child.Wait();
    }

    fs::path m_temp;
};

// Every tool is run with every case: eleven tools times six options.
TEST_F(EveryToolTest, HelpAndVersionEndWellAWrongOptionIsNamedAndNothingIsCreated)
{
    const fs::path root = m_temp / "root";
    // Every child is pointed at a root under the temporary folder, which must never come into
    // being.
    const plat::testing::ScopedVariable sysroot("QBK_SYSROOT", root.string());
    const struct {
        const char* option;
        bool errors;       // the error output read too
        bool ok;           // status 0, else the tool's wrong-usage status
        const char* shown; // in what the program wrote; %s: its name
    } cases[] = {
        {"--help", false, true, "usage: "},
        {"--version", false, true, " (qbk24) "},
        {"-h", false, true, "usage: "},
        {"-V", false, true, " (qbk24) "},
        {"--bogus", true, false, ": unknown option --bogus\n"},
        {"--bogus=1", true, false, ": unknown option --bogus\n"},
    };
    for (const Tool& tool : kTools) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + " " + c.option);
            std::string output;
            EXPECT_EQ(Run({tool.path, c.option}, c.errors, &output), c.ok ? 0 : tool.usageExit) << output;
            // `shown` is searched anywhere in what was read: "usage: " for help, and for version
            // the text between the name and the rest.
            EXPECT_NE(output.find(c.shown), std::string::npos) << output;
            if (!c.ok) {
                // A start at 0 means the tool's name is the first thing written, so nothing came
                // before the mistake.
                EXPECT_EQ(output.rfind(tool.name, 0), 0u) << "the mistake comes first, named by the tool: " << output;
            }
            // This is checked after each run, so the trace names the first option that created the
            // root.
            EXPECT_FALSE(fs::exists(root)) << "the command line alone created the system root";
        }
    }
}

// Each bad value must be named with its option and with the set or range that is taken.
TEST_F(EveryToolTest, AWrongValueIsNamedWithTheValuesTaken)
{
    const plat::testing::ScopedVariable sysroot("QBK_SYSROOT", (m_temp / "root").string());
    const struct {
        std::vector<std::string> args;
        const char* shown;
    } cases[] = {
        {{QBK_TWAINSCAN, "--dpi", "30"}, "twainscan: --dpi: 30 is not one of 100, 150, 200, 300, 400, 500, 600\n"},
        {{QBK_TWAINSCAN, "--pixel=grey"}, "twainscan: --pixel: grey is not one of bw, gray, color\n"},
        {{QBK_TWAINSCAN, "--out"}, "twainscan: --out needs a value\n"},
        {{QBK_SCAN, "--bits", "4"}, "scan: --bits: 4 is not one of 1, 8, 24\n"},
        {{QBK_SCAN, "--dpi=1200"}, "scan: --dpi: 1200 is not a number from 50 to 600\n"},
        {{QBK_WIASCAN, "--batch-start", "0", "acquire", "."}, "wiascan: --batch-start: 0 is not a number from 1"},
        {{QBK_SVCTOOL, "create", "A", "/bin/true", "--start", "sometimes"},
         "svctool: --start: sometimes is not one of auto, demand, disabled\n"},
        {{QBK_EMULATOR, "--vid", "xyz"}, "qbk-scanner-emu: --vid: xyz is not a USB id in hex (0abc)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::string output;
        // Only a failing status is required here; the exact status is fixed by the other tests.
        EXPECT_NE(Run(c.args, true, &output), 0) << output;
        // The expected text must start the combined output. The wiascan case stops at "from 1",
        // leaving its upper end unchecked.
        EXPECT_EQ(output.rfind(c.shown, 0), 0u) << output;
    }
}

// A mistyped command or value is named with what is taken instead, in one
// line and a pointer to --help, before the tool touches a scanner, a
// service or the system root; nothing on the output.
TEST_F(EveryToolTest, AMistakeIsNamedWithWhatIsTakenBeforeAnythingIsTouched)
{
    // RunApart returns the output and the error output apart, so the error output must be exactly
    // the mistake line plus the pointer, and the output must be empty.
    const fs::path root = m_temp / "root";
    const plat::testing::ScopedVariable sysroot("QBK_SYSROOT", root.string());
    const struct {
        std::vector<std::string> args;
        const char* said; // the first line of the error output
    } cases[] = {
        {{QBK_DIAGTOOL, "frob"},
         "diagtool: unknown command frob (register, unregister, list, enable, disable or levels)"},
        {{QBK_DIAGTOOL, "levels", "abc"},
         "diagtool: levels: abc is not a level mask (a sum of 1 errors, 2 warnings, 4 traces, as a number or 0x hex: "
         "7 for all)"},
        {{QBK_SCANNERTOOL, "frob"},
         "scannertool: unknown command frob (list, ready, inquiry, counter, keys, document, buffer, support, sense, "
         "stop)"},
        {{QBK_WIASCAN, "frob"},
         "wiascan: unknown command frob (acquire, capabilities, command, connect, disconnect, event, list, lock, set, "
         "unlock or shell)"},
        {{QBK_WIASCAN, "acquire", ".", "dpi"},
         "wiascan: not an acquire option: dpi (callback, file, pages=N, duplex=0|1, type=color|gray|bw, dpi=N, "
         "width=PIXELS, height=LINES, buffer=BYTES, driver-buffer, cancel=PAGE, batch-start=N, force)"},
        {{QBK_EMULATOR, "--sheets", "abc"}, "qbk-scanner-emu: --sheets: abc is not a number from 0 to 100000"},
        {{QBK_EMULATOR, "control", "--serial", "qbk0001"},
         "qbk-scanner-emu: control takes a LINE: load N [length=L] [code=C], fault KIND [sheet=N] [offset=N] "
         "[count=N] [opcode=N] [ascq=N], cover open, cover closed, key ACTION KEY, unplug, replug, max-read N, status"},
        {{QBK_EMULATOR, "control", "--serial"}, "qbk-scanner-emu: control: --serial needs a value"},
        {{QBK_TWAINSCAN, "--dpi", "30"}, "twainscan: --dpi: 30 is not one of 100, 150, 200, 300, 400, 500, 600"},
        {{QBK_TWAINSCAN, "scans"}, "twainscan: unexpected scans (twainscan takes options only)"},
        {{QBK_SVCTOOL, "frob"}, "svctool: unknown command frob (create, start, stop, query or delete)"},
        {{QBK_REGTOOL, "frob"}, "regtool: unknown command frob (query, set, delete, export, register or unregister)"},
        {{QBK_DEVINSTALL, "frob"}, "devinstall: unknown command frob (install or remove)"},
        {{QBK_SHELLPAGE, "frob"}, "shellpage: unknown command frob (page, window or icon)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const plat::testing::ProgramOutputs run = plat::testing::RunApart(c.args);
        EXPECT_EQ(run.exitCode, 2);
        const std::string name = fs::path(c.args[0]).filename().string();
        // The pointer names the program by the file name of its path, without the folders.
        EXPECT_EQ(run.err, c.said + std::string("\nTry '") + name + " --help' for more information.\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(root)) << "the mistake was found after the system root was made";
        // The root is removed after each case, so that a root one case made is not blamed on the
        // next.
        fs::remove_all(root);
    }
}

// The tools that write pictures keep those of an earlier run, and write
// only into a folder that is there, as the scanning tools keep pages: the
// refusal comes before any scanner is looked for, and leaves every file as
// it was.
TEST_F(EveryToolTest, PicturesOfAnEarlierRunAreReplacedOnlyWhenAsked)
{
    // Only refusals are run: each case must end with 1 and leave the three files with their
    // earlier contents.
    const plat::testing::ScopedVariable sysroot("QBK_SYSROOT", (m_temp / "root").string());
    const fs::path out = m_temp / "out";
    fs::create_directories(out);
    // These are the files the error messages name for each command: page.png for page and window,
    // icon-32.png for icon, dialog-1-profiles.png for dialogpictures. Each case therefore meets a
    // file that is already there.
    for (const char* name : {"page.png", "icon-32.png", "dialog-1-profiles.png"})
        std::ofstream(out / name) << "earlier";
    // This folder is never made. The cases that name it expect "does not exist", and the check
    // below shows that no tool created it.
    const std::string missing = (m_temp / "missing").string();
    const std::string o = out.string();
    const struct {
        std::vector<std::string> args;
        std::string said; // the whole error output
    } cases[] = {
        {{QBK_SHELLPAGE, "page", o + "/page.png"},
         "shellpage: " + o + "/page.png is there already; --force replaces it\n"},
        {{QBK_SHELLPAGE, "page", missing + "/page.png"}, "shellpage: the folder " + missing + " does not exist\n"},
        {{QBK_SHELLPAGE, "window", "--capture", o + "/page.png"},
         "shellpage: " + o + "/page.png is there already; --force replaces it\n"},
        {{QBK_SHELLPAGE, "icon", o}, "shellpage: " + o + "/icon-32.png is there already; --force replaces it\n"},
        {{QBK_SHELLPAGE, "icon", missing}, "shellpage: the folder " + missing + " does not exist\n"},
        {{QBK_DIALOGPICTURES, "--out", o},
         "dialogpictures: " + o + "/dialog-1-profiles.png is there already; --force replaces it\n"},
        {{QBK_DIALOGPICTURES, "--out", missing}, "dialogpictures: the folder " + missing + " does not exist\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const plat::testing::ProgramOutputs run = plat::testing::RunApart(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.said);
        EXPECT_EQ(run.out, "");
        // The folder is listed after each case. The names are sorted because directory_iterator
        // gives no order, and each file must still hold "earlier".
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(out)) {
            files.push_back(entry.path().filename().string());
            std::ifstream file(entry.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "earlier") << entry.path();
        }
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"dialog-1-profiles.png", "icon-32.png", "page.png"}));
        EXPECT_FALSE(fs::exists(missing));
        // No system root may appear either, so the refusal came before any scanner was looked for.
        EXPECT_FALSE(fs::exists(m_temp / "root"));
    }
}

} // namespace
