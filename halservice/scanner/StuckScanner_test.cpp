// A scanner that stays busy or stops answering: the band fails at the
// transport's bound as a scanner error, and the client can ask why; a
// client that stops its scan meanwhile is not kept waiting for the bound.
#include "halservice/scanner/ControlCodes.h"
#include "halservice/scanner/testing/ScanJobFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using hal::testing::Band;
using hal::testing::ScanJobFixture;

// 1 in x 0.5 in at 100 dpi, gray, simplex: 96 pixels by 50 lines.
ConfigScanArgs SmallPage()
{
    ConfigScanArgs s{};
    s.Width = 1000;
    s.Height = 500;
    s.DPI = 100;
    s.BitsPerPixel = 8;
    return s;
}
constexpr DWORD kBand = 960; // ten lines

emulator::Fault Fault(emulator::FaultKind kind, std::uint32_t count = 1, int opcode = -1)
{
    emulator::Fault f;
    f.kind = kind;
    f.count = count;
    f.opcode = opcode;
    return f;
}

// The fault from the middle of the first page on: the READ that gets
// there ends short, and the automatic REQUEST SENSE after it meets the
// fault first.
emulator::Fault FromMidPage(emulator::Fault f)
{
    f.atPlace = true;
    f.offset = 2400;
    return f;
}

class StuckScannerTest : public ScanJobFixture {
protected:
    // A job started, with its first band come.
    void StartJob()
    {
        m_scanner->LoadSheets(2);
        Configure(SmallPage());
        ASSERT_EQ(m_configStatus, 0);
        const Band first = Produce(kBand);
        ASSERT_EQ(first.status, 0);
    }

    BYTE FailureCause()
    {
        BYTE cause = 0xEE;
        FuncArgs args{};
        args.Control.lCC = HCC_GET_FAILURE_CAUSE;
        args.Control.OutSize = 1;
        args.Control.OutBuffer = &cause;
        Run(REQ_CONTROL, args);
        return cause;
    }

    // Runs `call` on a thread of its own; once the session has heard the
    // client stop, the clock moves by 10 ms whenever the scanner thread is
    // blocked outside its idle wait, until the call returns. How far the
    // clock moved. (Counting from the moment the stop is heard keeps a
    // caller thread that is slow to run, on a busy machine, out of the
    // figure.)
    ULONGLONG RunCounting(const std::function<void()>& call)
    {
        std::atomic<bool> done{false};
        std::thread caller([&] {
            call();
            done = true;
        });
        ULONGLONG moved = 0;
        const DWORD thread = m_session->ScannerThreadId();
        while (!done) {
            if (m_session->ClientStopped() && m_clock->IsThreadBlocked(thread) && !m_session->InIdleWait()) {
                m_clock->Advance(10);
                moved += 10;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        caller.join();
        return moved;
    }
};

// The scanner's answers tell the client why a band failed as a scanner
// error, where its sense cannot: busy past the bound, or no answer.
TEST_F(StuckScannerTest, ABandThatFailsAsAScannerErrorSaysWhyWhenTheScannersAnswersTell)
{
    const struct {
        const char* name;
        emulator::Fault fault;
        bool transfersTimeOut;
        BYTE cause;
    } cases[] = {
        {"busy for ever", Fault(emulator::FaultKind::Busy, 0xFFFFFFFF), false, kCauseStayedBusy},
        {"busy for ever from mid-page", FromMidPage(Fault(emulator::FaultKind::Busy, 0xFFFFFFFF)), false,
         kCauseStayedBusy},
        {"read swallowed", Fault(emulator::FaultKind::Timeout, 1, 0x28), true, kCauseStoppedAnswering},
        {"read aborted on a halted pipe", Fault(emulator::FaultKind::StallIn, 1, 0x28), false, kCauseNotKnown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        StartJob();
        m_advanceTransferWaits = c.transfersTimeOut;
        m_scanner->InjectFault(c.fault);
        EXPECT_EQ(ProduceJob(kBand).lastStatus, 1);
        m_advanceTransferWaits = false;
        // The question sends the scanner nothing.
        EXPECT_EQ(FailureCause(), c.cause);
    }
}

// A client that stops its scan, by the feeder stop sent while its band is
// still coming or by going (its object released), is not kept waiting for
// a scanner that stays busy: the band in flight, and the stop itself, end
// at the first busy answer instead of at the transport's bound (40 s). The
// next job, of a client that holds the lock, waits for the scanner again,
// to the bound.
TEST_F(StuckScannerTest, AClientThatStopsItsScanIsNotKeptWaitingForABusyScanner)
{
    BYTE stopped = 0xEE;
    const struct {
        const char* name;
        std::function<void()> stop;
    } cases[] = {
        {"feeder stop",
         [&] {
             FuncArgs args{};
             args.Control.lCC = HCC_STOP_ADF;
             args.Control.OutSize = 1;
             args.Control.OutBuffer = &stopped;
             EXPECT_TRUE(m_session->ClientRequest(&m_client, REQ_CONTROL, &args));
             EXPECT_EQ(stopped, 1) << "the stop met the busy scanner too";
         }},
        {"client gone", [&] { m_session->RemoveClient(&m_client); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartCase();
        StartJob();
        m_scanner->InjectFault(Fault(emulator::FaultKind::Busy, 0xFFFFFFFF));
        Band band;
        std::thread producer([&] {
            DWORD written = 0;
            std::vector<BYTE> buffer(kBand);
            const FuncArgs args = ProduceArgs(kBand, buffer.data(), &written, &band);
            m_session->Request(REQ_PRODUCE, &args);
        });
        // The scanner thread waits between two busy answers of the band.
        const DWORD thread = m_session->ScannerThreadId();
        WaitUntil([&] { return !m_session->InIdleWait() && m_clock->IsThreadBlocked(thread); });
        const ULONGLONG moved = RunCounting(c.stop);
        producer.join();
        EXPECT_EQ(band.status, 1);
        EXPECT_LT(moved, 1000u) << "waited for the busy scanner";
        EXPECT_TRUE(m_session->ClientStopped());

        // A client takes the lock again, and its next job waits to the bound.
        m_client = CScannerClient{};
        m_client.m_lockOwnerPid = GetCurrentProcessId();
        m_session->AddClient(&m_client);
        ASSERT_EQ(m_session->Initialize(&m_client), 0);
        ASSERT_TRUE(m_session->LockScanner(&m_client));
        Configure(SmallPage());
        EXPECT_FALSE(m_session->ClientStopped());
        EXPECT_EQ(m_configStatus, 1);
        EXPECT_EQ(FailureCause(), kCauseStayedBusy);
    }
}

} // namespace
