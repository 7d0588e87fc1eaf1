// Choosing among data sources of one name: what devinstall's list says of
// each scanner, and which source a command line chooses from it.
#include "tools/twainscan/SourceChoice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using twainscan::ListedSource;
using twainscan::ScannerOfSource;

// Parses devinstall's list into scanners with their source files, then checks which source
// ChooseSource picks for each device or name.
TEST(SourceChoiceTest, DevinstallsListGivesEachScannerWithItsSource)
{
    // The third line has no TWAIN source mark, so it yields no scanner. The second keeps its path
    // "/a b/..." whole, because everything after the mark is taken.
    const std::vector<ScannerOfSource> scanners = twainscan::ReadScannerList(
        "USB\\VID_0ABC&PID_0DEF\\one  plugged in  TWAIN source /r/twain_32/RNX/QBK24_0000.ds\n"
        "USB\\VID_0ABC&PID_0DEF\\two  not plugged in  TWAIN source /a b/RNX/QBK24_0001.ds\n"
        "USB\\VID_0ABC&PID_0DF0\\three  plugged in\n");
    ASSERT_EQ(scanners.size(), 2u);
    EXPECT_EQ(scanners[0].instanceId, "USB\\VID_0ABC&PID_0DEF\\one");
    EXPECT_TRUE(scanners[0].pluggedIn);
    EXPECT_EQ(scanners[0].sourceFile, "/r/twain_32/RNX/QBK24_0000.ds");
    EXPECT_EQ(scanners[1].instanceId, "USB\\VID_0ABC&PID_0DEF\\two");
    EXPECT_FALSE(scanners[1].pluggedIn);
    EXPECT_EQ(scanners[1].sourceFile, "/a b/RNX/QBK24_0001.ds");
}

TEST(SourceChoiceTest, DeviceNameOrDefaultChooseTheSource)
{
    // An empty id leaves the scanner unset, like a source devinstall has no record of.
    const auto source = [](const char* name, const char* file, const char* id, bool plugged) {
        ListedSource listed;
        std::strcpy(listed.identity.ProductName, name);
        listed.file = file;
        if (*id)
            listed.scanner = ScannerOfSource{id, plugged, file};
        return listed;
    };
    const std::vector<ListedSource> sources = {
        source("Quillbox K24", "/f/RNX/QBK24_0000.ds", "USB\\VID_0ABC&PID_0DEF\\one", false),
        source("Quillbox K24", "/f/RNX/QBK24_0001.ds", "USB\\VID_0ABC&PID_0DEF\\two", true),
        source("Other", "/f/other.ds", "", false),
    };
    // "TWO" matches the serial "two" after the last backslash, ignoring case, giving index 1.
    // "three" names no listed scanner, so it gets a problem. "Quillbox K24" is shared by two
    // sources, so neither is chosen.
    const struct {
        const char* device;
        const char* name;
        std::optional<size_t> chosen;
        const char* problem; // its start
    } cases[] = {
        {"TWO", "", 1, ""},
        {"usb\\vid_0abc&pid_0def\\one", "", 0, ""},
        {"three", "", std::nullopt, "no data source for the scanner three is installed in /f (twainscan --list"},
        {"", "other", 2, ""},
        {"", "Quillbox K24", std::nullopt, "2 data sources are named \"Quillbox K24\" in /f: --device chooses"},
        {"", "Nothing", std::nullopt, "no data source named \"Nothing\" is installed in /f"},
        {"", "", 1, ""}, // the first whose scanner is plugged in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + "|" + c.name);
        const twainscan::SourceChoice choice = twainscan::ChooseSource(sources, c.device, c.name, "/f");
        EXPECT_EQ(choice.index, c.chosen);
        // rfind with position 0 gives 0 only when the problem starts with the expected text. An
        // empty expected text always matches, so the successful cases are checked by their index
        // alone.
        EXPECT_EQ(choice.problem.rfind(c.problem, 0), 0u) << choice.problem;
    }
    // None plugged in: the first.
    const std::vector<ListedSource> unplugged = {sources[0], sources[2]};
    // sources[0] is not plugged in and sources[2] has no scanner, so the default falls back to
    // index 0.
    EXPECT_EQ(twainscan::ChooseSource(unplugged, "", "", "/f").index, 0u);
}

} // namespace
