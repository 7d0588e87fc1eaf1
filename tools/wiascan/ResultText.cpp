/*
 * Turns HRESULTs into the text a user reads: DescribeResult prints the code in hex and, for a code
 * with a listed meaning, adds those words in parentheses. Callers such as the transfer answer
 * check for that parenthesis to tell whether a meaning was found. WriteFailure maps the errno of a
 * failed page write to an HRESULT that DescribeResult then puts into words.
 */
#include "tools/wiascan/ResultText.h"

#include <cerrno>
#include <cstdio>

namespace wiascan {

std::string DescribeResult(HRESULT hr)
{
    // Sixteen bytes hold "0x" plus eight hex digits and the terminator.
    char text[16];
    // Casting to unsigned prints a negative failure code as its full 32 bits. For example, S_FALSE
    // prints as "0x00000001".
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    struct Meaning {
        HRESULT hr;
        const char* words;
    };
    static const Meaning kMeanings[] = {
        {S_FALSE, "cancelled"},
        {WIA_STATUS_END_OF_MEDIA, "end of media"},
        {WIA_ERROR_PAPER_EMPTY, "paper empty"},
        {WIA_ERROR_PAPER_JAM, "paper jam"},
        {WIA_ERROR_MULTI_FEED, "double feed"},
        {WIA_ERROR_COVER_OPEN, "cover open"},
        {WIA_ERROR_OFFLINE, "scanner off-line"},
        {WIA_ERROR_PAPER_PROBLEM, "paper problem"},
        {WIA_ERROR_GENERAL_ERROR, "scanner error"},
        {WIA_ERROR_BUSY, "the scanner is busy"},
        {E_OUTOFMEMORY, "out of memory"},
        {HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION), "another program holds the scanner"},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "the disk is full"},
        {HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL), "the disk is full"},
        {HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY),
         "the scanner's service is too busy: it serves as many programs as it can"},
        // What a call into the hardware service answers once the service
        // has ended under it.
        {E_UNEXPECTED, "the scanner's service stopped"},
        {RPC_E_SERVER_DIED, "the scanner's service stopped during the call"},
        {RPC_E_DISCONNECTED, "the scanner's service stopped"},
    };
    // A linear search where the first match wins. Both disk-full codes share the same words.
    for (const Meaning& meaning : kMeanings) {
        if (meaning.hr == hr)
            return std::string(text) + " (" + meaning.words + ")";
    }
    // A code with no entry stays bare, with no parenthesis.
    return text;
}

std::string RefusedSettingWords(const std::string& item)
{
    return "a value the scanner does not take ('wiascan list " + item + "' shows what each setting takes)";
}

HRESULT WriteFailure(int error)
{
    // ENOSPC and EDQUOT both become the Win32 disk-full code, which DescribeResult words as "the
    // disk is full". Every other errno becomes E_FAIL.
    return error == ENOSPC || error == EDQUOT ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : E_FAIL;
}

} // namespace wiascan
