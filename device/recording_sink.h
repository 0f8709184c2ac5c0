// A request sink that keeps every request instead of sending it, for tests
// of code that writes to the mouse and for dry runs. It can refuse one
// request with an error code, as a driver or a vanished mouse would.
#pragma once

#include "device/command_set.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velkoran::device {

struct RecordedRequest {
    std::vector<uint8_t> bytes; // the whole buffer as it was sent
    uint32_t count = 0;
    uint32_t code = 0;

    uint8_t command() const { return bytes.at(3); }
    // Address and length of a memory write (command 2).
    unsigned address() const { return bytes.at(4) | (bytes.at(5) << 8); }
    unsigned length() const { return bytes.at(6) | (bytes.at(7) << 8); }
    std::vector<uint8_t> commandBlock() const {
        return std::vector<uint8_t>(bytes.begin() + 3, bytes.begin() + 11);
    }
    // The data bytes of a memory write.
    std::vector<uint8_t> data() const {
        const std::size_t end = std::min<std::size_t>(bytes.size(), 11 + length());
        return std::vector<uint8_t>(bytes.begin() + 11, bytes.begin() + end);
    }
};

class RecordingSink : public TDeviceRequestSink {
public:
    std::vector<RecordedRequest> requests;
    int failAt = -1;        // number (from 0) of the request to refuse; -1 = none
    int failAlsoAt = -1;    // a second request to refuse with the same code
    uint32_t failCode = 31; // ERROR_GEN_FAILURE

    uint32_t DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) override {
        const auto* bytes = static_cast<const uint8_t*>(Buffer);
        requests.push_back({std::vector<uint8_t>(bytes, bytes + Count), Count, IoControlCode});
        // A driver may answer into the buffer; nobody may rely on what it held.
        std::memset(Buffer, 0xEE, Count);
        const int number = static_cast<int>(requests.size()) - 1;
        if (number == failAt || number == failAlsoAt)
            return failCode;
        return kDeviceErrorSuccess;
    }
};

} // namespace velkoran::device
