// The rules of the sensor and pointer controls and the settings binding,
// without a window.
#include "config/error_texts.h"
#include "config/sensor_rules.h"
#include "config/tui_command_setting.h"
#include "profile/records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velkoran::config;

TEST(SensorRules, CpiSnapsDownToHundredsWithinRange) {
    const std::vector<std::pair<double, int>> cases = {
        {250, 200}, {4999, 4900}, {5000, 5000}, {100, 100},   {99, 100},
        {0, 100},   {-40, 100},   {7000, 5000}, {199.9, 100}, {1600, 1600},
    };
    // Streaming the typed value names the failing input, since one loop covers all ten cases.
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(SnapCpi(typed), stored) << typed;
}

// The knob runs from the slow end at +150 degrees (900 ms, pointer speed 1, one wheel line) to the
// fast end at -150 (200 ms, speed 20, ten lines). 0 sits in the middle at 500, 10 and 5, and -160
// past the end reads as -150. The double-click time moves in coarser steps than pointer speed, so
// 114 still gives 900 ms but already gives speed 2.
TEST(SensorRules, KnobConversionsAtBothEndsAndBetween) {
    struct Case {
        double angle;
        int doubleClick, pointer, wheel;
    };
    const std::vector<Case> cases = {
        {150, 900, 1, 1},   {-150, 200, 20, 10}, {-72, 300, 14, 7}, {0, 500, 10, 5},
        {135, 900, 1, 1},   {98, 800, 3, 1},     {55, 700, 6, 3},   {13, 600, 9, 4},
        {-114, 200, 17, 8}, {-30, 500, 12, 6},   {114, 900, 2, 1},  {-160, 200, 20, 10},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags all three expectations with the angle, so a mismatch in any conversion
        // shows which row failed.
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(DoubleClickTimeOfAngle(c.angle), c.doubleClick);
        EXPECT_EQ(PointerSpeedOfAngle(c.angle), c.pointer);
        EXPECT_EQ(WheelLinesOfAngle(c.angle), c.wheel);
    }
}

// The AngleOf functions invert the conversions so a knob can be redrawn from a stored value. They
// accept only values the knob can produce, so 250 ms, 0 ms and wheel lines outside 1..10 give no
// angle.
TEST(SensorRules, RefreshAnglesGiveBackTheStoredValue) {
    for (int ms = 200; ms <= 900; ms += 100) {
        ASSERT_TRUE(AngleOfDoubleClickTime(ms).has_value()) << ms;
        // The knob, released where the refresh put it, stores the same time,
        // except at 400 and 300 ms, where the refresh angle lies on the next
        // step of the release's division (-72 releases as 300 ms).
        const int back = DoubleClickTimeOfAngle(*AngleOfDoubleClickTime(ms));
        // A tolerance of one step covers the 400 and 300 ms cases described above; every other
        // stored time comes back unchanged.
        EXPECT_NEAR(back, ms, 100) << ms;
    }
    EXPECT_EQ(AngleOfDoubleClickTime(400), -72);
    EXPECT_EQ(DoubleClickTimeOfAngle(-72), 300);
    EXPECT_FALSE(AngleOfDoubleClickTime(250).has_value());
    EXPECT_FALSE(AngleOfDoubleClickTime(0).has_value());
    EXPECT_EQ(AngleOfWheelLines(1), 140);
    EXPECT_EQ(AngleOfWheelLines(10), -160);
    EXPECT_FALSE(AngleOfWheelLines(0).has_value());
    EXPECT_FALSE(AngleOfWheelLines(11).has_value());
    for (int speed = 1; speed <= 20; ++speed)
        EXPECT_EQ(PointerSpeedOfAngle(AngleOfPointerSpeed(speed)), speed) << speed;
    // Pointer speed, unlike double-click time, round-trips exactly for all twenty speeds, with 1
    // at 135 degrees and 20 at -150.
    EXPECT_EQ(AngleOfPointerSpeed(1), 135);
    EXPECT_EQ(AngleOfPointerSpeed(20), -150);
}

// KnobEndStop gives the end angle to pin a knob at when a drag from last to next would pass an end
// or cross from one half into the far side of the other. It gives nullopt for turns the knob may
// follow. Landing exactly on -150 is no jump. From +20, -80 is still short of the far side, while
// from +10, -95 is past it.
TEST(SensorRules, EndStopKeepsKnobsFromJumpingTheDeadZone) {
    struct Case {
        double last, next;
        std::optional<int> stop;
    };
    const std::vector<Case> cases = {
        {-140, -160, -150},         // past the fast end
        {-140, 170, -150},          // wrapped round from the fast side
        {-10, 95, -150},            // from the fast half into the far slow side
        {140, 160, 150},            // past the slow end
        {140, -170, 150},           // wrapped round from the slow side
        {10, -95, 150},             // from the slow half into the far fast side
        {0, -160, -150},            // 0 counts as the fast half first
        {-140, -150, std::nullopt}, // onto the end stop itself
        {-140, -100, std::nullopt}, // an ordinary turn
        {100, 60, std::nullopt},    // an ordinary turn
        {-20, 30, std::nullopt},    // across the middle
        {20, -80, std::nullopt},    // across the middle, short of the far side
    };
    for (const Case& c : cases)
        EXPECT_EQ(KnobEndStop(c.last, c.next), c.stop) << c.last << " -> " << c.next;
}

// Report-rate tags map to rates, with tag 3 at 1000. Tag 4 lies outside the table and yields 0,
// and a rate of 0 has no tag. AccelerationTriple gives the all-zero row for the off level and for
// an out-of-range level such as 9.
TEST(SensorRules, PollingTagsAndAccelerationRows) {
    EXPECT_EQ(ReportRateOfTag(0), 125);
    EXPECT_EQ(ReportRateOfTag(3), 1000);
    EXPECT_EQ(ReportRateOfTag(4), 0);
    EXPECT_EQ(TagOfReportRate(500), 2);
    EXPECT_FALSE(TagOfReportRate(0).has_value());
    EXPECT_EQ(AccelerationTriple(AccelerationLevelOf(true)), (std::array<int, 3>{4, 6, 2}));
    EXPECT_EQ(AccelerationTriple(AccelerationLevelOf(false)), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(AccelerationTriple(1), (std::array<int, 3>{7, 0, 1}));
    EXPECT_EQ(AccelerationTriple(3), (std::array<int, 3>{4, 0, 1}));
    EXPECT_EQ(AccelerationTriple(9), (std::array<int, 3>{0, 0, 0}));
}

// An unnamed command takes "Command" plus the smallest number not in use, compared without regard
// to case. With command1, COMMAND2 and Command4 present, the next two are Command3 and Command5.
TEST(CommandSetting, UnnamedCommandsTakeTheSmallestFreeNumber) {
    TuiCommandSetting setting;
    EXPECT_EQ(setting.Commands().Add().Name, "Command1");
    setting.Commands().Clear();
    setting.Commands().Add("command1");
    setting.Commands().Add("COMMAND2");
    setting.Commands().Add("Command4");
    EXPECT_EQ(setting.Commands().Add().Name, "Command3");
    EXPECT_EQ(setting.Commands().Add().Name, "Command5");
    EXPECT_EQ(setting.Commands().Count(), 5);
}

TEST(CommandSetting, RunsEveryHandlerInOrderWithTheDirection) {
    TuiCommandSetting setting;
    int buffer = 0;
    EXPECT_TRUE(setting.SetData(&buffer, sizeof buffer)); // no commands: nothing happens

    std::vector<std::string> calls;
    // Each recorded call is the handler's name, set or get, the size passed, and " null" when the
    // data pointer is null, so the list shows both order and arguments.
    auto record = [&](const std::string& name) {
        return [&calls, name](TuiGetSet type, void* data, uint32_t size) {
            calls.push_back(name + (type == TuiGetSet::uiSet ? " set " : " get ") +
                            std::to_string(size) + (data ? "" : " null"));
        };
    };
    setting.Commands().Add("SetButton", record("a"));
    // "Empty" has no handler and is passed over. Only a and b appear, in the order they were
    // added, first for SetData and then for GetData.
    setting.Commands().Add("Empty");
    setting.Commands().Add("SetCPI", record("b"));
    EXPECT_TRUE(setting.SetData(&buffer, 4));
    EXPECT_TRUE(setting.GetData(&buffer, 4));
    EXPECT_EQ(calls, (std::vector<std::string>{"a set 4", "b set 4", "a get 4", "b get 4"}));

    // SetCommands copies the items, and each copy reports the new setting's collection as its
    // owner rather than the source's.
    TuiCommandSetting copy;
    copy.SetCommands(setting.Commands());
    ASSERT_EQ(copy.Commands().Count(), 3);
    EXPECT_EQ(copy.Commands().Items(2).Name, "SetCPI");
    EXPECT_EQ(copy.Commands().Items(2).Collection(), &copy.Commands());
}

namespace {

// Marks a stored button as carrying macro macroIndex, using the group 4 and type 17 that the
// window tests also expect on a macro button.
void macroButton(TMOUSEPROFILEINFO& p, int stored, int macroIndex) {
    TBUTTONFUNCINFO& b = p.ConfigInfo.ButtonFuncInfo[stored];
    b.FunctionGroup = 4;
    b.FunctionType = 17;
    b.MacroKey.nMacroIndex = uint16_t(macroIndex);
}

// Appends a macro record at the current count and advances the count. The name's characters are
// copied with no terminator written, so the rest of szMacroName keeps what the record already
// held.
void addMacro(TMOUSEPROFILEINFO& p, int index, const std::u16string& name) {
    TMACROKEYINFO& m = p.MacroKeyInfoList.MacroInfos[p.MacroKeyInfoList.nMacroInfoCount++];
    m.nMacroIndex = uint16_t(index);
    std::copy(name.begin(), name.end(), m.szMacroName);
}

} // namespace

// LocateDeviceProblem fills in the button, macro index and macro name that a problem concerns,
// taken from the profile. The wording counts modes and buttons from 1, so slot 1 reads Mode2 and
// stored button 3 reads button 4.
TEST(DeviceProblemWording, NamesModeButtonAndMacro) {
    auto p = std::make_unique<TMOUSEPROFILEINFO>();
    // Six different macros; in the mouse's button order (0, 1, 2, 7, 8, 3, ...)
    // the sixth is the one on stored button 3.
    const int buttons[] = {0, 1, 2, 7, 8, 3};
    for (int i = 0; i < 6; ++i) {
        macroButton(*p, buttons[i], 10 + i);
        addMacro(*p, 10 + i, u"Macro" + std::u16string(1, char16_t(u'A' + i)));
    }
    TDeviceValueProblem problem{.Kind = TDeviceValueKind::TooManyMacros, .Slot = 1};
    LocateDeviceProblem(problem, *p);
    EXPECT_EQ(problem.Button, 3);
    EXPECT_EQ(problem.MacroIndex, 15);
    EXPECT_EQ(problem.MacroName, u"MacroF");
    const QString text = TErrorTexts::DeviceProblem(problem);
    EXPECT_TRUE(text.contains("Mode2")) << text.toStdString();
    EXPECT_TRUE(text.contains("button 4")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"MacroF\"")) << text.toStdString();

    TDeviceValueProblem loop{
        .Kind = TDeviceValueKind::MacroLoopDoesNotFit, .Slot = 0, .MacroIndex = 12};
    // When the macro index is already given, only the button carrying it is looked up: macro 12
    // was put on stored button 2 and is named MacroC.
    LocateDeviceProblem(loop, *p);
    EXPECT_EQ(loop.Button, 2);
    const QString loopText = TErrorTexts::DeviceProblem(loop);
    EXPECT_TRUE(loopText.contains("Mode1")) << loopText.toStdString();
    EXPECT_TRUE(loopText.contains("button 3")) << loopText.toStdString();
    EXPECT_TRUE(loopText.contains("\"MacroC\"")) << loopText.toStdString();
}

// The text starts with the one-based profile name, so index 2 reads Profile-3, followed by the
// action, the path and the cause. A default TProfileError produces no text at all.
TEST(ProfileErrorWording, SaysWhichProfileWhereAndWhy) {
    TProfileError e;
    e.code = TProfileErrorCode::ReadOnlyTarget;
    e.action = TProfileErrorAction::SaveProfileToFile;
    e.profileIndex = 2;
    e.path = u"/x/VrokProfile3.PFX";
    e.systemError = 30; // EROFS
    const QString text = TErrorTexts::ProfileError(e);
    EXPECT_TRUE(text.startsWith("Profile-3 could not be saved to its file")) << text.toStdString();
    EXPECT_TRUE(text.contains("/x/VrokProfile3.PFX")) << text.toStdString();
    EXPECT_TRUE(text.contains("read-only")) << text.toStdString();
    EXPECT_TRUE(TErrorTexts::ProfileError(TProfileError{}).isEmpty());
}
