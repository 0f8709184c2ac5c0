// The virtual mouse, run as a program, plugged and unplugged under the
// notifier and the channel component of this process.
#include "device/command_set.h"
#include "device/tui_hid_event.h"
#include "device/tui_std_command.h"
#include "platform/device_events.h"
#include "platform/registry.h"
#include "testing/qt/qt_test_support.h"
#include "testing/run_program.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace platform = velkoran::platform;
using namespace velkoran::testing;

namespace {

// Created during static initialization, so it exists before any test in this file runs.
const auto* const qtEnvironment = addQtEnvironment();

// Each test gets its own temporary root, a registry over its state root and a device event monitor
// with udev off. Both the notifier and the channel's own notifier subscribe to that one monitor.
class VirtualMouseEvents : public ::testing::Test {
protected:
    TempRoot tmp;
    platform::Registry registry{tmp.locations().stateRoot};
    platform::DeviceEventMonitor monitor{registry, tmp.locations().stateRoot, nullptr,
                                         platform::DeviceEventMonitor::Options{.udev = false}};

    // Unplugs with a 5000 ms timeout even when a test failed while the mouse was plugged, so no
    // plugged mouse carries over into the next test. The exit code is ignored here.
    ~VirtualMouseEvents() override { mouse({"unplug", "--timeout-ms", "5000"}); }

    int mouse(const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(VIRTUAL_MOUSE, args, tmp).code;
    }

    // A start-up delay of 3600000 ms (one hour) keeps the notifier's own timed arrival out of
    // every test, so each arrival counted comes from a plug.
    TuiSTDCommandSetup setup(int monitorDelayMs) {
        TuiSTDCommandSetup s;
        s.ProgramFolder = tmp.locations().programFolder; // no config.ini: the defaults
        s.StateRoot = tmp.locations().stateRoot;
        s.Notifications = &monitor;
        s.StartUpDelayMs = 3600000;
        s.MonitorDelayMs = monitorDelayMs;
        return s;
    }
};

TEST_F(VirtualMouseEvents, PlugAndUnplugReachTheNotifierAndTheChannel) {
    CallbackSignal event;
    QSignalSpy events(&event, &CallbackSignal::fired);
    // This uses the same one-hour start-up delay, so the arrival counts below see only the plugs.
    TuiHIDEvent notifier(nullptr, &monitor, 3600000);
    int notifierArrivals = 0, notifierRemovals = 0;
    notifier.OnDeviceArrival = [&](QObject*) {
        ++notifierArrivals;
        event.fire();
    };
    notifier.OnDeviceRemove = [&](QObject*) {
        ++notifierRemovals;
        event.fire();
    };
    TuiSTDCommand channel(nullptr, setup(1500));
    int arrivals = 0, removals = 0;
    bool openedOnArrival = false;
    channel.OnDeviceArrialEvent = [&](QObject*) {
        ++arrivals;
        // Records whether the device path already opens at the moment the arrival is reported.
        openedOnArrival = channel.IsDeviceExist();
        event.fire();
    };
    channel.OnDeviceRemovalEvent = [&](QObject*) {
        ++removals;
        event.fire();
    };
    EXPECT_FALSE(channel.IsDeviceExist());

    ASSERT_EQ(mouse({"plug", "--daemon", "--serve-always"}), 0);
    // Waits for both components, since each one is subscribed to the monitor on its own.
    ASSERT_TRUE(waitUntil(events, [&] { return arrivals >= 1 && notifierArrivals >= 1; }));
    EXPECT_TRUE(openedOnArrival);
    TDeviceRequest request = MakeWriteSessionRequest(0);
    // Goes through DeviceRW. A result of 0 means the write handle opened and the control call
    // succeeded.
    EXPECT_EQ(SendDeviceRequest(channel, request), 0u);

    ASSERT_EQ(mouse({"unplug"}), 0);
    ASSERT_TRUE(waitUntil(events, [&] { return removals >= 1 && notifierRemovals >= 1; }));
    EXPECT_FALSE(channel.IsDeviceExist());
    // After the unplug the path no longer opens, so nothing is sent and the not-ready code comes
    // back.
    EXPECT_EQ(SendDeviceRequest(channel, request), kDeviceErrorNotReady);
    // Exactly one arrival each: no start-up arrival and no duplicate arrival from the shared
    // monitor.
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(notifierArrivals, 1);
}

TEST_F(VirtualMouseEvents, ArrivalsInQuickSuccessionGiveOneMonitorStartAfterTheLast) {
    // A longer delay than the programs use, so that a slow machine still
    // plugs three times within it.
    TuiSTDCommand channel(nullptr, setup(4000));
    QSignalSpy starts(&channel, &TuiSTDCommand::monitorStartDue);
    CallbackSignal event;
    QSignalSpy events(&event, &CallbackSignal::fired);
    int startsBeforeLastEvent = 0;
    const auto seen = [&](QObject*) {
        startsBeforeLastEvent = int(starts.count());
        event.fire();
    };
    channel.OnDeviceArrialEvent = seen;
    channel.OnDeviceRemovalEvent = seen;
    // Each plug and unplug is seen before the next one.
    for (int i = 0; i < 5; ++i) {
        // Even passes plug and odd passes unplug: plug, unplug, plug, unplug, plug. The mouse ends
        // plugged and the fixture destructor unplugs it.
        ASSERT_EQ(mouse(i % 2 == 0 ? std::vector<std::string>{"plug", "--daemon", "--serve-always"}
                                   : std::vector<std::string>{"unplug"}),
                  0);
        ASSERT_TRUE(waitForCount(events, i + 1));
    }
    ASSERT_TRUE(waitForCount(starts, 1));
    EXPECT_EQ(events.count(), 5);
    // Each event restarts the 4000 ms timer, so no start may come before the last of the five
    // events.
    EXPECT_EQ(startsBeforeLastEvent, 0);
    // Only one start follows the last event, and no second one comes within 300 ms.
    EXPECT_TRUE(staysQuiet(starts, 300));
}

} // namespace
