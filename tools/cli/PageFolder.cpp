/*
 * Checks a page folder and names its page files around a scan. CheckPageFolder tests that the
 * folder exists, is a directory, can be written to and entered, and has room for one page.
 * HighestPageNumber runs each entry's name through PageNumberOf to find the largest page number of
 * the given extensions, which CheckPageNumbers compares with the run's first number. CheckNewFiles
 * applies the folder checks, then does the same guard for files matched by shell patterns. Each
 * check returns an empty string when nothing stands in the way, else a message for the user, and
 * none of them writes into the folder.
 */
#include "tools/cli/PageFolder.h"

#include <fnmatch.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace cli {

namespace fs = std::filesystem;

namespace {

// The number of "page-NNN.ext" for one of `kinds`, or 0 for any other
// name (a ".part" too).
int PageNumberOf(const std::string& name, const PageKinds& kinds)
{
    const std::string prefix = "page-";
    if (name.rfind(prefix, 0) != 0)
        return 0;
    size_t end = prefix.size();
    while (end < name.size() && name[end] >= '0' && name[end] <= '9')
        ++end;
    // A page name needs 1 to 6 digits, a dot, then exactly one of kinds: for {"tif"},
    // "page-8.tiff" fails, "page-009.tif.part" fails because "tif.part" is no kind, and
    // "page-x.tif" has no digits; six digits at most keep stoi inside an int.
    if (end == prefix.size() || end - prefix.size() > 6 || end >= name.size() || name[end] != '.' ||
        std::find(kinds.begin(), kinds.end(), name.substr(end + 1)) == kinds.end())
        return 0;
    // Leading zeros drop here: "page-007.bmp" gives 7.
    return std::stoi(name.substr(prefix.size(), end - prefix.size()));
}

} // namespace

std::string PageFileName(int number, const std::string& extension)
{
    // %03d pads to three digits but never shortens a number: 1234 gives "page-1234.bmp".
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.%s", number, extension.c_str());
    return name;
}

std::string CheckPageFolder(const std::string& folder, unsigned long long pageBytes)
{
    std::error_code error;
    // The error_code overload does not throw; a path whose status cannot be read counts as not
    // existing.
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status))
        return "the folder " + folder + " does not exist";
    if (!fs::is_directory(status))
        return folder + " is not a folder";
    // W_OK is needed to create files in the folder, X_OK to reach names inside it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " is not writable: " + std::strerror(errno);
    struct statvfs room {};
    // The room check is skipped when pageBytes is 0 or statvfs fails; free space is f_bavail
    // blocks times f_frsize bytes, and the message rounds down to KiB, so 1000 bytes reads "0
    // KiB".
    if (pageBytes > 0 && statvfs(folder.c_str(), &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < pageBytes)
        return "the folder " + folder + " has no room for a page of " + std::to_string(pageBytes / 1024) + " KiB";
    return {};
}

int HighestPageNumber(const std::string& folder, const PageKinds& kinds)
{
    int highest = 0;
    std::error_code error;
    // An error, a missing folder included, ends the loop with what was seen so far; a missing
    // folder gives 0.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        highest = std::max(highest, PageNumberOf(it->path().filename().string(), kinds));
    return highest;
}

std::string CheckPageNumbers(const std::string& folder, const PageKinds& kinds, int first, bool force)
{
    const int highest = HighestPageNumber(folder, kinds);
    // Only the highest number counts: with pages 1 and 4 present, first 5 is allowed, while first
    // 2 is refused with a hint of --batch-start 5 although page 2 is free.
    if (force || highest < first)
        return {};
    return folder + " already holds pages up to page " + std::to_string(highest) +
           " of an earlier scan; --force replaces them, --batch-start " + std::to_string(highest + 1) +
           " numbers this scan after them";
}

std::string CheckNewFiles(const std::string& folder, const std::vector<std::string>& patterns, bool force)
{
    // Size 0 skips the room check, since these files have no known size.
    if (std::string problem = CheckPageFolder(folder, 0); !problem.empty())
        return problem;
    std::vector<std::string> found;
    std::error_code error;
    // With force the loop never runs, so nothing is found; the folder checks above still apply.
    for (fs::directory_iterator it(folder, error), end; !force && !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::any_of(patterns.begin(), patterns.end(),
                        [&](const std::string& pattern) { return fnmatch(pattern.c_str(), name.c_str(), 0) == 0; }))
            found.push_back(name);
    }
    if (found.empty())
        return {};
    // Sorting makes the named file the first by name, whatever the directory's order.
    std::sort(found.begin(), found.end());
    const std::string first = (fs::path(folder) / found.front()).string();
    if (found.size() == 1)
        return first + " is there already; --force replaces it";
    return first + " and " + std::to_string(found.size() - 1) +
           " more of an earlier run are there already; --force replaces them";
}

std::string PagesSummary(int pages, const std::string& folder, int first, const std::string& extension)
{
    // Pages 4, first 1, "tif" into "scans" give "4 pages scanned into scans: page-001.tif to
    // page-004.tif"; with 0 pages the text ends at the folder.
    std::string summary = std::to_string(pages) + (pages == 1 ? " page" : " pages") + " scanned into " + folder;
    if (pages > 0)
        summary += ": " + PageFileName(first, extension);
    if (pages > 1)
        summary += " to " + PageFileName(first + pages - 1, extension);
    return summary;
}

} // namespace cli
