// The service object on the event loop: the arrival debounce, the check after
// start, an unrelated device, errors in a handler; and the framework's
// command-line switches.
#include "device/application_errors.h"
#include "platform/device_events.h"
#include "service/service_application.h"
#include "service/vrok_nexil_srv.h"
#include "testing/qt/qt_test_support.h"
#include "testing/temp_root.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace velkoran::platform;
using velkoran::testing::TempRoot;

const auto* const qtEnvironment = velkoran::testing::addQtEnvironment();

class ServiceObject : public ::testing::Test {
protected:
    ServiceObject() {
        // Lists the mouse's hardware id under usbdevicelist in the test's program folder.
        std::ofstream(temp_.locations().programFolder / "config.ini")
            << "[usbdevicelist]\nid1=HID\\VID_2F1A&PID_0B07&MI_00\n";
        setup_.ProgramFolder = temp_.locations().programFolder;
        setup_.StateRoot = temp_.locations().stateRoot;
    }
    void arrive(TVrokNexilSrv& service) {
        // Feeds an arrival of a device interface straight to the notifier's window procedure, as
        // if the system had sent it.
        service.uiSTDCommand1->HIDEvent()->WndProc(kDbtDeviceArrival, kDbtDevTypDeviceInterface);
    }

    TempRoot temp_;
    TuiSTDCommandSetup setup_;
};

TEST_F(ServiceObject, OneCheckAboutTwoAndAHalfSecondsAfterStart) {
    QElapsedTimer clock;
    clock.start();
    TVrokNexilSrv service(nullptr, setup_);
    int checks = 0;
    service.DriverCheck = [&] { ++checks; };
    QSignalSpy done(&service, &TVrokNexilSrv::driverCheckDone);
    ASSERT_TRUE(done.wait(10000));
    // 1500 ms to the notifier's own arrival, 1100 ms more to the check; Qt's
    // coarse timers may fire up to 5 % early, so not before about 2470 ms.
    EXPECT_GE(clock.elapsed(), 2400);
    EXPECT_EQ(checks, 1);
    // There is no second check within the next 1.5 s.
    EXPECT_FALSE(done.wait(1500));
}

TEST_F(ServiceObject, ABurstOfArrivalsGivesOneCheckAndRemovalsNone) {
    // Keeps the start-up arrival from firing during the test, so only the test's own arrivals
    // count.
    setup_.StartUpDelayMs = 600000; // the start-up arrival out of the way
    TVrokNexilSrv service(nullptr, setup_);
    int checks = 0;
    service.DriverCheck = [&] { ++checks; };
    QSignalSpy done(&service, &TVrokNexilSrv::driverCheckDone);
    // Arrivals at 0, 300 and 900 ms fall inside one debounce, giving a single check.
    arrive(service);
    QTimer::singleShot(300, [&] { arrive(service); });
    QTimer::singleShot(900, [&] { arrive(service); });
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(done.wait(1500));

    // A removal never leads to a check.
    service.uiSTDCommand1->HIDEvent()->WndProc(kDbtDeviceRemoveComplete, kDbtDevTypDeviceInterface);
    EXPECT_FALSE(done.wait(1500));
    EXPECT_EQ(checks, 1);
}

TEST_F(ServiceObject, AnErrorInTheCheckIsReportedAndTheServiceGoesOn) {
    setup_.StartUpDelayMs = 600000;
    std::vector<QString> reported;
    velkoran::testing::CallbackSignal report;
    QSignalSpy reports(&report, &velkoran::testing::CallbackSignal::fired);
    // Installed before the service is built; the handler is global, so it is reset at the end of
    // the test.
    SetApplicationErrorHandler([&](const QString& message) {
        reported.push_back(message);
        report.fire();
    });
    TVrokNexilSrv service(nullptr, setup_);
    int checks = 0;
    service.DriverCheck = [&] {
        // Only the first check throws; the second shows that the service still handles arrivals.
        if (++checks == 1)
            throw std::runtime_error("registry hive damaged");
    };
    QSignalSpy done(&service, &TVrokNexilSrv::driverCheckDone);
    arrive(service);
    EXPECT_TRUE(velkoran::testing::waitForCount(reports, 1));
    EXPECT_EQ(checks, 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].contains("registry hive damaged"));
    arrive(service);
    EXPECT_TRUE(done.wait(10000));
    EXPECT_EQ(checks, 2);
    SetApplicationErrorHandler(nullptr);
}

TEST_F(ServiceObject, AnUnrelatedHidDeviceCausesOneCheckThatChangesNothing) {
    setup_.StartUpDelayMs = 600000;
    Registry registry(setup_.StateRoot);
    DeviceDatabase database(registry, setup_.StateRoot);
    // A real monitor over the scratch database, so setting a node present raises the arrival
    // instead of a WndProc call.
    DeviceEventMonitor notifications(registry, setup_.StateRoot, nullptr, {false, true});
    setup_.Notifications = &notifications;
    TVrokNexilSrv service(nullptr, setup_);
    QSignalSpy done(&service, &TVrokNexilSrv::driverCheckDone);

    DeviceNode keyboard;
    // A different vendor and product from the listed id, in the HID class.
    keyboard.instancePath = u"HID\\VID_046D&PID_C31C\\VIRTUAL_0001";
    keyboard.hardwareIds = {u"HID\\VID_046D&PID_C31C"};
    keyboard.setupClass = u"HIDClass";
    keyboard.classGuid = std::u16string(kHidClassGuid);
    ASSERT_EQ(database.putNode(keyboard), RegStatus::Ok);
    ASSERT_EQ(database.setPresent(keyboard.instancePath, true), RegStatus::Ok);
    // The unrelated arrival still leads to exactly one check.
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(done.wait(1500));
    const auto node = database.readNode(keyboard.instancePath).value;
    // The check left the keyboard node unfiltered and enabled.
    EXPECT_TRUE(node.lowerFilters.empty());
    EXPECT_TRUE(node.enabled);
    Registry check(setup_.StateRoot);
    // The third argument is false, so this only opens the key; the check created no services key.
    EXPECT_FALSE(check.openKey(Hive::LocalMachine, kServicesKey, false).has_value());
}

TEST(ServiceSwitches, AnywhereLedBySlashOrDashInAnyCase) {
    struct Case {
        std::vector<std::string> args;
        bool install, uninstall, silent;
    };
    // Covers the leaders '/' and '-', mixed case, switches after other words, words without a
    // leader, a longer word, and a control word.
    const Case cases[] = {
        {{"/install"}, true, false, false},
        {{"-INSTALL", "/Silent"}, true, false, true},
        {{"x", "y", "-uninstall"}, false, true, false},
        {{"install", "silent"}, false, false, false},
        {{"/installer"}, false, false, false},
        {{"/START"}, false, false, false},
    };
    for (const Case& c : cases) {
        const auto s = ParseServiceSwitches(c.args);
        EXPECT_EQ(s.Install, c.install) << c.args[0];
        EXPECT_EQ(s.Uninstall, c.uninstall) << c.args[0];
        EXPECT_EQ(s.Silent, c.silent) << c.args[0];
    }
}

} // namespace
