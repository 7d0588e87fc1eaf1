/*
 * Writes each page that a WIA mini-driver sends into a numbered .bmp file in a folder.
 * CallbackPages takes the driver's callbacks: data chunks go through BmpPageFiles into a ".part"
 * file, just past room left for the bitmap file header. The new-page message writes that header at
 * offset 0, and Finish renames the part file into place. Begin, WriteAt and then Finish or Abandon
 * run in that order for each page, and cli's part file is set only while one is open. Ctrl-C drops
 * the page in progress.
 */
#include "tools/wiascan/BmpPageFiles.h"

#include "tools/cli/Interrupt.h"
#include "tools/cli/PageFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wiascan {

namespace {

std::string PercentLine(int page, LONG percent)
{
    return "page " + std::to_string(page) + ": " + std::to_string(percent) + "%";
}

} // namespace

std::string BmpPageFiles::PathOf(int page) const
{
    // `page` counts from 1 within this run, and m_firstNumber shifts it: with a first number of 5,
    // page 2 gets file number 6.
    return m_folder + "/" + cli::PageFileName(m_firstNumber + page - 1, "bmp");
}

void BmpPageFiles::SayPercent(int page, LONG percent) const
{
    // The callback gets the file's number, while the printed line uses the run's own page count.
    if (m_percent)
        m_percent(m_firstNumber + page - 1, static_cast<int>(percent));
    else
        m_show(LineKind::Answer, PercentLine(page, percent));
}

int BmpPageFiles::Begin()
{
    // A page still open is dropped first, and its whole lines are recorded in m_cutLines.
    Abandon();
    const std::string part = PathOf(PageNumber()) + ".part";
    cli::SetPartFile(part);
    m_fd = open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        // errno is kept across strerror and m_show, so the caller's WriteFailure(errno) reports
        // the open's own error.
        const int error = errno;
        cli::SetPartFile("");
        m_show(LineKind::Fault, "cannot write " + part + ": " + std::strerror(error));
        errno = error;
    }
    return m_fd;
}

bool BmpPageFiles::WriteAt(const BYTE* data, size_t size, long long offset)
{
    // pwrite may write less than asked, so the loop goes on from where it stopped; EINTR is
    // retried, and a zero or failed write ends it.
    while (size > 0) {
        const ssize_t written = pwrite(m_fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

bool BmpPageFiles::Finish()
{
    const std::string path = PathOf(PageNumber());
    const bool closed = close(m_fd) == 0;
    // The descriptor is dropped even when close fails, so Open() is false afterwards.
    m_fd = -1;
    // The rename comes only after a successful close, and on any failure the part file is removed.
    if (!closed || std::rename((path + ".part").c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove((path + ".part").c_str());
        cli::SetPartFile("");
        m_show(LineKind::Fault, "cannot write " + path + ": " + std::strerror(error));
        errno = error;
        return false;
    }
    cli::SetPartFile("");
    // The driver's last progress of a page may stop short of 100%.
    if (m_percent)
        m_percent(m_firstNumber + m_pages, 100);
    ++m_pages;
    m_show(LineKind::Result, "page " + std::to_string(m_pages) + ": " + path);
    return true;
}

// The whole lines of pixel data in a bitmap file being written: its
// information header (written with the first data) tells the line length.
long BitmapLines(int fd)
{
    BITMAPINFOHEADER header{};
    const off_t end = lseek(fd, 0, SEEK_END);
    if (pread(fd, &header, sizeof header, sizeof(BITMAPFILEHEADER)) != static_cast<ssize_t>(sizeof header) ||
        header.biSize < sizeof header || header.biWidth <= 0 || header.biBitCount == 0)
        return 0;
    // Rows are padded to 4 bytes: a width of 101 at 24 bits gives (2424 + 31) / 32 * 4 = 304.
    const long long stride = (static_cast<long long>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
    // Without biClrUsed, a depth of 8 bits or fewer implies 2^bits entries of 4 bytes each, so 8
    // bits gives 1024 bytes.
    const long long palette = header.biClrUsed != 0    ? header.biClrUsed
                              : header.biBitCount <= 8 ? 1 << header.biBitCount
                                                       : 0;
    const long long data = end - static_cast<long long>(sizeof(BITMAPFILEHEADER)) - header.biSize - 4 * palette;
    // Integer division leaves out a partly written last row.
    return data > 0 ? static_cast<long>(data / stride) : 0;
}

void BmpPageFiles::Abandon()
{
    if (m_fd < 0)
        return;
    // Lines are counted before the close, while the descriptor can still be read.
    m_cutLines = BitmapLines(m_fd);
    close(m_fd);
    m_fd = -1;
    std::remove((PathOf(PageNumber()) + ".part").c_str());
    cli::SetPartFile("");
}

HRESULT CallbackPages::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IWiaMiniDrvCallBack)
        return E_NOINTERFACE;
    *ppv = static_cast<IWiaMiniDrvCallBack*>(this);
    return S_OK;
}

HRESULT CallbackPages::MiniDrvCallback(LONG lReason, LONG, LONG lPercentComplete, LONG lOffset, LONG lLength,
                                       PMINIDRV_TRANSFER_CONTEXT pTranCtx, LONG)
{
    switch (lReason) {
    case IT_MSG_DATA:
        return pTranCtx ? Data(lPercentComplete, lOffset, lLength, *pTranCtx) : E_POINTER;
    case IT_MSG_NEW_PAGE:
        return EndOfPage();
    case IT_MSG_STATUS:
        ShowPercent(lPercentComplete);
        // S_FALSE asks the driver to stop once Ctrl-C has been pressed.
        return cli::Interrupted() ? S_FALSE : S_OK;
    default:
        return S_OK;
    }
}

HRESULT CallbackPages::Data(LONG percent, LONG offset, LONG length, const MINIDRV_TRANSFER_CONTEXT& context)
{
    // Ctrl-C: the page coming in is dropped with its file.
    if (cli::Interrupted()) {
        m_files.Abandon();
        return S_FALSE;
    }
    if (!m_files.Open()) {
        // The page numbered m_cancelPage is refused before any file is opened for it.
        if (m_cancelPage == m_files.PageNumber()) {
            m_files.Say(LineKind::Result, "page " + std::to_string(m_cancelPage) + ": cancelled");
            return S_FALSE;
        }
        if (m_files.Begin() < 0) {
            m_failed = true;
            return WriteFailure(errno);
        }
        // The first data of a page is its bitmap header.
        m_headerSize = length;
        m_bytes = 0;
        m_shownPercent = -1;
    }
    if (length < 0 || offset < 0 || length > context.lBufferSize || !context.pTransferBuffer) {
        m_failed = true;
        return E_INVALIDARG;
    }
    // The driver's offsets start after the file header, which EndOfPage writes last.
    const long long at = static_cast<long long>(sizeof(BITMAPFILEHEADER)) + offset;
    if (!m_files.WriteAt(context.pTransferBuffer, static_cast<size_t>(length), at))
        return CannotWrite(errno);
    // Keeping the furthest end written gives the file size even if chunks arrive out of order.
    m_bytes = std::max(m_bytes, at + length);
    ShowPercent(percent);
    return S_OK;
}

HRESULT CallbackPages::CannotWrite(int error)
{
    m_files.Say(LineKind::Fault,
                "cannot write " + m_files.PathOf(m_files.PageNumber()) + ".part: " + std::strerror(error));
    m_failed = true;
    return WriteFailure(error);
}

void CallbackPages::ShowPercent(LONG percent)
{
    if (percent == m_shownPercent)
        return;
    m_shownPercent = percent;
    m_files.SayPercent(m_files.PageNumber(), percent);
}

HRESULT CallbackPages::EndOfPage()
{
    // A new-page message with no page open writes nothing.
    if (!m_files.Open())
        return S_OK;
    BITMAPFILEHEADER file{};
    file.bfType = kBitmapFileType;
    file.bfSize = static_cast<DWORD>(m_bytes);
    // With a 40-byte info header and a 1024-byte palette in the first chunk, this gives 14 + 1064
    // = 1078.
    file.bfOffBits = static_cast<DWORD>(sizeof file) + static_cast<DWORD>(m_headerSize);
    if (!m_files.WriteAt(reinterpret_cast<const BYTE*>(&file), sizeof file, 0))
        return CannotWrite(errno);
    if (!m_files.Finish()) {
        m_failed = true;
        return WriteFailure(errno);
    }
    // The reset lets the next page show its first percent even when it equals this one's last.
    m_shownPercent = -1;
    return S_OK;
}

} // namespace wiascan
