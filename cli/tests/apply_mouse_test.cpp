// velkoranctl apply against the virtual mouse, both run as programs on a
// scratch state root: after Apply, the mouse memory as the virtual mouse
// decodes it must say what the stored profiles say. The expectations are
// worked out here from the profile records alone, not with the encoder.
#include "platform/registry.h"
#include "profile/dm.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;
using velkoran::testing::ProgramRun;
using velkoran::testing::TempRoot;

namespace {

// Stored buttons in the order of the mouse's buttons.
constexpr std::array<int, 11> kDeviceOrder = {0, 1, 2, 7, 8, 3, 5, 6, 4, 9, 10};

// HID usages of the keys these tests use; `extended` is the key's extended
// flag as Windows reports it (keypad Enter, the arrows of the arrow block).
int usage(int vk, int extended = 0) {
    // Virtual key 0 means no key and maps to usage 0 without a failure.
    if (vk == 0)
        return 0;
    // Letters map in a row: 'A' gives 4 and 'Z' gives 29. Digits '1'–'9' give 30–38. '0' falls
    // through to the failure below.
    if (vk >= 'A' && vk <= 'Z')
        return 4 + vk - 'A';
    if (vk >= '1' && vk <= '9')
        return 30 + vk - '1';
    // F1 (112) gives 58 and F12 (123) gives 69.
    if (vk >= 112 && vk <= 123) // F1..F12
        return 58 + vk - 112;
    switch (vk) {
    case 9:
        return 43; // Tab
    case 13:
        return extended ? 88 : 40; // keypad Enter, Enter
    case 37:
        // For these keys the extended flag picks the arrow block over the keypad. For example, vk
        // 38 gives 82 when extended and 96 when not.
        return extended ? 80 : 92; // Left arrow, keypad 4
    case 38:
        return extended ? 82 : 96; // Up arrow, keypad 8
    case 39:
        return extended ? 79 : 94; // Right arrow, keypad 6
    case 40:
        return extended ? 81 : 90; // Down arrow, keypad 2
    case 45:
        return 73; // Insert, both variants
    default:
        break;
    }
    // An unknown key fails the test but returns 0, so the comparison still runs and reports the
    // rest.
    ADD_FAILURE() << "no usage known for virtual key " << vk;
    return 0;
}

// Ctrl 1, Shift 2, Alt 4, Windows 8 on the device; Alt 1, Ctrl 2, Shift 4,
// Windows 8 in the profile.
int hidModifier(int modifier) {
    // Moves each profile modifier bit to its device position. Ctrl|Shift in the profile, 2|4 = 6,
    // becomes 1|2 = 3 on the device.
    return (modifier & 2 ? 1 : 0) | (modifier & 4 ? 2 : 0) | (modifier & 1 ? 4 : 0) |
           (modifier & 8 ? 8 : 0);
}

// Converts milliseconds to 10 ms units, rounding halves to even. 25 gives 2, 35 gives 4 and 300
// gives 30.
int delayUnits(int ms) {
    const int whole = ms / 10, rest = ms % 10;
    if (rest > 5 || (rest == 5 && whole % 2 == 1))
        return whole + 1;
    return whole;
}

// Each test gets its own TempRoot, so the stored profiles and the virtual mouse start from their
// defaults.
class ApplyToMouse : public ::testing::Test {
protected:
    TempRoot tmp;

    // Every program, the tool and the virtual mouse alike, runs against this fixture's scratch
    // root.
    ProgramRun run(const char* program, const std::vector<std::string>& args) {
        return velkoran::testing::runProgram(program, args, tmp);
    }

    // Unplugs with a timeout, so a daemon started by plug does not outlive the test.
    ~ApplyToMouse() override { run(VIRTUAL_MOUSE, {"unplug", "--timeout-ms", "5000"}); }

    void plug(std::vector<std::string> faults = {}) {
        // The daemon keeps serving while the tool runs. Fault options from the caller are appended
        // after the fixed arguments.
        std::vector<std::string> args{"plug", "--daemon", "--serve-always"};
        args.insert(args.end(), faults.begin(), faults.end());
        const ProgramRun r = run(VIRTUAL_MOUSE, args);
        ASSERT_EQ(r.code, 0) << r.err;
    }

    // A failing dump is recorded by EXPECT_EQ, but its output is still parsed.
    json dump() {
        const ProgramRun r = run(VIRTUAL_MOUSE, {"dump", "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(r.out);
    }

    // The profile manager as the programs open it on this root.
    struct Profiles {
        // Declared before dm because members are built in declaration order, and dm is built from
        // registry.
        velkoran::platform::Registry registry;
        TDM dm;
        explicit Profiles(const velkoran::platform::Locations& l)
            : registry(l.stateRoot), dm(registry, l) {}
    };
    // A fresh manager on each call, so it reads whatever the programs have stored so far. Tests
    // scope it in a block that ends before the programs run.
    std::unique_ptr<Profiles> profiles() { return std::make_unique<Profiles>(tmp.locations()); }

    // Apply went through the write session in order: opened once, every
    // write inside it, closed, then taken over.
    static void expectCleanSequence(const json& mouse) {
        // Counters kept by the virtual mouse. All must be zero or false after a correct sequence,
        // including after a failed Apply.
        const json& status = mouse["status"];
        EXPECT_EQ(status["sessionOpen"], false);
        EXPECT_EQ(status["writesOutsideSession"], 0);
        EXPECT_EQ(status["applyWhileSessionOpen"], 0);
        EXPECT_EQ(status["sessionsOpenedTwice"], 0);
    }

    // What the mouse must hold after Apply, compared field by field; the
    // take-over command's first parameter is 0 after a polling rate change.
    void expectMouseHolds(const json& mouse, int takeOverP1 = 1) {
        auto stored = profiles();
        TDM& dm = stored->dm;
        const auto& group = dm.FProfileSettingGroup;
        // The mouse's active slot must equal the stored active mode, and its rate must equal the
        // current profile's rate.
        EXPECT_EQ(mouse["activeSlot"], group.CurrentProfileGroup);
        EXPECT_EQ(mouse["reportRate"]["hz"], dm.FCurrentProfileInfo.ConfigInfo.ReportRate);
        expectCleanSequence(mouse);
        // The take-over command's parameters, compared as a whole: the first is the take-over
        // parameter and the second is always 0.
        EXPECT_EQ(mouse["status"]["lastApply"], json::array({takeOverP1, 0}));
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            auto profile = std::make_unique<TMOUSEPROFILEINFO>();
            // Each mouse slot is checked against the stored profile that its mode's group index
            // names, read anew from the store.
            ASSERT_TRUE(dm.ReadProfileInfo(*profile, group.ProfileIndexOfProfileGroup[slot]));
            expectSlotHolds(mouse["slots"][slot], *profile);
        }
    }

    void expectSlotHolds(const json& slot, const TMOUSEPROFILEINFO& profile) {
        const TMOUSECONFIGINFO& c = profile.ConfigInfo;
        EXPECT_EQ(slot["cpi"]["levelCount"], c.CPILevel);
        EXPECT_EQ(slot["cpi"]["currentIndex"], c.CurrentCPIIndex);
        // All ten levels are checked whatever CPILevel says. X and Y are integer-divided by 90, so
        // 5000 gives 55 and 100 gives 1.
        for (int k = 0; k < 10; ++k) {
            const json& level = slot["cpi"]["levels"][k];
            EXPECT_EQ(level["enabled"], c.CPIState[k].Enabled) << "level " << k;
            EXPECT_EQ(level["x"], c.CPIState[k].X / 90) << "level " << k;
            EXPECT_EQ(level["y"], c.CPIState[k].Y / 90) << "level " << k;
        }
        EXPECT_EQ(slot["light"]["red"], c.LEDConfig.R);
        EXPECT_EQ(slot["light"]["green"], c.LEDConfig.G);
        EXPECT_EQ(slot["light"]["blue"], c.LEDConfig.B);
        EXPECT_EQ(slot["light"]["brightness"], c.LEDConfig.BRIGHT_LEVEL);
        EXPECT_EQ(slot["light"]["breathSpeed"], c.LEDConfig.BREATH_SPEED);
        EXPECT_EQ(slot["light"]["breathSeconds"], c.LEDConfig.BREATH_SECOND);
        EXPECT_EQ(slot["buttonCount"], 11);
        ASSERT_EQ(slot["buttons"].size(), 16u);
        for (int i = 11; i < 16; ++i) // zero past the eleven buttons
            EXPECT_EQ(slot["buttons"][i]["params"], json::array({0, 0, 0})) << i;

        // Macro indices in the order they are first met in device button order; the position of an
        // index is its area number. A macro on two buttons reuses its area.
        std::vector<int> areaOf; // macro index per area, in device button order
        for (int i = 0; i < 11; ++i) {
            // kDeviceOrder maps device button i to a stored button; for example, device button 3
            // takes stored button 7.
            const TBUTTONFUNCINFO& b = c.ButtonFuncInfo[kDeviceOrder[i]];
            const json& button = slot["buttons"][i];
            SCOPED_TRACE("device button " + std::to_string(i));
            EXPECT_EQ(button["code"], b.FunctionType);
            std::array<int, 3> p = {0, 0, 0};
            switch (b.FunctionType) {
            case 11:
            case 12:
                p = {b.WheelValue, 0, 0};
                break;
            case 14:
                // The first media parameter is always 0; the two key values follow it.
                p = {0, b.MediaKey.nKeyValue1, b.MediaKey.nKeyValue2};
                break;
            case 15:
                p = {hidModifier(b.ComboKey.nModifier),
                     usage(b.ComboKey.nKeyValue1, b.ComboKey.nKey1Extended),
                     usage(b.ComboKey.nKeyValue2, b.ComboKey.nKey2Extended)};
                break;
            case 16:
                p = {0, usage(b.SingleKey.nKeyValue1, b.SingleKey.nKey1Extended), 0};
                break;
            case 17: {
                const int index = b.MacroKey.nMacroIndex;
                auto at = std::find(areaOf.begin(), areaOf.end(), index);
                if (at == areaOf.end())
                    at = areaOf.insert(areaOf.end(), index);
                // Three bytes per action, plus one loop action when the loop count is positive,
                // split into low and high bytes. Macro 7 of the second test has 6 actions and loop
                // 3: 3 × 7 = 21.
                const int length =
                    3 * (b.MacroKey.MacroListCount + (b.MacroKey.nLoopCount > 0 ? 1 : 0));
                p = {int(at - areaOf.begin()), length & 0xFF, length >> 8};
                break;
            }
            case 18:
                // Loop count, then the 16-bit delay as low and high bytes; 1000 gives 0xE8, 0x03.
                p = {b.FireKey.nLoopCount, b.FireKey.DelyValue & 0xFF, b.FireKey.DelyValue >> 8};
                break;
            default:
                break;
            }
            EXPECT_EQ(button["params"], json(p));
        }

        // The mouse has five areas, and areas beyond those in use must report length 0.
        for (int area = 0; area < 5; ++area) {
            SCOPED_TRACE("macro area " + std::to_string(area));
            const json& actions = slot["macroAreas"][area]["actions"];
            if (area >= int(areaOf.size())) {
                EXPECT_EQ(slot["macroAreas"][area]["length"], 0);
                continue;
            }
            const TMACROKEYINFOLIST& list = profile.MacroKeyInfoList;
            const TMACROKEYINFO* macro = nullptr;
            // If two macros share an index, the last one in the list is the one compared.
            for (int m = 0; m < list.nMacroInfoCount; ++m) {
                if (list.MacroInfos[m].nMacroIndex == areaOf[area])
                    macro = &list.MacroInfos[m];
            }
            ASSERT_NE(macro, nullptr);
            json expected = json::array();
            for (int j = 0; j < macro->MacroListCount; ++j) {
                const TMACROKEY& a = macro->MacroList[j];
                // Each action is sent as type | state << 7, then two value bytes. Key actions
                // (type 4) turn VALUE1 into a usage, with VALUE2 as the extended flag. Delays
                // (type 6) join the bytes into milliseconds and re-split the units. 0x2C, 0x01 is
                // 300 ms, so it gives [134, 30, 0].
                int low = a.VALUE1, high = a.VALUE2;
                if (a.nKeyType == 4)
                    low = usage(a.VALUE1, a.VALUE2);
                if (a.nKeyType == 6) {
                    const int units = delayUnits(a.VALUE1 | a.VALUE2 << 8);
                    low = units & 0xFF;
                    high = units >> 8;
                }
                expected.push_back(json::array({a.nKeyType | a.nKeyState << 7, low, high}));
            }
            // A positive loop count adds a final type 7 action carrying the count.
            if (macro->nLoopCount > 0)
                expected.push_back(
                    json::array({7, macro->nLoopCount & 0xFF, macro->nLoopCount >> 8}));
            json got = json::array();
            for (const json& action : actions)
                got.push_back(action["bytes"]);
            EXPECT_EQ(got, expected);
        }
    }
};

// The arguments are narrowed to the field types, so values above 255 lose their high byte in
// VALUE1 and VALUE2.
TMACROKEY action(int type, int state, int v1, int v2) {
    TMACROKEY a{};
    a.nKeyType = uint16_t(type);
    a.nKeyState = uint16_t(state);
    a.VALUE1 = uint8_t(v1);
    a.VALUE2 = uint8_t(v2);
    return a;
}

// Appends at nMacroInfoCount and increments it, so callers reset the count first. The action list
// must fit MacroList. The name is just "M", with the rest zeroed by the reset record.
void addMacro(TMOUSEPROFILEINFO& p, int index, std::vector<TMACROKEY> actions, int loops) {
    TMACROKEYINFO& m = p.MacroKeyInfoList.MacroInfos[p.MacroKeyInfoList.nMacroInfoCount++];
    m = TMACROKEYINFO{};
    m.nMacroIndex = uint16_t(index);
    m.nLoopCount = uint16_t(loops);
    m.MacroListCount = int32_t(actions.size());
    std::copy(actions.begin(), actions.end(), m.MacroList);
    m.szMacroName[0] = u'M';
}

// Sets only the group and the function code; the payload keeps whatever the stored button held.
void setButton(TMOUSEPROFILEINFO& p, int stored, int group, int code) {
    TBUTTONFUNCINFO& b = p.ConfigInfo.ButtonFuncInfo[stored];
    b.FunctionGroup = uint8_t(group);
    b.FunctionType = code;
}

// Copies the whole macro record into the button, so the button's MacroListCount and nLoopCount
// match the macro. It must follow addMacro, otherwise MacroKey keeps its old contents.
void putMacroOnButton(TMOUSEPROFILEINFO& p, int stored, int index) {
    setButton(p, stored, FuncGroupMacro, 17);
    for (int m = 0; m < p.MacroKeyInfoList.nMacroInfoCount; ++m) {
        if (p.MacroKeyInfoList.MacroInfos[m].nMacroIndex == index)
            p.ConfigInfo.ButtonFuncInfo[stored].MacroKey = p.MacroKeyInfoList.MacroInfos[m];
    }
}

TEST_F(ApplyToMouse, FactoryProfilesReachTheMouseAsStored) {
    plug();
    const ProgramRun r = run(VELKORANCTL, {"apply"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("The mouse was written"), std::string::npos) << r.out;
    // Twelve requests for the factory profiles, the last being the apply command.
    EXPECT_NE(r.err.find("[12/12] apply command"), std::string::npos) << r.err; // progress
    const json mouse = dump();
    EXPECT_EQ(mouse["stored"], true);
    expectMouseHolds(mouse);
}

TEST_F(ApplyToMouse, MacrosShortcutsFireKeysAndTwoModesOnDifferentProfiles) {
    {
        auto stored = profiles();
        TDM& dm = stored->dm;
        auto mode1 = std::make_unique<TMOUSEPROFILEINFO>();
        auto mode2 = std::make_unique<TMOUSEPROFILEINFO>();
        // Stored indices 2 and 4 are profiles 3 and 5 in the tool's 1-based numbering.
        ASSERT_TRUE(dm.ReadProfileInfo(*mode1, 2));
        ASSERT_TRUE(dm.ReadProfileInfo(*mode2, 4));

        // Profile 3 serves Mode1: two macros, one of them on two buttons,
        // a key combination, a single key, a fire key and a media key.
        mode1->MacroKeyInfoList.nMacroInfoCount = 0;
        addMacro(*mode1, 7,
                 {action(4, 1, 'A', 0), action(6, 1, 25, 0), action(4, 0, 'A', 0),
                  action(6, 1, 0x2C, 0x01), action(1, 1, 1, 0), action(1, 0, 1, 0)},
                 3);
        addMacro(*mode1, 2, {action(4, 1, 112, 0), action(4, 0, 112, 0), action(3, 1, 255, 0)}, 0);
        addMacro(*mode1, 9, {action(4, 1, 'Z', 0)}, 0); // on no button: not sent
        // In device order, stored 7 comes first (device 3, macro 2, area 0), then stored 3 (device
        // 5, macro 7, area 1), then stored 10 (device 10, area 1 again).
        putMacroOnButton(*mode1, 3, 7);                 // device button 5
        putMacroOnButton(*mode1, 7, 2);                 // device button 3: area 0
        putMacroOnButton(*mode1, 10, 7);                // shares macro 7's area
        setButton(*mode1, 4, FuncGroupCombo, 15);
        mode1->ConfigInfo.ButtonFuncInfo[4].ComboKey = {'C', 0, 'V', 0, 2 | 4};
        setButton(*mode1, 5, FuncGroupSingleKey, 16);
        // '7' + 1 is '8', which maps to usage 37.
        mode1->ConfigInfo.ButtonFuncInfo[5].SingleKey = {'7' + 1, 0};
        setButton(*mode1, 6, FuncGroupFire, 18);
        mode1->ConfigInfo.ButtonFuncInfo[6].FireKey = {5, 300};
        setButton(*mode1, 8, FuncGroupMedia, 14);
        mode1->ConfigInfo.ButtonFuncInfo[8].MediaKey = {205, 0, 0};
        setButton(*mode1, 9, FuncGroupMedia, 14); // disabled
        mode1->ConfigInfo.ButtonFuncInfo[9].MediaKey = {0, 0, 0};
        mode1->ConfigInfo.LEDConfig = {10, 200, 30, 3, 2, 7};
        mode1->ConfigInfo.ReportRate = 1000;

        // Profile 5 serves Mode2, the active one: other CPI levels and light.
        mode2->ConfigInfo.CPILevel = 2;
        mode2->ConfigInfo.CurrentCPIIndex = 1;
        mode2->ConfigInfo.CPIState[0] = {100, 200, 1};
        mode2->ConfigInfo.CPIState[1] = {5000, 4900, 1};
        mode2->ConfigInfo.LEDConfig = {0, 0, 255, 1, 0, 0};
        mode2->ConfigInfo.ReportRate = 125;
        mode2->MacroKeyInfoList.nMacroInfoCount = 0;
        // Action types 2 and 5 are sent with VALUE1 and VALUE2 unchanged.
        addMacro(*mode2, 1, {action(2, 1, 0xF6, 0x0A), action(5, 1, 0xCD, 0)}, 1);
        putMacroOnButton(*mode2, 0, 1);

        ASSERT_TRUE(dm.SaveBackToProfileInfo(*mode1, 2));
        ASSERT_TRUE(dm.SaveBackToProfileInfo(*mode2, 4));
        // Mode1 maps to stored 2 and Mode2 to stored 4; CurrentProfileGroup 1 makes Mode2 active.
        dm.FProfileSettingGroup.ProfileIndexOfProfileGroup[0] = 2;
        dm.FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 4;
        dm.FProfileSettingGroup.CurrentProfileGroup = 1;
        // Both the registry and the file are written, so Apply sees the same profiles whichever
        // store StoreInFile selects.
        ASSERT_TRUE(dm.SaveBackAllProfileInfoToRegistry());
        ASSERT_TRUE(dm.SaveBackAllProfileInfoToFile());
        ASSERT_TRUE(dm.SaveProfileGroupSettingInfoToRegistry());
    }
    plug();
    const ProgramRun r = run(VELKORANCTL, {"apply"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Mode1 from profile 3, Mode2 from profile 5, active Mode2"),
              std::string::npos)
        << r.out;
    const json mouse = dump();
    expectMouseHolds(mouse);
    // Spot checks against the profiles' own words.
    EXPECT_EQ(mouse["activeSlot"], 1);
    EXPECT_EQ(mouse["reportRate"]["hz"], 125); // the edited (current) profile's rate
    EXPECT_EQ(mouse["slots"][0]["macroAreas"][0]["buttons"], json::array({3}));
    EXPECT_EQ(mouse["slots"][0]["macroAreas"][1]["buttons"], json::array({5, 10}));
    // 6 actions plus the loop action, three bytes each: 21.
    EXPECT_EQ(mouse["slots"][0]["macroAreas"][1]["length"], 21);
    EXPECT_EQ(mouse["slots"][0]["macroAreas"][2]["length"], 0);
}

// Stored buttons 0..10 of Mode1 take the eleven functions without
// parameters and the two scroll directions.
void everyPlainFunction(TMOUSEPROFILEINFO& p) {
    // Wheel code 11 gets step 255 and code 12 gets step 1; the other codes get 0.
    const int codes[11] = {1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 11; ++i) {
        const int code = codes[i];
        setButton(p, i,
                  code <= 5                  ? FuncGroupMouseButton
                  : code >= 11 && code <= 12 ? FuncGroupWheel
                                             : FuncGroupCpiProfile,
                  code);
        p.ConfigInfo.ButtonFuncInfo[i].WheelValue = code == 11 ? 255 : code == 12 ? 1 : 0;
    }
    p.MacroKeyInfoList.nMacroInfoCount = 0;
}

// Mode2: consumer key, disabled, a combination, single keys, two macros and
// a fire key, with the extended keys whose usage differs from the plain
// key's (keypad Enter, the arrow block, Insert).
void keysMacrosAndFire(TMOUSEPROFILEINFO& p) {
    p.MacroKeyInfoList.nMacroInfoCount = 0;
    // Extended 38 gives usage 82, extended 13 gives 88, 45 gives 73, and the 35 ms delay becomes 4
    // units.
    addMacro(p, 4,
             {action(4, 1, 38, 1), action(4, 0, 38, 1), action(4, 1, 13, 1), action(4, 0, 13, 1),
              action(4, 1, 45, 1), action(6, 1, 35, 0), action(4, 0, 45, 1)},
             2);
    addMacro(p, 6, {action(4, 1, 37, 0), action(4, 0, 37, 0), action(4, 1, 39, 1)}, 0);
    setButton(p, 0, FuncGroupMedia, 14);
    p.ConfigInfo.ButtonFuncInfo[0].MediaKey = {205, 0, 0};
    setButton(p, 1, FuncGroupMedia, 14); // disabled
    p.ConfigInfo.ButtonFuncInfo[1].MediaKey = {0, 0, 0};
    setButton(p, 2, FuncGroupCombo, 15);
    p.ConfigInfo.ButtonFuncInfo[2].ComboKey = {39, 1, 45, 1, 2 | 4}; // Ctrl+Shift+Right, Insert
    setButton(p, 3, FuncGroupSingleKey, 16);
    p.ConfigInfo.ButtonFuncInfo[3].SingleKey = {13, 1}; // keypad Enter
    setButton(p, 4, FuncGroupSingleKey, 16);
    p.ConfigInfo.ButtonFuncInfo[4].SingleKey = {13, 0}; // Enter
    setButton(p, 5, FuncGroupSingleKey, 16);
    p.ConfigInfo.ButtonFuncInfo[5].SingleKey = {40, 1}; // Down arrow
    setButton(p, 6, FuncGroupSingleKey, 16);
    p.ConfigInfo.ButtonFuncInfo[6].SingleKey = {45, 1}; // Insert
    putMacroOnButton(p, 7, 4);
    putMacroOnButton(p, 8, 6);
    setButton(p, 9, FuncGroupFire, 18);
    p.ConfigInfo.ButtonFuncInfo[9].FireKey = {255, 1000};
    setButton(p, 10, FuncGroupSingleKey, 16);
    p.ConfigInfo.ButtonFuncInfo[10].SingleKey = {37, 0}; // keypad 4
}

// The three cases are applied in turn, and each one reconfigures stored profiles 2 and 4 before
// plugging and applying.
TEST_F(ApplyToMouse, RoundTripsOfEveryFunctionCodeExtendedKeysAndThePollingRatePath) {
    struct Case {
        const char* what;
        void (*mode1)(TMOUSEPROFILEINFO&); // nullptr: the stored profile as it is
        void (*mode2)(TMOUSEPROFILEINFO&);
        bool pollingRateChanged;
    };
    const Case cases[] = {
        {"every function code", everyPlainFunction, keysMacrosAndFire, false},
        {"polling rate changed", nullptr, nullptr, true},
        {"extended keys after a polling rate change", keysMacrosAndFire, everyPlainFunction, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unplug and reset before each case, so the counters restart and applyCount must be
        // exactly 1.
        run(VIRTUAL_MOUSE, {"unplug"});
        ASSERT_EQ(run(VIRTUAL_MOUSE, {"reset"}).code, 0);
        {
            auto stored = profiles();
            TDM& dm = stored->dm;
            for (int slot = 0; slot < 2; ++slot) {
                const auto change = slot == 0 ? c.mode1 : c.mode2;
                // Indices 1 and 3 are stored profiles 2 and 4 in the tool's 1-based numbering.
                const int index = 2 * slot + 1; // stored profiles 2 and 4
                auto profile = std::make_unique<TMOUSEPROFILEINFO>();
                ASSERT_TRUE(dm.ReadProfileInfo(*profile, index));
                if (change)
                    change(*profile);
                ASSERT_TRUE(dm.SaveBackToProfileInfo(*profile, index));
                dm.FProfileSettingGroup.ProfileIndexOfProfileGroup[slot] = index;
            }
            ASSERT_TRUE(dm.SaveBackAllProfileInfoToRegistry());
            ASSERT_TRUE(dm.SaveBackAllProfileInfoToFile());
            ASSERT_TRUE(dm.SaveProfileGroupSettingInfoToRegistry());
        }
        plug();
        std::vector<std::string> args{"apply"};
        if (c.pollingRateChanged)
            args.push_back("--polling-rate-changed");
        const ProgramRun r = run(VELKORANCTL, args);
        ASSERT_EQ(r.code, 0) << r.err;
        const json mouse = dump();
        expectMouseHolds(mouse, c.pollingRateChanged ? 0 : 1);
        EXPECT_EQ(mouse["status"]["applyCount"], 1);
        // Checked only when both modes were changed: everyPlainFunction and keysMacrosAndFire
        // together cover all sixteen codes across the two slots.
        if (c.mode1 != nullptr) {
            std::set<int> codes;
            for (const json& slot : mouse["slots"])
                for (const json& button : slot["buttons"])
                    if (button["described"].get<bool>())
                        codes.insert(button["code"].get<int>());
            EXPECT_EQ(codes,
                      (std::set<int>{1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
        }
    }
}

// A request that the mouse refuses while it stays connected: Apply closes the
// write session and does not take over, so the next Apply starts clean.
TEST_F(ApplyToMouse, ARefusedRequestClosesTheSessionAndTheNextApplyStartsClean) {
    struct Case {
        int request; // counted from 1: 4 is the Mode1 button block, 1 the open
        const char* error;
        const char* reason;
    };
    const Case cases[] = {
        {4, "31", "(Mode1 button block): the mouse refused the request (error 31)"},
        {10, "87", "(active slot): the driver rejected the request as malformed (error 87)"},
        {1, "31", "(open write session): the mouse refused the request (error 31)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("request ") + std::to_string(c.request) + ", error " + c.error);
        run(VIRTUAL_MOUSE, {"unplug"});
        ASSERT_EQ(run(VIRTUAL_MOUSE, {"reset"}).code, 0);
        // The mouse refuses only the given request number, with the given error code.
        plug({"--refuse-request", std::to_string(c.request), "--refuse-error", c.error});
        const ProgramRun failed = run(VELKORANCTL, {"apply"});
        EXPECT_EQ(failed.code, 1);
        EXPECT_NE(failed.err.find("failed at request " + std::to_string(c.request) + " of 12 " +
                                  c.reason),
                  std::string::npos)
            << failed.err;
        EXPECT_NE(failed.err.find("The write session was closed and the new settings were not "
                                  "taken over"),
                  std::string::npos)
            << failed.err;
        json mouse = dump();
        // One close is counted even when the refused request was the open itself.
        EXPECT_EQ(mouse["status"]["sessionsClosed"], 1);
        EXPECT_EQ(mouse["status"]["applyCount"], 0);
        expectCleanSequence(mouse);

        // The same plugged mouse must then take a full Apply and end in the stored state.
        const ProgramRun again = run(VELKORANCTL, {"apply"});
        ASSERT_EQ(again.code, 0) << again.err;
        mouse = dump();
        expectMouseHolds(mouse);
        EXPECT_EQ(mouse["status"]["applyCount"], 1);
    }
}

TEST_F(ApplyToMouse, WithoutTheMouseNothingIsWrittenAndTheToolSaysSo) {
    plug();
    ASSERT_EQ(run(VIRTUAL_MOUSE, {"unplug"}).code, 0);
    const ProgramRun r = run(VELKORANCTL, {"apply"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the mouse is not connected"), std::string::npos) << r.err;
    EXPECT_EQ(dump()["status"]["memoryWrites"], 0);
    const ProgramRun device = run(VELKORANCTL, {"device"});
    EXPECT_EQ(device.code, 1);
    EXPECT_NE(device.out.find("does not open"), std::string::npos) << device.out;
}

// The mouse answers n requests, so request n + 1 fails; names is 0-based, so names[n] is its name.
TEST_F(ApplyToMouse, AMouseUnpluggedDuringApplyIsReportedAtTheRequestThatFailed) {
    // The factory profiles need 12 requests; the mouse answers N of them.
    const char* names[] = {"open write session",  "CPI block of the edited profile",
                           "report rate",         "Mode1 button block",
                           "Mode1 light block",   "Mode1 CPI block",
                           "Mode2 button block",  "Mode2 light block",
                           "Mode2 CPI block",     "active slot",
                           "close write session", "apply command"};
    for (const int n : {1, 4, 11}) {
        SCOPED_TRACE("unplug after " + std::to_string(n));
        plug({"--unplug-after", std::to_string(n)});
        const ProgramRun r = run(VELKORANCTL, {"apply"});
        EXPECT_EQ(r.code, 1);
        const std::string where =
            "failed at request " + std::to_string(n + 1) + " of 12 (" + names[n] + ")";
        EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("The mouse was written"), std::string::npos) << r.out;
        EXPECT_EQ(dump()["status"]["applyCount"], 0);
        run(VIRTUAL_MOUSE, {"unplug"});
    }
    // All twelve requests are answered, so Apply succeeds.
    plug({"--unplug-after", "12"}); // every request answered
    EXPECT_EQ(run(VELKORANCTL, {"apply"}).code, 0);
}

TEST_F(ApplyToMouse, AMouseThatRefusesEveryRequestFailsAtTheFirst) {
    // Every request is refused, including the open and the close.
    plug({"--refuse"});
    const ProgramRun r = run(VELKORANCTL, {"apply"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("failed at request 1 of 12 (open write session): the mouse refused "
                         "the request (error 31)"),
              std::string::npos)
        << r.err;
    // The close is tried once, refused as well; nothing else follows.
    EXPECT_NE(r.err.find("Closing the write session failed too"), std::string::npos) << r.err;
    EXPECT_EQ(dump()["status"]["applyCount"], 0);
}

} // namespace
