/*
 * Tests scannertool's commands in process against an emulated scanner, then once as a separate
 * program. The fixture registers a device in a temporary system root and builds the emulator with
 * counter 42. It attaches the emulator as that device's in-process USB backend and detaches it
 * afterwards. Run clears both streams, so each call's stdout and stderr are compared alone. The
 * table's cases share one emulator and run in order, so a case's setup, such as opening the cover,
 * stays in effect for the cases after it.
 */
#include "tools/scannertool/ScannerTool.h"

#include "emulator/EmulatedScanner.h"
#include "halservice/testing/EmulatorBackend.h"
#include "platform/base/strings.h"
#include "platform/devices/DeviceDatabase.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Each test gets a fresh root, device record and emulator, because gtest builds a new fixture per
// test.
class ScannerToolTest : public ::testing::Test {
protected:
    // AddDevice is wrapped in ASSERT_TRUE so a failed registration ends SetUp before anything is
    // attached to an empty interface path.
    void SetUp() override
    {
        ASSERT_TRUE(plat::devices::AddDevice({0x0ABC, 0x0DEF, u"TOOL1", u"Scanner", u"Maker"}, &m_record));
        emulator::ScannerConfig config;
        // The "counter" cases below expect exactly this value back as "counter: 42".
        config.counter = 42;
        m_scanner = std::make_shared<emulator::EmulatedScanner>(config);
        plat::usb::AttachInProcessDevice(m_record.interfacePath,
                                         std::make_shared<hal::testing::EmulatorBackend>(m_scanner));
    }
    void TearDown() override { plat::usb::DetachInProcessDevice(m_record.interfacePath); }

    int Run(const std::vector<std::string>& args)
    {
        // Only the latest call's output is kept, so a test that calls Run twice checks the second
        // call alone.
        m_out.str({});
        m_err.str({});
        return scannertool::Run(args, m_out, m_err);
    }

    // Declared first so the temporary root exists before SetUp registers the device in it, and it
    // is destroyed after the other members.
    plat::testing::TempSystemRoot m_root;
    plat::devices::DeviceRecord m_record;
    std::shared_ptr<emulator::EmulatedScanner> m_scanner;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(ScannerToolTest, CommandsAgainstTheEmulator)
{
    // Used both in the expected "list" line and as the value of --path, so both must name the same
    // interface.
    const std::string path = Utf16ToUtf8(m_record.interfacePath);
    const struct {
        std::vector<std::string> args;
        std::function<void(emulator::EmulatedScanner&)> setup;
        int exitCode;
        std::string out;
    } cases[] = {
        {{"list"}, nullptr, 0, Utf16ToUtf8(m_record.instanceId) + "  " + path + "\n"},
        {{"--device", Utf16ToUtf8(m_record.instanceId), "counter"}, nullptr, 0, "counter: 42\n"},
        {{"inquiry"}, nullptr, 0, "vendor: QUILLBOX\nproduct: K24\nrevision: T.50\n"},
        {{"--path", path, "counter"}, nullptr, 0, "counter: 42\n"},
        {{"keys"},
         [](emulator::EmulatedScanner& s) {
             s.QueueKeyEvent(emulator::PanelKey::Simplex, emulator::KeyAction::Press);
             s.QueueKeyEvent(emulator::PanelKey::Duplex, emulator::KeyAction::Release);
         },
         0,
         "key: simplex press\nkey: duplex release\n"},
        {{"keys"}, nullptr, 0, ""},
        {{"document"},
         [](emulator::EmulatedScanner& s) {
             s.LoadSheets(1, emulator::Sheet{11000, 5});
         },
         0,
         "document: present\nsize code: 5\n"},
        {{"document"}, [](emulator::EmulatedScanner& s) { s.LoadSheets(0); }, 0, "document: none\nsize code: 0\n"},
        {{"ready"}, [](emulator::EmulatedScanner& s) { s.SetCoverOpen(true); }, 1, ""},
        // The failed command's run already fetched the sense, so the scanner has none left.
        {{"sense"}, nullptr, 0, "sense: key 0, ASC 00, ASCQ 00, residue 0\ntext: NO SENSE\n"},
        {{"frobnicate"}, nullptr, 2, ""},
        {{}, nullptr, 2, ""},
    };
    // The first "keys" case consumes both queued events, which is why the second "keys" case
    // expects empty output.
    for (const auto& c : cases) {
        // The last argument labels a failure, for example "counter" for the --device case; an
        // empty argument list is labelled "(none)".
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.back());
        if (c.setup)
            c.setup(*m_scanner);
        // stderr is attached so a wrong exit code shows what the tool complained about.
        EXPECT_EQ(Run(c.args), c.exitCode) << m_err.str();
        EXPECT_EQ(m_out.str(), c.out);
    }
}

TEST_F(ScannerToolTest, AFailureSaysWhatTheScannerReported)
{
    m_scanner->SetCoverOpen(true);
    EXPECT_EQ(Run({"ready"}), 1);
    // The message carries the scanner's own sense text, not just the failed command's name.
    EXPECT_EQ(m_err.str(), "scannertool: TEST UNIT READY failed: DOOR OPEN\n");
}

TEST_F(ScannerToolTest, NoScannerPresent)
{
    // Detaching first leaves no device attached for either run; TearDown then detaches the same
    // path once more.
    plat::usb::DetachInProcessDevice(m_record.interfacePath);
    const std::string none = "scannertool: no supported scanner is plugged in (is it switched on? lsusb -d 0abc: "
                             "lists it)\n";
    EXPECT_EQ(Run({"inquiry"}), 1);
    EXPECT_EQ(m_err.str(), none);
    // An empty list would look like a scanner the tool cannot see.
    EXPECT_EQ(Run({"list"}), 1);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(m_err.str(), none);
}

// The tool as a program on a system root whose registry is no database:
// it says so instead of listing nothing.
TEST(ScannerToolProgramTest, ADamagedRegistryIsReportedNotListedAsEmpty)
{
    plat::testing::TempSystemRoot root;
    // Truncates and fills the root's registry.db with bytes that are not a database, so opening
    // the device database fails.
    std::ofstream(root.Path() + "/registry.db", std::ios::binary | std::ios::trunc) << "not a database at all";
    for (const char* command : {"list", "inquiry"}) {
        SCOPED_TRACE(command);
        // The built program runs as a child so its real exit status and error text are seen. The
        // error text is read back together with its output, which is why the prefix is looked for
        // in output.
        plat::testing::ChildProcess tool({QBK_SCANNERTOOL, command}, plat::testing::ChildPipes::WithErrors);
        const std::string output = tool.RestOfOutput();
        EXPECT_EQ(tool.Wait(), 1);
        // rfind(..., 0) == 0 checks only that the output starts with this message; anything after
        // it is allowed.
        EXPECT_EQ(output.rfind("scannertool: cannot read the device database (error 1009: the registry is damaged)", 0),
                  0u)
            << output;
    }
}

} // namespace
