// The data sources of the manager's folder as twainscan lists them and
// chooses among them: copies of one source installed for several scanners
// share a product name, so each is told by its file and the scanner it
// serves, which --device names as in every tool.
#pragma once

#include "tools/twainscan/SourceDevices.h"
#include "tools/twainscan/TwainSession.h"

#include <optional>
#include <string>
#include <vector>

namespace twainscan {

struct ListedSource {
    TW_IDENTITY identity{};
    std::string file;                       // where the manager loads it from
    std::optional<ScannerOfSource> scanner; // the one it serves, when known
};

// Every source the open manager lists, each with the scanner of `scanners`
// whose data source is its file.
std::vector<ListedSource> ListSources(TwainSession& session, const std::vector<ScannerOfSource>& scanners);

// "Quillbox K24  (Quorvant / Quillbox, protocol 1.9, version 5.0 ...,
// language 13)  QBK24_0000.ds  USB\VID_0ABC&PID_0DEF\qbk0001  plugged in".
std::string ListLine(const ListedSource& source);

// What to open: the source of the scanner `device` names (an instance id
// or serial number), else the one of product name `name` (in any case;
// when several share it, none: --device has to choose), else the first
// whose scanner is plugged in, else the first. Its place in `sources`, or
// why there is none.
struct SourceChoice {
    std::optional<size_t> index;
    std::string problem;
};
SourceChoice ChooseSource(const std::vector<ListedSource>& sources, const std::string& device, const std::string& name,
                          const std::string& folder);

} // namespace twainscan
