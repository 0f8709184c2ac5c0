// The device channel: the component through which the configuration window
// and the device service reach the mouse's filter driver. It reads the
// driver settings from "config.ini", sends one synchronous request at a
// time, turns the arrival notifier's events into its own, and offers a
// monitor mode in which two readers keep one read request pending on the
// driver and hand what it delivers to OnDataReceived.
#pragma once

#include "device/command_set.h"
#include "device/driver_config.h"
#include "device/driver_install.h"
#include "device/tui_hid_event.h"
#include "platform/device_io.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QTimer;

// Where a channel finds its settings, its device and its notifications.
struct TuiSTDCommandSetup {
    std::filesystem::path ProgramFolder; // holds "config.ini"
    std::filesystem::path StateRoot;     // holds the devices folder
    velkoran::platform::DeviceEventMonitor* Notifications = nullptr;
    int StartUpDelayMs = kStartUpArrivalDelayMs; // the notifier's start-up arrival
    int MonitorDelayMs = kStartUpArrivalDelayMs; // from the last device event to the monitor start
    // For the driver operations: the Windows answers (this machine's when
    // the Windows folder is empty) and the real HID devices (none if unset).
    velkoran::platform::SystemInfo System;
    velkoran::platform::RealDeviceSource RealDevices;
};

// Data delivered by a read of the monitor mode, on a reader thread. Nothing
// that touches a widget may run there: windows take the data from the
// dataReceived signal instead.
using TDataReceivedEvent = std::function<void(const void* Buffer, uint32_t BufferSize)>;

// The size of each reader's input and output buffer; a longer report length
// is refused.
inline constexpr uint32_t kReaderBufferSize = 10240;

class TuiSTDCommand : public QObject, public TDeviceRequestSink {
    Q_OBJECT
public:
    TuiSTDCommand(QObject* AOwner, const TuiSTDCommandSetup& Setup);
    ~TuiSTDCommand() override;

    // One synchronous request on a handle opened for it and closed after it;
    // Buffer is input and output, Count bytes each. 0 on success, the error
    // code otherwise, 21 when the device path does not open (nothing is
    // sent then). Never raises.
    uint32_t DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) override;

    // Whether the device path opens now.
    bool IsDeviceExist();

    // Monitor mode parameters. A size of 0 keeps the previous data; a
    // negative report length or one above kReaderBufferSize raises
    // std::invalid_argument.
    void SetDeviceInitData(const void* DeviceInitData, uint32_t DeviceInitDataSize,
                           uint32_t DeviceInitIoControlCode, uint32_t ReadIoControlCode,
                           int AInputReportLength, int AOutputReportLength);
    // Stores them as SetDeviceInitData does and sends the init data at once.
    void SetMonitorData(const void* DeviceInitData, uint32_t DeviceInitDataSize,
                        uint32_t DeviceInitIoControlCode, uint32_t ReadIoControlCode,
                        int AInputReportLength, int AOutputReportLength);
    // Sends the stored init data again.
    void SetMonitorData();

    void StartMonitorDevice();
    void StopMonitorDevice();
    bool MonitorActive() const { return FActive; }

    uint32_t ReadIOCode = 0;           // stored in FReadIOCode
    uint32_t DeviceDataInitIOCode = 0; // stored in FDeviceDataInitIOCode
    uint32_t WriteIOCode = 0;          // kept for callers; no operation uses it

    TNotifyEvent OnDeviceArrialEvent;  // Sender: the owned notifier
    TNotifyEvent OnDeviceRemovalEvent; // Sender: the owned notifier
    TDataReceivedEvent OnDataReceived; // runs on a reader thread

    const TDriverInfo& DriverInfo() const { return FDriverInfo; }
    const std::vector<std::u16string>& HidDeviceList() const { return FHidDeviceList; }
    const std::vector<std::u16string>& UsbDeviceList() const { return FUsbDeviceList; }
    const std::u16string& DevicePath() const { return FDevicePath; }
    // The device setup class of the HID devices.
    static constexpr char16_t FUSBGuid[] = u"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}";

    // Driver installation and device discovery.
    void HidInstallDriver(bool Install) { FDriverInstaller->HidInstallDriver(Install); }
    bool HardwareIdsInConfigUsbList(const std::vector<std::u16string>& strHardwareIDs) {
        return FDriverInstaller->HardwareIdsInConfigUsbList(strHardwareIDs);
    }
    bool HardwareIdsInConfigHidList(const std::vector<std::u16string>& strHardwareIDs) {
        return FDriverInstaller->HardwareIdsInConfigHidList(strHardwareIDs);
    }
    bool IsHIDDeviceExist() { return FDriverInstaller->IsHIDDeviceExist(); }
    bool ISHIDDeviceExist(std::u16string_view VidPid) {
        return FDriverInstaller->ISHIDDeviceExist(VidPid);
    }
    const std::vector<std::u16string>& GetHIDDeviceList() const {
        return FDriverInstaller->GetHIDDeviceList();
    }
    const std::vector<std::u16string>& GetUSBDeviceList() const {
        return FDriverInstaller->GetUSBDeviceList();
    }
    TDriverInstaller& DriverInstaller() { return *FDriverInstaller; }

    TuiHIDEvent* HIDEvent() const { return FHIDEvent; }
    QTimer* MonitorTimer() const { return FTimerToStartMonitor; }

signals:
    // The monitor timer fired: StartMonitorDevice runs next.
    void monitorStartDue();
    // Data of a read of the monitor mode, queued from the reader thread to
    // the event loop of the thread the channel lives in, after
    // OnDataReceived has seen it.
    void dataReceived(const QByteArray& Data);

private:
    struct TReader {
        std::thread Thread;
        std::atomic<bool> Running{false};
        std::atomic<bool> Terminated{false};
        std::vector<uint8_t> Input = std::vector<uint8_t>(kReaderBufferSize);
        std::vector<uint8_t> Output = std::vector<uint8_t>(kReaderBufferSize);
    };

    bool OpenChannel(bool ForWrite, bool Overlapped);
    void CloseChannel(bool ForWrite);
    void SwitchMonitor(bool Start);
    void StartReader(int Index);
    void StopReader(int Index);
    void ReadLoop(int Index);
    uint32_t ReadOnce(TReader& Reader, uint32_t& BytesRead);
    void DeviceArrived();
    void DeviceRemoved();
    void TimerToStartMonitorTimer();

    std::shared_ptr<velkoran::platform::DeviceHandle> FHidOverlappedRead;
    std::shared_ptr<velkoran::platform::DeviceHandle> FHidOverlappedWrite;
    std::mutex FReadHandleMutex; // the readers use the read handle too
    std::filesystem::path FStateRoot;
    std::u16string FDevicePath;
    uint32_t FInputReportLength = 0;
    uint32_t FOutputReportLength = 0;
    std::atomic<bool> FActive{false};
    std::vector<std::u16string> FHidDeviceList;
    std::vector<std::u16string> FUsbDeviceList;
    velkoran::platform::ManualResetEvent FGlobalEvent;
    velkoran::platform::ManualResetEvent FGlobalDataEvent1;
    velkoran::platform::ManualResetEvent FGlobalDataEvent2;
    std::vector<uint8_t> FDeviceInitData;
    QTimer* FTimerToStartMonitor = nullptr;
    TDriverInfo FDriverInfo;
    TReader FIdThreadComponentGetData1;
    TReader FIdThreadComponentGetData2;
    TuiHIDEvent* FHIDEvent = nullptr;
    std::unique_ptr<velkoran::platform::Registry> FRegistry;
    std::unique_ptr<velkoran::platform::DeviceSetup> FDeviceSetup;
    std::unique_ptr<velkoran::platform::ServiceManager> FServices;
    std::unique_ptr<TDriverInstaller> FDriverInstaller;
};
