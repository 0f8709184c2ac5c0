// The virtual mouse serves its device name only while its filter driver is
// on its device node.
#include "platform/device_setup.h"
#include "platform/services.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace velkoran::standins {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace std::chrono_literals;
using velkoran::testing::TempRoot;

const std::u16string kHidNode = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";

class DriverRule : public ::testing::Test {
protected:
    ~DriverRule() override { run({"unplug"}); }
    velkoran::testing::ProgramRun run(const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(VIRTUAL_MOUSE, args, temp_);
    }
    fs::path root() const { return temp_.locations().stateRoot; }
    fs::path socket() const { return root() / "devices" / "usbqvrt00001"; }
    // Whether the device name is served within a few seconds (or, for
    // false, is still not served after a moment).
    bool served(bool expected) {
        for (int i = 0; i < (expected ? 500 : 30); ++i) {
            if (fs::exists(socket()) == expected)
                return expected;
            std::this_thread::sleep_for(10ms);
        }
        return fs::exists(socket());
    }
    void restart() {
        DeviceInfoData device{kHidNode, false};
        ASSERT_EQ(setup_.changeState(device, false), 0u);
        ASSERT_EQ(setup_.changeState(device, true), 0u);
    }
    void installDriverFile() {
        const fs::path file = root() / "windows" / "System32" / "Drivers" / "usbqvrt00001.sys";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "driver";
        ServiceConfig config;
        config.serviceType = kServiceKernelDriver;
        config.binaryPath = fromPath(file);
        ASSERT_EQ(services_.create(u"usbqvrt00001", config), 0u);
    }

    TempRoot temp_;
    Registry registry_{root()};
    DeviceSetup setup_{registry_, root()};
    ServiceManager services_{registry_, root()};
};

TEST_F(DriverRule, ServesOnlyWhileTheFilterDriverIsOnTheNode) {
    ASSERT_EQ(run({"plug", "--daemon"}).code, 0);
    EXPECT_FALSE(served(false));

    // The filter list alone, without the service and its file, is not enough.
    DeviceInfoData device{kHidNode, false};
    ASSERT_EQ(setup_.writeProperty(device, DeviceProperty::LowerFilters, {u"usbqvrt00001"}), 0u);
    restart();
    EXPECT_FALSE(served(false));

    installDriverFile();
    restart();
    EXPECT_TRUE(served(true));

    // Disabled: gone; enabled again: back, with the memory kept.
    ASSERT_EQ(setup_.changeState(device, false), 0u);
    EXPECT_FALSE(served(false));
    ASSERT_EQ(setup_.changeState(device, true), 0u);
    EXPECT_TRUE(served(true));

    // Filter taken off (upper list is as good as the lower one).
    ASSERT_EQ(setup_.writeProperty(device, DeviceProperty::LowerFilters, {}), 0u);
    restart();
    EXPECT_FALSE(served(false));
    ASSERT_EQ(setup_.writeProperty(device, DeviceProperty::UpperFilters, {u"USBQVRT00001"}), 0u);
    restart();
    EXPECT_TRUE(served(true));
    EXPECT_EQ(run({"unplug"}).code, 0);
}

TEST_F(DriverRule, AMousePluggedWithItsDriverInstalledServesAtOnce) {
    ASSERT_EQ(run({"plug", "--daemon", "--serve-always"}).code, 0);
    ASSERT_EQ(run({"unplug"}).code, 0);
    installDriverFile();
    DeviceInfoData device{kHidNode, false};
    ASSERT_EQ(setup_.writeProperty(device, DeviceProperty::LowerFilters, {u"usbqvrt00001"}), 0u);
    ASSERT_EQ(run({"plug", "--daemon"}).code, 0);
    EXPECT_TRUE(served(true));
}

} // namespace
} // namespace velkoran::standins
