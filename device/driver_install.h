// Driver installation and device discovery: finds the present HID devices
// whose hardware IDs "config.ini" lists and puts the mouse's filter driver on
// them or takes it off again, either through the driver package tool shipped
// in the program folder or step by step (driver file, kernel service, filter
// list, device restart).
#pragma once

#include "device/driver_config.h"
#include "platform/device_setup.h"
#include "platform/services.h"
#include "platform/system_info.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Where the driver operations act. Programs wire the machine's parts; tests
// give temporary ones.
struct TDriverPlatform {
    velkoran::platform::DeviceSetup* Setup = nullptr;
    velkoran::platform::ServiceManager* Services = nullptr;
    velkoran::platform::SystemInfo System;
    std::filesystem::path ProgramFolder; // holds the driver folders
    // How long the driver package tool may run before it counts as hung.
    std::chrono::milliseconds ToolTimeLimit = std::chrono::minutes(5);
    // The pause between disabling and enabling a device.
    std::chrono::milliseconds RestartPause = std::chrono::milliseconds(100);
};

// The folders of the driver package beside the programs.
inline constexpr char16_t kDriverFolderX86[] = u"DRIVERX86";
inline constexpr char16_t kDriverFolderX64[] = u"DRIVERX64";
inline constexpr char16_t kDriverFolderXp64[] = u"XP64";
inline constexpr char16_t kDriverPackageTool[] = u"DIFxCmd.exe";
// The device setup class enumerated: the HID devices.
inline constexpr char16_t kHidSetupClassGuid[] = u"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";

class TDriverInstaller {
public:
    TDriverInstaller(TDeviceConfig Config, TDriverPlatform Platform);

    // Installs (true) or removes (false) the filter driver on every present
    // matching device. Each device is handled on its own; a failed step ends
    // the work for that device only, and is told to OnLog.
    void HidInstallDriver(bool Install);

    // Whether one of the IDs is in the configured list (exact, without case).
    // The configured list is sorted without case on the way and stays so.
    bool HardwareIdsInConfigUsbList(const std::vector<std::u16string>& strHardwareIDs);
    bool HardwareIdsInConfigHidList(const std::vector<std::u16string>& strHardwareIDs);

    // Whether a present HID device has a hardware ID of "devicelist".
    bool IsHIDDeviceExist();
    // Whether a present HID device has the hardware ID `VidPid` (any case).
    bool ISHIDDeviceExist(std::u16string_view VidPid);

    const std::vector<std::u16string>& GetHIDDeviceList() const { return FHidDeviceList; }
    const std::vector<std::u16string>& GetUSBDeviceList() const { return FUsbDeviceList; }
    const TDriverInfo& DriverInfo() const { return FDriverInfo; }

    bool Is64BitWindows() const { return FPlatform.System.is64Bit; }
    bool IsWindowsXP64() const { return FPlatform.System.isXp64; }

    // The present devices that get the driver, each with whether its chosen
    // filter list names the driver's service.
    std::vector<std::pair<std::u16string, bool>> MatchingDevices();

    // What the operations did or why they failed, one line each.
    std::function<void(const std::string& Message)> OnLog;

    // The steps, open for tests.
    bool RunDriverPackageTool(bool Install);
    bool InstallFilterDriver(const velkoran::platform::DeviceInfoData& Device);
    bool RemoveFilterDriver(const velkoran::platform::DeviceInfoData& Device);
    bool RegisterDriverService(bool Create, std::u16string_view ServiceName,
                               const std::filesystem::path& BinaryPath);
    bool ChangeDeviceState(const velkoran::platform::DeviceInfoData& Device, bool Enable);

    // The folder the driver package tool runs from, and its arguments.
    std::filesystem::path DriverPackageFolder() const;
    std::vector<std::string> DriverPackageArguments(bool Install) const;
    // Whether installing goes through the tool (else step by step).
    bool UsesDriverPackageTool() const;
    // Whether the device's chosen filter list names the driver's service.
    bool HasFilter(const velkoran::platform::DeviceInfoData& Device);

private:
    template <typename Visit> void Enumerate(Visit&& Visitor);
    velkoran::platform::DeviceProperty FilterProperty() const;
    std::vector<std::u16string> Read(const velkoran::platform::DeviceInfoData& Device,
                                     velkoran::platform::DeviceProperty Property);
    bool DeviceHasProblem(const velkoran::platform::DeviceInfoData& Device);
    bool WriteFilterList(const velkoran::platform::DeviceInfoData& Device, bool Add);
    void Log(const std::string& Message);

    TDriverInfo FDriverInfo;
    std::vector<std::u16string> FHidDeviceList;
    std::vector<std::u16string> FUsbDeviceList;
    TDriverPlatform FPlatform;
};
