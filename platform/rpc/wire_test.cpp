/*
 * Tests the wire layer of the RPC code. Frame headers are checked, then encoded again to the same
 * bytes. Frames cross a Unix socket pair either whole, or split into a head and a rest. Message
 * writers and readers round-trip the values they carry. A writer may borrow long runs instead of
 * copying them, and it reports how many of its last bytes are one array's contents that may land
 * apart. A reader joins a head with such landed bytes without copying them, and once a read fails
 * the reader stays failed. BSTRs and byte-array VARIANTs keep their length, nullness, bounds and,
 * where a case asks, their buffers.
 */
#include "platform/rpc/ProxyStubArgs.h"
#include "platform/rpc/Wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace plat::rpc {
namespace {

// Builds a header from raw fields, so a case can put a magic, type or length on the wire that a
// FrameHeader would not hold. The call id is always 7. Callers copy the result into a buffer of
// kFrameHeaderSize bytes, so these four fields must fit in it.
Bytes HeaderBytes(std::uint32_t magic, std::uint32_t type, std::uint32_t length)
{
    MessageWriter writer;
    writer.WriteU32(magic);
    writer.WriteU32(type);
    writer.WriteU32(7);
    writer.WriteU32(length);
    return writer.Data();
}

TEST(WireTest, HeaderDecodingRefusesWhatIsNotAFrame)
{
    struct Case {
        const char* what;
        std::uint32_t magic;
        std::uint32_t type;
        std::uint32_t length;
        bool accepted;
    };
    // Types 1, 2 and 4 are accepted alone, and types 3 and 4 with kFrameLands. Types 0 and 5 are
    // refused, as are kFrameLands on a request or reply and any other high bit. The length may
    // reach kMaxFrameBody but not one more, so 0xFFFFFFFF is refused as too long.
    const Case cases[] = {
        {"request", kFrameMagic, 1, 100, true},
        {"reply at the largest body", kFrameMagic, 2, kMaxFrameBody, true},
        {"wrong magic", 0x12345678, 1, 0, false},
        {"type 0", kFrameMagic, 0, 0, false},
        {"call ahead", kFrameMagic, 4, 0, true},
        {"unknown type", kFrameMagic, 5, 0, false},
        {"body too long", kFrameMagic, 2, kMaxFrameBody + 1, false},
        {"negative length", kFrameMagic, 2, 0xFFFFFFFFu, false},
        {"nested request that lands", kFrameMagic, 3 | kFrameLands, 8, true},
        {"call ahead that lands", kFrameMagic, 4 | kFrameLands, 4, true},
        {"request that lands", kFrameMagic, 1 | kFrameLands, 4, false},
        {"reply that lands", kFrameMagic, 2 | kFrameLands, 4, false},
        {"another reserved bit", kFrameMagic, 3 | (kFrameLands << 1), 4, false},
    };
    for (const Case& c : cases) {
        auto bytes = HeaderBytes(c.magic, c.type, c.length);
        std::uint8_t raw[kFrameHeaderSize];
        std::copy(bytes.begin(), bytes.end(), raw);
        FrameHeader header;
        EXPECT_EQ(DecodeHeader(raw, header), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(header.callId, 7u);
            EXPECT_EQ(header.bodyLength, c.length);
            // The lands flag comes only from the kFrameLands bit of the type field.
            EXPECT_EQ(header.lands, (c.type & kFrameLands) != 0) << c.what;
            std::uint8_t again[kFrameHeaderSize];
            // Encoding an accepted header again must give back its exact bytes, lands bit
            // included, so decoding loses nothing the encoder writes.
            EncodeHeader(header, again);
            EXPECT_EQ(std::memcmp(again, raw, sizeof raw), 0) << c.what;
        }
    }
}

// A message says how many of its last bytes are one array's contents, also
// once appended to another (a batch's last call); anything after them, or
// an array too small to land, and it says none.
TEST(WireTest, AMessageEndingInAnArrayCountsItsBytesAsLandable)
{
    // The band has exactly kLandAtLeast bytes, the smallest array that counts as landable. The
    // array one byte shorter below counts as none.
    const Bytes band(MessageWriter::kLandAtLeast, 0x5A);
    MessageWriter call;
    call.WriteU32(1);
    call.WriteArrayBytes(band.data(), static_cast<std::uint32_t>(band.size()));
    EXPECT_EQ(call.LandableTail(), band.size());
    // The call is wrapped after a value and its size. Its band is still the batch's last bytes, so
    // it still counts.
    MessageWriter batch;
    batch.WriteU32(2);
    batch.WriteU32(static_cast<std::uint32_t>(call.Size()));
    batch.Append(call);
    EXPECT_EQ(batch.LandableTail(), band.size());
    // One byte after the array leaves no landable tail.
    batch.WriteU8(0);
    EXPECT_EQ(batch.LandableTail(), 0u);

    MessageWriter borrowed;
    // With borrowing allowed the band may be held by reference instead of copied, and it still
    // counts as landable.
    borrowed.AllowBorrowing();
    borrowed.WriteArrayBytes(band.data(), static_cast<std::uint32_t>(band.size()));
    EXPECT_EQ(borrowed.LandableTail(), band.size());

    MessageWriter small;
    small.WriteArrayBytes(band.data(), static_cast<std::uint32_t>(band.size() - 1));
    EXPECT_EQ(small.LandableTail(), 0u);
    MessageWriter sized;
    // Sized bytes are not counted as landable; only WriteArrayBytes marks its contents so.
    sized.WriteSizedBytes(band.data(), static_cast<std::uint32_t>(band.size()));
    EXPECT_EQ(sized.LandableTail(), 0u) << "only an array's bytes may land";
}

// A message whose last bytes landed apart reads as one: a part that reaches
// them takes them all, a read never spans the seam, and the landed bytes
// are read where they are.
TEST(WireTest, AReaderTakesLandedBytesAfterTheRestWithoutCopyingThem)
{
    MessageWriter message;
    message.WriteU32(7);
    MessageWriter call;
    call.WriteU32(9);
    // The message is 7, the call's size, then the call (9 and the sized band). The band's six
    // bytes are the message's last six, which are cut off as the landed part.
    const Bytes band{1, 2, 3, 4, 5, 6};
    call.WriteSizedBytes(band.data(), static_cast<std::uint32_t>(band.size()));
    message.WriteU32(static_cast<std::uint32_t>(call.Size()));
    message.Append(call);
    // The band's six bytes land apart.
    const Bytes& all = message.Data();
    const Bytes head(all.begin(), all.end() - 6);
    const Bytes landed(all.end() - 6, all.end());

    MessageReader reader(head.data(), head.size(), LandedBytes{landed.data(), landed.size()}, nullptr);
    // Remaining counts the head and the landed bytes together.
    EXPECT_EQ(reader.Remaining(), all.size());
    std::uint32_t value = 0;
    ASSERT_TRUE(reader.ReadU32(value));
    EXPECT_EQ(value, 7u);
    MessageReader part(nullptr, 0);
    // The part's size covers the call through its last landed byte, so the part takes all six
    // landed bytes and the outer reader is left with none.
    ASSERT_TRUE(reader.ReadSizedPart(part));
    EXPECT_EQ(reader.Remaining(), 0u);
    ASSERT_TRUE(part.ReadU32(value));
    EXPECT_EQ(value, 9u);
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    ASSERT_TRUE(part.ReadSizedBytes(bytes, size));
    EXPECT_EQ(size, 6u);
    // The pointer is the landed buffer itself, which shows the bytes were not copied.
    EXPECT_EQ(bytes, landed.data());
    EXPECT_TRUE(part.Ok());

    // A read across the seam, and a part that ends inside the landed bytes.
    MessageReader across(head.data(), head.size(), LandedBytes{landed.data(), landed.size()}, nullptr);
    const std::uint8_t* spanned = nullptr;
    // This read asks for one byte more than the head holds. It is refused although enough bytes
    // remain in all, because a read may not cross the seam.
    EXPECT_FALSE(across.ReadBytes(head.size() + 1, spanned));
    MessageWriter partway;
    // A part of 4 bytes over a head that holds only one more byte (the WriteU8) would end three
    // bytes into the six landed bytes. A part that reaches landed bytes must take all of them, so
    // it is refused.
    partway.WriteU32(4); // one byte before the seam, three after
    partway.WriteU8(0);
    MessageReader inside(partway.Data().data(), partway.Data().size(), LandedBytes{landed.data(), landed.size()},
                         nullptr);
    EXPECT_FALSE(inside.ReadSizedPart(part));
}

TEST(WireTest, FramesTravelWholeAndATruncatedFrameIsRefused)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Bytes first{1, 2, 3};
    Bytes second(100000, 0xAB);
    // WriteFrame sends the two pieces as one body after the header, 3 + 100000 = 100003 bytes.
    FrameHeader out{FrameType::Request, 42, static_cast<std::uint32_t>(first.size() + second.size())};
    // The frame is written from another thread, so a body larger than the socket's buffer cannot
    // block the test before ReadFrame drains it.
    std::thread writer(
        [&] { EXPECT_TRUE(WriteFrame(pair[0], out, first.data(), first.size(), second.data(), second.size())); });
    FrameHeader in;
    Bytes body;
    ASSERT_TRUE(ReadFrame(pair[1], in, body));
    writer.join();
    EXPECT_EQ(in.callId, 42u);
    ASSERT_EQ(body.size(), 100003u);
    // The first piece's last byte (3) and the second piece's last byte (0xAB) are in their places,
    // so the order of the pieces is kept.
    EXPECT_EQ(body[2], 3);
    EXPECT_EQ(body[100002], 0xAB);

    // A header that promises more than comes before the end of the stream.
    auto header = HeaderBytes(kFrameMagic, 1, 50);
    ASSERT_EQ(write(pair[0], header.data(), header.size()), static_cast<ssize_t>(header.size()));
    ASSERT_EQ(write(pair[0], "abc", 3), 3);
    close(pair[0]);
    EXPECT_FALSE(ReadFrame(pair[1], in, body));
    close(pair[1]);
}

// A reply's head and its results land in separate buffers however the
// bytes arrive; a stream that ends early fails the read.
TEST(WireTest, FrameBytesSplitIntoTwoPlaces)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Bytes sent(200000);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7);
    std::thread writer([&] {
        // Uneven pieces, the first shorter than the head.
        size_t at = 0;
        // The pieces add up to 3 + 10 + 150000 + 49987 = 200000 bytes. The first piece is shorter
        // than the 8-byte head, so the head must be gathered across pieces.
        for (size_t piece : {size_t{3}, size_t{10}, size_t{150000}, size_t{49987}}) {
            EXPECT_EQ(write(pair[0], sent.data() + at, piece), static_cast<ssize_t>(piece));
            at += piece;
        }
    });
    std::uint8_t head[8];
    // 199992 bytes, all of the frame after the head.
    Bytes rest(sent.size() - sizeof head);
    ASSERT_TRUE(ReadFrameParts(pair[1], head, sizeof head, rest.data(), rest.size()));
    writer.join();
    EXPECT_EQ(std::memcmp(head, sent.data(), sizeof head), 0);
    EXPECT_EQ(std::memcmp(rest.data(), sent.data() + sizeof head, rest.size()), 0);

    // No results at all.
    ASSERT_EQ(write(pair[0], "headhead", 8), 8);
    // With no rest buffer and a length of zero, only the 8 head bytes are read.
    EXPECT_TRUE(ReadFrameParts(pair[1], head, sizeof head, nullptr, 0));

    ASSERT_EQ(write(pair[0], "abcdefghij", 10), 10);
    close(pair[0]);
    // Of the 10 bytes, 8 fill the head. The rest wants 5 but only 2 come before the close.
    EXPECT_FALSE(ReadFrameParts(pair[1], head, sizeof head, rest.data(), 5));
    close(pair[1]);
}

TEST(WireTest, BorrowedRunsGoOutInTheirPlace)
{
    // Three times kBorrowAtLeast, so both long runs written below are long enough to be borrowed.
    std::vector<BYTE> band(3 * MessageWriter::kBorrowAtLeast);
    for (size_t i = 0; i < band.size(); ++i)
        band[i] = static_cast<BYTE>(i * 13);
    auto fill = [&band](MessageWriter& w) {
        w.WriteU32(1);
        w.WriteSizedBytes(band.data(), static_cast<std::uint32_t>(band.size()));
        w.WriteU8(2);
        w.WriteSizedBytes(band.data(), 10); // small runs are copied anyway
        w.WriteSizedBytes(band.data() + 1, static_cast<std::uint32_t>(band.size() - 1));
    };
    MessageWriter copied;
    fill(copied);
    MessageWriter borrowing;
    borrowing.AllowBorrowing();
    fill(borrowing);
    // Size counts borrowed runs too, so both writers agree. Data holds only the bytes that were
    // copied, which stay under 100.
    EXPECT_EQ(borrowing.Size(), copied.Size());
    EXPECT_LT(borrowing.Data().size(), 100u);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::vector<iovec> pieces;
    // The pieces are the copied bytes and the borrowed runs in order. Sent after the header, they
    // must arrive as the same body the copying writer holds.
    borrowing.AppendPieces(pieces);
    FrameHeader out{FrameType::Reply, 9, static_cast<std::uint32_t>(borrowing.Size())};
    std::thread writer([&] { EXPECT_TRUE(WriteFramePieces(pair[0], out, pieces)); });
    FrameHeader in;
    Bytes body;
    ASSERT_TRUE(ReadFrame(pair[1], in, body));
    writer.join();
    EXPECT_TRUE(body == copied.Data());
    close(pair[0]);
    close(pair[1]);
}

TEST(WireTest, ReaderFailsPastTheEndAndStaysFailed)
{
    MessageWriter writer;
    writer.WriteU32(5);
    writer.WriteU8(9);
    // The message is a size of 5 followed by a single byte.
    MessageReader reader(writer.Data().data(), writer.Data().size());
    std::uint32_t size = 0;
    const std::uint8_t* data = nullptr;
    EXPECT_FALSE(reader.ReadSizedBytes(data, size)); // claims 5 bytes, has 1
    std::uint8_t byte = 0;
    // Even the one byte left is refused: after a failed read, every read fails.
    EXPECT_FALSE(reader.ReadU8(byte));
    EXPECT_FALSE(reader.Ok());
}

TEST(WireTest, BstrsKeepLengthEmbeddedNullsAndNullness)
{
    const OLECHAR withNull[] = {u'a', 0, u'b'};
    // The values are a null BSTR, an empty one, one with a null inside, and plain text. An empty
    // BSTR must come back apart from a null one.
    BSTR values[] = {nullptr, SysAllocString(u""), SysAllocStringLen(withNull, 3), SysAllocString(u"Produce")};
    MessageWriter writer;
    for (BSTR value : values)
        WriteBstr(writer, value);
    MessageReader reader(writer.Data().data(), writer.Data().size());
    for (BSTR value : values) {
        BSTR back = nullptr;
        ASSERT_TRUE(ReadBstr(reader, back));
        ASSERT_EQ(back == nullptr, value == nullptr);
        if (value) {
            // Lengths and bytes are compared by byte length, so the embedded null does not cut the
            // comparison short.
            ASSERT_EQ(SysStringByteLen(back), SysStringByteLen(value));
            EXPECT_EQ(0, memcmp(back, value, SysStringByteLen(value)));
        }
        SysFreeString(back);
        SysFreeString(value);
    }
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(WireTest, ByteArrayVariantComesBackInPlaceWhenTheSizeMatches)
{
    SAFEARRAY* mine = SafeArrayCreateVector(VT_UI1, 0, 4);
    VARIANT target;
    VariantInit(&target);
    target.vt = VT_ARRAY | VT_UI1;
    target.parray = mine;
    // The buffer is remembered to check that a reply of the same size is written into it.
    void* before = mine->pvData;

    auto replyWith = [](ULONG count, BYTE fill) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_ARRAY | VT_UI1;
        value.parray = SafeArrayCreateVector(VT_UI1, 0, count);
        std::memset(value.parray->pvData, fill, count);
        MessageWriter writer;
        EXPECT_EQ(WriteVariant(writer, value), S_OK);
        VariantClear(&value);
        return writer.Data();
    };

    // A reply of the same four elements fills the caller's own array: the same SAFEARRAY and the
    // same data pointer.
    auto same = replyWith(4, 0x5A);
    MessageReader reader(same.data(), same.size());
    ASSERT_TRUE(ReadVariantInPlace(reader, target));
    EXPECT_EQ(target.parray, mine);
    EXPECT_EQ(target.parray->pvData, before);
    EXPECT_EQ(static_cast<BYTE*>(before)[3], 0x5A);

    // With six elements the target ends up holding a six-element byte array, which VariantClear
    // then frees.
    auto bigger = replyWith(6, 0x11);
    MessageReader second(bigger.data(), bigger.size());
    ASSERT_TRUE(ReadVariantInPlace(second, target));
    ASSERT_EQ(target.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(target.parray->rgsabound[0].cElements, 6u);
    VariantClear(&target);
}

// A stub's [in] byte array is the request's own bytes: a callee sees them
// with their bounds, cannot free them, and the stub takes the array back.
TEST(WireTest, AnInByteArrayIsLentFromTheRequest)
{
    VARIANT band;
    VariantInit(&band);
    band.vt = VT_ARRAY | VT_UI1;
    // A lower bound of 3 with 5 elements makes the upper bound 7.
    band.parray = SafeArrayCreateVector(VT_UI1, 3, 5);
    std::memcpy(band.parray->pvData, "bytes", 5);
    MessageWriter writer;
    // in.Read consumes this leading byte and the variant, as the Remaining of zero after the block
    // shows.
    writer.WriteU8(1);
    ASSERT_EQ(WriteVariant(writer, band), S_OK);
    VariantClear(&band);

    MessageReader reader(writer.Data().data(), writer.Data().size());
    {
        StubVariantIn in;
        ASSERT_TRUE(in.Read(reader));
        VARIANT* lent = in.Arg();
        ASSERT_EQ(lent->vt, VT_ARRAY | VT_UI1);
        LONG lower = 0;
        LONG upper = 0;
        ASSERT_EQ(SafeArrayGetLBound(lent->parray, 1, &lower), S_OK);
        ASSERT_EQ(SafeArrayGetUBound(lent->parray, 1, &upper), S_OK);
        EXPECT_EQ(lower, 3);
        EXPECT_EQ(upper, 7);
        // The array's data is the request's last five bytes, lent in place rather than copied.
        const BYTE* inRequest = writer.Data().data() + writer.Data().size() - 5;
        EXPECT_EQ(lent->parray->pvData, inRequest);
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(lent->parray, &data), S_OK);
        EXPECT_EQ(std::memcmp(data, "bytes", 5), 0);
        EXPECT_EQ(SafeArrayUnaccessData(lent->parray), S_OK);
        // A callee clearing what it was only lent.
        EXPECT_EQ(VariantClear(lent), DISP_E_ARRAYISLOCKED);
    }
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(WireTest, VariantsOfOtherTypesAreRefusedWithoutWritingAnything)
{
    VARIANT value;
    VariantInit(&value);
    // Only byte arrays are written. A VT_R8 is refused with DISP_E_BADVARTYPE and leaves the
    // writer empty, with nothing partly written.
    value.vt = VT_R8;
    MessageWriter writer;
    EXPECT_EQ(WriteVariant(writer, value), DISP_E_BADVARTYPE);
    EXPECT_TRUE(writer.Data().empty());

    // A forged type or array length from the wire.
    MessageWriter forged;
    // The fields are laid out as this test writes them: type, a byte of 1, a lower bound of 0, a
    // count of 1000, then only two data bytes. ReadVariant must fail and leave the VARIANT empty.
    forged.WriteU32(VT_ARRAY | VT_UI1);
    forged.WriteU8(1);
    forged.WriteI32(0);
    forged.WriteU32(1000); // promises 1000 bytes, sends 2
    forged.WriteU8(1);
    forged.WriteU8(2);
    MessageReader reader(forged.Data().data(), forged.Data().size());
    VARIANT back;
    VariantInit(&back);
    EXPECT_FALSE(ReadVariant(reader, back));
    EXPECT_EQ(back.vt, VT_EMPTY);
}

} // namespace
} // namespace plat::rpc
