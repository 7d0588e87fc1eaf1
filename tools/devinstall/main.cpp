// devinstall: installs or removes a recorded scanner through the
// co-installer, as the device installer would. Installing also installs the
// driver package's hardware ids, so that its scanners on the USB bus are
// found.
#include "tools/devinstall/DeviceInstaller.h"

#include "platform/base/strings.h"
#include "platform/base/sysroot.h"
#include "platform/devices/BusDiscovery.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DeviceChoice.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// The name printed for a co-installer step; any function other than these four prints as "DIF_?".
const char* StepName(DI_FUNCTION function)
{
    switch (function) {
    case DIF_INSTALLDEVICE:
        return "DIF_INSTALLDEVICE";
    case DIF_NEWDEVICEWIZARD_FINISHINSTALL:
        return "DIF_NEWDEVICEWIZARD_FINISHINSTALL";
    case DIF_FINISHINSTALL_ACTION:
        return "DIF_FINISHINSTALL_ACTION";
    case DIF_REMOVE:
        return "DIF_REMOVE";
    default:
        return "DIF_?";
    }
}

// Prints one line per step, in the order the steps ran: the name padded to 34 columns, then the
// step's result as an unsigned number.
void PrintSteps(const std::vector<devinstall::StepResult>& steps)
{
    for (const devinstall::StepResult& step : steps)
        std::printf("  %-34s -> %lu\n", StepName(step.function), static_cast<unsigned long>(step.result));
}

// The service a copy runs as is named after the copy's file name.
std::u16string ServiceNameOf(const std::u16string& halPath)
{
    // The stem drops the folders and only the last extension, so "/root/drivers/hal.bin" gives the
    // service name "hal".
    std::filesystem::path path(Utf16ToUtf8(halPath));
    return Utf8ToUtf16(path.stem().string());
}

// An absent value and an empty one both print as "(none)". The name is padded to 14 columns, and
// the test helper ReadDriverValue reads past that padding.
void PrintValue(const plat::devices::DeviceRecord& device, const char16_t* name)
{
    const std::u16string value = devinstall::ReadDriverValue(device, name);
    std::printf("  %-14s %s\n", Utf16ToUtf8(name).c_str(), value.empty() ? "(none)" : Utf16ToUtf8(value).c_str());
}

// Where an installation put the scanner's TWAIN data source: the file that
// tells its source from another scanner's of the same name.
std::string DataSourceOf(const plat::devices::DeviceRecord& device)
{
    // Returns an empty string when the device has no recorded data source path.
    const std::u16string path = devinstall::ReadDriverValue(device, u"TWAIN_DS_PATH");
    return path.empty() ? std::string() : "TWAIN source " + Utf16ToUtf8(path);
}

const cli::Program kProgram{"devinstall",
                            "usage: devinstall install [--twain-folder DIR] [--device ID]\n"
                            "       devinstall remove [--device ID]\n"
                            "       devinstall --list\n"
                            "  install              stage the driver files, write the installation values,\n"
                            "                       register the still-image driver and run the steps\n"
                            "  remove               run the removal step\n"
                            "  --twain-folder DIR   move the device's data-source copy into DIR/RNX, the folder\n"
                            "                       a TWAIN data source manager reads (DIR itself,\n"
                            "                       /usr/local/lib/twain for the standard Linux one), instead\n"
                            "                       of the root's data-source folder; it is taken away from\n"
                            "                       where an earlier run put it\n"
                            "  -d, --device ID      the scanner of that id, as --list prints it, or its serial\n"
                            "                       number (also taken as the last word); default: the first\n"
                            "                       plugged in, else the first recorded\n"
                            "  -L, --list           the recorded scanners, one a line, by id first, with the\n"
                            "                       TWAIN data source installed for each\n"
                            "  -h, --help, -V, --version\n"};

// The keys the parse callback uses to tell the three options apart.
enum Key { kTwainFolder, kDevice, kList };

// --twain-folder and --device take a value and --list does not; only the last two also have short
// letters, as the usage text shows.
const std::vector<cli::Option> kOptions = {{"twain-folder", true, kTwainFolder},
                                           {"device", true, kDevice, cli::kDeviceLetter},
                                           {"list", false, kList, cli::kListLetter}};

// command stays empty with --list. device comes from --device or from the second word.
struct Options {
    std::string command;
    std::string twainFolder;
    std::string device;
    bool list = false;
};

// The command line into `o`; an exit status when the program ends here.
std::optional<int> ParseCommandLine(int argc, char** argv, Options& o)
{
    // There are only three keys, so any key other than the first two is kList.
    const cli::Parsed parsed = cli::Parse(kProgram, argc, argv, kOptions, [&o](int key, const std::string& value) {
        if (key == kTwainFolder)
            o.twainFolder = value;
        else if (key == kDevice)
            o.device = value;
        else
            o.list = true;
        return std::string();
    });
    // Help, version or a parse error ends the program here, with the status cli::Parse set.
    if (parsed.exitCode)
        return parsed.exitCode;
    const std::vector<std::string>& words = parsed.operands;
    // --list takes no words at all. Without words the parse succeeds with command left empty, and
    // main looks at options.list before it uses command.
    if (o.list)
        return words.empty() ? std::nullopt : std::optional<int>(cli::WrongUsage(kProgram, "--list takes no command"));
    if (words.empty() || (words[0] != "install" && words[0] != "remove"))
        return cli::WrongUsage(kProgram,
                               (words.empty() ? "no command" : "unknown command " + words[0]) + " (install or remove)");
    // The serial can come as the second word or through --device, but not both: "install A B" and
    // "install A --device B" are both refused.
    if (words.size() > 2 || (words.size() == 2 && !o.device.empty()))
        return cli::WrongUsage(kProgram, "one scanner at a time");
    if (words[0] == "remove" && !o.twainFolder.empty())
        return cli::WrongUsage(kProgram, "--twain-folder is for install");
    o.command = words[0];
    if (words.size() == 2)
        o.device = words[1];
    return std::nullopt;
}

// A service copy whose path passes what a driver's path holds cannot
// register itself, and only a root that long makes it so: the cause, in
// words.
void SayWhenTheRootIsTooLong(const std::u16string& halPath)
{
    // If MAX_PATH is 260, a service copy's path can hold 259 characters, and the root can then be
    // at most 222 characters long.
    constexpr size_t kLongestPath = MAX_PATH - 1;
    // The installed files lie at most 37 characters below the root.
    constexpr size_t kLongestRoot = kLongestPath - 37;
    // Says nothing when the path fits, because then the root's length is not what kept the service
    // from registering.
    if (halPath.size() <= kLongestPath)
        return;
    std::fprintf(stderr,
                 "devinstall: the system root's path, %zu characters, is too long: the service copy's path below it "
                 "has %zu, more than the %zu a driver's path holds (a root of up to %zu characters installs)\n",
                 plat::SystemRoot().size(), halPath.size(), kLongestPath, kLongestRoot);
}

int RunInstall(devinstall::CoInstallerLibrary& coinstaller, const plat::devices::DeviceRecord& device,
               const std::string& bin, const std::string& twainFolder)
{
    // A single default-constructed set of values drives the cleanup, the staging, the written
    // values and the still-image registration.
    const devinstall::InstallationValues values;
    // Each ended copy is reported on its own line; none of them stops the installation.
    for (const std::string& copy : devinstall::EndOrphanedServiceCopies(values))
        std::printf("ended %s, a service copy no registered service runs (its registry was removed)\n", copy.c_str());
    // A file that cannot be staged is reported but does not end the run. The service and library
    // checks after the steps show what the missing file cost.
    for (const std::string& missing : devinstall::StageDriverFiles(bin, values))
        std::fprintf(stderr, "devinstall: cannot stage %s\n", missing.c_str());
    // The installation values must be in the driver key before the still-image registration and
    // the co-installer steps run. If they cannot be written, nothing further is tried.
    if (!devinstall::WriteInstallationValues(device, values)) {
        std::fprintf(stderr, "devinstall: cannot write the driver key %s\n", Utf16ToUtf8(device.driverKey).c_str());
        return 1;
    }
    if (!devinstall::RegisterStillImageDriver(values)) {
        std::fputs("devinstall: cannot register the still-image driver\n", stderr);
        return 1;
    }
    std::printf("installing %s (driver key %s)\n", Utf16ToUtf8(device.instanceId).c_str(),
                Utf16ToUtf8(device.driverKey).c_str());
    // An empty result means the device could not be opened; otherwise there is one result for each
    // step that ran.
    const std::vector<devinstall::StepResult> steps = devinstall::Install(coinstaller, device);
    PrintSteps(steps);
    if (steps.empty()) {
        std::fputs("devinstall: the device cannot be opened\n", stderr);
        return 1;
    }
    // The data source goes where this run says, wherever an earlier one put it.
    const std::string dsFolder =
        twainFolder.empty() ? devinstall::DataSourceFolder() : (std::filesystem::path(twainFolder) / "RNX").string();
    // The data source copy is placed only after the steps have run, so that it goes to the folder
    // this run chose.
    if (!devinstall::PlaceDataSourceCopy(device, dsFolder)) {
        std::fprintf(stderr, "devinstall: cannot move the data source into %s\n", dsFolder.c_str());
        return 1;
    }
    // The values are printed in this order, each on a line that starts with two spaces and the
    // name. Tests read the values back from these lines.
    for (const char16_t* name : {u"SymbolicName", u"HAL_PATH", u"HAL_CLSID", u"TWAIN_DS_PATH", u"USDClass"})
        PrintValue(device, name);
    const std::u16string halPath = devinstall::ReadDriverValue(device, u"HAL_PATH");
    const std::u16string clsid = devinstall::ReadDriverValue(device, u"HAL_CLSID");
    // The service counts only when HAL_PATH is recorded and a service named after that path's stem
    // exists.
    const bool service = !halPath.empty() && devinstall::ServiceExists(ServiceNameOf(halPath));
    std::printf("  service        %s%s\n", halPath.empty() ? "(none)" : Utf16ToUtf8(ServiceNameOf(halPath)).c_str(),
                service ? " registered" : " NOT registered");
    if (!service)
        SayWhenTheRootIsTooLong(halPath);
    // A registration that could not run, or whose library refused, leaves
    // the library without its classes: no application could use the scanner.
    std::vector<std::string> unregistered;
    // Every library is checked and printed before any failure is reported, so a single run names
    // all the unregistered ones.
    for (const std::string& library : devinstall::SharedLibraries(values)) {
        const bool registered = devinstall::LibraryRegistered(library);
        std::printf("  %s %s\n", std::filesystem::path(library).filename().c_str(),
                    registered ? "registered" : "NOT registered");
        if (!registered)
            unregistered.push_back(library);
    }
    for (const std::string& library : unregistered)
        std::fprintf(stderr,
                     "devinstall: %s could not be registered (the co-installer's log %s/Log/CoInstaller.log says "
                     "which run failed)\n",
                     library.c_str(), plat::SystemRoot().c_str());
    // Success needs a registered service, a recorded class id and every shared library registered.
    // A file that could not be staged does not fail the run by itself.
    if (!service || clsid.empty() || !unregistered.empty()) {
        std::fputs("devinstall: installation incomplete\n", stderr);
        return 1;
    }
    std::puts("installed");
    return 0;
}

int RunRemove(devinstall::CoInstallerLibrary& coinstaller, const plat::devices::DeviceRecord& device)
{
    // Both paths are read before the removal step, so the files and the service checked afterwards
    // are the ones the installation recorded.
    const std::u16string halPath = devinstall::ReadDriverValue(device, u"HAL_PATH");
    const std::u16string dsPath = devinstall::ReadDriverValue(device, u"TWAIN_DS_PATH");
    std::printf("removing %s\n", Utf16ToUtf8(device.instanceId).c_str());
    const std::vector<devinstall::StepResult> steps = devinstall::Remove(coinstaller, device);
    PrintSteps(steps);
    if (steps.empty()) {
        std::fputs("devinstall: the device cannot be opened\n", stderr);
        return 1;
    }
    // Runs whether or not a data source path was recorded; an absent path is passed as an empty
    // string.
    devinstall::RemoveDataSourceLibraries(Utf16ToUtf8(dsPath));
    // Without HAL_PATH there is no service copy or service to check, so the removal counts as
    // done.
    if (halPath.empty()) {
        std::puts("  nothing was installed");
        return 0;
    }
    const bool copyLeft = std::filesystem::exists(Utf16ToUtf8(halPath));
    const bool serviceLeft = devinstall::ServiceExists(ServiceNameOf(halPath));
    std::printf("  %s %s\n", Utf16ToUtf8(halPath).c_str(), copyLeft ? "still there" : "deleted");
    std::printf("  service %s %s\n", Utf16ToUtf8(ServiceNameOf(halPath)).c_str(),
                serviceLeft ? "still registered" : "deleted");
    // The removal is complete only when both the copy's file and its service are gone.
    if (copyLeft || serviceLeft) {
        std::fputs("devinstall: removal incomplete\n", stderr);
        return 1;
    }
    std::puts("removed");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    // A status returned here (help, version or wrong usage) ends the program before the system
    // root is touched.
    if (const std::optional<int> exitCode = ParseCommandLine(argc, argv, options))
        return *exitCode;
    const std::string& command = options.command;
    // The root layout is ensured for listing as well as for install and remove.
    if (!plat::EnsureSystemRootLayout()) {
        std::fputs("devinstall: cannot create the system root\n", stderr);
        return 1;
    }
    // Listing records the bus devices first, so that plugged-in scanners appear. It returns before
    // the log folder, the registry check, the driver package and the co-installer.
    if (options.list) {
        plat::devices::RecordBusDevices();
        return cli::ListDevices(stdout, stderr, "devinstall", DataSourceOf) ? 0 : 1;
    }
    // The co-installer writes its log only into an existing folder.
    plat::CreatePrivateFolder(plat::SystemRoot() + "/Log");

    // A registry problem stops both install and remove before anything is written.
    if (const std::string problem = cli::RegistryProblem(); !problem.empty()) {
        std::fprintf(stderr, "devinstall: %s\n", problem.c_str());
        return 1;
    }
    // Only install adds the driver package. It does so before FindScanner, so a scanner matched
    // through those hardware ids can be chosen.
    if (command == "install" && !devinstall::AddDriverPackage(devinstall::InstallationValues())) {
        std::fputs("devinstall: cannot install the driver package's hardware ids\n", stderr);
        return 1;
    }
    // An empty options.device falls back to the default choice the usage text describes.
    const std::optional<plat::devices::DeviceRecord> device = devinstall::FindScanner(options.device);
    if (!device) {
        std::fprintf(stderr, "devinstall: %s\n", cli::NoDeviceReason(options.device, "devinstall").c_str());
        return 1;
    }
    // The driver files lie beside the platform library, in the build's bin
    // folder as in an installation's library folder.
    const std::string bin = plat::PlatformFolder();
    // The co-installer is loaded only after a scanner has been chosen, and it stays loaded for the
    // whole command.
    devinstall::CoInstallerLibrary coinstaller;
    if (!coinstaller.Load(bin + "/RNXCoInstx.so")) {
        std::fprintf(stderr, "devinstall: cannot load %s/RNXCoInstx.so\n", bin.c_str());
        return 1;
    }
    // command can only be "install" or "remove" here; ParseCommandLine refused every other word.
    return command == "install" ? RunInstall(coinstaller, *device, bin, options.twainFolder)
                                : RunRemove(coinstaller, *device);
}
