// A same-user peer of the installed hardware service that sends calls and
// never reads the answers: what the service's resident memory shows of it
// (from /proc), and that the service has it back once the peer is cut off.
#include "halservice/interfaces/RNXHALInterfaces.h"
#include "platform/base/posixio.h"
#include "platform/rpc/Connection.h"
#include "platform/rpc/FrameReader.h"
#include "platform/rpc/PeerBudget.h"
#include "platform/rpc/rpc.h"
#include "platform/rpc/testing/RawPeer.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempSystemRoot.h"
#include "platform/windows.h"
#include "tools/devinstall/testing/InstallOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace {

using devinstall::testing::ReadDriverValue;
using plat::rpc::testing::RawPeer;
using plat::testing::ChildProcess;
using plat::testing::RunProgram;

constexpr std::size_t kMiB = 1u << 20;
constexpr auto kPatience = std::chrono::seconds(20);
// How long a client may take to get in past peers stalled inside frames and
// scan two small pages: the frames' deadline, and the scan.
constexpr auto kScanWithin = std::chrono::milliseconds(plat::rpc::FrameReader::kStallMs) + std::chrono::seconds(10);
// What the service holds beside a frame it is reading: the client's scan
// and the heap's own share.
constexpr std::size_t kFrameAllowance = 16u << 20;

// Under AddressSanitizer its allocator (and the quarantine of freed
// memory) decides what the service holds: the figures say nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsTheHeaps = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMemoryIsTheHeaps = false;
#else
constexpr bool kMemoryIsTheHeaps = true;
#endif
#else
constexpr bool kMemoryIsTheHeaps = true;
#endif

// A figure of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); 0 unread.
std::size_t StatusBytes(DWORD pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string name;
    std::size_t kib = 0;
    while (status >> name) {
        if (name == field + ":" && status >> kib)
            return kib * 1024;
    }
    return 0;
}

// The peak resident memory (VmHWM) starts again from the present.
bool ResetPeak(DWORD pid)
{
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    return static_cast<bool>(clear << "5" << std::flush);
}

// The installed service of an emulated scanner, in a system root of the
// test's own.
class InstalledServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_emulator = std::make_unique<ChildProcess>(
            std::vector<std::string>{QBK_EMULATOR, "--serial", "stall01", "--sheets", "9"});
        ASSERT_TRUE(m_emulator->Started());
        ASSERT_EQ(m_emulator->ReadLine().rfind("device ", 0), 0u);
        ASSERT_EQ(m_emulator->ReadLine().rfind("ready ", 0), 0u);
        std::string installed;
        ASSERT_EQ(RunProgram({QBK_DEVINSTALL, "install"}, &installed), 0) << installed;
        ASSERT_EQ(CLSIDFromString(Utf8ToUtf16(ReadDriverValue(installed, "HAL_CLSID")).c_str(), &m_class), S_OK);
        m_halPath = ReadDriverValue(installed, "HAL_PATH");
    }

    void TearDown() override { plat::testing::KillProgramsRunFrom(m_root.Path()); }

    // Waits until the service's resident memory is at most `bytes`.
    bool ResidentFallsTo(std::size_t bytes)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (StatusBytes(m_service, "VmRSS") > bytes) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    plat::testing::TempSystemRoot m_root;
    std::unique_ptr<ChildProcess> m_emulator;
    CLSID m_class{};
    std::string m_halPath;
    DWORD m_service = 0;
};

// With this process as a client of the service.
class StalledPeerTest : public InstalledServiceTest {
protected:
    void SetUp() override
    {
        InstalledServiceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_com = true;
        ASSERT_EQ(
            CoCreateInstance(m_class, nullptr, CLSCTX_LOCAL_SERVER, IID_IRNXHALS, reinterpret_cast<void**>(&m_hal)),
            S_OK);
        m_service = plat::rpc::GetPeerProcessId(m_hal);
        ASSERT_NE(m_service, 0u);
    }

    void TearDown() override
    {
        if (m_hal)
            m_hal->Release();
        if (m_com)
            CoUninitialize();
        InstalledServiceTest::TearDown();
    }

    bool m_com = false;
    IRNXHALS* m_hal = nullptr;
};

// DoSCSICmd(TEST UNIT READY) with a data buffer of `size` bytes.
plat::rpc::MessageWriter ScsiCall(std::size_t size)
{
    plat::rpc::MessageWriter args;
    const std::uint8_t cdb[6] = {};
    args.WriteSizedBytes(cdb, sizeof cdb);
    const std::vector<std::uint8_t> data(size);
    args.WriteSizedBytes(data.data(), static_cast<std::uint32_t>(size));
    args.WriteI32(0);
    args.WriteU8(1);
    args.WriteI32(0);
    return args;
}

// A peer that sends the header of a request announcing `announced` bytes of
// body, then `sent` bytes of it, and stops there (on a thread of its own: the
// service may take the bytes only slowly, or never).
class StallingPeer {
public:
    StallingPeer(REFCLSID clsid, std::uint32_t announced, const std::vector<std::uint8_t>& body) : m_peer(clsid)
    {
        // A service that never takes the bytes fails the test rather than hanging it.
        const timeval patience{std::chrono::seconds(kPatience).count(), 0};
        setsockopt(m_peer.Socket(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        m_writer = std::thread([this, announced, &body] {
            std::uint8_t header[plat::rpc::kFrameHeaderSize];
            plat::rpc::EncodeHeader({plat::rpc::FrameType::Request, 1, announced}, header);
            if (plat::SendAll(m_peer.Socket(), header, sizeof header))
                plat::SendAll(m_peer.Socket(), body.data(), body.size());
        });
    }
    ~StallingPeer()
    {
        shutdown(m_peer.Socket(), SHUT_RDWR); // ends a send the service never took
        m_writer.join();
    }
    StallingPeer(const StallingPeer&) = delete;
    StallingPeer& operator=(const StallingPeer&) = delete;

    bool Connected() const { return m_peer.Connected(); }
    // Whether the service has closed the connection by `deadline`.
    bool CutOffBy(std::chrono::steady_clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{m_peer.Socket(), POLLIN, 0};
        char byte = 0;
        return poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 0))) == 1 &&
               recv(m_peer.Socket(), &byte, 1, MSG_PEEK) <= 0;
    }

private:
    RawPeer m_peer;
    std::thread m_writer;
};

// Whether the service has closed every one of `peers` within the patience.
bool AllCutOff(const std::vector<std::unique_ptr<StallingPeer>>& peers)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    return std::all_of(peers.begin(), peers.end(), [&](const auto& peer) { return peer->CutOffBy(deadline); });
}

// One run of the scan tool, two small pages into a folder of its own under
// `root`: its exit status, and its words in `output`.
int ScanTwoPages(const std::string& root, std::string& output)
{
    static int runs = 0;
    const std::string folder = root + "/scan" + std::to_string(++runs);
    std::filesystem::create_directories(folder);
    ChildProcess scan(
        {QBK_SCAN, "--out", folder, "--dpi", "100", "--width", "2000", "--height", "3000", "--pages", "2"},
        plat::testing::ChildPipes::WithErrors);
    output = scan.RestOfOutput();
    return scan.Wait();
}

// A client process scans while peers hold every place of the class socket:
// the scan tool, started again as long as the service turns it away, until
// a run scans. Its seconds from the first start, or a negative number when
// no run scanned within `bound`; `output` is the last run's.
double SecondsUntilAScanSucceeds(const std::string& root, std::chrono::milliseconds bound, std::string& output)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int exitCode = ScanTwoPages(root, output);
        const auto now = std::chrono::steady_clock::now();
        if (exitCode == 0)
            return std::chrono::duration<double>(now - start).count();
        if (now - start > bound)
            return -1;
    }
}

// The service started by a client process that scanned and ended: every
// place of its class socket is free.
class StalledFrameTest : public InstalledServiceTest {
protected:
    void SetUp() override
    {
        InstalledServiceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::string output;
        ASSERT_EQ(ScanTwoPages(m_root.Path(), output), 0) << output;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path() / "exe", error) == m_halPath)
                m_service = static_cast<DWORD>(std::stoul(entry.path().filename().string()));
        }
        ASSERT_NE(m_service, 0u) << m_halPath;
    }
};

constexpr int kEveryPlace = plat::rpc::ConnectionSlots::kMaxConnections;

TEST_F(StalledPeerTest, APeerThatNeverReadsCostsTheServiceItsBoundAndItIsGivenBack)
{
    plat::rpc::MessageWriter initialize;
    initialize.WriteU8(1);
    initialize.WriteI32(0);
    const struct {
        const char* what;
        std::uint32_t method;
        plat::rpc::MessageWriter args;
    } cases[] = {
        {"small calls", 3, std::move(initialize)},
        // Each waits for the scanner thread, so the peer's next calls run
        // inside it on the service's thread.
        {"1 MiB transfers", 7, ScsiCall(kMiB)},
    };
    // What the call being served holds beside the bound (its stub's copy
    // and its answer), and the heap's own share.
    const std::size_t allowance = plat::rpc::PeerBudget::kMaxHeldBytes + 4 * kMiB + 4 * kMiB;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ResetPeak(m_service));
        const std::size_t before = StatusBytes(m_service, "VmRSS");
        {
            RawPeer peer(m_class);
            const std::uint64_t hal = peer.NewObject(peer.ClassObject(), IID_IRNXHALS);
            ASSERT_NE(hal, 0u);
            // A service that never cuts the peer off fails the test rather
            // than hanging it.
            const timeval patience{std::chrono::seconds(kPatience).count(), 0};
            setsockopt(peer.Socket(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            int sent = 0;
            while (sent < 1000000 && peer.Send(hal, IID_IRNXHALS, c.method, c.args))
                ++sent;
            plat::rpc::FrameHeader header;
            plat::rpc::Bytes body;
            while (peer.Receive(header, body)) {
            }
            EXPECT_TRUE(peer.Ended()) << "cut off after " << sent << " calls";
        }
        if (!kMemoryIsTheHeaps)
            continue;
        const std::size_t peak = StatusBytes(m_service, "VmHWM");
        EXPECT_LE(peak, before + allowance) << "peak " << peak / kMiB << " MiB, " << before / kMiB << " MiB before";
        EXPECT_TRUE(ResidentFallsTo(before + kMiB))
            << StatusBytes(m_service, "VmRSS") / kMiB << " MiB after, " << before / kMiB << " MiB before";
    }
    // Its client is served on.
    LONG status = 7;
    EXPECT_EQ(m_hal->Initialize(&status), S_OK);
    EXPECT_EQ(status, 0);
}

// Peers that each send a request's header and ten bytes of its body, and
// stop, while they hold every place of the class socket: a client gets in
// (first in the place of one of them) and scans, and the service cuts each
// of them off once the rest of its frame is overdue.
TEST_F(StalledFrameTest, PeersStalledInsideAFrameLockNoClientOut)
{
    const std::vector<std::uint8_t> tenBytes(10);
    std::vector<std::unique_ptr<StallingPeer>> stalled;
    for (int i = 0; i < kEveryPlace; ++i) {
        stalled.push_back(std::make_unique<StallingPeer>(m_class, 100, tenBytes));
        ASSERT_TRUE(stalled.back()->Connected()) << i;
    }
    std::string output;
    const double seconds = SecondsUntilAScanSucceeds(m_root.Path(), kScanWithin, output);
    EXPECT_GE(seconds, 0) << output;
    std::printf("a client scanned %.1f s after %d peers stalled inside a frame\n", seconds, kEveryPlace);
    EXPECT_TRUE(AllCutOff(stalled));
}

// Peers that each send all but the last byte of a 64 MiB request, and stop:
// the service holds one such frame at a time, not one per peer, a client
// gets in and scans meanwhile, and what the frames held is given back.
TEST_F(StalledFrameTest, PeersStalledInsideLargeFramesCostTheServiceOneFrame)
{
    const std::uint32_t largest = plat::rpc::kMaxFrameBody;
    const std::vector<std::uint8_t> allButOne(largest - 1);
    ASSERT_TRUE(ResetPeak(m_service));
    const std::size_t before = StatusBytes(m_service, "VmRSS");
    std::vector<std::unique_ptr<StallingPeer>> stalled;
    for (int i = 0; i < kEveryPlace; ++i) {
        stalled.push_back(std::make_unique<StallingPeer>(m_class, largest, allButOne));
        ASSERT_TRUE(stalled.back()->Connected()) << i;
    }
    std::string output;
    const double seconds = SecondsUntilAScanSucceeds(m_root.Path(), kScanWithin, output);
    EXPECT_GE(seconds, 0) << output;
    const std::size_t peak = StatusBytes(m_service, "VmHWM");
    std::printf("a client scanned %.1f s after %d peers stalled inside 64 MiB frames; the service peaked at %zu MiB, "
                "%zu MiB before\n",
                seconds, kEveryPlace, peak / kMiB, before / kMiB);
    if (kMemoryIsTheHeaps) {
        EXPECT_LE(peak, before + largest + kFrameAllowance)
            << "peak " << peak / kMiB << " MiB, " << before / kMiB << " MiB before";
    }
    stalled.clear();
    if (kMemoryIsTheHeaps) {
        EXPECT_TRUE(ResidentFallsTo(before + 4 * kMiB))
            << StatusBytes(m_service, "VmRSS") / kMiB << " MiB after, " << before / kMiB << " MiB before";
    }
}

} // namespace
