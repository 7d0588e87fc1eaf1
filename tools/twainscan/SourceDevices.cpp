/*
 * Finds which scanner each installed data source serves by running devinstall --list from this
 * program's own folder and parsing its lines. It also tells whether a command-line name names a
 * given scanner. On failure, ScannersWithSources returns no scanners and puts devinstall's error
 * output, or the reason it could not run, in *problem.
 */
#include "tools/twainscan/SourceDevices.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

extern char** environ;

namespace twainscan {

namespace {

constexpr const char* kStateSeparator = "  ";
constexpr const char* kSourceMark = "  TWAIN source ";

// devinstall in this program's own folder.
std::string InstallerPath()
{
    std::error_code error;
    // /proc/self/exe links to the running executable. On failure the path is empty, which
    // ScannersWithSources reports as devinstall not being beside twainscan.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : (self.parent_path() / "devinstall").string();
}

// All a descriptor gives until its end.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    // The loop stops at end of file (0) or at an error (-1), and an error simply ends the text.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs `program` with `argument`; its output, its error output in *errors,
// and whether it ended with 0.
bool RunProgram(const std::string& program, const char* argument, std::string* output, std::string* errors)
{
    int out[2];
    int err[2];
    // O_CLOEXEC keeps the pipe ends out of the child. Only the dup2'd copies on descriptors 1 and
    // 2 survive the exec.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::string name = program;
    std::string word = argument;
    char* argv[] = {name.data(), word.data(), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends, or ReadAll would never see end of file after the child
    // exits.
    close(out[1]);
    close(err[1]);
    // The list is short; the error output is a line at most, read after it.
    *output = ReadAll(out[0]);
    *errors = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::vector<ScannerOfSource> ReadScannerList(const std::string& listed)
{
    std::vector<ScannerOfSource> scanners;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        // For "USB\...\one  plugged in  TWAIN source /r/x.ds", `state` is where the id ends and
        // `source` is where the mark starts. A line without the mark, a scanner with no source, is
        // skipped.
        const size_t state = line.find(kStateSeparator);
        const size_t source = line.find(kSourceMark);
        if (state == std::string::npos || source == std::string::npos || source < state)
            continue;
        ScannerOfSource scanner;
        scanner.instanceId = line.substr(0, state);
        // This compares only the text between the separator and the mark, so "not plugged in"
        // gives false.
        scanner.pluggedIn = line.compare(state + 2, source - state - 2, "plugged in") == 0;
        scanner.sourceFile = line.substr(source + std::string(kSourceMark).size());
        scanners.push_back(scanner);
    }
    return scanners;
}

std::vector<ScannerOfSource> ScannersWithSources(std::string* problem)
{
    const std::string installer = InstallerPath();
    std::string output, errors;
    if (installer.empty() || access(installer.c_str(), X_OK) != 0) {
        *problem = "devinstall is not beside twainscan";
        return {};
    }
    if (!RunProgram(installer, "--list", &output, &errors)) {
        // "devinstall: no scanner is recorded", or what keeps it from reading.
        const std::string prefix = "devinstall: ";
        *problem = errors.substr(errors.rfind(prefix, 0) == 0 ? prefix.size() : 0);
        while (!problem->empty() && problem->back() == '\n')
            problem->pop_back();
        return {};
    }
    return ReadScannerList(output);
}

bool NamesScanner(const std::string& name, const std::string& instanceId)
{
    // The serial is the part after the last backslash, or the whole id when there is none. An
    // empty name never matches.
    const size_t slash = instanceId.rfind('\\');
    const std::string serial = slash == std::string::npos ? instanceId : instanceId.substr(slash + 1);
    return !name.empty() &&
           (strcasecmp(name.c_str(), instanceId.c_str()) == 0 || strcasecmp(name.c_str(), serial.c_str()) == 0);
}

} // namespace twainscan
