// Hands the pointer settings of a profile to the system: the acceleration
// triple of the level, the pointer speed and the wheel lines. OK and APPLY
// run it on a one-shot worker with their own copy of the values.
#pragma once

#include "config/sensor_rules.h"

#include <functional>
#include <memory>

namespace velkoran::platform {
class SystemSettings;
}

namespace velkoran::config {

// Applies the three settings in this order: acceleration, speed, wheel lines.
// A value the system refuses is left as it was; the others still go through.
void ApplyPointerSettings(platform::SystemSettings& Settings, const TPointerParams& Params);

// Starts ApplyPointerSettings on a TuiThread worker with a copy of Params.
// The worker keeps Settings alive until it is done; Done (if set) runs on
// the worker afterwards.
void StartApplyPointerSettings(std::shared_ptr<platform::SystemSettings> Settings,
                               const TPointerParams& Params, std::function<void()> Done = {});

// Waits until every worker started above has finished, at most `LimitMs`.
// The program calls it before it ends, so that settings handed over by OK
// are never cut off half-applied when the process exits. True when none is
// left running.
bool WaitForPointerSettings(int LimitMs);

} // namespace velkoran::config
