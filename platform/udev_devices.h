// The real HID devices of this machine, read from udev, as device nodes of
// the HID setup class (read-only: see DeviceSetup).
#pragma once

#include "platform/device_database.h"

#include <vector>

namespace velkoran::platform {

// Present HID devices with hardware IDs "HID\VID_xxxx&PID_xxxx"; empty when
// udev cannot be reached.
std::vector<DeviceNode> udevHidDevices();

} // namespace velkoran::platform
