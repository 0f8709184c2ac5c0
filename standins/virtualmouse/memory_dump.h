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
inline constexpr std::size_t kDumpedButtons = 11;
inline constexpr std::size_t kMacroAddress = 209;
inline constexpr std::size_t kMacroAreaSize = 384;
inline constexpr std::size_t kMacroAreas = 5;
inline constexpr std::size_t kLedAddress = 2177;
inline constexpr std::size_t kLedBlockSize = 6;

// `stored` is false when no memory file exists yet (a blank mouse).
nlohmann::json dumpJson(const MouseState& state, bool stored);
std::string dumpText(const MouseState& state, bool stored);

} // namespace velkoran::standins
