/*
 * Connects a device name to its driver's Unix-domain stream socket and carries control requests
 * over it as little-endian frames. DeviceHandle::open turns the name into a socket path and
 * connects; control writes a 12-byte header and the input, then either reads the reply at once or,
 * on an overlapped handle, records the output buffer and leaves the reply for overlappedResult.
 * The flags pending_, cancelled_ and broken_, guarded by mutex_, decide what every later call
 * returns, and broken_ is never cleared. ManualResetEvent wraps an eventfd so it can be passed to
 * waitForAny together with completionFd.
 */
#include "platform/device_io.h"

#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace velkoran::platform {

namespace {

// Least significant byte first, whatever the host order: 0x12345678 is stored as 78 56 34 12.
void putU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

uint32_t getU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Writes everything or gives the errno that stopped it.
int sendAll(int fd, const uint8_t* data, std::size_t size) {
    // send may write only part of the buffer, so the loop advances past what went out;
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that would end the process.
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

// Reads exactly `size` bytes; false on end of stream or an error.
bool receiveAll(int fd, uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed the stream; it fails like an error so that a partly received
        // frame is never accepted.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// True once the descriptor is readable, hung up or in error, since waitForAny reports any returned
// event; it blocks without limit until then.
bool waitReadable(int fd) {
    return waitForAny({fd}) == 0;
}

// Connects to a socket path. A path longer than sun_path is reached through
// the descriptor of its folder.
int connectSocket(const std::filesystem::path& path, int& error) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string target = path.string();
    int folder = -1;
    // The path must fit with its terminating NUL, hence >=. A too long path opens its folder, say
    // as descriptor 7, and connects to "/proc/self/fd/7/NAME", which the kernel resolves through
    // that descriptor.
    if (target.size() >= sizeof address.sun_path) {
        folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            error = errno;
            ::close(fd);
            return -1;
        }
        target = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
        // Still too long when the file name alone is long; nothing more can shorten it.
        if (target.size() >= sizeof address.sun_path) {
            error = ENAMETOOLONG;
            ::close(folder);
            ::close(fd);
            return -1;
        }
    }
    std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    // errno is taken before the close calls below, which could overwrite it.
    error = result < 0 ? errno : 0;
    // The folder descriptor is needed only while connecting and is closed on success and failure
    // alike.
    if (folder >= 0)
        ::close(folder);
    if (result < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Only one leading prefix is removed; a second one left in the name still holds backslashes, so
// "\\.\\\.\X" gives an empty name.
std::u16string deviceNameOf(std::u16string_view devicePath) {
    constexpr std::u16string_view prefix = u"\\\\.\\";
    std::u16string_view name = devicePath;
    if (name.substr(0, prefix.size()) == prefix)
        name.remove_prefix(prefix.size());
    if (name.empty() || name == u"." || name == u"..")
        return {};
    for (const char16_t c : name) {
        if (c == u'/' || c == u'\\' || c == 0)
            return {};
    }
    return std::u16string(name);
}

std::filesystem::path deviceSocketPath(const std::filesystem::path& stateRoot,
                                       std::u16string_view devicePath) {
    const std::u16string name = deviceNameOf(devicePath);
    if (name.empty())
        return {};
    return stateRoot / "devices" / toUtf8(name);
}

// --- ManualResetEvent -------------------------------------------------------------

ManualResetEvent::ManualResetEvent(bool initiallySet)
    : fd_(::eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Without a descriptor the object could not be waited on, so construction fails with the
    // errno.
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

ManualResetEvent::~ManualResetEvent() {
    ::close(fd_);
}

void ManualResetEvent::set() {
    // The counter only needs to be non-zero; adding to it again is harmless.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// Reading an eventfd returns its counter and sets it to zero; with EFD_NONBLOCK a read of an unset
// event fails with EAGAIN instead of blocking, so resetting twice does no harm.
void ManualResetEvent::reset() {
    uint64_t value;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
}

// Zero timeout: readable exactly while the counter is non-zero.
bool ManualResetEvent::isSet() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// Only the first 8 descriptors are polled. When several are ready the lowest position wins, and an
// interrupted poll restarts with the full timeout.
int waitForAny(std::initializer_list<int> fds, int timeoutMs) {
    pollfd polls[8];
    const std::size_t count = std::min<std::size_t>(fds.size(), 8);
    std::size_t i = 0;
    for (const int fd : fds) {
        if (i == count)
            break;
        polls[i++] = pollfd{fd, POLLIN, 0};
    }
    for (;;) {
        const int n = ::poll(polls, count, timeoutMs < 0 ? -1 : timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        for (std::size_t k = 0; k < count; ++k) {
            if (polls[k].revents != 0)
                return int(k);
        }
        return -1;
    }
}

// --- DeviceHandle ---------------------------------------------------------------------

DeviceHandle::~DeviceHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::shared_ptr<DeviceHandle> DeviceHandle::open(const std::filesystem::path& stateRoot,
                                                 std::u16string_view devicePath, bool overlapped,
                                                 uint32_t& error) {
    const std::filesystem::path socket = deviceSocketPath(stateRoot, devicePath);
    if (socket.empty()) {
        error = kErrorInvalidName;
        return nullptr;
    }
    int systemError = 0;
    const int fd = connectSocket(socket, systemError);
    if (fd < 0) {
        // Only EACCES and EPERM mean access denied; any other failure, such as no socket file or
        // no listener, reads as file not found.
        error = (systemError == EACCES || systemError == EPERM) ? kErrorAccessDenied
                                                                : kErrorFileNotFound;
        return nullptr;
    }
    error = kErrorSuccess;
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<DeviceHandle>(new DeviceHandle(fd, overlapped));
}

uint32_t DeviceHandle::control(uint32_t code, const void* in, uint32_t inSize, void* out,
                               uint32_t outSize, uint32_t& bytesReturned) {
    bytesReturned = 0;
    // Checked before the lock and before anything is sent, so a refused request leaves the
    // connection in step.
    if ((inSize > 0 && in == nullptr) || (outSize > 0 && out == nullptr) ||
        inSize > kMaxDeviceTransfer || outSize > kMaxDeviceTransfer)
        return kErrorInvalidParameter;
    std::unique_lock lock(mutex_);
    if (broken_)
        return kErrorInvalidHandle;
    // One request at a time: a pending overlapped request blocks new ones until overlappedResult
    // or cancelIo ends it.
    if (pending_)
        return kErrorBusy;
    // With inSize 4 the frame is 16 bytes: code, 4, outSize, then the 4 input bytes.
    std::vector<uint8_t> request(12 + std::size_t(inSize));
    putU32(request.data(), code);
    putU32(request.data() + 4, inSize);
    putU32(request.data() + 8, outSize);
    if (inSize > 0)
        std::memcpy(request.data() + 12, in, inSize);
    // A failed send may have written part of a frame, so the stream can no longer be parsed.
    if (sendAll(fd_, request.data(), request.size()) != 0) {
        broken_ = true;
        return kErrorDeviceNotConnected;
    }
    // The reply stays on the socket; the stored out pointer is written only when overlappedResult
    // reads it.
    if (overlapped_) {
        pending_ = true;
        cancelled_ = false;
        pendingOut_ = out;
        pendingOutSize_ = outSize;
        return kErrorIoPending;
    }
    // A blocking request reads its reply while holding mutex_, so other calls on this handle wait
    // until it arrives.
    return readReply(out, outSize, bytesReturned);
}

// Both callers hold mutex_ while this runs.
uint32_t DeviceHandle::readReply(void* out, uint32_t outSize, uint32_t& bytesReturned) {
    uint8_t header[8];
    if (!receiveAll(fd_, header, sizeof header)) {
        broken_ = true;
        return kErrorDeviceNotConnected;
    }
    const uint32_t error = getU32(header);
    const uint32_t count = getU32(header + 4);
    // With outSize 16, a header announcing 20 bytes breaks the handle before any output is copied.
    if (count > outSize) {
        // The driver answered more than was asked for: nothing after this
        // on the connection can be trusted.
        broken_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        return kErrorGenFailure;
    }
    if (count > 0 && !receiveAll(fd_, static_cast<uint8_t*>(out), count)) {
        broken_ = true;
        return kErrorDeviceNotConnected;
    }
    // The driver's error code is returned as sent, even when output bytes came with it.
    bytesReturned = count;
    return error;
}

uint32_t DeviceHandle::overlappedResult(uint32_t& bytesReturned, bool wait) {
    bytesReturned = 0;
    // Returns on the reply, a hang-up, or the shutdown done by cancelIo or shutdown.
    if (wait) {
        // Wait outside the lock, so that another thread can cancel meanwhile.
        waitReadable(fd_);
    }
    std::unique_lock lock(mutex_);
    // After cancelIo, cancelled_ stays true until the next overlapped request, so each call until
    // then reports aborted; a handle that never had a request gives invalid parameter.
    if (!pending_)
        return cancelled_ ? kErrorOperationAborted : kErrorInvalidParameter;
    if (cancelled_ || broken_) {
        pending_ = false;
        return broken_ && !cancelled_ ? kErrorDeviceNotConnected : kErrorOperationAborted;
    }
    // Leaves pending_ set, so the caller can ask again later.
    if (!wait) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1)
            return kErrorIoIncomplete;
    }
    // Cleared before reading, so a failed read still ends the request.
    pending_ = false;
    return readReply(pendingOut_, pendingOutSize_, bytesReturned);
}

void DeviceHandle::cancelIo() {
    std::unique_lock lock(mutex_);
    if (!pending_)
        return;
    // broken_ stops later requests, since the cancelled reply would be read as theirs; the
    // shutdown wakes a thread waiting in overlappedResult.
    cancelled_ = true;
    pending_ = false;
    broken_ = true;
    ::shutdown(fd_, SHUT_RDWR);
}

// No lock and no flag change; the descriptor stays open until the destructor, so its number is not
// reused while another thread polls it.
void DeviceHandle::shutdown() {
    ::shutdown(fd_, SHUT_RDWR);
}

} // namespace velkoran::platform
