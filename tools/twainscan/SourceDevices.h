// Which scanner each installed TWAIN data source serves. twainscan links
// nothing of the suite's platform (it is an outside application, as any
// TWAIN application is) and so reads no registry: it asks the suite's
// installer, devinstall, which lies beside it in the same bin/ folder and
// whose --list names each recorded scanner with the data source an
// installation made for it.
#pragma once

#include <string>
#include <vector>

namespace twainscan {

struct ScannerOfSource {
    std::string instanceId; // USB\VID_0ABC&PID_0DEF\qbk0001
    bool pluggedIn = false;
    std::string sourceFile; // the data source's path
};

// The recorded scanners that have a data source. Empty when none has, or
// when devinstall cannot tell: then *problem says why, when it said.
std::vector<ScannerOfSource> ScannersWithSources(std::string* problem);

// The scanners of one line of devinstall --list ("ID  plugged in  TWAIN
// source PATH"); nothing for a line of a scanner without a source.
std::vector<ScannerOfSource> ReadScannerList(const std::string& listed);

// Whether `name` names the scanner, as --device takes it in every tool: its
// instance id or its serial number (the id's last part), in any case.
bool NamesScanner(const std::string& name, const std::string& instanceId);

} // namespace twainscan
