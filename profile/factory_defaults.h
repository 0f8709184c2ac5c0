// Factory values of a profile and of the group settings: what a fresh
// installation, "Reset This Profile", "Reset All", a new profile file and a
// record missing at start-up get.
#pragma once

#include "profile/records.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where the profile data live.
inline constexpr std::u16string_view kProfileRegistryKeyPath = u"software\\VelkoranGMMouse";
inline constexpr std::u16string_view kProfileSettingGroupValueName =
    u"VelkoranProfileSettingGroup.PFX";
inline constexpr std::u16string_view kProfileFolderName = u"VelkoranGamingMouse";
// Store names of the two templates; they are never saved.
inline constexpr std::u16string_view kDefaultGroupStoreName = u"VrokDefaultGroup.PFX";
inline constexpr std::u16string_view kDefaultProfileStoreName = u"VelkoranProfileX.PFX";

// "VrokProfile1.PFX" .. "VrokProfile5.PFX" for index 0..4.
std::u16string FactoryProfileFileName(int index);
// The macro folder of stored profile `index` inside the profile folder.
std::u16string FactoryMacroFolder(std::u16string_view profileFolder, int index);
// The profile folder inside a Documents folder; no trailing delimiter.
std::u16string ProfileFolderIn(const std::filesystem::path& documents);

// Turns the stream's record into the factory profile, keeping its macro list
// (cleared when it claims more macros than a profile can hold). A shorter
// stream is first enlarged to a whole record.
void RestoreProfileStreamToDefault(std::vector<uint8_t>& stream);

// Writes the factory group settings into the stream's record; bytes outside
// the factory fields (and after each text's terminator) keep what they held.
void RestoreProfileSettingGroupStreamToDefault(std::vector<uint8_t>& stream,
                                               std::u16string_view profileFolder);

// The factory profile with no macros, as a profile file holds it.
std::vector<uint8_t> FactoryProfileBytes();
