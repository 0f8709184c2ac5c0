// The pointer settings of the desktop (SystemParametersInfoW and
// SetDoubleClickTime): double-click time, pointer speed, acceleration and
// wheel lines.
//
// They are persisted where the system keeps them, as REG_SZ decimal strings:
//   HKCU\Control Panel\Mouse    DoubleClickSpeed, MouseSensitivity (speed),
//                               MouseThreshold1, MouseThreshold2, MouseSpeed
//                               (acceleration level)
//   HKCU\Control Panel\Desktop  WheelScrollLines
// and applied to the running desktop where it offers a settings interface:
// GNOME's settings (gsettings, org.gnome.desktop.peripherals.mouse) in a
// GNOME session, else X11 pointer acceleration (xset m) when a display is
// set; where neither exists nothing is applied and nothing is reported. The
// tools are run without a shell and with a time limit.
//
// The application's own double-click interval and wheel lines follow each
// change at once through ApplicationHooks, which the GUI layer sets (this
// layer does not know the GUI classes):
//   settings.setApplicationHooks({
//       [](int ms) { QMetaObject::invokeMethod(qApp, [ms] {
//                        QApplication::setDoubleClickInterval(ms); }); },
//       [](int lines) { QMetaObject::invokeMethod(qApp, [lines] {
//                           QApplication::setWheelScrollLines(lines); }); }});
//   settings.applyToApplication(); // the stored values, once at start
// The hooks run on the thread that made the change (the pointer settings are
// applied from a worker thread), hence the invokeMethod, which hands the call
// to the application's thread.
//
// Safe to use from several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velkoran::platform {

class Registry;

// The SPI_SETMOUSE triple: the pointer moves twice as fast beyond
// threshold1 when level >= 1, four times beyond threshold2 when level is 2;
// level 0 turns acceleration off.
struct MouseAcceleration {
    int threshold1 = 6;
    int threshold2 = 10;
    int level = 1;
    bool operator==(const MouseAcceleration&) const = default;
};

// Values as the system has them on a fresh desktop.
inline constexpr uint32_t kDefaultDoubleClickTime = 500; // ms
inline constexpr uint32_t kMaxDoubleClickTime = 5000;    // larger times are cut to this
inline constexpr int kDefaultMouseSpeed = 10;            // 1..20
inline constexpr int kMinMouseSpeed = 1;
inline constexpr int kMaxMouseSpeed = 20;
inline constexpr uint32_t kDefaultWheelScrollLines = 3;
inline constexpr uint32_t kWheelPageScroll = 0xFFFFFFFFu; // WHEEL_PAGESCROLL: a page per notch

enum class SettingStatus {
    Ok,
    InvalidValue, // out of range; nothing was changed
    NotStored,    // the registry refused the write; the desktop was not changed
};

// What the running desktop offers, as found in the environment.
struct DesktopEnvironment {
    bool gnome = false; // a GNOME session (XDG_CURRENT_DESKTOP names GNOME)
    bool x11 = false;   // an X display (DISPLAY is set)
    static DesktopEnvironment detect();
};

// Runs a desktop tool ("gsettings", "xset") with its arguments, without a
// shell. Returns false when the tool does not exist, could not be started,
// failed or ran over its time limit.
using DesktopToolRunner =
    std::function<bool(const std::string& tool, const std::vector<std::string>& args)>;

// The default runner: looks the tool up in PATH and runs it with a time
// limit; its output is discarded.
DesktopToolRunner
defaultDesktopToolRunner(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(3000));

struct ApplicationHooks {
    std::function<void(int ms)> doubleClickInterval;
    std::function<void(int lines)> wheelScrollLines;
};

class SystemSettings {
public:
    // `registry` must outlive the settings. Without arguments the desktop is
    // detected from the environment and the tools are run from PATH.
    explicit SystemSettings(Registry& registry);
    SystemSettings(Registry& registry, DesktopEnvironment desktop, DesktopToolRunner runner);

    // GetDoubleClickTime / SetDoubleClickTime: 0 sets the default (500 ms),
    // more than 5000 ms is cut to 5000.
    uint32_t doubleClickTime() const;
    SettingStatus setDoubleClickTime(uint32_t ms);

    // SPI_GETMOUSESPEED / SPI_SETMOUSESPEED: 1..20, 10 the default.
    int mouseSpeed() const;
    SettingStatus setMouseSpeed(int speed);

    // SPI_GETMOUSE / SPI_SETMOUSE: thresholds >= 0, level 0..2.
    MouseAcceleration mouseAcceleration() const;
    SettingStatus setMouseAcceleration(const MouseAcceleration& acceleration);

    // SPI_GETWHEELSCROLLLINES / SPI_SETWHEELSCROLLLINES: lines per notch
    // (0 = no scrolling, kWheelPageScroll = a page).
    uint32_t wheelScrollLines() const;
    SettingStatus setWheelScrollLines(uint32_t lines);

    // Stored values that are missing or damaged read as the defaults above.

    void setApplicationHooks(ApplicationHooks hooks);
    // Hands the stored double-click time and wheel lines to the hooks (at
    // the start of a GUI program).
    void applyToApplication() const;

    // Applies all stored values to the running desktop again (e.g. at the
    // start of a session). Silent where the desktop offers nothing.
    void applyToDesktop() const;

private:
    void applyDoubleClick(uint32_t ms) const;
    void applyPointer(int speed, const MouseAcceleration& acceleration) const;
    ApplicationHooks hooks() const;

    Registry& registry_;
    DesktopEnvironment desktop_;
    DesktopToolRunner runner_;
    mutable std::mutex mutex_;
    ApplicationHooks hooks_;
};

} // namespace velkoran::platform
