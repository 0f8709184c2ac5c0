/*
 * Presents the device database's virtual nodes and, when a source is wired in, real HID nodes
 * through calls shaped like the setup functions that return Windows error codes. presentDevices
 * lists the matching virtual nodes, then the real ones, and caches the real nodes in realNodes_,
 * which readProperty and nodeStatus consult afterwards. Virtual devices are read again from the
 * database on each call, and changeState writes their Enabled value through the registry before
 * appending an event to the events file.
 */
#include "platform/device_setup.h"

#include "platform/device_io.h"
#include "platform/text.h"

#include <algorithm>

namespace velkoran::platform {

namespace {

// NotFound becomes ERROR_NO_SUCH_DEVINST; every other status is returned as its own number.
uint32_t errorOf(RegStatus status) {
    if (status == RegStatus::NotFound)
        return kErrorNoSuchDevinst;
    return static_cast<uint32_t>(status);
}

} // namespace

DeviceSetup::DeviceSetup(Registry& registry, std::filesystem::path stateRoot, RealDeviceSource real)
    : registry_(registry), database_(registry, std::move(stateRoot)), real_(std::move(real)) {}

uint32_t DeviceSetup::presentDevices(std::u16string_view classGuid,
                                     std::vector<DeviceInfoData>& devices) {
    devices.clear();
    // Both sides are case-folded, so an upper-case and a lower-case GUID select the same class.
    const std::u16string wanted = foldCase(classGuid);
    auto nodes = database_.presentNodes(u"");
    if (!nodes.ok())
        return static_cast<uint32_t>(nodes.status);
    for (const DeviceNode& node : nodes.value) {
        if (foldCase(node.classGuid) == wanted)
            devices.push_back({node.instancePath, false});
    }
    // Cleared on every listing, even of another class, so real entries from an earlier listing no
    // longer resolve afterwards.
    realNodes_.clear();
    if (real_ && foldCase(kHidClassGuid) == wanted) {
        std::vector<DeviceNode> real = real_();
        // Real devices are sorted by instance path here; virtual ones keep the order presentNodes
        // gives.
        std::sort(real.begin(), real.end(),
                  [](const auto& a, const auto& b) { return a.instancePath < b.instancePath; });
        for (DeviceNode& node : real) {
            // The path is copied into devices before the node is moved into the cache.
            devices.push_back({node.instancePath, true});
            realNodes_[node.instancePath] = std::move(node);
        }
    }
    return kErrorSuccess;
}

const DeviceNode* DeviceSetup::realNode(const std::u16string& instancePath) const {
    const auto it = realNodes_.find(instancePath);
    return it == realNodes_.end() ? nullptr : &it->second;
}

uint32_t DeviceSetup::readProperty(const DeviceInfoData& device, DeviceProperty property,
                                   std::vector<std::u16string>& values) const {
    values.clear();
    DeviceNode node;
    // Real devices come from the cache of the last listing; virtual ones are read afresh.
    if (device.real) {
        const DeviceNode* found = realNode(device.instancePath);
        if (!found)
            return kErrorNoSuchDevinst;
        node = *found;
    } else {
        auto read = database_.readNode(device.instancePath);
        if (!read.ok())
            return errorOf(read.status);
        node = std::move(read.value);
    }
    switch (property) {
    case DeviceProperty::HardwareId:
        values = std::move(node.hardwareIds);
        break;
    case DeviceProperty::LowerFilters:
        values = std::move(node.lowerFilters);
        break;
    case DeviceProperty::UpperFilters:
        values = std::move(node.upperFilters);
        break;
    }
    return kErrorSuccess;
}

uint32_t DeviceSetup::writeProperty(const DeviceInfoData& device, DeviceProperty property,
                                    const std::vector<std::u16string>& values) {
    // Hardware IDs are refused before the real check, so they give invalid parameter for real
    // devices too.
    if (property == DeviceProperty::HardwareId)
        return kErrorInvalidParameter;
    if (device.real)
        return kErrorAccessDenied;
    return errorOf(database_.setFilters(device.instancePath,
                                        property == DeviceProperty::UpperFilters, values));
}

uint32_t DeviceSetup::nodeStatus(const DeviceInfoData& device, uint32_t& status,
                                 uint32_t& problem) const {
    status = 0;
    problem = 0;
    if (device.real) {
        if (!realNode(device.instancePath))
            return kErrorNoSuchDevinst;
        // A real device reports driver loaded and started, with no problem and without the
        // disableable bit.
        status = kDnDriverLoaded | kDnStarted;
        return kErrorSuccess;
    }
    auto node = database_.readNode(device.instancePath);
    if (!node.ok())
        return errorOf(node.status);
    if (!node.value.present)
        return kErrorNoSuchDevinst;
    // A disabled device shows problem 22 whatever problem is stored. Enabled with problem 0 gives
    // status 0x2000|0x2|0x8 = 0x200A; disabled gives 0x2000|0x400 = 0x2400.
    problem = node.value.enabled ? node.value.problem : kCmProbDisabled;
    status = kDnDisableable;
    if (problem != 0)
        status |= kDnHasProblem;
    else
        status |= kDnDriverLoaded | kDnStarted;
    return kErrorSuccess;
}

uint32_t DeviceSetup::changeState(const DeviceInfoData& device, bool enable) {
    if (device.real)
        return kErrorAccessDenied;
    auto node = database_.readNode(device.instancePath);
    if (!node.ok())
        return errorOf(node.status);
    RegStatus status = RegStatus::Ok;
    auto key = registry_.openKey(Hive::LocalMachine,
                                 std::u16string(kDeviceEnumKey) + u"\\" + node.value.instancePath,
                                 false, &status);
    if (!key)
        return errorOf(status);
    status = key->writeDWord(u"Enabled", enable ? 1u : 0u);
    if (status != RegStatus::Ok)
        return errorOf(status);
    // Listeners learn of the restart from the events file, as of a plug.
    if (node.value.present && node.value.enabled != enable)
        database_.appendEvent(enable ? DeviceEventKind::Arrival : DeviceEventKind::Removal,
                              node.value.instancePath);
    return kErrorSuccess;
}

} // namespace velkoran::platform
