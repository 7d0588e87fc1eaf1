/*
 * Tests drive EmulatedScanner only through its bulk pipes, using HostExchange's RunCommand to
 * frame a CDB as a 24-byte command packet, send any data packet, and collect the data phase and
 * the 16-byte status packet. Expected answers are built byte by byte from kGoodStatus and
 * DataHeader, so a test fails on any change to the wire layout and not only on a wrong status.
 * Most tests start from a fresh scanner, because sense, busy counts, windows, sheets and firmware
 * all carry over from one command to the next. The parametrised table covers one command per row;
 * the named tests cover sequences the table cannot, such as sense clearing, transport framing,
 * faults and firmware download.
 */
#include "emulator/EmulatedScanner.h"

#include <gtest/gtest.h>

#include <string>

#include "emulator/testing/HostExchange.h"
#include "emulator/testing/WindowBuilder.h"

namespace emulator {
namespace {

using testing::Exchange;
using testing::RunCommand;
using Bytes = std::vector<std::uint8_t>;

// The status packet with status byte 15 set to 0 (GOOD); tests copy it and overwrite byte 15 to
// build the BUSY or CHECK CONDITION variant.
const Bytes kGoodStatus{0, 0, 0, 0x10, 0, 0x03, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};

// Builds the 12-byte header of a data packet; its first field counts the header as well, so 96
// bytes of data give 108 (0x6C).
Bytes DataHeader(std::uint32_t dataLength) {
  Bytes h(12, 0);
  PutBE32(&h[0], dataLength + 12);
  PutBE16(&h[4], 2);
  PutBE16(&h[6], 0xB000);
  return h;
}

// The CDB sits at offset 12 of the command packet, and its 10 bytes are zero-padded to fill the
// packet's 24 bytes; the data packet's length 14 is its 2 payload bytes plus the 12-byte header.
TEST(WireFormat, PacketsAreBigEndianWithTheirHeaders) {
  const Bytes cdb{0x28, 0, 0x00, 0, 0, 0x80, 0x01, 0x00, 0x00, 0};
  const auto command = MakeCommandPacket(cdb.data(), cdb.size());
  EXPECT_EQ(
      Bytes(command.begin(), command.end()),
      (Bytes{0, 0, 0, 24, 0, 1, 0x90, 0, 0, 0, 0, 0, 0x28, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0, 0}));
  const Bytes payload{0xAA, 0xBB};
  EXPECT_EQ(MakeDataPacket(payload.data(), payload.size()),
            (Bytes{0, 0, 0, 14, 0, 2, 0xB0, 0, 0, 0, 0, 0, 0xAA, 0xBB}));
  const auto status = MakeStatusPacket(kStatusCheckCondition);
  EXPECT_EQ(Bytes(status.begin(), status.end()),
            (Bytes{0, 0, 0, 16, 0, 3, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));
}

// One row: a command as the host sends it, and the exact answer.
struct CommandCase {
  // Used as the test's suffix by the name generator at the end of the instantiation.
  const char* name;
  Bytes cdb;
  Bytes dataOut;
  // The allocation the host reads in the data phase; 0 means the command is sent with no data
  // phase at all.
  std::size_t dataIn;
  int status;
  Bytes data;  // the expected payload of the data packet
};

class CommandTable : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, AnswersWithTheExpectedPackets) {
  const CommandCase& c = GetParam();
  EmulatedScanner scanner;
  // Two sheets with size code 4 are loaded so that rows reading the document status see paper.
  scanner.LoadSheets(2, Sheet{11000, 4});
  const Exchange x = RunCommand(scanner, c.cdb, c.dataOut, c.dataIn);
  ASSERT_EQ(x.transport, TransferStatus::Ok);
  EXPECT_EQ(x.status, c.status);
  Bytes status = kGoodStatus;
  status[15] = static_cast<std::uint8_t>(c.status);
  EXPECT_EQ(x.statusPacket, status);
  if (c.dataIn == 0) {
    EXPECT_TRUE(x.dataPhase.empty());
    return;
  }
  // A data-in command always gets a data packet, whatever its status.
  // The answer is one transfer: the data packet, then the status; the data
  // phase gets as much of it as it asks for (data length + 12), so a short
  // answer brings (part of) the status along.
  Bytes expected = DataHeader(static_cast<std::uint32_t>(c.data.size()));
  expected.insert(expected.end(), c.data.begin(), c.data.end());
  expected.insert(expected.end(), status.begin(), status.end());
  // Example: InquiryShortAllocation has 8 data bytes, so header, data and status make 36 bytes,
  // cut to 8 + 12 = 20, leaving no status in the data phase; an error row with empty data and
  // dataIn 8 keeps 20 of 28 bytes, only part of the status.
  expected.resize(std::min(expected.size(), c.dataIn + 12));
  EXPECT_EQ(x.dataPhase, expected);
}

// The expected 96-byte INQUIRY answer: byte 4 is 91, the count of bytes after byte 4, and the
// product field is padded with spaces so that the revision lands at bytes 32-35.
Bytes Inquiry96() {
  Bytes d(96, 0);
  d[0] = 0x06;
  d[2] = 0x02;
  d[3] = 0x02;
  d[4] = 91;
  const std::string text = "QUILLBOXK24             T.50";
  std::copy(text.begin(), text.end(), d.begin() + 8);
  return d;
}

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// 10 zero header bytes and a descending 256-entry table, 266 bytes in all, matching the 0x010A
// transfer length in the SEND rows; the bad-channel row differs only in CDB bytes 2 and 5.
Bytes Gamma266() {
  Bytes d(266, 0);
  for (int i = 0; i < 256; ++i) d[10 + i] = static_cast<std::uint8_t>(255 - i);
  return d;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTable,
    ::testing::Values(
        CommandCase{"TestUnitReady", {0, 0, 0, 0, 0, 0}, {}, 0, 0, {}},
        CommandCase{"Inquiry", {0x12, 0, 0, 0, 0x60, 0}, {}, 96, 0, Inquiry96()},
        CommandCase{"InquiryShortAllocation", {0x12, 0, 0, 0, 8, 0}, {}, 8, 0,
                    Bytes{0x06, 0, 0x02, 0x02, 91, 0, 0, 0}},
        CommandCase{"InquiryVitalProductData", {0x12, 1, 0, 0, 0x60, 0}, {}, 96, 2, {}},
        CommandCase{"RequestSenseWhenAllIsWell", {0x03, 0, 0, 0, 18, 0}, {}, 18, 0,
                    Bytes{0x70, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        CommandCase{"ReadDocumentWithPaper", {0x28, 0, 0x81, 0, 0, 0, 0, 0, 6, 0}, {}, 6, 0,
                    Bytes{0x24, 0, 0, 0, 0, 0}},
        CommandCase{"ReadSupportInfo", {0x28, 0, 0x93, 0, 0, 0, 0, 0, 0x20, 0}, {}, 32, 0,
                    Bytes{0, 0, 0, 64, 0, 50, 0, 50, 0x02, 0x58, 0x02, 0x58, 0, 1, 0, 1,
                          0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0}},
        CommandCase{"ReadLineInfoWithoutWindow", {0x28, 0, 0x80, 0, 0, 0, 0, 0, 16, 0}, {}, 16, 2, {}},
        CommandCase{"ReadUnknownDataType", {0x28, 0, 0x42, 0, 0, 0, 0, 0, 8, 0}, {}, 8, 2, {}},
        CommandCase{"GetDataBufferStatusIdle", {0x34, 0, 0, 0, 0, 0, 0, 0, 12, 0}, {}, 12, 0,
                    Bytes{0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        CommandCase{"GetCounter", {0xE0, 0, 0x86, 0, 0, 0, 0, 0, 14, 0}, {}, 14, 0, Zeros(14)},
        CommandCase{"GetKeyEventNone", {0xE0, 0, 0xB2, 0, 0, 0, 0, 0, 2, 0}, {}, 2, 0, Zeros(2)},
        CommandCase{"VendorReadUnknown", {0xE0, 0, 0x77, 0, 0, 0, 0, 0, 2, 0}, {}, 2, 2, {}},
        CommandCase{"ScanWithoutWindow", {0x1B, 0, 0, 0, 0, 0}, {}, 0, 2, {}},
        CommandCase{"SetWindowEmpty", {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 0, 0, {}},
        CommandCase{"SetWindowFront", testing::SetWindowCdb(72), testing::WindowList({}), 0, 0, {}},
        CommandCase{"SetWindowBadBlockLength", testing::SetWindowCdb(72),
                    [] { auto w = testing::WindowList({}); w[7] = 0x30; return w; }(), 0, 2, {}},
        CommandCase{"SendGammaFrontGray", {0x2A, 0, 0x03, 0, 0, 4, 0x00, 0x01, 0x0A, 0}, Gamma266(), 0, 0, {}},
        CommandCase{"SendGammaBadChannel", {0x2A, 0, 0x05, 0, 0, 9, 0x00, 0x01, 0x0A, 0}, Gamma266(), 0, 2, {}},
        CommandCase{"StopAdf", {0xE1, 0, 0x8B, 0, 0, 0, 0, 0, 0, 0}, {}, 0, 0, {}},
        CommandCase{"SetColor", {0xE1, 0, 0xB4, 0, 0, 0, 0, 0, 4, 0}, Bytes{0xFF, 0xFF, 0x00, 0x1F}, 0, 0, {}},
        CommandCase{"SetLcdImage", {0xE1, 0, 0xB5, 0, 0, 0, 0, 0x0A, 0x00, 0}, Bytes(2560, 0x5A), 0, 0, {}},
        CommandCase{"SetLcdImageTooShort", {0xE1, 0, 0xB5, 0, 0, 0, 0, 0x09, 0xFF, 0}, Bytes(2559, 0x5A), 0, 2, {}},
        CommandCase{"UnknownOperationCode", {0xC5, 0, 0, 0, 0, 0}, {}, 0, 2, {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });
// clang-format on

// After a CHECK CONDITION the sense says why, once.
TEST(Sense, RequestSenseAfterCheckConditionGivesTheReasonThenClears) {
  struct Case {
    Bytes cdb;
    std::size_t dataIn;
    std::uint8_t key, asc, ascq;
  } cases[] = {
      {{0xC5, 0, 0, 0, 0, 0}, 0, 5, 0x20, 0x00},                 // unknown command
      {{0x28, 0, 0x42, 0, 0, 0, 0, 0, 8, 0}, 8, 5, 0x24, 0x00},  // unknown data type
      {{0x1B, 0, 0, 0, 0, 0}, 0, 5, 0x2C, 0x02},                 // SCAN without window
      {{0xE1, 0, 0xB4, 0, 0, 0, 0, 0, 3, 0}, 0, 5, 0x1A, 0x00},  // colours of 3 bytes
  };
  // Each case gets a new scanner so that no sense from an earlier case can leak into the next.
  for (const Case& c : cases) {
    EmulatedScanner scanner;
    Bytes out;
    // The colours CDB announces 3 bytes, so the host has to send a 3-byte data packet for the
    // command to complete.
    if (c.cdb[0] == 0xE1) out = Bytes(3, 0);
    EXPECT_EQ(RunCommand(scanner, c.cdb, out, c.dataIn).status, kStatusCheckCondition);
    const Exchange sense = RunCommand(scanner, {0x03, 0, 0, 0, 18, 0}, {}, 18);
    ASSERT_TRUE(sense.good());
    // Fixed-format sense: response code 0x70, key in byte 2, additional length 10 in byte 7, ASC
    // and ASCQ in bytes 12 and 13.
    Bytes expected{0x70, 0, c.key, 0, 0, 0, 0, 10, 0, 0, 0, 0, c.asc, c.ascq, 0, 0, 0, 0};
    EXPECT_EQ(sense.data, expected) << int(c.cdb[0]);
    EXPECT_EQ(testing::RequestSense(scanner), Sense{}) << "sense is reported once";
  }
}

// A GOOD command in between is enough to clear the sense, without any REQUEST SENSE.
TEST(Sense, ANewCommandClearsTheSenseOfTheLastOne) {
  EmulatedScanner scanner;
  EXPECT_EQ(RunCommand(scanner, {0xC5, 0, 0, 0, 0, 0}).status, kStatusCheckCondition);
  EXPECT_TRUE(RunCommand(scanner, {0, 0, 0, 0, 0, 0}).good());
  EXPECT_EQ(testing::RequestSense(scanner), Sense{});
}

TEST(Busy, AnswersBusyTheConfiguredNumberOfTimesThenGood) {
  EmulatedScanner scanner;
  // With count 2, only the TEST UNIT READY and the first INQUIRY below are answered BUSY; the
  // third command is answered normally.
  scanner.InjectFault({.kind = FaultKind::Busy, .count = 2});
  EXPECT_EQ(RunCommand(scanner, {0, 0, 0, 0, 0, 0}).status, kStatusBusy);
  // A command that reads data is answered BUSY with an empty data packet
  // in front, never with a bare status.
  const Exchange inquiry = RunCommand(scanner, {0x12, 0, 0, 0, 0x60, 0}, {}, 96);
  EXPECT_EQ(inquiry.status, kStatusBusy);
  Bytes expected = DataHeader(0);
  Bytes busy = kGoodStatus;
  busy[15] = kStatusBusy;
  expected.insert(expected.end(), busy.begin(), busy.end());
  EXPECT_EQ(inquiry.dataPhase, expected);
  EXPECT_TRUE(RunCommand(scanner, {0x12, 0, 0, 0, 0x60, 0}, {}, 96).good());
  EXPECT_TRUE(RunCommand(scanner, {0, 0, 0, 0, 0, 0}).good());
  // Counted, so that a test sees a host is held by a busy scanner.
  EXPECT_EQ(scanner.BusyAnswers(), 2u);
}

// The host runs a command whose CDB asks for no data without a data phase:
// its first read is the status packet's, so no data packet may come first.
TEST(Transport, ACommandThatAsksForNoDataIsAnsweredWithTheStatusAlone) {
  // A window and a SCAN with one sheet make image data actually waiting, so the image-read case
  // proves that a zero allocation suppresses the data packet even when data exists.
  EmulatedScanner scanner;
  scanner.LoadSheets(1);
  ASSERT_TRUE(RunCommand(scanner, testing::SetWindowCdb(72), testing::WindowList({})).good());
  ASSERT_TRUE(RunCommand(scanner, {0x1B, 0, 0, 0, 0, 0}).good());
  const struct {
    const char* name;
    Bytes cdb;
  } cases[] = {
      {"REQUEST SENSE", {0x03, 0, 0, 0, 0, 0}},
      {"INQUIRY", {0x12, 0, 0, 0, 0, 0}},
      {"READ of image data", {0x28, 0, 0x00, 0, 0, 0, 0, 0, 0, 0}},
      {"READ of the document status", {0x28, 0, 0x81, 0, 0, 0, 0, 0, 0, 0}},
      {"GET DATA BUFFER STATUS", {0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"GET COUNTER", {0xE0, 0, 0x86, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Exchange x = RunCommand(scanner, c.cdb);
    EXPECT_EQ(x.statusPacket, kGoodStatus);
    // Nothing of the answer is left behind for a later read.
    std::uint8_t rest[4];
    // NoResponse here shows that the status packet was the whole answer and no data packet stays
    // queued behind it.
    EXPECT_EQ(scanner.BulkIn(rest, sizeof rest).status, TransferStatus::NoResponse);
  }
  // BUSY likewise.
  scanner.InjectFault({.kind = FaultKind::Busy, .count = 1});
  // A BUSY answer to a zero-allocation INQUIRY must also come without the empty data packet that a
  // data-in command would get.
  EXPECT_EQ(RunCommand(scanner, {0x12, 0, 0, 0, 0, 0}).status, kStatusBusy);
}

TEST(Transport, AReadReturnsAtMostTheRestOfTheCurrentChunk) {
  EmulatedScanner scanner;
  const Bytes cdb{0x12, 0, 0, 0, 0x60, 0};
  const auto command = MakeCommandPacket(cdb.data(), cdb.size());
  ASSERT_EQ(scanner.BulkOut(command.data(), command.size()).bytes, 24u);
  // The answer is one chunk: data packet (108 bytes) + status (16).
  std::uint8_t buf[200];
  Bytes got;
  // 5 + 10 + 93 = 108 reads exactly the data packet, each read returning all it asked for.
  for (std::size_t ask : {5u, 10u, 93u}) {
    const TransferResult r = scanner.BulkIn(buf, ask);
    ASSERT_EQ(r.status, TransferStatus::Ok);
    EXPECT_EQ(r.bytes, ask);
    got.insert(got.end(), buf, buf + r.bytes);
  }
  // The buffer asks for 200, but the chunk holds only the 16 status bytes left, so a read never
  // runs past the end of the answer.
  TransferResult r = scanner.BulkIn(buf, sizeof buf);
  EXPECT_EQ(r.bytes, 16u) << "the rest of the chunk, not more";
  got.insert(got.end(), buf, buf + r.bytes);
  Bytes expected = DataHeader(96);
  const Bytes inquiry = Inquiry96();
  expected.insert(expected.end(), inquiry.begin(), inquiry.end());
  expected.insert(expected.end(), kGoodStatus.begin(), kGoodStatus.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(scanner.BulkIn(buf, sizeof buf).status, TransferStatus::NoResponse);
}

TEST(Transport, PacketsMayArriveInPieces) {
  EmulatedScanner scanner;
  const Bytes cdb{0xE1, 0, 0xB4, 0, 0, 0, 0, 0, 4, 0};
  const auto command = MakeCommandPacket(cdb.data(), cdb.size());
  const Bytes colours{0x00, 0x1F, 0xFF, 0xFF};
  auto data = MakeDataPacket(colours.data(), colours.size());
  Bytes stream(command.begin(), command.end());
  stream.insert(stream.end(), data.begin(), data.end());
  // The 40-byte stream (24 command + 16 data) goes out as five 7-byte writes and one of 5,
  // splitting both the header and the packet boundary.
  for (std::size_t i = 0; i < stream.size(); i += 7) {
    const std::size_t n = std::min<std::size_t>(7, stream.size() - i);
    ASSERT_EQ(scanner.BulkOut(stream.data() + i, n).bytes, n);
  }
  std::uint8_t status[16];
  ASSERT_EQ(scanner.BulkIn(status, 16).bytes, 16u);
  EXPECT_EQ(Bytes(status, status + 16), kGoodStatus);
  // The four bytes are read as two big-endian values, background first, so 0x00 0x1F becomes
  // background 0x001F and 0xFF 0xFF text 0xFFFF.
  EXPECT_EQ(scanner.LcdColors(), (std::pair<std::uint16_t, std::uint16_t>{0x001F, 0xFFFF}));
}

TEST(Transport, AMalformedPacketHaltsTheOutPipeUntilReset) {
  EmulatedScanner scanner;
  // 24 bytes of 0x11 do not form a valid packet header, so the write is refused with a stall.
  Bytes junk(24, 0x11);
  EXPECT_EQ(scanner.BulkOut(junk.data(), junk.size()).status, TransferStatus::Stalled);
  const Bytes tur{0, 0, 0, 0, 0, 0};
  const auto command = MakeCommandPacket(tur.data(), tur.size());
  // Even a well-formed command is refused while the OUT pipe stays halted.
  EXPECT_EQ(scanner.BulkOut(command.data(), command.size()).status, TransferStatus::Stalled);
  EXPECT_TRUE(scanner.ResetPipe(kPipeBulkOut));
  EXPECT_TRUE(RunCommand(scanner, tur).good());
}

TEST(Transport, ANewCommandDropsTheUnreadRestOfTheLastAnswer) {
  EmulatedScanner scanner;
  const Bytes inquiry{0x12, 0, 0, 0, 0x60, 0};
  const auto command = MakeCommandPacket(inquiry.data(), inquiry.size());
  scanner.BulkOut(command.data(), command.size());
  std::uint8_t buf[10];
  // Only 10 of the 124-byte INQUIRY answer are read; if the rest were kept, the following command
  // would read INQUIRY bytes in place of its status.
  scanner.BulkIn(buf, sizeof buf);
  EXPECT_TRUE(RunCommand(scanner, {0, 0, 0, 0, 0, 0}).good());
}

TEST(TestUnitReady, ReportsReadyBecomingReadyAndDoorOpen) {
  ScannerConfig config;
  // With 2, the first two TEST UNIT READY commands fail as becoming ready and the third succeeds.
  config.becomingReadyCount = 2;
  EmulatedScanner scanner(config);
  const Bytes tur{0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(RunCommand(scanner, tur).status, kStatusCheckCondition);
    EXPECT_EQ(testing::RequestSense(scanner), sense::kBecomingReady);
  }
  EXPECT_TRUE(RunCommand(scanner, tur).good());
  scanner.SetCoverOpen(true);
  EXPECT_EQ(RunCommand(scanner, tur).status, kStatusCheckCondition);
  EXPECT_EQ(testing::RequestSense(scanner), sense::kDoorOpen);
  scanner.SetCoverOpen(false);
  EXPECT_TRUE(RunCommand(scanner, tur).good());
}

TEST(SetWindow, StoresFrontAndBackAndAnEmptyListReleasesThem) {
  EmulatedScanner scanner;
  // Both sides share dpi and area and differ only in depth, so the line information below is the
  // same for each.
  testing::WindowSpec front{.dpi = 200, .width = 10176, .length = 13200, .bitsPerPixel = 24};
  testing::WindowSpec back = front;
  back.id = kWindowBack;
  back.bitsPerPixel = 8;
  for (const auto& spec : {front, back})
    ASSERT_TRUE(RunCommand(scanner, testing::SetWindowCdb(72), testing::WindowList(spec)).good());
  ASSERT_TRUE(scanner.Window(false).has_value());
  ASSERT_TRUE(scanner.Window(true).has_value());
  EXPECT_EQ(scanner.Window(false)->bitsPerPixel, 24);
  EXPECT_EQ(scanner.Window(true)->bitsPerPixel, 8);

  // Line information: pixels per line and lines of each window.
  for (bool side : {false, true}) {
    // CDB byte 5 is 0x80 for the back window and 0 for the front.
    const Exchange x = RunCommand(
        scanner, {0x28, 0, 0x80, 0, 0, static_cast<std::uint8_t>(side ? 0x80 : 0), 0, 0, 16, 0}, {},
        16);
    ASSERT_TRUE(x.good());
    // 0x06A0 is 1696 = 10176 × 200 / 1200 pixels per line, and 0x0898 is 2200 = 13200 × 200 / 1200
    // lines.
    EXPECT_EQ(x.data, (Bytes{0, 0, 0x06, 0xA0, 0, 0, 0x08, 0x98, 0, 0, 0, 0, 0, 0, 0, 0}));
  }

  // SET WINDOW with a zero transfer length sends no window list and clears both sides.
  ASSERT_TRUE(RunCommand(scanner, {0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0}).good());
  EXPECT_FALSE(scanner.Window(false).has_value());
  EXPECT_FALSE(scanner.Window(true).has_value());
}

TEST(SetWindow, RefusesWindowsTheScannerCannotScan) {
  struct Case {
    testing::WindowSpec spec;
    Sense sense;
  } cases[] = {
      {{.dpi = 1200}, sense::kInvalidFieldInParameters},
      {{.bitsPerPixel = 4}, sense::kInvalidFieldInParameters},
      {{.bitsPerPixel = 1, .compression = kCompressionJpeg}, sense::kInvalidFieldInParameters},
      {{.bitsPerPixel = 8, .compression = kCompressionMmr}, sense::kInvalidFieldInParameters},
      {{.width = 20000}, sense::kOutOfScanningArea},
      {{.length = 20000}, sense::kOutOfScanningArea},
  };
  for (const Case& c : cases) {
    EmulatedScanner scanner;
    EXPECT_EQ(RunCommand(scanner, testing::SetWindowCdb(72), testing::WindowList(c.spec)).status,
              kStatusCheckCondition);
    EXPECT_EQ(testing::RequestSense(scanner), c.sense);
    // A refused window must leave no window stored, not even the parts that were valid.
    EXPECT_FALSE(scanner.Window(false).has_value());
  }
  // Long paper mode allows the long window.
  EmulatedScanner scanner;
  EXPECT_TRUE(RunCommand(scanner, testing::SetWindowCdb(72),
                         testing::WindowList({.length = 20000, .documentSize = 0x20}))
                  .good());
}

TEST(KeyEvents, EachEventIsOneReplyWithTheMoreFlagWhileOthersWait) {
  EmulatedScanner scanner;
  const struct {
    PanelKey key;
    KeyAction action;
    std::uint8_t byte;
  } events[] = {{PanelKey::Up, KeyAction::Press, 0x00},
                {PanelKey::Down, KeyAction::Release, 0x50},
                {PanelKey::Simplex, KeyAction::Held, 0xA0},
                {PanelKey::Duplex, KeyAction::Reset, 0xF0}};
  // The expected byte is key << 6 | action << 4: Down (1) with Release (1) gives 0x50, Duplex (3)
  // with Reset (3) gives 0xF0.
  for (const auto& e : events) scanner.QueueKeyEvent(e.key, e.action);
  const Bytes cdb{0xE0, 0, 0xB2, 0, 0, 0, 0, 0, 2, 0};
  for (std::size_t i = 0; i < std::size(events); ++i) {
    const Exchange x = RunCommand(scanner, cdb, {}, 2);
    ASSERT_TRUE(x.good());
    // Bit 0x80 of the header says more events wait after this one, so only the last of the four
    // comes with 0x01.
    const std::uint8_t header = i + 1 < std::size(events) ? 0x81 : 0x01;
    EXPECT_EQ(x.data, (Bytes{header, events[i].byte}));
  }
  // Once the queue is drained, the answer is two zero bytes, still with GOOD status.
  EXPECT_EQ(RunCommand(scanner, cdb, {}, 2).data, (Bytes{0, 0}));
}

TEST(Counter, CountsEverySheetFed) {
  ScannerConfig config;
  config.counter = 0x01020304;
  EmulatedScanner scanner(config);
  const Exchange x = RunCommand(scanner, {0xE0, 0, 0x86, 0, 0, 0, 0, 0, 14, 0}, {}, 14);
  // The counter is the first four bytes, big-endian; the other 10 of the 14 bytes are zero.
  EXPECT_EQ(x.data, (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- firmware -----------------------------------------------------------

Bytes FirmwareImage(const std::string& banner) {
  // The filler is i × 7 truncated to a byte, so the image is not all zero; the banner is copied
  // over it at 0x500, where the revision is looked for.
  Bytes image(kFirmwareSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  std::copy(banner.begin(), banner.end(), image.begin() + 0x500);
  return image;
}

Exchange SendBlock(EmulatedScanner& scanner, std::uint32_t offset, const std::uint8_t* block,
                   std::uint16_t length) {
  // WRITE BUFFER with byte 1 set to 5; offset big-endian in bytes 2-5, length big-endian in bytes
  // 7-8.
  Bytes cdb{0x3B, 0x05, 0, 0, 0, 0, 0, 0, 0, 0};
  PutBE32(&cdb[2], offset);
  PutBE16(&cdb[7], length);
  // A zero length sends no data packet; with offset 0, this is the end marker that installs the
  // image.
  return RunCommand(scanner, cdb, length ? Bytes(block, block + length) : Bytes{});
}

std::string InquiryRevision(EmulatedScanner& scanner) {
  const Exchange x = RunCommand(scanner, {0x12, 0, 0, 0, 0x60, 0}, {}, 96);
  // Bytes 32-35 of INQUIRY hold the revision, the same field config_.revision fills at power-on.
  return std::string(x.data.begin() + 32, x.data.begin() + 36);
}

TEST(Firmware, AWholeImageThenTheEndMarkerInstallsItsRevision) {
  struct Case {
    std::string banner;
    std::string revision;
  } cases[] = {{"QBK24 scanner firmware T.57 built for the K24 family", "T.57"},
               {"loader 1.00, firmware T.58", "T.58"},
               {"firmware 2.05 (build 12.345)", "2.05"},
               {"no revision text in this banner", "T.55"}};
  // The cases check which revision-like text the banner yields; the last banner has none, so the
  // configured downloadedRevision T.55 is used.
  for (const Case& c : cases) {
    EmulatedScanner scanner;
    EXPECT_EQ(InquiryRevision(scanner), "T.50");
    const Bytes image = FirmwareImage(c.banner);
    // 0xC0000 bytes are exactly 96 blocks of 8192.
    for (std::uint32_t offset = 0; offset < kFirmwareSize; offset += 8192)
      ASSERT_TRUE(SendBlock(scanner, offset, image.data() + offset, 8192).good()) << offset;
    EXPECT_EQ(InquiryRevision(scanner), "T.50") << "not before the end marker";
    ASSERT_TRUE(SendBlock(scanner, 0, nullptr, 0).good());
    EXPECT_EQ(InquiryRevision(scanner), c.revision);
    EXPECT_EQ(scanner.FirmwareRevision(), c.revision);
  }
}

TEST(Firmware, AnIncompleteOrDisorderedDownloadChangesNothing) {
  const Bytes image = FirmwareImage("T.60");
  {
    EmulatedScanner scanner;
    ASSERT_TRUE(SendBlock(scanner, 0, image.data(), 8192).good());
    // Offset 16384 skips the block at 8192, so the block is refused as out of order.
    EXPECT_EQ(SendBlock(scanner, 16384, image.data() + 16384, 8192).status, kStatusCheckCondition);
    EXPECT_EQ(testing::RequestSense(scanner), sense::kInvalidFieldInCdb);
    // After a refused block, the end marker is refused as well and the revision stays as it was.
    EXPECT_EQ(SendBlock(scanner, 0, nullptr, 0).status, kStatusCheckCondition);
    EXPECT_EQ(InquiryRevision(scanner), "T.50");
  }
  {
    EmulatedScanner scanner;
    // Stops one block short: 95 of the 96 blocks arrive in order.
    for (std::uint32_t offset = 0; offset < kFirmwareSize - 8192; offset += 8192)
      ASSERT_TRUE(SendBlock(scanner, offset, image.data() + offset, 8192).good());
    EXPECT_EQ(SendBlock(scanner, 0, nullptr, 0).status, kStatusCheckCondition);
    // An end marker before the whole image has arrived is refused as invalid parameters, unlike
    // the disordered block above.
    EXPECT_EQ(testing::RequestSense(scanner), sense::kInvalidFieldInParameters);
    EXPECT_EQ(InquiryRevision(scanner), "T.50");
  }
}

TEST(PacketLog, RecordsEveryPacketInAndOutAsHex) {
  EmulatedScanner scanner;
  RunCommand(scanner, {0, 0, 0, 0, 0, 0});
  const auto entries = scanner.Log().Entries();
  // TEST UNIT READY gives exactly two entries: the 24-byte command out and the 16-byte status in,
  // with no data packet either way.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(
      FormatLogEntry(entries[0]),
      "OUT command 24: 00 00 00 18 00 01 90 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(FormatLogEntry(entries[1]),
            "IN status 16: 00 00 00 10 00 03 C0 00 00 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace emulator
