// Device I/O: opening a driver's device name, control requests to it,
// overlapped requests that can be cancelled, and closing; with the
// manual-reset events that readers wait on.
//
// A device name "\\.\NAME" is served on Linux by the device's driver as the
// Unix-domain stream socket <root>/devices/NAME. One connection is one open
// handle; requests go one at a time. Framing, little-endian:
//   request: control code (u32), input length (u32), output length (u32),
//            input bytes
//   reply:   Windows error code (u32, 0 = success), bytes returned (u32),
//            output bytes (exactly as many as returned)
// Results are Windows error codes, as the device calls give them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velkoran::platform {

// Windows error codes of the device calls: what the programs get from
// opening a device name and from a control request, and what a driver (the
// virtual mouse) answers. The one list of them; callers that word an error
// for the user take the code, never a text.
enum DeviceError : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2, // the device name does not open
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotReady = 21,         // the device name cannot be opened for a request
    kErrorGenFailure = 31,       // the device refuses the request
    kErrorInvalidParameter = 87, // the request is malformed
    kErrorInvalidName = 123,
    kErrorBusy = 170,
    kErrorOperationAborted = 995,
    kErrorIoIncomplete = 996,
    kErrorIoPending = 997,
    kErrorDeviceNotConnected = 1167, // the device went away during the request
};

// True for the answers that mean the device is gone (2, 21, 1167): nothing
// sent after them can reach it. Any other failure comes from a device that
// is still there and may take further requests.
constexpr bool isDeviceGone(uint32_t error) {
    return error == kErrorFileNotFound || error == kErrorNotReady ||
           error == kErrorDeviceNotConnected;
}

// The largest input or output a request may carry; a larger length is refused
// on both sides of the socket (ERROR_INVALID_PARAMETER).
inline constexpr uint32_t kMaxDeviceTransfer = 1u << 20;

// The device name of a path: "\\.\NAME" gives NAME, a bare NAME stays. Empty
// when the name cannot be a device name (empty, ".", "..", or holding a
// folder separator or NUL), so a name from a settings file never reaches
// outside the devices folder.
std::u16string deviceNameOf(std::u16string_view devicePath);

// The socket that serves a device name: <root>/devices/NAME. Empty when the
// name is not a device name.
std::filesystem::path deviceSocketPath(const std::filesystem::path& stateRoot,
                                       std::u16string_view devicePath);

// A manual-reset event: set stays set until reset; waiters are not counted.
// It can be waited on together with a device handle.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false);
    ~ManualResetEvent();
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void set();
    void reset();
    bool isSet() const;
    int fd() const { return fd_; } // readable while set

private:
    int fd_ = -1;
};

// Waits until one of the file descriptors is readable (or hung up) and gives
// its position; -1 when `timeoutMs` (>= 0) passed first. A negative timeout
// waits without limit.
int waitForAny(std::initializer_list<int> fds, int timeoutMs = -1);

// An open device handle. Thread-safe: one request may be in flight while
// another thread cancels it or closes the handle.
class DeviceHandle {
public:
    ~DeviceHandle();
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    // CreateFileW of a device path with or without overlapped I/O. Nothing
    // and `error` set when the name does not open: 2 when nothing serves it,
    // 5 when access is denied, 123 when it is not a device name.
    static std::shared_ptr<DeviceHandle> open(const std::filesystem::path& stateRoot,
                                              std::u16string_view devicePath, bool overlapped,
                                              uint32_t& error);

    bool overlapped() const { return overlapped_; }

    // DeviceIoControl. On a handle without overlapped I/O it blocks until the
    // driver answers and copies the answer into `out` (at most outSize bytes).
    // On an overlapped handle it sends the request and gives 997
    // (ERROR_IO_PENDING); `out` must then stay valid until the request is
    // complete, and overlappedResult() finishes it. A driver that goes away
    // during a request gives 1167; a reply that breaks the framing gives 31
    // and the handle is unusable from then on.
    uint32_t control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                     uint32_t& bytesReturned);

    // Readable when the answer of the pending request has arrived (or the
    // driver went away): the "event" of the overlapped record.
    int completionFd() const { return fd_; }

    // GetOverlappedResult: the result of the pending request. Without `wait`
    // it gives 996 (ERROR_IO_INCOMPLETE) while the answer is still out; with
    // `wait` it blocks until it arrives. A cancelled request gives 995.
    uint32_t overlappedResult(uint32_t& bytesReturned, bool wait);

    // CancelIo: the pending request ends with 995. Its answer would still
    // arrive on the connection in place of the next one, so the connection is
    // shut down: later requests on this handle give 6.
    void cancelIo();

    // Shuts the connection down without releasing the descriptor (which the
    // last owner releases), so a thread waiting on completionFd() wakes up.
    void shutdown();

private:
    DeviceHandle(int fd, bool overlapped) : fd_(fd), overlapped_(overlapped) {}
    uint32_t readReply(void* out, uint32_t outSize, uint32_t& bytesReturned);

    std::mutex mutex_;
    int fd_ = -1;
    bool overlapped_ = false;
    bool broken_ = false;
    bool pending_ = false;
    bool cancelled_ = false;
    void* pendingOut_ = nullptr;
    uint32_t pendingOutSize_ = 0;
};

} // namespace velkoran::platform
