/*
 * Resolves scanner names and the --list output against the device database's recorded scanners,
 * reading RecordedDevices anew on each call. ListDevices and ChooseDevice find scanners. When none
 * is found, RegistryProblem reads the records once more only for the error code, and
 * NoDeviceReason puts that first.
 */
#include "tools/cli/DeviceChoice.h"

#include "platform/base/strings.h"
#include "platform/base/sysroot.h"
#include "platform/windows.h"

#include <algorithm>

namespace cli {

namespace {

using plat::devices::DeviceRecord;

// The serial is the text after the last backslash: "USB\VID_0ABC&PID_0DEF\qbk0001" gives
// "qbk0001". An id with no backslash is its own serial.
std::u16string SerialOf(const std::u16string& instanceId)
{
    const size_t slash = instanceId.rfind(u'\\');
    return slash == std::u16string::npos ? instanceId : instanceId.substr(slash + 1);
}

bool Present(const DeviceRecord& device) { return plat::devices::IsInterfacePresent(device.interfacePath); }

} // namespace

// The detail is added after two blanks only when it is non-empty. With no records, the registry's
// problem, if any, replaces "no scanner is recorded".
bool ListDevices(std::FILE* out, std::FILE* err, const char* program, const DeviceDetail& detail)
{
    const std::vector<DeviceRecord> devices = plat::devices::RecordedDevices();
    for (const DeviceRecord& device : devices) {
        const std::string more = detail ? detail(device) : std::string();
        std::fprintf(out, "%s  %s%s%s\n", Utf16ToUtf8(device.instanceId).c_str(),
                     Present(device) ? "plugged in" : "not plugged in", more.empty() ? "" : "  ", more.c_str());
    }
    if (devices.empty()) {
        const std::string problem = RegistryProblem();
        std::fprintf(err, "%s: %s\n", program, problem.empty() ? "no scanner is recorded" : problem.c_str());
    }
    return !devices.empty();
}

std::optional<DeviceRecord> ChooseDevice(const std::string& name)
{
    const std::vector<DeviceRecord> devices = plat::devices::RecordedDevices();
    const std::u16string wanted = Utf8ToUtf16(name);
    // With an empty name, the search stops at the first scanner that is plugged in. With a name,
    // it stops at the first whose full id or serial matches regardless of case, so a serial shared
    // by two ids picks the earlier one.
    const auto chosen = std::find_if(devices.begin(), devices.end(), [&](const DeviceRecord& device) {
        if (wanted.empty())
            return Present(device);
        return plat::devices::EqualsNoCase(device.instanceId, wanted) ||
               plat::devices::EqualsNoCase(SerialOf(device.instanceId), wanted);
    });
    if (chosen != devices.end())
        return *chosen;
    // An empty name with nothing plugged in falls back to the first record. A name that matches
    // nothing gives nullopt even when scanners are recorded.
    if (wanted.empty() && !devices.empty())
        return devices.front();
    return std::nullopt;
}

std::string RegistryProblem()
{
    LONG error = ERROR_SUCCESS;
    // The list is dropped; only the error code it sets is wanted.
    plat::devices::RecordedDevices(&error);
    if (error == ERROR_SUCCESS)
        return {};
    const std::string path = plat::RegistryPath();
    // Any other failure is reported with its code. Only these two codes give the advice to remove
    // the files.
    if (error != ERROR_BADDB && error != ERROR_REGISTRY_CORRUPT)
        return "the registry " + path + " cannot be read (error " + std::to_string(error) + ")";
    // Nothing can be written into a damaged file, so no installation can
    // mend it; it has to go, and the scanner is recorded anew when it is
    // plugged in.
    return "the registry " + path + " is damaged: remove it (and " + path + "-shm and " + path +
           "-wal beside it), then plug the scanner in again and install it with devinstall install";
}

// The registry's problem comes first, since an unreadable registry also leaves ChooseDevice with
// no records to match.
std::string NoDeviceReason(const std::string& name, const char* program)
{
    if (std::string problem = RegistryProblem(); !problem.empty())
        return problem;
    if (name.empty())
        return "no recorded scanner";
    return "no recorded scanner " + name + " (" + program + " --list lists them)";
}

} // namespace cli
