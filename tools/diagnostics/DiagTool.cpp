/*
 * Runs the diagtool command line over the diagnostics configuration component. Misuse checks the
 * words first, so a bad line is reported with the usage status before any object is made. register
 * and unregister go straight to the registration helpers. Every other command creates the
 * component through CoCreateInstance and works through DiagnosticsConfigCalls, with name lists
 * read through DiagnosticsNameListCalls. A _com_error thrown during a command becomes a failure
 * status with its code.
 */
#include "tools/diagnostics/DiagTool.h"

#include "diag/DiagnosticsCalls.h"
#include "platform/base/strings.h"
#include "platform/com/objbase.h"
#include "platform/oleauto/comerror.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DeviceChoice.h"
#include "tools/diagnostics/DiagnosticsRegistration.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace {

constexpr const char* kUsage = "usage: diagtool register [library] | unregister | list [application] |\n"
                               "       enable <application> <log name>... | disable <application> <log name>... |\n"
                               "       levels <mask> [settings]\n"
                               "       diagtool -h, --help | -V, --version\n";

const cli::Program kProgram{"diagtool", kUsage};

// Shared by the "no command" and "unknown command" messages, so both list the same words.
constexpr const char* kCommands = "register, unregister, list, enable, disable or levels";

// Sixteen characters hold "0x", eight hex digits and the terminator. For example, 31 prints as
// "0x0000001F".
std::string HexResult(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

void ListApplication(DiagnosticsConfigCalls& calls, const std::u16string& application, std::ostream& out)
{
    out << Utf16ToUtf8(application) << "\n";
    plat::ComPtr<IDiagnosticsNameList> list = calls.GetComponents(application);
    DiagnosticsNameListCalls names(list.Get());
    // The list's items are numbered from 1 through Count, inclusive.
    for (LONG index = 1; index <= names.Count(); ++index) {
        std::u16string name = names.Item(index);
        // "off" is as wide as "on " so the names line up.
        out << "  " << (calls.IsComponentEnabled(application, name) ? "on " : "off") << "  " << Utf16ToUtf8(name)
            << "\n";
    }
}

// The level mask of "levels MASK": decimal or 0x hex.
std::optional<DWORD> ReadMask(const std::string& text)
{
    DWORD mask = 0;
    // Only a lowercase "0x" prefix selects hex. "0X5" is read as decimal, stops at the X and is
    // refused.
    const int base = text.rfind("0x", 0) == 0 ? 16 : 10;
    const char* begin = text.data() + (base == 16 ? 2 : 0);
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), mask, base);
    // Refuses trailing text, overflow, a minus sign and an empty run of digits. "0x" alone leaves
    // begin equal to end; "12a" stops before the a.
    if (ec != std::errc() || end != text.data() + text.size() || begin == end)
        return std::nullopt;
    return mask;
}

// What is wrong with a command line's words; empty when nothing is.
std::string Misuse(const std::vector<std::string>& args)
{
    if (args.empty())
        return "no command (" + std::string(kCommands) + ")";
    const std::string& command = args[0];
    // Counts the words after the command; the checks below allow those counts and no others.
    const size_t rest = args.size() - 1;
    if (command == "register")
        return rest <= 1 ? "" : "register takes an optional library";
    if (command == "unregister")
        return rest == 0 ? "" : "unregister takes nothing";
    if (command == "list")
        return rest <= 1 ? "" : "list takes an optional application";
    if (command == "enable" || command == "disable")
        return rest >= 2 ? "" : command + " takes an application and one or more log names";
    if (command == "levels") {
        if (rest < 1 || rest > 2)
            return "levels takes a mask and optional settings";
        // The mask is read here as well, so a bad mask is reported as misuse before the component
        // is created.
        return ReadMask(args[1]) ? ""
                                 : "levels: " + args[1] +
                                       " is not a level mask (a sum of 1 errors, 2 warnings, 4 traces, as a "
                                       "number or 0x hex: 7 for all)";
    }
    return "unknown command " + command + " (" + kCommands + ")";
}

// Why the component cannot be made, in words, with the code.
std::string Unavailable(HRESULT hr)
{
    // A registry that cannot be read hides every class.
    if (const std::string problem = cli::RegistryProblem(); !problem.empty())
        return problem;
    if (hr == REGDB_E_CLASSNOTREG)
        return "the diagnostics component is not registered (diagtool register registers it) (" + HexResult(hr) + ")";
    return "the diagnostics component is not available: " + HexResult(hr);
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const std::string& command = args[0];
    if (command == "register" || command == "unregister") {
        // Register uses the given library path or, when there is no second word, the default
        // server path.
        const HRESULT hr =
            command == "unregister"
                ? diagnostics::UnregisterDiagnosticsServer()
                : diagnostics::RegisterDiagnosticsServer(args.size() == 2 ? args[1] : diagnostics::DefaultServerPath());
        if (FAILED(hr)) {
            // A registry problem is shown in place of the bare code when there is one.
            const std::string problem = cli::RegistryProblem();
            err << "diagtool: " << command << " failed: " << (problem.empty() ? HexResult(hr) : problem) << "\n";
            return cli::kExitFailed;
        }
        return 0;
    }

    plat::ComPtr<IDiagnosticsConfig> object;
    HRESULT hr = CoCreateInstance(CLSID_DiagnosticsConfig, nullptr, CLSCTX_ALL, IID_IDiagnosticsConfig,
                                  object.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) {
        err << "diagtool: " << Unavailable(hr) << "\n";
        return cli::kExitFailed;
    }
    DiagnosticsConfigCalls calls(object.Get());
    // Without an application name, every application the component returns is listed in turn.
    if (command == "list") {
        if (args.size() == 2) {
            ListApplication(calls, Utf8ToUtf16(args[1]), out);
        } else {
            plat::ComPtr<IDiagnosticsNameList> applications = calls.GetApplications();
            DiagnosticsNameListCalls names(applications.Get());
            for (LONG index = 1; index <= names.Count(); ++index)
                ListApplication(calls, names.Item(index), out);
        }
        return 0;
    }
    if (command == "enable" || command == "disable") {
        std::u16string application = Utf8ToUtf16(args[1]);
        // Each log name after the application is switched on its own; the first one that throws
        // stops the rest.
        for (size_t i = 2; i < args.size(); ++i)
            calls.SetComponentEnabled(application, Utf8ToUtf16(args[i]), command == "enable");
        return 0;
    }
    // Only levels reaches this point. The settings name is the third word, or the default name
    // when there is none.
    calls.OpenSettings(args.size() == 3 ? Utf8ToUtf16(args[2]) : u"RNX Diagnostics");
    // The dereference is sound because Misuse already accepted this mask.
    calls.SetLogLevelMask(*ReadMask(args[1]));
    return 0;
}

} // namespace

int RunDiagTool(const std::vector<std::string>& words, std::ostream& out, std::ostream& err)
{
    // Options are taken only before the operands, so a later word such as a log name is passed on
    // as an operand.
    const cli::Parsed parsed = cli::Parse(kProgram, words, out, err, cli::Operands::AfterOptions);
    if (parsed.exitCode)
        return *parsed.exitCode;
    const std::vector<std::string>& args = parsed.operands;
    if (const std::string problem = Misuse(args); !problem.empty())
        return cli::WrongUsage(kProgram, problem, err);
    // The catch covers only the component's calls in Run; parse and usage errors are handled
    // before it.
    try {
        return Run(args, out, err);
    } catch (const _com_error& e) {
        err << "diagtool: the diagnostics component failed: " << HexResult(e.Error()) << "\n";
        return cli::kExitFailed;
    }
}
