/*
 * Runs a command-line tool that sends one command to a supported scanner and prints the answer.
 * Run parses the options and the single command, then searches the device database through
 * CScannerEnum once per supported vendor and product id. "list" prints those finds together with
 * the supported scanners seen on the USB bus through udev. Any other command picks a device path
 * from --device, --path or the first find, then opens a CUSBDevice, puts a CQBK24Interface on it
 * and runs RunCommand. With --trace, one StderrLog is attached to the enumerator and the
 * interface, and Run detaches them before it returns.
 */
#include "tools/scannertool/ScannerTool.h"

#include "diag/LogInterface.h"
#include "halservice/QBK24Interface.h"
#include "halservice/ScannerEnum.h"
#include "halservice/USBDevice.h"
#include "platform/base/strings.h"
#include "platform/devices/UsbBus.h"
#include "platform/windows.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DeviceChoice.h"
#include "tools/cli/OptionValues.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

namespace scannertool {
namespace {

// The help text is kept apart from kCommands and kOptions, which do the actual parsing, so a
// command or option added there must be added here by hand.
constexpr const char* kUsage = "usage: scannertool [-d|--device ID | --path DEVICEPATH] [--trace] COMMAND\n"
                               "  list       the supported scanners plugged in: the id --device takes, then\n"
                               "             the device path --path takes; one not installed yet is named\n"
                               "             so (devinstall install installs it)\n"
                               "  ready      TEST UNIT READY\n"
                               "  inquiry    vendor, product and firmware revision\n"
                               "  counter    the total page counter\n"
                               "  keys       the queued panel key events\n"
                               "  document   whether a document is in the feeder, and its size code\n"
                               "  buffer     image bytes waiting in the scanner's buffer\n"
                               "  support    resolutions and memory\n"
                               "  sense      the sense data of the latest failure (REQUEST SENSE)\n"
                               "  stop       stop the feeder\n"
                               "Without --device or --path the first supported scanner found is used; --device\n"
                               "also takes the serial number alone.\n"
                               "--trace writes the device layer's log lines to the error output.\n"
                               "-h, --help, -V, --version\n";

const cli::Program kProgram{"scannertool", kUsage};

// The single operand must be one of these; Run rejects any other before touching a device.
// RunCommand needs a branch for each name except "list", which Run handles. A name without a
// branch prints nothing and exits 0.
const std::vector<std::string> kCommands = {"list",     "ready",  "inquiry", "counter", "keys",
                                            "document", "buffer", "support", "sense",   "stop"};

// These keys are handed back to the Parse callback to say which option matched.
enum Key { kPath, kDevice, kTrace };

// path and device take a value and trace does not; device also answers to the short letter
// cli::kDeviceLetter.
const std::vector<cli::Option> kOptions = {
    {"path", true, kPath}, {"device", true, kDevice, cli::kDeviceLetter}, {"trace", false, kTrace}};

// The instance id of a device path, or the path itself when it has none.
std::string IdOf(const std::u16string& path)
{
    // A path with no database record prints as itself, so each list line still has two columns.
    const std::optional<plat::devices::DeviceRecord> device = plat::devices::FindDeviceByInterfacePath(path);
    return Utf16ToUtf8(device ? device->instanceId : path);
}

// Writes every record to the error output; turns on the names it is asked for.
class StderrLog : public CLogInterface {
public:
    explicit StderrLog(std::ostream& err) : m_err(err) {}
    LogMaskCell* RegisterLogName(std::u16string name) override
    {
        LogMaskCell* cell = CLogInterface::RegisterLogName(std::move(name));
        // Every log name registered gets errors, warnings and trace turned on, so --trace shows
        // every record of the device layer.
        cell->store(LOG_ERROR | LOG_WARNING | LOG_TRACE);
        return cell;
    }
    void Write(DWORD, DWORD, DWORD, const WCHAR*, const WCHAR* logName, const WCHAR* text) override
    {
        // The three leading numbers are ignored; each record becomes "[name] text".
        m_err << "[" << Utf16ToUtf8(logName) << "] " << Utf16ToUtf8(text) << "\n";
    }

private:
    std::ostream& m_err;
};

// The enumerator searches for one id at a time, so each pair of kSupportedDevices becomes its
// criterion in turn. The paths come out in that table's order, which makes found.front() in Run a
// path of the first id that matched.
std::vector<std::u16string> FindSupportedScanners(CScannerEnum& scanners)
{
    std::vector<std::u16string> paths;
    for (const SupportedDeviceId& id : kSupportedDevices) {
        scanners.m_criterionVendorId = id.vendorId;
        scanners.m_criterionProductId = id.productId;
        if (scanners.FindScanners())
            paths.insert(paths.end(), scanners.FoundDevices().begin(), scanners.FoundDevices().end());
    }
    return paths;
}

// Finding nothing may mean an empty device database or one that cannot be
// read; the second is said.
bool DeviceDatabaseReadable(std::ostream& err)
{
    DWORD error = 0;
    std::u16string path;
    // A readable first image interface, or ERROR_NO_MORE_ITEMS (a readable but empty database),
    // both count as readable.
    if (GetImageDevicePath(GUID_DEVINTERFACE_IMAGE, 0, error, path) || error == static_cast<DWORD>(ERROR_NO_MORE_ITEMS))
        return true;
    // Only these two codes are called damaged, and only they get the hint from
    // cli::RegistryProblem.
    const bool damaged =
        error == static_cast<DWORD>(ERROR_BADDB) || error == static_cast<DWORD>(ERROR_REGISTRY_CORRUPT);
    err << "scannertool: cannot read the device database (error " << error
        << (damaged ? ": the registry is damaged" : "") << ")\n";
    if (damaged)
        err << "scannertool: " << cli::RegistryProblem() << "\n";
    return false;
}

// Fixed-width fields are padded with spaces or NULs at the end; the padding is stripped and inner
// spaces are kept. For example "K24" followed by padding prints as "K24".
std::string Text(const char* bytes, size_t length)
{
    std::string text(bytes, length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

const char* KeyName(BYTE data)
{
    static const char* const names[] = {"up", "down", "simplex", "duplex"};
    // Bits 4-5 pick the name. For 0x90, (0x90 >> 4) & 3 = 1 gives "down". The mask keeps the index
    // within the four entries.
    return names[(data >> 4) & 3];
}

const char* KeyAction(BYTE data)
{
    static const char* const actions[] = {"press", "release", "held", "reset"};
    // Bits 6-7 pick the action. For 0x90, (0x90 >> 6) & 3 = 2 gives "held".
    return actions[(data >> 6) & 3];
}

int Failed(CQBK24Interface& scanner, const char* what, std::ostream& err)
{
    // The message uses the interface's error text. The return of 1 lets each command branch return
    // this call directly as its exit code.
    err << "scannertool: " << what << " failed: " << Utf16ToUtf8(scanner.GetErrorText()) << "\n";
    return 1;
}

// The instance id a supported scanner on the bus has, or would have once
// recorded, and its interface path.
struct BusScanner {
    std::u16string instanceId;
    std::u16string interfacePath;
};

// The supported scanners on the USB bus (udev), recorded or not.
std::vector<BusScanner> SupportedScannersOnTheBus()
{
    std::vector<plat::devices::UsbId> ids;
    // The ids are narrowed to WORD for the bus query.
    for (const SupportedDeviceId& id : kSupportedDevices)
        ids.push_back({static_cast<WORD>(id.vendorId), static_cast<WORD>(id.productId)});
    std::vector<BusScanner> scanners;
    for (const plat::devices::BusDevice& device : plat::devices::BusDevicesWithIds(ids)) {
        // The instance id is built from vendor, product and serial, in the form a record would
        // have. The interface path is derived from it for the comparison in List.
        const std::u16string instanceId =
            plat::devices::InstanceIdFor(device.id.vendorId, device.id.productId, device.serial);
        scanners.push_back({instanceId, plat::devices::InterfacePathFor(instanceId)});
    }
    return scanners;
}

const char* NoneFound() { return "no supported scanner is plugged in (is it switched on? lsusb -d 0abc: lists it)"; }

// The scanners the device database finds plugged in (`found`), then those
// on the bus it does not know yet, which need an installation first.
int List(const std::vector<std::u16string>& found, std::ostream& out, std::ostream& err)
{
    // First come the scanners the database knows: id, two spaces, then the path.
    for (const std::u16string& p : found)
        out << IdOf(p) << "  " << Utf16ToUtf8(p) << "\n";
    bool uninstalled = false;
    for (const BusScanner& scanner : SupportedScannersOnTheBus()) {
        const bool known = std::any_of(found.begin(), found.end(), [&](const std::u16string& p) {
            // The database path is lowered before the comparison, while the built bus path is
            // compared as it is.
            return plat::devices::ToLowerAscii(p) == scanner.interfacePath;
        });
        if (known)
            continue;
        out << Utf16ToUtf8(scanner.instanceId) << "  not installed (devinstall install installs it)\n";
        uninstalled = true;
    }
    // Exit 1 comes only when neither part printed a line; a scanner that is not installed still
    // exits 0.
    if (found.empty() && !uninstalled) {
        err << "scannertool: " << NoneFound() << "\n";
        return 1;
    }
    return 0;
}

// Each branch sends one command and returns 1 through Failed when it fails. "list" never reaches
// here and gets the final 0.
int RunCommand(const std::string& command, CQBK24Interface& scanner, std::ostream& out, std::ostream& err)
{
    if (command == "ready") {
        if (!scanner.TestUnitReady())
            return Failed(scanner, "TEST UNIT READY", err);
        out << "ready\n";
    } else if (command == "inquiry") {
        InquiryData inquiry{};
        if (!scanner.Inquiry(&inquiry))
            return Failed(scanner, "INQUIRY", err);
        out << "vendor: " << Text(inquiry.byVendorID, sizeof inquiry.byVendorID) << "\n"
            << "product: " << Text(inquiry.byProductID, sizeof inquiry.byProductID) << "\n"
            << "revision: " << Text(inquiry.byProductRevLvl, sizeof inquiry.byProductRevLvl) << "\n";
    } else if (command == "counter") {
        CounterData counter{};
        if (!scanner.GetCounter(&counter))
            return Failed(scanner, "GET COUNTER", err);
        out << "counter: " << counter.dwTotalCounter << "\n";
    } else if (command == "keys") {
        // Bit 7 of the header says more events wait; the queue is finite,
        // but a scanner that never says "no more" must not keep us here.
        for (int i = 0; i < 256; ++i) {
            KeyEvent key{};
            if (!scanner.GetKeyEvent(&key))
                return Failed(scanner, "GET KEY EVENT", err);
            // The low bits count the events in this answer.
            if (key.Header.byRemainAndNumEvents & 0x7F)
                out << "key: " << KeyName(key.Data.byKeyData) << " " << KeyAction(key.Data.byKeyData) << "\n";
            // Once bit 7 is clear the queue is empty. The loop stops there or after 256 answers at
            // most.
            if (!(key.Header.byRemainAndNumEvents & 0x80))
                break;
        }
    } else if (command == "document") {
        bool present = false;
        BYTE sizeCode = 0;
        if (!scanner.ReadDocument(&present, &sizeCode))
            return Failed(scanner, "READ document status", err);
        out << "document: " << (present ? "present" : "none") << "\n"
            << "size code: " << int{sizeCode} << "\n";
    } else if (command == "buffer") {
        DWORD filled = 0;
        BYTE windowId = 0;
        if (!scanner.GetDataBufferStatus(&filled, &windowId))
            return Failed(scanner, "GET DATA BUFFER STATUS", err);
        out << "filled: " << filled << "\n"
            << "window: " << (windowId & 0x80 ? "back" : "front") << "\n";
    } else if (command == "support") {
        SupportInfo info{};
        if (!scanner.ReadSupportInfo(&info))
            return Failed(scanner, "READ support information", err);
        out << "memory: " << info.wTotalMemorySize << "\n"
            << "x resolution: " << info.wMinXRes << "-" << info.wMaxXRes << " step " << info.wStepXRes << "\n"
            << "y resolution: " << info.wMinYRes << "-" << info.wMaxYRes << " step " << info.wStepYRes << "\n";
    } else if (command == "sense") {
        SenseData sense{};
        scanner.RequestSense(&sense);
        char line[96];
        // The key is masked with kSenseKeyMask; ILI and EOM are flags in the same byte. snprintf
        // cuts the line at 95 characters.
        std::snprintf(line, sizeof line, "sense: key %X, ASC %02X, ASCQ %02X%s%s, residue %u\n",
                      sense.SenseKey & kSenseKeyMask, sense.SenseCode, sense.SenseQualifier,
                      sense.SenseKey & kSenseILI ? ", ILI" : "", sense.SenseKey & kSenseEOM ? ", EOM" : "",
                      static_cast<unsigned>(sense.InfoBytes));
        // This runs before GetLastErrorText is read, so the printed text belongs to this sense
        // data.
        scanner.TranslateSense(sense);
        out << line << "text: " << Utf16ToUtf8(scanner.GetLastErrorText()) << "\n";
    } else if (command == "stop") {
        if (!scanner.StopADF())
            return Failed(scanner, "STOP ADF", err);
        out << "stopped\n";
    }
    return 0;
}

} // namespace

// The exit code is 0 on success, 1 on a scanner or device failure, or what cli returns for help,
// version or wrong usage.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string path;
    std::string named; // --device
    bool trace = false;
    const cli::Parsed parsed = cli::Parse(
        kProgram, args, kOptions,
        [&](int key, const std::string& value) {
            if (key == kPath)
                path = value;
            else if (key == kDevice)
                named = value;
            else
                trace = true;
            return std::string();
        },
        out, err);
    // Help, version or a bad option ends the run with the code Parse chose.
    if (parsed.exitCode)
        return *parsed.exitCode;
    if (parsed.operands.size() != 1)
        return cli::WrongUsage(kProgram, parsed.operands.empty() ? "no command" : "one command at a time", err);
    const std::string& command = parsed.operands.front();
    if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end())
        return cli::WrongUsage(kProgram, "unknown command " + command + " (" + cli::ListInWords(kCommands, 10) + ")",
                               err);
    // --device wins: the recorded interface path replaces any --path value. A bare serial also
    // works, as the usage says.
    if (!named.empty()) {
        const std::optional<plat::devices::DeviceRecord> record = cli::ChooseDevice(named);
        if (!record) {
            err << "scannertool: no recorded scanner " << named << " (scannertool list lists them)\n";
            return 1;
        }
        path = Utf16ToUtf8(record->interfacePath);
    }

    // The log outlives every object it is attached to here, and it is attached only with --trace.
    StderrLog log(err);
    CScannerEnum scanners;
    if (trace)
        scanners.SetLogInterface(&log);
    const std::vector<std::u16string> found = FindSupportedScanners(scanners);
    // An empty result from a readable database goes on, so "list" can still show bus scanners and
    // a --path can still be tried.
    if (found.empty() && !DeviceDatabaseReadable(err)) {
        scanners.SetLogInterface(nullptr);
        return 1;
    }
    if (command == "list") {
        // The log is detached before listing, so the bus scan in List writes no trace lines.
        scanners.SetLogInterface(nullptr);
        return List(found, out, err);
    }

    // Without --path or --device the first scanner the database found is used.
    std::u16string devicePath = path.empty() ? std::u16string() : Utf8ToUtf16(path);
    if (devicePath.empty()) {
        if (found.empty()) {
            err << "scannertool: " << NoneFound() << "\n";
            return 1;
        }
        devicePath = found.front();
    }
    // The enumerator takes a path with the ids of its criterion only.
    std::unique_ptr<CUSBDevice> device;
    // CreateScannerDevice only accepts a path carrying the ids of the current criterion, so each
    // supported pair is tried until one yields a device.
    for (const SupportedDeviceId& id : kSupportedDevices) {
        scanners.m_criterionVendorId = id.vendorId;
        scanners.m_criterionProductId = id.productId;
        device.reset(scanners.CreateScannerDevice(devicePath));
        if (device)
            break;
    }
    // The result stays 1 unless RunCommand ran; a failed SetDevice also ends here with 1 and no
    // message of its own.
    int result = 1;
    if (!device) {
        err << "scannertool: not a supported scanner: " << Utf16ToUtf8(devicePath) << "\n";
    } else if (!device->Open()) {
        err << "scannertool: cannot open " << Utf16ToUtf8(devicePath) << " (error " << device->LastError() << ")\n";
    } else {
        CQBK24Interface scanner;
        if (trace)
            scanner.SetLogInterface(&log);
        if (scanner.SetDevice(device.get()))
            result = RunCommand(command, scanner, out, err);
        scanner.SetLogInterface(nullptr);
        device->Close();
    }
    // The device's log pointer is cleared whether or not it opened.
    if (device)
        device->SetLogInterface(nullptr);
    scanners.SetLogInterface(nullptr);
    return result;
}

} // namespace scannertool
