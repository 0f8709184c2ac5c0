/*
 * Tests the virtual mouse's file helpers: device-name checks, the plug lock, memory persistence
 * and the device node descriptions. Each test that touches disk builds MousePaths under its own
 * TempRoot state root, so no two tests share a lock or memory file.
 */
#include "standins/virtualmouse/mouse_files.h"

#include "platform/files.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace velkoran::standins {
namespace {

using velkoran::testing::TempRoot;

TEST(MouseFiles, DeviceNamesThatWouldLeaveTheFolderAreRefused) {
    // Names of letters, digits, dot, dash and underscore pass. So does a 64-character name, while
    // a 65-character one is refused below, which puts the length limit at 64.
    for (const std::string& name :
         std::vector<std::string>{"usbqvrt00001", "a.b-c_D9", std::string(64, 'x')})
        EXPECT_TRUE(isValidDeviceName(name)) << name;
    // Refused names include the empty name, a leading dot, any path separator or parent step,
    // whitespace, control characters and non-ASCII characters.
    for (const std::string& name : std::vector<std::string>{
             "", ".hidden", "..", "a/b", "../x", "a b", "name\n", std::string(65, 'x'), "ä"})
        EXPECT_FALSE(isValidDeviceName(name)) << name;
}

TEST(MouseFiles, OnlyOneHolderOfTheLockAndItsPidIsKnown) {
    TempRoot temp;
    const MousePaths paths(temp.locations().stateRoot, kDefaultDeviceName);
    EXPECT_FALSE(runningMouse(paths));
    pid_t holder = -1;
    std::string error;
    {
        auto lock = PlugLock::acquire(paths, holder, error);
        ASSERT_TRUE(lock) << error;
        EXPECT_EQ(runningMouse(paths), ::getpid());
        // While the first lock object lives, a second acquire fails without setting an error text.
        // It reports the holder's pid through holder, and here both are this process.
        auto second = PlugLock::acquire(paths, holder, error);
        EXPECT_FALSE(second);
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(holder, ::getpid());
    }
    // Leaving the scope destroys the lock, after which no running mouse is found and the lock can
    // be taken again.
    EXPECT_FALSE(runningMouse(paths));
    EXPECT_TRUE(PlugLock::acquire(paths, holder, error));
}

TEST(MouseFiles, MemoryIsBlankUntilStoredAndADamagedFileIsLeftAlone) {
    TempRoot temp;
    const MousePaths paths(temp.locations().stateRoot, kDefaultDeviceName);
    MouseState state;
    state.memory[5] = 9;
    bool stored = true;
    std::string error;
    // A missing memory file is not an error. The load succeeds, clears stored and resets state to
    // a default MouseState, so the byte preset at index 5 is gone.
    ASSERT_TRUE(loadMemory(paths, state, stored, error)) << error;
    EXPECT_FALSE(stored);
    EXPECT_TRUE(state == MouseState{});

    state.memory[4486] = 0x42;
    state.status.applyCount = 3;
    ASSERT_TRUE(saveMemory(paths, state, error)) << error;
    MouseState loaded;
    ASSERT_TRUE(loadMemory(paths, loaded, stored, error)) << error;
    EXPECT_TRUE(stored);
    EXPECT_TRUE(loaded == state);

    { std::ofstream(paths.memory, std::ios::binary | std::ios::trunc) << "not a memory"; }
    EXPECT_FALSE(loadMemory(paths, loaded, stored, error));
    EXPECT_NE(error.find("not a memory file"), std::string::npos);
    std::error_code ec;
    EXPECT_EQ(platform::readFile(paths.memory, ec)->size(), 12u);
}

TEST(MouseFiles, NodesNameTheMouseInBothSetupClasses) {
    const auto nodes = virtualMouseNodes();
    // The USB node comes first and the HID node second, and the HID ids run from the id with REV
    // and MI to the one without REV.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].setupClass, u"USB");
    EXPECT_EQ(nodes[0].hardwareIds.back(), u"USB\\VID_2F1A&PID_0B07");
    EXPECT_EQ(nodes[1].setupClass, u"HIDClass");
    EXPECT_EQ(nodes[1].hardwareIds,
              (std::vector<std::u16string>{u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00",
                                           u"HID\\VID_2F1A&PID_0B07&MI_00"}));
}

} // namespace
} // namespace velkoran::standins
