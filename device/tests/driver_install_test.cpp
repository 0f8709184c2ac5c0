// The driver operations against a scratch state root and program folder: the
// step-by-step path, the driver package tool path (with a recording tool),
// and the device discovery.
#include "device/driver_install.h"

#include "platform/device_io.h"
#include "platform/files.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace velkoran::platform;
using namespace std::chrono_literals;
using velkoran::testing::readWholeFile;
using velkoran::testing::TempRoot;

// The two mice share the configured HID id and differ only in instance, so both count as matching.
// The keyboard's ids match no configured list.
const std::u16string kMouse = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";
const std::u16string kMouse2 = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0002";
const std::u16string kKeyboard = u"HID\\VID_046D&PID_C31C\\VIRTUAL_0001";

// Creates the parent folders and sets the mode, so the tool scripts written with 0755 can run.
void writeFile(const fs::path& path, const std::string& text, unsigned mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

class DriverInstallTest : public ::testing::Test {
protected:
    DriverInstallTest() {
        // The USB list is given in lower case to check that matching ignores case. Each driver
        // folder gets its own driver file, whose text names the folder, so tests can tell which
        // folder was copied.
        config_.UsbDeviceList = {u"hid\\vid_2f1a&pid_0b07&mi_00", u"USB\\VID_2F1A&PID_0B07"};
        config_.HidDeviceList = {u"HID\\VID_2F1A&PID_0B07&MI_00"};
        for (const char* folder : {"DRIVERX86", "DRIVERX64", "XP64"}) {
            writeFile(program() / folder / "usbqvrt00001.sys", std::string("driver ") + folder);
            // A tool that notes where it ran and what it was given.
            writeFile(program() / folder / "DIFxCmd",
                      "#!/bin/sh\nprintf '%s|' \"$(basename \"$PWD\")\" \"$@\" >> \"" +
                          toolLog().string() + "\"\necho >> \"" + toolLog().string() + "\"\n",
                      0755);
        }
    }

    fs::path root() const { return temp_.locations().stateRoot; }
    fs::path program() const { return temp_.locations().programFolder; }
    fs::path toolLog() const { return temp_.path() / "tool.log"; }
    fs::path installedDriver() const {
        return root() / "windows" / "System32" / "Drivers" / "usbqvrt00001.sys";
    }

    // Points every platform service at the scratch root. The short restart pause and the
    // ten-second tool limit keep the tests quick, and OnLog collects the log lines that the
    // failure tests check.
    TDriverInstaller installer(SystemInfo system = {}) {
        TDriverPlatform platform;
        platform.Setup = &setup_;
        platform.Services = &services_;
        system.windowsFolder = root() / "windows";
        platform.System = system;
        platform.ProgramFolder = program();
        platform.ToolTimeLimit = 10s;
        platform.RestartPause = 1ms;
        TDriverInstaller result(config_, platform);
        result.OnLog = [this](const std::string& line) { log_.push_back(line); };
        return result;
    }

    // Adds a present HID-class device node with the given ids and problem code. ASSERT stops the
    // test at once if the database refuses it.
    void plug(const std::u16string& path, std::vector<std::u16string> ids, uint32_t problem = 0) {
        DeviceNode node;
        node.instancePath = path;
        node.hardwareIds = std::move(ids);
        node.setupClass = u"HIDClass";
        node.classGuid = std::u16string(kHidClassGuid);
        node.problem = problem;
        ASSERT_EQ(database_.putNode(node), RegStatus::Ok);
        ASSERT_EQ(database_.setPresent(path, true), RegStatus::Ok);
    }
    void plugMouse(const std::u16string& path = kMouse) {
        plug(path, {u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00", u"HID\\VID_2F1A&PID_0B07&MI_00"});
    }
    DeviceNode node(const std::u16string& path) { return database_.readNode(path).value; }
    // Lines appended to the events file since the last call.
    std::size_t newEvents() { return readDeviceEvents(database_.eventsFile(), offset_).size(); }

    // Members are built in declaration order. temp_ must therefore come before the registry,
    // database, setup and service objects, whose initializers take root() from it.
    TempRoot temp_;
    Registry registry_{root()};
    DeviceDatabase database_{registry_, root()};
    DeviceSetup setup_{registry_, root()};
    ServiceManager services_{registry_, root()};
    TDeviceConfig config_;
    std::vector<std::string> log_;
    uint64_t offset_ = 0;
};

TEST_F(DriverInstallTest, StepByStepInstallPutsTheFilterOnMatchingDevicesOnly) {
    plugMouse();
    plug(kKeyboard, {u"HID\\VID_046D&PID_C31C"});
    // The mouse already has kbdclass as a lower filter. The install must append its own entry
    // after it and leave the keyboard untouched.
    ASSERT_EQ(database_.setFilters(kMouse, false, {u"kbdclass"}), RegStatus::Ok);
    // Skips the events so far, so the later count covers only the install.
    newEvents();

    installer().HidInstallDriver(true);

    EXPECT_EQ(node(kMouse).lowerFilters,
              (std::vector<std::u16string>{u"kbdclass", u"usbqvrt00001"}));
    EXPECT_TRUE(node(kMouse).upperFilters.empty());
    EXPECT_TRUE(node(kMouse).enabled);
    EXPECT_TRUE(node(kKeyboard).lowerFilters.empty());
    // With default system info, the step-by-step path copies from DRIVERX64, and the recording
    // tool never runs.
    EXPECT_EQ(readWholeFile(installedDriver()), "driver DRIVERX64");
    ServiceConfig service;
    ASSERT_EQ(services_.open(u"usbqvrt00001", &service), 0u);
    EXPECT_EQ(service.serviceType, uint32_t(kServiceKernelDriver));
    EXPECT_EQ(service.startType, uint32_t(kServiceDemandStart));
    EXPECT_EQ(service.displayName, u"usbqvrt00001_Display");
    EXPECT_EQ(serviceProgram(service.binaryPath), installedDriver());
    EXPECT_EQ(newEvents(), 2u); // the restart: removal and arrival
    EXPECT_FALSE(fs::exists(toolLog()));

    // Installed and without a problem: left alone.
    installer().HidInstallDriver(true);
    EXPECT_EQ(newEvents(), 0u);
    EXPECT_EQ(node(kMouse).lowerFilters.size(), 2u);
}

TEST_F(DriverInstallTest, ADeviceWithAProblemIsInstalledAgain) {
    // A nonzero problem code makes the device need work, even though its filter entry already
    // exists in upper case and a service with an old path is present. The install rewrites the
    // service (display name ending in _DisplayChange) and restarts the device.
    plug(kMouse, {u"HID\\VID_2F1A&PID_0B07&MI_00"}, 10);
    ASSERT_EQ(database_.setFilters(kMouse, false, {u"USBQVRT00001"}), RegStatus::Ok);
    ServiceConfig old;
    old.serviceType = kServiceKernelDriver;
    old.binaryPath = u"/elsewhere/old.sys";
    ASSERT_EQ(services_.create(u"usbqvrt00001", old), 0u);
    newEvents();

    installer().HidInstallDriver(true);

    // The entry in another case counts; it is not added twice.
    EXPECT_EQ(node(kMouse).lowerFilters, (std::vector<std::u16string>{u"USBQVRT00001"}));
    ServiceConfig service;
    ASSERT_EQ(services_.open(u"usbqvrt00001", &service), 0u);
    EXPECT_EQ(service.displayName, u"usbqvrt00001_DisplayChange");
    EXPECT_EQ(serviceProgram(service.binaryPath), installedDriver());
    EXPECT_EQ(newEvents(), 2u);
}

TEST_F(DriverInstallTest, TheUpperFilterSettingChoosesTheUpperList) {
    // With UpperFilter set, the entry goes to the upper list, and the lower list keeps the entry
    // it already had.
    config_.DriverInfo.UpperFilter = 1;
    plugMouse();
    ASSERT_EQ(database_.setFilters(kMouse, false, {u"usbqvrt00001"}), RegStatus::Ok);
    installer().HidInstallDriver(true);
    EXPECT_EQ(node(kMouse).upperFilters, (std::vector<std::u16string>{u"usbqvrt00001"}));
    EXPECT_EQ(node(kMouse).lowerFilters, (std::vector<std::u16string>{u"usbqvrt00001"}));
}

TEST_F(DriverInstallTest, UninstallRemovesTheFilterFromEveryMatchingDevice) {
    plugMouse();
    plugMouse(kMouse2);
    installer().HidInstallDriver(true);
    // The second mouse gets an extra filter after the install, to show that uninstall removes only
    // the driver's own entry.
    ASSERT_EQ(database_.setFilters(kMouse2, false, {u"usbqvrt00001", u"other"}), RegStatus::Ok);
    // Without the filter: nothing to do, and no restart.
    plug(kKeyboard, {u"HID\\VID_046D&PID_C31C"});
    newEvents();

    installer().HidInstallDriver(false);

    EXPECT_TRUE(node(kMouse).lowerFilters.empty());
    EXPECT_EQ(node(kMouse2).lowerFilters, (std::vector<std::u16string>{u"other"}));
    EXPECT_EQ(services_.open(u"usbqvrt00001"), uint32_t(kErrorServiceDoesNotExist));
    EXPECT_TRUE(fs::exists(installedDriver())); // the file stays
    // The service went with the first device; the second still loses its
    // entry.
    EXPECT_EQ(newEvents(), 4u);
}

TEST_F(DriverInstallTest, AFailedCopyLeavesTheInstalledDriverFileAndTheDevice) {
    plugMouse();
    writeFile(installedDriver(), "installed before");
    // With the driver source removed the copy fails. The file already installed keeps its text, no
    // filter or service is added, and at least one log line is written.
    fs::remove(program() / "DRIVERX64" / "usbqvrt00001.sys");

    TDriverInstaller ops = installer();
    ops.HidInstallDriver(true);

    EXPECT_EQ(readWholeFile(installedDriver()), "installed before");
    EXPECT_TRUE(node(kMouse).lowerFilters.empty());
    EXPECT_EQ(services_.open(u"usbqvrt00001"), uint32_t(kErrorServiceDoesNotExist));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(installedDriver().parent_path()))
        ++files;
    EXPECT_EQ(files, 1u); // no temporary left behind
    ASSERT_FALSE(log_.empty());
}

TEST_F(DriverInstallTest, ADriverFileNameThatIsAPathIsRefused) {
    // A file name with path parts is refused, so nothing is written outside the drivers folder and
    // the device gets no filter.
    config_.DriverInfo.FileName = u"../../escape.sys";
    plugMouse();
    installer().HidInstallDriver(true);
    EXPECT_TRUE(node(kMouse).lowerFilters.empty());
    EXPECT_FALSE(fs::exists(root() / "escape.sys"));
}

TEST_F(DriverInstallTest, TheWindowsKindChoosesThePathTheFolderAndTheOptions) {
    struct Case {
        bool is64, xp64;
        int whql, x32whql;
        bool install;
        std::string expected; // tool log, or empty for the step-by-step path
        std::string driverCopied;
    };
    // A 64-bit system uses WHQL, and a 32-bit one X32WHQL, to choose the driver package tool over
    // the step-by-step copy. The tool runs in DRIVERX86, DRIVERX64 or XP64. On XP64 it gets no
    // silent or force options, and removal adds the delete-files option. On XP64 without WHQL, the
    // step-by-step path still copies from DRIVERX64. When the tool is used, no driver file is
    // copied.
    const Case cases[] = {
        {false, false, 1, 0, true, "", "driver DRIVERX86"},
        {false, false, 1, 1, true,
         "DRIVERX86|/i|usbqvrt00001.inf|DRIVER_PACKAGE_SILENT|"
         "DRIVER_PACKAGE_FORCE|\n",
         ""},
        {true, false, 0, 1, true, "", "driver DRIVERX64"},
        {true, false, 1, 0, true,
         "DRIVERX64|/i|usbqvrt00001.inf|DRIVER_PACKAGE_SILENT|"
         "DRIVER_PACKAGE_FORCE|\n",
         ""},
        {true, true, 1, 0, true, "XP64|/i|usbqvrt00001.inf|\n", ""},
        {true, true, 0, 0, true, "", "driver DRIVERX64"},
        {true, false, 1, 0, false,
         "DRIVERX64|/u|usbqvrt00001.inf|DRIVER_PACKAGE_SILENT|"
         "DRIVER_PACKAGE_FORCE|DRIVER_PACKAGE_DELETE_FILES|\n",
         ""},
        {true, true, 1, 0, false, "XP64|/u|usbqvrt00001.inf|\n", ""},
    };
    plugMouse();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.is64 << c.xp64 << c.whql << c.x32whql << c.install);
        fs::remove(toolLog());
        fs::remove(installedDriver());
        // Filters are reset for each case so that install and uninstall both find work: no entry
        // before an install, the driver's entry before an uninstall.
        ASSERT_EQ(database_.setFilters(kMouse, false,
                                       c.install ? std::vector<std::u16string>{}
                                                 : std::vector<std::u16string>{u"usbqvrt00001"}),
                  RegStatus::Ok);
        config_.DriverInfo.WHQL = c.whql;
        config_.DriverInfo.X32WHQL = c.x32whql;
        SystemInfo system;
        system.is64Bit = c.is64;
        system.isXp64 = c.xp64;
        installer(system).HidInstallDriver(c.install);
        EXPECT_EQ(fs::exists(toolLog()) ? readWholeFile(toolLog()) : "", c.expected);
        EXPECT_EQ(fs::exists(installedDriver()) ? readWholeFile(installedDriver()) : "",
                  c.driverCopied);
    }
}

TEST_F(DriverInstallTest, AHungToolIsStoppedAtTheTimeLimit) {
    // The tool sleeps for a minute, so with a 300 ms limit RunDriverPackageTool must stop it and
    // report failure well within the 20-second bound.
    writeFile(program() / "DRIVERX64" / "DIFxCmd", "#!/bin/sh\nexec sleep 60\n", 0755);
    config_.DriverInfo.WHQL = 1;
    TDriverPlatform platform;
    platform.Setup = &setup_;
    platform.Services = &services_;
    platform.System.windowsFolder = root() / "windows";
    platform.ProgramFolder = program();
    platform.ToolTimeLimit = 300ms;
    TDriverInstaller ops(config_, platform);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(ops.RunDriverPackageTool(true));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

    fs::remove(program() / "DRIVERX64" / "DIFxCmd");
    EXPECT_FALSE(ops.RunDriverPackageTool(true)); // missing: fails quietly
}

TEST_F(DriverInstallTest, DiscoveryMatchesHardwareIdsWhateverTheirCase) {
    TDriverInstaller ops = installer();
    EXPECT_FALSE(ops.IsHIDDeviceExist());
    plug(kKeyboard, {u"HID\\VID_046D&PID_C31C"});
    EXPECT_FALSE(ops.IsHIDDeviceExist());
    EXPECT_TRUE(ops.ISHIDDeviceExist(u"hid\\vid_046d&pid_c31c"));
    // A hardware id must match a whole entry: the vendor part alone does not match, and neither
    // does a USB id with an added revision.
    EXPECT_FALSE(ops.ISHIDDeviceExist(u"HID\\VID_046D"));
    plugMouse();
    EXPECT_TRUE(ops.IsHIDDeviceExist());

    // The list matches if any of its ids is configured, and an empty list never matches.
    EXPECT_TRUE(ops.HardwareIdsInConfigUsbList({u"x", u"usb\\vid_2f1a&pid_0b07"}));
    EXPECT_FALSE(ops.HardwareIdsInConfigUsbList({u"USB\\VID_2F1A&PID_0B07&REV_0100"}));
    EXPECT_FALSE(ops.HardwareIdsInConfigHidList({}));
    // Sorted without case on the way, and kept so.
    EXPECT_EQ(ops.GetUSBDeviceList(), (std::vector<std::u16string>{u"hid\\vid_2f1a&pid_0b07&mi_00",
                                                                   u"USB\\VID_2F1A&PID_0B07"}));
}

} // namespace
