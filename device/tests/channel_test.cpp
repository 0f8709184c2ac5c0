// config.ini, the plain request path to the driver, and the one-shot worker.
#include "device/device_channel.h"
#include "device/driver_config.h"
#include "device/tui_thread.h"
#include "platform/device_io.h"
#include "testing/fake_device_server.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace velkoran::testing;

namespace {

// Parses the text in memory, so these tests need no file.
TDeviceConfig configOf(const std::string& text) {
    return ReadDeviceConfig(TIniFile(text));
}

// With no config file every DriverInfo name falls back to the virtual mouse's name and its numbers
// to 0.
TEST(DeviceConfig, AMissingFileGivesEveryDefaultAndEmptyLists) {
    TempRoot tmp;
    const TDeviceConfig config = ReadDeviceConfig(tmp.locations().programFolder);
    EXPECT_TRUE(config.HidDeviceList.empty());
    EXPECT_TRUE(config.UsbDeviceList.empty());
    const TDriverInfo& d = config.DriverInfo;
    EXPECT_EQ(d.InfFileName, u"usbqvrt00001.inf");
    EXPECT_EQ(d.FileName, u"usbqvrt00001.sys");
    EXPECT_EQ(d.ServiceName, u"usbqvrt00001");
    EXPECT_EQ(d.ServiceNamex86, u"usbqvrt00001");
    EXPECT_EQ(d.ServiceNamex64, u"usbqvrt00001");
    EXPECT_EQ(d.DeviceName, u"usbqvrt00001");
    EXPECT_EQ(d.WHQL, 0);
    EXPECT_EQ(d.X32WHQL, 0);
    EXPECT_EQ(d.UpperFilter, 0);
}

TEST(DeviceConfig, KeysAndSectionsAsThePrivateProfileFunctionsReadThem) {
    // The text opens with a UTF-8 byte order mark and a ';' comment and uses CRLF lines; section
    // and key names match in any case, spaces around a value and its quotes are dropped, and 0x10
    // is read as hex.
    const TDeviceConfig config = configOf("\xEF\xBB\xBF; settings\r\n"
                                          "[device]\r\n"
                                          "  devicename = \"mymouse\"  \r\n"
                                          "FILENAME=drv.sys\r\n"
                                          "FileName=second.sys\r\n"
                                          "WHQL=1\r\n"
                                          "X32WHQL=0x10\r\n"
                                          "UpperFilter=yes\r\n"
                                          "[DeviceList]\r\n"
                                          "ID1=HID\\VID_2F1A&PID_0B07&MI_00\r\n"
                                          "id2=HID\\VID_2F1A&PID_0B07&REV_0100&MI_00\r\n");
    EXPECT_EQ(config.DriverInfo.DeviceName, u"mymouse");
    EXPECT_EQ(config.DriverInfo.FileName, u"drv.sys"); // the first of a repeated key
    EXPECT_EQ(config.DriverInfo.InfFileName, u"usbqvrt00001.inf");
    EXPECT_EQ(config.DriverInfo.WHQL, 1);
    EXPECT_EQ(config.DriverInfo.X32WHQL, 16);
    // UpperFilter keeps its default of 0 because "yes" does not parse as a number.
    EXPECT_EQ(config.DriverInfo.UpperFilter, 0); // not a number: the default
    EXPECT_EQ(config.HidDeviceList,
              (std::vector<std::u16string>{u"HID\\VID_2F1A&PID_0B07&MI_00",
                                           u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00"}));
}

// Ids are read from id1 upward: id3 is never reached without id2, an empty id2 ends the list just
// as a missing one, and a list with no id1 is empty.
TEST(DeviceConfig, AListEndsAtTheFirstGapOrEmptyValueAndAfter101Entries) {
    EXPECT_EQ(configOf("[devicelist]\nid1=a\nid3=c\n").HidDeviceList,
              std::vector<std::u16string>{u"a"});
    EXPECT_EQ(configOf("[usbdevicelist]\nid1=a\nid2=\nid3=c\n").UsbDeviceList,
              std::vector<std::u16string>{u"a"});
    EXPECT_TRUE(configOf("[devicelist]\nid2=b\n").HidDeviceList.empty());
    std::string many = "[devicelist]\n";
    for (int i = 1; i <= 120; ++i)
        many += "id" + std::to_string(i) + "=x" + std::to_string(i) + "\n";
    const auto list = configOf(many).HidDeviceList;
    // 120 entries give 101: id1 to id101.
    ASSERT_EQ(list.size(), 101u);
    EXPECT_EQ(list.back(), u"x101");
}

TEST(DeviceConfig, TheShippedFileNamesTheVirtualMouse) {
    const TDeviceConfig config =
        ReadDeviceConfig(TIniFile::Load(std::filesystem::path(VELKORAN_CONFIG_INI)));
    EXPECT_EQ(config.DriverInfo.DeviceName, u"usbqvrt00001");
    EXPECT_EQ(config.HidDeviceList,
              (std::vector<std::u16string>{u"HID\\VID_2F1A&PID_0B07&MI_00",
                                           u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00"}));
    EXPECT_EQ(config.UsbDeviceList,
              (std::vector<std::u16string>{u"HID\\VID_2F1A&PID_0B07&MI_00",
                                           u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00",
                                           u"USB\\VID_2F1A&PID_0B07"}));
}

TEST(DeviceFileChannel, AbsentDeviceGives21AndSendsNothing) {
    TempRoot tmp;
    TDeviceFileChannel channel(tmp.locations().stateRoot, u"usbqvrt00001");
    // The path is the device namespace form of the name, a backslash-dot prefix before it.
    EXPECT_EQ(channel.DevicePath(), u"\\\\.\\usbqvrt00001");
    EXPECT_FALSE(channel.IsDeviceExist());
    EXPECT_EQ(channel.OpenError(), velkoran::platform::kErrorFileNotFound);
    TDeviceRequest request = MakeWriteSessionRequest(0);
    // Whatever stops the open, SendDeviceRequest answers kDeviceErrorNotReady rather than the open
    // error.
    EXPECT_EQ(SendDeviceRequest(channel, request), kDeviceErrorNotReady);

    // A device name from config.ini that points elsewhere never opens.
    TDeviceFileChannel sneaky(tmp.locations().stateRoot, u"../registry");
    // A name with a path step is refused as an invalid name instead of being looked up.
    EXPECT_EQ(sneaky.OpenError(), velkoran::platform::kErrorInvalidName);
    EXPECT_EQ(SendDeviceRequest(sneaky, request), kDeviceErrorNotReady);
}

TEST(DeviceFileChannel, EachRequestOpensItsOwnHandleAndTakesTheAnswer) {
    TempRoot tmp;
    FakeDeviceServer server(tmp.locations().stateRoot, "usbqvrt00001", [](const FakeRequest& r) {
        FakeReply reply;
        // Byte 3 of the request is its command, so only the apply command is answered with 31;
        // every answer fills the output with 0x5A.
        reply.error = r.input.at(3) == DeviceCommandApply ? 31 : 0;
        reply.output.assign(r.outputLength, 0x5A);
        return reply;
    });
    TDeviceFileChannel channel(tmp.locations().stateRoot, u"usbqvrt00001");
    EXPECT_TRUE(channel.IsDeviceExist());
    const TDeviceRequest write = MakeWriteMemoryRequest("\x01", 1, kAddressActiveSlot);
    EXPECT_EQ(SendDeviceRequest(channel, write), 0u);
    EXPECT_EQ(SendDeviceRequest(channel, MakeApplyRequest(1, 0)), 31u);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, DeviceCommandCode);
    EXPECT_EQ(requests[0].input.size(), sizeof(TDeviceRequest));
    EXPECT_EQ(requests[0].outputLength, sizeof(TDeviceRequest));
    EXPECT_EQ(std::memcmp(requests[0].input.data(), &write, sizeof write), 0);
    // Three connections for two requests: IsDeviceExist opens once, then each request opens and
    // closes its own handle.
    EXPECT_EQ(server.connections(), 3); // IsDeviceExist, then one per request

    uint8_t buffer[16] = {};
    EXPECT_EQ(channel.DeviceRW(buffer, sizeof buffer, 0x80004000), 0u);
    EXPECT_EQ(buffer[15], 0x5A); // the driver's answer comes back in the buffer
}

// Each call must hand the worker a copy taken at call time: the worker writes 0xFF into what it
// gets, yet block[0] keeps the caller's 7, and the second worker sees the 7 set between the calls.
TEST(OneShotWorker, RunsOnItsOwnCopyAndNeverForAnEmptyBlock) {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::vector<uint8_t>> seen;
    const auto func = [&](void* buffer, uint32_t size) {
        auto* bytes = static_cast<uint8_t*>(buffer);
        std::vector<uint8_t> copy(bytes, bytes + size);
        bytes[0] = 0xFF; // the caller's block must not change
        std::lock_guard lock(mutex);
        seen.push_back(copy);
        done.notify_all();
    };
    std::atomic<int> emptyCalls{0};
    TuiThread::ThreadCallFunction([&](void*, uint32_t) { ++emptyCalls; }, nullptr, 0);

    uint8_t block[3] = {1, 2, 3};
    TuiThread::ThreadCallFunction(func, block, 3);
    block[0] = 7;
    TuiThread::ThreadCallFunction(func, block, 3);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return seen.size() == 2; });
    EXPECT_EQ(block[0], 7);
    // The two workers may finish in either order, so the blocks are sorted before checking.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(seen[1], (std::vector<uint8_t>{7, 2, 3}));
    EXPECT_EQ(emptyCalls, 0);
}

// The thrown message reaches the handler, and the test process keeps running.
TEST(OneShotWorker, AnErrorInTheCallIsReportedAndEndsOnlyThatWorker) {
    std::mutex mutex;
    std::condition_variable done;
    std::string reported;
    TuiThread::SetErrorHandler([&](const std::string& message) {
        std::lock_guard lock(mutex);
        reported = message;
        done.notify_all();
    });
    const uint8_t block[1] = {0};
    TuiThread::ThreadCallFunction(
        [](void*, uint32_t) { throw std::runtime_error("pointer settings refused"); }, block, 1);
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return !reported.empty(); });
    EXPECT_EQ(reported, "pointer settings refused");
    lock.unlock();
    // Reset before the locals the handler captured go out of scope, so a later error cannot call
    // into them.
    TuiThread::SetErrorHandler(nullptr);
}

} // namespace
