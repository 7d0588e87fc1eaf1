/*
 * Builds the list of sources the open manager gives and pairs each with the scanner whose recorded
 * data source is the same file. It also formats one line per source and picks the one to open.
 * ChooseSource tries the device name first, then the product name, then the first source whose
 * scanner is plugged in, then index 0. ByDevice and ByName each return either an index into
 * `sources` or the text of the problem, never both.
 */
#include "tools/twainscan/SourceChoice.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace twainscan {

namespace {

// Plain string equality comes first, so identical paths match even when the file no longer exists.
// The error_code overload of equivalent does not throw, and gives false when either path cannot be
// resolved.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return a == b || std::filesystem::equivalent(a, b, error);
}

SourceChoice Chosen(size_t index) { return {index, {}}; }

SourceChoice NoneBecause(const std::string& problem) { return {std::nullopt, problem}; }

SourceChoice ByDevice(const std::vector<ListedSource>& sources, const std::string& device, const std::string& folder)
{
    // A source without a known scanner never matches. NamesScanner accepts the whole instance id
    // or the part after its last backslash, in any case, and find_if keeps the first match.
    const auto named = [&](const ListedSource& s) { return s.scanner && NamesScanner(device, s.scanner->instanceId); };
    const auto found = std::find_if(sources.begin(), sources.end(), named);
    if (found != sources.end())
        return Chosen(static_cast<size_t>(found - sources.begin()));
    return NoneBecause("no data source for the scanner " + device + " is installed in " + folder +
                       " (twainscan --list lists the sources with their scanners)");
}

SourceChoice ByName(const std::vector<ListedSource>& sources, const std::string& name, const std::string& folder)
{
    const auto named = [&](const ListedSource& s) { return strcasecmp(s.identity.ProductName, name.c_str()) == 0; };
    const auto found = std::find_if(sources.begin(), sources.end(), named);
    if (found == sources.end())
        return NoneBecause("no data source named \"" + name + "\" is installed in " + folder);
    // Copies of one source installed for two scanners share a product name. With a count of 2,
    // neither copy is chosen and the problem points to --device.
    const auto count = std::count_if(sources.begin(), sources.end(), named);
    if (count > 1)
        return NoneBecause(std::to_string(count) + " data sources are named \"" + name + "\" in " + folder +
                           ": --device chooses the scanner (twainscan --list lists them)");
    return Chosen(static_cast<size_t>(found - sources.begin()));
}

} // namespace

std::vector<ListedSource> ListSources(TwainSession& session, const std::vector<ScannerOfSource>& scanners)
{
    std::vector<ListedSource> sources;
    for (const TW_IDENTITY& identity : session.Sources()) {
        ListedSource source{identity, session.SourceFile(identity), std::nullopt};
        for (const ScannerOfSource& scanner : scanners) {
            // The empty-file check keeps a source whose file is unknown from pairing, by string
            // equality, with a scanner entry whose file is also empty. The loop does not break, so
            // when several scanners name one file, the last of them wins.
            if (!source.file.empty() && SameFile(scanner.sourceFile, source.file))
                source.scanner = scanner;
        }
        sources.push_back(source);
    }
    return sources;
}

std::string ListLine(const ListedSource& source)
{
    const TW_IDENTITY& id = source.identity;
    char line[512];
    // Anything past 511 characters is cut off by snprintf.
    std::snprintf(line, sizeof line, "%s  (%s / %s, protocol %u.%u, version %u.%u %s, language %u)", id.ProductName,
                  id.Manufacturer, id.ProductFamily, id.ProtocolMajor, id.ProtocolMinor, id.Version.MajorNum,
                  id.Version.MinorNum, id.Version.Info, id.Version.Language);
    std::string text = line;
    if (!source.file.empty())
        text += "  " + std::filesystem::path(source.file).filename().string();
    if (source.scanner)
        text += "  " + source.scanner->instanceId + (source.scanner->pluggedIn ? "  plugged in" : "  not plugged in");
    return text;
}

SourceChoice ChooseSource(const std::vector<ListedSource>& sources, const std::string& device, const std::string& name,
                          const std::string& folder)
{
    if (sources.empty())
        return NoneBecause("no data source is installed in " + folder);
    if (!device.empty())
        return ByDevice(sources, device, folder);
    if (!name.empty())
        return ByName(sources, name, folder);
    // No device and no name given: this is the default.
    const auto plugged = std::find_if(sources.begin(), sources.end(),
                                      [](const ListedSource& s) { return s.scanner && s.scanner->pluggedIn; });
    return Chosen(plugged == sources.end() ? 0 : static_cast<size_t>(plugged - sources.begin()));
}

} // namespace twainscan
