// The rules of the sensor, pointer and wheel controls of the main window,
// kept apart from the widgets: CPI snapping, the polling rate of each radio,
// the knob conversions both ways, the knobs' end-stop rule and the pointer
// acceleration triples handed to the system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace velkoran::config {

inline constexpr int kCpiMinimum = 100;
inline constexpr int kCpiMaximum = 5000;
inline constexpr int kCpiStep = 100;

// A typed CPI value as the number boxes store it: clamped to 100..5000, then
// cut down to a multiple of 100 (250 -> 200, 4999 -> 4900).
int SnapCpi(double Value);

// The report rate of polling radio 0..3 (125, 250, 500, 1000 Hz); 0 for any
// other tag.
int ReportRateOfTag(int Tag);
// The polling radio of a report rate, or nothing for a rate the window does
// not offer.
std::optional<int> TagOfReportRate(int Rate);

// Knob angles run from -150 to +150 degrees; +150 is the slow or low end.
inline constexpr int kKnobLowEnd = 150;
inline constexpr int kKnobHighEnd = -150;

// What a knob's release stores.
int DoubleClickTimeOfAngle(double Angle); // 200..900 ms in steps of 100
int PointerSpeedOfAngle(double Angle);    // 1..20
int WheelLinesOfAngle(double Angle);      // 1..10

// Where the refresh puts a knob; nothing leaves the knob where it is.
std::optional<int> AngleOfDoubleClickTime(int Milliseconds);
std::optional<int> AngleOfWheelLines(int Lines);
int AngleOfPointerSpeed(int Speed);

// The end-stop rule: from the last accepted angle and a knob's new angle,
// the end stop the knob is set back to when it would jump across the dead
// zone between -150 and +150, or nothing when the new angle is accepted.
std::optional<int> KnobEndStop(double LastAngle, double NewAngle);

// The pointer acceleration level stored for the state of BtnPointerAdd.
inline int AccelerationLevelOf(bool AccelerationOn) {
    return AccelerationOn ? 2 : 0;
}

// The system's mouse acceleration triple (first threshold, second
// threshold, acceleration) of levels 0..3.
inline constexpr std::array<std::array<int, 3>, 4> AccelerationTable = {{
    {0, 0, 0},
    {7, 0, 1},
    {4, 6, 2},
    {4, 0, 1},
}};
// The row of a level; a level outside 0..3 is taken as 0 (no acceleration).
std::array<int, 3> AccelerationTriple(int Level);

// What OK and APPLY hand to the system, twelve bytes as the worker copies them.
struct TPointerParams {
    int32_t Speed = 10;
    int32_t WheelLines = 3;
    int32_t AccelerationLevel = 0;
};
static_assert(sizeof(TPointerParams) == 12);

} // namespace velkoran::config
