// The service program together with the virtual mouse, the driver package
// tool and velkoranctl, each a process of its own on a scratch state root.
#include "platform/device_database.h"
#include "platform/services.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace velkoran::platform;
using namespace std::chrono_literals;
using velkoran::testing::ProgramRun;
using velkoran::testing::runProgram;
using velkoran::testing::TempRoot;

// The virtual mouse's HID instance path in the device database; mouseNode reads this node.
const std::u16string kHidNode = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";

class ServiceProcess : public ::testing::Test {
protected:
    // The mouse is unplugged first, and then the service is stopped and awaited, so that a test's
    // service does not outlive its scratch root.
    ~ServiceProcess() override {
        runProgram(VIRTUAL_MOUSE, {"unplug", "--timeout-ms", "5000"}, temp_);
        runProgram(SERVICE, {"/stop"}, temp_);
        waitForState(kServiceStopped);
    }
    fs::path root() const { return temp_.locations().stateRoot; }
    ProgramRun service(const std::vector<std::string>& args) {
        return runProgram(SERVICE, args, temp_);
    }
    // The query's result is ignored, so a failed query reads as 0.
    uint32_t state() {
        Registry registry(root());
        ServiceManager services(registry, root());
        uint32_t value = 0;
        services.query(u"VrokNexilSrv", value);
        return value;
    }
    // Polls up to 3000 times, 10 ms apart, which is about 30 s; the last check after the loop
    // still counts a state reached on the final try.
    bool waitForState(uint32_t wanted) {
        for (int i = 0; i < 3000 && state() != wanted; ++i)
            std::this_thread::sleep_for(10ms);
        return state() == wanted;
    }
    // Whether the mouse serves its device name within `limit`.
    bool served(std::chrono::milliseconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // The mouse's device name appears as a file under the state root's devices folder.
        while (!fs::exists(root() / "devices" / "usbqvrt00001")) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    DeviceNode mouseNode() {
        Registry registry(root());
        // Takes the value of the read without checking its status.
        return DeviceDatabase(registry, root()).readNode(kHidNode).value;
    }

    TempRoot temp_;
};

TEST_F(ServiceProcess, PluggingTheMouseGetsTheDriverAndApplySucceeds) {
    // Silent, so a successful install prints nothing.
    ASSERT_EQ(service({"/install", "/silent"}).code, 0);
    ASSERT_EQ(service({"/start"}).code, 0);
    ASSERT_TRUE(waitForState(kServiceRunning));
    ASSERT_EQ(runProgram(VIRTUAL_MOUSE, {"plug", "--daemon"}, temp_).code, 0);
    ASSERT_TRUE(served());
    // The service puts its filter driver into the mouse node's lower filters after the plug.
    EXPECT_EQ(mouseNode().lowerFilters, (std::vector<std::u16string>{u"usbqvrt00001"}));

    const ProgramRun apply = runProgram(VELKORANCTL, {"apply"}, temp_);
    EXPECT_EQ(apply.code, 0) << apply.err;
    const ProgramRun device = runProgram(VELKORANCTL, {"device"}, temp_);
    EXPECT_EQ(device.code, 0) << device.out;
    // Looks for the device report's wording for one filtered node out of one.
    EXPECT_NE(device.out.find("filter driver is on 1 of 1 device node"), std::string::npos)
        << device.out;
    EXPECT_NE(device.out.find("VrokNexilSrv is running"), std::string::npos) << device.out;

    // Uninstalling takes the driver off the mouse first.
    const ProgramRun uninstall = service({"/uninstall", "/silent"});
    // Uninstall runs BeforeUninstall, which takes the filter off the node before the service is
    // removed.
    EXPECT_EQ(uninstall.code, 0) << uninstall.err;
    EXPECT_TRUE(mouseNode().lowerFilters.empty());
    // With /silent the confirmation is suppressed, and errors go to standard error, so standard
    // output stays empty.
    EXPECT_EQ(uninstall.out, "");
    // The device name can take a while to go away after the filter is removed, so this polls for
    // up to about 30 s.
    for (int i = 0; i < 3000 && fs::exists(root() / "devices" / "usbqvrt00001"); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(root() / "devices" / "usbqvrt00001"));
}

TEST_F(ServiceProcess, OneCopyRunsHoweverItIsStarted) {
    // Without /silent the confirmation comes through OnMessage onto standard output.
    ASSERT_EQ(service({"/install"}).out, "Service installed successfully\n");
    const ProgramRun again = service({"-INSTALL"});
    EXPECT_NE(again.code, 0);
    // A second create fails, and the manager's error code appears in the message on standard
    // error.
    EXPECT_NE(again.err.find("1073"), std::string::npos);

    ASSERT_EQ(service({"/start"}).code, 0);
    ASSERT_TRUE(waitForState(kServiceRunning));
    // main ignores ControlService's result, so starting a running service still exits with 0.
    EXPECT_EQ(service({"/start"}).code, 0); // fails silently
    // Started the way the session's unit or the manager starts it.
    ::setenv(kServiceNameVariable, "VrokNexilSrv", 1);
    // With the variable set, StartedAsService holds and Run tries to take the control server that
    // the running copy already holds.
    const ProgramRun second = service({});
    ::unsetenv(kServiceNameVariable);
    EXPECT_NE(second.code, 0);
    EXPECT_NE(second.err.find("running already"), std::string::npos);
    EXPECT_EQ(state(), uint32_t(kServiceRunning));

    EXPECT_EQ(service({"/stop"}).code, 0);
    EXPECT_TRUE(waitForState(kServiceStopped));
}

TEST_F(ServiceProcess, OnlyTheExactStartAndStopControlTheService) {
    ASSERT_EQ(service({"/install", "/silent"}).code, 0);
    // "/START" is not "/start": the framework runs, outside the manager.
    const ProgramRun upper = service({"/START"});
    EXPECT_NE(upper.code, 0);
    EXPECT_NE(upper.err.find("runs as a service only"), std::string::npos);
    EXPECT_EQ(state(), uint32_t(kServiceStopped));
    // Not installed, or not running: nothing happens, exit code 0.
    EXPECT_EQ(service({"/stop"}).code, 0);
    ASSERT_EQ(service({"/uninstall", "/silent"}).code, 0);
    EXPECT_EQ(service({"/start"}).code, 0);
    EXPECT_EQ(state(), uint32_t(kServiceStopped));
}

TEST_F(ServiceProcess, TheDriverPackageToolPathInstallsTheDriverToo) {
    // A program folder of our own with WHQL set: the tool from DRIVERX64 runs.
    const fs::path folder = temp_.path() / "programs";
    fs::create_directories(folder);
    // The copy runs from this folder, which holds the DRIVERX64 tool and the edited config.ini.
    fs::copy(fs::path(SERVICE).parent_path() / "DRIVERX64", folder / "DRIVERX64",
             fs::copy_options::recursive);
    fs::copy_file(SERVICE, folder / "VrokNxqSrv");
    std::ifstream shipped(fs::path(SERVICE).parent_path() / "config.ini");
    std::string text((std::istreambuf_iterator<char>(shipped)), {});
    // Swaps exactly the six characters of "WHQL=0"; if the shipped config.ini lacks them, find
    // gives npos and replace throws std::out_of_range.
    text.replace(text.find("WHQL=0"), 6, "WHQL=1");
    std::ofstream(folder / "config.ini") << text;
    const std::string program = (folder / "VrokNxqSrv").string();

    ASSERT_EQ(runProgram(program.c_str(), {"/install", "/silent"}, temp_).code, 0);
    ASSERT_EQ(runProgram(program.c_str(), {"/start"}, temp_).code, 0);
    ASSERT_EQ(runProgram(VIRTUAL_MOUSE, {"plug", "--daemon"}, temp_).code, 0);
    ASSERT_TRUE(served());
    EXPECT_EQ(mouseNode().lowerFilters, (std::vector<std::u16string>{u"usbqvrt00001"}));
    // The driver file is placed under the state root's System32 Drivers folder.
    EXPECT_TRUE(fs::exists(root() / "windows" / "System32" / "Drivers" / "usbqvrt00001.sys"));

    ASSERT_EQ(runProgram(program.c_str(), {"/uninstall", "/silent"}, temp_).code, 0);
    EXPECT_TRUE(mouseNode().lowerFilters.empty());
    // The tool deletes the driver files on removal.
    EXPECT_FALSE(fs::exists(root() / "windows" / "System32" / "Drivers" / "usbqvrt00001.sys"));
}

} // namespace
