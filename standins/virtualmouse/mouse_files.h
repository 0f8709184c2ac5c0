// Where the virtual mouse keeps its things under the state root, its device
// nodes in the device database, the lock that makes it one per device name,
// and its stored memory.
#pragma once

#include "platform/device_database.h"
#include "standins/virtualmouse/mouse_device.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkoran::standins {

inline constexpr const char* kDefaultDeviceName = "usbqvrt00001";

// Device names become file names: letters, digits, '_', '-' and '.', not
// starting with '.', at most 64 characters.
bool isValidDeviceName(const std::string& name);

struct MousePaths {
    MousePaths(const std::filesystem::path& stateRoot, const std::string& deviceName);
    std::filesystem::path devices; // <root>/devices
    std::filesystem::path socket;  // the device name the host opens
    std::filesystem::path memory;  // stored memory
    std::filesystem::path lock;    // held while plugged; holds the PID
    std::filesystem::path log;     // output of a detached mouse
};

// The device nodes of the virtual mouse: the HID interface the host looks
// for, and its USB parent. Plugging marks the parent present first.
std::vector<platform::DeviceNode> virtualMouseNodes();

// Held by the one process that serves a device name. Released when destroyed
// or when the process ends, however it ends.
class PlugLock {
public:
    // Nothing when another process holds the lock (`holder` then has its
    // PID, 0 if unknown) or the lock file cannot be made (`error`).
    static std::optional<PlugLock> acquire(const MousePaths& paths, pid_t& holder,
                                           std::string& error);
    PlugLock(PlugLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    PlugLock& operator=(PlugLock&&) = delete;
    ~PlugLock();

private:
    explicit PlugLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The PID of the process that serves the device name, if one does.
std::optional<pid_t> runningMouse(const MousePaths& paths);

// Loads the stored memory. A missing file gives a blank memory with `stored`
// false; a damaged one is an error, so that nothing overwrites it unseen.
bool loadMemory(const MousePaths& paths, MouseState& state, bool& stored, std::string& error);
// Replaces the stored memory atomically.
bool saveMemory(const MousePaths& paths, const MouseState& state, std::string& error);

} // namespace velkoran::standins
