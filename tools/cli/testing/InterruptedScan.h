// A scan that a person interrupts while the scanner holds it: the emulated
// scanner set to hold the next scan (busy for ever from a place of a sheet
// on, or one byte a READ from the start), the tool started, and once the
// scanner holds it one or two signals, the second once the tool said it is
// stopping; how the tool ended, and how long its end took after the last
// signal.
#pragma once

#include "emulator/testing/StatusAnswer.h"
#include "platform/testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cli::testing {

// How the scanner holds the scan.
enum class Hold {
    BusyForEver, // every command answered BUSY
    OneByteReads // every READ of image data brings one byte
};

inline const char* HoldName(Hold hold) { return hold == Hold::BusyForEver ? "busy for ever" : "one byte a READ"; }

// A control line to the emulator program; its answer.
using ScannerControl = std::function<std::string(const std::string&)>;

inline const char* HoldCounter(Hold hold) { return hold == Hold::BusyForEver ? "busy-answers" : "capped-reads"; }

// Sets the scanner to hold the next scan, busy for ever from `place` on (as
// the fault control line gives it, "sheet=1 offset=20000"), or one byte a
// READ from the start. How many such answers its status counted before.
inline long HoldTheNextScan(Hold hold, const std::string& place, const ScannerControl& control)
{
    const long before = emulator::testing::StatusValue(control("status"), HoldCounter(hold));
    control(hold == Hold::BusyForEver ? "fault busy count=0xFFFFFFFF " + place : std::string("max-read 1"));
    return before;
}

// Returns once the scanner answered a command so: the tool waits for it.
inline void WaitUntilTheScanIsHeld(Hold hold, long before, const ScannerControl& control)
{
    for (int polls = 0; emulator::testing::StatusValue(control("status"), HoldCounter(hold)) == before; ++polls) {
        ASSERT_LT(polls, 1000) << "the scanner never held the scan";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The scanner as it was: plugged in again, which ends an endless BUSY, or
// reads without a cap.
inline void ReleaseTheScan(Hold hold, const ScannerControl& control)
{
    if (hold == Hold::BusyForEver) {
        control("unplug");
        control("replug");
    } else {
        control("max-read 0");
    }
}

struct InterruptedScan {
    int exitCode = -2;
    std::string output;       // with the error output
    double secondsToEnd = -1; // from the last signal
};

// Runs `args` (the tool first) on a scanner set to hold it (`place` as for
// HoldTheNextScan) and sends `signals` signals once it is held.
inline InterruptedScan RunInterrupted(const std::vector<std::string>& args, Hold hold, const std::string& place,
                                      const ScannerControl& control, int signals, int signal = SIGINT)
{
    using Clock = std::chrono::steady_clock;
    const std::string program = std::filesystem::path(args.front()).filename().string();
    InterruptedScan scan;
    const long before = HoldTheNextScan(hold, place, control);
    plat::testing::ChildProcess child(args, plat::testing::ChildPipes::WithErrors);
    WaitUntilTheScanIsHeld(hold, before, control);
    child.Signal(signal);
    scan.output = child.ReadThrough(program + ": stopping the scan");
    if (signals > 1)
        child.Signal(signal);
    const Clock::time_point signalled = Clock::now();
    scan.output += child.RestOfOutput();
    scan.exitCode = child.Wait();
    scan.secondsToEnd = std::chrono::duration<double>(Clock::now() - signalled).count();
    return scan;
}

// The regular files in `folder`, by name.
inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace cli::testing
