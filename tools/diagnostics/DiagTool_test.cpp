/*
 * Exercises RunDiagTool end to end against a real registration of the diagnostics library. Each
 * test gets its own temporary system root and a COM apartment, so registrations do not carry over
 * between tests. Run clears both streams before each call, so out and err hold only the output of
 * the latest command. The tests cover enabling and listing, level masks, usage errors with status
 * 2 and failures with status 1 when the component is missing.
 */
#include "tools/diagnostics/DiagTool.h"

#include "platform/base/winerror.h"
#include "platform/com/objbase.h"
#include "platform/testing/TempSystemRoot.h"
#include "tools/diagnostics/DiagnosticsSettings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class DiagToolTest : public ::testing::Test {
protected:
    // Both SetUp and TearDown run inside each test, after root is constructed and before it is
    // destroyed.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }

    int Run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        // Clearing the streams first lets the test compare a command's whole output exactly.
        return RunDiagTool(args, out, err);
    }

    plat::testing::TempSystemRoot root;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(DiagToolTest, EnablesDisablesAndListsNames)
{
    // The component is registered from the built library before any command that needs it.
    ASSERT_EQ(Run({"register", QBK_DIAGCONFIG_LIBRARY}), 0) << err.str();
    ASSERT_EQ(diagnostics::RegisterComponent(u"Quillbox K24 HAL", u"USB Device"), S_OK);
    ASSERT_EQ(diagnostics::RegisterComponent(u"Quillbox K24 HAL", u"USB Device.Data"), S_OK);

    // "QBK24 Device" is enabled without having been registered, and the listing below shows it
    // alongside the registered names.
    ASSERT_EQ(Run({"enable", "Quillbox K24 HAL", "USB Device", "QBK24 Device"}), 0) << err.str();
    ASSERT_EQ(Run({"list"}), 0) << err.str();
    // The whole output is compared, so the order and the on/off column are fixed by the names the
    // component returns.
    EXPECT_EQ(out.str(), "Quillbox K24 HAL\n"
                         "  on   QBK24 Device\n"
                         "  on   USB Device\n"
                         "  off  USB Device.Data\n");

    ASSERT_EQ(Run({"disable", "Quillbox K24 HAL", "USB Device"}), 0) << err.str();
    ASSERT_EQ(Run({"list", "Quillbox K24 HAL"}), 0) << err.str();
    EXPECT_NE(out.str().find("  off  USB Device\n"), std::string::npos) << out.str();
}

TEST_F(DiagToolTest, SetsTheLevelMaskOfNamedSettings)
{
    ASSERT_EQ(Run({"register", QBK_DIAGCONFIG_LIBRARY}), 0) << err.str();
    struct Case {
        std::vector<std::string> args;
        const WCHAR* settings;
        DWORD mask;
    } cases[] = {
        {{"levels", "7"}, u"RNX Diagnostics", 7},
        {{"levels", "0x5", "Other"}, u"Other", 5},
        {{"levels", "0"}, u"RNX Diagnostics", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.args), 0) << err.str();
        // 99 is not one of the expected masks, so an unchanged value fails the check; this matters
        // most for the case that sets 0.
        DWORD mask = 99;
        ASSERT_EQ(diagnostics::GetLevelMask(c.settings, &mask), S_OK);
        EXPECT_EQ(mask, c.mask);
    }
}

// A wrong command line is named with what is taken, before the component
// is looked for, and ends with the usage status.
TEST_F(DiagToolTest, BadCommandLinesAreNamedWithWhatIsTaken)
{
    const std::string commands = " (register, unregister, list, enable, disable or levels)";
    const std::string mask = " is not a level mask (a sum of 1 errors, 2 warnings, 4 traces, as a number or 0x hex: "
                             "7 for all)";
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{}, "no command" + commands},
        {{"frobnicate"}, "unknown command frobnicate" + commands},
        {{"enable", "app"}, "enable takes an application and one or more log names"},
        {{"levels"}, "levels takes a mask and optional settings"},
        {{"levels", "seven"}, "levels: seven" + mask},
        {{"levels", "abc"}, "levels: abc" + mask},
        {{"levels", "0x"}, "levels: 0x" + mask},
        {{"list", "a", "b"}, "list takes an optional application"},
        {{"unregister", "x"}, "unregister takes nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Every usage error ends with status 2, prints one message followed by the help hint, and
        // writes nothing to out.
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(err.str(), "diagtool: " + c.said + "\nTry 'diagtool --help' for more information.\n");
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(DiagToolTest, WithoutTheComponentItFailsAndSaysSo)
{
    // Without a registration, list fails with status 1 and the message for an unregistered class.
    EXPECT_EQ(Run({"list"}), 1);
    EXPECT_EQ(err.str(),
              "diagtool: the diagnostics component is not registered (diagtool register registers it) (0x80040154)\n");

    ASSERT_EQ(Run({"register", QBK_DIAGCONFIG_LIBRARY}), 0) << err.str();
    ASSERT_EQ(Run({"unregister"}), 0) << err.str();
    // After unregister, creating the component fails again, so enable returns status 1.
    EXPECT_EQ(Run({"enable", "Quillbox K24 HAL", "USB Device"}), 1);
}

} // namespace
