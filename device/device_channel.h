// The plain request path to the mouse's filter driver: open the device name,
// one synchronous control request, close. No event loop is needed, so the
// command-line tool uses it directly; TuiSTDCommand sends through it too.
#pragma once

#include "device/command_set.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// "\\.\" followed by the device name.
std::u16string MakeDevicePath(std::u16string_view DeviceName);

// Why a request failed, in English, for messages: "the mouse is not
// connected" for 21, and so on; the code itself for anything unknown.
std::string DescribeDeviceError(uint32_t ErrorCode);

// Why the device name does not open, in English, from the device path and
// the error of opening it (TDeviceFileChannel::OpenError): "the mouse is not
// connected: its device name \\.\usbqvrt00001 does not open (...)". A window
// words the same code itself.
std::string DescribeDeviceOpenError(std::u16string_view DevicePath, uint32_t ErrorCode);

class TDeviceFileChannel : public TDeviceRequestSink {
public:
    // `StateRoot` holds the devices folder that serves device names.
    TDeviceFileChannel(std::filesystem::path StateRoot, std::u16string_view DeviceName);

    // One synchronous request: open the device path, send Count bytes of
    // Buffer, receive the answer into Buffer (at most Count bytes), close.
    // 0 on success, the driver's or the system's error code otherwise, 21
    // when the device path does not open (nothing is sent then).
    uint32_t DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) override;

    // Whether the device path opens now.
    bool IsDeviceExist() const;
    // The error of opening the device path now; 0 when it opens.
    uint32_t OpenError() const;

    const std::u16string& DevicePath() const { return FDevicePath; }
    const std::filesystem::path& StateRoot() const { return FStateRoot; }

private:
    std::filesystem::path FStateRoot;
    std::u16string FDevicePath;
};
