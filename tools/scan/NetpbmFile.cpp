/*
 * Writes one page at a time as a binary Netpbm file under a ".part" name. Open writes the header
 * with a blank field for the height, Write appends packed lines, and Finish fills in the height,
 * closes the file and renames it to its final name. Abandon, which Open and the destructor also
 * run, closes and deletes an unfinished part file. Write and Finish fail unless Open succeeded.
 */
#include "tools/scan/NetpbmFile.h"

#include "tools/cli/Interrupt.h"

#include <cerrno>
#include <cstdio>

namespace scan {

namespace {

// The height's place: wide enough for any height, padded with blanks,
// which the format takes as the separator they are.
constexpr int kHeightDigits = 10;

} // namespace

std::string NetpbmExtension(LONG bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1:
        return "pbm";
    case 8:
        return "pgm";
    case 24:
        return "ppm";
    default:
        return {};
    }
}

bool NetpbmWriter::Open(const std::string& path, const PageFormat& format)
{
    Abandon();
    m_error = 0;
    if (NetpbmExtension(format.bitsPerPixel).empty() || format.width <= 0)
        return false;
    // Written under a ".part" name until whole, as every tool's pages are.
    m_path = path;
    cli::SetPartFile(m_path + ".part");
    m_file = std::fopen((m_path + ".part").c_str(), "wb");
    if (!m_file) {
        m_error = errno;
        cli::SetPartFile("");
        return false;
    }
    m_lineBytes = format.LineBytes();
    m_lines = 0;
    const char* magic = format.bitsPerPixel == 1 ? "P4" : format.bitsPerPixel == 8 ? "P5" : "P6";
    int at = 0;
    // %n stores the offset just after the width and its blank, and ten blanks hold the height's
    // place. For width 192 at 8 bit the header is "P5\n192 ", ten blanks, "\n", then "255\n": 22
    // bytes.
    std::fprintf(m_file, "%s\n%ld %n%*s\n", magic, static_cast<long>(format.width), &at, kHeightDigits, "");
    m_heightAt = at;
    if (format.bitsPerPixel != 1)
        std::fputs("255\n", m_file);
    if (std::ferror(m_file)) {
        m_error = errno;
        Abandon();
        return false;
    }
    return true;
}

bool NetpbmWriter::Write(const BYTE* lines, size_t count)
{
    if (!m_file)
        return false;
    if (std::fwrite(lines, m_lineBytes, count, m_file) != count) {
        m_error = errno;
        return false;
    }
    m_lines += static_cast<long>(count);
    return true;
}

bool NetpbmWriter::Finish()
{
    if (!m_file)
        return false;
    // Zeroed so that an empty page, refused because m_lines is 0, does not report a stale errno.
    errno = 0;
    // Exactly ten characters must come out, so the right-aligned height overwrites the blanks
    // without moving the pixel data after them.
    const bool written = m_lines > 0 && std::fseek(m_file, m_heightAt, SEEK_SET) == 0 &&
                         std::fprintf(m_file, "%*ld", kHeightDigits, m_lines) == kHeightDigits;
    m_error = written ? 0 : errno;
    // Closing writes what the buffer still holds: a full disk may show only here.
    const bool closed = std::fclose(m_file) == 0;
    if (!closed && m_error == 0)
        m_error = errno;
    m_file = nullptr;
    if (written && closed && std::rename((m_path + ".part").c_str(), m_path.c_str()) == 0) {
        cli::SetPartFile("");
        return true;
    }
    if (m_error == 0)
        m_error = errno;
    std::remove((m_path + ".part").c_str());
    cli::SetPartFile("");
    return false;
}

void NetpbmWriter::Abandon()
{
    if (!m_file)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    std::remove((m_path + ".part").c_str());
    cli::SetPartFile("");
}

} // namespace scan
