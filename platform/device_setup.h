// The devices of a setup class as the setup functions show them: present
// devices with their hardware IDs and filter lists (multi-strings), the node
// status with its problem flag, and enabling or disabling a device (a
// property change, which restarts it).
//
// Virtual devices are the nodes of the device database and can be changed.
// Real HID devices come from udev through a source the program wires in;
// they are read-only here (writes give ERROR_ACCESS_DENIED), as changing a
// real device's driver stack is not ours to do on this system.
#pragma once

#include "platform/device_database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velkoran::platform {

// Errors of the setup functions beyond the common Windows codes.
enum : uint32_t {
    kErrorNoSuchDevinst = 0xE000020B, // ERROR_NO_SUCH_DEVINST
};

// Bits of the node status (CM_Get_DevNode_Status) and the problem number of
// a disabled device.
enum : uint32_t {
    kDnDriverLoaded = 0x00000002,
    kDnStarted = 0x00000008,
    kDnHasProblem = 0x00000400,
    kDnDisableable = 0x00002000,
    kCmProbDisabled = 22,
};

enum class DeviceProperty {
    HardwareId,   // SPDRP_HARDWAREID
    LowerFilters, // SPDRP_LOWERFILTERS
    UpperFilters, // SPDRP_UPPERFILTERS
};

// One enumerated device (an SP_DEVINFO_DATA).
struct DeviceInfoData {
    std::u16string instancePath;
    bool real = false; // a real device: read-only
};

// The present real HID devices, as nodes of the HID setup class.
using RealDeviceSource = std::function<std::vector<DeviceNode>()>;

class DeviceSetup {
public:
    // `registry` (of `stateRoot`) must outlive this object.
    DeviceSetup(Registry& registry, std::filesystem::path stateRoot, RealDeviceSource real = {});

    // SetupDiGetClassDevsW(class, DIGCF_PRESENT): the present devices whose
    // class GUID is `classGuid` (compared without case), virtual ones first,
    // each ordered by instance path. 0 or the error that prevented listing.
    uint32_t presentDevices(std::u16string_view classGuid, std::vector<DeviceInfoData>& devices);

    // SetupDiGetDeviceRegistryPropertyW of a multi-string property; a
    // property that is not set reads as an empty list.
    uint32_t readProperty(const DeviceInfoData& device, DeviceProperty property,
                          std::vector<std::u16string>& values) const;
    // SetupDiSetDeviceRegistryPropertyW of a filter list; an empty list
    // removes the property. The hardware IDs cannot be written here
    // (ERROR_INVALID_PARAMETER).
    uint32_t writeProperty(const DeviceInfoData& device, DeviceProperty property,
                           const std::vector<std::u16string>& values);

    // CM_Get_DevNode_Status: status bits and problem number. A disabled
    // device has a problem (kCmProbDisabled).
    uint32_t nodeStatus(const DeviceInfoData& device, uint32_t& status, uint32_t& problem) const;

    // DIF_PROPERTYCHANGE with DICS_ENABLE or DICS_DISABLE. Disabling takes
    // the device's interfaces away (a removal for listeners), enabling brings
    // them back (an arrival), as a device restart does.
    uint32_t changeState(const DeviceInfoData& device, bool enable);

private:
    const DeviceNode* realNode(const std::u16string& instancePath) const;

    Registry& registry_;
    DeviceDatabase database_;
    RealDeviceSource real_;
    std::map<std::u16string, DeviceNode> realNodes_; // as last enumerated
};

} // namespace velkoran::platform
