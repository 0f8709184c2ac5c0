// Shared helpers of the device tests: a sink that records requests, and hex
// strings for golden byte vectors.
#pragma once

#include "device/command_set.h"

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

struct RecordedRequest {
    std::vector<uint8_t> bytes; // the whole buffer as sent
    uint32_t count;
    uint32_t code;

    uint8_t command() const { return bytes.at(3); }
    unsigned address() const { return bytes.at(4) | (bytes.at(5) << 8); }
    unsigned length() const { return bytes.at(6) | (bytes.at(7) << 8); }
    std::vector<uint8_t> commandBlock() const {
        return std::vector<uint8_t>(bytes.begin() + 3, bytes.begin() + 11);
    }
    std::vector<uint8_t> data() const {
        return std::vector<uint8_t>(bytes.begin() + 11, bytes.begin() + 11 + length());
    }
};

// Records every request; can refuse the request numbered failAt (0-based)
// with an error code, and scribbles over the buffer as a driver may answer.
class RecordingSink : public TDeviceRequestSink {
public:
    std::vector<RecordedRequest> requests;
    int failAt = -1;
    uint32_t failCode = 31;

    uint32_t DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) override {
        auto* bytes = static_cast<uint8_t*>(Buffer);
        requests.push_back({std::vector<uint8_t>(bytes, bytes + Count), Count, IoControlCode});
        std::memset(Buffer, 0xEE, Count);
        if (static_cast<int>(requests.size()) - 1 == failAt)
            return failCode;
        return 0;
    }
};

} // namespace velkoran::testing
