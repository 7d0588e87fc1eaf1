/*
 * Turns TWAIN condition codes into words for a person scanning. Find walks one of two fixed
 * tables: kConditionNames gives the general meaning of a code, and kOpenFailures gives a more
 * specific explanation for codes met while opening a source. ConditionMeaning falls back to
 * "failure" for an unlisted code, WithCondition appends the code in parentheses, and
 * DescribeOpenFailure tries the open table first, then the general meaning, so an unlisted code N
 * gives "failure (condition N)".
 */
#include "tools/twainscan/ConditionWords.h"

namespace twainscan {

namespace {

struct ConditionName {
    TW_UINT16 code;
    const char* text;
};

constexpr ConditionName kConditionNames[] = {
    {TWCC_BUMMER, "failure in the source"},
    {TWCC_LOWMEMORY, "not enough memory, or no window for the dialog"},
    {TWCC_NODS, "no such source"},
    {TWCC_MAXCONNECTIONS, "the scanner is held by another program"},
    {TWCC_OPERATIONERROR, "the scanner or its service failed"},
    {TWCC_BADCAP, "capability not supported"},
    {TWCC_BADPROTOCOL, "triplet not supported"},
    {TWCC_BADVALUE, "value refused"},
    {TWCC_SEQERROR, "out of sequence"},
    {TWCC_PAPERJAM, "paper jam"},
    {TWCC_PAPERDOUBLEFEED, "double feed"},
    {TWCC_FILEWRITEERROR, "the file cannot be written"},
    {TWCC_CHECKDEVICEONLINE, "the scanner is not connected or not powered on"},
};

// What the source's open means by each code it fails with.
constexpr ConditionName kOpenFailures[] = {
    {TWCC_MAXCONNECTIONS, "the scanner is held by another program; close it and try again"},
    {TWCC_CHECKDEVICEONLINE, "the scanner is not connected or not powered on"},
    {TWCC_OPERATIONERROR, "the scanner's service cannot be reached: it is too busy, not installed "
                          "(install it with devinstall install), or the registry is damaged (scan --list says "
                          "what to do)"},
};

// A linear scan that returns the first matching entry's text, or null when the code is not in the
// table.
template <size_t N>
const char* Find(const ConditionName (&names)[N], TW_UINT16 code)
{
    for (const ConditionName& name : names) {
        if (name.code == code)
            return name.text;
    }
    return nullptr;
}

} // namespace

std::string ConditionMeaning(TW_UINT16 code)
{
    const char* text = Find(kConditionNames, code);
    return text ? text : "failure";
}

std::string WithCondition(const std::string& words, TW_UINT16 code)
{
    return words + " (condition " + std::to_string(code) + ")";
}

std::string DescribeOpenFailure(TW_UINT16 code)
{
    const char* words = Find(kOpenFailures, code);
    // A code missing from kOpenFailures, such as TWCC_NODS, takes its general meaning, "no such
    // source".
    return WithCondition(words ? words : ConditionMeaning(code), code);
}

} // namespace twainscan
