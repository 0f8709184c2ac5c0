// Conversions between the UTF-16 text of the system and UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace velkoran::platform {

// Invalid sequences become U+FFFD; nothing is dropped silently.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// Case-insensitive comparison as the registry compares key paths and value
// names (ASCII and Latin-1 letters fold; other code units compare exactly).
std::u16string foldCase(std::u16string_view text);

} // namespace velkoran::platform
