/*
 * Implements the sensor and knob rules as pure functions with no shared state. Each angle
 * conversion measures its distance from the low end at +150 degrees.
 */
#include "config/sensor_rules.h"

#include <algorithm>
#include <cmath>

namespace velkoran::config {

int SnapCpi(double Value) {
    if (!std::isfinite(Value))
        return kCpiMinimum;
    const double clamped = std::clamp(Value, double(kCpiMinimum), double(kCpiMaximum));
    // The value is cut down and then stepped by integer division: 150.9 gives 150, which gives
    // 100.
    return int(std::trunc(clamped)) / kCpiStep * kCpiStep;
}

int ReportRateOfTag(int Tag) {
    static constexpr int rates[] = {125, 250, 500, 1000};
    return Tag >= 0 && Tag < 4 ? rates[Tag] : 0;
}

std::optional<int> TagOfReportRate(int Rate) {
    for (int tag = 0; tag < 4; ++tag) {
        if (ReportRateOfTag(tag) == Rate)
            return tag;
    }
    return std::nullopt;
}

namespace {

// Distance of an angle from the slow end, as the conversions measure it.
double fromLowEnd(double angle) {
    return std::abs(angle - kKnobLowEnd);
}

} // namespace

int DoubleClickTimeOfAngle(double Angle) {
    // Each whole 37 degrees from the low end takes off 100 ms. Angle 0 is 150 away, and 150/37
    // truncates to 4, so the result is 500 ms. The cap at 700 keeps the result at 200 or more.
    int n = 100 * int(std::trunc(fromLowEnd(Angle) / 37));
    if (n >= 700)
        n = 700;
    return 900 - n;
}

int PointerSpeedOfAngle(double Angle) {
    // Angle 0 is 150 from the low end, so 150/15 gives 10. Within 15 degrees of the low end the
    // quotient 0 is raised to 1.
    return std::clamp(int(std::trunc(fromLowEnd(Angle) / 15)), 1, 20);
}

int WheelLinesOfAngle(double Angle) {
    return std::clamp(int(std::trunc(fromLowEnd(Angle) / 30)), 1, 10);
}

std::optional<int> AngleOfDoubleClickTime(int Milliseconds) {
    switch (Milliseconds) {
    case 900:
        return 150;
    case 800:
        return 98;
    case 700:
        return 55;
    case 600:
        return 13;
    case 500:
        return -30;
    case 400:
        return -72;
    case 300:
        return -114;
    case 200:
        return -150;
    default:
        return std::nullopt;
    }
}

std::optional<int> AngleOfWheelLines(int Lines) {
    static constexpr int angles[] = {140, 105, 70, 35, 0, -35, -70, -105, -135, -160};
    if (Lines < 1 || Lines > 10)
        return std::nullopt;
    return angles[Lines - 1];
}

int AngleOfPointerSpeed(int Speed) {
    // This is the inverse of the 15-degree steps: speed 10 gives 0, and speed 20 gives -150.
    return 150 - 15 * Speed;
}

std::optional<int> KnobEndStop(double LastAngle, double NewAngle) {
    const double a = LastAngle, b = NewAngle;
    // A last angle of -180..0 whose new angle lands below -150 or at +90 and above sticks at the
    // high end. The mirror test sticks at the low end, and a last angle of exactly 0 takes the
    // first test.
    if (a >= -180 && a <= 0 && ((b >= -180 && b < -150) || (b >= 90 && b <= 180)))
        return kKnobHighEnd;
    if (a >= 0 && a <= 180 && ((b >= 150 && b <= 180) || (b >= -180 && b <= -90)))
        return kKnobLowEnd;
    return std::nullopt;
}

std::array<int, 3> AccelerationTriple(int Level) {
    if (Level < 0 || Level >= int(AccelerationTable.size()))
        Level = 0;
    return AccelerationTable[size_t(Level)];
}

} // namespace velkoran::config
