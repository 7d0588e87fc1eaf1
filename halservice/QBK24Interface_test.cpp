/*
 * Tests of CQBK24Interface against two kinds of scanner: an emulated one from
 * EmulatedScannerFixture, where Start() must run before any command, and a scripted fake USB
 * device whose reply rule answers each written packet. The emulated tests check the exact command
 * and data packets sent and the sizes of the IN requests. They also cover resends while the
 * scanner is busy, the cached sense after a failure, pipe recovery, time-outs on a test clock, and
 * the trace and data-log lines. The scripted tests check malformed short reads, READs split into
 * lines, and the byte counts taken from status or sense.
 */
#include "halservice/QBK24Interface.h"

#include "diag/HexDump.h"
#include "diag/RecordingLogSink.h"
#include "halservice/testing/EmulatedScannerFixture.h"
#include "platform/base/strings.h"
#include "platform/usb/testing/FakeUsbDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <algorithm>
#include <future>
#include <utility>

#include "platform/kernel/TestClock.h"

namespace {

using hal::testing::Bytes;
using hal::testing::EmulatedScannerFixture;

// Builds the 24-byte command packet the interface should write: a fixed 12-byte header, then the
// command block padded with zeros to 12 bytes.
Bytes CommandPacketOf(Bytes cdb)
{
    // The header bytes are used as given; their only checked meaning is that the scripted fake
    // below treats a 24-byte write with 0x01 at byte 5 as a command.
    Bytes packet = {0x00, 0x00, 0x00, 0x18, 0x00, 0x01, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00};
    cdb.resize(12);
    packet.insert(packet.end(), cdb.begin(), cdb.end());
    return packet;
}

class QBK24TransportTest : public EmulatedScannerFixture {};

TEST_F(QBK24TransportTest, WireBytesOfNoDataReadAndWriteCommands)
{
    // Each case runs on the one started scanner; ClearLogs in the loop keeps each case's Sent
    // lists and IN requests its own.
    Start();
    const struct {
        const char* name;
        std::function<bool(CQBK24Interface&)> run;
        std::vector<Bytes> commands;
        std::vector<Bytes> data;
        // Each IN request is the data length plus the 12-byte data header, then 16 for the status
        // packet. INQUIRY asks for 0x60 = 96 bytes, so it reads 108 and then 16. A command with no
        // data or with write data reads only the status.
        std::vector<std::size_t> inRequests; // data phase (data + 12), then status
    } cases[] = {
        {"TEST UNIT READY",
         [](CQBK24Interface& i) { return i.TestUnitReady(); },
         {CommandPacketOf({0x00, 0, 0, 0, 0, 0})},
         {},
         {16}},
        {"INQUIRY",
         [](CQBK24Interface& i) {
             InquiryData inquiry{};
             return i.Inquiry(&inquiry) && std::memcmp(inquiry.byVendorID, "QUILLBOX", 8) == 0;
         },
         {CommandPacketOf({0x12, 0, 0, 0, 0x60, 0})},
         {},
         {108, 16}},
        {"SET COLOR",
         [](CQBK24Interface& i) { return i.SetColor(0, 0, 255, 255, 255, 255); },
         {CommandPacketOf({0xE1, 0, 0xB4, 0, 0, 0, 0, 0x00, 0x04, 0})},
         {{0x00, 0x00, 0x00, 0x10, 0x00, 0x02, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x1F}},
         {16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogs();
        EXPECT_TRUE(c.run(m_interface));
        EXPECT_EQ(Sent("command"), c.commands);
        EXPECT_EQ(Sent("data"), c.data);
        EXPECT_EQ(m_backend->InRequests(), c.inRequests);
    }
    // SET COLOR's four data bytes reach the emulator as these two 16-bit values, which shows the
    // write data phase carried the packet's payload intact.
    EXPECT_EQ(m_scanner->LcdColors(), (std::pair<std::uint16_t, std::uint16_t>{0xFFFF, 0x001F}));
}

// A READ that the scanner ends early carries the status packet in the same
// transfer, wholly, in part or (when the data filled the request) not at all.
TEST_F(QBK24TransportTest, ShortReadsWithTheStatusInsideTheData)
{
    // In the fixed cases below, the first request is always 8192 + 12 = 8204 bytes. Whatever room
    // the shortened data leaves in it is filled with status bytes.
    constexpr DWORD kAsked = 8192;
    const struct {
        DWORD residue;
        std::vector<std::size_t> inRequests; // READ data, READ status, then the automatic sense
    } cases[] = {
        {0, {kAsked + 12, 16}},         // all data: status read on its own
        {10, {kAsked + 12, 6, 30, 16}}, // 10 status bytes came with the data
        {16, {kAsked + 12, 30, 16}},    // the whole status filled the request exactly
        {1000, {kAsked + 12, 30, 16}},  // the whole status, well inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "residue " << c.residue);
        emulator::ScannerConfig config;
        // A residue shortens every READ by that many bytes. Zero leaves the emulator's limit
        // unset, so the data fills the request.
        config.maxBytesPerRead = c.residue ? kAsked - c.residue : 0;
        Start(config);
        StartScan();

        Bytes buffer(kAsked, 0xEE);
        // Both flags start true so that the asserts below prove ReadImageData cleared them.
        bool endOfPage = true, shortTransfer = true;
        DWORD bytesRead = 0;
        // Worked case, residue 10: the scanner sends 12 + 8182 bytes, and 10 status bytes fit in
        // the rest of the 8204 requested. The remaining 6 status bytes are read next. The short
        // READ then brings the automatic REQUEST SENSE: 30 bytes (12 header + 18 sense), then 16
        // for its status.
        ASSERT_TRUE(m_interface.ReadImageData(kAsked, buffer.data(), false, &endOfPage, &bytesRead, &shortTransfer, 0));
        EXPECT_EQ(bytesRead, kAsked - c.residue);
        EXPECT_EQ(shortTransfer, c.residue != 0);
        EXPECT_FALSE(endOfPage);
        EXPECT_EQ(m_backend->InRequests(), c.inRequests);
        // No status byte was taken for image data.
        EXPECT_TRUE(std::all_of(buffer.begin() + bytesRead, buffer.end(), [](BYTE b) { return b == 0xEE; }));
    }
}

TEST_F(QBK24TransportTest, CheckConditionFetchesTheSenseOnceAndCachesItForTheNextRequestSense)
{
    Start();
    const BYTE unknown[6] = {0xC0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(m_interface.DoSCSICommand(unknown, sizeof unknown, nullptr, 0, kDirectionNone));
    // The 0xC0 command fails, and the only other transfer is the one automatic REQUEST SENSE
    // (0x03) that fills the sense cache.
    EXPECT_EQ(Opcodes(), (Bytes{0xC0, 0x03})); // exactly one automatic REQUEST SENSE
    // The cached sense translates to error 17 without any further I/O; GetErrorText gives that
    // error's text.
    EXPECT_EQ(m_interface.TranslateCachedSense(), 17);
    EXPECT_EQ(m_interface.GetErrorText(), u"INVALID COMMAND OPERATION CODE");

    SenseData cached{};
    m_interface.GetSense(&cached);
    EXPECT_EQ(cached.SenseKey & kSenseKeyMask, 5);
    EXPECT_EQ(cached.SenseCode, 0x20);

    // Answered from the cache: no I/O, the same bytes, and still a failure.
    SenseData explicitSense{};
    // RequestSense fails even though it returns the cached bytes. No command goes out, so the
    // opcode list is unchanged.
    EXPECT_FALSE(m_interface.RequestSense(&explicitSense));
    EXPECT_EQ(Opcodes(), (Bytes{0xC0, 0x03}));
    EXPECT_EQ(std::memcmp(&explicitSense, &cached, sizeof cached), 0);

    // Any other command clears the cache; the next REQUEST SENSE goes out.
    EXPECT_TRUE(m_interface.TestUnitReady());
    // After the successful TEST UNIT READY, GetSense reads all zeros: the cache was cleared, not
    // kept for later.
    m_interface.GetSense(&cached);
    const SenseData cleared{};
    EXPECT_EQ(std::memcmp(&cached, &cleared, sizeof cached), 0);
    EXPECT_TRUE(m_interface.RequestSense(&explicitSense));
    EXPECT_EQ(Opcodes(), (Bytes{0xC0, 0x03, 0x00, 0x03}));
}

TEST_F(QBK24TransportTest, BusyIsResentUntilTheScannerTakesTheCommand)
{
    Start();
    const struct {
        const char* name;
        std::uint32_t busy;
        std::function<bool(CQBK24Interface&)> run;
    } cases[] = {
        {"no data, busy once", 1, [](CQBK24Interface& i) { return i.TestUnitReady(); }},
        {"read, busy three times", 3,
         [](CQBK24Interface& i) {
             InquiryData inquiry{};
             return i.Inquiry(&inquiry) && std::memcmp(inquiry.byProductID, "K24", 3) == 0;
         }},
        {"write, busy twice", 2, [](CQBK24Interface& i) { return i.SetColor(1, 2, 3, 4, 5, 6); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogs();
        emulator::Fault busy;
        busy.kind = emulator::FaultKind::Busy;
        busy.count = c.busy;
        m_scanner->InjectFault(busy);
        EXPECT_TRUE(c.run(m_interface));
        const std::vector<Bytes> commands = Sent("command");
        // Each BUSY answer causes one resend, so busy + 1 command packets go out. All of them, and
        // any data packets, must be byte-for-byte the same as the first.
        ASSERT_EQ(commands.size(), c.busy + 1);
        for (const Bytes& command : commands)
            EXPECT_EQ(command, commands.front());
        const std::vector<Bytes> data = Sent("data");
        for (const Bytes& packet : data)
            EXPECT_EQ(packet, data.front());
    }
}

// Runs a command on another thread while the clock moves on by `step`
// whenever a thread waits with a deadline (the pause between resends; a
// transfer wait may be moved on too, which only makes the command older).
// Returns the command's result and the time it took on the clock.
std::pair<bool, ULONGLONG> RunOnMovingClock(plat::TestClock& clock, std::function<bool()> command, ULONGLONG step)
{
    // The time is measured on the test clock, not the wall clock, so the result depends only on
    // how often the clock is advanced.
    const ULONGLONG start = clock.NowMs();
    auto running = std::async(std::launch::async, std::move(command));
    // Polls without blocking so the loop can keep advancing the clock while the command thread is
    // waiting.
    while (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // The clock moves only while a thread sleeps on it. This lets the pause between resends
        // pass in steps of exactly `step`.
        if (clock.WaitForSleepers(1, 20))
            clock.Advance(step);
    }
    return {running.get(), clock.NowMs() - start};
}

TEST_F(QBK24TransportTest, AScannerBusyForEverFailsTheCommandWithItsSenseOnceTheBoundIsReached)
{
    plat::ScopedTestClock clock;
    Start();
    // The bound is 4 × 10000 = 40000 ms on the test clock.
    const ULONGLONG bound = ULONGLONG{CQBK24Interface::kBusyLimitTimeouts} * CQBK24Interface::kDefaultTimeoutMs;
    // A long BUSY recovers: 1000 answers take about 13 s on a real scanner.
    emulator::Fault busy;
    busy.kind = emulator::FaultKind::Busy;
    busy.count = 1000;
    m_scanner->InjectFault(busy);
    const auto [recovered, recoveryTime] = RunOnMovingClock(
        *clock, [this] { return m_interface.TestUnitReady(); }, 10);
    EXPECT_TRUE(recovered);
    EXPECT_LT(recoveryTime, bound);
    // 1000 BUSY answers plus the one that is accepted make 1001 TEST UNIT READY packets. With 10
    // ms steps, they finish well under 40000 ms.
    EXPECT_EQ(Opcodes().size(), 1001u);

    // For ever: the command fails at the bound; its automatic REQUEST SENSE
    // shares the bound, so it is tried once.
    ClearLogs();
    // A count of 0xFFFFFFFF keeps the scanner busy for longer than any bound. With 1000 ms steps,
    // the command fails once the clock passes 40000 ms. The window of up to 5000 ms allows for the
    // last step and the sense fetch.
    busy.count = 0xFFFFFFFF;
    m_scanner->InjectFault(busy);
    const auto [result, failureTime] = RunOnMovingClock(
        *clock, [this] { return m_interface.TestUnitReady(); }, 1000);
    EXPECT_FALSE(result);
    // The automatic REQUEST SENSE runs under the same deadline, which has already passed. So it is
    // sent once, not resent while busy.
    EXPECT_GE(failureTime, bound);
    EXPECT_LT(failureTime, bound + 5000);
    const Bytes codes = Opcodes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes.back(), 0x03);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x03), 1);
    // The failure is a CHECK CONDITION whose sense is answered from the cache.
    EXPECT_EQ(m_interface.GetLastStatus(), 2);
    ClearLogs();
    SenseData sense{};
    // The sense comes from the cache, so no command packet is written.
    EXPECT_FALSE(m_interface.RequestSense(&sense));
    EXPECT_TRUE(Sent("command").empty());
}

TEST_F(QBK24TransportTest, RequestsThatCannotBePutIntoPacketsAreRefusedWithoutIO)
{
    Start();
    const BYTE cdb[13] = {0x00};
    BYTE data[4] = {};
    // Each case fails before any packet is written. Example: 0xFFFFFFF4 bytes of data plus the
    // 12-byte data header is 0x100000000, which does not fit in a 32-bit DWORD.
    const struct {
        const char* name;
        const BYTE* cdb;
        DWORD cdbLength;
        DWORD dataLength;
        DWORD direction;
    } cases[] = {
        {"no command block", nullptr, 6, 0, kDirectionNone},
        {"empty command block", cdb, 0, 0, kDirectionNone},
        {"command block over 12 bytes", cdb, 13, 0, kDirectionNone},
        {"packet size overflows", cdb, 10, 0xFFFFFFF4u, kDirectionRead},
        {"unknown direction", cdb, 6, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_interface.DoSCSICommand(c.cdb, c.cdbLength, data, c.dataLength, c.direction));
    }
    EXPECT_TRUE(Sent("command").empty());
    // The refusals leave nothing stuck: the next real command still succeeds.
    EXPECT_TRUE(m_interface.TestUnitReady());
}

// The command phase's write recovers from a stalled pipe by itself; a
// failed data or status phase resets both pipes, fetches the sense and
// leaves the scanner ready for the next command.
TEST_F(QBK24TransportTest, TransportFaults)
{
    Start();
    // A fault opcode of -1 lets the fault hit the first command; the other cases name the opcode
    // it hits. The expected sense is 0 when nothing was cached, and 24 is the translated sense
    // after a phase failure.
    const struct {
        const char* name;
        emulator::FaultKind fault;
        int opcode;
        std::function<bool(CQBK24Interface&)> run;
        bool result;
        ScannerErrorCode sense;
    } cases[] = {
        {"OUT pipe stalls on the command", emulator::FaultKind::StallOut, -1,
         [](CQBK24Interface& i) { return i.TestUnitReady(); }, true, 0},
        {"IN pipe stalls in the data phase", emulator::FaultKind::StallIn, 0x12,
         [](CQBK24Interface& i) {
             InquiryData inquiry{};
             return i.Inquiry(&inquiry);
         },
         false, 24},
        {"IN pipe stalls in the status phase", emulator::FaultKind::StallIn, 0x00,
         [](CQBK24Interface& i) { return i.TestUnitReady(); }, false, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emulator::Fault fault;
        fault.kind = c.fault;
        fault.opcode = c.opcode;
        m_scanner->InjectFault(fault);
        EXPECT_EQ(c.run(m_interface), c.result);
        EXPECT_EQ(m_interface.TranslateCachedSense(), c.sense);
        // Each case ends with a successful TEST UNIT READY, which shows the pipes were recovered
        // for the next command.
        EXPECT_TRUE(m_interface.TestUnitReady());
    }
}

TEST_F(QBK24TransportTest, ACommandTheScannerNeverAnswersTimesOut)
{
    plat::ScopedTestClock clock;
    Start();
    emulator::Fault swallow;
    swallow.kind = emulator::FaultKind::Timeout;
    m_scanner->InjectFault(swallow);

    auto command = std::async(std::launch::async, [this] { return m_interface.TestUnitReady(); });
    // Waits until the command thread is sleeping on its transfer wait before moving the clock, so
    // the advance actually expires that wait.
    ASSERT_TRUE(clock->WaitForSleepers(1));
    // One full default time-out is enough for the swallowed command to give up; the 30-second wait
    // below is real time.
    clock->Advance(CQBK24Interface::kDefaultTimeoutMs);
    ASSERT_EQ(command.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(command.get());
    EXPECT_TRUE(m_interface.TestUnitReady());
}

TEST_F(QBK24TransportTest, CommandDumpsGoToTheDataLogWhenItsTraceBitIsSet)
{
    Start();
    RecordingLogSink sink;
    m_interface.SetLogInterface(&sink);
    LogMaskCell* dataMask = sink.RegisterLogName(u"QBK24 Device.Data");
    // Only the trace bit of the data log is set, so every record checked below must come from that
    // log at trace level.
    dataMask->store(LOG_TRACE);

    EXPECT_TRUE(m_interface.TestUnitReady());
    InquiryData inquiry{};
    EXPECT_TRUE(m_interface.Inquiry(&inquiry));
    EXPECT_TRUE(m_interface.SetColor(0, 0, 255, 255, 255, 255));
    // The scanner answers fewer bytes than asked: the dump gives the length
    // asked and the bytes that came.
    const BYTE inquiry200[6] = {0x12, 0, 0, 0, 200, 0};
    BYTE answer[200] = {};
    EXPECT_TRUE(m_interface.DoSCSICommand(inquiry200, sizeof inquiry200, answer, sizeof answer, kDirectionRead));
    dataMask->store(0);
    m_interface.SetLogInterface(nullptr);

    std::vector<std::u16string> dumps;
    for (const LogRecord& record : sink.records) {
        EXPECT_EQ(record.logName, u"QBK24 Device.Data");
        EXPECT_EQ(record.level, LOG_TRACE);
        if (record.text.find(u"Sending Command") != std::u16string::npos)
            dumps.push_back(record.text);
    }
    // Six dumps are expected. Reads write a Before and an After dump, while TEST UNIT READY and
    // SET COLOR write only a Before dump: 1 + 2 + 1 + 2.
    ASSERT_EQ(dumps.size(), 6u);
    EXPECT_EQ(dumps[0], u"Before Sending Command:\n(No Data)\nCmd [6]: 0x00,0x00,0x00,0x00,0x00,0x00\n");
    EXPECT_EQ(dumps[1], u"Before Sending Command:\n(Read Data)\nCmd [6]: 0x12,0x00,0x00,0x00,0x60,0x00\n");
    // rfind at position 0 checks that the text starts with this prefix, because the hex dump of
    // the data that follows is not checked here.
    EXPECT_EQ(dumps[2].rfind(u"After Sending Command:\n(Read Data)\nCmd [6]: 0x12,0x00,0x00,0x00,0x60,0x00\n"
                             u"Data [96]: ",
                             0),
              0u);
    EXPECT_EQ(dumps[3], u"Before Sending Command:\n(Write Data)\nCmd [10]: "
                        u"0xE1,0x00,0xB4,0x00,0x00,0x00,0x00,0x00,0x04,0x00\nData [4]:0xFF,0xFF,0x00,0x1F\n");
    const std::u16string head = u"After Sending Command:\n(Read Data)\nCmd [6]: 0x12,0x00,0x00,0x00,0xC8,0x00\n"
                                u"Data [200]: ";
    ASSERT_EQ(dumps[5].rfind(head, 0), 0u) << Utf16ToUtf8(dumps[5]);
    // The header shows the 200 bytes asked for, but the hex dump covers only the 96 bytes the
    // emulator sent.
    EXPECT_EQ(dumps[5].substr(head.size()), HexDump(answer, 96));
}

// The command's trace lines, its errors and warnings among them, in the
// order they are written, on each of its paths: one entry line, one exit
// line, and between them those of the nested automatic REQUEST SENSE.
TEST_F(QBK24TransportTest, EachPathOfACommandWritesItsTraceLinesInOrder)
{
    Start();
    const BYTE testUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
    const BYTE unknown[6] = {0xC0, 0, 0, 0, 0, 0};
    const BYTE read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 4, 0};
    BYTE data[4] = {};
    const std::u16string entered = u"DoSCSICommand Entered.";
    const std::u16string good = u"Status Byte: 00";
    const std::u16string exitTrue = u"DoSCSICommand Exit. [TRUE]";
    const std::u16string exitFalse = u"DoSCSICommand Exit. [FALSE]";
    // In the check-condition case, the nested REQUEST SENSE writes its own entry and exit lines
    // between the outer command's. The second RequestSense, answered from the cache, writes only
    // entry and FALSE exit lines, with no transfer.
    const struct {
        const char* name;
        std::function<void(CQBK24Interface&, emulator::EmulatedScanner&)> run;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"a read",
         [](CQBK24Interface& i, emulator::EmulatedScanner&) {
             InquiryData inquiry{};
             i.Inquiry(&inquiry);
         },
         {u"Inquiry Entered", entered, u"Actual bytes transferred = 108", good, exitTrue, u"Inquiry Exit. [TRUE]"}},
        {"a command block that cannot be sent",
         [&](CQBK24Interface& i, emulator::EmulatedScanner&) {
             i.DoSCSICommand(nullptr, 6, nullptr, 0, kDirectionNone);
         },
         {entered, u"DoSCSICommand refused: CDB length 6, direction 0, device bound", exitFalse}},
        {"a data length beyond a packet",
         [&](CQBK24Interface& i, emulator::EmulatedScanner&) {
             i.DoSCSICommand(read, sizeof read, data, 0xFFFFFFF4u, kDirectionRead);
         },
         {entered, u"DoSCSICommand refused: data length 4294967284 does not fit a data packet", exitFalse}},
        {"a direction without data",
         [&](CQBK24Interface& i, emulator::EmulatedScanner&) {
             i.DoSCSICommand(testUnitReady, sizeof testUnitReady, nullptr, 0, kDirectionRead);
         },
         {entered, u"Detected no data condition and incorrect direction flag, correcting", good, exitTrue}},
        {"a check condition, then the cached sense",
         [&](CQBK24Interface& i, emulator::EmulatedScanner&) {
             i.DoSCSICommand(unknown, sizeof unknown, nullptr, 0, kDirectionNone);
             SenseData sense{};
             i.RequestSense(&sense);
         },
         {entered, u"Received a check condition status byte.", u"RequestSense Entered", entered,
          u"Actual bytes transferred = 30", good, exitTrue, u"RequestSense Exit. [TRUE]",
          u"Calling GetLastError(): INVALID COMMAND OPERATION CODE", exitFalse, u"RequestSense Entered", entered,
          exitFalse, u"RequestSense Exit. [FALSE]"}},
        {"busy once",
         [&](CQBK24Interface& i, emulator::EmulatedScanner& scanner) {
             emulator::Fault busy;
             busy.kind = emulator::FaultKind::Busy;
             busy.count = 1;
             scanner.InjectFault(busy);
             i.DoSCSICommand(testUnitReady, sizeof testUnitReady, nullptr, 0, kDirectionNone);
         },
         {entered, u"Status Byte: 08", u"Scanner busy - trying again...", good, exitTrue}},
    };
    RecordingLogSink sink;
    m_interface.SetLogInterface(&sink);
    // Errors, warnings and traces of the command log are all enabled, so each case's expected list
    // shows every line in the order it was written.
    sink.RegisterLogName(u"QBK24 Device")->store(LOG_ERROR | LOG_WARNING | LOG_TRACE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sink is cleared per case, so each expected list starts with that case's own first
        // line.
        sink.records.clear();
        c.run(m_interface, *m_scanner);
        std::vector<std::u16string> lines;
        for (const LogRecord& record : sink.records) {
            if (record.logName == u"QBK24 Device")
                lines.push_back(record.text);
        }
        EXPECT_EQ(lines, c.lines);
    }
    m_interface.SetLogInterface(nullptr);
}

TEST(QBK24BindingTest, OnlySupportedUsbDevicesAreBound)
{
    CQBK24Interface scanner;
    CDevice plain;
    CUSBDevice otherVendor, first, second;
    otherVendor.SetUniqueName(u"\\\\?\\usb#vid_04b8&pid_0def#sn1");
    first.SetUniqueName(u"\\\\?\\usb#vid_0abc&pid_0def#sn1");
    second.SetUniqueName(u"\\\\?\\usb#vid_0abc&pid_0df0#sn2");

    // A null pointer, a plain CDevice and a USB device with another vendor are all refused while
    // nothing is bound. GetDevice stays null.
    EXPECT_FALSE(scanner.SetDevice(nullptr));
    EXPECT_FALSE(scanner.SetDevice(&plain));
    EXPECT_FALSE(scanner.SetDevice(&otherVendor));
    EXPECT_EQ(scanner.GetDevice(), nullptr);
    EXPECT_TRUE(scanner.SetDevice(&first));
    // SetDevice returns true here only because a device is still bound, not because this one was
    // accepted.
    EXPECT_TRUE(scanner.SetDevice(&otherVendor)); // refused, the bound device stays
    EXPECT_EQ(scanner.GetDevice(), &first);
    EXPECT_TRUE(scanner.SetDevice(&second));
    EXPECT_EQ(scanner.GetDevice(), &second);
    // Binding is only shown for USB devices; a null SCSI device is not supported.
    EXPECT_FALSE(scanner.IsSupportedSCSIDevice(nullptr));
}

// A scripted scanner for answers the emulator never gives.
class QBK24ScriptedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reply rule is installed before the device is attached and opened, so every write
        // after that gets a scripted answer.
        m_fake->SetReplyRule([this](const Bytes& written) { return Reply(written); });
        // The path is built from 0x0ABC/0x0DEF, the first pair in kSupportedDevices, so SetDevice
        // in SetUp can bind it.
        plat::usb::AttachInProcessDevice(m_path, m_fake);
        m_device.SetUniqueName(m_path);
        ASSERT_TRUE(m_device.Open());
        ASSERT_TRUE(m_interface.SetDevice(&m_device));
    }
    void TearDown() override
    {
        m_device.Close();
        plat::usb::DetachInProcessDevice(m_path);
    }

    // A 16-byte status packet with the status byte in its last position and zeros everywhere else.
    static Bytes Status(BYTE status)
    {
        Bytes packet(16, 0);
        packet[15] = status;
        return packet;
    }
    // A data packet: a 4-byte big-endian length that counts the 12-byte header plus the data (112
    // for 100 bytes), then fixed header bytes and the data. The length is passed in separately so
    // tests can make it wrong on purpose.
    static Bytes DataPacket(const Bytes& data, DWORD lengthField)
    {
        // clang-format off
        Bytes packet = {static_cast<BYTE>(lengthField >> 24), static_cast<BYTE>(lengthField >> 16),
                        static_cast<BYTE>(lengthField >> 8),  static_cast<BYTE>(lengthField),
                        0x00, 0x02, 0xB0, 0x00, 0, 0, 0, 0};
        // clang-format on
        packet.insert(packet.end(), data.begin(), data.end());
        return packet;
    }
    Bytes Reply(const Bytes& written)
    {
        // Only a 24-byte write with 0x01 at byte 5 counts as a command. Any other write, such as a
        // data packet, gets no reply and does not count.
        if (written.size() != 24 || written[5] != 0x01)
            return {};
        ++m_commands;
        // Byte 12 is the first byte of the command block. A REQUEST SENSE is answered with the 18
        // sense bytes in a packet of length 30, then GOOD status, in one transfer.
        if (written[12] == 0x03) {
            Bytes packet = DataPacket(m_sense, 30);
            const Bytes status = Status(0);
            packet.insert(packet.end(), status.begin(), status.end());
            return packet;
        }
        // Every other command gets the same scripted reply, which may contain data, status or
        // both.
        return m_readReply;
    }

    plat::testing::TempSystemRoot m_root;
    std::u16string m_path = plat::devices::InterfacePathFor(plat::devices::InstanceIdFor(0x0ABC, 0x0DEF, u"FAKE"));
    std::shared_ptr<plat::usb::testing::FakeUsbDevice> m_fake = std::make_shared<plat::usb::testing::FakeUsbDevice>();
    CUSBDevice m_device;
    CQBK24Interface m_interface;
    Bytes m_readReply;
    Bytes m_sense = Bytes(18, 0);
    int m_commands = 0;
};

// Only a data header whose length lies within what arrived, followed by at
// most one status packet, is taken as a short read; anything else fails the
// data phase, which resets both pipes.
TEST_F(QBK24ScriptedTest, MalformedShortReadsFailTheDataPhase)
{
    auto concat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // 128 bytes arrive with the status (12 + 100 + 16). A length of 8 is below the header. A
    // length of 500 is beyond what arrived. A length of 80 leaves 48 bytes after the data, more
    // than one status packet. Without a header, the bytes 0x07 are read as a huge length.
    const struct {
        const char* name;
        Bytes reply;
        bool ok;
    } cases[] = {
        {"well-formed: 100 bytes and the status", concat(DataPacket(Bytes(100, 7), 112), Status(0)), true},
        {"fewer bytes than a header", Bytes{0x00, 0x00, 0x00, 0x0C, 0x00, 0x02, 0xB0, 0x00}, false},
        {"length below the header's size", concat(DataPacket(Bytes(100, 7), 8), Status(0)), false},
        {"length beyond what arrived", concat(DataPacket(Bytes(100, 7), 500), Status(0)), false},
        {"more than a status packet after the data", concat(DataPacket(Bytes(100, 7), 80), Status(0)), false},
        {"no data header", concat(Bytes(112, 7), Status(0)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_readReply = c.reply;
        // The two pipe reset counters are summed, so a failed data phase must raise the total by
        // exactly 2, one reset per pipe.
        const int resetsBefore = m_fake->Resets(1) + m_fake->Resets(2);
        Bytes buffer(1000, 0xEE);
        const BYTE read[10] = {0x28, 0, 0, 0, 0, 0, 0, 0x03, 0xE8, 0};
        EXPECT_EQ(m_interface.DoSCSICommand(read, sizeof read, buffer.data(), 1000, kDirectionRead), c.ok);
        // A well-formed reply copies exactly 100 bytes; byte 100 still holds the fill value.
        EXPECT_EQ(m_fake->Resets(1) + m_fake->Resets(2) - resetsBefore, c.ok ? 0 : 2);
        if (c.ok) {
            EXPECT_EQ(buffer[99], 7);
            EXPECT_EQ(buffer[100], 0xEE);
        }
    }
}

TEST_F(QBK24ScriptedTest, AReadWithoutABufferRunsWithoutADataPhase)
{
    // Were a data phase run, it would take the status for a malformed
    // short read and fail.
    m_readReply = Status(kStatusGood);
    // A READ of 6 bytes whose reply is just a GOOD status.
    const BYTE read[10] = {0x28, 0, 0x81, 0, 0, 0, 0, 0, 6, 0};
    // A null buffer means no data phase runs, so the status is taken as a status. A single command
    // with no automatic sense shows it succeeded on the first try.
    EXPECT_TRUE(m_interface.DoSCSICommand(read, sizeof read, nullptr, 6, kDirectionRead));
    EXPECT_EQ(m_commands, 1);
}

// A request beyond the 24-bit transfer length goes out as several READs of
// whole lines, each filling the caller's buffer where the last one ended.
TEST_F(QBK24ScriptedTest, ALargeReadGoesOutInWholeLinesOfAtMostTheTransferLength)
{
    std::vector<DWORD> lengths;
    m_fake->SetReplyRule([&](const Bytes& written) {
        if (written.size() != 24 || written[12] != 0x28)
            return Bytes{};
        // The transfer length is read from command block bytes 6–8, big-endian, at packet offsets
        // 18–20.
        const DWORD length = (DWORD{written[18]} << 16) | (DWORD{written[19]} << 8) | written[20];
        lengths.push_back(length);
        // Each READ's data is filled with its own 1-based number, so the buffer shows where one
        // READ ended and the next began.
        Bytes reply = DataPacket(Bytes(length, static_cast<BYTE>(lengths.size())), length + 12);
        const Bytes status = Status(kStatusGood);
        reply.insert(reply.end(), status.begin(), status.end());
        return reply;
    });
    constexpr DWORD kLineBytes = 300;
    // 0xFFFFFF / 300 = 55924 whole lines, so the first READ is 55924 × 300 = 16777200 bytes. The
    // last line fits only after that READ.
    constexpr DWORD kFirst = kMaxReadTransferLength / kLineBytes * kLineBytes;
    constexpr DWORD kAsked = kFirst + 5 * kLineBytes;
    Bytes buffer(kAsked);
    bool endOfPage = true, shortTransfer = true;
    DWORD bytesRead = 0;
    EXPECT_TRUE(
        m_interface.ReadImageData(kAsked, buffer.data(), false, &endOfPage, &bytesRead, &shortTransfer, 0, kLineBytes));
    // The second READ carries the remaining 5 lines, 1500 bytes. No READ breaks a line in two.
    EXPECT_EQ(lengths, (std::vector<DWORD>{kFirst, 5 * kLineBytes}));
    EXPECT_EQ(bytesRead, kAsked);
    EXPECT_FALSE(endOfPage);
    EXPECT_FALSE(shortTransfer);
    // The second READ starts at the byte right after the first one ended: byte kFirst − 1 holds 1,
    // and byte kFirst holds 2.
    EXPECT_EQ(buffer[kFirst - 1], 1);
    EXPECT_EQ(buffer[kFirst], 2);
    EXPECT_EQ(buffer[kAsked - 1], 2);
}

// A READ's count comes from its status or sense: what it counts beyond the
// data that came reads as zeros, and nothing past the count is touched.
TEST_F(QBK24ScriptedTest, BytesAReadCountsButNeverReceivedAreZeros)
{
    auto reply = [](const Bytes& data, BYTE status) {
        Bytes packet = DataPacket(data, static_cast<DWORD>(data.size() + 12));
        const Bytes statusPacket = Status(status);
        packet.insert(packet.end(), statusPacket.begin(), statusPacket.end());
        return packet;
    };
    const struct {
        const char* name;
        BYTE status;
        DWORD residue; // in the sense of a CHECK CONDITION, with ILI
        DWORD counted;
    } cases[] = {
        {"good status after 100 of 1000 bytes", kStatusGood, 0, 1000},
        {"a residue that counts 500 of 100 bytes", kStatusCheckCondition, 500, 500},
        {"a residue that counts 100 of 100 bytes", kStatusCheckCondition, 900, 100},
        {"a residue that counts 50 of 100 bytes", kStatusCheckCondition, 950, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case delivers 100 bytes of 7. The count comes from the status, or from the sense
        // residue when the status is CHECK CONDITION.
        m_readReply = reply(Bytes(100, 7), c.status);
        m_sense.assign(18, 0);
        m_sense[0] = 0x70;
        m_sense[2] = kSenseILI;
        m_sense[5] = static_cast<BYTE>(c.residue >> 8);
        m_sense[6] = static_cast<BYTE>(c.residue);
        Bytes buffer(1000, 0xEE);
        bool endOfPage = false, shortTransfer = false;
        DWORD bytesRead = 0;
        EXPECT_TRUE(m_interface.ReadImageData(1000, buffer.data(), false, &endOfPage, &bytesRead, &shortTransfer, 0));
        EXPECT_EQ(bytesRead, c.counted);
        for (DWORD i = 0; i < 1000; ++i) {
            // Example with residue 500: 1000 − 500 = 500 bytes are counted. Bytes 0–99 hold 7,
            // bytes 100–499 are zeros, and bytes 500–999 keep the fill. With residue 950, only 50
            // bytes are counted, but bytes 50–99 still hold the 7s that arrived.
            const BYTE expected = i < 100 ? 7 : i < c.counted ? 0 : 0xEE;
            ASSERT_EQ(buffer[i], expected) << "byte " << i;
        }
    }
}

TEST_F(QBK24ScriptedTest, AResidueLargerThanTheRequestIsAFailure)
{
    auto checkWithSense = [this](BYTE flags, DWORD residue) {
        m_readReply = DataPacket({}, 12);
        const Bytes status = Status(kStatusCheckCondition);
        m_readReply.insert(m_readReply.end(), status.begin(), status.end());
        m_sense.assign(18, 0);
        m_sense[0] = 0x70;
        m_sense[2] = flags;
        m_sense[3] = static_cast<BYTE>(residue >> 24);
        m_sense[4] = static_cast<BYTE>(residue >> 16);
        m_sense[5] = static_cast<BYTE>(residue >> 8);
        m_sense[6] = static_cast<BYTE>(residue);
    };
    Bytes buffer(4096);
    bool endOfPage = false, shortTransfer = false;
    // bytesRead starts at 1 so the test can see ReadImageData reset it to 0.
    DWORD bytesRead = 1;

    // A residue of 4097 against a 4096-byte request would mean a negative count, so the read fails
    // with nothing counted.
    checkWithSense(kSenseILI, 4097);
    EXPECT_FALSE(m_interface.ReadImageData(4096, buffer.data(), false, &endOfPage, &bytesRead, &shortTransfer, 0));
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_FALSE(shortTransfer);

    // A residue equal to the request means zero bytes counted. With EOM set, this ends the page
    // without failing.
    checkWithSense(kSenseEOM, 4096); // the page ended with nothing left
    EXPECT_TRUE(m_interface.ReadImageData(4096, buffer.data(), false, &endOfPage, &bytesRead, &shortTransfer, 0));
    EXPECT_EQ(bytesRead, 0u);
    EXPECT_TRUE(endOfPage);

    // Without ILI or EOM, a CHECK CONDITION fails the read whatever its residue.
    checkWithSense(0, 10); // neither flag: a plain failure
    EXPECT_FALSE(m_interface.ReadImageData(4096, buffer.data(), false, &endOfPage, &bytesRead, &shortTransfer, 0));
}

} // namespace
