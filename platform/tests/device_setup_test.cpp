/*
 * Checks DeviceSetup against a DeviceDatabase and a Registry that share one temporary state root,
 * plus a callback that supplies the real devices. Virtual nodes are stored and marked present
 * through the database, then listed, queried and changed through DeviceSetup. Virtual nodes are
 * listed before real ones, and real ones reject writes and state changes. Disabling a node appends
 * a removal event and enabling it an arrival event to the database's events file. Each test gets
 * its own temporary root.
 */
#include "platform/device_setup.h"

#include "platform/device_io.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace velkoran::platform {
namespace {

using testing::TempRoot;

const std::u16string kMousePath = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";

// Every node built here shares one hardware id and setup class; only the instance path and, when
// given, the class GUID vary, so class filtering can be tested by passing a different GUID.
DeviceNode node(std::u16string path, std::u16string classGuid = std::u16string(kHidClassGuid)) {
    DeviceNode n;
    n.instancePath = std::move(path);
    n.hardwareIds = {u"HID\\VID_2F1A&PID_0B07&MI_00"};
    n.setupClass = u"HIDClass";
    n.classGuid = std::move(classGuid);
    return n;
}

class DeviceSetupTest : public ::testing::Test {
protected:
    // Both steps are needed for a node to be listed: a node that is stored but never set present
    // is left out. An ASSERT inside this void helper ends only the helper, not the calling test.
    void plug(const DeviceNode& n) {
        ASSERT_EQ(database_.putNode(n), RegStatus::Ok);
        ASSERT_EQ(database_.setPresent(n.instancePath, true), RegStatus::Ok);
    }
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
    // a non-zero status still fails the test, and the list, possibly empty, is returned.
    std::vector<DeviceInfoData> present() {
        std::vector<DeviceInfoData> devices;
        EXPECT_EQ(setup_.presentDevices(u"{745a17a0-74d3-11d0-b6fe-00a0c90f57da}", devices), 0u);
        return devices;
    }

    // Members are built in declaration order, so the temporary root exists before the registry,
    // database and setup that take its state root.
    TempRoot temp_;
    Registry registry_{temp_.locations().stateRoot};
    DeviceDatabase database_{registry_, temp_.locations().stateRoot};
    std::vector<DeviceNode> real_;
    // The lambda reads real_ each time it runs, so tests can assign real_ after construction and
    // before calling present().
    DeviceSetup setup_{registry_, temp_.locations().stateRoot, [this] { return real_; }};
};

// Of four stored or supplied nodes only two are listed: the USB node has a different class GUID
// and the GONE node is never present. The keyboard comes from the callback, and its hardware id is
// read back from that node.
TEST_F(DeviceSetupTest, ListsPresentDevicesOfTheClassVirtualBeforeReal) {
    plug(node(kMousePath));
    plug(node(u"USB\\VID_2F1A&PID_0B07\\VIRTUAL_0001", u"{36FC9E60-C465-11CF-8056-444553540000}"));
    ASSERT_EQ(database_.putNode(node(u"HID\\VID_1&PID_2\\GONE")), RegStatus::Ok); // never present
    DeviceNode keyboard = node(u"HID\\VID_046D&PID_C31C\\0003:046D:C31C.0001");
    keyboard.hardwareIds = {u"HID\\VID_046D&PID_C31C"};
    real_ = {keyboard};

    const auto devices = present();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].instancePath, kMousePath);
    EXPECT_FALSE(devices[0].real);
    EXPECT_EQ(devices[1].instancePath, keyboard.instancePath);
    EXPECT_TRUE(devices[1].real);

    std::vector<std::u16string> ids;
    EXPECT_EQ(setup_.readProperty(devices[1], DeviceProperty::HardwareId, ids), 0u);
    EXPECT_EQ(ids, keyboard.hardwareIds);
}

TEST_F(DeviceSetupTest, FilterListsAreReadAndWrittenAsMultiStrings) {
    plug(node(kMousePath));
    const auto device = present().at(0);
    std::vector<std::u16string> filters;
    EXPECT_EQ(setup_.readProperty(device, DeviceProperty::LowerFilters, filters), 0u);
    EXPECT_TRUE(filters.empty());

    // Filters come back in the order written, and the lower and upper lists are stored apart.
    EXPECT_EQ(setup_.writeProperty(device, DeviceProperty::LowerFilters, {u"other", u"usbqvrt"}),
              0u);
    EXPECT_EQ(setup_.readProperty(device, DeviceProperty::LowerFilters, filters), 0u);
    EXPECT_EQ(filters, (std::vector<std::u16string>{u"other", u"usbqvrt"}));
    EXPECT_EQ(setup_.readProperty(device, DeviceProperty::UpperFilters, filters), 0u);
    EXPECT_TRUE(filters.empty());

    // An empty list clears the stored filters, as the database node itself shows; hardware ids
    // cannot be written at all.
    EXPECT_EQ(setup_.writeProperty(device, DeviceProperty::LowerFilters, {}), 0u);
    EXPECT_TRUE(database_.readNode(kMousePath).value.lowerFilters.empty());
    EXPECT_EQ(setup_.writeProperty(device, DeviceProperty::HardwareId, {u"x"}),
              uint32_t(kErrorInvalidParameter));
}

// A device from the callback cannot be written or disabled, yet its status can still be read and
// shows no problem.
TEST_F(DeviceSetupTest, RealDevicesAreReadOnly) {
    real_ = {node(u"HID\\VID_046D&PID_C31C\\0003:046D:C31C.0001")};
    const auto device = present().at(0);
    EXPECT_EQ(setup_.writeProperty(device, DeviceProperty::LowerFilters, {u"x"}),
              uint32_t(kErrorAccessDenied));
    EXPECT_EQ(setup_.changeState(device, false), uint32_t(kErrorAccessDenied));
    uint32_t status = 0, problem = 0;
    EXPECT_EQ(setup_.nodeStatus(device, status, problem), 0u);
    EXPECT_EQ(status & kDnHasProblem, 0u);
}

TEST_F(DeviceSetupTest, ProblemAndDisabledNodesReportAProblem) {
    DeviceNode broken = node(kMousePath);
    broken.problem = 10;
    plug(broken);
    const auto device = present().at(0);
    uint32_t status = 0, problem = 0;
    EXPECT_EQ(setup_.nodeStatus(device, status, problem), 0u);
    EXPECT_NE(status & kDnHasProblem, 0u);
    EXPECT_EQ(problem, 10u);

    // The device handle from the earlier listing stays usable: its status is looked up again after
    // the node is rewritten without a problem code.
    broken.problem = 0;
    ASSERT_EQ(database_.putNode(broken), RegStatus::Ok);
    EXPECT_EQ(setup_.nodeStatus(device, status, problem), 0u);
    EXPECT_EQ(status & kDnHasProblem, 0u);
    EXPECT_NE(status & kDnStarted, 0u);

    // Disabling shows as a problem with the disabled code, even though the stored problem is zero.
    EXPECT_EQ(setup_.changeState(device, false), 0u);
    EXPECT_EQ(setup_.nodeStatus(device, status, problem), 0u);
    EXPECT_NE(status & kDnHasProblem, 0u);
    EXPECT_EQ(problem, uint32_t(kCmProbDisabled));
}

TEST_F(DeviceSetupTest, ARestartIsARemovalAndAnArrivalForListeners) {
    plug(node(kMousePath));
    // readDeviceEvents advances offset past what it reads, so the next call sees only the events
    // after the plug.
    uint64_t offset = 0;
    readDeviceEvents(database_.eventsFile(), offset); // the plug
    const auto device = present().at(0);
    EXPECT_EQ(setup_.changeState(device, false), 0u);
    EXPECT_EQ(setup_.changeState(device, false), 0u); // no change, no line
    EXPECT_EQ(setup_.changeState(device, true), 0u);
    const auto events = readDeviceEvents(database_.eventsFile(), offset);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, DeviceEventKind::Removal);
    EXPECT_EQ(events[1].kind, DeviceEventKind::Arrival);
    EXPECT_EQ(events[1].instancePath, kMousePath);
    EXPECT_TRUE(database_.readNode(kMousePath).value.enabled);

    // Once the node is gone from the database, the old handle names no device.
    ASSERT_EQ(database_.removeNode(kMousePath), RegStatus::Ok);
    EXPECT_EQ(setup_.changeState(device, true), uint32_t(kErrorNoSuchDevinst));
}

} // namespace
} // namespace velkoran::platform
