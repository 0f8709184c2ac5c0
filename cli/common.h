// Pieces shared by the commands of velkoranctl: opening the profile state as
// the programs open it, reading a PROFILE argument, and output helpers.
#pragma once

#include "cli/commands.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "profile/dm.h"
#include "profile/records.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velkoran::cli {

// The profile data of the state root, with a profile manager started as the
// configuration program starts it (which creates what is missing).
struct State {
    platform::Locations locations;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<TDM> dm;
};

// Locations from the environment (VELKORAN_ROOT, VELKORAN_DOCUMENTS).
std::unique_ptr<State> openState();

// A profile named on the command line: a stored profile number 1..5, or a
// profile file.
struct LoadedProfile {
    std::unique_ptr<TMOUSEPROFILEINFO> profile;
    int storedIndex = -1;       // 0..4 for a stored profile, -1 for a file
    std::filesystem::path file; // the file it came from or is kept in
    std::size_t storedSize = 0; // bytes the store or file holds
    std::string source;         // for messages: "profile 2" or the file path
};

// Adds the positional PROFILE argument to a command.
CLI::Option* addProfileArgument(CLI::App* command, std::string& target);

// Reads a PROFILE argument. A number opens the state (through `state`, or a
// state of its own when none is given); anything else is a file path. A file
// of another size is read as the profile manager reads it: the bytes present
// fill the record from its start and the rest comes from the factory profile
// (a note goes to stderr). Throws CommandError: ExitBadArguments for a number outside 1..5,
// ExitUnreadable for a missing or unreadable file.
LoadedProfile loadProfileArgument(const std::string& argument, State* state = nullptr);

// Output helpers.
std::string utf8(std::u16string_view text);
// Classic hex dump: offset, 16 bytes in hex, printable ASCII.
std::string hexDump(std::span<const uint8_t> data, std::size_t baseOffset = 0);
// Prints JSON indented by two spaces, with a final newline.
void printJson(const nlohmann::ordered_json& json);

} // namespace velkoran::cli
