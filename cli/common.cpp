/*
 * Helpers shared by the velkoranctl commands. openState builds the locations, the registry and the
 * profile manager in the order they depend on each other. loadProfileArgument turns a PROFILE
 * argument into a full profile record and reports problems as CommandError. A stored number is
 * read through the profile manager. A file is read from disk, and any bytes it lacks come from the
 * factory profile. The remaining functions format bytes and JSON for the commands' output.
 */
#include "cli/common.h"

#include "platform/text.h"
#include "profile/factory_defaults.h"

#include <cstdio>
#include <cstring>
#include <iostream>

namespace fs = std::filesystem;

namespace velkoran::cli {

// The profile manager is handed the registry and the locations, so both must exist first. Keeping
// them behind unique_ptr means their addresses stay the same when the State moves to the caller.
std::unique_ptr<State> openState() {
    auto state = std::make_unique<State>();
    state->locations = platform::Locations::fromEnvironment();
    state->registry = std::make_unique<platform::Registry>(state->locations.stateRoot);
    state->dm = std::make_unique<TDM>(*state->registry, state->locations,
                                      TuiProfileVariant::ConfigurationProgram);
    return state;
}

CLI::Option* addProfileArgument(CLI::App* command, std::string& target) {
    return command
        ->add_option("PROFILE", target,
                     "stored profile number 1..5, or a profile file (.PFX); write ./5 for a "
                     "file named 5")
        ->required();
}

namespace {

// Digits only, and at most nine of them, so the value always fits in an int and std::stoi below
// cannot throw out_of_range. A ten-digit argument such as 1234567890 is taken as a file path.
bool isNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

LoadedProfile loadProfileArgument(const std::string& argument, State* state) {
    LoadedProfile loaded;
    loaded.profile = std::make_unique<TMOUSEPROFILEINFO>();
    // Every all-digit argument is treated as a stored profile number, which is why a file named 5
    // must be written as ./5.
    if (isNumber(argument)) {
        const int number = std::stoi(argument);
        if (number < 1 || number > kStoredProfiles)
            throw CommandError{ExitBadArguments, "profile number " + argument +
                                                     " is out of range: stored profiles are 1 to " +
                                                     std::to_string(kStoredProfiles)};
        // A state opened here is destroyed on return, so the result keeps only what is read or
        // copied out of it before then.
        std::unique_ptr<State> own;
        if (!state) {
            own = openState();
            state = own.get();
        }
        TDM& dm = *state->dm;
        // Numbers are 1-based on the command line and 0-based in the manager: profile 2 is index
        // 1.
        dm.ReadProfileInfo(*loaded.profile, number - 1);
        const TuiProfile& store = *dm.ProfileStore(number - 1);
        loaded.storedIndex = number - 1;
        loaded.storedSize = store.Stream().size();
        loaded.file = platform::toPath(store.FilePath() + store.FileName());
        loaded.source = "profile " + std::to_string(number);
        return loaded;
    }

    loaded.file = fs::path(argument);
    loaded.source = argument;
    // The error_code overloads keep filesystem failures from throwing. An error inside exists is
    // reported as a missing file.
    std::error_code error;
    if (!fs::exists(loaded.file, error))
        throw CommandError{ExitUnreadable, "cannot read " + argument + ": no such file"};
    // Anything this large is not a profile; do not read it all into memory.
    constexpr std::uintmax_t kLargestProfileFile = 16u << 20;
    // 16u << 20 is 16 MiB. If the size cannot be read, this check is skipped and readFile reports
    // the problem.
    const std::uintmax_t size = fs::file_size(loaded.file, error);
    if (!error && size > kLargestProfileFile)
        throw CommandError{ExitUnreadable, "cannot read " + argument + ": " + std::to_string(size) +
                                               " bytes is far too large for a profile file"};
    auto data = platform::readFile(loaded.file, error);
    if (!data)
        throw CommandError{ExitUnreadable, "cannot read " + argument + ": " + error.message()};
    loaded.storedSize = data->size();
    // As the profile manager reads a short record: what the file leaves out
    // comes from the factory profile.
    if (data->size() < sizeof(TMOUSEPROFILEINFO)) {
        // Example: a 100-byte file first gets the whole factory record, then its 100 bytes
        // overwrite the start. An empty file leaves the factory profile unchanged, since the copy
        // below is skipped for zero bytes.
        const auto factory = FactoryProfileBytes();
        std::memcpy(loaded.profile.get(), factory.data(), sizeof(TMOUSEPROFILEINFO));
    }
    // A longer file contributes only its first sizeof(TMOUSEPROFILEINFO) bytes.
    const std::size_t count = std::min(data->size(), sizeof(TMOUSEPROFILEINFO));
    if (count > 0)
        std::memcpy(loaded.profile.get(), data->data(), count);
    if (data->size() != sizeof(TMOUSEPROFILEINFO))
        std::cerr << "velkoranctl: note: " << argument << " holds " << data->size()
                  << " bytes, a profile " << sizeof(TMOUSEPROFILEINFO) << "; "
                  << (data->size() < sizeof(TMOUSEPROFILEINFO)
                          ? "the rest comes from the factory profile\n"
                          : "the bytes after it are not read\n");
    return loaded;
}

std::string utf8(std::u16string_view text) {
    return platform::toUtf8(text);
}

// Each row is an 8-digit hex offset, then 16 bytes as " xx" with an extra space after the eighth,
// then bytes 0x20..0x7e as text and others as '.'. A short last row is padded with three spaces
// per missing byte so the text column lines up. Empty data gives an empty string.
std::string hexDump(std::span<const uint8_t> data, std::size_t baseOffset) {
    std::string out;
    char line[96];
    for (std::size_t row = 0; row < data.size(); row += 16) {
        // baseOffset only shifts the labels: with baseOffset 0x100, the second row reads 00000110.
        int n = std::snprintf(line, sizeof line, "%08zx ", baseOffset + row);
        std::string ascii;
        for (std::size_t i = 0; i < 16; ++i) {
            if (row + i < data.size()) {
                const uint8_t b = data[row + i];
                n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %02x", b);
                ascii += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
            } else {
                n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "   ");
            }
            if (i == 7)
                n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " ");
        }
        out += line;
        out += "  |" + ascii + "|\n";
    }
    return out;
}

void printJson(const nlohmann::ordered_json& json) {
    // ensure_ascii is false so text stays UTF-8, and invalid UTF-8 is replaced instead of making
    // dump throw.
    std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

} // namespace velkoran::cli
