/*
 * Lays out the mouse's files under the state root, describes its two device nodes, and keeps one
 * serving process per device name through an flock on the lock file, which also records that
 * process's PID. acquire takes the lock exclusively and writes the PID; runningMouse probes it
 * with a shared lock to learn whether a server is running. loadMemory and saveMemory read and
 * atomically replace the stored MouseState.
 */
#include "standins/virtualmouse/mouse_files.h"

#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velkoran::standins {

namespace {

// Reads at most 31 bytes from offset 0, so the zeroed buffer stays terminated; strtol stops at the
// newline acquire writes. Empty, non-numeric or non-positive text gives nothing.
std::optional<pid_t> readPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

} // namespace

bool isValidDeviceName(const std::string& name) {
    // Rejecting a leading '.' keeps out "." and ".." and hidden names; the character loop keeps
    // out '/'.
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

// Members initialise in declaration order, so devices must stay declared before the paths built
// from it.
MousePaths::MousePaths(const fs::path& stateRoot, const std::string& deviceName)
    : devices(stateRoot / "devices"), socket(devices / deviceName),
      memory(devices / (deviceName + ".memory")), lock(devices / (deviceName + ".lock")),
      log(devices / (deviceName + ".log")) {}

// The USB parent comes first in the result and the HID interface second.
std::vector<platform::DeviceNode> virtualMouseNodes() {
    platform::DeviceNode usb;
    usb.instancePath = u"USB\\VID_2F1A&PID_0B07\\VIRTUAL_0001";
    usb.hardwareIds = {u"USB\\VID_2F1A&PID_0B07&REV_0100", u"USB\\VID_2F1A&PID_0B07"};
    usb.compatibleIds = {u"USB\\Class_03&SubClass_01&Prot_02", u"USB\\Class_03&SubClass_01",
                         u"USB\\Class_03"};
    usb.setupClass = u"USB";
    usb.classGuid = u"{36FC9E60-C465-11CF-8056-444553540000}";
    usb.description = u"USB input device (virtual gaming mouse)";

    platform::DeviceNode hid;
    hid.instancePath = u"HID\\VID_2F1A&PID_0B07&MI_00\\VIRTUAL_0001";
    hid.hardwareIds = {u"HID\\VID_2F1A&PID_0B07&REV_0100&MI_00", u"HID\\VID_2F1A&PID_0B07&MI_00"};
    hid.compatibleIds = {u"HID_DEVICE_SYSTEM_MOUSE", u"HID_DEVICE_UP:0001_U:0002", u"HID_DEVICE"};
    hid.setupClass = std::u16string(platform::kHidClassName);
    hid.classGuid = std::u16string(platform::kHidClassGuid);
    hid.description = u"HID-compliant mouse (virtual gaming mouse)";
    return {usb, hid};
}

std::optional<PlugLock> PlugLock::acquire(const MousePaths& paths, pid_t& holder,
                                          std::string& error) {
    holder = 0;
    std::error_code ec;
    // Errors here are ignored; a missing directory shows up as the open failure below.
    fs::create_directories(paths.devices, ec);
    const int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + paths.lock.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Non-blocking: a held lock fails with EWOULDBLOCK, and holder gets the PID its owner wrote (0
    // if unreadable) while error is left as it was.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            holder = readPid(fd).value_or(0);
        else
            error = "cannot lock " + paths.lock.string() + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncates first, so a shorter PID leaves no digits of an earlier, longer one behind.
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        error = "cannot write " + paths.lock.string() + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    // The descriptor, and with it the lock, now belongs to the PlugLock; the lock lasts until that
    // descriptor is closed.
    return PlugLock(fd);
}

PlugLock::~PlugLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<pid_t> runningMouse(const MousePaths& paths) {
    const int fd = ::open(paths.lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<pid_t> pid;
    // A shared lock succeeds only while no one holds the exclusive one; then nothing is returned,
    // and closing the descriptor drops the probe lock. A missing lock file also gives nothing.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        pid = readPid(fd).value_or(0);
    ::close(fd);
    return pid;
}

bool loadMemory(const MousePaths& paths, MouseState& state, bool& stored, std::string& error) {
    std::error_code ec;
    auto bytes = platform::readFile(paths.memory, ec);
    if (!bytes) {
        // Only a missing file counts as a blank mouse; any other read error is reported.
        if (ec == std::errc::no_such_file_or_directory) {
            state = MouseState{};
            stored = false;
            return true;
        }
        error = "cannot read " + paths.memory.string() + ": " + ec.message();
        return false;
    }
    auto loaded = deserializeState(*bytes);
    if (!loaded) {
        error = paths.memory.string() +
                " is not a memory file of the virtual mouse (reset the mouse to start afresh)";
        return false;
    }
    state = *loaded;
    stored = true;
    return true;
}

bool saveMemory(const MousePaths& paths, const MouseState& state, std::string& error) {
    std::error_code ec;
    // Directory errors are ignored here; the replace below reports the failure.
    fs::create_directories(paths.devices, ec);
    const auto bytes = serializeState(state);
    ec = platform::replaceFileAtomically(paths.memory, bytes, 0644);
    if (ec) {
        error = "cannot store " + paths.memory.string() + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace velkoran::standins
