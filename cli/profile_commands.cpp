// status, show and factory-profile.
#include "cli/commands.h"
#include "cli/common.h"

#include "device/key_code.h"
#include "platform/text.h"
#include "profile/button_functions.h"
#include "profile/factory_defaults.h"
#include "profile/text_field.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace velkoran::cli {

namespace {

// Indexed by the 0-based mode number, while the output shows numbers one higher, so index 0 is
// printed as mode 1.
const char* const kModeNames[kModes] = {"Mode1", "Mode2"};
// Parallel to kModeNames: the same index gives the label of the same mode.
const char* const kModeLabels[kModes] = {"Game", "Office"};

// ---- status ----

struct StoredProfileState {
    // 1-based stored profile number, i + 1 of the slot it was collected from.
    int number;
    std::string fileName;
    std::string folder;
    std::string file;
    bool storedInFile;
    bool fileExists;
    std::uintmax_t fileSize;
    bool valueExists;
    std::size_t valueSize;
    std::string macroFolder;
    std::vector<int> servesModes; // 1-based mode numbers
};

// Builds one record per stored profile slot by combining four sources: the setting record, the
// profile store, the file system and the registry. The registry key is opened once before the
// loop; when it does not open, every record keeps valueExists false and valueSize 0.
std::vector<StoredProfileState> collectProfiles(State& state) {
    TDM& dm = *state.dm;
    auto key = state.registry->openKey(platform::Hive::CurrentUser, kProfileRegistryKeyPath, false);
    std::vector<StoredProfileState> profiles;
    for (int i = 0; i < kStoredProfiles; ++i) {
        const TPROFILESETTING& e = dm.FProfileSettingGroup.ProfileSettingList[i];
        const TuiProfile& store = *dm.ProfileStore(i);
        // Value-initialised so that fields left unset, such as the registry pair when the key is
        // absent, read as false or 0.
        StoredProfileState p{};
        p.number = i + 1;
        p.fileName = utf8(store.FileName());
        std::u16string folder = store.FilePath();
        // The store's own folder wins; the setting record's FilePath is used only when the store
        // reports an empty folder.
        if (folder.empty())
            folder = fieldText(e.FilePath);
        p.folder = utf8(folder);
        std::u16string file = folder;
        // A delimiter is added only between a non-empty folder and the name, and never doubled.
        // With folder dir and name p.pfx the result is dir, delimiter, p.pfx; an empty folder
        // leaves the bare file name.
        if (!file.empty() && file.back() != platform::kPathDelimiter)
            file += platform::kPathDelimiter;
        file += store.FileName();
        p.file = utf8(file);
        p.storedInFile = e.StoreInFile != 0;
        // The error_code overloads keep a missing or unreadable file from throwing, so status
        // still lists every profile.
        std::error_code ec;
        const fs::path path = platform::toPath(file);
        p.fileExists = fs::is_regular_file(path, ec);
        p.fileSize = p.fileExists ? fs::file_size(path, ec) : 0;
        if (key) {
            auto info = key->valueInfo(store.FileName());
            p.valueExists = info.ok();
            p.valueSize = info.ok() ? info.value.size : 0;
        }
        p.macroFolder = utf8(fieldText(e.MacroPath));
        // A stored profile may serve both modes, one, or none. Each mode whose group index equals
        // this slot adds its 1-based number.
        for (int mode = 0; mode < kModes; ++mode) {
            if (dm.ProfileIndexOfGroup(mode) == i)
                p.servesModes.push_back(mode + 1);
        }
        profiles.push_back(std::move(p));
    }
    return profiles;
}

// Opens the state the same way the other commands do and prints either JSON or text from the same
// collected records. Both outputs show the file and the registry side by side, because StoreInFile
// decides which of the two is loaded.
void runStatus(bool asJson) {
    auto state = openState();
    TDM& dm = *state->dm;
    const auto profiles = collectProfiles(*state);
    // 0-based index of the active mode, used directly as an index into both mode tables.
    const int active = dm.FProfileGroupIndex;

    if (asJson) {
        json out;
        out["stateRoot"] = state->locations.stateRoot.string();
        out["documents"] = state->locations.documents.string();
        out["profileFolder"] = utf8(dm.GetProfileFolder());
        out["activeMode"] = {
            {"number", active + 1}, {"name", kModeNames[active]}, {"label", kModeLabels[active]}};
        json modes = json::array();
        for (int mode = 0; mode < kModes; ++mode)
            modes.push_back({{"number", mode + 1},
                             {"name", kModeNames[mode]},
                             {"label", kModeLabels[mode]},
                             {"profile", dm.ProfileIndexOfGroup(mode) + 1}});
        out["modes"] = modes;
        json list = json::array();
        for (const auto& p : profiles) {
            json item;
            item["number"] = p.number;
            item["fileName"] = p.fileName;
            item["folder"] = p.folder;
            item["file"] = p.file;
            item["loadedFrom"] = p.storedInFile ? "file" : "registry";
            item["fileExists"] = p.fileExists;
            // A missing file gives null instead of 0, so consumers can tell a missing file from an
            // empty one.
            item["fileSize"] = p.fileExists ? json(p.fileSize) : json(nullptr);
            // Same rule for the registry: null means no value, while a number is the size of the
            // value.
            item["registryValue"] = p.valueExists ? json(p.valueSize) : json(nullptr);
            item["macroFolder"] = p.macroFolder;
            item["servesModes"] = p.servesModes;
            list.push_back(item);
        }
        out["profiles"] = list;
        out["notes"] = dm.startupNotes();
        printJson(out);
        return;
    }

    std::cout << "State root:     " << state->locations.stateRoot.string() << "\n"
              << "Profile folder: " << utf8(dm.GetProfileFolder()) << "\n\n"
              << "Active mode: " << kModeNames[active] << " (" << kModeLabels[active] << ")\n";
    for (int mode = 0; mode < kModes; ++mode)
        std::cout << "  " << kModeNames[mode] << " (" << kModeLabels[mode] << "): Profile-"
                  << dm.ProfileIndexOfGroup(mode) + 1 << (mode == active ? "  [active]" : "")
                  << "\n";
    std::cout << "\nStored profiles:\n";
    for (const auto& p : profiles) {
        std::cout << "  Profile-" << p.number;
        if (!p.servesModes.empty()) {
            std::cout << "  serves";
            for (int m : p.servesModes)
                std::cout << " " << kModeNames[m - 1];
        }
        // Exactly one of the file and registry lines carries "[loaded at start]", chosen by the
        // StoreInFile flag of that profile.
        std::cout << "\n    file:     " << p.file << "  ("
                  << (p.fileExists ? std::to_string(p.fileSize) + " bytes" : "missing") << ")"
                  << (p.storedInFile ? "  [loaded at start]" : "") << "\n"
                  << "    registry: "
                  << (p.valueExists ? std::to_string(p.valueSize) + " bytes" : "no value yet")
                  << (p.storedInFile ? "" : "  [loaded at start]") << "\n"
                  << "    macros:   " << p.macroFolder << "\n";
    }
    if (!dm.startupNotes().empty()) {
        std::cout << "\nNotes:\n";
        for (const auto& n : dm.startupNotes())
            std::cout << "  " << n << "\n";
    }
}

// ---- show ----

std::string keyName(uint16_t vk, uint16_t extended) {
    // When no description exists, falls back to the hex code padded to two digits. For example, vk
    // 5 prints as "key 0x05"; a code needing more digits prints in full.
    std::string name = utf8(VKToKeyDescription(vk, extended));
    if (name.empty()) {
        std::ostringstream s;
        s << "key 0x" << std::hex << std::setw(2) << std::setfill('0') << vk;
        return s.str();
    }
    return name;
}

// The payload of a button, as the function menu would describe it.
std::string buttonDetail(const TBUTTONFUNCINFO& b) {
    // Returns an empty string for function types that carry no payload; runShow then leaves out
    // the ": detail" suffix.
    switch (b.FunctionType) {
    case FuncSingleKey:
        return keyName(b.SingleKey.nKeyValue1, b.SingleKey.nKey1Extended);
    case FuncCombo: {
        const TCOMBOKEYINFO& c = b.ComboKey;
        // The modifier text is placed directly before the first key name, with no separator added
        // here. A nonzero second key follows after a "+", and a zero key value is skipped.
        std::string text = utf8(ModifierText(static_cast<uint8_t>(c.nModifier)));
        if (c.nKeyValue1)
            text += keyName(c.nKeyValue1, c.nKey1Extended);
        if (c.nKeyValue2)
            text += "+" + keyName(c.nKeyValue2, c.nKey2Extended);
        return text;
    }
    case FuncMedia:
        // Usage 0 stands for no media key and yields an empty detail.
        return b.MediaKey.nKeyValue1 ? "usage " + std::to_string(b.MediaKey.nKeyValue1) : "";
    case FuncMacro:
        // The macro index is stored 0-based and shown 1-based, so index 0 prints as "macro 1".
        return "\"" + utf8(fieldText(b.MacroKey.szMacroName)) + "\" (macro " +
               std::to_string(b.MacroKey.nMacroIndex + 1) + ")";
    case FuncFire:
        return "repeat " + std::to_string(b.FireKey.nLoopCount) + ", delay " +
               std::to_string(b.FireKey.DelyValue);
    case FuncScrollUp:
    case FuncScrollDown:
        return "wheel step " + std::to_string(b.WheelValue);
    default:
        return "";
    }
}

// Maps breathing speeds 0–3 to words; any other byte prints "unknown" instead of failing.
const char* breathingName(uint8_t speed) {
    switch (speed) {
    case 0:
        return "off";
    case 1:
        return "low";
    case 2:
        return "medium";
    case 3:
        return "high";
    default:
        return "unknown";
    }
}

void runShow(const std::string& argument, bool asJson) {
    // A negative storedIndex appears as null in JSON, and in the text output it hides the file
    // path.
    const LoadedProfile loaded = loadProfileArgument(argument);
    const TMOUSEPROFILEINFO& profile = *loaded.profile;
    const TMOUSECONFIGINFO& c = profile.ConfigInfo;

    // The counts come from the profile itself, so they are clamped before they bound the loops.
    // For example, a CPILevel of 14 lists 11 levels, and a negative count lists none.
    const int buttonCount = std::clamp<int>(c.ButtonCount, 0, kButtonSlots);
    const int cpiLevels = std::clamp<int>(c.CPILevel, 0, 11);
    const int macroSlots = static_cast<int>(std::size(profile.MacroKeyInfoList.MacroInfos));
    // Only capped at the array size. The text header still prints the raw nMacroInfoCount, so the
    // header count and the listed entries can differ.
    const int macroCount = std::min<int>(profile.MacroKeyInfoList.nMacroInfoCount, macroSlots);
    const TLEDCONFIG& led = c.LEDConfig;

    if (asJson) {
        json out;
        out["source"] = loaded.source;
        out["storedProfile"] =
            loaded.storedIndex >= 0 ? json(loaded.storedIndex + 1) : json(nullptr);
        out["file"] = loaded.file.string();
        out["size"] = loaded.storedSize;
        json buttons = json::array();
        for (int slot = 0; slot < buttonCount; ++slot) {
            const TBUTTONFUNCINFO& b = c.ButtonFuncInfo[slot];
            const char* caption = ButtonFunctionCaption(b);
            // Becomes null in JSON when EffectiveFunctionID yields no value.
            const auto id = EffectiveFunctionID(b);
            buttons.push_back({{"button", slot + 1},
                               {"caption", caption ? json(caption) : json(nullptr)},
                               {"functionIndex", b.FunctionIndex},
                               {"functionType", b.FunctionType},
                               {"functionId", id ? json(*id) : json(nullptr)},
                               {"functionGroup", b.FunctionGroup},
                               {"detail", buttonDetail(b)}});
        }
        out["buttons"] = buttons;
        json levels = json::array();
        for (int i = 0; i < cpiLevels; ++i)
            levels.push_back({{"level", i + 1},
                              {"x", c.CPIState[i].X},
                              {"y", c.CPIState[i].Y},
                              {"enabled", c.CPIState[i].Enabled != 0},
                              {"separateXY", c.UseDiffentXY[i] != 0}});
        // CurrentCPIIndex is 0-based in the profile and shown 1-based.
        out["cpi"] = {{"activeLevel", c.CurrentCPIIndex + 1}, {"levels", levels}};
        out["pollingRate"] = c.ReportRate;
        out["pointer"] = {{"speed", c.PointerSpeed}, {"acceleration", c.PointerAcceleration}};
        out["wheelLines"] = c.VWheelSpeed;
        out["doubleClickTime"] = c.DoubleClickSpeed;
        out["light"] = {{"r", led.R},
                        {"g", led.G},
                        {"b", led.B},
                        {"on", led.BRIGHT_LEVEL != 0},
                        {"breathing", breathingName(led.BREATH_SPEED)},
                        {"breathSeconds", led.BREATH_SECOND}};
        json macros = json::array();
        for (int i = 0; i < macroCount; ++i) {
            const TMACROKEYINFO& m = profile.MacroKeyInfoList.MacroInfos[i];
            macros.push_back({{"number", i + 1},
                              {"name", utf8(fieldText(m.szMacroName))},
                              {"actions", m.MacroListCount},
                              {"loopCount", m.nLoopCount}});
        }
        out["macros"] = macros;
        printJson(out);
        return;
    }

    std::cout << "Profile: " << loaded.source;
    if (loaded.storedIndex >= 0)
        std::cout << " (" << loaded.file.string() << ")";
    std::cout << ", " << loaded.storedSize << " bytes\n\nButtons:\n";
    for (int slot = 0; slot < buttonCount; ++slot) {
        const TBUTTONFUNCINFO& b = c.ButtonFuncInfo[slot];
        const char* caption = ButtonFunctionCaption(b);
        std::cout << "  " << std::setw(2) << slot + 1 << "  "
                  << (caption ? std::string(caption)
                              : "unknown function (row " + std::to_string(b.FunctionIndex) + ")");
        const std::string detail = buttonDetail(b);
        if (!detail.empty())
            std::cout << ": " << detail;
        std::cout << "\n";
    }
    std::cout << "\nCPI levels (active: " << c.CurrentCPIIndex + 1 << "):\n";
    for (int i = 0; i < cpiLevels; ++i) {
        const TCPISTATE& s = c.CPIState[i];
        std::cout << "  " << i + 1 << "  " << s.X << " x " << s.Y
                  << (c.UseDiffentXY[i] ? "  (X and Y separate)" : "")
                  << (s.Enabled ? "" : "  (off)") << "\n";
    }
    // The LED bytes are cast to int so they print as numbers rather than as characters.
    std::cout << "\nPolling rate:      " << c.ReportRate << " Hz\n"
              << "Pointer speed:     " << c.PointerSpeed << ", acceleration "
              << c.PointerAcceleration << "\n"
              << "Wheel lines:       " << c.VWheelSpeed << "\n"
              << "Double-click time: " << c.DoubleClickSpeed << " ms\n"
              << "Light:             RGB " << int(led.R) << "," << int(led.G) << "," << int(led.B)
              << ", " << (led.BRIGHT_LEVEL ? "on" : "off") << ", breathing "
              << breathingName(led.BREATH_SPEED) << ", " << int(led.BREATH_SECOND) << " s\n"
              << "\nMacros (" << profile.MacroKeyInfoList.nMacroInfoCount << "):\n";
    if (macroCount == 0)
        std::cout << "  none\n";
    for (int i = 0; i < macroCount; ++i) {
        const TMACROKEYINFO& m = profile.MacroKeyInfoList.MacroInfos[i];
        std::cout << "  " << std::setw(2) << i + 1 << "  " << utf8(fieldText(m.szMacroName))
                  << "  (" << m.MacroListCount << " actions)\n";
    }
}

// ---- factory-profile ----

void runFactoryProfile(const std::string& file, bool force) {
    // The checks run in this order: a folder target is a bad-arguments error, an existing file is
    // refused unless --force is given, and only then are the bytes written.
    const fs::path path(file);
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw CommandError{ExitBadArguments, file + " is a folder; give a file name"};
    if (!force && fs::exists(path, ec))
        throw CommandError{ExitFailure, file + " exists already; use --force to replace it"};
    const auto bytes = FactoryProfileBytes();
    // The error left by fs::absolute is overwritten by the write's own result, so only a failed
    // write is reported.
    ec = platform::replaceFileAtomically(fs::absolute(path, ec), bytes);
    if (ec)
        throw CommandError{ExitFailure, "cannot write " + file + ": " + ec.message()};
    std::cout << "Wrote the factory profile to " << file << " (" << bytes.size() << " bytes)\n";
}

} // namespace

// All three subcommands share one Options object. Sharing the json field between status and show
// works because main requires exactly one subcommand per run.
void registerProfileCommands(CLI::App& app) {
    struct Options {
        bool json = false;
        bool force = false;
        std::string profile;
        std::string file;
    };
    // Held by shared_ptr because the callbacks run later, during app.parse, after this function
    // has returned.
    auto options = std::make_shared<Options>();

    CLI::App* status = app.add_subcommand(
        "status", "Start the profile manager on the state root as the programs do, then show the "
                  "active mode, which stored profile serves each mode, and the stored profiles");
    status->add_flag("--json", options->json, "print JSON");
    status->callback([options] { runStatus(options->json); });

    CLI::App* show = app.add_subcommand(
        "show", "Show a profile: buttons, CPI levels, polling rate, pointer, wheel, double-click, "
                "light and macros");
    addProfileArgument(show, options->profile);
    show->add_flag("--json", options->json, "print JSON");
    show->callback([options] { runShow(options->profile, options->json); });

    CLI::App* factory = app.add_subcommand("factory-profile", "Write the factory profile file");
    // Required positional argument, so running factory-profile without a file is a parse error.
    factory->add_option("FILE", options->file, "profile file to write (.PFX)")->required();
    factory->add_flag("--force", options->force, "replace an existing file");
    factory->callback([options] { runFactoryProfile(options->file, options->force); });
}

} // namespace velkoran::cli
