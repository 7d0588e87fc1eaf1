/*
 * Implements the "control" subcommand, which sends one line to a running emulator and prints its
 * reply. Leading "--" options pick the socket, either directly or by deriving the device's
 * endpoint path from vendor id, product id and serial. The remaining arguments are joined into one
 * line and sent through RemoteScannerDevice::Control. On acceptance the answer goes to stdout and
 * the exit status is 0; on refusal, or when nothing answers, a message goes to stderr and the
 * status is 1.
 */
#include "emulator/program/ControlCommand.h"

#include <cstdio>
#include <filesystem>

#include "emulator/DeviceLink.h"
#include "emulator/ScannerControl.h"
#include "platform/base/strings.h"
#include "platform/base/sysroot.h"
#include "platform/devices/DeviceDatabase.h"
#include "tools/cli/CommandLine.h"

namespace emulator {

namespace {

// Its mistakes are told as the program's own, whose help describes it.
const cli::Program kProgram{"qbk-scanner-emu", ""};

// Lists the accepted lines, shown in the usage error and after a refused line.
constexpr const char* kLines =
    "load N [length=L] [code=C], fault KIND [sheet=N] [offset=N] [count=N] [opcode=N] [ascq=N], "
    "cover open, cover closed, key ACTION KEY, unplug, replug, max-read N, status";

}  // namespace

// An explicit socket gets a sibling control socket, so "/x/dev" becomes "/x/dev.control". A
// recorded device's control socket lives under the run-time folder's "emulator" directory, named
// after the device socket's last path component.
std::string ControlSocketPath(const std::string& deviceSocket, bool recorded) {
  if (!recorded) return deviceSocket + ".control";
  return plat::RuntimeFolder() + "/emulator/" +
         std::filesystem::path(deviceSocket).filename().string();
}

int RunControlCommand(int argc, char** argv) {
  std::string socket, serial = "qbk0001";
  std::uint16_t vendorId = 0x0ABC, productId = 0x0DEF;
  int i = 1;
  // Every option takes a value, hence the step of 2. The first argument not starting with "--"
  // begins the line.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    const std::string option = argv[i];
    // An option given as the last argument has no value.
    if (i + 1 == argc) return cli::WrongUsage(kProgram, "control: " + option + " needs a value");
    bool ok = true;
    if (option == "--socket")
      socket = argv[i + 1];
    else if (option == "--serial")
      serial = argv[i + 1];
    else if (option == "--vid" || option == "--pid") {
      const auto id = ParseHex16(argv[i + 1]);
      ok = id.has_value();
      if (ok && option == "--vid") vendorId = *id;
      if (ok && option == "--pid") productId = *id;
    } else {
      return cli::WrongUsage(kProgram,
                             "control: unknown option " + option +
                                 " (--serial TEXT, --vid HEX, --pid HEX or --socket PATH)");
    }
    if (!ok)
      return cli::WrongUsage(
          kProgram, "control: " + option + ": " + argv[i + 1] + " is not a USB id in hex (0abc)");
  }
  std::string line;
  // Arguments are joined with single spaces, so "load" "5" becomes "load 5".
  for (; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
  if (line.empty())
    return cli::WrongUsage(kProgram, std::string("control takes a LINE: ") + kLines);

  // Without --socket, the device path is derived from the ids and serial, and the control socket
  // is named after it.
  const bool recorded = socket.empty();
  if (recorded) {
    const std::u16string path = plat::devices::InterfacePathFor(
        plat::devices::InstanceIdFor(vendorId, productId, Utf8ToUtf16(serial)));
    socket = plat::devices::EndpointPathFor(path);
  }
  const std::string control = ControlSocketPath(socket, recorded);
  RemoteScannerDevice emulator(control);
  std::string answer;
  const bool taken = emulator.Control(line, &answer);
  // An empty answer with a refusal means nothing answered, since ApplyControl gives a reason on
  // every refusal.
  if (answer.empty() && !taken) {
    std::fprintf(stderr, "qbk-scanner-emu: no emulator answers on %s\n", control.c_str());
    return 1;
  }
  if (!taken) {
    std::fprintf(stderr, "qbk-scanner-emu: %s (a LINE is one of: %s)\n", answer.c_str(), kLines);
    return 1;
  }
  std::printf("%s\n", answer.c_str());
  return 0;
}

}  // namespace emulator
