// The driver package tool run as the driver operations run it: from its
// driver folder, on a scratch state root.
#include "platform/device_database.h"
#include "platform/services.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace velkoran::platform;
using velkoran::testing::TempRoot;

// Only kMouse carries a hardware ID the INF installs on. kOther is a present device of the same
// class and must stay untouched.
const std::u16string kMouse = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";
const std::u16string kOther = u"HID\\VID_046D&PID_C31C\\VIRTUAL_0001";

class DifxcmdTest : public ::testing::Test {
protected:
    // kMouse starts with a lower filter of its own, so the test can check that the tool appends to
    // the list and later removes only its own entry.
    DifxcmdTest() {
        plug(kMouse, u"HID\\VID_2F1A&PID_0B07&MI_00");
        plug(kOther, u"HID\\VID_046D&PID_C31C");
        database_.setFilters(kMouse, false, {u"kbdfilter"});
    }
    // Adds a present device node of the HID class, the class the tool lists devices from.
    void plug(const std::u16string& path, const std::u16string& id) {
        DeviceNode node;
        node.instancePath = path;
        node.hardwareIds = {id};
        node.setupClass = u"HIDClass";
        node.classGuid = std::u16string(kHidClassGuid);
        database_.putNode(node);
        database_.setPresent(path, true);
    }
    // The INF is passed by bare name, so the current folder is switched to the tool's folder for
    // the run and restored afterwards.
    velkoran::testing::ProgramRun tool(std::vector<std::string> args) {
        // The tool runs in its own folder, as the driver operations start it.
        const fs::path here = fs::current_path();
        fs::current_path(fs::path(DIFXCMD).parent_path());
        auto result = velkoran::testing::runProgram(DIFXCMD, args, temp_);
        fs::current_path(here);
        return result;
    }
    fs::path root() const { return temp_.locations().stateRoot; }
    fs::path driverFile() const {
        return root() / "windows" / "System32" / "Drivers" / "usbqvrt00001.sys";
    }

    // Declared before the members that call root(), so the scratch root exists when they are
    // built.
    TempRoot temp_;
    Registry registry_{root()};
    DeviceDatabase database_{registry_, root()};
    ServiceManager services_{registry_, root()};
};

TEST_F(DifxcmdTest, InstallsAndRemovesTheFilterOnTheMatchingDevice) {
    // A silent install prints nothing and places the service after the existing filter.
    auto run = tool({"/i", "usbqvrt00001.inf", "DRIVER_PACKAGE_SILENT", "DRIVER_PACKAGE_FORCE"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(database_.readNode(kMouse).value.lowerFilters,
              (std::vector<std::u16string>{u"kbdfilter", u"usbqvrt00001"}));
    EXPECT_TRUE(database_.readNode(kOther).value.lowerFilters.empty());
    ServiceConfig service;
    ASSERT_EQ(services_.open(u"usbqvrt00001", &service), 0u);
    EXPECT_EQ(service.serviceType, uint32_t(kServiceKernelDriver));
    EXPECT_EQ(service.startType, uint32_t(kServiceDemandStart));
    EXPECT_EQ(serviceProgram(service.binaryPath), driverFile());
    EXPECT_TRUE(fs::exists(driverFile()));
    uint64_t offset = 0;
    const auto events = readDeviceEvents(database_.eventsFile(), offset);
    ASSERT_GE(events.size(), 2u);
    // The last event is the device coming back after the tool disabled and enabled it.
    EXPECT_EQ(events.back().kind, DeviceEventKind::Arrival); // restarted
    EXPECT_EQ(events.back().instancePath, kMouse);

    // Without the silent option it says what it did.
    run = tool({"/u", "usbqvrt00001.inf", "DRIVER_PACKAGE_DELETE_FILES"});
    // Removal with file deletion leaves only the original filter and removes both the service and
    // the driver file.
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Removed from"), std::string::npos);
    EXPECT_EQ(database_.readNode(kMouse).value.lowerFilters,
              (std::vector<std::u16string>{u"kbdfilter"}));
    EXPECT_EQ(services_.open(u"usbqvrt00001"), uint32_t(kErrorServiceDoesNotExist));
    EXPECT_FALSE(fs::exists(driverFile()));
}

// An unknown verb, an unknown option and a missing INF each fail. The unchanged filter list shows
// that none of them touched a device.
TEST_F(DifxcmdTest, RefusesWhatItDoesNotUnderstand) {
    EXPECT_NE(tool({"/x", "usbqvrt00001.inf"}).code, 0);
    EXPECT_NE(tool({"/i", "usbqvrt00001.inf", "--force"}).code, 0);
    EXPECT_NE(tool({"/i", "missing.inf"}).code, 0);
    EXPECT_TRUE(database_.readNode(kMouse).value.lowerFilters.size() == 1);
}

} // namespace
