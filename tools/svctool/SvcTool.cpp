/*
 * Implements a command-line service manager that creates, starts, stops, queries and deletes
 * services through the service control manager. Run by the name net or net.exe, it mimics the
 * system net start and stop messages and exit status instead. Run picks the mode from the program
 * name and hands the words to one Tool, which checks them, opens the manager handle into m_scm and
 * dispatches to one command method. create's options are read before the manager is opened and are
 * kept in m_create and m_createOperands for Create. Every handle is owned by an ScHandle and
 * closed when it goes out of scope, and failures are reported through Fail and ErrorText.
 */
#include "tools/svctool/SvcTool.h"

#include "platform/base/lasterror.h"
#include "platform/base/strings.h"
#include "platform/base/winerror.h"
#include "platform/services/ServiceControl.h"
#include "platform/services/winsvc.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DeviceChoice.h"
#include "tools/cli/OptionValues.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

namespace svctool {

namespace {

// How long start and stop wait for the service to get there.
constexpr DWORD kStateTimeoutMs = 60000;

// What the system's net command ends with when it fails, which the
// co-installer's "net stop" and "net start" meet.
constexpr int kNetFailed = 2;

// Printed by the cli helpers for --help and named by their wrong-usage hint; the synopsis lines
// must match what Misuse and ReadCreate accept.
const char* const kUsageText =
    "usage: svctool create NAME \"COMMAND LINE\" [--display TEXT] [--start auto|demand|disabled]\n"
    "                      [--depend SERVICE]... [--description TEXT]\n"
    "       svctool start NAME [ARGUMENT...]\n"
    "       svctool stop NAME\n"
    "       svctool query [NAME]\n"
    "       svctool delete NAME\n"
    "       svctool -h, --help | -V, --version\n"
    "NAME may also be a display name. start and stop wait until the service runs or has stopped.\n";

// Ties the program name to the usage text, so both the main parse and create's own parse print
// "svctool: ..." and the same help.
const cli::Program kProgram{"svctool", kUsageText};

// Keys that kCreateOptions attaches to each create option; the parser hands them back to
// CreateOptions::Take to say which option a value belongs to.
enum CreateKey { kDisplay, kStart, kDepend, kDescription };

// Every option listed here has a matching case in Take; an option added here without a case is
// read but ignored.
const std::vector<cli::Option> kCreateOptions = {{"display", true, kDisplay},
                                                 {"start", true, kStart},
                                                 {"depend", true, kDepend},
                                                 {"description", true, kDescription}};

// What create is told besides its name and command line.
struct CreateOptions {
    // Left empty when --display is not given, so CreateServiceW gets a null display name.
    std::optional<std::u16string> display;
    // Set only by --description; Create calls ChangeServiceConfig2W only when it is present.
    std::optional<std::u16string> description;
    // Demand start unless --start names another type.
    DWORD start = SERVICE_DEMAND_START;
    // Dependency names, each followed by a NUL, so that "--depend A --depend B" builds "A\0B\0";
    // Create appends the final NUL that ends the list.
    std::u16string dependencies;

    // Stores one option's value under its key and returns a problem message for the parser, empty
    // when the value is accepted.
    std::string Take(int key, const std::string& value)
    {
        // kStarts and kStartTypes are parallel: the index NameOneOf finds in the first selects the
        // start type in the second, so "disabled" gives index 2 and SERVICE_DISABLED.
        static const std::vector<std::string> kStarts = {"auto", "demand", "disabled"};
        static const DWORD kStartTypes[] = {SERVICE_AUTO_START, SERVICE_DEMAND_START, SERVICE_DISABLED};
        size_t index = 0;
        std::string problem;
        // clang-format off
        switch (key) {
        case kDisplay: display = Utf8ToUtf16(value); break;
        case kDescription: description = Utf8ToUtf16(value); break;
        // Repeating --depend adds another name rather than replacing the one before.
        case kDepend: dependencies += Utf8ToUtf16(value) + u'\0'; break;
        case kStart:
            // A value outside kStarts comes back as a problem message, which the parser reports as
            // wrong usage.
            problem = cli::NameOneOf(value, kStarts, &index);
            start = kStartTypes[index];
            break;
        }
        // clang-format on
        return problem;
    }
};

// Owns one service or manager handle and closes it on destruction; it is move-only, so each handle
// is closed exactly once.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE handle = nullptr) : m_handle(handle) {}
    ~ScHandle()
    {
        if (m_handle)
            CloseServiceHandle(m_handle);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ScHandle(ScHandle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    // Swapping hands the previous handle to the moved-from object, which closes it when it is
    // destroyed; for example, assigning a new manager handle to m_scm closes the old one with the
    // temporary.
    ScHandle& operator=(ScHandle&& other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    SC_HANDLE Get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};

// Formats a Win32 error as "error N", adding a short reason for the service errors this tool
// meets, for example "error 1060 (no such service)"; any other code gets the number alone.
std::string ErrorText(DWORD error)
{
    const char* text = nullptr;
    switch (error) {
    case ERROR_ACCESS_DENIED:
        text = "access is denied";
        break;
    case ERROR_FILE_NOT_FOUND:
        text = "the program was not found";
        break;
    case ERROR_SERVICE_REQUEST_TIMEOUT:
        text = "the service did not respond in time";
        break;
    case ERROR_SERVICE_ALREADY_RUNNING:
        text = "the service is already running";
        break;
    case ERROR_SERVICE_DISABLED:
        text = "the service is disabled";
        break;
    case ERROR_SERVICE_DOES_NOT_EXIST:
        text = "no such service";
        break;
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
        text = "the service cannot take the control now";
        break;
    case ERROR_SERVICE_NOT_ACTIVE:
        text = "the service is not running";
        break;
    case ERROR_SERVICE_MARKED_FOR_DELETE:
        text = "the service is marked for deletion";
        break;
    case ERROR_SERVICE_EXISTS:
        text = "the service exists already";
        break;
    case ERROR_DUPLICATE_SERVICE_NAME:
        text = "the name is in use as a service name or display name";
        break;
    case ERROR_INVALID_NAME:
        text = "the name is not valid";
        break;
    default:
        break;
    }
    std::string result = "error " + std::to_string(error);
    return text ? result + " (" + text + ")" : result;
}

// Indexed by the service state value: SERVICE_STOPPED is 1 through SERVICE_PAUSED at 7, slot 0 is
// unused, and anything beyond the table prints UNKNOWN.
const char* StateName(DWORD state)
{
    static const char* const names[] = {"",        "STOPPED",          "START_PENDING", "STOP_PENDING",
                                        "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
    return state < std::size(names) ? names[state] : "UNKNOWN";
}

// Indexed by the start type, SERVICE_BOOT_START at 0 through SERVICE_DISABLED at 4; larger values
// print UNKNOWN.
const char* StartName(DWORD start)
{
    static const char* const names[] = {"BOOT_START", "SYSTEM_START", "AUTO_START", "DEMAND_START", "DISABLED"};
    return start < std::size(names) ? names[start] : "UNKNOWN";
}

std::string Lower(std::string text)
{
    // Each char goes through unsigned char, because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The service's key name for a name or a display name.
std::optional<std::u16string> KeyName(SC_HANDLE scm, const std::string& given)
{
    // First tries the text as a key name; if a status handle can be opened it is one, and the
    // handle is closed at once.
    std::u16string name = Utf8ToUtf16(given);
    if (ScHandle service{OpenServiceW(scm, name.c_str(), SERVICE_QUERY_STATUS)})
        return name;
    // Otherwise the text is treated as a display name. A key name longer than the buffer makes
    // GetServiceKeyNameW fail, which is reported as no service, the same as an unknown name.
    WCHAR buffer[260];
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (GetServiceKeyNameW(scm, name.c_str(), buffer, &size))
        return std::u16string(buffer);
    return std::nullopt;
}

// Runs one svctool or net invocation. m_scm must be opened before any command method or
// DisplayName runs, and Create also needs ReadCreate to have filled m_create and m_createOperands.
class Tool {
public:
    Tool(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    int Main(const std::vector<std::string>& words)
    {
        // The options end at the command: what follows is the command's (a
        // service's start arguments may look like options).
        const cli::Parsed parsed = cli::Parse(kProgram, words, m_out, m_err, cli::Operands::AfterOptions);
        // Set for --help, --version or a malformed option, all of which end the run here.
        if (parsed.exitCode)
            return *parsed.exitCode;
        const std::vector<std::string>& args = parsed.operands;
        // Misuse has already checked the operand counts, so rest[0] below always exists for start,
        // stop and delete.
        if (const std::string problem = Misuse(args); !problem.empty())
            return cli::WrongUsage(kProgram, problem, m_err);
        // create's options and operands are read before the registry or the manager is touched, so
        // a wrong create command line gets the usage status like the others do.
        if (args[0] == "create") {
            if (const std::optional<int> exitCode = ReadCreate({args.begin() + 1, args.end()}))
                return *exitCode;
        }
        // A registry that cannot be read holds no services: an empty list
        // would say that none is there.
        if (const std::string problem = cli::RegistryProblem(); !problem.empty()) {
            m_err << "svctool: " << problem << "\n";
            return cli::kExitFailed;
        }
        // A manager that cannot be opened, for example without administrator rights, fails every
        // command with its error text.
        m_scm = ScHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        if (!m_scm)
            return Fail("open the service manager", GetLastError());
        const std::string& command = args[0];
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "create")
            return Create();
        if (command == "start")
            return Start(rest[0], {rest.begin() + 1, rest.end()});
        if (command == "stop")
            return Stop(rest[0]);
        if (command == "query")
            return rest.empty() ? QueryAll() : Query(rest[0]);
        // Misuse lets through only the five commands, so whatever reaches here is delete.
        return Delete(rest[0]);
    }

    // "net start NAME" / "net stop NAME".
    int Net(const std::vector<std::string>& args)
    {
        // Net reports its own problems in net's wording and with net's failure status, not through
        // Fail.
        m_scm = ScHandle(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        std::string verb = args.empty() ? "" : Lower(args[0]);
        // A verb is accepted in any case, so "STOP" works like "stop"; more than one service name
        // is a syntax error.
        if (!m_scm || (verb != "start" && verb != "stop") || args.size() > 2) {
            m_err << "The syntax of this command is:\n\nNET START | STOP [service]\n";
            return kNetFailed;
        }
        // With no name, start lists the display names of running services and stop is a syntax
        // error.
        if (args.size() == 1) {
            if (verb == "stop") {
                m_err << "The syntax of this command is:\n\nNET STOP service\n";
                return kNetFailed;
            }
            m_out << "These services are started:\n\n";
            for (const auto& name : plat::ListServiceNames()) {
                SERVICE_STATUS_PROCESS status;
                if (plat::QueryServiceStatusByName(name, status) && status.dwCurrentState == SERVICE_RUNNING)
                    m_out << "   " << Utf16ToUtf8(DisplayName(name)) << "\n";
            }
            return 0;
        }
        // The name may be a key name or a display name; one that resolves to neither is rejected
        // before any control is sent.
        auto name = KeyName(m_scm.Get(), args[1]);
        if (!name) {
            m_err << "The service name is invalid.\n";
            return kNetFailed;
        }
        std::string shown = Utf16ToUtf8(DisplayName(*name));
        ScHandle service(OpenServiceW(m_scm.Get(), name->c_str(), SERVICE_ALL_ACCESS));
        if (verb == "start") {
            // Nothing is passed to the service as arguments, as net start gives none. "Already
            // running" has its own message; every other error gets the generic one.
            if (!StartServiceW(service.Get(), 0, nullptr)) {
                DWORD error = GetLastError();
                m_err << (error == ERROR_SERVICE_ALREADY_RUNNING ? "The requested service has already been started.\n"
                                                                 : "The " + shown + " service could not be started.\n");
                return kNetFailed;
            }
            m_out << "The " << shown << " service is starting.\n";
            if (!plat::WaitForServiceState(*name, SERVICE_RUNNING, kStateTimeoutMs)) {
                m_err << "The " << shown << " service could not be started.\n";
                return kNetFailed;
            }
            m_out << "The " << shown << " service was started successfully.\n";
            return 0;
        }
        SERVICE_STATUS status = {};
        // A stop sent to a service that is not running reports "is not started"; every other error
        // gets the generic message.
        if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status)) {
            DWORD error = GetLastError();
            m_err << (error == ERROR_SERVICE_NOT_ACTIVE ? "The " + shown + " service is not started.\n"
                                                        : "The " + shown + " service could not be stopped.\n");
            return kNetFailed;
        }
        m_out << "The " << shown << " service is stopping.\n";
        if (!plat::WaitForServiceState(*name, SERVICE_STOPPED, kStateTimeoutMs)) {
            m_err << "The " << shown << " service could not be stopped.\n";
            return kNetFailed;
        }
        m_out << "The " << shown << " service was stopped successfully.\n";
        return 0;
    }

private:
    // What is wrong with a command line's words; empty when nothing is.
    static std::string Misuse(const std::vector<std::string>& args)
    {
        // Only operand counts are checked here, before the service database is opened, so these
        // errors never depend on which services exist.
        if (args.empty())
            return "no command (create, start, stop, query or delete)";
        const std::string& command = args[0];
        const size_t rest = args.size() - 1;
        // Returning empty lets create through; ReadCreate reports its own count error once its
        // options are separated from its operands.
        if (command == "create")
            return {}; // its own options and operands are read with it
        if (command == "start")
            return rest >= 1 ? "" : "start takes NAME and the service's arguments";
        if (command == "stop" || command == "delete")
            return rest == 1 ? "" : command + " takes NAME";
        if (command == "query")
            return rest <= 1 ? "" : "query takes an optional NAME";
        return "unknown command " + command + " (create, start, stop, query or delete)";
    }

    // Every svctool command fails through here with the failed-run status, which the tests see as
    // 1.
    int Fail(const std::string& what, DWORD error)
    {
        m_err << "svctool: cannot " << what << ": " << ErrorText(error) << "\n";
        return cli::kExitFailed;
    }

    // Falls back to the key name when the display name cannot be read or is longer than the
    // buffer.
    std::u16string DisplayName(const std::u16string& name)
    {
        WCHAR buffer[260];
        DWORD size = static_cast<DWORD>(std::size(buffer));
        return GetServiceDisplayNameW(m_scm.Get(), name.c_str(), buffer, &size) ? std::u16string(buffer) : name;
    }

    // Opens a service by name or display name.
    ScHandle Open(const std::string& given, DWORD access, std::u16string& name)
    {
        auto key = KeyName(m_scm.Get(), given);
        if (!key) {
            // Gives the lookup failure a last error of its own, so Fail prints "no such service"
            // rather than a stale code from KeyName.
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return ScHandle();
        }
        name = *key;
        return ScHandle(OpenServiceW(m_scm.Get(), name.c_str(), access));
    }

    // create's own words: its options and its two operands; an exit status
    // when the command line is wrong (or asked for --help).
    std::optional<int> ReadCreate(const std::vector<std::string>& words)
    {
        // Parses create's words with its own option table; each option's value is stored through
        // m_create.Take as it is read.
        const cli::Parsed parsed = cli::Parse(
            kProgram, words, kCreateOptions,
            [this](int key, const std::string& value) { return m_create.Take(key, value); }, m_out, m_err);
        if (parsed.exitCode)
            return parsed.exitCode;
        if (parsed.operands.size() != 2)
            return cli::WrongUsage(kProgram, "create takes NAME and \"COMMAND LINE\"", m_err);
        m_createOperands = parsed.operands;
        return std::nullopt;
    }

    // Must follow a successful ReadCreate; every service it creates runs in its own process with
    // normal error control.
    int Create()
    {
        const CreateOptions& o = m_create;
        const std::vector<std::string>& args = m_createOperands;
        std::u16string name = Utf8ToUtf16(args[0]);
        std::u16string path = Utf8ToUtf16(args[1]);
        const std::optional<std::u16string>& display = o.display;
        std::optional<std::u16string> description = o.description;
        const DWORD start = o.start;
        std::u16string dependencies = o.dependencies;
        // Ends the dependency list. With no --depend the string is a lone NUL, an empty list, and
        // with names the list ends in two NULs.
        dependencies.push_back(u'\0');
        ScHandle service(CreateServiceW(m_scm.Get(), name.c_str(), display ? display->c_str() : nullptr,
                                        SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_NORMAL,
                                        path.c_str(), nullptr, nullptr, dependencies.c_str(), nullptr, nullptr));
        if (!service)
            return Fail("create " + args[0], GetLastError());
        // The service already exists when setting the description fails; it is reported as a
        // failure but stays created.
        if (description) {
            SERVICE_DESCRIPTIONW info = {description->data()};
            if (!ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION, &info))
                return Fail("describe " + args[0], GetLastError());
        }
        m_out << "created " << args[0] << "\n";
        return 0;
    }

    int Start(const std::string& given, const std::vector<std::string>& args)
    {
        std::u16string name;
        ScHandle service = Open(given, SERVICE_START | SERVICE_QUERY_STATUS, name);
        if (!service)
            return Fail("open " + given, GetLastError());
        // The wide strings are kept in their own vector for the whole call, since the pointer
        // array points into them.
        std::vector<std::u16string> wide;
        for (const auto& arg : args)
            wide.push_back(Utf8ToUtf16(arg));
        std::vector<LPCWSTR> pointers;
        for (const auto& arg : wide)
            pointers.push_back(arg.c_str());
        if (!StartServiceW(service.Get(), static_cast<DWORD>(pointers.size()), pointers.data()))
            return Fail("start " + given, GetLastError());
        // A timeout is reported with ERROR_SERVICE_REQUEST_TIMEOUT, so the output says the service
        // did not respond in time.
        if (!plat::WaitForServiceState(name, SERVICE_RUNNING, kStateTimeoutMs))
            return Fail("start " + given, ERROR_SERVICE_REQUEST_TIMEOUT);
        m_out << Utf16ToUtf8(name) << ": RUNNING\n";
        return 0;
    }

    int Stop(const std::string& given)
    {
        std::u16string name;
        ScHandle service = Open(given, SERVICE_STOP | SERVICE_QUERY_STATUS, name);
        if (!service)
            return Fail("open " + given, GetLastError());
        SERVICE_STATUS status = {};
        // Stopping a service that is not running fails here with the manager's error, which
        // ErrorText words as "not running".
        if (!ControlService(service.Get(), SERVICE_CONTROL_STOP, &status))
            return Fail("stop " + given, GetLastError());
        if (!plat::WaitForServiceState(name, SERVICE_STOPPED, kStateTimeoutMs))
            return Fail("stop " + given, ERROR_SERVICE_REQUEST_TIMEOUT);
        m_out << Utf16ToUtf8(name) << ": STOPPED\n";
        return 0;
    }

    int Query(const std::string& given)
    {
        std::u16string name;
        ScHandle service = Open(given, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, name);
        if (!service)
            return Fail("open " + given, GetLastError());
        SERVICE_STATUS_PROCESS status = {};
        DWORD needed = 0;
        // Only the manager's state fields are read; a failing query stops before any configuration
        // is fetched.
        if (!QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                  sizeof status, &needed))
            return Fail("query " + given, GetLastError());
        // This sizing call is expected to fail and only sets needed to the size the configuration
        // takes.
        QueryServiceConfigW(service.Get(), nullptr, 0, &needed);
        // unsigned long long elements keep the structure suitably aligned, and the extra element
        // makes the buffer at least as large as needed, even when needed is zero.
        std::vector<unsigned long long> buffer(needed / sizeof(unsigned long long) + 1);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (!QueryServiceConfigW(service.Get(), config, static_cast<DWORD>(buffer.size() * sizeof buffer[0]), &needed))
            return Fail("query " + given, GetLastError());
        char line[160];
        m_out << "SERVICE_NAME: " << Utf16ToUtf8(name) << "\n";
        m_out << "DISPLAY_NAME: " << Utf16ToUtf8(config->lpDisplayName) << "\n";
        std::snprintf(line, sizeof line, "        STATE              : %u  %s\n", status.dwCurrentState,
                      StateName(status.dwCurrentState));
        m_out << line;
        std::snprintf(line, sizeof line, "        WIN32_EXIT_CODE    : %u\n        SERVICE_EXIT_CODE  : %u\n",
                      status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
        m_out << line;
        std::snprintf(line, sizeof line, "        PID                : %u\n        START_TYPE         : %u  %s\n",
                      status.dwProcessId, config->dwStartType, StartName(config->dwStartType));
        m_out << line;
        m_out << "        BINARY_PATH_NAME   : " << Utf16ToUtf8(config->lpBinaryPathName) << "\n";
        return 0;
    }

    // Lists every service known to plat::ListServiceNames with its state; services whose status
    // cannot be read are skipped, and the list always succeeds.
    int QueryAll()
    {
        for (const auto& name : plat::ListServiceNames()) {
            SERVICE_STATUS_PROCESS status;
            if (plat::QueryServiceStatusByName(name, status))
                m_out << Utf16ToUtf8(name) << "\t" << StateName(status.dwCurrentState) << "\n";
        }
        return 0;
    }

    int Delete(const std::string& given)
    {
        std::u16string name;
        // DELETE is the only access asked for; the manager removes the service from its database
        // once no handle is open.
        ScHandle service = Open(given, DELETE, name);
        if (!service)
            return Fail("open " + given, GetLastError());
        if (!DeleteService(service.Get()))
            return Fail("delete " + given, GetLastError());
        m_out << "deleted " << Utf16ToUtf8(name) << "\n";
        return 0;
    }

    std::ostream& m_out;
    std::ostream& m_err;
    ScHandle m_scm;
    CreateOptions m_create;
    std::vector<std::string> m_createOperands; // NAME and COMMAND LINE
};

// Compares the last path component without regard to case, so "/sys/folder/NET.EXE" and "net" both
// select net mode, whichever separator the path uses.
bool IsNetName(const std::string& programName)
{
    size_t slash = programName.find_last_of("/\\");
    std::string base = Lower(slash == std::string::npos ? programName : programName.substr(slash + 1));
    return base == "net" || base == "net.exe";
}

} // namespace

// Any std::exception thrown while running is printed under the svctool prefix and ends with the
// failed-run status, in both modes.
int Run(const std::string& programName, const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try {
        Tool tool(out, err);
        return IsNetName(programName) ? tool.Net(args) : tool.Main(args);
    } catch (const std::exception& error) {
        err << "svctool: " << error.what() << "\n";
        return cli::kExitFailed;
    }
}

} // namespace svctool
