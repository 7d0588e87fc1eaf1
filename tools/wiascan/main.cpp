// wiascan: the image-acquisition service for an installed scanner, as a
// command-line program. It loads the scanner's still-image driver as the
// service does and runs what WIA applications would ask of it: one command
// of WiaScanCommands.h, or, with "shell", commands read from standard input
// one a line until "quit" or the end of the input, with the driver loaded
// all the while. What a command finds or writes goes to the output, its
// refusals and faults in words to the error output. The exit code is 0
// when every command succeeded, 1 when one failed, 2 for a wrong command
// line (found before the system root or a scanner is touched), 130 after
// Ctrl-C, which cancels a transfer through its callback and keeps the
// pages already whole.
#include "platform/base/strings.h"
#include "platform/base/sysroot.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DeviceChoice.h"
#include "tools/cli/Interrupt.h"
#include "tools/cli/OptionValues.h"
#include "tools/cli/Progress.h"
#include "tools/wiascan/WiaAcquire.h"
#include "tools/wiascan/WiaDeviceHost.h"
#include "tools/wiascan/WiaScanCommands.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

const cli::Program kProgram{
    "wiascan", "usage: wiascan --list\n"
               "       wiascan [--device ID] [--force] [--batch-start N] COMMAND [ARGS...]\n"
               "       wiascan [--device ID] shell\n"
               "  -L, --list           the recorded scanners, one a line, by id first\n"
               "  -d, --device ID      the scanner of that id, as --list prints it, or its serial\n"
               "                       number (default: the first plugged in)\n"
               "  --force              acquire replaces the pages of an earlier scan in FOLDER\n"
               "  --batch-start N      acquire numbers the pages from N (default: 1)\n"
               "  -h, --help, -V, --version\n"
               "commands: list [ITEM...], set ITEM PROP=VALUE..., command synchronize,\n"
               "          event connected|disconnected|suspend|resume|cancel, capabilities, lock, unlock,\n"
               "          connect, disconnect,\n"
               "          acquire FOLDER [callback|file] [pages=N] [duplex=0|1] [type=color|gray|bw]\n"
               "                  [dpi=N] [width=PIXELS] [height=LINES] [buffer=BYTES] [driver-buffer] [cancel=PAGE]\n"
               "                  [batch-start=N] [force]\n"
               "acquire writes page-001.bmp, page-002.bmp, ... into FOLDER, which must exist.\n"
               "shell runs the commands of the input, one a line, until quit; each is answered on\n"
               "the output with a line '<command>: <result>'.\n"
               "What a command finds or writes goes to the output; progress, refusals and faults\n"
               "to the error output.\n"};

enum Key { kList, kDevice, kForce, kBatch };

const std::vector<cli::Option> kOptions = {{"list", false, kList, cli::kListLetter},
                                           {"device", true, kDevice, cli::kDeviceLetter},
                                           {"force", false, kForce},
                                           {"batch-start", true, kBatch}};

struct Options {
    bool list = false;
    std::string device;
    std::vector<std::string> acquireWords; // what --force and --batch-start add to acquire
};

std::string Take(Options& o, int key, const std::string& value)
{
    long number = 0;
    std::string problem;
    // clang-format off
    switch (key) {
    case kList: o.list = true; return {};
    case kDevice: o.device = value; return {};
    case kForce: o.acquireWords.push_back("force"); return {};
    case kBatch:
        problem = cli::NumberFrom(value, 1, 999999, &number);
        o.acquireWords.push_back("batch-start=" + value);
        return problem;
    }
    // clang-format on
    return {};
}

// Where the program puts a command's lines: what it found or wrote on the
// output; refusals and faults on the error output, named by the program;
// the answers of single driver calls nowhere (the command's result says
// how it went). Lines first take the progress line away.
class ProgramLines {
public:
    explicit ProgramLines(cli::Progress& progress) : m_progress(progress) {}

    void operator()(wiascan::LineKind kind, const std::string& line)
    {
        if (kind == wiascan::LineKind::Answer)
            return;
        m_progress.Clear();
        if (kind == wiascan::LineKind::Result) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            return;
        }
        m_refused = m_refused || kind == wiascan::LineKind::Refusal;
        std::fprintf(stderr, "wiascan: %s\n", line.c_str());
    }
    // Whether the command said why it was not carried out; taken once.
    bool TakeRefused() { return std::exchange(m_refused, false); }

private:
    cli::Progress& m_progress;
    bool m_refused = false;
};

// The words of a command, with the options that apply to it.
std::vector<std::string> WithOptions(std::vector<std::string> words, const Options& options)
{
    if (!words.empty() && words[0] == "acquire")
        words.insert(words.end(), options.acquireWords.begin(), options.acquireWords.end());
    return words;
}

// What is wrong with a command's words, before anything is touched; empty
// when nothing is.
std::string Misuse(const std::vector<std::string>& words)
{
    if (words[0] == "shell")
        return words.size() == 1 ? "" : "shell takes no words: its commands come on the input";
    if (!wiascan::IsCommand(words[0]))
        return "unknown command " + words[0] + " (" + wiascan::CommandNames() + " or shell)";
    std::string why;
    if (words[0] == "acquire" && !wiascan::ParseAcquireOptions(words, &why))
        return why;
    return {};
}

// One command: its result said on the error output when it failed and it
// did not say why itself; true when it succeeded.
bool RunOnce(wiascan::WiaDeviceHost& host, const std::vector<std::string>& words, ProgramLines& lines)
{
    const HRESULT hr = wiascan::RunCommand(host, words, std::ref(lines));
    if (FAILED(hr) && !lines.TakeRefused())
        std::fprintf(stderr, "wiascan: %s\n", wiascan::ResultLine(words[0], hr).c_str());
    return SUCCEEDED(hr);
}

// Commands from the input, one a line: each answered on the output with
// its result, as the shell's reader waits for it.
bool RunShell(wiascan::WiaDeviceHost& host, const Options& options, ProgramLines& lines)
{
    bool allSucceeded = true;
    for (std::string line; !cli::Interrupted() && std::getline(std::cin, line);) {
        const std::vector<std::string> words = wiascan::SplitCommandLine(line);
        if (!words.empty() && words[0] == "quit")
            break;
        if (words.empty())
            continue;
        const HRESULT hr = wiascan::RunCommand(host, WithOptions(words, options), std::ref(lines));
        lines.TakeRefused();
        std::printf("%s\n", wiascan::ResultLine(words[0], hr).c_str());
        std::fflush(stdout);
        allSucceeded = SUCCEEDED(hr) && allSucceeded;
    }
    return allSucceeded;
}

int Serve(wiascan::WiaDeviceHost& host, const std::vector<std::string>& command, const Options& options)
{
    cli::Progress progress(stderr);
    ProgramLines lines(progress);
    wiascan::SetProgressOutput([&progress](int page, int percent) { progress.Show(page, percent); });
    const bool succeeded =
        command[0] == "shell" ? RunShell(host, options, lines) : RunOnce(host, WithOptions(command, options), lines);
    wiascan::SetProgressOutput({});
    return succeeded ? 0 : cli::kExitFailed;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const cli::Parsed parsed = cli::Parse(
        kProgram, argc, argv, kOptions, [&](int key, const std::string& value) { return Take(options, key, value); },
        cli::Operands::AfterOptions);
    if (parsed.exitCode)
        return *parsed.exitCode;
    if (options.list != parsed.operands.empty())
        return cli::WrongUsage(kProgram, options.list ? "--list takes no command"
                                                      : "no command (" + wiascan::CommandNames() + " or shell)");
    if (!options.list) {
        if (const std::string problem = Misuse(WithOptions(parsed.operands, options)); !problem.empty())
            return cli::WrongUsage(kProgram, problem);
    }
    if (!plat::EnsureSystemRootLayout()) {
        std::fputs("wiascan: cannot create the system root\n", stderr);
        return 1;
    }
    if (options.list)
        return cli::ListDevices(stdout, stderr, "wiascan") ? 0 : 1;
    std::string failure;
    std::optional<wiascan::InstalledScanner> scanner = wiascan::FindInstalledScanner(options.device, &failure);
    if (!scanner) {
        std::fprintf(stderr, "wiascan: %s\n", failure.c_str());
        return 1;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        std::fputs("wiascan: CoInitializeEx failed\n", stderr);
        return 1;
    }
    cli::CatchInterrupts(kProgram.name);
    int exitCode = 1;
    {
        wiascan::WiaDeviceHost host(std::move(*scanner));
        if (FAILED(host.Load(&failure))) {
            std::fprintf(stderr, "wiascan: %s\n", failure.c_str());
        } else {
            std::printf("driver %s loaded for %s\n", plat::GuidToString(host.Scanner().driverClass).c_str(),
                        Utf16ToUtf8(host.Scanner().record.instanceId).c_str());
            std::fflush(stdout);
            exitCode = Serve(host, parsed.operands, options);
        }
    }
    CoUninitialize();
    if (cli::Interrupted()) {
        std::fputs("wiascan: interrupted; the pages already whole are kept\n", stderr);
        return cli::kExitInterrupted;
    }
    return exitCode;
}
