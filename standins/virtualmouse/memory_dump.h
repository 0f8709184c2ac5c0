// The mouse memory decoded: what each slot of the mouse would do, read from
// the bytes alone (memory map and block formats), as text and as JSON.
#pragma once

#include "standins/virtualmouse/mouse_device.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velkoran::standins {

// Addresses of the memory map.
inline constexpr std::size_t kActiveSlotAddress = 64;
inline constexpr std::size_t kReportRateAddress = 69;
inline constexpr std::size_t kSlotDistance = 2304;
inline constexpr std::size_t kCpiAddress = 72;
inline constexpr std::size_t kCpiBlockSize = 32;
inline constexpr std::size_t kButtonAddress = 144;
inline constexpr std::size_t kButtonBlockSize = 81;
// A button entry: function code and three parameters, after the count byte.
inline constexpr std::size_t kButtonEntrySize = 4;
inline constexpr std::size_t kMacroAddress = 209;
// The button block runs into macro area 0: entries 16..19 lie on the first
// 16 bytes of the area, which the macro areas are written over. The dump
// shows entries 0..15, the whole block as it stands after a write.
inline constexpr std::size_t kButtonEntries =
    (kMacroAddress - kButtonAddress - 1) / kButtonEntrySize;
static_assert(kButtonEntries == 16);
static_assert(kButtonAddress + kButtonBlockSize - kMacroAddress == 16);
inline constexpr std::size_t kMacroAreaSize = 384;
inline constexpr std::size_t kMacroAreas = 5;
inline constexpr std::size_t kLedAddress = 2177;
inline constexpr std::size_t kLedBlockSize = 6;

// `stored` is false when no memory file exists yet (a blank mouse).
nlohmann::json dumpJson(const MouseState& state, bool stored);
std::string dumpText(const MouseState& state, bool stored);

} // namespace velkoran::standins
