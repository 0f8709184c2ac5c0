// Hand-made requests of the mouse's control code, as a host would send them.
#pragma once

#include "standins/virtualmouse/mouse_device.h"

#include <cstdint>
#include <vector>

namespace velkoran::standins::test {

// Builds a request of kRequestSize bytes: the fixed bytes 0x16 0x10 0x00, the command at byte 3,
// then bytes 4 to 10 from the parameters, padded with zeros or cut to seven. The payload is copied
// from kPayloadOffset and cut at kMaxPayload.
inline std::vector<uint8_t> request(uint8_t command, std::vector<uint8_t> parameters,
                                    const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> bytes(kRequestSize, 0);
    bytes[0] = 0x16;
    bytes[1] = 0x10;
    bytes[2] = 0x00;
    bytes[3] = command;
    parameters.resize(7, 0);
    for (std::size_t i = 0; i < 7; ++i)
        bytes[4 + i] = parameters[i];
    for (std::size_t i = 0; i < payload.size() && i < kMaxPayload; ++i)
        bytes[kPayloadOffset + i] = payload[i];
    return bytes;
}

// A write is command 2 with the address and length little-endian, then three 0xFA bytes. For
// example, writeRequest(2177, six bytes) gives parameters 0x81 0x08 0x06 0x00 0xFA 0xFA 0xFA.
inline std::vector<uint8_t> writeRequest(uint16_t address, const std::vector<uint8_t>& data) {
    const auto length = static_cast<uint16_t>(data.size());
    return request(2,
                   {uint8_t(address), uint8_t(address >> 8), uint8_t(length), uint8_t(length >> 8),
                    0xFA, 0xFA, 0xFA},
                   data);
}

inline std::vector<uint8_t> applyRequest(uint8_t p1, uint8_t p2) {
    return request(1, {p1, p2});
}
// The tests send stage 0 to open a write session and stage 1 to close it.
inline std::vector<uint8_t> sessionRequest(uint8_t stage) {
    return request(6, {stage});
}

inline Frame frameOf(const std::vector<uint8_t>& input, uint32_t code = kMouseControlCode,
                     uint32_t outputLength = kRequestSize) {
    return Frame{code, outputLength, input};
}

// The frame as it goes on the wire.
inline std::vector<uint8_t> wireFrame(const std::vector<uint8_t>& input,
                                      uint32_t code = kMouseControlCode,
                                      uint32_t outputLength = kRequestSize,
                                      uint32_t announcedInput = UINT32_MAX) {
    // UINT32_MAX means "announce the real input size", so that exact value can never be announced.
    // The header is code, announced input length and output length, each 32-bit little-endian,
    // followed by the input.
    if (announcedInput == UINT32_MAX)
        announcedInput = static_cast<uint32_t>(input.size());
    std::vector<uint8_t> bytes;
    for (const uint32_t value : {code, announcedInput, outputLength})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    bytes.insert(bytes.end(), input.begin(), input.end());
    return bytes;
}

} // namespace velkoran::standins::test
