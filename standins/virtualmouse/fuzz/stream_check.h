// One run of the request path over arbitrary bytes, with the properties that
// must hold whatever the bytes are. Shared by the fuzz target and the
// deterministic test that runs in every build.
#pragma once

#include "standins/virtualmouse/mouse_device.h"

#include <cstring>
#include <string>

namespace velkoran::standins {

// Feeds `data` to a fresh device in two pieces (the first byte chooses where
// to cut, so frames split across reads are covered), then checks:
// - the replies are well-formed: a known error code, and output only on
//   success, exactly one request long;
// - a request that failed changed nothing: with no successful reply the
//   memory and status are as before;
// - the one-shot and split feeds give the same replies and state.
// Returns an empty string when all hold, else what broke.
inline std::string checkStream(const uint8_t* data, std::size_t size) {
    MouseState initial;
    for (std::size_t i = 0; i < initial.memory.size(); ++i)
        initial.memory[i] = static_cast<uint8_t>(i * 7 + 3);

    MouseDevice whole(initial);
    bool closedWhole = false;
    const auto replies = serveStream(whole, std::span(data, size), &closedWhole);

    // The same bytes in two reads.
    MouseDevice split(initial);
    FrameDecoder decoder;
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    std::vector<uint8_t> splitReplies;
    bool closedSplit = false;
    for (int part = 0; part < 2 && !closedSplit; ++part) {
        decoder.feed(part == 0 ? std::span(data, cut) : std::span(data + cut, size - cut));
        Frame frame;
        while (!closedSplit) {
            const auto result = decoder.next(frame);
            if (result == FrameDecoder::Result::NeedMore)
                break;
            const Reply reply = result == FrameDecoder::Result::Oversized
                                    ? Reply{platform::kErrorInvalidParameter, {}}
                                    : split.handle(frame);
            const auto bytes = encodeReply(reply);
            splitReplies.insert(splitReplies.end(), bytes.begin(), bytes.end());
            closedSplit = result == FrameDecoder::Result::Oversized;
        }
    }
    if (splitReplies != replies || closedSplit != closedWhole || !(split.state() == whole.state()))
        return "split feed differs from whole feed";

    bool anySuccess = false;
    std::size_t at = 0;
    while (at < replies.size()) {
        if (replies.size() - at < kReplyHeaderSize)
            return "truncated reply header";
        uint32_t error = 0, returned = 0;
        std::memcpy(&error, replies.data() + at, 4);
        std::memcpy(&returned, replies.data() + at + 4, 4);
        at += kReplyHeaderSize;
        if (error != 0 && error != 1 && error != 31 && error != 87)
            return "unknown error code " + std::to_string(error);
        if (error != 0 && returned != 0)
            return "error reply with output";
        if (error == 0 && returned != kRequestSize)
            return "success reply of the wrong size";
        if (replies.size() - at < returned)
            return "truncated reply output";
        at += returned;
        anySuccess = anySuccess || error == 0;
    }
    if (!anySuccess && !(whole.state() == initial))
        return "failed requests changed the device";
    return {};
}

} // namespace velkoran::standins
