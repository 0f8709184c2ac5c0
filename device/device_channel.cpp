/*
 * Connects the device library to the mouse's filter driver and words Windows error codes in
 * English. TDeviceFileChannel is the request sink the programs use. DeviceRW opens a handle to the
 * device path, sends the buffer as input and output of one control request, and closes the handle
 * again. OpenError and IsDeviceExist try the same open without sending anything. No handle
 * outlives a call, so the channel holds only the state root and the device path.
 */
#include "device/device_channel.h"

#include "platform/device_io.h"
#include "platform/text.h"

using namespace velkoran::platform;

std::u16string MakeDevicePath(std::u16string_view DeviceName) {
    // Puts the Win32 device namespace prefix before the name, so u"Name" becomes u"\\.\Name".
    return u"\\\\.\\" + std::u16string(DeviceName);
}

std::string DescribeDeviceError(uint32_t ErrorCode) {
    switch (ErrorCode) {
    case kErrorSuccess:
        return "no error";
    case kErrorInvalidFunction:
        return "the driver does not know the request (error 1)";
    case kErrorFileNotFound:
        return "the driver is not loaded or the mouse is not plugged in (error 2)";
    case kErrorAccessDenied:
        return "access to the driver's device name is denied (error 5)";
    case kErrorInvalidHandle:
        return "the connection to the driver broke off (error 6)";
    case kErrorNotReady:
        return "the mouse is not connected (error 21)";
    case kErrorGenFailure:
        return "the mouse refused the request (error 31)";
    case kErrorInvalidParameter:
        return "the driver rejected the request as malformed (error 87)";
    case kErrorInvalidName:
        return "the device name in config.ini is not a valid device name (error 123)";
    case kErrorOperationAborted:
        return "the request was cancelled (error 995)";
    case kErrorDeviceNotConnected:
        return "the mouse was disconnected during the request (error 1167)";
    // Codes without their own text still read as a number, e.g. 1460 gives "error 1460".
    default:
        return "error " + std::to_string(ErrorCode);
    }
}

std::string DescribeDeviceOpenError(std::u16string_view DevicePath, uint32_t ErrorCode) {
    return "the mouse is not connected: its device name " + toUtf8(DevicePath) +
           " does not open (" + DescribeDeviceError(ErrorCode) + ")";
}

TDeviceFileChannel::TDeviceFileChannel(std::filesystem::path StateRoot,
                                       std::u16string_view DeviceName)
    : FStateRoot(std::move(StateRoot)), FDevicePath(MakeDevicePath(DeviceName)) {}

// Any failed open returns 21, whatever the open reported, so access denied also reads as "not
// connected"; OpenError gives the real code. Any exception from control is returned as 31.
uint32_t TDeviceFileChannel::DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) {
    uint32_t error = kErrorSuccess;
    // The handle is opened for this one request and closed with it.
    const auto handle = DeviceHandle::open(FStateRoot, FDevicePath, false, error);
    if (!handle)
        return kDeviceErrorNotReady;
    uint32_t returned = 0;
    try {
        // Buffer is both input and output with the same Count, so the driver's answer overwrites
        // the request in place.
        return handle->control(IoControlCode, Buffer, Count, Buffer, Count, returned);
    } catch (...) {
        return kErrorGenFailure;
    }
}

// The handle is dropped as soon as the open is checked; the open's own error code is returned.
uint32_t TDeviceFileChannel::OpenError() const {
    uint32_t error = kErrorSuccess;
    const auto handle = DeviceHandle::open(FStateRoot, FDevicePath, false, error);
    return handle ? kErrorSuccess : error;
}

bool TDeviceFileChannel::IsDeviceExist() const {
    return OpenError() == kErrorSuccess;
}
