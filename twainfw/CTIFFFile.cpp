/*
 * Writes a TIFF file under a part path and renames it to its final path only if every write
 * succeeded. Open truncates the part file and writes a header with a zero first offset. Pages made
 * by NewPage hold this file and are written through it, and m_ByteCounter tracks the offset of the
 * next byte. Finish rewrites the header with the first page's offset, then writes each page at its
 * offset with the next page's offset chained in, and finally closes and renames the file.
 */
#include "twainfw/CTIFFFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace Trellis {

namespace {

// This is the largest single stream write. WriteBytes splits anything longer, so 264000 bytes go
// out as 262144 and then 1856.
constexpr DWORD kWritePiece = 256u << 10;

} // namespace

CTIFFFile::CTIFFFile(DWORD byteOrder) : CTIFFImageFileHeader(byteOrder) {}

CTIFFFile::~CTIFFFile()
{
    if (IsOpen()) {
        // Finishing here writes the pages still held and renames the part file, so a file left
        // open still ends up complete.
        Finish();
    }
    m_Pages.clear();
}

void CTIFFFile::Open(const std::string& path)
{
    if (IsOpen()) {
        Finish();
    }
    m_Pages.clear();
    // No page exists yet, so the header goes out with a zero first offset; Finish seeks back and
    // rewrites it.
    SetFirstOffset(0);

    m_Path = path;
    m_Stream.clear();
    // All bytes go to the part path first; m_Path receives the file only when Finish succeeds.
    m_Stream.open(PartPath(path), std::ios::out | std::ios::binary | std::ios::trunc);
    m_ByteCounter = 0;
    Write(*this);
}

TTIFFImage* CTIFFFile::NewPage(WORD twainCompression)
{
    m_Pages.push_back(std::make_unique<TTIFFImage>(this, twainCompression, m_ByteOrder));
    // The default is one strip per appended chunk. A caller can set 0 to gather a page's chunks
    // into one strip.
    m_Pages.back()->SetStripPerChunk(1);
    return m_Pages.back().get();
}

void CTIFFFile::DropLastPage()
{
    if (!m_Pages.empty()) {
        m_Pages.pop_back();
    }
}

void CTIFFFile::Abandon()
{
    m_Pages.clear();
    if (!IsOpen()) {
        return;
    }
    m_Stream.close();
    // Deleting the part file leaves nothing at the final path.
    std::remove(PartPath(m_Path).c_str());
}

bool CTIFFFile::Finish()
{
    if (!IsOpen()) {
        // Pages of a file that never opened must not reach the next file.
        m_Pages.clear();
        return false;
    }
    if (!m_Pages.empty()) {
        // With no pages, the first offset stays 0, as Open wrote it.
        SetFirstOffset(m_Pages.front()->GetOffset());
    }
    SeekTo(0);
    Write(*this);
    for (size_t i = 0; i < m_Pages.size(); ++i) {
        if (i + 1 < m_Pages.size()) {
            m_Pages[i]->SetNextOffset(m_Pages[i + 1]->GetOffset());
        }
        SeekTo(m_Pages[i]->GetOffset());
        m_Pages[i]->Write(*this);
        // Each page is released as soon as it has been written.
        m_Pages[i].reset();
    }
    m_Pages.clear();
    m_Stream.close();
    const std::string part = PartPath(m_Path);
    // An earlier failed write leaves the stream failed, including a write refused for passing
    // 32-bit offsets. In that case the part file is removed instead of renamed.
    if (m_Stream.fail() || std::rename(part.c_str(), m_Path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

void CTIFFFile::SeekTo(DWORD offset)
{
    m_Stream.seekp(offset);
    m_ByteCounter = offset;
}

bool CTIFFFile::WriteBytes(const void* data, DWORD length)
{
    if (!m_Stream.good()) {
        return false;
    }
    // TIFF offsets are 32 bits. At counter 12, a write of 0xFFFFFFF8 bytes would end at
    // 0x100000004, so the stream is failed before any byte goes out, and every later call returns
    // false at once.
    if (static_cast<std::uint64_t>(m_ByteCounter) + length > 0xFFFFFFFFu) {
        m_Stream.setstate(std::ios::failbit);
        return false;
    }
    // In pieces of at most kWritePiece: one write of a whole band (5 MiB)
    // cost the system several times what the same bytes cost in pieces.
    const char* bytes = static_cast<const char*>(data);
    for (DWORD done = 0; done < length;) {
        const DWORD piece = std::min(length - done, kWritePiece);
        m_Stream.write(bytes + done, piece);
        if (!m_Stream.good()) {
            return false;
        }
        done += piece;
    }
    // The counter moves only after every piece has been written.
    m_ByteCounter += length;
    return true;
}

bool CTIFFFile::WriteShort(WORD value)
{
    BYTE bytes[2];
    if (IsBigEndian()) {
        bytes[0] = static_cast<BYTE>(value >> 8);
        bytes[1] = static_cast<BYTE>(value);
    } else {
        bytes[0] = static_cast<BYTE>(value);
        bytes[1] = static_cast<BYTE>(value >> 8);
    }
    return WriteBytes(bytes, 2);
}

bool CTIFFFile::WriteLong(DWORD value)
{
    BYTE bytes[4];
    for (int i = 0; i < 4; ++i) {
        // Big-endian sends the high byte first: 0x12345678 goes out as 12 34 56 78, and
        // little-endian as 78 56 34 12.
        const int shift = IsBigEndian() ? 8 * (3 - i) : 8 * i;
        bytes[i] = static_cast<BYTE>(value >> shift);
    }
    return WriteBytes(bytes, 4);
}

} // namespace Trellis
