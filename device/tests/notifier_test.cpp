// The arrival notifier, the device events of the device database, and the
// device channel component, on the Qt event loop.
#include "device/application_errors.h"
#include "device/tui_hid_event.h"
#include "device/tui_std_command.h"
#include "platform/device_database.h"
#include "platform/device_events.h"
#include "platform/registry.h"
#include "testing/fake_device_server.h"
#include "testing/qt/qt_test_support.h"
#include "testing/temp_root.h"

#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace platform = velkoran::platform;
using namespace velkoran::testing;

namespace {

// Held at namespace scope so the call runs during static initialization, before any test body
// runs.
const auto* const qtEnvironment = addQtEnvironment();

// What a notifier reported; `spy` records every event, so a test waits on it.
struct Counts {
    int arrivals = 0;
    int removals = 0;
    int changes = 0;
    QObject* sender = nullptr;
    CallbackSignal event;
    // Every handler fires `event` after updating its counter, so each report adds an entry here;
    // waitFor passes this spy to waitUntil together with the condition.
    QSignalSpy spy{&event, &CallbackSignal::fired};

    // Resets the counters and sender but not the spy, so entries already recorded stay.
    void clear() {
        arrivals = removals = changes = 0;
        sender = nullptr;
    }
    bool waitFor(const std::function<bool()>& done) { return waitUntil(spy, done); }
};

// Replaces all three notifier handlers with lambdas holding `counts` by reference; only an arrival
// records its sender.
void count(TuiHIDEvent& notifier, Counts& counts) {
    notifier.OnDeviceArrival = [&counts](QObject* s) {
        ++counts.arrivals;
        counts.sender = s;
        counts.event.fire();
    };
    notifier.OnDeviceRemove = [&counts](QObject*) {
        ++counts.removals;
        counts.event.fire();
    };
    notifier.OnDeviceChange = [&counts](QObject*) {
        ++counts.changes;
        counts.event.fire();
    };
}

// Keeps the application's error handler for one test.
struct ErrorCatcher {
    QStringList messages;
    CallbackSignal reported;
    QSignalSpy spy{&reported, &CallbackSignal::fired};
    ErrorCatcher() {
        // Installed for this object's lifetime; the destructor clears it, so a later test's errors
        // never reach a destroyed catcher.
        SetApplicationErrorHandler([this](const QString& m) {
            messages << m;
            reported.fire();
        });
    }
    ~ErrorCatcher() { SetApplicationErrorHandler(nullptr); }
};

TEST(ArrivalNotifier, ReportsOneArrivalByItselfAfterStartAndOneChangeAtOnce) {
    TuiHIDEvent real(nullptr);
    // With the defaults, the start-up timer is armed for 1500 ms as soon as the notifier is built.
    EXPECT_EQ(real.StartUpTimer()->interval(), 1500);
    EXPECT_TRUE(real.StartUpTimer()->isActive());
    EXPECT_EQ(real.UsbGuid(), "{4d1e55b2-f16f-11cf-88cb-001111000030}");

    // The third argument shortens the start-up delay to 30 ms.
    TuiHIDEvent notifier(nullptr, nullptr, 30);
    Counts counts;
    count(notifier, counts);
    // The arrival comes from the start-up timer alone, with the notifier as sender, and the timer
    // is inactive afterwards.
    ASSERT_TRUE(counts.waitFor([&] { return counts.arrivals == 1; }));
    EXPECT_EQ(counts.sender, &notifier);
    EXPECT_EQ(counts.changes, 1); // the change posted at registration
    EXPECT_FALSE(notifier.StartUpTimer()->isActive());
    // 150 ms is five more 30 ms intervals; a count still at one shows the timer is not re-armed
    // and the registration change is not repeated.
    EXPECT_TRUE(staysQuiet(counts.spy, 150)); // five more intervals: nothing comes by itself
    EXPECT_EQ(counts.arrivals, 1);
    EXPECT_EQ(counts.changes, 1);
}

TEST(ArrivalNotifier, OnlyDeviceInterfaceArrivalsAndRemovalsCount) {
    // An hour-long start-up delay keeps the timer's own arrival out of the cases.
    TuiHIDEvent notifier(nullptr, nullptr, 3600000);
    Counts counts;
    count(notifier, counts);
    // Waits out the change posted at registration, so it cannot land in a case's counts.
    ASSERT_TRUE(counts.waitFor([&] { return counts.changes == 1; }));
    struct Case {
        uint32_t event, type;
        int arrivals, removals, changes;
    };
    const Case cases[] = {
        {0x8000, 5, 1, 0, 0},                       // a device interface arrives
        {0x8000, 2, 0, 0, 0},                       // a volume
        {0x8000, 3, 0, 0, 0},                       // a port
        {0x8004, 5, 0, 1, 0},                       // a device interface leaves
        {0x8004, 2, 0, 0, 0}, {0x0007, 0, 0, 0, 1}, // device nodes changed
        {0x8006, 5, 0, 0, 0},                       // other events of the family
        {0x8001, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        counts.clear();
        // WndProc runs the handlers before it returns, so the counts are read straight afterwards.
        // Arrival and removal count only with type 5; 0x0007 counts as a change with type 0.
        notifier.WndProc(c.event, c.type);
        EXPECT_EQ(counts.arrivals, c.arrivals) << std::hex << c.event << " " << c.type;
        EXPECT_EQ(counts.removals, c.removals) << std::hex << c.event << " " << c.type;
        EXPECT_EQ(counts.changes, c.changes) << std::hex << c.event << " " << c.type;
    }
}

TEST(ArrivalNotifier, AnErrorInAHandlerIsReportedAndTheNotifierCarriesOn) {
    ErrorCatcher errors;
    TuiHIDEvent notifier(nullptr, nullptr, 30);
    int removals = 0;
    // The throw reaches the error handler with its text unchanged, first from the start-up timer
    // and then from WndProc, and the timer still stops.
    notifier.OnDeviceArrival = [](QObject*) { throw std::runtime_error("driver check failed"); };
    notifier.OnDeviceRemove = [&](QObject*) { ++removals; };
    // The start-up arrival raises from the timer.
    ASSERT_TRUE(waitUntil(errors.spy, [&] { return errors.messages.size() == 1; }));
    EXPECT_EQ(errors.messages[0], "driver check failed");
    EXPECT_FALSE(notifier.StartUpTimer()->isActive());
    notifier.WndProc(0x8000, 5);
    // The second report is there as soon as WndProc returns, and a later removal still reaches its
    // handler.
    EXPECT_EQ(errors.messages.size(), 2);
    notifier.WndProc(0x8004, 5);
    EXPECT_EQ(removals, 1);
}

class DeviceEvents : public ::testing::Test {
protected:
    // Members are built in declaration order: the registry needs the temp root, and the database
    // needs both.
    TempRoot tmp;
    platform::Registry registry{tmp.locations().stateRoot};
    platform::DeviceDatabase database{registry, tmp.locations().stateRoot};

    // Every node shares one hardware ID and the HID class GUID; only the instance path and setup
    // class differ.
    platform::DeviceNode node(const std::u16string& path, const std::u16string& setupClass) {
        platform::DeviceNode n;
        n.instancePath = path;
        n.hardwareIds = {u"HID\\VID_2F1A&PID_0B07&MI_00"};
        n.setupClass = setupClass;
        n.classGuid = std::u16string(platform::kHidClassGuid);
        return n;
    }
};

TEST_F(DeviceEvents, PlugsAndUnplugsOfHidNodesArriveAsDeviceChanges) {
    // Nothing under the root yet: neither the devices folder nor the file.
    platform::DeviceEventMonitor monitor(registry, tmp.locations().stateRoot, nullptr,
                                         {.udev = false, .virtualDevices = true});
    // Only virtual devices are watched here; the spy keeps the raw deviceChange arguments: event,
    // type and instance path.
    QSignalSpy spy(&monitor, &platform::DeviceEventMonitor::deviceChange);
    // The notifier listens to the monitor with an hour-long start-up delay, so only database
    // changes produce events.
    TuiHIDEvent notifier(nullptr, &monitor, 3600000);
    Counts counts;
    count(notifier, counts);

    const std::u16string mouse = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";
    const std::u16string keyboard = u"USB\\VID_1234&PID_0001\\KBD";
    ASSERT_EQ(database.putNode(node(mouse, u"HIDClass")), platform::RegStatus::Ok);
    ASSERT_EQ(database.putNode(node(keyboard, u"Keyboard")), platform::RegStatus::Ok);
    // The keyboard is plugged first, so an arrival for it would come ahead of the mouse's and push
    // the final count above one.
    ASSERT_EQ(database.setPresent(keyboard, true), platform::RegStatus::Ok);
    ASSERT_EQ(database.setPresent(mouse, true), platform::RegStatus::Ok);
    ASSERT_TRUE(counts.waitFor([&] { return counts.arrivals == 1; }));
    // The arrival's type is 5 and its third argument is the mouse's instance path.
    const auto arrival = std::find_if(spy.begin(), spy.end(), [](const QList<QVariant>& a) {
        return a[0].toUInt() == platform::kDbtDeviceArrival;
    });
    ASSERT_NE(arrival, spy.end());
    EXPECT_EQ((*arrival)[1].toUInt(), 5u);
    EXPECT_EQ((*arrival)[2].toString(), QString::fromStdU16String(mouse));

    ASSERT_EQ(database.setPresent(mouse, false), platform::RegStatus::Ok);
    ASSERT_TRUE(counts.waitFor([&] { return counts.removals == 1; }));
    // Nothing more comes within 100 ms: one arrival and one removal, both for the mouse.
    EXPECT_TRUE(staysQuiet(counts.spy, 100));
    EXPECT_EQ(counts.arrivals, 1); // the keyboard is not of the HID class
    EXPECT_EQ(counts.removals, 1);

    // A monitor started while the mouse is plugged does not report it again.
    ASSERT_EQ(database.setPresent(mouse, true), platform::RegStatus::Ok);
    ASSERT_TRUE(counts.waitFor([&] { return counts.arrivals == 2; }));
    platform::DeviceEventMonitor later(registry, tmp.locations().stateRoot, nullptr,
                                       {.udev = false, .virtualDevices = true});
    QSignalSpy laterSpy(&later, &platform::DeviceEventMonitor::deviceChange);
    // A monitor takes what is already present as its baseline, so a rescan with the mouse still
    // plugged emits nothing.
    later.rescan();
    EXPECT_EQ(laterSpy.count(), 0);
}

TEST_F(DeviceEvents, WithUdevWatchedTooTheVirtualDevicesStillArrive) {
    // On a machine without udev events the udev side simply stays silent.
    platform::DeviceEventMonitor monitor(registry, tmp.locations().stateRoot);
    // Default options here; the check allows more than one arrival and asserts only that the
    // virtual mouse gets through.
    TuiHIDEvent notifier(nullptr, &monitor, 3600000);
    Counts counts;
    count(notifier, counts);
    const std::u16string mouse = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";
    ASSERT_EQ(database.putNode(node(mouse, u"HIDClass")), platform::RegStatus::Ok);
    ASSERT_EQ(database.setPresent(mouse, true), platform::RegStatus::Ok);
    ASSERT_TRUE(counts.waitFor([&] { return counts.arrivals >= 1; }));
}

class Channel : public ::testing::Test {
protected:
    TempRoot tmp;
    // The hour-long start-up delay keeps arrivals from coming unasked; the monitor delay defaults
    // to 1500 ms.
    TuiSTDCommandSetup setup(int monitorDelayMs = 1500) {
        TuiSTDCommandSetup s;
        s.ProgramFolder = tmp.locations().programFolder;
        s.StateRoot = tmp.locations().stateRoot;
        s.StartUpDelayMs = 3600000; // tests that want it send arrivals themselves
        s.MonitorDelayMs = monitorDelayMs;
        return s;
    }
    void writeConfig(const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when the channel reads it.
        std::ofstream(tmp.locations().programFolder / "config.ini") << text;
    }
};

TEST_F(Channel, ReadsConfigIniFromTheProgramFolderAndOpensOnlyPerRequest) {
    writeConfig("[DEVICE]\nDeviceName=testmouse\n[devicelist]\nid1=HID\\A\nid3=HID\\C\n");
    TuiSTDCommand channel(nullptr, setup());
    EXPECT_EQ(channel.DevicePath(), u"\\\\.\\testmouse");
    // Only id1's entry is listed; id3, after the missing id2, is not.
    EXPECT_EQ(channel.HidDeviceList(), std::vector<std::u16string>{u"HID\\A"});
    EXPECT_TRUE(channel.UsbDeviceList().empty());
    // The service name stays usbqvrt00001 whatever DeviceName says, and the monitor timer stays
    // idle until an event.
    EXPECT_EQ(channel.DriverInfo().ServiceName, u"usbqvrt00001");
    EXPECT_EQ(channel.MonitorTimer()->interval(), 1500);
    EXPECT_FALSE(channel.MonitorTimer()->isActive());

    EXPECT_FALSE(channel.IsDeviceExist());
    uint8_t buffer[8] = {1};
    // Without a device the call returns the nonzero status 21.
    EXPECT_EQ(channel.DeviceRW(buffer, sizeof buffer, 0x80004000), 21u);

    FakeDeviceServer server(tmp.locations().stateRoot, "testmouse", echoReply);
    EXPECT_TRUE(channel.IsDeviceExist());
    EXPECT_EQ(channel.DeviceRW(buffer, sizeof buffer, 0x80004000), 0u);
    EXPECT_EQ(channel.DeviceRW(buffer, sizeof buffer, 0x80004000), 0u);
    // Three connections but two requests: IsDeviceExist connects without sending anything, and
    // each DeviceRW opens its own connection.
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Channel, SeveralArrivalsInQuickSuccessionGiveOneMonitorStartAfterTheLast) {
    TuiSTDCommand channel(nullptr, setup()); // the real 1500 ms
    QSignalSpy starts(&channel, &TuiSTDCommand::monitorStartDue);
    int arrivals = 0, removals = 0;
    QObject* sender = nullptr;
    channel.OnDeviceArrialEvent = [&](QObject* s) {
        ++arrivals;
        sender = s;
    };
    channel.OnDeviceRemovalEvent = [&](QObject*) { ++removals; };

    // Each event restarts the timer: while they keep coming, nothing starts.
    for (int i = 0; i < 4; ++i) {
        // The third event is a removal. Each event restarts the 1500 ms timer, and four events 40
        // ms apart finish long before it runs out.
        channel.HIDEvent()->WndProc(i == 2 ? 0x8004 : 0x8000, 5);
        EXPECT_TRUE(staysQuiet(starts, 40));
    }
    EXPECT_EQ(arrivals, 3);
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(sender, channel.HIDEvent());
    EXPECT_EQ(starts.count(), 0);
    // One start comes 1500 ms after the last event; then the timer stops, and no second start
    // follows within 500 ms.
    ASSERT_TRUE(waitForCount(starts, 1));
    EXPECT_FALSE(channel.MonitorTimer()->isActive());
    EXPECT_TRUE(staysQuiet(starts, 500));
    // Without init data nothing was opened.
    EXPECT_FALSE(channel.MonitorActive());
}

TEST_F(Channel, TheStartUpArrivalReachesTheChannelsOwnEvent) {
    TuiSTDCommandSetup s = setup(20);
    s.StartUpDelayMs = 20;
    TuiSTDCommand channel(nullptr, s);
    QSignalSpy starts(&channel, &TuiSTDCommand::monitorStartDue);
    int arrivals = 0;
    // Assigned after construction yet in time, because the start-up arrival comes from a timer
    // that fires only while the event loop runs.
    channel.OnDeviceArrialEvent = [&](QObject*) { ++arrivals; };
    // With both delays at 20 ms, the start-up arrival passes through the channel's handler and
    // leads to exactly one monitorStartDue.
    ASSERT_TRUE(waitForCount(starts, 1));
    EXPECT_EQ(arrivals, 1);
}

TEST_F(Channel, MonitorModeIsOffUntilInitDataAreStored) {
    // The server listens under the default service name, so any connection the channel made would
    // be counted.
    FakeDeviceServer server(tmp.locations().stateRoot, "usbqvrt00001", echoReply);
    TuiSTDCommand channel(nullptr, setup());
    channel.StartMonitorDevice();
    channel.StopMonitorDevice();
    EXPECT_FALSE(channel.MonitorActive());
    EXPECT_EQ(server.connections(), 0);

    const uint8_t init[4] = {1, 2, 3, 4};
    // The arguments are data, size, init request code, read request code, read input length and
    // read output length; a size of 0 leaves monitoring off.
    channel.SetDeviceInitData(init, 0, 5, 6, 8, 8); // size 0: ignored
    channel.StartMonitorDevice();
    EXPECT_FALSE(channel.MonitorActive());
    // A negative read input length and a read output length of 10241 throw, and neither opens a
    // connection.
    EXPECT_THROW(channel.SetDeviceInitData(init, 4, 5, 6, -1, 8), std::invalid_argument);
    EXPECT_THROW(channel.SetDeviceInitData(init, 4, 5, 6, 8, 10241), std::invalid_argument);
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(Channel, TwoReadersKeepOneReadPendingAndHandOverTheDataOnTheEventLoop) {
    CallbackSignal hungUp;
    QSignalSpy hangUps(&hungUp, &CallbackSignal::fired);
    std::atomic<int> reads{0};
    // The server answers on its own threads, hence the atomic counter. Read n (1..3) returns
    // outputLength bytes of value n; the fourth hangs up.
    FakeDeviceServer server(tmp.locations().stateRoot, "usbqvrt00001", [&](const FakeRequest& r) {
        FakeReply reply;
        if (r.code == 0x222) { // the read request
            const int n = ++reads;
            if (n > 3) {
                reply.hangUp = true; // the device goes away
                hungUp.fire();
            } else {
                reply.output.assign(r.outputLength, uint8_t(n));
            }
        }
        return reply;
    });
    TuiSTDCommand channel(nullptr, setup());
    std::atomic<int> handled{0};
    channel.OnDataReceived = [&](const void*, uint32_t) { ++handled; };
    QSignalSpy data(&channel, &TuiSTDCommand::dataReceived);
    // A widget's slot: it must run on the thread of the event loop.
    QObject widget;
    std::vector<QThread*> threads;
    // Records the thread each delivery runs on; all three must be the test's own thread.
    QObject::connect(&channel, &TuiSTDCommand::dataReceived, &widget,
                     [&] { threads.push_back(QThread::currentThread()); });

    const uint8_t init[3] = {7, 7, 7};
    // The init bytes go with request 0x111; each read sends 2 bytes with 0x222 and asks for 4
    // back.
    channel.SetDeviceInitData(init, 3, 0x111, 0x222, 2, 4);
    channel.StartMonitorDevice();
    EXPECT_TRUE(channel.MonitorActive());
    // Three reads bring data before the hang-up, and 50 quiet ms show that no fourth delivery
    // follows.
    ASSERT_TRUE(waitForCount(data, 3));
    ASSERT_TRUE(waitForCount(hangUps, 1));
    EXPECT_TRUE(staysQuiet(data, 50));
    // The two readers may hand over in either order; every read comes once.
    std::vector<QByteArray> received;
    for (const auto& args : data)
        received.push_back(args[0].toByteArray());
    // Sorted because the readers may finish in either order; 1, 2 and 3 must each appear exactly
    // once.
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received,
              (std::vector<QByteArray>{QByteArray(4, 1), QByteArray(4, 2), QByteArray(4, 3)}));
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(threads, std::vector<QThread*>(3, QThread::currentThread()));

    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].code, 0x111u); // the init data first
    EXPECT_EQ(requests[0].input, (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_EQ(requests[1].code, 0x222u);
    EXPECT_EQ(requests[1].input.size(), 2u);
    EXPECT_EQ(requests[1].outputLength, 4u);
    channel.StopMonitorDevice();
    EXPECT_FALSE(channel.MonitorActive());
}

TEST_F(Channel, ARemovalCancelsThePendingReadWithoutData) {
    // The first read is answered with data; the second stays with the driver
    // until the test lets it go.
    CallbackSignal secondRead;
    QSignalSpy secondReads(&secondRead, &CallbackSignal::fired);
    std::atomic<int> reads{0};
    std::atomic<bool> letGo{false};
    FakeDeviceServer server(tmp.locations().stateRoot, "usbqvrt00001", [&](const FakeRequest& r) {
        FakeReply reply;
        // The first read returns at once; the second fires secondRead and blocks in the server
        // until letGo.
        if (r.code == 0x222 && ++reads > 1) {
            secondRead.fire();
            while (!letGo)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reply.output.assign(r.outputLength, 9);
        return reply;
    });
    TuiSTDCommand channel(nullptr, setup(20));
    QSignalSpy data(&channel, &TuiSTDCommand::dataReceived);
    const uint8_t init[1] = {1};
    channel.SetDeviceInitData(init, 1, 0x111, 0x222, 1, 1);
    channel.StartMonitorDevice();
    ASSERT_TRUE(channel.MonitorActive());
    ASSERT_TRUE(waitForCount(data, 1));
    ASSERT_TRUE(waitForCount(secondReads, 1));

    QSignalSpy starts(&channel, &TuiSTDCommand::monitorStartDue);
    // The removal comes while the server holds the read; the start due 20 ms later must arrive
    // without that read delivering data.
    channel.HIDEvent()->WndProc(0x8004, 5);
    ASSERT_TRUE(waitForCount(starts, 1));
    EXPECT_TRUE(staysQuiet(data, 50)); // the pending read ended without data
    EXPECT_EQ(data.count(), 1);
    // The device still opens, so the monitor runs again after the removal.
    EXPECT_TRUE(channel.MonitorActive());
    // Released before stopping, so the server handler leaves its sleep loop before the channel and
    // server are torn down.
    letGo = true;
    channel.StopMonitorDevice();
}

} // namespace
