// The pointer settings: stored under the system's value names, read back
// with the system's defaults, refused out of range, handed to the
// application at once, and applied to whatever desktop is running.
#include "platform/registry.h"
#include "platform/system_settings.h"
#include "platform/text.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

namespace velkoran::platform {
namespace {

using velkoran::testing::TempRoot;

// One request that the settings made of the desktop tool runner. The defaulted equality lets a
// whole sequence of requests be compared in a single EXPECT_EQ.
struct ToolCall {
    std::string tool;
    std::vector<std::string> args;
    bool operator==(const ToolCall&) const = default;
};

// GoogleTest finds this overload by name and uses it to print a ToolCall in failure messages: the
// tool, then each argument after a space.
void PrintTo(const ToolCall& call, std::ostream* out) {
    *out << call.tool;
    for (const auto& arg : call.args)
        *out << " " << arg;
}

// Each test gets a fresh temporary root and a registry stored under it, so values written by one
// test are never seen by another.
class SystemSettingsTest : public ::testing::Test {
protected:
    // The runner given to SystemSettings records every request in calls_. It reports success for
    // every tool except gsettings when gsettingsWorks is false, so a test can make gsettings fail
    // while xset still succeeds.
    SystemSettings make(DesktopEnvironment desktop, bool gsettingsWorks = true) {
        return SystemSettings(
            registry_, desktop,
            [this, gsettingsWorks](const std::string& tool, const std::vector<std::string>& args) {
                calls_.push_back({tool, args});
                return tool != "gsettings" || gsettingsWorks;
            });
    }
    // A failed read comes back as "<no key>" or as the status name in angle brackets. A missing or
    // wrongly typed value then shows in the comparison instead of passing as an empty string.
    std::string stored(std::u16string_view key, std::u16string_view name) {
        const auto opened = registry_.openKey(Hive::CurrentUser, key, false);
        if (!opened)
            return "<no key>";
        const auto value = opened->readString(name);
        return value.ok() ? toUtf8(value.value) : "<" + std::string(toString(value.status)) + ">";
    }
    // Opens the key with creation allowed, so a test can plant a value before SystemSettings has
    // written anything.
    void store(std::u16string_view key, std::u16string_view name, std::u16string_view value) {
        registry_.openKey(Hive::CurrentUser, key, true)->writeString(name, value);
    }

    TempRoot temp_;
    // Members are initialised in declaration order, so temp_ already exists when registry_ takes
    // its state root from it.
    Registry registry_{temp_.locations().stateRoot};
    std::vector<ToolCall> calls_;
};

// With an empty registry every getter returns its fallback: 500 ms, speed 10, acceleration 6, 10,
// 1 and 3 wheel lines.
TEST_F(SystemSettingsTest, AFreshDesktopHasTheSystemDefaults) {
    auto settings = make({});
    EXPECT_EQ(settings.doubleClickTime(), 500u);
    EXPECT_EQ(settings.mouseSpeed(), 10);
    EXPECT_EQ(settings.mouseAcceleration(), (MouseAcceleration{6, 10, 1}));
    EXPECT_EQ(settings.wheelScrollLines(), 3u);
}

// Each setter writes at once, as decimal text. The acceleration triple is spread over three
// values: MouseThreshold1, MouseThreshold2 and MouseSpeed, in the order of its members.
TEST_F(SystemSettingsTest, StoredAsDecimalStringsUnderTheSystemNames) {
    auto settings = make({});
    ASSERT_EQ(settings.setDoubleClickTime(300), SettingStatus::Ok);
    ASSERT_EQ(settings.setMouseSpeed(17), SettingStatus::Ok);
    ASSERT_EQ(settings.setMouseAcceleration({4, 6, 2}), SettingStatus::Ok);
    ASSERT_EQ(settings.setWheelScrollLines(7), SettingStatus::Ok);

    const std::u16string mouse = u"Control Panel\\Mouse";
    EXPECT_EQ(stored(mouse, u"DoubleClickSpeed"), "300");
    EXPECT_EQ(stored(mouse, u"MouseSensitivity"), "17");
    EXPECT_EQ(stored(mouse, u"MouseThreshold1"), "4");
    EXPECT_EQ(stored(mouse, u"MouseThreshold2"), "6");
    EXPECT_EQ(stored(mouse, u"MouseSpeed"), "2");
    EXPECT_EQ(stored(u"Control Panel\\Desktop", u"WheelScrollLines"), "7");

    // Another program of the session reads the same values.
    auto other = make({});
    // A second SystemSettings built afterwards reads what the first one wrote, so the getters read
    // the registry rather than a copy held by one object.
    EXPECT_EQ(other.doubleClickTime(), 300u);
    EXPECT_EQ(other.mouseSpeed(), 17);
    EXPECT_EQ(other.mouseAcceleration(), (MouseAcceleration{4, 6, 2}));
    EXPECT_EQ(other.wheelScrollLines(), 7u);

    // The page-scroll marker is stored as "-1". The second object, built earlier, reads it back as
    // kWheelPageScroll.
    ASSERT_EQ(settings.setWheelScrollLines(kWheelPageScroll), SettingStatus::Ok);
    EXPECT_EQ(stored(u"Control Panel\\Desktop", u"WheelScrollLines"), "-1");
    EXPECT_EQ(other.wheelScrollLines(), kWheelPageScroll);
}

// A refused setter returns InvalidValue and leaves the stored value as it was. Speed 12 stays
// after 0 and 21 are refused. The triple 0, 0, 0 stays after a third member of 3 and a first
// member of -1 are refused.
TEST_F(SystemSettingsTest, ValuesOutOfRangeChangeNothing) {
    auto settings = make({});
    ASSERT_EQ(settings.setMouseSpeed(12), SettingStatus::Ok);
    ASSERT_EQ(settings.setMouseAcceleration({0, 0, 0}), SettingStatus::Ok);
    EXPECT_EQ(settings.setMouseSpeed(0), SettingStatus::InvalidValue);
    EXPECT_EQ(settings.setMouseSpeed(21), SettingStatus::InvalidValue);
    EXPECT_EQ(settings.setMouseAcceleration({4, 6, 3}), SettingStatus::InvalidValue);
    EXPECT_EQ(settings.setMouseAcceleration({-1, 6, 1}), SettingStatus::InvalidValue);
    EXPECT_EQ(settings.mouseSpeed(), 12);
    EXPECT_EQ(settings.mouseAcceleration(), (MouseAcceleration{0, 0, 0}));

    // The double-click time is fitted as the system fits it.
    ASSERT_EQ(settings.setDoubleClickTime(0), SettingStatus::Ok);
    // A double-click time of 0 is not refused but reads back as 500, and 9000 reads back as 5000:
    // the value is fitted rather than rejected.
    EXPECT_EQ(settings.doubleClickTime(), 500u);
    ASSERT_EQ(settings.setDoubleClickTime(9000), SettingStatus::Ok);
    EXPECT_EQ(settings.doubleClickTime(), 5000u);
}

// Stored text is parsed strictly. Surrounding spaces are allowed, as " 14 " shows. Letters,
// trailing junk, an empty string and numbers the setter would refuse (0, 21, -3) all read as the
// fallback 10.
TEST_F(SystemSettingsTest, DamagedStoredValuesReadAsDefaults) {
    const std::u16string mouse = u"Control Panel\\Mouse";
    struct Case {
        std::u16string text;
        int speed; // what MouseSensitivity then reads as
    };
    const Case cases[] = {{u" 14 ", 14}, {u"abc", 10}, {u"", 10},  {u"0", 10},
                          {u"21", 10},   {u"7x", 10},  {u"-3", 10}};
    auto settings = make({});
    for (const auto& c : cases) {
        store(mouse, u"MouseSensitivity", c.text);
        // The same SystemSettings reads every case, so each getter call sees the value stored just
        // before it.
        EXPECT_EQ(settings.mouseSpeed(), c.speed) << toUtf8(c.text);
    }
    // One damaged member spoils the whole acceleration triple.
    store(mouse, u"MouseThreshold1", u"4");
    store(mouse, u"MouseThreshold2", u"6");
    store(mouse, u"MouseSpeed", u"5");
    // The two thresholds are usable and the MouseSpeed of 5 is the member that spoils the triple.
    // The whole triple then reads as a default-constructed MouseAcceleration; its good members are
    // not kept.
    EXPECT_EQ(settings.mouseAcceleration(), MouseAcceleration{});
    // A value of another type is no number either.
    registry_.openKey(Hive::CurrentUser, mouse, true)->writeDWord(u"DoubleClickSpeed", 300);
    EXPECT_EQ(settings.doubleClickTime(), 500u);
}

// The double-click interval and the wheel lines each reach their hook as soon as they are set. The
// mouse speed has no hook, so setting it calls nothing.
TEST_F(SystemSettingsTest, TheApplicationFollowsAtOnce) {
    auto settings = make({});
    std::vector<int> intervals, lines;
    settings.setApplicationHooks(
        {[&](int ms) { intervals.push_back(ms); }, [&](int n) { lines.push_back(n); }});
    settings.setDoubleClickTime(700);
    settings.setWheelScrollLines(5);
    settings.setMouseSpeed(3);
    EXPECT_EQ(intervals, std::vector<int>{700});
    EXPECT_EQ(lines, std::vector<int>{5});
    // applyToApplication sends the current stored values through both hooks again, here 700 and 5.
    settings.applyToApplication();
    EXPECT_EQ(intervals, (std::vector<int>{700, 700}));
    EXPECT_EQ(lines, (std::vector<int>{5, 5}));
}

// Each case builds its own registry and runner, makes the same four changes, and checks the exact
// requests in order. Under GNOME, 400 ms is sent as "400" and speed 16 as "0.60". Each speed or
// acceleration change sends the speed and then a profile: 'adaptive' with the default triple,
// 'flat' with 0, 0, 0. On X11 only speed and acceleration reach xset. The wheel lines send nothing
// in any case.
TEST_F(SystemSettingsTest, AppliedToTheRunningDesktop) {
    const char* schema = "org.gnome.desktop.peripherals.mouse";
    struct Case {
        const char* what;
        DesktopEnvironment desktop;
        bool gsettingsWorks;
        std::vector<ToolCall> expected;
    };
    // In the last case every gsettings request fails. The double-click time gets no fallback, but
    // a speed or acceleration change then goes to xset instead of the accel-profile request.
    const std::vector<Case> cases{
        {"nothing to talk to", {false, false}, true, {}},
        {"GNOME",
         {true, true},
         true,
         {{"gsettings", {"set", schema, "double-click", "400"}},
          {"gsettings", {"set", schema, "speed", "0.60"}},
          {"gsettings", {"set", schema, "accel-profile", "'adaptive'"}},
          {"gsettings", {"set", schema, "speed", "0.60"}},
          {"gsettings", {"set", schema, "accel-profile", "'flat'"}}}},
        {"X11", {false, true}, true, {{"xset", {"m", "2/1", "6"}}, {"xset", {"m", "1/1", "0"}}}},
        {"GNOME without gsettings, on X11",
         {true, true},
         false,
         {{"gsettings", {"set", schema, "double-click", "400"}},
          {"gsettings", {"set", schema, "speed", "0.60"}},
          {"xset", {"m", "2/1", "6"}},
          {"gsettings", {"set", schema, "speed", "0.60"}},
          {"xset", {"m", "1/1", "0"}}}},
    };
    for (const auto& c : cases) {
        TempRoot temp;
        Registry registry(temp.locations().stateRoot);
        std::vector<ToolCall> calls;
        SystemSettings settings(registry, c.desktop,
                                [&](const std::string& tool, const std::vector<std::string>& args) {
                                    calls.push_back({tool, args});
                                    return tool != "gsettings" || c.gsettingsWorks;
                                });
        EXPECT_EQ(settings.setDoubleClickTime(400), SettingStatus::Ok);
        EXPECT_EQ(settings.setMouseSpeed(16), SettingStatus::Ok);
        EXPECT_EQ(settings.setMouseAcceleration({0, 0, 0}), SettingStatus::Ok);
        EXPECT_EQ(settings.setWheelScrollLines(4), SettingStatus::Ok);
        EXPECT_EQ(calls, c.expected) << c.what;
        // Whatever the desktop did, the stored values are what was set.
        EXPECT_EQ(settings.doubleClickTime(), 400u) << c.what;
        EXPECT_EQ(settings.mouseSpeed(), 16) << c.what;
    }
}

// The expected xset arguments show level 1 sent as "2/1" and level 2 as "4/1". The threshold is
// the second member, or the first when the second is 0.
TEST_F(SystemSettingsTest, AccelerationLevelsOnX11) {
    struct Case {
        MouseAcceleration acceleration;
        ToolCall expected;
    };
    const Case cases[] = {
        {{7, 0, 1}, {"xset", {"m", "2/1", "7"}}},
        {{4, 6, 2}, {"xset", {"m", "4/1", "6"}}},
        {{4, 0, 2}, {"xset", {"m", "4/1", "4"}}},
    };
    auto settings = make({false, true});
    for (const auto& c : cases) {
        // The call list is cleared, so each case checks only the request that its own change
        // caused.
        calls_.clear();
        settings.setMouseAcceleration(c.acceleration);
        EXPECT_EQ(calls_, std::vector<ToolCall>{c.expected});
    }
}

// The default runner returns false without running anything, both for a tool name it cannot find
// and for a relative path with a folder part.
TEST(DesktopToolRunner, AMissingToolIsSilentlyNotRun) {
    const auto runner = defaultDesktopToolRunner();
    EXPECT_FALSE(runner("velkoran-no-such-tool", {"set"}));
    EXPECT_FALSE(runner("../bin/sh", {}));
}

} // namespace
} // namespace velkoran::platform
