// shellpage: the scanner's shell extension as the shell and the WIA dialogs
// use it, for an installed scanner (see the usage below). The extension is
// found as the shell finds it: the property-sheet handlers registered under
// the icon handler's class.
#include "platform/base/sysroot.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/DeviceChoice.h"
#include "tools/cli/PageFolder.h"
#include "platform/devices/DeviceDatabase.h"
#include "platform/shell/DataObject.h"
#include "platform/ui/DialogRenderer.h"
#include "platform/ui/IconPicture.h"
#include "platform/ui/Display.h"
#include "platform/ui/WindowBackEnd.h"
#include "platform/windows.h"
#include "shellext/RNXShellExtIds.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The colour each icon is composited onto before it is written, so the PNG has a fixed background
// instead of transparent pixels.
constexpr uint32_t kIconBackground = 0xFFFFFF;

// The classes registered as property-sheet handlers of the device's UI
// extension class.
std::vector<CLSID> PropertySheetHandlers()
{
    // The handlers are looked up under the icon handler's class id, the same key the installer
    // registers and the shell reads.
    const std::u16string path =
        u"CLSID\\" + plat::GuidToWideString(CLSID_RNXWIADialogExtHandler) + u"\\shellex\\PropertySheetHandlers";
    std::vector<CLSID> handlers;
    HKEY key = nullptr;
    // With no such key the list is empty, and WithSheet then reports that no page was added.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return handlers;
    // Subkeys are read by index until RegEnumKeyExW fails, which ends the loop both at the end of
    // the list and on any error.
    for (DWORD i = 0;; ++i) {
        WCHAR name[64] = {};
        // The length is reset each pass because the call overwrites it with the name's length in
        // characters, without the terminator.
        DWORD length = 64;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        CLSID clsid{};
        // A subkey whose name does not parse as a GUID is skipped, not reported.
        if (plat::GuidFromString(std::u16string_view(name, length), clsid))
            handlers.push_back(clsid);
    }
    RegCloseKey(key);
    return handlers;
}

// The data object the shell hands the device's extensions: the device named
// in "WIAItemNames".
plat::ComPtr<IDataObject> DeviceData(const plat::devices::DeviceRecord& device)
{
    plat::ComPtr<IDataObject> data;
    plat::shell::MemoryDataObject* object = plat::shell::MemoryDataObject::Create();
    // The clipboard format is registered by name, so the extension finds the block under the same
    // format number; the block names the device by its driver key.
    object->SetBlock(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"WIAItemNames")),
                     plat::shell::WiaItemNamesBlock({device.driverKey}));
    data.Attach(object);
    return data;
}

// Lets each handler add its pages to the sheet; the number of handlers
// that did.
int AddExtensionPages(const plat::devices::DeviceRecord& device, plat::ui::PropertySheetWindow& sheet)
{
    int added = 0;
    // Each handler is tried on its own: a failure is printed and skipped, and the other handlers
    // still run.
    for (const CLSID& clsid : PropertySheetHandlers()) {
        plat::ComPtr<IShellExtInit> init;
        // Each step runs only if every earlier step succeeded, so the HRESULT printed is the first
        // one that failed.
        HRESULT hr =
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IShellExtInit, init.ReleaseAndGetVoidAddress());
        plat::ComPtr<IShellPropSheetExt> extension;
        if (SUCCEEDED(hr))
            hr = init->Initialize(nullptr, DeviceData(device).Get(), nullptr);
        if (SUCCEEDED(hr))
            hr = init->QueryInterface(IID_IShellPropSheetExt, extension.ReleaseAndGetVoidAddress());
        if (SUCCEEDED(hr))
            hr = extension->AddPages(&plat::ui::PropertySheetWindow::AddPageCallback, reinterpret_cast<LPARAM>(&sheet));
        if (FAILED(hr)) {
            std::fprintf(stderr, "shellpage: handler %s: 0x%08X\n", plat::GuidToString(clsid).c_str(),
                         static_cast<unsigned>(hr));
            continue;
        }
        // This counts handlers that succeeded, not pages; a handler can succeed without adding
        // one, which is why WithSheet also checks PageCount.
        ++added;
    }
    return added;
}

// What to do with the sheet once it is made; false when it failed (the
// reason said on stderr).
using SheetUse = std::function<bool(plat::ui::PropertySheetWindow&)>;

// The device's property sheet with the extension's pages, as the device
// manager opens it, handed to `use`.
int WithSheet(const plat::devices::DeviceRecord& device, const SheetUse& use)
{
    // Common controls are initialised before any window is created, so the sheet's standard
    // control classes are available.
    const INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The device's name as the device manager titles its properties.
    HWND owner =
        CreateWindowExW(0, u"Static", u"Quillbox K24", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    int result = 1;
    {
        plat::ui::PropertySheetWindow sheet(owner, u"Quillbox K24 Properties");
        // If no handler succeeded, the PageCount check is skipped; either way the sheet is never
        // created without a page.
        if (AddExtensionPages(device, sheet) == 0 || sheet.PageCount() == 0)
            std::fputs("shellpage: no page was added (is the scanner installed?)\n", stderr);
        else if (!sheet.Create())
            std::fputs("shellpage: the sheet cannot be made\n", stderr);
        else if (use(sheet))
            result = 0;
    }
    DestroyWindow(owner);
    return result;
}

bool DrawSheet(plat::ui::PropertySheetWindow& sheet, const std::string& out)
{
    // On success the page count goes to stdout and the sheet's window is rendered into the PNG at
    // out.
    if (!plat::ui::RenderWindowToPng(sheet.Window(), out)) {
        std::fprintf(stderr, "shellpage: cannot write %s\n", out.c_str());
        return false;
    }
    std::printf("%s: %zu page(s)\n", out.c_str(), sheet.PageCount());
    return true;
}

// The sheet on the display: the person uses the page as in the device
// manager; the close box (or Escape) closes it and ends the tool.
bool ShowSheet(plat::ui::PropertySheetWindow& sheet, const std::string& capture)
{
    plat::ui::WindowBackEnd* display = plat::ui::ActiveWindowBackEnd();
    HWND window = sheet.Window();
    RECT page{};
    // Messages are pumped until the window is mapped and its first page has a rectangle. If that
    // wait fails, nothing is captured or shown.
    if (!plat::ui::PumpMessagesUntil(
            [&] { return display->WidgetMapped(window) && display->WidgetRect(sheet.Page(0), &page); })) {
        std::fputs("shellpage: the display did not show the window\n", stderr);
        return false;
    }
    // With --capture the picture is taken and the function returns at once, without entering the
    // interactive loop below.
    if (!capture.empty()) {
        const bool captured = display->CaptureWindow(window, capture);
        if (captured)
            std::printf("%s: %zu page(s) on the display\n", capture.c_str(), sheet.PageCount());
        else
            std::fprintf(stderr, "shellpage: cannot capture the window into %s\n", capture.c_str());
        return captured;
    }
    std::puts("shellpage: the sheet is on the display; close it to end");
    // Flushing makes the line visible to a parent reading the pipe before the blocking loop
    // starts.
    std::fflush(stdout);
    MSG msg;
    // The loop ends when the window is destroyed by closing it, or when GetMessageW returns 0 or
    // -1.
    while (IsWindow(window) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

int ExtractIcons(const plat::devices::DeviceRecord& device, const std::string& folder)
{
    plat::ComPtr<IWiaUIExtension> extension;
    // The icon comes straight from the handler class, not from the property-sheet handlers that
    // WithSheet uses.
    HRESULT hr = CoCreateInstance(CLSID_RNXWIADialogExtHandler, nullptr, CLSCTX_INPROC_SERVER, IID_IWiaUIExtension,
                                  extension.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) {
        std::fprintf(stderr, "shellpage: the icon extension is not there (0x%08X; is the scanner installed?)\n",
                     static_cast<unsigned>(hr));
        return 1;
    }
    // The BSTR is allocated once for all three sizes and freed after the loop.
    BSTR deviceId = SysAllocString(device.driverKey.c_str());
    int result = 0;
    // A failure at one size sets the result to 1, but the remaining sizes are still tried.
    for (const ULONG size : {16u, 32u, 48u}) {
        HICON icon = nullptr;
        hr = extension->GetDeviceIcon(deviceId, &icon, size);
        plat::ui::RgbaImage picture;
        const std::string path = folder + "/icon-" + std::to_string(size) + ".png";
        // Each step runs only if the one before it succeeded. When only the conversion or the
        // write failed, the hr printed is a success code.
        if (FAILED(hr) || !plat::ui::IconPicture(icon, &picture) ||
            !plat::ui::WritePng(plat::ui::OverBackground(picture, kIconBackground), path)) {
            std::fprintf(stderr, "shellpage: no %lu-pixel icon (0x%08X)\n", static_cast<unsigned long>(size),
                         static_cast<unsigned>(hr));
            result = 1;
        } else {
            std::printf("%s: %dx%d\n", path.c_str(), picture.width, picture.height);
        }
        // The icon is destroyed whether or not its picture was written.
        if (icon)
            DestroyIcon(icon);
    }
    SysFreeString(deviceId);
    return result;
}

const cli::Program kProgram{"shellpage",
                            "usage: shellpage [--device ID] [--force] page OUT.png\n"
                            "       shellpage [--device ID] [--force] window [--capture OUT.png]\n"
                            "       shellpage [--device ID] [--force] icon FOLDER\n"
                            "       shellpage --list\n"
                            "  page OUT.png         the device's property sheet with the pages the extension\n"
                            "                       adds, drawn as a PNG picture\n"
                            "  window               the same sheet in a window on the display (DISPLAY) until\n"
                            "                       it is closed; with --capture, what the display shows of it\n"
                            "                       is written as a PNG picture and the window closed\n"
                            "  icon FOLDER          the device icon at 16, 32 and 48 pixels: FOLDER/icon-16.png, ...\n"
                            "                       (FOLDER must exist)\n"
                            "  --force              replace a picture or icons of an earlier run\n"
                            "  -d, --device ID      the scanner of that id, as --list prints it, or its serial\n"
                            "                       number (also taken as the last word); default: the first\n"
                            "                       plugged in, else the first recorded\n"
                            "  -L, --list           the recorded scanners, one a line, by id first\n"
                            "  -h, --help, -V, --version\n"};

// These values are handed back to ParseCommand's callback as the key of each option found.
enum Key { kCapture, kDevice, kList, kForce };

// capture and device take a value; list and force are flags; only device and list also have a
// letter.
const std::vector<cli::Option> kOptions = {{"capture", true, kCapture},
                                           {"device", true, kDevice, cli::kDeviceLetter},
                                           {"list", false, kList, cli::kListLetter},
                                           {"force", false, kForce}};

struct Command {
    std::string name;
    std::string path; // the picture, the icon folder, or the capture
    std::string device;
    bool list = false;
    bool force = false;
};

// Empty when the command's files may be written: the folder is there and
// holds none of them from an earlier run, unless they may be replaced.
std::string CheckOutput(const Command& command)
{
    // An icon run writes three fixed names into the given folder, which must already exist.
    if (command.name == "icon")
        return cli::CheckNewFiles(command.path, {"icon-16.png", "icon-32.png", "icon-48.png"}, command.force);
    // An empty path is the window command without --capture, which writes no file.
    if (command.path.empty())
        return {};
    const std::filesystem::path picture(command.path);
    // For "out.png" the folder checked is "."; for "pics/out.png" it is "pics", and only "out.png"
    // is checked there.
    const std::string folder = picture.has_parent_path() ? picture.parent_path().string() : ".";
    return cli::CheckNewFiles(folder, {picture.filename().string()}, command.force);
}

// The command line into `command`; an exit status when the program ends here.
std::optional<int> ParseCommand(int argc, char** argv, Command& command)
{
    const cli::Parsed parsed =
        cli::Parse(kProgram, argc, argv, kOptions, [&command](int key, const std::string& value) {
            if (key == kCapture)
                command.path = value;
            else if (key == kDevice)
                command.device = value;
            else if (key == kForce)
                command.force = true;
            else
                command.list = true;
            return std::string();
        });
    // A non-zero exit code from the parser, such as after help or a bad option, ends the program
    // with it.
    if (parsed.exitCode)
        return parsed.exitCode;
    std::vector<std::string> words = parsed.operands;
    // With --list any operand is wrong usage; otherwise nullopt lets main list the devices.
    if (command.list)
        return words.empty() ? std::nullopt : std::optional<int>(cli::WrongUsage(kProgram, "--list takes no command"));
    if (words.empty())
        return cli::WrongUsage(kProgram, "no command (page, window or icon)");
    command.name = words.front();
    words.erase(words.begin());
    const bool window = command.name == "window";
    if (!window && command.name != "page" && command.name != "icon")
        return cli::WrongUsage(kProgram, "unknown command " + command.name + " (page, window or icon)");
    // Rejected because for page and icon the operand below would take the same path field.
    if (!window && !command.path.empty())
        return cli::WrongUsage(kProgram, "--capture is for window");
    if (!window) {
        if (words.empty())
            return cli::WrongUsage(kProgram,
                                   command.name + " takes " + (command.name == "page" ? "OUT.png" : "FOLDER"));
        command.path = words.front();
        words.erase(words.begin());
    }
    // What remains may only be a device id, and only when --device was not given. For example,
    // "page out.png sn1" picks sn1, while "--device a page out.png b" is rejected.
    if (words.size() > 1 || (words.size() == 1 && !command.device.empty()))
        return cli::WrongUsage(kProgram, "one scanner at a time");
    if (!words.empty())
        command.device = words.front();
    return std::nullopt;
}

int Run(const Command& command, const plat::devices::DeviceRecord& device)
{
    // A window command with an empty path shows the sheet interactively; with a path it captures
    // it.
    if (command.name == "icon")
        return ExtractIcons(device, command.path);
    if (command.name == "page")
        return WithSheet(device, [&](plat::ui::PropertySheetWindow& sheet) { return DrawSheet(sheet, command.path); });
    return WithSheet(device, [&](plat::ui::PropertySheetWindow& sheet) { return ShowSheet(sheet, command.path); });
}

} // namespace

int main(int argc, char** argv)
{
    Command command;
    if (const std::optional<int> exitCode = ParseCommand(argc, argv, command))
        return *exitCode;
    // For --list the problem is ignored, so a listing never fails over output files.
    if (const std::string problem = CheckOutput(command); !command.list && !problem.empty()) {
        std::fprintf(stderr, "shellpage: %s\n", problem.c_str());
        return cli::kExitFailed;
    }
    // A window needs a display the back end opened; the headless model
    // would show nobody anything.
    if (command.name == "window" &&
        (plat::ui::HeadlessWindowsAllowed() || !plat::ui::CanShowWindows() || !plat::ui::ActiveWindowBackEnd())) {
        std::fputs("shellpage: no display to show the window on (is DISPLAY set?)\n", stderr);
        return 1;
    }
    // The system root layout is ensured before listing or choosing a device, since both read the
    // device database.
    if (!plat::EnsureSystemRootLayout()) {
        std::fputs("shellpage: cannot create the system root\n", stderr);
        return 1;
    }
    if (command.list)
        return cli::ListDevices(stdout, stderr, "shellpage") ? 0 : 1;
    const std::optional<plat::devices::DeviceRecord> device = cli::ChooseDevice(command.device);
    if (!device) {
        std::fprintf(stderr, "shellpage: %s\n", cli::NoDeviceReason(command.device, "shellpage").c_str());
        return 1;
    }
    // COM starts only after a device was chosen, so the earlier failures return without it. It is
    // apartment-threaded, because the shell extension and the sheet's windows run on this thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        std::fputs("shellpage: COM cannot start\n", stderr);
        return 1;
    }
    const int result = Run(command, *device);
    // Unused in-process libraries are released before COM shuts down.
    CoFreeUnusedLibraries();
    CoUninitialize();
    return result;
}
