/*
 * Reads and writes the desktop's pointer settings as decimal strings under the current user's
 * Control Panel keys, then pushes each change to the application and the desktop. Each setter
 * first checks or clamps its value and writes it through writeNumbers. Only after a successful
 * write does it call the application hook, if one is set, and then applyDoubleClick or
 * applyPointer, which turn the value into gsettings or xset command lines run by runner_. Getters
 * go through readNumber and fall back to the header's defaults on any missing or out-of-range
 * value. The hooks are the only state guarded by mutex_; nothing shown changes registry_, desktop_
 * or runner_ after construction.
 */
#include "platform/system_settings.h"

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace velkoran::platform {

namespace {

// Both key paths are opened under Hive::CurrentUser.
constexpr char16_t kMouseKey[] = u"Control Panel\\Mouse";
constexpr char16_t kDesktopKey[] = u"Control Panel\\Desktop";

// MouseSpeed holds the acceleration level (0..2), while the pointer speed itself is stored as
// MouseSensitivity.
constexpr char16_t kDoubleClickSpeed[] = u"DoubleClickSpeed";
constexpr char16_t kMouseSensitivity[] = u"MouseSensitivity";
constexpr char16_t kMouseThreshold1[] = u"MouseThreshold1";
constexpr char16_t kMouseThreshold2[] = u"MouseThreshold2";
constexpr char16_t kMouseSpeed[] = u"MouseSpeed";
constexpr char16_t kWheelScrollLines[] = u"WheelScrollLines";

constexpr char kGnomeMouseSchema[] = "org.gnome.desktop.peripherals.mouse";

// A stored decimal string, as the system writes it; surrounding blanks are
// tolerated, anything else makes the value unusable.
std::optional<long long> readNumber(Registry& registry, std::u16string_view key,
                                    std::u16string_view name) {
    // A missing key gives nullopt, which every getter turns into its default.
    const auto opened = registry.openKey(Hive::CurrentUser, key, false);
    if (!opened)
        return std::nullopt;
    const auto text = opened->readString(name);
    if (!text.ok())
        return std::nullopt;
    std::string utf8 = toUtf8(text.value);
    // Only spaces and tabs are trimmed: " 42\t" becomes "42". An empty or all-blank string finds
    // no first character and is rejected.
    const auto first = utf8.find_first_not_of(" \t");
    const auto last = utf8.find_last_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    utf8 = utf8.substr(first, last - first + 1);
    long long value = 0;
    // The whole trimmed text must be consumed. "42x" stops early and is rejected, a leading '+' is
    // not accepted by from_chars, and a value beyond long long reports an error.
    const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    if (error != std::errc() || end != utf8.data() + utf8.size())
        return std::nullopt;
    return value;
}

std::u16string decimal(long long value) {
    return fromUtf8(std::to_string(value));
}

// Stops at the first failed write. Values earlier in the list stay written, so a triple can end up
// partly stored.
bool writeNumbers(Registry& registry, std::u16string_view key,
                  std::initializer_list<std::pair<std::u16string_view, long long>> values) {
    auto opened = registry.openKey(Hive::CurrentUser, key, true);
    if (!opened)
        return false;
    for (const auto& [name, value] : values)
        if (opened->writeString(name, decimal(value)) != RegStatus::Ok)
            return false;
    return true;
}

std::optional<std::filesystem::path> findInPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path || tool.empty() || tool.find('/') != std::string::npos)
        return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        // With no colon left, substr takes the rest of the string, so the last PATH entry is
        // checked before the loop ends.
        const std::filesystem::path folder(std::string(rest.substr(0, colon)));
        // Only absolute folders: an empty or relative entry would run a
        // tool from whatever folder we happen to be in.
        if (folder.is_absolute()) {
            const auto candidate = folder / tool;
            std::error_code ec;
            // The error_code overload keeps a missing or unreadable entry from throwing. The file
            // must also carry execute permission for this process.
            if (std::filesystem::is_regular_file(candidate, ec) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Worked values: speed 15 gives (15-10)/10 = 0.5, written "0.50"; speed 1 gives "-0.90"; speed 20
// gives "1.00".
std::string formatSpeed(int speed) {
    // The desktop's speed runs from -1 to 1 with 0 as its default; ours runs
    // from 1 to 20 with 10 as the default.
    const double value = std::clamp((speed - kDefaultMouseSpeed) / 10.0, -1.0, 1.0);
    std::array<char, 32> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
    // result.ptr marks the end of the written digits. The buffer is zero-filled but not terminated
    // at that point.
    return std::string(text.data(), result.ptr);
}

} // namespace

DesktopEnvironment DesktopEnvironment::detect() {
    DesktopEnvironment desktop;
    if (const char* current = std::getenv("XDG_CURRENT_DESKTOP")) {
        // A colon-separated list, e.g. "ubuntu:GNOME".
        std::string_view rest(current);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            // Case is folded, so "GNOME", "Gnome" and "gnome" all match; another entry such as
            // "ubuntu" changes nothing.
            if (foldCase(fromUtf8(entry)) == u"gnome")
                desktop.gnome = true;
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    const char* display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as no display.
    desktop.x11 = display && *display;
    return desktop;
}

DesktopToolRunner defaultDesktopToolRunner(std::chrono::milliseconds timeLimit) {
    // timeLimit is captured by value, so the runner keeps it after this call returns.
    return [timeLimit](const std::string& tool, const std::vector<std::string>& args) {
        const auto program = findInPath(tool);
        if (!program)
            return false;
        const auto result = runProcess(*program, args, {}, timeLimit);
        // A tool that is killed for running over the limit, or that ends with a nonzero code,
        // counts as a failure.
        return result.outcome == ProcessResult::Outcome::Exited && result.exitCode == 0;
    };
}

// Delegates with a desktop detected from the environment and a runner that uses the default 3000
// ms limit.
SystemSettings::SystemSettings(Registry& registry)
    : SystemSettings(registry, DesktopEnvironment::detect(), defaultDesktopToolRunner()) {}

SystemSettings::SystemSettings(Registry& registry, DesktopEnvironment desktop,
                               DesktopToolRunner runner)
    : registry_(registry), desktop_(desktop), runner_(std::move(runner)) {}

uint32_t SystemSettings::doubleClickTime() const {
    const auto value = readNumber(registry_, kMouseKey, kDoubleClickSpeed);
    // Zero, negative or unreadable values read as 500 ms; a stored 9000 reads as 5000.
    if (!value || *value <= 0)
        return kDefaultDoubleClickTime;
    return static_cast<uint32_t>(std::min<long long>(*value, kMaxDoubleClickTime));
}

SettingStatus SystemSettings::setDoubleClickTime(uint32_t ms) {
    // Unlike setMouseSpeed, out-of-range times are adjusted rather than refused: 0 becomes 500 and
    // 9000 becomes 5000.
    if (ms == 0)
        ms = kDefaultDoubleClickTime;
    ms = std::min(ms, kMaxDoubleClickTime);
    // If the write fails, neither the hook nor the desktop sees the new time.
    if (!writeNumbers(registry_, kMouseKey, {{kDoubleClickSpeed, ms}}))
        return SettingStatus::NotStored;
    if (const auto hook = hooks().doubleClickInterval)
        hook(static_cast<int>(ms));
    applyDoubleClick(ms);
    return SettingStatus::Ok;
}

int SystemSettings::mouseSpeed() const {
    const auto value = readNumber(registry_, kMouseKey, kMouseSensitivity);
    // Anything outside 1..20 reads as 10, including a stored 0.
    if (!value || *value < kMinMouseSpeed || *value > kMaxMouseSpeed)
        return kDefaultMouseSpeed;
    return static_cast<int>(*value);
}

SettingStatus SystemSettings::setMouseSpeed(int speed) {
    if (speed < kMinMouseSpeed || speed > kMaxMouseSpeed)
        return SettingStatus::InvalidValue;
    if (!writeNumbers(registry_, kMouseKey, {{kMouseSensitivity, speed}}))
        return SettingStatus::NotStored;
    // The desktop takes speed and acceleration together, so the stored acceleration is read back
    // to go with the new speed.
    applyPointer(speed, mouseAcceleration());
    return SettingStatus::Ok;
}

MouseAcceleration SystemSettings::mouseAcceleration() const {
    const auto threshold1 = readNumber(registry_, kMouseKey, kMouseThreshold1);
    const auto threshold2 = readNumber(registry_, kMouseKey, kMouseThreshold2);
    const auto level = readNumber(registry_, kMouseKey, kMouseSpeed);
    // The three belong together: one damaged value makes the stored triple
    // unusable, and a mix of stored and default values would be a setting
    // nobody chose.
    if (!threshold1 || !threshold2 || !level || *threshold1 < 0 || *threshold1 > INT_MAX ||
        *threshold2 < 0 || *threshold2 > INT_MAX || *level < 0 || *level > 2)
        return MouseAcceleration{};
    return MouseAcceleration{static_cast<int>(*threshold1), static_cast<int>(*threshold2),
                             static_cast<int>(*level)};
}

SettingStatus SystemSettings::setMouseAcceleration(const MouseAcceleration& acceleration) {
    // Thresholds have no upper bound beyond int; only negatives and a level outside 0..2 are
    // refused.
    if (acceleration.threshold1 < 0 || acceleration.threshold2 < 0 || acceleration.level < 0 ||
        acceleration.level > 2)
        return SettingStatus::InvalidValue;
    if (!writeNumbers(registry_, kMouseKey,
                      {{kMouseThreshold1, acceleration.threshold1},
                       {kMouseThreshold2, acceleration.threshold2},
                       {kMouseSpeed, acceleration.level}}))
        return SettingStatus::NotStored;
    // The speed is read back from the registry, so a damaged stored speed is applied as 10.
    applyPointer(mouseSpeed(), acceleration);
    return SettingStatus::Ok;
}

uint32_t SystemSettings::wheelScrollLines() const {
    const auto value = readNumber(registry_, kDesktopKey, kWheelScrollLines);
    // The system stores a page per notch as -1 in this string.
    if (value && *value == -1)
        return kWheelPageScroll;
    if (!value || *value < 0 || *value > UINT32_MAX)
        return kDefaultWheelScrollLines;
    return static_cast<uint32_t>(*value);
}

SettingStatus SystemSettings::setWheelScrollLines(uint32_t lines) {
    // The reverse of the mapping in wheelScrollLines, so a page scroll written here reads back as
    // kWheelPageScroll.
    const long long stored = lines == kWheelPageScroll ? -1 : static_cast<long long>(lines);
    if (!writeNumbers(registry_, kDesktopKey, {{kWheelScrollLines, stored}}))
        return SettingStatus::NotStored;
    if (const auto hook = hooks().wheelScrollLines)
        hook(static_cast<int>(std::min<uint32_t>(lines, INT_MAX)));
    // The desktops here have no wheel-lines setting of their own: each
    // application reads it, and ours gets it through the hook.
    return SettingStatus::Ok;
}

void SystemSettings::setApplicationHooks(ApplicationHooks hooks) {
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

// Returns a copy taken under the lock, so callers run the hooks with mutex_ released. A hook that
// calls setApplicationHooks therefore does not block on the lock its own caller holds.
ApplicationHooks SystemSettings::hooks() const {
    std::lock_guard lock(mutex_);
    return hooks_;
}

void SystemSettings::applyToApplication() const {
    // One snapshot serves both hooks, so a concurrent setApplicationHooks cannot swap them in
    // between.
    const auto current = hooks();
    if (current.doubleClickInterval)
        current.doubleClickInterval(static_cast<int>(doubleClickTime()));
    if (current.wheelScrollLines)
        current.wheelScrollLines(static_cast<int>(std::min<uint32_t>(wheelScrollLines(), INT_MAX)));
}

void SystemSettings::applyToDesktop() const {
    // Wheel lines are not part of this, as they have no desktop setting of their own.
    applyDoubleClick(doubleClickTime());
    applyPointer(mouseSpeed(), mouseAcceleration());
}

void SystemSettings::applyDoubleClick(uint32_t ms) const {
    // X11 itself has no double-click time; only GNOME keeps one.
    if (desktop_.gnome && runner_)
        runner_("gsettings", {"set", kGnomeMouseSchema, "double-click", std::to_string(ms)});
}

void SystemSettings::applyPointer(int speed, const MouseAcceleration& acceleration) const {
    if (!runner_)
        return;
    // If the speed command fails, for example because gsettings is not in PATH, the accel-profile
    // is not set and the code falls through to xset when a display exists.
    if (desktop_.gnome) {
        const bool spoke =
            runner_("gsettings", {"set", kGnomeMouseSchema, "speed", formatSpeed(speed)});
        if (spoke) {
            runner_("gsettings", {"set", kGnomeMouseSchema, "accel-profile",
                                  acceleration.level == 0 ? "'flat'" : "'adaptive'"});
            return;
        }
    }
    if (desktop_.x11) {
        // X11 pointer control: one factor beyond one threshold. Level 1
        // doubles beyond the first threshold; level 2 quadruples beyond the
        // second (the first where no second is set); level 0 is a factor of 1.
        std::string factor = "1/1";
        int threshold = acceleration.threshold1;
        if (acceleration.level == 1) {
            factor = "2/1";
        } else if (acceleration.level == 2) {
            factor = "4/1";
            if (acceleration.threshold2 > 0)
                threshold = acceleration.threshold2;
        }
        // The runner's result is ignored, so a failed xset leaves the setter still returning Ok.
        runner_("xset", {"m", factor, std::to_string(threshold)});
    }
}

} // namespace velkoran::platform
