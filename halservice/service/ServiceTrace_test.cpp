// The scanner thread's trace as a user switches it on, through the tools:
// the diagnostics component registered before the scanner is installed,
// the thread's log name listed, enabled, and the service stopped and
// started again. The thread's lines are in the log from its first one.
#include "platform/base/strings.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempSystemRoot.h"
#include "tools/devinstall/testing/InstallOutput.h"
#include "tools/diagnostics/DiagnosticsLogFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using devinstall::testing::ReadDriverValue;
using plat::testing::ChildProcess;
using plat::testing::RunProgram;

constexpr const char16_t* kApplication = u"Quillbox K24 HAL";
constexpr const char16_t* kThreadName = u"QBK24 Scanner Thread";

// Polls an outside process's doing for at most 20 s.
bool Eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The scanner thread's lines in the service's log, in order, of the
// processes not among `earlier`.
std::vector<std::u16string> ThreadLines(const std::set<std::u16string>& earlier)
{
    std::vector<std::u16string> lines;
    for (const auto& record : diagnostics::ReadLogFile(kApplication)) {
        if (record.logName == kThreadName && !earlier.contains(record.processId))
            lines.push_back(record.text);
    }
    return lines;
}

std::set<std::u16string> ProcessesInTheLog()
{
    std::set<std::u16string> found;
    for (const auto& record : diagnostics::ReadLogFile(kApplication))
        found.insert(record.processId);
    return found;
}

class ServiceTraceTest : public ::testing::Test {
protected:
    // The service copy is this root's; nothing else is ended.
    void TearDown() override { plat::testing::KillProgramsRunFrom(m_root.Path()); }

    plat::testing::TempSystemRoot m_root;
};

TEST_F(ServiceTraceTest, TheScannerThreadIsListedAndTracedFromItsFirstLineAfterARestart)
{
    std::string output;
    ASSERT_EQ(RunProgram({QBK_DIAGTOOL, "register", QBK_DIAGCONFIG_LIBRARY}, &output), 0) << output;
    ChildProcess emulator({QBK_EMULATOR, "--serial", "trace01"});
    ASSERT_TRUE(emulator.Started());
    ASSERT_EQ(emulator.ReadLine().rfind("device ", 0), 0u);
    ASSERT_EQ(emulator.ReadLine().rfind("ready ", 0), 0u);
    std::string installed;
    ASSERT_EQ(RunProgram({QBK_DEVINSTALL, "install"}, &installed), 0) << installed;
    const std::string service = std::filesystem::path(ReadDriverValue(installed, "HAL_PATH")).stem().string();
    ASSERT_FALSE(service.empty()) << installed;

    // The service's scanner thread announced its name when it started.
    std::string listed;
    EXPECT_TRUE(Eventually([&] {
        RunProgram({QBK_DIAGTOOL, "list", Utf16ToUtf8(kApplication)}, &listed);
        return listed.find("  off  " + Utf16ToUtf8(kThreadName) + "\n") != std::string::npos;
    })) << listed;

    ASSERT_EQ(RunProgram({QBK_DIAGTOOL, "enable", Utf16ToUtf8(kApplication), Utf16ToUtf8(kThreadName)}, &output), 0)
        << output;
    ASSERT_EQ(RunProgram({QBK_DIAGTOOL, "levels", "7"}, &output), 0) << output;
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        ASSERT_EQ(RunProgram({QBK_SVCTOOL, "stop", service}, &output), 0) << output;
        const std::set<std::u16string> earlier = ProcessesInTheLog();
        ASSERT_EQ(RunProgram({QBK_SVCTOOL, "start", service}, &output), 0) << output;
        // The new service's thread, from its first line: entered, then the
        // search for the scanner.
        std::vector<std::u16string> lines;
        EXPECT_TRUE(Eventually([&] {
            lines = ThreadLines(earlier);
            return lines.size() >= 2;
        })) << lines.size()
            << " lines";
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], u"ScannerThread Entered");
        EXPECT_EQ(lines[1].rfind(u"USB Criteria set to PID: 0x", 0), 0u) << Utf16ToUtf8(lines[1]);
    }
}

} // namespace
