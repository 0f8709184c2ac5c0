// Shared helpers of the device tests: the recording sink, and hex strings
// for golden byte vectors.
#pragma once

#include "device/recording_sink.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace velkoran::testing {

// "16 10 00" -> {0x16, 0x10, 0x00}.
inline std::vector<uint8_t> hexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

inline std::vector<uint8_t> range(const uint8_t* data, std::size_t size) {
    return std::vector<uint8_t>(data, data + size);
}

using device::RecordedRequest;
using device::RecordingSink;

} // namespace velkoran::testing
