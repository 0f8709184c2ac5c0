// The device database: the device nodes of virtual devices, kept where Windows
// keeps its device nodes (HKLM\SYSTEM\CurrentControlSet\Enum of the registry
// layer), and the change signal that tells listeners a device came or went.
//
// A node lives at Enum\<enumerator>\<device id>\<instance id>, for example
// "HID\VID_2F1A&PID_0B07&MI_00\VIRTUAL_0001"; that three-level path, relative
// to Enum, is the node's instance path. Its values:
//
//   HardwareID     multi-string, most specific first
//   CompatibleIDs  multi-string
//   Class          string, the setup class ("HIDClass")
//   ClassGUID      string, the setup class GUID
//   DeviceDesc     string
//   Present        DWORD, 1 while plugged, 0 after unplug
//   Problem        DWORD, 0 when the node works
//   Enabled        DWORD, 1 when enabled
//   LowerFilters   multi-string, only when a driver installation set it
//   UpperFilters   multi-string, likewise
//
// Every change of Present appends one line to the events file
// <root>/devices/device-events: "arrival <instance path>" or
// "removal <instance path>". A line is one small write with O_APPEND, so
// lines of several processes never interleave. Listeners watch the file and
// re-read the present nodes: the database is authoritative, the line only
// says that something changed.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkoran::platform {

inline constexpr std::u16string_view kDeviceEnumKey = u"SYSTEM\\CurrentControlSet\\Enum";
inline constexpr std::u16string_view kHidClassName = u"HIDClass";
inline constexpr std::u16string_view kHidClassGuid = u"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";

struct DeviceNode {
    std::u16string instancePath; // relative to Enum, three levels
    std::vector<std::u16string> hardwareIds;
    std::vector<std::u16string> compatibleIds;
    std::u16string setupClass;
    std::u16string classGuid;
    std::u16string description;
    bool present = false;
    uint32_t problem = 0;
    bool enabled = true;
    std::vector<std::u16string> lowerFilters;
    std::vector<std::u16string> upperFilters;
};

enum class DeviceEventKind { Arrival, Removal };

struct DeviceEventLine {
    DeviceEventKind kind;
    std::u16string instancePath;
};

class DeviceDatabase {
public:
    // `registry` must outlive the database; `stateRoot` holds the events file.
    DeviceDatabase(Registry& registry, std::filesystem::path stateRoot);

    // Adds a node or updates an existing one: writes the hardware and
    // compatible IDs, class, class GUID, description, problem and enabled
    // values. Present and the filter lists are left as they are (a new node
    // starts not present), so re-plugging a device never drops the filters a
    // driver installation set. The instance path must have exactly three
    // non-empty levels (InvalidArgument otherwise).
    RegStatus putNode(const DeviceNode& node);

    // Marks a node present or not and, when that changes the stored value,
    // appends the arrival or removal line. NotFound when there is no node.
    // `forceEvent` appends the line even when the value does not change (a
    // device that restarts after a crash announces itself again).
    RegStatus setPresent(std::u16string_view instancePath, bool present, bool forceEvent = false);

    // Sets or, with an empty list, removes LowerFilters or UpperFilters.
    RegStatus setFilters(std::u16string_view instancePath, bool upper,
                         const std::vector<std::u16string>& filters);

    // Reads one node; NotFound when there is none. A value that is missing or
    // of the wrong type reads as empty / zero (Present) / one (Enabled).
    RegResult<DeviceNode> readNode(std::u16string_view instancePath) const;

    // The present nodes whose Class equals `setupClass` (compared without
    // case), ordered by instance path. An empty class lists every present node.
    RegResult<std::vector<DeviceNode>> presentNodes(std::u16string_view setupClass) const;

    // Deletes a node; a present one gets its removal line first.
    RegStatus removeNode(std::u16string_view instancePath);

    std::filesystem::path eventsFile() const;

    // Appends one line to the events file, creating <root>/devices and the
    // file when missing. False when the line could not be written.
    bool appendEvent(DeviceEventKind kind, std::u16string_view instancePath) const;

private:
    std::optional<RegistryKey> openNode(std::u16string_view instancePath, bool create,
                                        RegStatus& status) const;

    Registry& registry_;
    std::filesystem::path stateRoot_;
};

// The events file of a state root.
std::filesystem::path deviceEventsFile(const std::filesystem::path& stateRoot);

// Reads the complete lines of the events file from byte `offset` on, and sets
// `offset` past the last complete line read (a line still being written is
// left for the next call). Unknown or damaged lines are skipped. A file that
// shrank (replaced) is read from the start again.
std::vector<DeviceEventLine> readDeviceEvents(const std::filesystem::path& eventsFile,
                                              uint64_t& offset);

} // namespace velkoran::platform
