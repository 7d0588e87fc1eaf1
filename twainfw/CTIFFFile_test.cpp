/*
 * Tests the TIFF writer at three levels: tag value conversion, directory layout checked byte by
 * byte, and whole files read back by libtiff. WritePage builds each page the way a file transfer
 * does, and the little-endian readers U16, U32 and ReadDirectory decode the written bytes. For
 * compressed cases, libtiff also produces the strip data, so a successful read back shows that the
 * directory describes that data. Each fixture test writes its files under a temporary root that
 * belongs to the test.
 */
#include "twainfw/CTIFFFile.h"

#include "platform/testing/TempSystemRoot.h"
#include "platform/twain/twain.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

using namespace Trellis;

namespace {

std::vector<BYTE> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Both helpers read little-endian only and use at(), so reading past the end of a short file
// throws instead of reading stray memory.
WORD U16(const std::vector<BYTE>& b, size_t at) { return static_cast<WORD>(b.at(at) | b.at(at + 1) << 8); }

// The low half comes first: bytes 0B 00 00 00 read as 11.
DWORD U32(const std::vector<BYTE>& b, size_t at) { return U16(b, at) | static_cast<DWORD>(U16(b, at + 2)) << 16; }

std::string Text(const std::vector<BYTE>& b, size_t at, size_t count)
{
    // The bytes are copied as they stand, terminator included if the count covers it.
    return std::string(b.begin() + at, b.begin() + at + count);
}

// One page as a file transfer writes it: one strip, tags made in the
// transfer's order, the data in two chunks.
struct PageSpec {
    // The TWAIN compression decides the Compression tag and, for three samples, the photometric
    // value.
    WORD twainCompression = TWCP_NONE;
    DWORD width = 0;
    DWORD height = 0;
    WORD samples = 1;
    WORD bits = 1;
    // These are the strip bytes exactly as they go into the file, so they are already compressed
    // for every compression except TWCP_NONE.
    std::vector<BYTE> data;
    DWORD resolution = 300;
};

const char kArtist[] = "abc";
const char kMake[] = "Mk";
const char kModel[] = "Model1";
// Twenty-three characters plus the terminator give DateTime its count of 24.
const char kDateTime[] = "2026:12:10 13:53:00.000";

// The tags are made in a fixed order because out-of-line values are laid out in creation order,
// which the byte-level test checks.
void WritePage(CTIFFFile& file, const PageSpec& spec)
{
    TTIFFImage* page = file.NewPage(spec.twainCompression);
    // Zero makes the two AppendData calls below fill one strip, where the default of 1 would make
    // two.
    page->SetStripPerChunk(0);
    page->BeginData();
    for (WORD i = 0; i < spec.samples; ++i) {
        page->AddBitsPerSample(spec.bits);
    }
    WORD photometric = 1;
    if (spec.samples == 3) {
        // One sample is 1 (min-is-black), three samples are 2 (RGB), and three JPEG samples are 6
        // (YCbCr).
        photometric = spec.twainCompression == TWCP_JPEG ? 6 : 2;
    }
    page->GetTag(TIFF_TAG_PHOTOMETRIC, true)->SetShort(photometric);
    page->GetTag(TIFF_TAG_IMAGELENGTH, true)->SetLong(spec.height);
    page->GetTag(TIFF_TAG_IMAGEWIDTH, true)->SetLong(spec.width);
    if (spec.samples == 3) {
        page->SetPlanarConfiguration(TWPC_CHUNKY);
    }
    page->GetTag(TIFF_TAG_SAMPLESPERPIXEL, true)->SetShort(spec.samples);
    if (spec.twainCompression == TWCP_GROUP31D || spec.twainCompression == TWCP_GROUP32D) {
        // A value of 1 sets the 2D-coding bit for Group 3 2D; Group 3 1D gets an explicit 0.
        page->SetT4Options(spec.twainCompression == TWCP_GROUP32D ? 1 : 0);
    }
    page->GetTag(TIFF_TAG_RESOLUTIONUNIT, true)->SetShort(TIFFResolutionUnitFromTWAIN(TWUN_INCHES));
    page->GetTag(TIFF_TAG_XRESOLUTION, true)->SetRational(spec.resolution, 1);
    page->GetTag(TIFF_TAG_YRESOLUTION, true)->SetRational(spec.resolution, 1);
    page->GetTag(TIFF_TAG_ARTIST, true)->SetASCII(kArtist);
    page->GetTag(TIFF_TAG_MAKE, true)->SetASCII(kMake);
    page->GetTag(TIFF_TAG_MODEL, true)->SetASCII(kModel);
    page->GetTag(TIFF_TAG_DATETIME, true)->SetASCII(kDateTime);
    page->GetTag(TIFF_TAG_ROWSPERSTRIP, true)->SetLong(spec.height);
    // For 3 bytes, half is 1, so the chunks are 1 and 2 bytes and the odd byte goes with the
    // second.
    const DWORD half = static_cast<DWORD>(spec.data.size() / 2);
    page->AppendData(spec.data.data(), half);
    page->AppendData(spec.data.data() + half, static_cast<DWORD>(spec.data.size()) - half);
    page->EndPage();
}

std::vector<BYTE> Pattern(size_t size, unsigned seed)
{
    std::vector<BYTE> data(size);
    for (size_t i = 0; i < size; ++i) {
        // The pattern is deterministic, and the seed shifts every byte, so pages with different
        // seeds hold different data.
        data[i] = static_cast<BYTE>((i * 37 + seed * 11 + i / 7) & 0xFF);
    }
    return data;
}

class TIFFWriterTest : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) const { return m_Root.Path() + "/" + name; }

    plat::testing::TempSystemRoot m_Root;
};

// One 12-byte directory entry: tag, type, count, then four bytes of value or offset.
struct Entry {
    WORD tag;
    WORD type;
    DWORD count;
    DWORD value; // the value in the entry, or its offset
};

// The directory is read as a count, then entries of 12 bytes, then the next offset. With 16
// entries at offset 11, the entries end at 205, the next offset is read there, and any out-of-line
// values start at 209.
std::vector<Entry> ReadDirectory(const std::vector<BYTE>& b, DWORD offset, DWORD* next)
{
    std::vector<Entry> entries;
    const WORD count = U16(b, offset);
    for (WORD i = 0; i < count; ++i) {
        const size_t at = offset + 2 + 12 * i;
        entries.push_back({U16(b, at), U16(b, at + 2), U32(b, at + 4), U32(b, at + 8)});
    }
    *next = U32(b, offset + 2 + 12 * count);
    return entries;
}

TEST_F(TIFFWriterTest, OnePageBilevelFileIsLaidOutByteForByte)
{
    PageSpec spec;
    spec.width = 8;
    spec.height = 3;
    spec.data = {0xF0, 0x0F, 0xAA}; // odd length: the directory starts at an odd offset

    CTIFFFile file;
    file.Open(PathOf("one.tif"));
    WritePage(file, spec);
    ASSERT_TRUE(file.Finish());
    EXPECT_FALSE(file.IsOpen());

    const std::vector<BYTE> b = ReadFile(PathOf("one.tif"));
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(Text(b, 0, 2), "II");
    EXPECT_EQ(U16(b, 2), 42);
    // Eight header bytes plus 3 data bytes put the directory at 11, with no padding to an even
    // offset.
    const DWORD dir = 8 + 3;
    EXPECT_EQ(U32(b, 4), dir);
    EXPECT_EQ(std::vector<BYTE>(b.begin() + 8, b.begin() + 11), spec.data);

    // Out-of-line values follow the directory in the order the tags were
    // made: XResolution, YResolution, Model, DateTime. Texts of four bytes
    // or less (Artist "abc", Make "Mk") stand in their entries, where
    // readers look for them.
    const DWORD values = dir + 2 + 16 * 12 + 4;
    const DWORD xres = values, yres = xres + 8, model = yres + 8, datetime = model + 7;
    // Short ASCII values are packed into the value field little-endian, the first character in the
    // low byte.
    const DWORD artist = 'a' | 'b' << 8 | 'c' << 16, make = 'M' | 'k' << 8;
    // clang-format off
    const std::vector<Entry> expected = {
        {256, 4, 1, 8},
        {257, 4, 1, 3},
        {258, 3, 1, 1},
        {259, 3, 1, 1},
        {262, 3, 1, 1},
        {271, 2, 3, make},
        {272, 2, 7, model},
        {273, 4, 1, 8},
        {277, 3, 1, 1},
        {278, 4, 1, 3},
        {279, 4, 1, 3},
        {282, 5, 1, xres},
        {283, 5, 1, yres},
        {296, 3, 1, 2},
        {306, 2, 24, datetime},
        {315, 2, 4, artist},
    };
    // clang-format on
    DWORD next = 1;
    // The entries come out sorted by tag, not in creation order. next starts at 1, so the later
    // check for 0 shows it was actually read.
    const std::vector<Entry> entries = ReadDirectory(b, dir, &next);
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].tag);
        EXPECT_EQ(entries[i].tag, expected[i].tag);
        EXPECT_EQ(entries[i].type, expected[i].type);
        EXPECT_EQ(entries[i].count, expected[i].count);
        EXPECT_EQ(entries[i].value, expected[i].value);
    }
    EXPECT_EQ(next, 0u);

    // A SHORT stands in the first two bytes of its entry: Compression 1 is 01 00 00 00.
    const size_t compressionEntry = dir + 2 + 3 * 12;
    EXPECT_EQ(std::vector<BYTE>(b.begin() + compressionEntry + 8, b.begin() + compressionEntry + 12),
              (std::vector<BYTE>{1, 0, 0, 0}));
    // A rational is a numerator LONG followed by a denominator LONG.
    EXPECT_EQ(U32(b, xres), 300u);
    EXPECT_EQ(U32(b, xres + 4), 1u);
    EXPECT_EQ(U32(b, yres), 300u);
    EXPECT_EQ(U32(b, yres + 4), 1u);
    EXPECT_EQ(Text(b, model, 7), std::string("Model1", 7));
    EXPECT_EQ(Text(b, datetime, 24), std::string(kDateTime, 24));
    // The file ends right after the last value, with nothing trailing.
    EXPECT_EQ(b.size(), datetime + 24u);
}

// Three RGB pages with heights 4, 5 and 6 check that every directory sits after its own data and
// points to the next page's directory.
TEST_F(TIFFWriterTest, PagesOfAMultiPageFileAreChainedInOrder)
{
    CTIFFFile file;
    file.Open(PathOf("multi.tif"));
    std::vector<DWORD> dataStart;
    for (unsigned page = 0; page < 3; ++page) {
        PageSpec spec;
        spec.width = 5;
        spec.height = 4 + page;
        spec.samples = 3;
        spec.bits = 8;
        spec.data = Pattern(spec.width * spec.height * 3, page);
        // The counter before a page is where that page's data will start.
        dataStart.push_back(file.GetByteCounter());
        WritePage(file, spec);
    }
    ASSERT_TRUE(file.Finish());

    const std::vector<BYTE> b = ReadFile(PathOf("multi.tif"));
    DWORD dir = U32(b, 4);
    for (unsigned page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        // Page 0 holds 5 * 4 * 3 = 60 bytes.
        const DWORD dataLength = 5 * (4 + page) * 3;
        EXPECT_EQ(dir, dataStart[page] + dataLength); // each directory follows its page's data
        DWORD next = 0;
        std::map<WORD, Entry> byTag;
        for (const Entry& e : ReadDirectory(b, dir, &next)) {
            byTag[e.tag] = e;
        }
        EXPECT_EQ(byTag[273].value, dataStart[page]);
        EXPECT_EQ(byTag[279].value, dataLength);
        // Three BitsPerSample values go out of line, first of the page's values.
        const Entry bits = byTag[258];
        EXPECT_EQ(bits.count, 3u);
        // Out-of-line values start right after the 4-byte next offset. This relies on byTag.size()
        // equalling the entry count, which holds when no tag repeats.
        EXPECT_EQ(bits.value, dir + 2 + 12 * byTag.size() + 4);
        EXPECT_EQ(U16(b, bits.value), 8);
        // Offset 4 holds the third value; each value is a 2-byte SHORT.
        EXPECT_EQ(U16(b, bits.value + 4), 8);
        // PlanarConfiguration 1 means chunky, as WritePage sets for three samples.
        EXPECT_EQ(byTag[284].value, 1u);
        if (page < 2) {
            // The next page's data starts here and is 5 * (5 + page) * 3 bytes long, so its
            // directory follows right after.
            EXPECT_EQ(next, dataStart[page + 1] + 5 * (5 + page) * 3);
        } else {
            EXPECT_EQ(next, 0u);
        }
        dir = next;
    }
}

// With the default of one strip per chunk, three appends make three strips.
TEST_F(TIFFWriterTest, EveryChunkIsItsOwnStripWhenTheFlagIsSet)
{
    CTIFFFile file;
    file.Open(PathOf("chunks.tif"));
    TTIFFImage* page = file.NewPage(TWCP_NONE);
    EXPECT_EQ(page->GetStripPerChunk(), 1);
    page->BeginData();
    const BYTE chunk[5] = {1, 2, 3, 4, 5};
    page->AppendData(chunk, 2);
    page->AppendData(chunk, 5);
    page->AppendData(chunk, 1);
    // The byte count sums all chunks: 2 + 5 + 1.
    EXPECT_EQ(page->GetDataByteCount(), 8u);
    page->EndPage();
    ASSERT_TRUE(file.Finish());

    const std::vector<BYTE> b = ReadFile(PathOf("chunks.tif"));
    DWORD next = 0;
    std::map<WORD, Entry> byTag;
    for (const Entry& e : ReadDirectory(b, U32(b, 4), &next)) {
        byTag[e.tag] = e;
    }
    // Three LONGs take 12 bytes, more than an entry holds, so both values are offsets to arrays.
    ASSERT_EQ(byTag[273].count, 3u);
    ASSERT_EQ(byTag[279].count, 3u);
    const DWORD offsets = byTag[273].value, counts = byTag[279].value;
    // The data starts after the 8-byte header, so the strips start at 8, 8 + 2 = 10 and 10 + 5 =
    // 15.
    const DWORD expectedOffsets[] = {8, 10, 15}, expectedCounts[] = {2, 5, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(U32(b, offsets + 4 * i), expectedOffsets[i]);
        EXPECT_EQ(U32(b, counts + 4 * i), expectedCounts[i]);
    }
}

// The directory constructor makes Compression from the TWAIN code. Only Group 3 1D with EOL also
// gets T4Options, and JBIG and an unknown code both map to 1.
TEST(TIFFDirectoryTest, CompressionMapAndT4Options)
{
    struct Case {
        WORD twain;
        DWORD tiff;
        bool hasT4;
        DWORD t4;
    };
    const Case cases[] = {
        {TWCP_NONE, 1, false, 0},       {TWCP_PACKBITS, 32773, false, 0}, {TWCP_GROUP31D, 3, false, 0},
        {TWCP_GROUP31DEOL, 3, true, 0}, {TWCP_GROUP4, 4, false, 0},       {TWCP_JPEG, 7, false, 0},
        {TWCP_LZW, 5, false, 0},        {TWCP_JBIG, 1, false, 0},         {0xFFFF, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twain);
        TTIFFImageFileDirectory dir(c.twain, TIFF_LITTLE_ENDIAN);
        const CTIFFTagValue compression = dir.GetTag(TIFF_TAG_COMPRESSION, false)->GetValue();
        EXPECT_EQ(compression.GetType(), TIFF_FIELD_SHORT);
        // Compression is a SHORT, so only its first two raw bytes carry the value.
        EXPECT_EQ(U16(std::vector<BYTE>(compression.GetRaw(), compression.GetRaw() + 8), 0), c.tiff);
        if (c.hasT4) {
            EXPECT_EQ(dir.GetTag(TIFF_TAG_T4OPTIONS, false)->GetValue().GetRaw()[0], c.t4);
        } else {
            // Asking for a missing tag without creating it throws.
            EXPECT_THROW(dir.GetTag(TIFF_TAG_T4OPTIONS, false), TTIFFIFDException);
        }
    }
    EXPECT_EQ(TIFFResolutionUnitFromTWAIN(TWUN_INCHES), 2);
    EXPECT_EQ(TIFFResolutionUnitFromTWAIN(TWUN_CENTIMETERS), 3);
    // An unknown TWAIN unit maps to 1, meaning no absolute unit.
    EXPECT_EQ(TIFFResolutionUnitFromTWAIN(5), 1);
}

DWORD RawLong(const CTIFFTagValue& v, int at = 0)
{
    const BYTE* r = v.GetRaw() + at;
    // The four raw bytes are read little-endian, starting at `at`.
    return r[0] | r[1] << 8 | r[2] << 16 | static_cast<DWORD>(r[3]) << 24;
}

// Numbers are cut toward zero and then held to the type's range: -2.7 becomes -2 (0xFFFE), 70000
// as SHORT becomes 0xFFFF, -200 as SBYTE becomes -128 (0x80), and NaN becomes 0.
TEST(TIFFTagValueTest, NumbersAreCutTowardZeroAndHeldToTheTypesRange)
{
    struct Case {
        double number;
        DWORD type;
        DWORD raw; // the first four raw bytes, little-endian
    };
    const Case cases[] = {
        {200.5, TIFF_FIELD_LONG, 200},         {300.0, TIFF_FIELD_SHORT, 300},      {70000.0, TIFF_FIELD_SHORT, 0xFFFF},
        {-1.0, TIFF_FIELD_SHORT, 0},           {-2.7, TIFF_FIELD_SSHORT, 0xFFFE},   {1e12, TIFF_FIELD_LONG, 0xFFFFFFFF},
        {-1e12, TIFF_FIELD_SLONG, 0x80000000}, {300.0, TIFF_FIELD_BYTE, 0xFF},      {-200.0, TIFF_FIELD_SBYTE, 0x80},
        {std::nan(""), TIFF_FIELD_LONG, 0},    {1.5, TIFF_FIELD_FLOAT, 0x3FC00000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const CTIFFTagValue v(c.number, c.type);
        EXPECT_EQ(v.GetType(), c.type);
        EXPECT_EQ(RawLong(v), c.raw);
    }
    // Types that a single number cannot fill throw: UNDEFINED, the two rationals, and the unknown
    // type 13.
    EXPECT_THROW(CTIFFTagValue(1.0, TIFF_FIELD_UNDEFINED), CTIFFTagValueException);
    EXPECT_THROW(CTIFFTagValue(1.0, TIFF_FIELD_SRATIONAL), CTIFFTagValueException);
    EXPECT_THROW(CTIFFTagValue(1.0, TIFF_FIELD_RATIONAL), CTIFFTagValueException);
    EXPECT_THROW(CTIFFTagValue(1.0, 13), CTIFFTagValueException);
    EXPECT_THROW((void)CTIFFTagValue(DWORD{TIFF_FIELD_UNDEFINED}), CTIFFTagValueException);

    CTIFFTagValue rational(300u, 1u);
    EXPECT_EQ(rational.GetType(), TIFF_FIELD_RATIONAL);
    EXPECT_EQ(RawLong(rational), 300u);
    EXPECT_EQ(RawLong(rational, 4), 1u);
    // In big-endian order, 300 is 00 00 01 2C, so bytes 2 and 3 are 01 and 2C.
    rational.SetByteOrder(TIFF_BIG_ENDIAN);
    EXPECT_EQ(rational.GetRaw()[2], 0x01);
    EXPECT_EQ(rational.GetRaw()[3], 0x2C);
    // In big-endian order, the denominator's low byte is the last of the eight.
    rational.SetDenominator(2);
    EXPECT_EQ(rational.GetRaw()[7], 2);
}

TEST(TIFFTagTest, SettersReplaceTheValuesAndFitIsDecidedByTypeAndCount)
{
    // The type given here only sets the initial empty value; each setter then decides the type.
    CTIFFTag tag(TIFF_TAG_ARTIST, TIFF_FIELD_LONG, TIFF_LITTLE_ENDIAN);
    EXPECT_EQ(tag.GetValue().GetType(), TIFF_FIELD_LONG); // an empty value of the tag's type
    tag.SetLong(7);
    EXPECT_TRUE(tag.ValueFits());
    tag.SetASCII("abc");
    EXPECT_EQ(tag.GetValues().size(), 1u);
    // The count includes the terminator, so "abc" has 4 bytes, which fit in the entry, while
    // "abcd" has 5, which do not.
    EXPECT_EQ(tag.GetCount(), 4u);
    EXPECT_TRUE(tag.ValueFits());
    tag.SetASCII("abcd");
    EXPECT_EQ(tag.GetCount(), 5u);
    EXPECT_FALSE(tag.ValueFits());
    tag.SetRational(1, 2);
    // A rational takes 8 bytes, so it never fits in the entry.
    EXPECT_FALSE(tag.ValueFits());
    tag.SetShort(8);
    tag.AddValue(CTIFFTagValue(8.0, TIFF_FIELD_SHORT));
    EXPECT_TRUE(tag.ValueFits()); // two SHORTs fill the four bytes
    EXPECT_EQ(tag.GetCount(), 2u);
    tag.AddValue(CTIFFTagValue(8.0, TIFF_FIELD_SHORT));
    // Three SHORTs take 6 bytes, which is more than the 4 an entry holds.
    EXPECT_FALSE(tag.ValueFits());
}

// Image data in a compression, made by libtiff itself so that reading the
// page back proves the directory describes it right.
std::vector<BYTE> EncodeWithLibtiff(const std::string& scratch, const PageSpec& spec, const std::vector<BYTE>& pixels)
{
    // The image is written to a scratch file and its raw strip read back, giving the compressed
    // bytes with no TIFF structure around them. An open failure returns empty data, which the
    // caller asserts against.
    TIFF* t = TIFFOpen(scratch.c_str(), "w");
    if (!t) {
        return {};
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, spec.height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spec.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, TIFFCompressionFromTWAIN(spec.twainCompression));
    if (spec.twainCompression == TWCP_GROUP32D) {
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    }
    if (spec.twainCompression == TWCP_JPEG) {
        // One self-contained JPEG stream per strip, as a scanner delivers it.
        TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);
    }
    std::vector<BYTE> copy = pixels;
    TIFFWriteEncodedStrip(t, 0, copy.data(), static_cast<tmsize_t>(copy.size()));
    TIFFClose(t);

    t = TIFFOpen(scratch.c_str(), "r");
    std::vector<BYTE> raw(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(t);
    return raw;
}

// Setting a null warning handler keeps libtiff's warnings off the test output.
void SilenceLibtiff() { TIFFSetWarningHandler(nullptr); }

TEST_F(TIFFWriterTest, LibtiffReadsBackEveryDepthAndCompression)
{
    SilenceLibtiff();
    struct Case {
        const char* name;
        WORD compression;
        WORD samples;
        WORD bits;
        // Eleven rows is the height for every case that does not give one.
        DWORD height = 11;
    };
    const Case cases[] = {
        {"bilevel", TWCP_NONE, 1, 1},
        {"gray", TWCP_NONE, 1, 8},
        {"rgb", TWCP_NONE, 3, 8},
        {"packbits", TWCP_PACKBITS, 1, 8},
        {"g3-1d", TWCP_GROUP31D, 1, 1},
        {"g3-1d-eol", TWCP_GROUP31DEOL, 1, 1},
        {"g3-2d", TWCP_GROUP32D, 1, 1},
        {"g4", TWCP_GROUP4, 1, 1},
        {"lzw", TWCP_LZW, 3, 8},
        {"jpeg-gray", TWCP_JPEG, 1, 8},
        // Each half the page is appended in goes to the file in more than
        // one write, the last one short.
        {"rgb, written in pieces", TWCP_NONE, 3, 8, 4400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageSpec spec;
        spec.twainCompression = c.compression;
        spec.width = 40; // whole bytes per bilevel row: fax decoders zero the padding bits
        spec.height = c.height;
        spec.samples = c.samples;
        spec.bits = c.bits;
        spec.resolution = 200;
        // For example, bilevel rows are (40 + 7) / 8 = 5 bytes, and RGB rows are 40 * 3 = 120
        // bytes.
        const size_t rowBytes = (spec.width * c.samples * c.bits + 7) / 8;
        // Seeding with the compression code gives each case its own data.
        std::vector<BYTE> pixels = Pattern(rowBytes * spec.height, c.compression);
        if (c.compression == TWCP_JPEG) {
            // Smooth content, so that the lossy round trip stays close.
            for (size_t i = 0; i < pixels.size(); ++i) {
                // Each row ramps from 40 up to 196 in steps of 4, and every row is the same.
                pixels[i] = static_cast<BYTE>(40 + (i % spec.width) * 4);
            }
        }
        // Uncompressed pixels go in as they are; every other compression stores what libtiff
        // encoded.
        spec.data = c.compression == TWCP_NONE
                        ? pixels
                        : EncodeWithLibtiff(PathOf(std::string(c.name) + ".scratch"), spec, pixels);
        ASSERT_FALSE(spec.data.empty());

        const std::string path = PathOf(std::string(c.name) + ".tif");
        CTIFFFile file;
        file.Open(path);
        WritePage(file, spec);
        ASSERT_TRUE(file.Finish());

        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint32_t width = 0, height = 0;
        uint16_t bits = 0, samples = 0, compression = 0;
        float xres = 0;
        char* make = nullptr;
        char* artist = nullptr;
        char* model = nullptr;
        TIFFGetField(t, TIFFTAG_ARTIST, &artist);
        TIFFGetField(t, TIFFTAG_MODEL, &model);
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_MAKE, &make);
        EXPECT_EQ(width, spec.width);
        EXPECT_EQ(height, spec.height);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(samples, c.samples);
        // The Compression tag must match libtiff's own mapping of the same TWAIN code.
        EXPECT_EQ(compression, TIFFCompressionFromTWAIN(c.compression));
        EXPECT_FLOAT_EQ(xres, 200.0f);
        ASSERT_NE(make, nullptr);
        EXPECT_STREQ(make, kMake);
        ASSERT_NE(artist, nullptr);
        EXPECT_STREQ(artist, kArtist);
        ASSERT_NE(model, nullptr);
        EXPECT_STREQ(model, kModel);

        // libtiff reads a large uncompressed strip as several of about 8 KiB.
        std::vector<BYTE> decoded(pixels.size());
        size_t read = 0;
        // Strips are read until the pixel count is reached, however libtiff divides them.
        for (uint32_t strip = 0; strip < TIFFNumberOfStrips(t) && read < decoded.size(); ++strip) {
            const tmsize_t got =
                TIFFReadEncodedStrip(t, strip, decoded.data() + read, static_cast<tmsize_t>(decoded.size() - read));
            ASSERT_GT(got, 0) << "strip " << strip;
            read += static_cast<size_t>(got);
        }
        ASSERT_EQ(read, pixels.size());
        if (c.compression == TWCP_JPEG) {
            for (size_t i = 0; i < pixels.size(); ++i) {
                // JPEG is lossy, so each sample may differ by up to 8.
                ASSERT_NEAR(decoded[i], pixels[i], 8) << i;
            }
        } else {
            EXPECT_EQ(decoded, pixels);
        }
        // A zero result means the single directory has no next one.
        EXPECT_EQ(TIFFReadDirectory(t), 0); // a single page
        TIFFClose(t);
    }
}

TEST_F(TIFFWriterTest, LibtiffReadsEveryPageOfAMultiPageFile)
{
    // Fields are given in declaration order. The first page is bilevel: 16 pixels take 2 bytes per
    // row, over 3 rows.
    const PageSpec specs[] = {
        {TWCP_NONE, 16, 3, 1, 1, Pattern(2 * 3, 1), 300},
        {TWCP_NONE, 7, 5, 1, 8, Pattern(7 * 5, 2), 200},
        {TWCP_NONE, 9, 4, 3, 8, Pattern(9 * 4 * 3, 3), 150},
    };
    const std::string path = PathOf("pages.tif");
    {
        CTIFFFile file;
        file.Open(path);
        for (const PageSpec& spec : specs) {
            WritePage(file, spec);
        }
        // The destructor finishes a file left open.
    }

    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    int pages = 0;
    // TIFFOpen already reads the first directory, so the loop checks a page before advancing.
    do {
        // This stops before `specs` is indexed past its three pages.
        ASSERT_LT(pages, 3);
        const PageSpec& spec = specs[pages];
        uint32_t width = 0;
        uint16_t bits = 0;
        float yres = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        EXPECT_EQ(width, spec.width);
        EXPECT_EQ(bits, spec.bits);
        EXPECT_FLOAT_EQ(yres, static_cast<float>(spec.resolution));
        std::vector<BYTE> decoded(spec.data.size());
        EXPECT_EQ(TIFFReadEncodedStrip(t, 0, decoded.data(), static_cast<tmsize_t>(decoded.size())),
                  static_cast<tmsize_t>(spec.data.size()));
        EXPECT_EQ(decoded, spec.data);
        ++pages;
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    EXPECT_EQ(pages, 3);
}

TEST_F(TIFFWriterTest, BigEndianFilesAreReadable)
{
    const std::string path = PathOf("mm.tif");
    PageSpec spec{TWCP_NONE, 6, 2, 3, 8, Pattern(6 * 2 * 3, 4), 240};
    {
        CTIFFFile file(TIFF_BIG_ENDIAN);
        file.Open(path);
        WritePage(file, spec);
        ASSERT_TRUE(file.Finish());
    }
    const std::vector<BYTE> b = ReadFile(path);
    // A big-endian header is "MM" followed by 42 as 00 2A.
    EXPECT_EQ(Text(b, 0, 4), std::string("MM\0\x2A", 4));

    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(TIFFIsBigEndian(t));
    uint32_t width = 0;
    float xres = 0;
    uint16_t* bits = nullptr;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
    EXPECT_EQ(width, 6u);
    EXPECT_FLOAT_EQ(xres, 240.0f);
    std::vector<BYTE> decoded(spec.data.size());
    TIFFReadEncodedStrip(t, 0, decoded.data(), static_cast<tmsize_t>(decoded.size()));
    EXPECT_EQ(decoded, spec.data);
    (void)bits;
    TIFFClose(t);
}

TEST_F(TIFFWriterTest, AFileThatCouldNotBeOpenedLeavesNothingForTheNextFile)
{
    CTIFFFile file;
    // The folder does not exist, so the part file cannot be created.
    file.Open(PathOf("no-such-folder/x.tif"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Failed());
    PageSpec spec{TWCP_NONE, 8, 1, 1, 8, Pattern(8, 5), 300};
    // With the stream never opened, every write returns false.
    WritePage(file, spec); // writes nothing, throws nothing
    // Finish on a file that is not open returns false and drops its pages.
    EXPECT_FALSE(file.Finish());
    EXPECT_TRUE(file.GetPages().empty());

    // The next file holds its own page only.
    file.Open(PathOf("next.tif"));
    WritePage(file, spec);
    ASSERT_TRUE(file.Finish());
    const std::vector<BYTE> b = ReadFile(PathOf("next.tif"));
    DWORD next = 1;
    std::map<WORD, Entry> byTag;
    for (const Entry& e : ReadDirectory(b, U32(b, 4), &next)) {
        byTag[e.tag] = e;
    }
    // The data starts at 8 and its 8 bytes belong to this page alone.
    EXPECT_EQ(byTag[273].value, 8u);
    EXPECT_EQ(byTag[279].value, 8u);
    EXPECT_EQ(next, 0u);
}

TEST_F(TIFFWriterTest, OpeningASecondFileFinishesTheFirst)
{
    PageSpec spec{TWCP_NONE, 8, 1, 1, 8, Pattern(8, 6), 300};
    CTIFFFile file;
    file.Open(PathOf("first.tif"));
    WritePage(file, spec);
    // Open finishes the first file before it starts the second.
    file.Open(PathOf("second.tif"));
    WritePage(file, spec);
    ASSERT_TRUE(file.Finish());
    for (const char* name : {"first.tif", "second.tif"}) {
        SCOPED_TRACE(name);
        const std::vector<BYTE> b = ReadFile(PathOf(name));
        // Each file has 8 header bytes plus 8 data bytes, so each directory starts at 16.
        EXPECT_EQ(U32(b, 4), 16u); // the header points to the page's directory
    }
}

TEST(TIFFDirectoryTest, ATagWithoutValuesIsLeftOutOfTheDirectory)
{
    plat::testing::TempSystemRoot root;
    const std::string path = root.Path() + "/empty-tag.tif";
    CTIFFFile file;
    file.Open(path);
    TTIFFImage* page = file.NewPage(TWCP_NONE);
    // A tag that exists but has no value must not produce an entry.
    page->GetTag(TIFF_TAG_ARTIST, true); // made, never given a value
    page->BeginData();
    const BYTE data[2] = {1, 2};
    page->AppendData(data, 2);
    page->EndPage();
    ASSERT_TRUE(file.Finish());
    const std::vector<BYTE> b = ReadFile(path);
    DWORD next = 1;
    const std::vector<Entry> entries = ReadDirectory(b, U32(b, 4), &next);
    // Compression comes from the page's constructor, and the two strip tags come from the data.
    ASSERT_EQ(entries.size(), 3u); // Compression, StripOffsets, StripByteCounts
    EXPECT_EQ(entries[0].tag, 259);
    EXPECT_EQ(entries[1].tag, 273);
    EXPECT_EQ(entries[2].tag, 279);
}

} // namespace

namespace {

TEST(TIFFFileLimitTest, DataPastWhat32BitOffsetsAddressFailsTheFile)
{
    plat::testing::TempSystemRoot root;
    CTIFFFile file;
    file.Open(root.Path() + "/big.tif");
    TTIFFImage* page = file.NewPage(TWCP_NONE);
    page->SetStripPerChunk(0);
    page->BeginData();
    const BYTE chunk[4] = {};
    page->AppendData(chunk, 4);
    // A chunk that would carry the file past 4 GiB is refused before any
    // byte is written, so its length need not be backed by memory here.
    page->AppendData(chunk, 0xFFFFFFF8u);
    EXPECT_TRUE(file.Failed());
    // The refused chunk is not counted, so the page still holds only its first 4 bytes.
    EXPECT_EQ(page->GetDataByteCount(), 4u);
    page->EndPage();
    // The failed stream makes Finish remove the part file and report false.
    EXPECT_FALSE(file.Finish());
}

} // namespace
