// macros: the macros of a profile, and their export as macro files.
#include "cli/commands.h"
#include "cli/common.h"

#include "device/key_code.h"
#include "macro/macro_model.h"
#include "platform/text.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace velkoran::cli {

namespace {

// One action, prepared for both outputs: kind, state and text form the text row, and detail holds
// the JSON fields for that kind.
struct ActionView {
    std::string kind;  // key, delay, mouse, move, wheel, media, loop, unknown
    std::string state; // down, up or empty
    std::string text;  // what the line shows after the state
    json detail;
};

ActionView describeAction(const TMACROKEY& action) {
    ActionView view;
    // Only nKeyState 1 reads as down; every other value shows as up. Kinds without a direction
    // leave state empty.
    const bool down = action.nKeyState == 1;
    const std::string state = down ? "down" : "up";
    switch (action.nKeyType) {
    case MacroKeyKeyboard: {
        // VALUE1 is passed as the virtual key and VALUE2 as the extended flag.
        const std::string name = utf8(VKToKeyDescription(action.VALUE1, action.VALUE2));
        view = {"key", state, name,
                json{{"virtualKey", action.VALUE1}, {"extended", action.VALUE2}, {"name", name}}};
        break;
    }
    case MacroKeyDelay: {
        const uint16_t ms = MacroKeyValue(action);
        view = {"delay", "", std::to_string(ms) + " ms", json{{"ms", ms}}};
        break;
    }
    case MacroKeyMouseButton: {
        const std::string name = utf8(VKToKeyDescription(action.VALUE1, 0));
        // A button without a description falls back to its number, for example "button 4".
        view = {"mouse", state, name.empty() ? "button " + std::to_string(action.VALUE1) : name,
                json{{"button", action.VALUE1}, {"index", action.VALUE2}, {"name", name}}};
        break;
    }
    case MacroKeyPointerMove: {
        // Move offsets and wheel values are stored as bytes and read as signed: 0xFE prints as -2.
        const auto x = static_cast<int8_t>(action.VALUE1), y = static_cast<int8_t>(action.VALUE2);
        view = {"move", "", "x " + std::to_string(x) + ", y " + std::to_string(y),
                json{{"x", x}, {"y", y}}};
        break;
    }
    case MacroKeyWheel: {
        const auto value = static_cast<int8_t>(action.VALUE1);
        view = {"wheel", "", std::to_string(value),
                json{{"value", value}, {"index", action.VALUE2}}};
        break;
    }
    case MacroKeyMedia: {
        std::ostringstream code;
        // Four hex digits with zero fill: a value of 226 prints as "usage 0x00e2".
        code << "usage 0x" << std::hex << std::setw(4) << std::setfill('0')
             << MacroKeyValue(action);
        view = {"media", state, code.str(), json{{"usage", MacroKeyValue(action)}}};
        break;
    }
    default:
        // Unrecognised kinds show every raw field, in text and in JSON.
        view = {"unknown", "",
                "type " + std::to_string(action.nKeyType) + ", state " +
                    std::to_string(action.nKeyState) + ", values " + std::to_string(action.VALUE1) +
                    " " + std::to_string(action.VALUE2),
                json{{"keyType", action.nKeyType},
                     {"keyState", action.nKeyState},
                     {"value1", action.VALUE1},
                     {"value2", action.VALUE2}}};
        break;
    }
    return view;
}

struct MacroView {
    TMACROKEYINFO info;
    std::vector<TMACROKEY> actions;
    uint32_t totalDelay;
    int errors;
};

// The macros as the editor shows them, each checked as the editor checks it.
// The check works on a copy: the stored error fields are reported apart.
std::vector<MacroView> readMacros(const TMACROKEYINFOLIST& list) {
    std::vector<MacroView> macros;
    // Each macro must be selected with SetMacroListIndex before CurrentMacroAction returns its
    // editor. The actions and the total delay are read first, and the error count is filled in
    // afterwards from the editor's check.
    TuiMacroClass model(list);
    for (int i = 0; i < model.MacroListCount(); ++i) {
        model.SetMacroListIndex(i);
        TuiActionsClass* editor = model.CurrentMacroAction();
        MacroView view{model.Macros()[static_cast<std::size_t>(i)], editor->Actions(),
                       editor->TotalDelay(), 0};
        view.errors = editor->CheckErrors();
        macros.push_back(std::move(view));
    }
    return macros;
}

void printText(const std::string& source, const std::vector<MacroView>& macros) {
    if (macros.empty()) {
        std::cout << source << " has no macros\n";
        return;
    }
    std::cout << source << ": " << macros.size() << (macros.size() == 1 ? " macro" : " macros")
              << "\n";
    for (std::size_t m = 0; m < macros.size(); ++m) {
        const MacroView& v = macros[m];
        // Macros are numbered from 1 in the text, but the JSON index starts at 0.
        std::cout << "\nMacro " << (m + 1) << ": \"" << utf8(MacroName(v.info)) << "\"\n";
        std::cout << "  loop count:  " << v.info.nLoopCount
                  << (v.info.nLoopCount == 0 ? " (no repetition)" : "") << "\n";
        std::cout << "  total delay: " << v.totalDelay << " ms\n";
        std::cout << "  errors:      " << v.errors << "\n";
        std::cout << "  actions:     " << v.actions.size() << "\n";
        for (std::size_t a = 0; a < v.actions.size(); ++a) {
            const ActionView action = describeAction(v.actions[a]);
            // std::left is sticky, so std::right restores right alignment before the next row's
            // setw(3) number.
            std::cout << "    " << std::setw(3) << (a + 1) << "  " << std::left << std::setw(6)
                      << action.kind << std::setw(6) << action.state << std::right << action.text
                      << "\n";
        }
    }
}

json toJson(const LoadedProfile& loaded, const std::vector<MacroView>& macros) {
    json out;
    out["source"] = loaded.source;
    // A stored profile is reported by its 1-based number, a file by its path.
    if (loaded.storedIndex >= 0)
        out["profile"] = loaded.storedIndex + 1;
    else
        out["file"] = loaded.file.string();
    out["macroCount"] = macros.size();
    json list = json::array();
    for (std::size_t m = 0; m < macros.size(); ++m) {
        const MacroView& v = macros[m];
        json item;
        item["index"] = m;
        item["name"] = utf8(MacroName(v.info));
        item["loopCount"] = v.info.nLoopCount;
        item["autoAddDelay"] = v.info.nAutoAddDelay;
        item["totalDelay"] = v.totalDelay;
        item["errors"] = v.errors;
        // The error fields as stored in the profile, kept next to the errors counted by the check.
        item["stored"] = {{"haveErrors", v.info.HaveErrors},
                          {"errorCount", v.info.ErrorCount},
                          {"version", v.info.Version},
                          {"macroIndex", v.info.nMacroIndex}};
        json actions = json::array();
        for (const TMACROKEY& a : v.actions) {
            const ActionView view = describeAction(a);
            json action{{"type", view.kind}};
            if (!view.state.empty())
                action["state"] = view.state;
            // update merges the kind's detail fields in after type and state.
            action.update(view.detail);
            actions.push_back(action);
        }
        item["actions"] = actions;
        list.push_back(item);
    }
    out["macros"] = list;
    return out;
}

// Writes the files as the macro editor writes them when it closes with OK:
// the list handed back by the model, byte for byte, one file per macro.
json exportMacros(const TMACROKEYINFOLIST& list, const std::string& folder) {
    // Reached only when --export was given, so an explicit empty value is what lands here.
    if (folder.empty())
        throw CommandError{ExitBadArguments, "--export needs a folder"};
    // Starts as a copy of the stored list, then GetMacroKeyInfoList fills it from a model of that
    // list. The handed-back list is what gets written.
    auto handedBack = std::make_unique<TMACROKEYINFOLIST>(list);
    TuiMacroClass(list).GetMacroKeyInfoList(*handedBack);
    const std::u16string path = platform::fromPath(fs::path(folder));
    TMacroFileError error;
    if (!TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*handedBack, path, &error))
        throw CommandError{ExitFailure,
                           "cannot write " + error.Path.string() + ": " + error.Code.message()};
    json files = json::array();
    // Each name comes from MacroFileName with the same folder and that macro's name, one per
    // counted macro.
    for (int i = 0; i < handedBack->nMacroInfoCount; ++i)
        files.push_back(
            TuiMacroClass::MacroFileName(path, MacroName(handedBack->MacroInfos[i])).string());
    return json{{"folder", folder}, {"files", files}};
}

} // namespace

void registerMacroCommands(CLI::App& app) {
    auto* command = app.add_subcommand(
        "macros", "List the macros of a profile: actions, loop count, total delay and errors");
    auto profile = std::make_shared<std::string>();
    auto asJson = std::make_shared<bool>(false);
    auto exportFolder = std::make_shared<std::string>();
    addProfileArgument(command, *profile);
    command->add_flag("--json", *asJson, "print JSON");
    command
        ->add_option("--export", *exportFolder,
                     "write each macro to FOLDER/<name>.macro, as the macro editor does on OK "
                     "(the folder's parent must exist)")
        ->type_name("FOLDER");
    command->callback([profile, asJson, exportFolder, command] {
        const LoadedProfile loaded = loadProfileArgument(*profile);
        const TMACROKEYINFOLIST& list = loaded.profile->MacroKeyInfoList;
        // The stored count is compared with the array's capacity. A larger count only produces a
        // note, and the command goes on.
        const std::size_t slots = std::size(list.MacroInfos);
        if (list.nMacroInfoCount > slots)
            std::cerr << "velkoranctl: note: " << loaded.source << " counts "
                      << list.nMacroInfoCount << " macros; the list holds " << slots
                      << ", so only those are read\n";
        const std::vector<MacroView> macros = readMacros(list);
        // count tells an explicit --export apart from the empty default, so --export "" reaches
        // exportMacros and fails there with ExitBadArguments.
        const bool exporting = command->count("--export") > 0;
        json exported;
        // The export runs before anything is printed, so a failed export ends the command without
        // a listing.
        if (exporting)
            exported = exportMacros(list, *exportFolder);
        if (*asJson) {
            json out = toJson(loaded, macros);
            if (exporting)
                out["exported"] = exported;
            printJson(out);
            return;
        }
        printText(loaded.source, macros);
        if (exporting)
            std::cout << "\nexported " << exported["files"].size() << " macro file"
                      << (exported["files"].size() == 1 ? "" : "s") << " to " << *exportFolder
                      << "\n";
    });
}

} // namespace velkoran::cli
