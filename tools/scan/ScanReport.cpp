/*
 * Turns a scan's outcome into words. PayloadStatusText maps a status number to a phrase, with
 * "scanner error" for any value it does not list. FailureText checks the causes in a fixed order
 * and returns the first that applies: success (empty), service gone, scanner unplugged, a nonzero
 * status with its number and any known cause, and otherwise the failed step with its result in
 * hex.
 */
#include "tools/scan/ScanReport.h"

#include <cstdio>

namespace scan {

std::string PayloadStatusText(LONG status)
{
    switch (status) {
    case 0:
        return "no error";
    case 2:
        return "no paper";
    case 3:
        return "double feed";
    case 4:
        return "feeder stopped by the user";
    case 5:
        return "a page rests inside the scanner";
    case 6:
        return "scanner stopped by the user";
    case 7:
        return "cover open";
    case 8:
        return "jam";
    case 9:
        return "skewed page";
    case -1:
        return "scanner not connected or not powered on";
    default:
        return "scanner error";
    }
}

namespace {

// What the service knows of a scanner error, beside its status.
std::string CauseText(BYTE cause)
{
    switch (cause) {
    case 1:
        return ": the scanner stayed busy";
    case 2:
        return ": the scanner stopped answering";
    default:
        return {};
    }
}

} // namespace

std::string FailureText(const ScanOutcome& outcome)
{
    const ScanResult& r = outcome.result;
    // A successful result gives an empty string, and main code reads empty as "no failure".
    if (r.Succeeded())
        return {};
    // A fault of the connection explains whatever status came before it.
    if (!outcome.serviceAnswered)
        return "service gone";
    // This check runs before the status check, so status 1 with the scanner absent reads "scanner
    // unplugged".
    if (!outcome.scannerPresent)
        return "scanner unplugged";
    char code[16];
    std::snprintf(code, sizeof code, "%ld", static_cast<long>(r.status));
    // For example, status 8 with cause 0 gives "jam (status 8)".
    if (r.status != 0)
        return PayloadStatusText(r.status) + " (status " + code + ")" + CauseText(r.cause);
    // With status 0 the fault lies in a call's result, so E_UNEXPECTED in step "produce" gives
    // "produce failed: 0x8000FFFF".
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(r.result));
    return r.failedStep + " failed: " + code;
}

} // namespace scan
