/*
 * Lists the HID devices that udev reports and turns each one into a DeviceNode. It reads HID_ID,
 * HID_NAME and the sysname of each device and builds hardware IDs from the vendor and product
 * numbers. Devices without a parsable ID or a sysname are skipped, and every udev object is
 * released before returning.
 */
#include "platform/udev_devices.h"

#include "platform/text.h"

#include <cstdio>
#include <libudev.h>

namespace velkoran::platform {

std::vector<DeviceNode> udevHidDevices() {
    std::vector<DeviceNode> nodes;
    udev* context = udev_new();
    // Without a udev context the list is empty rather than an error.
    if (context == nullptr)
        return nodes;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "hid") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device =
                udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (device == nullptr)
                continue;
            const char* id = udev_device_get_property_value(device, "HID_ID");
            const char* name = udev_device_get_property_value(device, "HID_NAME");
            const char* sysname = udev_device_get_sysname(device);
            unsigned bus = 0, vid = 0, pid = 0;
            // HID_ID holds three hexadecimal fields, bus:vendor:product, and all three must parse.
            if (id && sysname && std::sscanf(id, "%x:%x:%x", &bus, &vid, &pid) == 3) {
                char ids[64];
                // Vendor and product are cut to 16 bits and printed as four uppercase hex digits
                // each.
                std::snprintf(ids, sizeof ids, "HID\\VID_%04X&PID_%04X", vid & 0xFFFF,
                              pid & 0xFFFF);
                DeviceNode node;
                // The sysname is appended to the hardware ID, so two devices of the same model
                // still get different instance paths.
                node.instancePath = fromUtf8(ids) + u"\\" + fromUtf8(sysname);
                node.hardwareIds = {fromUtf8(ids)};
                node.setupClass = std::u16string(kHidClassName);
                node.classGuid = std::u16string(kHidClassGuid);
                node.description = name ? fromUtf8(name) : std::u16string();
                node.present = true;
                nodes.push_back(std::move(node));
            }
            // Each device is released whether or not it produced a node.
            udev_device_unref(device);
        }
    }
    if (enumerate)
        udev_enumerate_unref(enumerate);
    udev_unref(context);
    return nodes;
}

} // namespace velkoran::platform
