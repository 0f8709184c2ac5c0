// The virtual mouse as its filter driver sees it: the mouse memory, the
// request format of the driver's one control code, and the answers it gives.
// No Qt and no I/O here, so the whole request path can be tested and fuzzed
// on its own.
//
// Wire framing of the device socket (little-endian):
//   request = control code (u32), input length (u32), output length (u32),
//             input bytes
//   reply   = Windows error code (u32, 0 = success), bytes returned (u32),
//             output bytes (exactly "bytes returned" of them)
//
// The one control code 0x80004000 takes a 2059-byte request as input and as
// output:
//   0..2    header 0x16 0x10 0x00
//   3..10   command block: command, then seven parameter bytes
//   11..    payload (2048 bytes; data of command 2)
// Commands:
//   2  write memory: address (u16), length (u16), 0xFA 0xFA 0xFA; payload
//      holds the data
//   1  take over: P1, P2, then five zero bytes
//   6  write session: stage (0 opens, 1 closes), then six zero bytes
#pragma once

#include "platform/device_io.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velkoran::standins {

inline constexpr uint32_t kMouseControlCode = 0x80004000;
inline constexpr std::size_t kRequestSize = 2059;
inline constexpr std::size_t kCommandOffset = 3;
inline constexpr std::size_t kPayloadOffset = 11;
inline constexpr std::size_t kMaxPayload = 2048;
// A frame announcing more input than this is garbage: it is answered and the
// connection is closed instead of buffering it.
inline constexpr std::size_t kMaxFrameInput = 64 * 1024;
inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::size_t kReplyHeaderSize = 8;

// The mouse memory. The map ends with the LED block of Mode2 at 4481..4486;
// the memory is a little larger, and the rest stays unused.
inline constexpr std::size_t kMemorySize = 4608;

// The three bytes every request starts with, and the filler of bytes 5..7 of
// a memory write's command block.
inline constexpr uint8_t kRequestHeader[3] = {0x16, 0x10, 0x00};
inline constexpr uint8_t kWriteFiller = 0xFA;

// Answers carry the Windows error codes of the platform's device calls:
// kErrorInvalidFunction for an unknown control code, kErrorInvalidParameter
// for a malformed request, kErrorGenFailure when the device refuses (fault
// injection, or memory it could not store).
using platform::DeviceError;

// What the device has been told besides the memory bytes.
//
// The sequence faults are counted, not refused: a host may write the active
// slot and send the take-over command without a write session (the
// configuration window's slot buttons do), so the mouse takes them. Apply
// opens a session, writes, closes it and only then takes over, once; a
// round trip checks that it left all three counts at 0.
struct DeviceStatus {
    uint32_t memoryWrites = 0;   // completed command 2 requests
    uint32_t sessionsOpened = 0; // command 6 stage 0
    uint32_t sessionsClosed = 0; // command 6 stage 1
    uint32_t applyCount = 0;     // command 1
    uint8_t sessionOpen = 0;
    uint8_t lastApplyP1 = 0;
    uint8_t lastApplyP2 = 0;
    uint32_t writesOutsideSession = 0;  // command 2 while no session was open
    uint32_t applyWhileSessionOpen = 0; // command 1 while a session was open
    uint32_t sessionsOpenedTwice = 0;   // command 6 stage 0 while one was open
    bool operator==(const DeviceStatus&) const = default;
};

struct MouseState {
    std::array<uint8_t, kMemorySize> memory{};
    DeviceStatus status;
    bool operator==(const MouseState&) const = default;
};

struct Frame {
    uint32_t controlCode = 0;
    uint32_t outputLength = 0;
    std::vector<uint8_t> input;
};

struct Reply {
    DeviceError error = platform::kErrorSuccess;
    std::vector<uint8_t> output;
};

// The reply as it goes on the wire.
std::vector<uint8_t> encodeReply(const Reply& reply);

// Cuts a byte stream into frames.
class FrameDecoder {
public:
    enum class Result { NeedMore, Frame, Oversized };

    void feed(std::span<const uint8_t> bytes);
    // Takes the next complete frame out of the buffer. Oversized: the frame
    // announces more than kMaxFrameInput input bytes; the stream cannot be
    // resynchronised and must be closed after answering.
    Result next(Frame& frame);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::vector<uint8_t> buffer_;
    std::size_t start_ = 0;
};

// The device: memory, status and the answers to requests. Faults that are
// about the request itself (refusing) live here; timing faults are the
// server's.
class MouseDevice {
public:
    MouseDevice() = default;
    explicit MouseDevice(const MouseState& state) : state_(state) {}

    Reply handle(const Frame& frame);

    const MouseState& state() const { return state_; }
    void clear();

    // Answer every request with ERROR_GEN_FAILURE and change nothing.
    void setRefuseAll(bool refuse) { refuseAll_ = refuse; }
    // Answer only request number `number` (from 1, counted over the life of
    // the device; 0: none) with `error` and change nothing for it; the mouse
    // stays connected and takes the requests after it.
    void setRefuseRequest(uint64_t number, DeviceError error = platform::kErrorGenFailure) {
        refuseRequest_ = number;
        refuseError_ = error;
    }
    uint64_t requestsAnswered() const { return requestsAnswered_; }

    // The state changed since it was last stored. It is due to be stored
    // when no write session is open, or when the device was told to take
    // over what was written (command 1), so that a stored memory never holds
    // half of a session unless the host asked for it.
    bool dirty() const { return dirty_; }
    bool persistDue() const { return dirty_ && (!state_.status.sessionOpen || applySeen_); }
    void markPersisted() {
        dirty_ = false;
        applySeen_ = false;
    }

private:
    DeviceError execute(std::span<const uint8_t> request);

    MouseState state_;
    bool refuseAll_ = false;
    uint64_t refuseRequest_ = 0;
    DeviceError refuseError_ = platform::kErrorGenFailure;
    bool dirty_ = false;
    bool applySeen_ = false;
    uint64_t requestsAnswered_ = 0;
};

// Feeds a whole byte stream through a decoder and a device and gives the
// reply bytes, as one connection would. Stops after an oversized frame
// (`closed` set). The fuzz target and its deterministic twin use this.
std::vector<uint8_t> serveStream(MouseDevice& device, std::span<const uint8_t> bytes,
                                 bool* closed = nullptr);

// Stored form of a MouseState: a 64-byte header (magic "VLKVMEM1", memory
// size, status fields; the sequence fault counts at 32, zero in files of
// before them), then the memory bytes.
std::vector<uint8_t> serializeState(const MouseState& state);
std::optional<MouseState> deserializeState(std::span<const uint8_t> bytes);

} // namespace velkoran::standins
