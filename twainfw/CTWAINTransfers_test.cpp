// Image transfers driven through Dispatch: the DIB of a native transfer,
// memory blocks reassembled, TIFF and BMP files read back, and the states
// after a failure or a cancel.
#include "platform/testing/TempSystemRoot.h"
#include "twainfw/CountingManagerMemory.h"
#include "twainfw/TWAINMemory.h"
#include "twainfw/XferTestSource.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Trellis {
namespace {

using testing::XferFixture;
using testing::XferTestSource;

// Checks a data source's image transfers by calling Dispatch directly and comparing what comes
// back with the lines the test device reports through Line. Le32, Le16 and HandleBytes read a DIB
// from its own little-endian header. ExpectedRow builds the padded, bottom-up row a device line
// should become, and ReadTiff reads every page of a written file with libtiff. The TransferTest
// fixture gives each test its own folder, with helpers that name the output file, open the source
// and enable it. Most cases build a fresh XferTestSource, set its device fields, open it, set
// capabilities, enable it, then transfer and end or reset the batch.
std::uint32_t Le32(const BYTE* at)
{
    return at[0] | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24);
}

// Reads two bytes low first; at[1] is promoted to int before the shift, so bytes 0x18, 0x00 give
// 24.
std::uint16_t Le16(const BYTE* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// The whole DIB of a native handle: a plain pointer has no size of its own,
// so it is what the header describes (palette of 2^bits entries up to 8).
std::vector<BYTE> HandleBytes(TW_HANDLE handle)
{
    // The bytes are copied out while the lock is held; a handle whose lock yields no data gives an
    // empty vector.
    CTWAINHandleLock lock(handle);
    const BYTE* data = static_cast<const BYTE*>(lock.Data());
    if (!data)
        return {};
    // Little-endian read at a byte offset of the 40-byte header: width at 4, height at 8, bit
    // count at 14.
    auto get32 = [&](size_t at) {
        return std::uint32_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
    };
    const std::uint32_t width = get32(4);
    const std::uint32_t height = get32(8);
    const std::uint32_t bits = data[14] | (data[15] << 8);
    // Four bytes per entry and 2^bits entries, so 1 bit gives 8 palette bytes, 4 bits give 64 and
    // 8 bits give 1024; 24-bit colour has none.
    const size_t palette = bits <= 8 ? size_t{4} << bits : 0;
    // Rows round up to whole 32-bit words: 37 pixels take (37+31)/32*4 = 8 bytes at 1 bit, 40 at 8
    // bits, and (888+31)/32*4 = 112 at 24 bits.
    const size_t stride = ((size_t{width} * bits + 31) / 32) * 4;
    // The height is used as a positive row count, so a 37x5 8-bit grey image is 40 + 1024 + 5*40 =
    // 1264 bytes.
    return std::vector<BYTE>(data, data + 40 + palette + stride * height);
}

// The DIB row of an image line: bottom-up, padded to 32 bits, colour in
// blue, green, red order.
std::vector<BYTE> ExpectedRow(const XferTestSource& ds, TW_INT32 line, size_t stride, bool rgb)
{
    // The row starts zeroed so that the bytes past the raw line, its 32-bit padding, stay 0; the
    // raw line must be no longer than stride.
    std::vector<BYTE> row(stride, 0);
    std::vector<BYTE> raw = ds.Line(line);
    std::copy(raw.begin(), raw.end(), row.begin());
    // Device pixels come red, green, blue; swapping bytes 0 and 2 of each of the Width pixels
    // gives the DIB order and leaves the padding untouched.
    if (rgb)
        for (TW_INT32 i = 0; i < ds.Width; ++i)
            std::swap(row[3 * i], row[3 * i + 2]);
    return row;
}

// Adds a per-test output folder and the open, enable and file-naming steps to XferFixture, for
// cases that build their own source.
class TransferTest : public XferFixture {
protected:
    // A member, so it lasts for the whole test, and it is built before dir because it is declared
    // first.
    plat::testing::TempSystemRoot root;
    // Named from the run's random seed and the test's name, so no two tests share output files;
    // the name is taken at construction, when the test's info is already current.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("twxfer_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override
    {
        // The base fixture is set up first, then the folder the file transfers write into.
        XferFixture::SetUp();
        std::filesystem::create_directories(dir);
    }
    // Removes the folder with every file the transfers wrote.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Names the file, in the test's folder, that the next file transfer writes.
    void SetFile(XferTestSource& source, const std::string& name, TW_UINT16 format)
    {
        // Zeroed, so the strncpy below always leaves a terminating byte.
        TW_SETUPFILEXFER setup{};
        std::string path = (dir / name).string();
        // Copies at most one byte less than the field, so a path that is too long is cut short but
        // stays terminated.
        std::strncpy(setup.FileName, path.c_str(), sizeof(setup.FileName) - 1);
        setup.Format = format;
        // A failing ASSERT only returns from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup));
    }
    void SetFile(const std::string& name, TW_UINT16 format) { SetFile(ds, name, format); }

    // A case's own source, set up as it wants, opened by the application
    // (state 4) and then enabled without a window (state 6).
    void OpenSource(XferTestSource& source)
    {
        // The source's own identity, passed as a writable copy with MSG_OPENDS.
        TW_IDENTITY assigned = source.GetIdentity();
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &assigned));
    }
    void EnableSource(XferTestSource& source)
    {
        // A zeroed struct leaves ShowUI and ModalUI false and names no parent window.
        TW_USERINTERFACE ui{};
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui));
    }
};

// One native case: its image settings and the palette its DIB must carry.
struct NativeCase {
    const char* name;
    TW_UINT16 pixelType;
    TW_UINT16 bitDepth;
    TW_UINT16 flavor;
    // Entries the header must report in biClrUsed: 2^bitDepth up to 8 bits and 0 for 24-bit
    // colour.
    std::uint32_t paletteEntries;
    // Entries 0, 1 and the last of the palette, as blue, green, red, 0.
    std::uint32_t first;
    std::uint32_t second;
    std::uint32_t last;
};

TEST_F(TransferTest, NativeTransferGivesABottomUpDibWithItsPalette)
{
    // Chocolate puts black at entry 0 and vanilla puts white there; an 8-bit ramp steps by
    // 0x010101 and a 4-bit one by 0x111111, so its entry 15 is white.
    const NativeCase cases[] = {
        {"black-and-white chocolate", TWPT_BW, 1, TWPF_CHOCOLATE, 2, 0x000000, 0xFFFFFF, 0xFFFFFF},
        {"black-and-white vanilla", TWPT_BW, 1, TWPF_VANILLA, 2, 0xFFFFFF, 0x000000, 0x000000},
        {"grey vanilla", TWPT_GRAY, 8, TWPF_VANILLA, 256, 0xFFFFFF, 0xFEFEFE, 0x000000},
        {"grey chocolate", TWPT_GRAY, 8, TWPF_CHOCOLATE, 256, 0x000000, 0x010101, 0xFFFFFF},
        {"4-bit grey", TWPT_GRAY, 4, TWPF_CHOCOLATE, 16, 0x000000, 0x111111, 0xFFFFFF},
        {"colour", TWPT_RGB, 24, TWPF_CHOCOLATE, 0, 0, 0, 0},
    };
    for (const NativeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An alias of the fixture's ds, so every case reuses one source and must close it before
        // the next Open.
        XferTestSource& source = ds;
        Open();
        StartBatch(c.pixelType, c.bitDepth, c.flavor, TWSX_NATIVE);

        TW_HANDLE handle = nullptr;
        ASSERT_EQ(TWRC_XFERDONE, Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle));
        ASSERT_NE(nullptr, handle);
        std::vector<BYTE> dib = HandleBytes(handle);
        // The handle is the test's once transferred, so it is freed as soon as its bytes are
        // copied.
        TWAINFreeHandle(handle);

        const size_t stride = (static_cast<size_t>(source.Width) * c.bitDepth + 31) / 32 * 4;
        const size_t header = 40 + 4 * c.paletteEntries;
        // The DIB is exactly header plus rows, for example 40 + 8 + 5*8 = 88 bytes for black and
        // white.
        ASSERT_EQ(header + stride * source.Length, dib.size());
        EXPECT_EQ(40u, Le32(&dib[0]));
        // A width of 37 and a positive height of 5, so the rows are stored bottom-up.
        EXPECT_EQ(37u, Le32(&dib[4]));
        EXPECT_EQ(5u, Le32(&dib[8]));
        EXPECT_EQ(1u, Le16(&dib[12]));
        EXPECT_EQ(c.bitDepth, Le16(&dib[14]));
        EXPECT_EQ(0u, Le32(&dib[16]));
        EXPECT_EQ(0u, Le32(&dib[20]));
        EXPECT_EQ(7874u, Le32(&dib[24])); // 200 dots per inch
        EXPECT_EQ(7874u, Le32(&dib[28]));
        // biClrUsed gives the palette size, and biClrImportant after it is 0.
        EXPECT_EQ(c.paletteEntries, Le32(&dib[32]));
        EXPECT_EQ(0u, Le32(&dib[36]));
        if (c.paletteEntries) {
            EXPECT_EQ(c.first, Le32(&dib[40]));
            EXPECT_EQ(c.second, Le32(&dib[44]));
            EXPECT_EQ(c.last, Le32(&dib[40 + 4 * (c.paletteEntries - 1)]));
        }
        for (TW_INT32 line = 0; line < source.Length; ++line) {
            SCOPED_TRACE(line);
            const BYTE* row = &dib[header + (source.Length - 1 - line) * stride];
            EXPECT_EQ(ExpectedRow(source, line, stride, c.pixelType == TWPT_RGB), std::vector<BYTE>(row, row + stride));
        }

        // No images are left pending, so EndXfer returns 0 and the source falls back to state 5.
        EXPECT_EQ(0, EndXfer());
        EXPECT_EQ(5, ds.GetState());
        TW_USERINTERFACE ui{};
        // Disable and then close, so that the next case's Open starts from a closed source.
        ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui));
        TW_IDENTITY self = ds.GetIdentity();
        ASSERT_EQ(TWRC_SUCCESS, Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &self));
    }
}

TEST_F(TransferTest, NativeRowsTheDeviceNeverDeliveredAreWhiteAndExtraLinesAreDropped)
{
    struct Case {
        TW_INT32 produced;
        TW_UINT16 flavor;
        // The byte that stands for white at this flavor, which fills the rows the device never
        // sent.
        BYTE white;
    };
    // Grey chocolate fills with 0xFF and vanilla with 0x00; the third case makes 9 lines of a
    // 5-line image, so every line is device data and white goes unused.
    for (const Case& c : {Case{3, TWPF_CHOCOLATE, 0xFF}, Case{3, TWPF_VANILLA, 0x00}, Case{9, TWPF_CHOCOLATE, 0}}) {
        SCOPED_TRACE(c.produced);
        // A fresh source per case, so LinesProduced is in place before it is opened.
        XferTestSource source;
        source.Init(nullptr);
        source.LinesProduced = c.produced;
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(TWPT_GRAY);
        source.SetPixelFlavorCurrent(c.flavor);
        source.Pending = 1;
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));

        TW_HANDLE handle = nullptr;
        ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle));
        std::vector<BYTE> dib = HandleBytes(handle);
        TWAINFreeHandle(handle);
        // The default 37x5 8-bit grey image: 1024 palette bytes and rows of 40 bytes.
        const size_t header = 40 + 1024;
        const size_t stride = 40;
        ASSERT_EQ(header + 5 * stride, dib.size());
        for (TW_INT32 line = 0; line < 5; ++line) {
            SCOPED_TRACE(line);
            const BYTE* row = &dib[header + (4 - line) * stride];
            std::vector<BYTE> expected =
                line < c.produced ? ExpectedRow(source, line, stride, false) : std::vector<BYTE>(stride, c.white);
            EXPECT_EQ(expected, std::vector<BYTE>(row, row + stride));
        }
    }
}

// The manager's memory functions in use for the scope, its blocks filled
// with a byte.
class ManagerMemoryInUse {
public:
    // Installs the counting manager's memory functions for the rest of the scope.
    ManagerMemoryInUse()
    {
        const TW_ENTRYPOINT entry = testing::CountingManagerMemory::EntryPoint();
        SetDSMMemoryFunctions(&entry);
    }
    ~ManagerMemoryInUse()
    {
        // Puts back the default functions and clears fill, so later tests neither use the counting
        // manager nor get pre-filled blocks.
        SetDSMMemoryFunctions(nullptr);
        testing::CountingManagerMemory::fill.reset();
    }
    // Not copyable, so only one object restores the functions at the end of the scope.
    ManagerMemoryInUse(const ManagerMemoryInUse&) = delete;
    ManagerMemoryInUse& operator=(const ManagerMemoryInUse&) = delete;
};

// The native image is written byte for byte, not cleared first: a block
// that comes full of old bytes gives the same DIB as a block of zeros, its
// row padding, palette and white rows included.
TEST_F(TransferTest, NativeImageIsTheSameWhateverItsBlockHeldBefore)
{
    struct Case {
        const char* name;
        TW_UINT16 pixelType;
        TW_UINT16 bitDepth;
        TW_UINT16 flavor;
        TW_INT32 width;
        // With -1 the whole image is delivered; a smaller count leaves the rest of the image to
        // white.
        TW_INT32 produced;  // lines the device delivers, -1 all
        bool undefinedSize; // the image is as long as the device makes it
    };
    // clang-format off
    const Case cases[] = {
        {"colour, odd width", TWPT_RGB, 24, TWPF_CHOCOLATE, 37, -1, false},
        {"colour, one pixel", TWPT_RGB, 24, TWPF_CHOCOLATE, 1, -1, false},
        {"colour ended early", TWPT_RGB, 24, TWPF_CHOCOLATE, 38, 2, false},
        {"grey vanilla ended early", TWPT_GRAY, 8, TWPF_VANILLA, 37, 3, false},
        {"black and white", TWPT_BW, 1, TWPF_CHOCOLATE, 37, -1, false},
        {"4-bit grey", TWPT_GRAY, 4, TWPF_CHOCOLATE, 37, -1, false},
        {"colour, undefined size", TWPT_RGB, 24, TWPF_CHOCOLATE, 37, 4, true},
    };
    // clang-format on
    const ManagerMemoryInUse manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One DIB from each of the two fills, which must be identical.
        std::vector<BYTE> dibs[2];
        for (int i = 0; i < 2; ++i) {
            // The first run takes blocks of zeros and the second blocks of 0xA5, so any byte the
            // transfer leaves unwritten shows up as a difference.
            testing::CountingManagerMemory::fill = i == 0 ? 0x00 : 0xA5;
            // Each run gets a new source, so the two images are made in the same way.
            XferTestSource source;
            source.Init(nullptr);
            source.Width = c.width;
            source.LinesProduced = c.produced;
            source.UndefinedSize = c.undefinedSize;
            ASSERT_NO_FATAL_FAILURE(OpenSource(source));
            source.SetPixelTypeCurrent(c.pixelType);
            source.SetBitDepthCurrent(c.bitDepth);
            source.SetPixelFlavorCurrent(c.flavor);
            source.Pending = 1;
            ASSERT_NO_FATAL_FAILURE(EnableSource(source));
            TW_HANDLE handle = nullptr;
            ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle));
            // Copied out before the handle is freed.
            dibs[i] = HandleBytes(handle);
            TWAINFreeHandle(handle);
        }
        // Both runs must give more than a bare header before their bytes are compared.
        ASSERT_GT(dibs[0].size(), 40u);
        ASSERT_EQ(dibs[0].size(), dibs[1].size());
        EXPECT_EQ(c.bitDepth, Le16(&dibs[0][14]));
        // On a mismatch the message gives the offset of the first differing byte; for 8-bit grey,
        // offsets from 1064 on fall past the 40-byte header and the 1024-byte palette, in the
        // rows.
        EXPECT_TRUE(dibs[0] == dibs[1]) << "bytes differ from "
                                        << std::distance(
                                               dibs[0].begin(),
                                               std::mismatch(dibs[0].begin(), dibs[0].end(), dibs[1].begin()).first);
    }
}

// Memory blocks reassembled row by row, for several buffer sizes.
struct MemoryCase {
    // One memory case: image settings, what the device delivers, and the block the application
    // offers.
    const char* name;
    TW_UINT16 pixelType;
    TW_UINT16 bitDepth;
    TW_INT32 width;
    TW_INT32 length;
    // Lines the device delivers; -1 delivers all of them.
    TW_INT32 produced;
    // Bytes the application offers for each block.
    TW_UINT32 bufferSize;
    bool handle = false;       // the buffer is a handle to lock
    TW_UINT32 partialLine = 0; // bytes of a line the device stopped in
};

TEST_F(TransferTest, MemoryBlocksReassembleToTheImage)
{
    // Worked sizes: a 4000-wide grey row takes 4000 bytes, so a 0x8000 block holds 8 rows and 30
    // rows come as 8, 8, 8, 6; a 333-wide colour row is 999 raw and 1000 padded, giving 32, 32, 26
    // rows, or 36, 36, 18 in 0x9000 handles.
    const MemoryCase cases[] = {
        // 1700 one-bit pixels: raw lines of 213 bytes, rows of 216.
        {"1-bit, 1700 wide, two rows a block", TWPT_BW, 1, 1700, 7, -1, 0x8000},
        {"grey, one block", TWPT_GRAY, 8, 37, 5, -1, 0x10000},
        {"colour, rows fill blocks exactly", TWPT_RGB, 24, 100, 700, -1, 0x8000},
        {"colour, odd rows", TWPT_RGB, 24, 333, 90, -1, 0x8000},
        {"device ends early", TWPT_GRAY, 8, 4000, 30, 20, 0x8000},
        {"device ends one row early", TWPT_GRAY, 8, 4000, 30, 29, 0x8000},
        {"device runs on", TWPT_GRAY, 8, 4000, 30, 45, 0x8000},
        {"buffers given as handles", TWPT_RGB, 24, 333, 90, -1, 0x9000, true},
        {"device stops inside a line", TWPT_GRAY, 8, 4000, 30, 5, 0x8000, false, 1000},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The device fields are set before the source is opened, and the capabilities after.
        XferTestSource source;
        source.Init(nullptr);
        source.Width = c.width;
        source.Length = c.length;
        source.LinesProduced = c.produced;
        source.PartialLineBytes = c.partialLine;
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(c.pixelType);
        source.SetBitDepthCurrent(c.bitDepth);
        source.SetXferMechCurrent(TWSX_MEMORY);
        source.Pending = 1;
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));
        TW_SETUPMEMXFER setup{};
        // Asked for as an application would before the first block; only its return code is
        // checked.
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup));

        const TW_UINT32 raw = static_cast<TW_UINT32>(source.RawLineLength());
        // The raw line rounded up to 4 bytes: 999 gives 1000 and 213 gives 216.
        const TW_UINT32 padded = (raw + 3) / 4 * 4;
        std::vector<BYTE> buffer(c.bufferSize);
        // In the handle case the source writes into a handle, and its contents are copied into
        // buffer after each call so that both paths append the same way.
        TW_HANDLE bufferHandle = c.handle ? TWAINAllocHandle(c.bufferSize) : nullptr;
        std::vector<BYTE> image;
        TW_UINT32 rowsSeen = 0;
        int rc = TWRC_SUCCESS;
        int blocks = 0;
        // The cap ends the loop even if the source keeps returning success.
        while (rc == TWRC_SUCCESS && blocks < 1000) {
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory.Flags = TWMF_APPOWNS | (c.handle ? TWMF_HANDLE : TWMF_POINTER);
            xfer.Memory.Length = c.bufferSize;
            xfer.Memory.TheMem = c.handle ? bufferHandle : buffer.data();
            rc = source.Dispatch(&app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
            if (c.handle) {
                CTWAINHandleLock lock(bufferHandle);
                std::memcpy(buffer.data(), lock.Data(), c.bufferSize);
            }
            // Each block ends either with more to come or with the last block.
            ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
            ++blocks;
            EXPECT_EQ(7, source.GetState());
            // Every block holds whole padded rows at the full width, starting where the previous
            // block ended and never holding more rows than the buffer fits.
            EXPECT_EQ(padded, TW_UINT32{xfer.BytesPerRow});
            EXPECT_EQ(TW_UINT32(c.width), TW_UINT32{xfer.Columns});
            EXPECT_EQ(rowsSeen, TW_UINT32{xfer.YOffset});
            EXPECT_EQ(0u, TW_UINT32{xfer.XOffset});
            EXPECT_EQ(TW_UINT32{xfer.Rows} * padded, TW_UINT32{xfer.BytesWritten});
            EXPECT_LE(TW_UINT32{xfer.Rows}, c.bufferSize / padded);
            rowsSeen += xfer.Rows;
            // Only the bytes written are appended, so the image grows by Rows * padded each block.
            image.insert(image.end(), buffer.begin(), buffer.begin() + xfer.BytesWritten);
        }
        if (bufferHandle)
            TWAINFreeHandle(bufferHandle);
        EXPECT_EQ(TWRC_XFERDONE, rc);
        EXPECT_TRUE(source.IsXferDone());
        // The rows add up to the image length even when the device stopped early or ran on.
        ASSERT_EQ(TW_UINT32(c.length), rowsSeen);
        ASSERT_EQ(size_t{padded} * c.length, image.size());
        // For example, 20 produced of 30 gives 20 device lines and 10 white ones; 45 produced is
        // capped at 30.
        const TW_INT32 delivered = c.produced < 0 ? c.length : std::min(c.produced, c.length);
        for (TW_INT32 line = 0; line < c.length; ++line) {
            // An undelivered line is 0xFF through its padding as well; a delivered line gets its
            // device bytes followed by zero padding, and a line the device stopped inside counts
            // as undelivered.
            std::vector<BYTE> expected(padded, 0xFF); // white, chocolate
            if (line < delivered) {
                std::fill(expected.begin(), expected.end(), 0);
                std::vector<BYTE> sent = source.Line(line);
                std::copy(sent.begin(), sent.end(), expected.begin());
            }
            // Stops the case at the first wrong line, with its number in the message.
            ASSERT_EQ(expected, std::vector<BYTE>(image.begin() + line * padded, image.begin() + (line + 1) * padded))
                << "line " << line;
        }
    }
}

TEST_F(TransferTest, CompressedMemoryBlocksCarryTheDataAsItCame)
{
    Open();
    ds.SetXferMechCurrent(TWSX_MEMORY);
    ds.SetCompressionCurrent(TWCP_GROUP4);
    // 70000 bytes, each (i*13+5) mod 256, so the data does not repeat every block.
    ds.CompressedData.resize(70000);
    for (size_t i = 0; i < ds.CompressedData.size(); ++i)
        ds.CompressedData[i] = static_cast<BYTE>(i * 13 + 5);
    StartBatch(TWPT_BW, 1, TWPF_CHOCOLATE, TWSX_MEMORY);

    // 70000 bytes through a 32768-byte buffer come as 32768, 32768 and 4464 over three calls, the
    // last ending the transfer.
    std::vector<BYTE> buffer(0x8000);
    std::vector<BYTE> data;
    int rc = TWRC_SUCCESS;
    // The cap ends the loop if the source never finishes.
    for (int blocks = 0; rc == TWRC_SUCCESS && blocks < 10; ++blocks) {
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        xfer.Memory.TheMem = buffer.data();
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        EXPECT_EQ(TWCP_GROUP4, xfer.Compression);
        // Rows and YOffset are all ones, TWAIN's don't-care value, because compressed blocks carry
        // no row count.
        EXPECT_EQ(0xFFFFFFFFu, TW_UINT32{xfer.Rows});
        EXPECT_EQ(0xFFFFFFFFu, TW_UINT32{xfer.YOffset});
        EXPECT_EQ(37u, TW_UINT32{xfer.Columns});
        // Compressed blocks are appended as written, with no row padding to strip.
        data.insert(data.end(), buffer.begin(), buffer.begin() + xfer.BytesWritten);
    }
    EXPECT_EQ(TWRC_XFERDONE, rc);
    EXPECT_EQ(ds.CompressedData, data);
    // The device is never handed the application's small buffer: it may
    // write up to 65,000 bytes of compressed data whatever it is given.
    for (TW_UINT32 size : ds.RequestSizes)
        EXPECT_GE(size, 65000u);
}

TEST_F(TransferTest, BmpFileHoldsTheFileHeaderAndTheDib)
{
    struct Case {
        TW_UINT16 pixelType;
        TW_UINT16 bitDepth;
        // The pixels' offset is 14 + 40 + 4 * entries: 62 for 2 entries, 1078 for 256, and 54 for
        // colour with none.
        std::uint32_t offBits;
    };
    for (const Case& c : {Case{TWPT_BW, 1, 62}, Case{TWPT_GRAY, 8, 1078}, Case{TWPT_RGB, 24, 54}}) {
        SCOPED_TRACE(c.offBits);
        XferTestSource source;
        source.Init(nullptr);
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(c.pixelType);
        source.SetBitDepthCurrent(c.bitDepth);
        source.SetXferMechCurrent(TWSX_FILE);
        // Two images: the first is taken natively and the second as a file, from the same
        // settings.
        source.Pending = 2;
        const std::string path = (dir / "image.bmp").string();
        // The file is named in state 4, before the source is enabled.
        ASSERT_NO_FATAL_FAILURE(SetFile(source, "image.bmp", TWFF_BMP));
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));

        // The same image once natively and once as a file.
        source.SetXferMechCurrent(TWSX_NATIVE);
        TW_HANDLE handle = nullptr;
        ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle));
        std::vector<BYTE> dib = HandleBytes(handle);
        TWAINFreeHandle(handle);
        TW_PENDINGXFERS pending{};
        // Ends the first image, leaving one pending in state 6; the mechanism is then switched
        // straight on the source.
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending));
        source.SetXferMechCurrent(TWSX_FILE);
        TW_UINT32 unused = 0;
        ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));

        std::ifstream in(path, std::ios::binary);
        std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file is a 14-byte file header followed by the DIB.
        ASSERT_EQ(14 + dib.size(), file.size());
        EXPECT_EQ('B', file[0]);
        EXPECT_EQ('M', file[1]);
        // bfSize holds the whole file's size and the reserved word is 0.
        EXPECT_EQ(file.size(), Le32(&file[2]));
        EXPECT_EQ(0u, Le32(&file[6]));
        EXPECT_EQ(c.offBits, Le32(&file[10]));
        // After the file header the file matches the native image's DIB byte for byte.
        EXPECT_EQ(dib, std::vector<BYTE>(file.begin() + 14, file.end()));
    }
}

// A TIFF page read back with libtiff.
struct TiffPage {
    // Every field starts at 0, so a tag the file lacks reads as 0.
    uint32_t width = 0;
    uint32_t length = 0;
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t photometric = 0;
    std::vector<std::vector<BYTE>> rows;
};

// Reads every page of a TIFF file; a file that cannot be opened gives no pages.
std::vector<TiffPage> ReadTiff(const std::string& path)
{
    std::vector<TiffPage> pages;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        return pages;
    // The first page is current after opening; TIFFReadDirectory moves to the next one and returns
    // 0 after the last.
    do {
        TiffPage page;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.length);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &page.bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric);
        // The scanline size is taken again for each page, since pages can differ.
        std::vector<BYTE> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
        for (uint32_t r = 0; r < page.length; ++r) {
            // A read error stops the page short, leaving fewer rows than its length for the
            // callers' row counts to catch.
            if (TIFFReadScanline(tiff, row.data(), r) < 0)
                break;
            // Pushes a copy, so the one buffer is reused for every line.
            page.rows.push_back(row);
        }
        pages.push_back(page);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

TEST_F(TransferTest, TiffFileTransfersWriteOnePageOrAppendToAMultipageFile)
{
    struct Case {
        bool multipage;
        int images;
        size_t pagesInFile;
    };
    // A single-page file holds one page even after three images, since each transfer writes the
    // file afresh; a multipage file gains a page for each image.
    for (const Case& c : {Case{false, 1, 1}, Case{false, 3, 1}, Case{true, 3, 3}}) {
        SCOPED_TRACE(::testing::Message() << "multipage " << c.multipage << ", images " << c.images);
        XferTestSource source;
        source.Init(nullptr);
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(TWPT_RGB);
        source.SetXferMechCurrent(TWSX_FILE);
        source.SetMultipageTIFF(c.multipage);
        source.Pending = static_cast<TW_UINT16>(c.images);
        const std::string path = (dir / "scan.tif").string();
        ASSERT_NO_FATAL_FAILURE(SetFile(source, "scan.tif", TWFF_TIFF));
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));

        for (int i = 0; i < c.images; ++i) {
            TW_UINT32 unused = 0;
            ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
            TW_PENDINGXFERS pending{};
            // Each image is ended before the next, and after the last the source is back in 5.
            ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending));
        }
        EXPECT_EQ(5, source.GetState());

        std::vector<TiffPage> pages = ReadTiff(path);
        ASSERT_EQ(c.pagesInFile, pages.size());
        for (const TiffPage& page : pages) {
            EXPECT_EQ(37u, page.width);
            EXPECT_EQ(5u, page.length);
            EXPECT_EQ(8u, page.bits);
            EXPECT_EQ(3u, page.samples);
            // The default colour image: 37x5, three 8-bit samples.
            EXPECT_EQ(PHOTOMETRIC_RGB, page.photometric);
            ASSERT_EQ(5u, page.rows.size());
            for (TW_INT32 line = 0; line < 5; ++line)
                EXPECT_EQ(source.Line(line), page.rows[line]) << "line " << line;
        }
    }
}

// A device that stops early, or inside a line, or runs on: the page holds
// exactly the lines its tags give, those never delivered white.
TEST_F(TransferTest, TiffPagesHoldTheirLengthWhateverTheDeviceDelivered)
{
    const struct {
        const char* name;
        TW_INT32 produced;
        TW_UINT32 partialLine;
    } cases[] = {
        {"whole", -1, 0},
        {"ends early", 3, 0},
        {"stops inside a line", 2, 50},
        {"runs on", 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XferTestSource source;
        source.Init(nullptr);
        source.LinesProduced = c.produced;
        source.PartialLineBytes = c.partialLine;
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(TWPT_RGB);
        source.SetXferMechCurrent(TWSX_FILE);
        source.Pending = 1;
        ASSERT_NO_FATAL_FAILURE(SetFile(source, "short.tif", TWFF_TIFF));
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));
        TW_UINT32 unused = 0;
        ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));

        const std::vector<TiffPage> pages = ReadTiff((dir / "short.tif").string());
        ASSERT_EQ(1u, pages.size());
        ASSERT_EQ(5u, pages[0].length);
        ASSERT_EQ(5u, pages[0].rows.size());
        const TW_INT32 delivered = c.produced < 0 ? 5 : std::min(c.produced, 5);
        for (TW_INT32 line = 0; line < 5; ++line) {
            const std::vector<BYTE> expected =
                line < delivered ? source.Line(line) : std::vector<BYTE>(source.Line(line).size(), 0xFF);
            EXPECT_EQ(expected, pages[0].rows[line]) << "line " << line;
        }
    }
}

// The pages of a batch are read through one staging buffer that nothing
// clears between them: a page the device ends early, inside a line, is
// white where the page before it had lines, in a native image and in a
// TIFF file alike.
TEST_F(TransferTest, APageEndedEarlyShowsNothingOfThePageBeforeIt)
{
    for (const TW_UINT16 mechanism : {TW_UINT16{TWSX_NATIVE}, TW_UINT16{TWSX_FILE}}) {
        SCOPED_TRACE(mechanism == TWSX_NATIVE ? "native" : "file");
        XferTestSource source;
        source.Init(nullptr);
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(TWPT_GRAY);
        source.SetXferMechCurrent(mechanism);
        // Multipage, so the file keeps the first page beside the second.
        source.SetMultipageTIFF(true);
        source.Pending = 2;
        if (mechanism == TWSX_FILE) {
            ASSERT_NO_FATAL_FAILURE(SetFile(source, "batch.tif", TWFF_TIFF));
        }
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));

        std::vector<BYTE> dib;
        for (const TW_INT32 produced : {-1, 2}) {
            source.LinesProduced = produced;
            source.PartialLineBytes = produced < 0 ? 0 : 20;
            if (mechanism == TWSX_NATIVE) {
                TW_HANDLE handle = nullptr;
                ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle));
                // Overwritten on each pass, so it ends up holding the second page.
                dib = HandleBytes(handle);
                TWAINFreeHandle(handle);
            } else {
                TW_UINT32 unused = 0;
                ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
            }
            TW_PENDINGXFERS pending{};
            ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending));
        }

        std::vector<std::vector<BYTE>> rows;
        if (mechanism == TWSX_NATIVE) {
            const size_t header = 40 + 1024;
            const size_t stride = 40;
            ASSERT_EQ(header + 5 * stride, dib.size());
            for (TW_INT32 line = 0; line < 5; ++line) {
                const BYTE* row = &dib[header + (4 - line) * stride];
                rows.emplace_back(row, row + stride);
            }
        } else {
            const std::vector<TiffPage> pages = ReadTiff((dir / "batch.tif").string());
            ASSERT_EQ(2u, pages.size());
            // The second page, the one ended early.
            rows = pages[1].rows;
        }
        ASSERT_EQ(5u, rows.size());
        for (TW_INT32 line = 0; line < 5; ++line) {
            const size_t size = rows[line].size();
            const std::vector<BYTE> expected = line >= 2                  ? std::vector<BYTE>(size, 0xFF)
                                               : mechanism == TWSX_NATIVE ? ExpectedRow(source, line, size, false)
                                                                          : source.Line(line);
            EXPECT_EQ(expected, rows[line]) << "line " << line;
        }
    }
}

// A TIFF row holds its pixels and nothing more: the padding of the
// device's lines stays out of the file.
TEST_F(TransferTest, TiffRowsLeaveOutThePaddingOfTheDevicesLines)
{
    for (const TW_UINT16 pixelType : {TW_UINT16{TWPT_BW}, TW_UINT16{TWPT_RGB}}) {
        SCOPED_TRACE(pixelType);
        XferTestSource source;
        source.Init(nullptr);
        // Makes the device's lines longer than their pixels, as the ASSERT_GT below requires.
        source.LineAlignment = 4;
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(pixelType);
        source.SetXferMechCurrent(TWSX_FILE);
        ASSERT_NO_FATAL_FAILURE(SetFile(source, "padded.tif", TWFF_TIFF));
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));
        TW_UINT32 unused = 0;
        ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));

        const std::vector<TiffPage> pages = ReadTiff((dir / "padded.tif").string());
        ASSERT_EQ(1u, pages.size());
        ASSERT_EQ(5u, pages[0].rows.size());
        // 37 colour pixels take 111 bytes and 37 one-bit pixels take (37+7)/8 = 5.
        const size_t rowBytes = pixelType == TWPT_RGB ? 111 : 5;
        for (TW_INT32 line = 0; line < 5; ++line) {
            std::vector<BYTE> expected = source.Line(line);
            // The device line must really carry padding, or trimming it would prove nothing.
            ASSERT_GT(expected.size(), rowBytes);
            expected.resize(rowBytes);
            EXPECT_EQ(expected, pages[0].rows[line]) << "line " << line;
        }
    }
}

// An accessor that refuses while a TIFF page is being described fails that
// transfer only: the retried image is the file's one sound page.
TEST_F(TransferTest, ARefusedTagValueLeavesNoPageBehind)
{
    for (bool multipage : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "multipage " << multipage);
        XferTestSource source;
        source.Init(nullptr);
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(TWPT_GRAY);
        source.SetXferMechCurrent(TWSX_FILE);
        source.SetMultipageTIFF(multipage);
        source.Pending = 1;
        const std::string path = (dir / "refused.tif").string();
        ASSERT_NO_FATAL_FAILURE(SetFile(source, "refused.tif", TWFF_TIFF));
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));

        TW_UINT32 unused = 0;
        // AuthorFails makes the transfer fail; the source stays in 6 with the image still pending,
        // so it can be tried again.
        source.AuthorFails = true;
        EXPECT_EQ(TWRC_FAILURE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
        EXPECT_EQ(6, source.GetState());
        source.AuthorFails = false;
        ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending));
        EXPECT_EQ(5, source.GetState());

        std::vector<TiffPage> pages = ReadTiff(path);
        // Exactly one page, in the multipage file too: the failed attempt added nothing to the
        // file.
        ASSERT_EQ(1u, pages.size());
        ASSERT_EQ(5u, pages[0].rows.size());
        for (TW_INT32 line = 0; line < 5; ++line)
            EXPECT_EQ(source.Line(line), pages[0].rows[line]) << "line " << line;
    }
}

TEST_F(TransferTest, AMultipageFileEndsWhenTheNextImageNamesAnotherFile)
{
    Open();
    ds.SetMultipageTIFF(true);
    ds.SetXferMechCurrent(TWSX_FILE);
    SetFile("first.tif", TWFF_TIFF);
    // Three images, going to first.tif until another file is named.
    StartBatch(TWPT_GRAY, 8, TWPF_CHOCOLATE, TWSX_FILE, 3);
    TW_UINT32 unused = 0;
    ASSERT_EQ(TWRC_XFERDONE, Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
    // EndXfer returns the number of images still pending.
    ASSERT_EQ(2, EndXfer());
    ASSERT_EQ(TWRC_XFERDONE, Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
    ASSERT_EQ(1, EndXfer());
    // A new name given in state 6, between the second and third images.
    SetFile("second.tif", TWFF_TIFF);
    ASSERT_EQ(TWRC_XFERDONE, Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
    // first.tif already holds its two pages before the batch ends, so it was finished when the
    // next image was written to another file.
    EXPECT_EQ(2u, ReadTiff((dir / "first.tif").string()).size());
    ASSERT_EQ(0, EndXfer());
    // After the last image second.tif holds one page.
    EXPECT_EQ(1u, ReadTiff((dir / "second.tif").string()).size());
}

// The tags a page carries besides its pixels: which value is black, the
// resolution in the file's unit, and who made the image when.
TEST_F(TransferTest, TiffTagsDescribeThePage)
{
    struct Case {
        TW_UINT16 flavor;
        TW_UINT16 units;
        uint16_t photometric;
        uint16_t resolutionUnit;
        // 200 dots per inch is 78.74 per centimetre, taken whole as 78; pixels have no unit and
        // give 1.
        float resolution; // 200 dots per inch in the unit, whole
    };
    const Case cases[] = {
        {TWPF_CHOCOLATE, TWUN_INCHES, PHOTOMETRIC_MINISBLACK, RESUNIT_INCH, 200.0f},
        {TWPF_VANILLA, TWUN_INCHES, PHOTOMETRIC_MINISWHITE, RESUNIT_INCH, 200.0f},
        {TWPF_CHOCOLATE, TWUN_CENTIMETERS, PHOTOMETRIC_MINISBLACK, RESUNIT_CENTIMETER, 78.0f},
        {TWPF_CHOCOLATE, TWUN_PIXELS, PHOTOMETRIC_MINISBLACK, RESUNIT_NONE, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flavor " << c.flavor << ", units " << c.units);
        XferTestSource source;
        source.Init(nullptr);
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        // Left at the default black and white, as the 1-bit, 1-sample checks below expect.
        source.SetPixelFlavorCurrent(c.flavor);
        source.SetUnitsCurrent(c.units);
        source.SetXferMechCurrent(TWSX_FILE);
        source.Pending = 1;
        const std::string path = (dir / "bw.tif").string();
        ASSERT_NO_FATAL_FAILURE(SetFile(source, "bw.tif", TWFF_TIFF));
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));
        TW_UINT32 unused = 0;
        ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));

        std::vector<TiffPage> pages = ReadTiff(path);
        ASSERT_EQ(1u, pages.size());
        EXPECT_EQ(1u, pages[0].bits);
        EXPECT_EQ(1u, pages[0].samples);
        EXPECT_EQ(c.photometric, pages[0].photometric);
        ASSERT_EQ(5u, pages[0].rows.size());
        EXPECT_EQ(source.Line(4), pages[0].rows[4]);

        // Opened again for the tags ReadTiff does not keep.
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(nullptr, tiff);
        uint16_t resolutionUnit = 0;
        float xResolution = 0, yResolution = 0;
        uint32_t rowsPerStrip = 0;
        // These strings belong to libtiff and last until TIFFClose, so they are compared before
        // the file is closed.
        char* artist = nullptr;
        char* make = nullptr;
        char* model = nullptr;
        char* dateTime = nullptr;
        TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yResolution);
        TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_ARTIST, &artist));
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_MAKE, &make));
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_MODEL, &model));
        ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_DATETIME, &dateTime));
        EXPECT_EQ(c.resolutionUnit, resolutionUnit);
        EXPECT_NEAR(c.resolution, xResolution, 0.01);
        EXPECT_NEAR(c.resolution, yResolution, 0.01);
        // The whole 5-line page is stored as one strip.
        EXPECT_EQ(5u, rowsPerStrip);
        // The artist is the make and the model joined by a space.
        EXPECT_STREQ("Test Maker Test Scanner", artist);
        EXPECT_STREQ("Test Maker", make);
        EXPECT_STREQ("Test Scanner", model);
        std::string expectedDate = source.GetTimeDateText();
        // TIFF dates separate with colons, so the source's slashes are turned into colons before
        // comparing.
        std::replace(expectedDate.begin(), expectedDate.end(), '/', ':');
        EXPECT_EQ(expectedDate, dateTime);
        EXPECT_EQ(std::string::npos, std::string(dateTime).find('/'));
        TIFFClose(tiff);
    }
}

// With an undefined image size the image is as long as the device made it,
// and each mechanism takes the size the device tells at the end.
TEST_F(TransferTest, UndefinedImageSizeTakesTheLinesTheDeviceMade)
{
    for (TW_UINT16 mech : {TWSX_NATIVE, TWSX_MEMORY, TWSX_FILE}) {
        SCOPED_TRACE(mech);
        XferTestSource source;
        source.Init(nullptr);
        // No length is known ahead; the device makes 7 lines of the 37-pixel black-and-white
        // image.
        source.UndefinedSize = true;
        source.LinesProduced = 7;
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetPixelTypeCurrent(TWPT_BW);
        source.SetXferMechCurrent(mech);
        source.Pending = 1;
        const std::string path = (dir / "undefined.tif").string();
        if (mech == TWSX_FILE) {
            ASSERT_NO_FATAL_FAILURE(SetFile(source, "undefined.tif", TWFF_TIFF));
        }
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));
        TW_IMAGEINFO info{};
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info));
        // Before the transfer the length reads as -1.
        EXPECT_EQ(-1, info.ImageLength);

        std::vector<std::vector<BYTE>> rows; // top-down, 8-byte rows
        if (mech == TWSX_NATIVE) {
            TW_HANDLE handle = nullptr;
            ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle));
            std::vector<BYTE> dib = HandleBytes(handle);
            TWAINFreeHandle(handle);
            // 40 header bytes plus 8 palette bytes, then 7 rows of (37+31)/32*4 = 8 bytes.
            ASSERT_EQ(48u + 7 * 8, dib.size());
            EXPECT_EQ(37u, Le32(&dib[4]));
            // The height is the 7 lines the device made.
            EXPECT_EQ(7u, Le32(&dib[8]));
            // Reads the stored rows from the last back to the first, to put them top-down.
            for (int r = 6; r >= 0; --r)
                rows.emplace_back(dib.begin() + 48 + r * 8, dib.begin() + 48 + (r + 1) * 8);
        } else if (mech == TWSX_MEMORY) {
            std::vector<BYTE> buffer(0x8000);
            TW_IMAGEMEMXFER xfer{};
            xfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
            xfer.Memory.TheMem = buffer.data();
            ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer));
            // One block takes all 7 rows of 5 bytes padded to 8.
            ASSERT_EQ(7u, TW_UINT32{xfer.Rows});
            for (int r = 0; r < 7; ++r)
                rows.emplace_back(buffer.begin() + r * 8, buffer.begin() + (r + 1) * 8);
        } else {
            TW_UINT32 unused = 0;
            ASSERT_EQ(TWRC_XFERDONE, source.Dispatch(&app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
            std::vector<TiffPage> pages = ReadTiff(path);
            ASSERT_EQ(1u, pages.size());
            EXPECT_EQ(37u, pages[0].width);
            // The page's length tag is the 7 lines made.
            EXPECT_EQ(7u, pages[0].length);
            for (std::vector<BYTE> row : pages[0].rows) {
                // TIFF rows are 5 bytes; they are padded with zeros to 8 to compare like the
                // others.
                row.resize(8, 0);
                rows.push_back(row);
            }
        }
        ASSERT_EQ(7u, rows.size());
        for (TW_INT32 line = 0; line < 7; ++line) {
            std::vector<BYTE> expected = source.Line(line);
            expected.resize(8, 0);
            EXPECT_EQ(expected, rows[line]) << "line " << line;
        }
    }
}

// A failing or cancelled read, a format no transfer writes and a buffer
// without room for a row: each transfer ends, nothing leaks, and the
// source is back in 6 for native and file transfers. A file transfer that
// fails, at its first read or inside the page, leaves the file named as it
// was before and nothing beside it.
TEST_F(TransferTest, FailuresAndCancelsReturnToTransferReady)
{
    struct Case {
        const char* name;
        TW_UINT16 dat;
        TW_UINT16 xferMech;
        TW_UINT16 format;
        // Which read fails: 1 for the first, 2 for the second, inside the page; 0 for none.
        int failOnRead;
        // Which read cancels, or 0 for none.
        int cancelOnRead;
        int rc;
        TW_UINT16 condition;
        // The state the source must be left in.
        int state;
    };
    // Every case but memory ends back in 6; a failed memory block leaves the source in 7.
    const Case cases[] = {
        {"native, read fails", DAT_IMAGENATIVEXFER, TWSX_NATIVE, TWFF_BMP, 1, 0, TWRC_FAILURE, TWCC_OPERATIONERROR, 6},
        {"native, cancelled", DAT_IMAGENATIVEXFER, TWSX_NATIVE, TWFF_BMP, 0, 1, TWRC_CANCEL, TWCC_SUCCESS, 6},
        {"BMP, read fails", DAT_IMAGEFILEXFER, TWSX_FILE, TWFF_BMP, 1, 0, TWRC_FAILURE, TWCC_OPERATIONERROR, 6},
        {"TIFF, read fails", DAT_IMAGEFILEXFER, TWSX_FILE, TWFF_TIFF, 1, 0, TWRC_FAILURE, TWCC_OPERATIONERROR, 6},
        {"TIFF, read fails mid-page", DAT_IMAGEFILEXFER, TWSX_FILE, TWFF_TIFF, 2, 0, TWRC_FAILURE, TWCC_OPERATIONERROR,
         6},
        {"BMP, read fails mid-page", DAT_IMAGEFILEXFER, TWSX_FILE, TWFF_BMP, 2, 0, TWRC_FAILURE, TWCC_OPERATIONERROR,
         6},
        {"TIFF, cancelled", DAT_IMAGEFILEXFER, TWSX_FILE, TWFF_TIFF, 0, 1, TWRC_CANCEL, TWCC_SUCCESS, 6},
        {"memory, read fails", DAT_IMAGEMEMXFER, TWSX_MEMORY, TWFF_BMP, 1, 0, TWRC_FAILURE, TWCC_OPERATIONERROR, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XferTestSource source;
        source.Init(nullptr);
        source.Length = 40000; // more lines than one read takes
        source.FailOnRead = c.failOnRead;
        source.CancelOnRead = c.cancelOnRead;
        ASSERT_NO_FATAL_FAILURE(OpenSource(source));
        source.SetXferMechCurrent(c.xferMech);
        // A file of 7 bytes already stands at the name the transfer writes.
        const std::filesystem::path earlier = dir / "failed.img";
        if (c.xferMech == TWSX_FILE) {
            std::ofstream(earlier) << "earlier";
            ASSERT_NO_FATAL_FAILURE(SetFile(source, "failed.img", c.format));
        }
        source.Pending = 1;
        ASSERT_NO_FATAL_FAILURE(EnableSource(source));

        std::vector<BYTE> buffer(0x8000);
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        xfer.Memory.TheMem = buffer.data();
        // A non-null value, so the test can see the source set it back to nullptr.
        TW_HANDLE handle = reinterpret_cast<TW_HANDLE>(1);
        // A memory transfer takes the block struct, the native and file transfers the handle.
        void* data = c.dat == DAT_IMAGEMEMXFER ? static_cast<void*>(&xfer) : static_cast<void*>(&handle);
        EXPECT_EQ(c.rc, source.Dispatch(&app, DG_IMAGE, c.dat, MSG_GET, data));
        EXPECT_EQ(c.state, source.GetState());
        if (c.dat == DAT_IMAGENATIVEXFER) {
            EXPECT_EQ(nullptr, handle);
        }
        TW_STATUS status{};
        ASSERT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status));
        // A cancel reports TWCC_SUCCESS, a failed read TWCC_OPERATIONERROR.
        EXPECT_EQ(c.condition, status.ConditionCode);
        if (c.xferMech == TWSX_FILE) {
            // The folder holds only the earlier file, with no partial or temporary file beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
            // Still the 7 bytes of "earlier", so the failed transfer did not overwrite it.
            EXPECT_EQ(std::filesystem::file_size(earlier), 7u);
            // Removed, so the next case starts from an empty folder.
            std::filesystem::remove(earlier);
        }
        // The batch can still be ended: from 7 by ending the transfer.
        TW_PENDINGXFERS pending{};
        // From 6 a reset ends the batch, dropping the pending image.
        const TW_UINT16 end = c.state == 7 ? MSG_ENDXFER : MSG_RESET;
        EXPECT_EQ(TWRC_SUCCESS, source.Dispatch(&app, DG_CONTROL, DAT_PENDINGXFERS, end, &pending));
        EXPECT_EQ(5, source.GetState());
    }
}

TEST_F(TransferTest, TransfersThatCannotBeDoneAreRefused)
{
    // Uses the fixture's ds through Call and Status.
    Open();
    // A format no file transfer writes.
    ds.SetImageFileFormatCurrent(TWFF_BMP);
    StartBatch(TWPT_GRAY, 8, TWPF_CHOCOLATE, TWSX_FILE);
    // The format is stored straight on the source, so it is the file transfer itself that meets
    // it.
    TW_SETUPFILEXFER setup = ds.GetSetupFileXfer();
    setup.Format = TWFF_PNG;
    ds.SetSetupFileXfer(setup);
    TW_UINT32 unused = 0;
    // Refused with TWCC_BADVALUE, and the source stays in 6.
    EXPECT_EQ(TWRC_FAILURE, Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
    EXPECT_EQ(TWCC_BADVALUE, Status());
    EXPECT_EQ(6, ds.GetState());

    // A BMP file where none can be written.
    std::strcpy(setup.FileName, (dir / "no such folder" / "x.bmp").string().c_str());
    setup.Format = TWFF_BMP;
    ds.SetSetupFileXfer(setup);
    // The folder does not exist, so no file can be created; both BMP and TIFF report
    // TWCC_FILEWRITEERROR and stay in 6.
    EXPECT_EQ(TWRC_FAILURE, Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
    EXPECT_EQ(TWCC_FILEWRITEERROR, Status());
    EXPECT_EQ(6, ds.GetState());
    setup.Format = TWFF_TIFF;
    ds.SetSetupFileXfer(setup);
    EXPECT_EQ(TWRC_FAILURE, Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, &unused));
    EXPECT_EQ(TWCC_FILEWRITEERROR, Status());
    EXPECT_EQ(6, ds.GetState());

    // A memory buffer without room for one row of the image.
    ds.SetXferMechCurrent(TWSX_MEMORY);
    // A 40000-byte grey row cannot fit a 32768-byte buffer.
    ds.Width = 40000;
    std::vector<BYTE> buffer(0x8000);
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    xfer.Memory.TheMem = buffer.data();
    // Refused with TWCC_BADVALUE rather than sending part of a row.
    EXPECT_EQ(TWRC_FAILURE, Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer));
    EXPECT_EQ(TWCC_BADVALUE, Status());
}

} // namespace
} // namespace Trellis
