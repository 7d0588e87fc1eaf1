/*
 * Streams each page the scan delivers into its own Netpbm file through one NetpbmWriter, and
 * passes every line to a PatternCheck on the way. m_number counts finished pages, so the page in
 * progress is m_number + 1. For each page, BeginPage runs first, then AddLines, then EndPage or
 * AbandonPage. Any failure records the file's path and the reason through NoteFailure.
 */
#include "tools/scan/PageFiles.h"

#include "tools/cli/PageFolder.h"

#include <algorithm>
#include <cstring>

namespace scan {

PageFiles::PageFiles(std::string folder, std::FILE* announce, int firstNumber, long expectedLines)
    : m_folder(std::move(folder)), m_announce(announce), m_firstNumber(firstNumber), m_expectedLines(expectedLines),
      m_progress(announce ? stderr : nullptr)
{
}

std::string PageFiles::NameOf(int page, LONG bitsPerPixel) const
{
    // File numbers start at m_firstNumber: with 2 as the first number, page 1 is file 2.
    return cli::PageFileName(m_firstNumber + page - 1, NetpbmExtension(bitsPerPixel));
}

bool PageFiles::BeginPage(const PageFormat& format)
{
    m_format = format;
    m_name = NameOf(m_number + 1, format.bitsPerPixel);
    m_check.Begin(format);
    if (m_writer.Open(m_folder + "/" + m_name, format))
        return true;
    NoteFailure();
    return false;
}

bool PageFiles::AddLines(const BYTE* lines, size_t count)
{
    const size_t lineBytes = m_format.LineBytes();
    for (size_t i = 0; i < count; ++i)
        m_check.Line(lines + i * lineBytes);
    if (m_writer.Write(lines, count)) {
        if (m_announce && m_expectedLines > 0)
            m_progress.Show(m_firstNumber + m_number,
                            static_cast<int>(std::min(100L, m_writer.Lines() * 100 / m_expectedLines)));
        return true;
    }
    NoteFailure();
    return false;
}

bool PageFiles::EndPage(LONG)
{
    const long height = m_writer.Lines();
    m_progress.Clear();
    if (!m_writer.Finish()) {
        NoteFailure();
        return false;
    }
    // Counted only after Finish succeeded; only the first corrupted page is kept.
    ++m_number;
    const PagePattern& pattern = m_check.Result();
    if (pattern.valid && !pattern.linesInOrder && m_corrupted.number == 0)
        m_corrupted = {m_number, pattern.firstBadLine};
    // For example, 300 lines of 192 bytes give 57600.
    const unsigned long long bytes = static_cast<unsigned long long>(height) * m_format.LineBytes();
    m_bytes += bytes;
    if (m_announce) {
        std::fprintf(m_announce, "page %d: %ld x %ld, %ld bit, %llu bytes -> %s (%s)\n", m_number,
                     static_cast<long>(m_format.width), height, static_cast<long>(m_format.bitsPerPixel), bytes,
                     m_name.c_str(), DescribePattern(m_check.Result()).c_str());
        std::fflush(m_announce);
    }
    return true;
}

void PageFiles::NoteFailure()
{
    m_failed = m_folder + "/" + m_name;
    m_failedBecause = m_writer.Error() != 0 ? std::strerror(m_writer.Error()) : "no Netpbm form for the page";
}

void PageFiles::AbandonPage()
{
    m_progress.Clear();
    // A page cut before any line arrived is not recorded.
    if (m_writer.Lines() > 0)
        m_cut = {m_number + 1, m_writer.Lines()};
    m_writer.Abandon();
}

} // namespace scan
