/*
 * Finds the present HID-class devices whose hardware IDs appear in the configured "usbdevicelist"
 * and adds or removes the driver's service in each device's upper or lower filter list. It works
 * either through the driver package tool or step by step: copy the driver file, register the
 * kernel service, edit the filter list, then disable and re-enable the device. Enumerate drives
 * every device query, and each visitor decides whether the walk goes on. The matching calls sort
 * the stored ID lists in place, and failures are reported through OnLog rather than thrown.
 */
#include "device/driver_install.h"

#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <thread>

using namespace velkoran::platform;
namespace fs = std::filesystem;

namespace {

// Every comparison of hardware IDs and service names goes through this, so "USB\VID_1" matches
// "usb\vid_1".
bool SameText(std::u16string_view a, std::u16string_view b) {
    return foldCase(a) == foldCase(b);
}

bool Contains(const std::vector<std::u16string>& list, std::u16string_view item) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::u16string& entry) { return SameText(entry, item); });
}

// A file name from "config.ini" names a file in a folder, never a path.
bool IsPlainFileName(std::u16string_view name) {
    // Joined to a folder, "." or ".." would name the folder or its parent, and a separator or NUL
    // would reach outside it.
    if (name.empty() || name == u"." || name == u"..")
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c == 0; });
}

std::string Utf8(std::u16string_view text) {
    return toUtf8(text);
}

} // namespace

TDriverInstaller::TDriverInstaller(TDeviceConfig Config, TDriverPlatform Platform)
    : FDriverInfo(std::move(Config.DriverInfo)), FHidDeviceList(std::move(Config.HidDeviceList)),
      FUsbDeviceList(std::move(Config.UsbDeviceList)), FPlatform(std::move(Platform)) {}

void TDriverInstaller::Log(const std::string& Message) {
    if (OnLog)
        OnLog(Message);
}

namespace {

// The sort is stable and case-folded, so entries that differ only in case keep their configured
// order. The search itself is linear, so the answer does not depend on the order. An empty `Ids`
// gives false, but the list is still sorted.
bool InConfigList(std::vector<std::u16string>& List, const std::vector<std::u16string>& Ids) {
    std::stable_sort(
        List.begin(), List.end(),
        [](const std::u16string& a, const std::u16string& b) { return foldCase(a) < foldCase(b); });
    return std::any_of(Ids.begin(), Ids.end(),
                       [&](const std::u16string& id) { return Contains(List, id); });
}

} // namespace

bool TDriverInstaller::HardwareIdsInConfigUsbList(const std::vector<std::u16string>& Ids) {
    return InConfigList(FUsbDeviceList, Ids);
}

bool TDriverInstaller::HardwareIdsInConfigHidList(const std::vector<std::u16string>& Ids) {
    return InConfigList(FHidDeviceList, Ids);
}

// Without a Setup, no device is visited and nothing is logged. A failed listing is logged once and
// also visits nothing, so callers' flags keep their initial false. The visitor returns false to
// stop the walk early.
template <typename Visit> void TDriverInstaller::Enumerate(Visit&& Visitor) {
    if (!FPlatform.Setup)
        return;
    std::vector<DeviceInfoData> devices;
    const uint32_t error = FPlatform.Setup->presentDevices(kHidSetupClassGuid, devices);
    if (error != kErrorSuccess) {
        Log("cannot list the HID devices (error " + std::to_string(error) + ")");
        return;
    }
    for (const DeviceInfoData& device : devices)
        if (!Visitor(device))
            return;
}

// The list is cleared on failure so that values filled in before the error cannot count as a
// match.
std::vector<std::u16string> TDriverInstaller::Read(const DeviceInfoData& Device,
                                                   DeviceProperty Property) {
    // A property that cannot be read is an empty list.
    std::vector<std::u16string> values;
    if (FPlatform.Setup->readProperty(Device, Property, values) != kErrorSuccess)
        values.clear();
    return values;
}

// Only the value 1 selects the upper filters; 0, 2 or any other value selects the lower ones.
DeviceProperty TDriverInstaller::FilterProperty() const {
    return FDriverInfo.UpperFilter == 1 ? DeviceProperty::UpperFilters
                                        : DeviceProperty::LowerFilters;
}

bool TDriverInstaller::HasFilter(const DeviceInfoData& Device) {
    return Contains(Read(Device, FilterProperty()), FDriverInfo.ServiceName);
}

// A failed status query counts as no problem.
bool TDriverInstaller::DeviceHasProblem(const DeviceInfoData& Device) {
    uint32_t status = 0, problem = 0;
    return FPlatform.Setup->nodeStatus(Device, status, problem) == kErrorSuccess &&
           (status & kDnHasProblem) != 0;
}

// For example, WHQL=1 with X32WHQL=0 installs step by step on 32-bit Windows and through the tool
// on 64-bit. WHQL=0 always installs step by step.
bool TDriverInstaller::UsesDriverPackageTool() const {
    return FDriverInfo.WHQL != 0 && (FDriverInfo.X32WHQL != 0 || Is64BitWindows());
}

// A device is worked on when its filter is missing, or when the filter is present but the device
// reports a problem, which makes it reinstall. Removal acts only where the filter is present. In
// tool mode the tool runs once for each such device, because its arguments do not name the device.
void TDriverInstaller::HidInstallDriver(bool Install) {
    Enumerate([&](const DeviceInfoData& device) {
        const auto hardwareIds = Read(device, DeviceProperty::HardwareId);
        if (!HardwareIdsInConfigUsbList(hardwareIds))
            return true;
        const bool installed = HasFilter(device);
        // The problem status is read only for devices that already carry the filter, so a
        // filterless device with a problem is simply installed.
        const bool problem = installed && DeviceHasProblem(device);
        const std::string name = Utf8(device.instancePath);
        if (Install && (!installed || problem)) {
            const bool done =
                UsesDriverPackageTool() ? RunDriverPackageTool(true) : InstallFilterDriver(device);
            Log((done ? "filter driver installed on " : "filter driver not installed on ") + name +
                (problem ? " (the device reported a problem)" : ""));
        } else if (!Install && installed) {
            const bool done =
                UsesDriverPackageTool() ? RunDriverPackageTool(false) : RemoveFilterDriver(device);
            Log((done ? "filter driver removed from " : "filter driver not removed from ") + name);
        }
        return true;
    });
}

// Matches against the USB list, the same one HidInstallDriver uses, not "devicelist".
std::vector<std::pair<std::u16string, bool>> TDriverInstaller::MatchingDevices() {
    std::vector<std::pair<std::u16string, bool>> devices;
    Enumerate([&](const DeviceInfoData& device) {
        if (HardwareIdsInConfigUsbList(Read(device, DeviceProperty::HardwareId)))
            devices.emplace_back(device.instancePath, HasFilter(device));
        return true;
    });
    return devices;
}

bool TDriverInstaller::IsHIDDeviceExist() {
    bool found = false;
    Enumerate([&](const DeviceInfoData& device) {
        // `found` is reassigned on each visit. This is still correct because the walk stops at the
        // first match.
        found = HardwareIdsInConfigHidList(Read(device, DeviceProperty::HardwareId));
        return !found;
    });
    return found;
}

bool TDriverInstaller::ISHIDDeviceExist(std::u16string_view VidPid) {
    // The configured list is sorted on the way, as by the list matching.
    InConfigList(FHidDeviceList, {});
    bool found = false;
    Enumerate([&](const DeviceInfoData& device) {
        // The whole hardware ID must match, apart from case. A prefix such as a VID alone does not
        // match a longer ID.
        found = Contains(Read(device, DeviceProperty::HardwareId), VidPid);
        return !found;
    });
    return found;
}

fs::path TDriverInstaller::DriverPackageFolder() const {
    // For example, 32-bit Windows gives DRIVERX86, 64-bit XP gives XP64, and any other 64-bit
    // system gives DRIVERX64.
    const char16_t* folder = !Is64BitWindows() ? kDriverFolderX86
                             : IsWindowsXP64() ? kDriverFolderXp64
                                               : kDriverFolderX64;
    return FPlatform.ProgramFolder / toPath(folder);
}

std::vector<std::string> TDriverInstaller::DriverPackageArguments(bool Install) const {
    // Installing outside XP64 gives {"/i", inf, "DRIVER_PACKAGE_SILENT", "DRIVER_PACKAGE_FORCE"},
    // and removing adds "DRIVER_PACKAGE_DELETE_FILES". On XP64 only the first two arguments are
    // passed.
    std::vector<std::string> args{Install ? "/i" : "/u", Utf8(FDriverInfo.InfFileName)};
    if (!IsWindowsXP64()) {
        args.push_back("DRIVER_PACKAGE_SILENT");
        args.push_back("DRIVER_PACKAGE_FORCE");
        if (!Install)
            args.push_back("DRIVER_PACKAGE_DELETE_FILES");
    }
    return args;
}

// Returns true whenever the tool started and ended within ToolTimeLimit, whatever its exit code.
bool TDriverInstaller::RunDriverPackageTool(bool Install) {
    const fs::path folder = DriverPackageFolder();
    const fs::path tool = programFile(folder, kDriverPackageTool);
    // The arguments go to the tool as they are, never through a shell; the
    // wait has a time limit, so a hung tool cannot hold the caller forever.
    const ProcessResult result =
        runProcess(tool, DriverPackageArguments(Install), folder, FPlatform.ToolTimeLimit);
    switch (result.outcome) {
    case ProcessResult::Outcome::CannotStart:
        Log("cannot run the driver package tool " + tool.string() + " (error " +
            std::to_string(result.error) + ")");
        return false;
    case ProcessResult::Outcome::TimedOut:
        Log("the driver package tool did not end within " +
            std::to_string(FPlatform.ToolTimeLimit.count()) + " ms and was stopped");
        return false;
    default:
        // The tool's exit code says nothing reliable about the device: the
        // next arrival checks again.
        return true;
    }
}

bool TDriverInstaller::InstallFilterDriver(const DeviceInfoData& Device) {
    if (!IsPlainFileName(FDriverInfo.FileName)) {
        Log("the driver file name \"" + Utf8(FDriverInfo.FileName) + "\" is not a file name");
        return false;
    }
    // The source folder depends only on bitness, so the XP64 folder is not used in this path.
    const fs::path source = FPlatform.ProgramFolder /
                            toPath(Is64BitWindows() ? kDriverFolderX64 : kDriverFolderX86) /
                            toPath(FDriverInfo.FileName);
    const fs::path target = FPlatform.System.driversFolder() / toPath(FDriverInfo.FileName);
    // Copied beside the target and renamed over it: a failed copy leaves the
    // installed file as it was, never a device without its driver file.
    std::error_code error;
    const auto data = readFile(source, error);
    if (!data) {
        Log("cannot read the driver file " + source.string() + ": " + error.message());
        return false;
    }
    // The error from creating the folder is not checked on its own, because the next assignment
    // overwrites it. A folder that could not be made shows up as a failed replace.
    fs::create_directories(target.parent_path(), error);
    error = replaceFileAtomically(target, *data, 0644);
    if (error) {
        Log("cannot install the driver file " + target.string() + ": " + error.message());
        return false;
    }
    // A failed file or service step returns before the device is touched, so its filter list and
    // state stay as they were.
    if (!RegisterDriverService(true, FDriverInfo.ServiceName, target))
        return false;
    // The list is written before the restart so that the device loads the new filter set when it
    // is enabled again. It restarts even if the write failed. The result reflects only the write;
    // the state changes' results are ignored.
    const bool written = WriteFilterList(Device, true);
    ChangeDeviceState(Device, false);
    std::this_thread::sleep_for(FPlatform.RestartPause);
    ChangeDeviceState(Device, true);
    return written;
}

bool TDriverInstaller::RemoveFilterDriver(const DeviceInfoData& Device) {
    // The service is deleted first. If that fails, the filter list stays unchanged and the device
    // is not restarted.
    if (!RegisterDriverService(false, FDriverInfo.ServiceName, {}))
        return false;
    const bool written = WriteFilterList(Device, false);
    ChangeDeviceState(Device, false);
    std::this_thread::sleep_for(FPlatform.RestartPause);
    ChangeDeviceState(Device, true);
    return written;
}

// Adding never duplicates the name: {"kbdclass"} becomes {"kbdclass", "usbqvrt00001"}, and a
// second add leaves it as is. Removing drops every copy, whatever its case. The list is written
// back even when nothing changed.
bool TDriverInstaller::WriteFilterList(const DeviceInfoData& Device, bool Add) {
    std::vector<std::u16string> filters = Read(Device, FilterProperty());
    if (Add) {
        if (!Contains(filters, FDriverInfo.ServiceName))
            filters.push_back(FDriverInfo.ServiceName);
    } else {
        std::erase_if(filters, [&](const std::u16string& entry) {
            return SameText(entry, FDriverInfo.ServiceName);
        });
    }
    const uint32_t error = FPlatform.Setup->writeProperty(Device, FilterProperty(), filters);
    if (error != kErrorSuccess)
        Log("cannot write the filter list of " + Utf8(Device.instancePath) + " (error " +
            std::to_string(error) + ")");
    return error == kErrorSuccess;
}

// Without a service manager this returns false and logs nothing. Creating registers a demand-start
// kernel driver at `BinaryPath`. An existing service is reconfigured with the "_DisplayChange"
// display name; otherwise a new one is created with "_Display". A service that appears between the
// open and the create still counts as success.
bool TDriverInstaller::RegisterDriverService(bool Create, std::u16string_view ServiceName,
                                             const fs::path& BinaryPath) {
    if (!FPlatform.Services)
        return false;
    ServiceManager& services = *FPlatform.Services;
    uint32_t error = kErrorSuccess;
    if (!Create) {
        // A service already gone (deleted for an earlier device of the same
        // uninstall) is no reason to leave this device's filter list naming
        // it: a device whose filter service is missing does not start.
        error = services.remove(ServiceName);
        if (error == kErrorServiceDoesNotExist)
            error = kErrorSuccess;
    } else {
        ServiceConfig config;
        config.serviceType = kServiceKernelDriver;
        config.startType = kServiceDemandStart;
        config.errorControl = kServiceErrorNormal;
        config.binaryPath = fromPath(BinaryPath);
        if (services.open(ServiceName) == kErrorSuccess) {
            config.displayName = std::u16string(ServiceName) + u"_DisplayChange";
            error = services.changeConfig(ServiceName, config);
        } else {
            config.displayName = std::u16string(ServiceName) + u"_Display";
            error = services.create(ServiceName, config);
            if (error == kErrorServiceExists)
                error = kErrorSuccess;
        }
    }
    if (error != kErrorSuccess)
        Log(std::string(Create ? "cannot register" : "cannot delete") + " the driver service " +
            Utf8(ServiceName) + " (error " + std::to_string(error) + ")");
    return error == kErrorSuccess;
}

bool TDriverInstaller::ChangeDeviceState(const DeviceInfoData& Device, bool Enable) {
    // Returns false when there is no Setup.
    return FPlatform.Setup && FPlatform.Setup->changeState(Device, Enable) == kErrorSuccess;
}
