// Device handles against a driver stand-in on a scratch state root.
#include "platform/device_io.h"
#include "testing/fake_device_server.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>

using namespace velkoran::platform;
using velkoran::testing::echoReply;
using velkoran::testing::FakeDeviceServer;
using velkoran::testing::FakeReply;
using velkoran::testing::FakeRequest;
using velkoran::testing::TempRoot;

namespace {

class DeviceIo : public ::testing::Test {
protected:
    TempRoot tmp;
    // Each test gets its own state root, so the device sockets of different tests never share a
    // folder.
    std::filesystem::path root() const { return tmp.locations().stateRoot; }
};

TEST(DeviceNames, OnlyASingleNameReachesTheDevicesFolder) {
    // The "\\.\" prefix is removed; a name without it passes unchanged.
    EXPECT_EQ(deviceNameOf(u"\\\\.\\usbqvrt00001"), u"usbqvrt00001");
    EXPECT_EQ(deviceNameOf(u"usbqvrt00001"), u"usbqvrt00001");
    // Empty names, the dot names, path separators of either kind and an embedded NUL all reduce to
    // an empty name.
    for (const std::u16string& bad :
         std::vector<std::u16string>{u"", u"\\\\.\\", u".", u"..", u"\\\\.\\..", u"../registry/x",
                                     u"a/b", u"a\\b", std::u16string(u"a\0b", 3)})
        EXPECT_EQ(deviceNameOf(bad), u"") << std::string(bad.begin(), bad.end());
    EXPECT_EQ(deviceSocketPath("/r", u"\\\\.\\dev"), std::filesystem::path("/r/devices/dev"));
    // An empty path is what a refused name maps to.
    EXPECT_TRUE(deviceSocketPath("/r", u"\\\\.\\../x").empty());
}

TEST_F(DeviceIo, ANameThatNothingServesDoesNotOpen) {
    uint32_t error = 0;
    EXPECT_EQ(DeviceHandle::open(root(), u"\\\\.\\usbqvrt00001", false, error), nullptr);
    // With no socket at <root>/devices/usbqvrt00001, opening fails with the file-not-found code,
    // while a refused name gives the invalid-name code.
    EXPECT_EQ(error, kErrorFileNotFound);
    EXPECT_EQ(DeviceHandle::open(root(), u"\\\\.\\..", false, error), nullptr);
    EXPECT_EQ(error, kErrorInvalidName);

    // A socket file left behind by a driver that ended refuses the connection.
    { FakeDeviceServer gone(root(), "usbqvrt00001", echoReply); }
    EXPECT_EQ(DeviceHandle::open(root(), u"\\\\.\\usbqvrt00001", false, error), nullptr);
    EXPECT_EQ(error, kErrorFileNotFound);
}

TEST_F(DeviceIo, RequestsOnOneHandleGoOutFramedAndComeBackInOrder) {
    FakeDeviceServer server(root(), "dev", [](const FakeRequest& r) {
        FakeReply reply;
        // Code 7 fails with error 31. Every reply fills the requested output length with the first
        // input byte plus one, or 0 when there is no input.
        reply.error = r.code == 7 ? 31 : 0;
        reply.output.assign(r.outputLength, uint8_t(r.input.empty() ? 0 : r.input[0] + 1));
        return reply;
    });
    uint32_t error = 99;
    const auto handle = DeviceHandle::open(root(), u"\\\\.\\dev", false, error);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(error, 0u);

    uint8_t buffer[4] = {1, 2, 3, 4};
    uint32_t returned = 0;
    // Input and output share one buffer: input[0] is 1, so all four output bytes become 2.
    EXPECT_EQ(handle->control(0x80004000, buffer, 4, buffer, 4, returned), 0u);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[3], 2);
    EXPECT_EQ(handle->control(7, buffer, 1, buffer, 2, returned), 31u);
    // A request with no buffers at all still goes out and reports zero bytes returned.
    EXPECT_EQ(handle->control(5, nullptr, 0, nullptr, 0, returned), 0u);
    EXPECT_EQ(returned, 0u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, 0x80004000u);
    EXPECT_EQ(requests[0].input, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(requests[0].outputLength, 4u);
    EXPECT_EQ(requests[1].code, 7u);
    EXPECT_EQ(requests[1].outputLength, 2u);
    // All three requests travel over one connection, in the order they were sent.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(DeviceIo, ADriverThatGoesAwayOrBreaksTheFramingEndsTheHandle) {
    struct Case {
        const char* what;
        FakeReply reply;
        uint32_t expected;
    };
    FakeReply hangUp;
    hangUp.hangUp = true;
    FakeReply tooLong;
    tooLong.output.assign(8, 0xAB); // more than the 4 bytes asked for
    for (const Case& c : {Case{"hang-up", hangUp, kErrorDeviceNotConnected},
                          Case{"answer too long", tooLong, kErrorGenFailure}}) {
        // A fresh root for each case keeps the second server from binding the socket name the
        // first one used.
        TempRoot scratch;
        const auto stateRoot = scratch.locations().stateRoot;
        FakeDeviceServer server(stateRoot, "dev", [&](const FakeRequest&) { return c.reply; });
        uint32_t error = 0;
        const auto handle = DeviceHandle::open(stateRoot, u"dev", false, error);
        ASSERT_NE(handle, nullptr) << c.what;
        uint8_t buffer[4] = {};
        uint32_t returned = 0;
        EXPECT_EQ(handle->control(1, buffer, 4, buffer, 4, returned), c.expected) << c.what;
        EXPECT_EQ(returned, 0u) << c.what;
        // After either failure the handle is ended, so a second request fails too.
        EXPECT_NE(handle->control(1, buffer, 4, buffer, 4, returned), kErrorSuccess) << c.what;
    }
}

TEST_F(DeviceIo, AnOverlappedRequestCompletesLaterOrIsCancelled) {
    FakeDeviceServer server(root(), "dev", echoReply);
    uint32_t error = 0;
    const auto handle = DeviceHandle::open(root(), u"dev", true, error);
    ASSERT_NE(handle, nullptr);

    // While held, the server does not answer, which keeps the request pending.
    server.hold();
    uint8_t in[3] = {9, 8, 7};
    uint8_t out[3] = {};
    uint32_t returned = 0;
    ASSERT_EQ(handle->control(3, in, 3, out, 3, returned), kErrorIoPending);
    EXPECT_EQ(handle->overlappedResult(returned, false), kErrorIoIncomplete);
    // Only one overlapped request may be outstanding per handle.
    EXPECT_EQ(handle->control(3, in, 3, out, 3, returned), kErrorBusy); // one at a time
    server.release();
    // The completion descriptor becomes readable once the reply arrives; 0 is its index in the
    // list.
    EXPECT_EQ(waitForAny({handle->completionFd()}), 0);
    EXPECT_EQ(handle->overlappedResult(returned, true), kErrorSuccess);
    EXPECT_EQ(returned, 3u);
    // The echo reply returns the input, so the first output byte is 9.
    EXPECT_EQ(out[0], 9);

    // Cancelled while the driver holds it: 995, and the handle is spent.
    server.hold();
    ASSERT_EQ(handle->control(3, in, 3, out, 3, returned), kErrorIoPending);
    std::thread canceller([&] { handle->cancelIo(); });
    canceller.join();
    EXPECT_EQ(handle->overlappedResult(returned, true), kErrorOperationAborted);
    EXPECT_EQ(handle->control(3, in, 3, out, 3, returned), kErrorInvalidHandle);
    // Releasing the server lets it finish the abandoned request before it is destroyed.
    server.release();
}

TEST_F(DeviceIo, ManualResetEventsStaySetUntilReset) {
    ManualResetEvent event;
    ManualResetEvent other;
    EXPECT_FALSE(event.isSet());
    // With a timeout of 0 and neither event set, the result is -1.
    EXPECT_EQ(waitForAny({event.fd(), other.fd()}, 0), -1);
    event.set();
    event.set();
    EXPECT_TRUE(event.isSet());
    EXPECT_EQ(waitForAny({other.fd(), event.fd()}, 0), 1);
    // Waiting leaves the event set, so the same wait succeeds again.
    EXPECT_EQ(waitForAny({other.fd(), event.fd()}, 0), 1); // not consumed by waiting
    event.reset();
    EXPECT_FALSE(event.isSet());
    std::thread setter([&] { other.set(); });
    // With no timeout the wait blocks until the other thread sets the second event, whose index is
    // 1.
    EXPECT_EQ(waitForAny({event.fd(), other.fd()}), 1);
    setter.join();
}

TEST(DeviceIoLongRoot, AStateRootBeyondTheSocketPathLimitStillConnects) {
    TempRoot tmp;
    // The 60 + 60 extra characters push the socket path past the roughly 108-byte limit of a Unix
    // socket address.
    std::filesystem::path root = tmp.path() / std::string(60, 'r') / std::string(60, 's');
    FakeDeviceServer* server = nullptr;
    // The stand-in binds through the folder descriptor too, as a long root
    // needs on both sides.
    std::filesystem::create_directories(root / "devices");
    const int dir = ::open((root / "devices").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    const std::filesystem::path shortRoot =
        std::filesystem::path("/proc/self/fd") / std::to_string(dir) / "..";
    server = new FakeDeviceServer(shortRoot, "dev", echoReply);
    uint32_t error = 0;
    const auto handle = DeviceHandle::open(root, u"dev", false, error);
    EXPECT_NE(handle, nullptr) << error;
    delete server;
    ::close(dir);
}

} // namespace
