// A device served on its socket (as the emulator program serves it), with
// the client side going through CreateFile and the notices through the
// folder watch.
#include "platform/usb/DeviceServer.h"

#include "platform/base/lasterror.h"
#include "platform/base/winerror.h"
#include "platform/devices/DeviceDatabase.h"
#include "platform/devices/DeviceNotification.h"
#include "platform/devices/dbt.h"
#include "platform/devices/setupapi.h"
#include "platform/kernel/TestClock.h"
#include "platform/usb/SocketEndpoint.h"
#include "platform/usb/fileio.h"
#include "platform/testing/OtherUser.h"
#include "platform/testing/TempSystemRoot.h"
#include "platform/usb/testing/DeviceCalls.h"
#include "platform/usb/testing/FakeUsbDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <vector>

namespace {

using plat::usb::testing::FakeUsbDevice;
using Bytes = FakeUsbDevice::Bytes;

// One device notice as the sink received it; the defaulted equality lets a test compare whole
// vectors of notices.
struct Notice {
    DWORD type;
    std::u16string path;
    bool operator==(const Notice&) const = default;
};

class SocketDeviceTest : public ::testing::Test {
protected:
    // Registers a test scanner record and takes its interface path. It then installs a sink that
    // records every service device event, and registers for image-interface notices on a service
    // handle.
    void SetUp() override
    {
        plat::devices::DeviceRecord record;
        ASSERT_TRUE(plat::devices::AddDevice({0x0ABC, 0x0DEF, u"S1", u"Scanner", u"Maker"}, &record));
        m_path = record.interfacePath;
        plat::devices::SetServiceDeviceEventSink([this](HANDLE, DWORD type, void* data) {
            auto* notice = static_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(data);
            // The mutex guards m_notices because the sink may run on a thread other than the
            // test's.
            std::lock_guard lock(m_mutex);
            m_notices.push_back({type, notice->dbcc_name});
        });
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = GUID_DEVINTERFACE_IMAGE;
        m_notify = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(0x51), &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
        ASSERT_NE(m_notify, nullptr);
    }
    void TearDown() override
    {
        // Unregistering, then flushing, then clearing the sink keeps any queued event from
        // reaching the fixture after it is torn down.
        UnregisterDeviceNotification(m_notify);
        plat::devices::FlushDeviceEvents();
        plat::devices::SetServiceDeviceEventSink(nullptr);
    }

    std::vector<Notice> TakeNotices()
    {
        // Flushing first delivers events still queued, so the returned list holds every notice
        // raised so far; the swap leaves the list empty for the next check.
        plat::devices::FlushDeviceEvents();
        std::lock_guard lock(m_mutex);
        return std::exchange(m_notices, {});
    }

    HANDLE Open() { return plat::usb::testing::OpenDevice(m_path); }

    // First member, so the temporary system root is constructed before the other members and
    // destroyed after them.
    plat::testing::TempSystemRoot m_root;
    std::u16string m_path;
    HDEVNOTIFY m_notify = nullptr;
    std::mutex m_mutex;
    std::vector<Notice> m_notices;
};

TEST_F(SocketDeviceTest, ServedDeviceIsPresentTransfersAndAnnouncesArrivalAndRemoval)
{
    auto device = std::make_shared<FakeUsbDevice>();
    // Each write is answered with twice as many bytes, all equal to the first byte written: the
    // three-byte command below gets six 9s back.
    device->SetReplyRule([](const Bytes& written) { return Bytes(written.size() * 2, written[0]); });
    plat::usb::DeviceServer server(m_path, device);

    // Before Publish the interface is absent, and opening it fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(plat::devices::IsInterfacePresent(m_path));
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    ASSERT_TRUE(server.Publish());
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{DBT_DEVICEARRIVAL, m_path}}));
    EXPECT_TRUE(plat::devices::IsInterfacePresent(m_path));

    HANDLE handle = Open();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const std::uint8_t command[3] = {9, 9, 9};
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(handle, command, sizeof command, &count, nullptr));
    EXPECT_EQ(count, 3u);
    std::uint8_t answer[4];
    // A 4-byte read of the six-byte answer returns 4; the remaining two come on the next read,
    // which returns 2.
    ASSERT_TRUE(ReadFile(handle, answer, sizeof answer, &count, nullptr));
    EXPECT_EQ(count, 4u); // a short read: two of the six bytes stay
    ASSERT_TRUE(ReadFile(handle, answer, sizeof answer, &count, nullptr));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(device->Written(), (std::vector<Bytes>{{9, 9, 9}}));

    server.Unpublish();
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{DBT_DEVICEREMOVECOMPLETE, m_path}}));
    EXPECT_FALSE(plat::devices::IsInterfacePresent(m_path));
    // After Unpublish the open handle fails writes with ERROR_DEVICE_NOT_CONNECTED.
    EXPECT_FALSE(WriteFile(handle, command, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

    // Served again: the old handle belongs to the departed device.
    ASSERT_TRUE(server.Publish());
    EXPECT_EQ(TakeNotices(), (std::vector<Notice>{{DBT_DEVICEARRIVAL, m_path}}));
    // After the second Publish the old handle gets ERROR_ACCESS_DENIED, while a freshly opened
    // handle writes normally.
    EXPECT_FALSE(WriteFile(handle, command, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(handle);
    HANDLE fresh = Open();
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(fresh, command, 1, &count, nullptr));
    CloseHandle(fresh);
    server.Unpublish();
}

// Opening and closing the device again and again (the service polls the
// scanner's keys so) keeps one connection; one the program has dropped is
// not taken up again.
TEST_F(SocketDeviceTest, HandlesOpenedOneAfterAnotherKeepOneConnection)
{
    auto device = std::make_shared<FakeUsbDevice>();
    // Each one-byte write is answered by two copies of that byte, so the poll can check that the
    // answer belongs to its own write.
    device->SetReplyRule([](const Bytes& written) { return Bytes(2, written[0]); });
    plat::usb::DeviceServer server(m_path, device);
    ASSERT_TRUE(server.Publish());
    // One full open, write, read, close cycle. It is true only when both transfers succeed and the
    // second answer byte matches the value written.
    const auto poll = [&](std::uint8_t value) {
        HANDLE handle = Open();
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        std::uint8_t answer[2] = {};
        DWORD count = 0;
        const bool ok = WriteFile(handle, &value, 1, &count, nullptr) &&
                        ReadFile(handle, answer, sizeof answer, &count, nullptr) && count == 2 && answer[1] == value;
        CloseHandle(handle);
        return ok;
    };
    ASSERT_TRUE(poll(1));
    // The count after the first poll is the baseline; the four polls after it must reuse that
    // connection and leave the count unchanged.
    const std::size_t connections = server.ConnectionsServed();
    for (std::uint8_t value = 2; value <= 5; ++value)
        EXPECT_TRUE(poll(value));
    EXPECT_EQ(server.ConnectionsServed(), connections);

    // The program served the device anew: the kept connection is gone, and
    // the next handle reaches the device on a new one.
    server.Unpublish();
    ASSERT_TRUE(server.Publish());
    EXPECT_TRUE(poll(6));
    // Republishing drops the kept connection, so the next poll has to open a new one and raise the
    // count.
    EXPECT_GT(server.ConnectionsServed(), connections);
    server.Unpublish();
}

TEST_F(SocketDeviceTest, AReadWaitingOnADeviceThatLeavesFailsNotConnected)
{
    // The scoped test clock only advances when the test moves it, so the read's time-out never
    // fires here.
    plat::ScopedTestClock clock;
    auto device = std::make_shared<FakeUsbDevice>();
    plat::usb::DeviceServer server(m_path, device);
    ASSERT_TRUE(server.Publish());
    HANDLE handle = Open();
    // The blocking read runs on its own thread. It returns its result and that thread's last
    // error, because the last error is per thread.
    auto reader = std::async(std::launch::async, [&] {
        std::uint8_t buffer[4];
        DWORD got = 0;
        const BOOL ok = ReadFile(handle, buffer, sizeof buffer, &got, nullptr);
        return std::make_pair(ok, GetLastError());
    });
    // The read waits for an answer (its time-out never comes: the clock
    // stands still) and ends when the device goes.
    ASSERT_TRUE(clock->WaitForSleepers(1));
    server.Unpublish();
    const auto [ok, error] = reader.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    CloseHandle(handle);
}

TEST_F(SocketDeviceTest, StallTravelsOverTheSocket)
{
    auto device = std::make_shared<FakeUsbDevice>();
    plat::usb::DeviceServer server(m_path, device);
    ASSERT_TRUE(server.Publish());
    HANDLE handle = Open();
    // The stall is set on the fake device after the open, so only the read below meets it.
    device->SetStalled(true);
    std::uint8_t buffer[4];
    DWORD count = 0;
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    // The pipe controls take a 4-byte pipe number as input; the fake device counts the resets per
    // pipe.
    DWORD pipe = plat::usb::kPipeBulkIn;
    EXPECT_TRUE(DeviceIoControl(handle, IOCTL_RESET_PIPE, &pipe, sizeof pipe, nullptr, 0, &count, nullptr));
    EXPECT_EQ(device->Resets(plat::usb::kPipeBulkIn), 1);
    CloseHandle(handle);
    server.Unpublish();
}

// A read in places: the answer's first bytes go to the head, its last ones
// to the tail wherever the answer ends, those between to the body, and
// nothing of the body past them is written. Served on the socket (where
// the answer lands in the places as it comes) and in process alike.
TEST_F(SocketDeviceTest, AReadInPlacesPutsTheLastBytesInTheTailWhereverTheAnswerEnds)
{
    // Each case gives the answer length and how many bytes head, body and tail should hold. For 25
    // bytes: head 4, tail min(21, 6) = 6, body 15. For 8: head 4, tail 4, body 0. For 3: head
    // only.
    constexpr DWORD kHead = 4, kBody = 20, kTail = 6;
    const struct {
        std::size_t answer;
        DWORD head, body, tail;
    } cases[] = {{30, 4, 20, 6}, {25, 4, 15, 6}, {12, 4, 2, 6}, {8, 4, 0, 4}, {3, 3, 0, 0}};
    // The same cases run once through the served socket device and once through a device attached
    // in process.
    for (const bool served : {true, false}) {
        auto device = std::make_shared<FakeUsbDevice>();
        plat::usb::DeviceServer server(m_path, device);
        if (served)
            ASSERT_TRUE(server.Publish());
        else
            plat::usb::AttachInProcessDevice(m_path, device);
        HANDLE handle = Open();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (served ? "served, " : "in process, ") << c.answer << " bytes");
            Bytes answer(c.answer);
            // The answer bytes count from 1, so each byte shows its position and a misplaced byte
            // fails the comparison.
            for (std::size_t i = 0; i < answer.size(); ++i)
                answer[i] = static_cast<std::uint8_t>(i + 1);
            device->QueueChunk(answer);
            // Every place is pre-filled with 0xEE, so any byte the read did not write still reads
            // 0xEE.
            Bytes head(kHead, 0xEE), body(kBody, 0xEE), tail(kTail, 0xEE);
            plat::usb::ReadPlaces places;
            places.head = head.data();
            places.headSize = kHead;
            places.body = body.data();
            places.bodySize = kBody;
            places.tail = tail.data();
            places.tailSize = kTail;
            DWORD count = 0;
            ASSERT_TRUE(plat::usb::ReadFileInPlaces(handle, places, &count, nullptr));
            ASSERT_EQ(count, c.answer);
            // Rebuilds the answer from the parts each place should hold, in head, body, tail
            // order.
            Bytes landed(head.begin(), head.begin() + c.head);
            landed.insert(landed.end(), body.begin(), body.begin() + c.body);
            landed.insert(landed.end(), tail.begin(), tail.begin() + c.tail);
            EXPECT_EQ(landed, answer);
            // Body bytes past the expected count must still be 0xEE: nothing past the answer's
            // middle was written into the body.
            EXPECT_TRUE(std::all_of(body.begin() + c.body, body.end(), [](std::uint8_t b) { return b == 0xEE; }));
        }
        CloseHandle(handle);
        if (served)
            server.Unpublish();
        else
            plat::usb::DetachInProcessDevice(m_path);
    }
}

TEST_F(SocketDeviceTest, AnotherUserGetsNothingFromTheDevice)
{
    auto device = std::make_shared<FakeUsbDevice>();
    plat::usb::DeviceServer server(m_path, device);
    ASSERT_TRUE(server.Publish());
    const std::string socket = plat::devices::EndpointPathFor(m_path);
    // Makes the socket path reachable for other users before the other user tries it.
    plat::testing::OpenPathToOthers(m_root.Path(), socket);

    // An identify request: op 5, no argument, no payload.
    const std::uint8_t identify[12] = {plat::usb::kOpIdentify};
    std::string answer;
    // The other user's attempt writes its output to the pipe collected in answer. Where switching
    // users is not possible, the test is skipped.
    if (!plat::testing::RunAsOtherUser(
            [&](int out) { plat::testing::TryServer(out, socket.c_str(), identify, sizeof identify); }, answer))
        GTEST_SKIP() << "cannot switch to another user here";
    // Expects the other user to get an empty answer.
    EXPECT_EQ(answer, "");

    // The device still serves its own user.
    HANDLE handle = Open();
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
}

} // namespace
