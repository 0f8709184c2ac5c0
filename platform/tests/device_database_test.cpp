/*
 * Exercises DeviceDatabase against a registry on a fresh temporary state root: where nodes land in
 * the LocalMachine Enum tree, how presence changes become lines in the events file, and how those
 * lines are read back. The fixture shares one state root between registry_ and database_.
 * newEvents reads through offset_, and the tests rely on each call returning only the lines
 * appended since the previous call. The cases cover updates that keep presence and filters,
 * listing order, invalid instance paths, a reader facing broken or partial lines, and concurrent
 * appends from forked processes.
 */
#include "platform/device_database.h"

#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace velkoran::platform {
namespace {

using testing::TempRoot;

// An instance path has exactly three non-empty parts separated by backslashes; the invalid paths
// tested below break that rule.
const std::u16string kMousePath = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";

DeviceNode mouseNode() {
    DeviceNode node;
    node.instancePath = kMousePath;
    node.hardwareIds = {u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00", u"HID\\VID_2F1A&PID_0B07&MI_00"};
    node.compatibleIds = {u"HID_DEVICE_SYSTEM_MOUSE", u"HID_DEVICE"};
    node.setupClass = std::u16string(kHidClassName);
    node.classGuid = std::u16string(kHidClassGuid);
    node.description = u"Virtual gaming mouse";
    return node;
}

class DeviceDatabaseTest : public ::testing::Test {
protected:
    // Each call starts where the last one stopped, so a test can drain earlier events by calling
    // this and ignoring the result.
    std::vector<DeviceEventLine> newEvents() {
        return readDeviceEvents(database_.eventsFile(), offset_);
    }

    // Declared first so the temporary root exists before registry_ and database_ are built from
    // its state root.
    TempRoot temp_;
    Registry registry_{temp_.locations().stateRoot};
    DeviceDatabase database_{registry_, temp_.locations().stateRoot};
    uint64_t offset_ = 0;
};

TEST_F(DeviceDatabaseTest, NodeIsStoredWhereTheRegistryKeepsDeviceNodes) {
    ASSERT_EQ(database_.putNode(mouseNode()), RegStatus::Ok);
    auto key = registry_.openKey(
        Hive::LocalMachine,
        u"SYSTEM\\CurrentControlSet\\Enum\\HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readMultiString(u"HardwareID").value, mouseNode().hardwareIds);
    EXPECT_EQ(key->readString(u"Class").value, u"HIDClass");
    EXPECT_EQ(key->readString(u"ClassGUID").value, u"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}");
    // A freshly put node is not present, has problem 0 and is enabled, and no LowerFilters value
    // is written until filters are set.
    EXPECT_EQ(key->readDWord(u"Present").value, 0u);
    EXPECT_EQ(key->readDWord(u"Problem").value, 0u);
    EXPECT_EQ(key->readDWord(u"Enabled").value, 1u);
    EXPECT_FALSE(key->valueInfo(u"LowerFilters").ok());

    auto node = database_.readNode(kMousePath);
    ASSERT_TRUE(node.ok());
    EXPECT_EQ(node.value.instancePath, kMousePath);
    EXPECT_EQ(node.value.compatibleIds, mouseNode().compatibleIds);
    EXPECT_EQ(node.value.description, u"Virtual gaming mouse");
    EXPECT_FALSE(node.value.present);
}

TEST_F(DeviceDatabaseTest, PlugAndUnplugSignalOnceEachAndListOnlyPresentNodes) {
    ASSERT_EQ(database_.putNode(mouseNode()), RegStatus::Ok);
    EXPECT_TRUE(database_.presentNodes(kHidClassName).value.empty());
    EXPECT_TRUE(newEvents().empty());

    ASSERT_EQ(database_.setPresent(kMousePath, true), RegStatus::Ok);
    // Setting the same presence twice appends only one line, which is why exactly one event is
    // expected below.
    ASSERT_EQ(database_.setPresent(kMousePath, true), RegStatus::Ok); // no change, no line
    auto events = newEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DeviceEventKind::Arrival);
    EXPECT_EQ(events[0].instancePath, kMousePath);

    // The class name matches regardless of case, and an empty class lists present nodes of every
    // class.
    auto present = database_.presentNodes(u"hidclass");
    ASSERT_TRUE(present.ok());
    ASSERT_EQ(present.value.size(), 1u);
    EXPECT_EQ(present.value[0].hardwareIds, mouseNode().hardwareIds);
    EXPECT_TRUE(database_.presentNodes(u"Keyboard").value.empty());
    EXPECT_EQ(database_.presentNodes(u"").value.size(), 1u);

    ASSERT_EQ(database_.setPresent(kMousePath, false), RegStatus::Ok);
    events = newEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DeviceEventKind::Removal);
    EXPECT_TRUE(database_.presentNodes(kHidClassName).value.empty());

    // A device restarting after a crash announces itself again.
    ASSERT_EQ(database_.setPresent(kMousePath, false, true), RegStatus::Ok);
    EXPECT_EQ(newEvents().size(), 1u);
}

TEST_F(DeviceDatabaseTest, UpdatingANodeKeepsPresenceAndFilters) {
    ASSERT_EQ(database_.putNode(mouseNode()), RegStatus::Ok);
    ASSERT_EQ(database_.setPresent(kMousePath, true), RegStatus::Ok);
    // false selects the lower filters and true the upper ones, as the assertions on lowerFilters
    // and upperFilters below show.
    ASSERT_EQ(database_.setFilters(kMousePath, false, {u"vrokflt"}), RegStatus::Ok);
    ASSERT_EQ(database_.setFilters(kMousePath, true, {u"a", u"b"}), RegStatus::Ok);

    DeviceNode changed = mouseNode();
    changed.description = u"Renamed";
    changed.problem = 28;
    changed.enabled = false;
    // putNode replaces the description, problem and enabled flag, but leaves the presence and both
    // filter lists set earlier.
    ASSERT_EQ(database_.putNode(changed), RegStatus::Ok);

    auto node = database_.readNode(kMousePath);
    ASSERT_TRUE(node.ok());
    EXPECT_TRUE(node.value.present);
    EXPECT_EQ(node.value.description, u"Renamed");
    EXPECT_EQ(node.value.problem, 28u);
    EXPECT_FALSE(node.value.enabled);
    EXPECT_EQ(node.value.lowerFilters, std::vector<std::u16string>{u"vrokflt"});
    EXPECT_EQ(node.value.upperFilters, (std::vector<std::u16string>{u"a", u"b"}));

    ASSERT_EQ(database_.setFilters(kMousePath, false, {}), RegStatus::Ok);
    // Clearing filters that are already empty still succeeds.
    ASSERT_EQ(database_.setFilters(kMousePath, false, {}), RegStatus::Ok);
    EXPECT_TRUE(database_.readNode(kMousePath).value.lowerFilters.empty());
}

TEST_F(DeviceDatabaseTest, SeveralNodesAreListedInInstancePathOrder) {
    const std::vector<std::u16string> paths = {
        u"USB\\VID_2F1A&PID_0B07\\VIRTUAL_0001",
        u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0002",
        kMousePath,
    };
    for (const auto& path : paths) {
        DeviceNode node = mouseNode();
        node.instancePath = path;
        ASSERT_EQ(database_.putNode(node), RegStatus::Ok);
        ASSERT_EQ(database_.setPresent(path, true), RegStatus::Ok);
    }
    auto present = database_.presentNodes(kHidClassName);
    ASSERT_EQ(present.value.size(), 3u);
    // Sorted by instance path: the two HID paths come before the USB one, and VIRTUAL_0001 comes
    // before VIRTUAL_0002, reversing the order of the list.
    EXPECT_EQ(present.value[0].instancePath, paths[2]);
    EXPECT_EQ(present.value[1].instancePath, paths[1]);
    EXPECT_EQ(present.value[2].instancePath, paths[0]);
    EXPECT_EQ(newEvents().size(), 3u);
}

TEST_F(DeviceDatabaseTest, RemovingAPresentNodeSignalsItsRemoval) {
    ASSERT_EQ(database_.putNode(mouseNode()), RegStatus::Ok);
    ASSERT_EQ(database_.setPresent(kMousePath, true), RegStatus::Ok);
    // Drains the arrival line so that only the removal is counted below.
    newEvents();
    ASSERT_EQ(database_.removeNode(kMousePath), RegStatus::Ok);
    auto events = newEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DeviceEventKind::Removal);
    EXPECT_EQ(database_.readNode(kMousePath).status, RegStatus::NotFound);
    // A second remove of the same path finds nothing and reports NotFound.
    EXPECT_EQ(database_.removeNode(kMousePath), RegStatus::NotFound);
    EXPECT_TRUE(database_.presentNodes(u"").value.empty());
}

TEST_F(DeviceDatabaseTest, BadInstancePathsAndMissingNodesAreErrors) {
    // Covers an empty path, one part, two parts, an empty middle part and four parts.
    for (const std::u16string path : {u"", u"HID", u"HID\\X", u"HID\\\\X", u"A\\B\\C\\D"}) {
        DeviceNode node = mouseNode();
        node.instancePath = path;
        EXPECT_EQ(database_.putNode(node), RegStatus::InvalidArgument);
        EXPECT_EQ(database_.setPresent(path, true), RegStatus::InvalidArgument);
    }
    EXPECT_EQ(database_.setPresent(kMousePath, true), RegStatus::NotFound);
    EXPECT_EQ(database_.setFilters(kMousePath, true, {u"x"}), RegStatus::NotFound);
    EXPECT_EQ(database_.readNode(kMousePath).status, RegStatus::NotFound);
    // Nothing in the database yet at all.
    EXPECT_TRUE(database_.presentNodes(kHidClassName).ok());
    // Failed calls append nothing, so the events file is never created.
    EXPECT_FALSE(std::filesystem::exists(database_.eventsFile()));
}

TEST_F(DeviceDatabaseTest, EventReaderTakesOnlyCompleteValidLines) {
    std::filesystem::create_directories(database_.eventsFile().parent_path());
    {
        std::ofstream out(database_.eventsFile(), std::ios::binary);
        // Of these six lines only the first and fifth are complete and valid. The garbage line,
        // the removal with no path and the 5000-character line are skipped, and the last has no
        // newline yet.
        out << "arrival A\\B\\C\n"
            << "garbage line\n"
            << "removal \n"
            << std::string(5000, 'x') << "\n"
            << "removal A\\B\\C\n"
            << "arrival D\\E"; // still being written
    }
    auto events = newEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, DeviceEventKind::Arrival);
    EXPECT_EQ(events[1].kind, DeviceEventKind::Removal);
    EXPECT_EQ(events[1].instancePath, u"A\\B\\C");
    {
        std::ofstream out(database_.eventsFile(), std::ios::binary | std::ios::app);
        // Completing the half-written line makes it readable, so the reader's offset must have
        // stopped before "arrival D\E" rather than after it.
        out << "\\F\n";
    }
    events = newEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].instancePath, u"D\\E\\F");
    EXPECT_TRUE(newEvents().empty());

    // A replaced, shorter file is read from its start.
    {
        // The truncated file is shorter than the stored offset, which makes the reader start again
        // from the beginning.
        std::ofstream out(database_.eventsFile(), std::ios::binary | std::ios::trunc);
        out << "removal X\\Y\\Z\n";
    }
    events = newEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].instancePath, u"X\\Y\\Z");
}

TEST_F(DeviceDatabaseTest, LinesOfManyProcessesNeverInterleave) {
    constexpr int kProcesses = 4;
    constexpr int kLines = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each child writes its own letter after "HID\DEV_" and pads the path to 310
            // characters (8 + 1 + 1 + 300), so a torn or mixed line shows up as a wrong length or
            // wrong content.
            std::u16string path = u"HID\\DEV_" + std::u16string(1, char16_t(u'A' + p)) + u"\\" +
                                  std::u16string(300, u'x');
            bool ok = true;
            for (int i = 0; i < kLines; ++i)
                ok = database_.appendEvent(DeviceEventKind::Arrival, path) && ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto events = newEvents();
    // All 800 lines must come back as separate, intact events.
    ASSERT_EQ(events.size(), std::size_t(kProcesses * kLines));
    for (const auto& event : events) {
        ASSERT_EQ(event.instancePath.size(), 310u);
        EXPECT_EQ(event.instancePath.substr(0, 8), u"HID\\DEV_");
        // substr(9) skips the 8-character prefix and the child's letter.
        EXPECT_EQ(event.instancePath.substr(9), u"\\" + std::u16string(300, u'x'));
    }
}

} // namespace
} // namespace velkoran::platform
