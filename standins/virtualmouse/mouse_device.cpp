/*
 * Emulates the mouse's side of the device socket. FrameDecoder cuts the incoming byte stream into
 * frames, and MouseDevice::handle checks each frame and passes well-formed requests to execute,
 * which changes the memory and the status counters. encodeReply then turns each answer into reply
 * bytes, and serveStream chains these steps over one whole stream. serializeState and
 * deserializeState convert a MouseState to and from its stored form: a 64-byte header followed by
 * the memory bytes, with every integer little-endian.
 */
#include "standins/virtualmouse/mouse_device.h"

#include <algorithm>
#include <cstring>

namespace velkoran::standins {

namespace {

constexpr char kStateMagic[8] = {'V', 'L', 'K', 'V', 'M', 'E', 'M', '1'};
constexpr std::size_t kStateHeaderSize = 64;

// Little-endian u32 from four bytes; the caller must make sure four bytes are readable at p.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Appends value little-endian: 0x01020304 gives the bytes 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Also true for an empty span; used to check the zero parameter bytes of command blocks.
bool allZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

} // namespace

// Wire form is the error code, the output length, then the output; a failed reply has no output,
// so it is just the 8-byte header.
std::vector<uint8_t> encodeReply(const Reply& reply) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kReplyHeaderSize + reply.output.size());
    putU32(bytes, static_cast<uint32_t>(reply.error));
    putU32(bytes, static_cast<uint32_t>(reply.output.size()));
    bytes.insert(bytes.end(), reply.output.begin(), reply.output.end());
    return bytes;
}

void FrameDecoder::feed(std::span<const uint8_t> bytes) {
    // Drop what was consumed before growing, so a long-lived connection does
    // not keep every byte it ever received.
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 4096) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

FrameDecoder::Result FrameDecoder::next(Frame& frame) {
    if (buffered() < kFrameHeaderSize)
        return Result::NeedMore;
    const uint8_t* head = buffer_.data() + start_;
    // The announced length is checked before the frame is complete, so an oversized frame is
    // reported at once without waiting for its bytes; nothing is consumed, which is why the stream
    // cannot go on.
    const uint32_t inputLength = readU32(head + 4);
    if (inputLength > kMaxFrameInput)
        return Result::Oversized;
    if (buffered() < kFrameHeaderSize + inputLength)
        return Result::NeedMore;
    frame.controlCode = readU32(head);
    frame.outputLength = readU32(head + 8);
    frame.input.assign(head + kFrameHeaderSize, head + kFrameHeaderSize + inputLength);
    // Consumes header plus input only; a 12-byte frame with input length 0 is already complete.
    start_ += kFrameHeaderSize + inputLength;
    return Result::Frame;
}

void MouseDevice::clear() {
    state_ = MouseState{};
    dirty_ = true;
    applySeen_ = false;
}

Reply MouseDevice::handle(const Frame& frame) {
    // Counted before the refusal checks, so the first request is number 1 and refused requests
    // count too, as setRefuseRequest expects.
    ++requestsAnswered_;
    Reply reply;
    // Injected faults come first, so a refused request changes nothing even when well formed; both
    // sizes must be exactly 2059 before execute may read its fixed offsets.
    if (refuseAll_) {
        reply.error = platform::kErrorGenFailure;
    } else if (refuseRequest_ != 0 && requestsAnswered_ == refuseRequest_) {
        reply.error = refuseError_;
    } else if (frame.controlCode != kMouseControlCode) {
        reply.error = platform::kErrorInvalidFunction;
    } else if (frame.input.size() != kRequestSize || frame.outputLength != kRequestSize) {
        reply.error = platform::kErrorInvalidParameter;
    } else {
        reply.error = execute(frame.input);
    }
    // The driver hands the request buffer back; nothing reads it.
    if (reply.error == platform::kErrorSuccess)
        reply.output = frame.input;
    return reply;
}

// Every rejection returns before any change, so a malformed command leaves the memory, the
// counters and dirty_ untouched.
DeviceError MouseDevice::execute(std::span<const uint8_t> request) {
    if (!std::equal(std::begin(kRequestHeader), std::end(kRequestHeader), request.begin()))
        return platform::kErrorInvalidParameter;
    const auto block = request.subspan(kCommandOffset, 8);
    DeviceStatus& status = state_.status;
    switch (block[0]) {
    case 2: {
        // Address and length are little-endian u16s in bytes 1..4; bytes 40 00 10 00 write 16
        // bytes at 64.
        const std::size_t address = block[1] | std::size_t(block[2]) << 8;
        const std::size_t length = block[3] | std::size_t(block[4]) << 8;
        if (block[5] != kWriteFiller || block[6] != kWriteFiller || block[7] != kWriteFiller)
            return platform::kErrorInvalidParameter;
        // A length of at most 2048 keeps the copy inside the payload, and the sum keeps it inside
        // memory: address 4600 with length 16 gives 4616 and is refused. A length of 0 passes and
        // only counts a write.
        if (length > kMaxPayload || address + length > kMemorySize)
            return platform::kErrorInvalidParameter;
        std::copy_n(request.begin() + kPayloadOffset, length, state_.memory.begin() + address);
        ++status.memoryWrites;
        if (!status.sessionOpen)
            ++status.writesOutsideSession;
        break;
    }
    // P1 and P2 are kept, and applySeen_ lets persistDue store the state even while a session is
    // open.
    case 1:
        if (!allZero(block.subspan(3)))
            return platform::kErrorInvalidParameter;
        ++status.applyCount;
        if (status.sessionOpen)
            ++status.applyWhileSessionOpen;
        status.lastApplyP1 = block[1];
        status.lastApplyP2 = block[2];
        applySeen_ = true;
        break;
    case 6:
        if (block[1] > 1 || !allZero(block.subspan(2)))
            return platform::kErrorInvalidParameter;
        // Closing without an open session is accepted and only counted in sessionsClosed.
        if (block[1] == 0) {
            ++status.sessionsOpened;
            if (status.sessionOpen)
                ++status.sessionsOpenedTwice;
            status.sessionOpen = 1;
        } else {
            ++status.sessionsClosed;
            status.sessionOpen = 0;
        }
        break;
    default:
        return platform::kErrorInvalidParameter;
    }
    // Every accepted command marks the state dirty, including those that change only counters.
    dirty_ = true;
    return platform::kErrorSuccess;
}

// A fresh decoder is used, so a frame left incomplete at the end of bytes gets no reply.
std::vector<uint8_t> serveStream(MouseDevice& device, std::span<const uint8_t> bytes,
                                 bool* closed) {
    FrameDecoder decoder;
    decoder.feed(bytes);
    std::vector<uint8_t> out;
    Frame frame;
    while (true) {
        const auto result = decoder.next(frame);
        if (result == FrameDecoder::Result::NeedMore)
            break;
        // One error reply and then stop, because the rest of the stream cannot be framed.
        if (result == FrameDecoder::Result::Oversized) {
            const auto reply = encodeReply({platform::kErrorInvalidParameter, {}});
            out.insert(out.end(), reply.begin(), reply.end());
            if (closed)
                *closed = true;
            return out;
        }
        const auto reply = encodeReply(device.handle(frame));
        out.insert(out.end(), reply.begin(), reply.end());
    }
    if (closed)
        *closed = false;
    return out;
}

// Layout: magic at 0, memory size at 8, four counters at 12..27, sessionOpen, P1 and P2 at 28..30,
// three fault counts at 32..43, zeros up to 64, then the 4608 memory bytes, 4672 bytes in all.
std::vector<uint8_t> serializeState(const MouseState& state) {
    std::vector<uint8_t> bytes(std::begin(kStateMagic), std::end(kStateMagic));
    const DeviceStatus& s = state.status;
    putU32(bytes, static_cast<uint32_t>(kMemorySize));
    putU32(bytes, s.memoryWrites);
    putU32(bytes, s.sessionsOpened);
    putU32(bytes, s.sessionsClosed);
    putU32(bytes, s.applyCount);
    bytes.push_back(s.sessionOpen);
    bytes.push_back(s.lastApplyP1);
    bytes.push_back(s.lastApplyP2);
    // Pads with zero up to offset 32, where the fault counts begin.
    bytes.resize(32, 0);
    putU32(bytes, s.writesOutsideSession);
    putU32(bytes, s.applyWhileSessionOpen);
    putU32(bytes, s.sessionsOpenedTwice);
    bytes.resize(kStateHeaderSize, 0);
    bytes.insert(bytes.end(), state.memory.begin(), state.memory.end());
    return bytes;
}

std::optional<MouseState> deserializeState(std::span<const uint8_t> bytes) {
    // Accepts only exactly 4672 bytes with the magic and a matching memory size; anything else
    // gives nullopt rather than a partly filled state.
    if (bytes.size() != kStateHeaderSize + kMemorySize ||
        std::memcmp(bytes.data(), kStateMagic, sizeof kStateMagic) != 0 ||
        readU32(bytes.data() + 8) != kMemorySize)
        return std::nullopt;
    MouseState state;
    DeviceStatus& s = state.status;
    s.memoryWrites = readU32(bytes.data() + 12);
    s.sessionsOpened = readU32(bytes.data() + 16);
    s.sessionsClosed = readU32(bytes.data() + 20);
    s.applyCount = readU32(bytes.data() + 24);
    // Any nonzero byte is read as an open session and normalised to 1.
    s.sessionOpen = bytes[28] ? 1 : 0;
    s.lastApplyP1 = bytes[29];
    s.lastApplyP2 = bytes[30];
    s.writesOutsideSession = readU32(bytes.data() + 32);
    s.applyWhileSessionOpen = readU32(bytes.data() + 36);
    s.sessionsOpenedTwice = readU32(bytes.data() + 40);
    std::copy_n(bytes.begin() + kStateHeaderSize, kMemorySize, state.memory.begin());
    return state;
}

} // namespace velkoran::standins
