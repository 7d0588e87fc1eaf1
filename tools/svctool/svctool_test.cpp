/*
 * Exercises svctool::Run end to end against a temporary system root, creating real test services
 * that run the QBK_TEST_SERVICE program. Each test drives the tool through the fixture's Run,
 * which clears both captured streams before every call so each check sees only that call's output.
 * The cases cover the full create, start, query, stop and delete cycle, wrong command lines with
 * the usage status 2, and the net form with its messages and failure status.
 */
#include "tools/svctool/SvcTool.h"

#include "platform/services/ServiceControl.h"
#include "platform/services/ServiceRuntime.h"
#include "platform/testing/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace {

class SvcToolTest : public ::testing::Test {
protected:
    // Runs after each test: a test service process still alive is killed, then the fixture waits
    // up to 30 seconds for it to read as stopped, so the next test starts clean.
    ~SvcToolTest() override
    {
        // A service left running by a failed test ends with it.
        for (const char16_t* name : {u"QbkSvc", u"Other"}) {
            SERVICE_STATUS_PROCESS status = {};
            if (plat::services::ReadStatusFile(name, status) && status.dwProcessId &&
                plat::services::IsServiceProcessAlive(name))
                kill(static_cast<pid_t>(status.dwProcessId), SIGKILL);
            plat::WaitForServiceState(name, SERVICE_STOPPED, 30000);
        }
    }

    // The program name decides the mode: the default gives svctool, while a name such as "net.exe"
    // gives the net form.
    int Run(std::vector<std::string> args, const std::string& program = "svctool")
    {
        m_out.str("");
        m_err.str("");
        return svctool::Run(program, args, m_out, m_err);
    }

    std::string ServiceCommand() const
    {
        // The program path is quoted so that a path with spaces stays one command-line word; the
        // --record file lies under the temporary root.
        return "\"" + std::string(QBK_TEST_SERVICE) + "\" --record \"" + m_root.Path() + "/record.txt\"";
    }

    plat::testing::TempSystemRoot m_root;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(SvcToolTest, CreateStartQueryStopDelete)
{
    ASSERT_EQ(Run({"create", "QbkSvc", ServiceCommand(), "--display", "Qbk Scanner Service", "--description",
                   "Runs the scanner"}),
              0)
        << m_err.str();
    // Creating a name that exists already fails with the failed-run status and the manager's error
    // number.
    EXPECT_EQ(Run({"create", "QbkSvc", ServiceCommand()}), 1);
    EXPECT_NE(m_err.str().find("error 1073"), std::string::npos) << m_err.str();

    // Starting by display name shows that the tool resolves it, and the output names the key name.
    ASSERT_EQ(Run({"start", "Qbk Scanner Service"}), 0) << m_err.str(); // by display name
    EXPECT_EQ(m_out.str(), "QbkSvc: RUNNING\n");
    // The lower-case name still finds the service, so key-name lookup does not depend on case.
    ASSERT_EQ(Run({"query", "qbksvc"}), 0) << m_err.str();
    EXPECT_NE(m_out.str().find("DISPLAY_NAME: Qbk Scanner Service\n"), std::string::npos) << m_out.str();
    EXPECT_NE(m_out.str().find("STATE              : 4  RUNNING\n"), std::string::npos) << m_out.str();
    EXPECT_EQ(Run({"query"}), 0);
    EXPECT_EQ(m_out.str(), "QbkSvc\tRUNNING\n");

    ASSERT_EQ(Run({"stop", "QbkSvc"}), 0) << m_err.str();
    EXPECT_EQ(m_out.str(), "QbkSvc: STOPPED\n");
    // A second stop finds the service not running and fails with status 1.
    EXPECT_EQ(Run({"stop", "QbkSvc"}), 1);
    EXPECT_NE(m_err.str().find("error 1062"), std::string::npos) << m_err.str();
    ASSERT_EQ(Run({"delete", "QbkSvc"}), 0);
    // After delete the service is gone, so querying it fails.
    EXPECT_EQ(Run({"query", "QbkSvc"}), 1);
    EXPECT_NE(m_err.str().find("error 1060"), std::string::npos) << m_err.str();
}

// A wrong command line is named, with what is taken, before the service
// database is looked at, and ends with the usage status, as in every tool.
TEST_F(SvcToolTest, AWrongCommandLineIsNamedWithWhatIsTaken)
{
    const struct {
        std::vector<std::string> args;
        const char* said; // the first line of the error output
    } cases[] = {
        {{}, "svctool: no command (create, start, stop, query or delete)"},
        {{"frobnicate"}, "svctool: unknown command frobnicate (create, start, stop, query or delete)"},
        {{"stop"}, "svctool: stop takes NAME"},
        {{"delete", "A", "B"}, "svctool: delete takes NAME"},
        {{"query", "A", "B"}, "svctool: query takes an optional NAME"},
        {{"start"}, "svctool: start takes NAME and the service's arguments"},
        {{"create", "A"}, "svctool: create takes NAME and \"COMMAND LINE\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(Run(c.args), 2);
        EXPECT_EQ(m_err.str(), c.said + std::string("\nTry 'svctool --help' for more information.\n"));
        EXPECT_EQ(m_out.str(), "");
    }
}

TEST_F(SvcToolTest, UnderTheNameNetItStartsAndStopsByDisplayName)
{
    ASSERT_EQ(Run({"create", "Other", ServiceCommand(), "--display", "Tessivo 4.0 Monitor"}), 0);
    // In net mode every failure ends with status 2; stopping a service that was never started gets
    // net's "is not started" message.
    EXPECT_EQ(Run({"stop", "Tessivo 4.0 Monitor"}, "/sys/folder/NET.EXE"), 2);
    EXPECT_EQ(m_err.str(), "The Tessivo 4.0 Monitor service is not started.\n");
    ASSERT_EQ(Run({"start", "Tessivo 4.0 Monitor"}, "net.exe"), 0) << m_err.str();
    EXPECT_EQ(m_out.str(), "The Tessivo 4.0 Monitor service is starting.\n"
                           "The Tessivo 4.0 Monitor service was started successfully.\n");
    EXPECT_EQ(Run({"start", "Tessivo 4.0 Monitor"}, "net"), 2);
    EXPECT_EQ(m_err.str(), "The requested service has already been started.\n");
    ASSERT_EQ(Run({"STOP", "Tessivo 4.0 Monitor"}, "net.exe"), 0) << m_err.str();
    EXPECT_EQ(m_out.str(), "The Tessivo 4.0 Monitor service is stopping.\n"
                           "The Tessivo 4.0 Monitor service was stopped successfully.\n");
    // A display name no service has gets the invalid-name message.
    EXPECT_EQ(Run({"stop", "Windows Image Acquisition (WIA)"}, "net.exe"), 2);
    EXPECT_EQ(m_err.str(), "The service name is invalid.\n");
}

} // namespace
