/*
 * Implements the device channel. The constructor reads the driver settings, derives the device
 * path and builds the registry, device setup, service manager and driver installer over the state
 * root. It also owns a TuiHIDEvent whose arrivals and removals restart the monitor timer. A
 * request opens the write handle, makes one control call and closes the handle again. When the
 * timer fires, monitor mode opens the read handle overlapped, sends the init data and starts two
 * reader threads that take turns through two data events; FGlobalEvent tells them all to stop. The
 * readers share the read handle under FReadHandleMutex.
 */
#include "device/tui_std_command.h"

#include "device/application_errors.h"
#include "device/device_channel.h"
#include "platform/registry.h"

#include <QDebug>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <stdexcept>

using namespace velkoran::platform;

TuiSTDCommand::TuiSTDCommand(QObject* AOwner, const TuiSTDCommandSetup& Setup)
    : QObject(AOwner), FStateRoot(Setup.StateRoot) {
    FActive = false;
    FTimerToStartMonitor = new QTimer(this);
    FTimerToStartMonitor->setInterval(Setup.MonitorDelayMs);
    connect(FTimerToStartMonitor, &QTimer::timeout, this,
            [this] { RunEventHandler([this] { TimerToStartMonitorTimer(); }); });

    TDeviceConfig config = ReadDeviceConfig(Setup.ProgramFolder);
    FHidDeviceList = std::move(config.HidDeviceList);
    FUsbDeviceList = std::move(config.UsbDeviceList);
    FDriverInfo = std::move(config.DriverInfo);

    // Every open of the device, for requests and for monitoring alike, uses this path built from
    // the driver's device name.
    FDevicePath = MakeDevicePath(FDriverInfo.DeviceName);

    FRegistry = std::make_unique<Registry>(Setup.StateRoot);
    FDeviceSetup = std::make_unique<DeviceSetup>(*FRegistry, Setup.StateRoot, Setup.RealDevices);
    FServices = std::make_unique<ServiceManager>(*FRegistry, Setup.StateRoot);
    TDriverPlatform driverPlatform;
    driverPlatform.Setup = FDeviceSetup.get();
    driverPlatform.Services = FServices.get();
    driverPlatform.System = Setup.System;
    // An empty Windows folder in the setup means this machine's system answers are used.
    if (driverPlatform.System.windowsFolder.empty())
        driverPlatform.System = SystemInfo::forMachine(Setup.StateRoot);
    driverPlatform.ProgramFolder = Setup.ProgramFolder;
    FDriverInstaller = std::make_unique<TDriverInstaller>(
        TDeviceConfig{FDriverInfo, FHidDeviceList, FUsbDeviceList}, driverPlatform);

    // The notifier's first messages are queued or timed, so none reach the callbacks set just
    // below before they are in place.
    FHIDEvent = new TuiHIDEvent(this, Setup.Notifications, Setup.StartUpDelayMs);
    FHIDEvent->OnDeviceArrival = [this](QObject*) { DeviceArrived(); };
    FHIDEvent->OnDeviceRemove = [this](QObject*) { DeviceRemoved(); };
}

TuiSTDCommand::~TuiSTDCommand() {
    // No device event may reach a half-destroyed channel.
    delete FHIDEvent;
    FHIDEvent = nullptr;
    // The timer is stopped and the stop event set, so readers blocked in waitForAny wake before
    // the joins below.
    FTimerToStartMonitor->stop();
    FGlobalEvent.set();
    if (FIdThreadComponentGetData1.Running || FIdThreadComponentGetData2.Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A reader still waiting on its turn wakes on the stop event.
    StopReader(1);
    StopReader(2);
    {
        // Reset under the same lock that ReadOnce uses when it copies this pointer.
        std::lock_guard lock(FReadHandleMutex);
        FHidOverlappedRead.reset();
    }
    FHidOverlappedWrite.reset();
}

bool TuiSTDCommand::OpenChannel(bool ForWrite, bool Overlapped) {
    uint32_t error = kErrorSuccess;
    if (ForWrite) {
        if (!FHidOverlappedWrite)
            FHidOverlappedWrite = DeviceHandle::open(FStateRoot, FDevicePath, Overlapped, error);
        return FHidOverlappedWrite != nullptr;
    }
    // The read side is guarded because reader threads copy this handle in ReadOnce.
    std::lock_guard lock(FReadHandleMutex);
    if (!FHidOverlappedRead)
        FHidOverlappedRead = DeviceHandle::open(FStateRoot, FDevicePath, Overlapped, error);
    return FHidOverlappedRead != nullptr;
}

void TuiSTDCommand::CloseChannel(bool ForWrite) {
    if (ForWrite) {
        FHidOverlappedWrite.reset();
        return;
    }
    std::lock_guard lock(FReadHandleMutex);
    if (FHidOverlappedRead) {
        // A reader waiting on the handle wakes up; the descriptor goes with
        // the last reader that still holds it.
        FHidOverlappedRead->shutdown();
        FHidOverlappedRead.reset();
    }
}

uint32_t TuiSTDCommand::DeviceRW(void* Buffer, uint32_t Count, uint32_t IoControlCode) {
    try {
        // Opened synchronously for this one call. It is closed on success and on exception alike,
        // so the next request and IsDeviceExist see the device as it is now.
        if (!OpenChannel(true, false))
            return kDeviceErrorNotReady;
        uint32_t returned = 0;
        // Buffer serves as input and output, Count bytes each, so the driver's answer overwrites
        // the request.
        const uint32_t error =
            FHidOverlappedWrite->control(IoControlCode, Buffer, Count, Buffer, Count, returned);
        CloseChannel(true);
        return error;
    } catch (...) {
        CloseChannel(true);
        return kErrorGenFailure;
    }
}

bool TuiSTDCommand::IsDeviceExist() {
    // Existence means that the write path opens now; the handle is closed again at once.
    if (!OpenChannel(true, false))
        return false;
    CloseChannel(true);
    return true;
}

void TuiSTDCommand::SetDeviceInitData(const void* DeviceInitData, uint32_t DeviceInitDataSize,
                                      uint32_t DeviceInitIoControlCode, uint32_t ReadIoControlCode,
                                      int AInputReportLength, int AOutputReportLength) {
    // A size of 0 returns before any check, so the report lengths are neither validated nor
    // stored.
    if (DeviceInitDataSize == 0)
        return;
    if (AInputReportLength < 0 || AOutputReportLength < 0)
        throw std::invalid_argument("a report length cannot be negative");
    // Checked before anything is stored, so a throw keeps the previous parameters. For example,
    // lengths 64 and 64 pass, while 10241 throws.
    if (uint32_t(AInputReportLength) > kReaderBufferSize ||
        uint32_t(AOutputReportLength) > kReaderBufferSize)
        throw std::invalid_argument("a report length cannot exceed " +
                                    std::to_string(kReaderBufferSize) + " bytes");
    const auto* bytes = static_cast<const uint8_t*>(DeviceInitData);
    FDeviceInitData.assign(bytes, bytes + DeviceInitDataSize);
    DeviceDataInitIOCode = DeviceInitIoControlCode;
    ReadIOCode = ReadIoControlCode;
    FInputReportLength = uint32_t(AInputReportLength);
    FOutputReportLength = uint32_t(AOutputReportLength);
}

void TuiSTDCommand::SetMonitorData(const void* DeviceInitData, uint32_t DeviceInitDataSize,
                                   uint32_t DeviceInitIoControlCode, uint32_t ReadIoControlCode,
                                   int AInputReportLength, int AOutputReportLength) {
    SetDeviceInitData(DeviceInitData, DeviceInitDataSize, DeviceInitIoControlCode,
                      ReadIoControlCode, AInputReportLength, AOutputReportLength);
    SetMonitorData();
}

void TuiSTDCommand::SetMonitorData() {
    if (FDeviceInitData.empty())
        return;
    // The driver may answer into the buffer: send a copy.
    std::vector<uint8_t> data = FDeviceInitData;
    DeviceRW(data.data(), uint32_t(data.size()), DeviceDataInitIOCode);
}

void TuiSTDCommand::StartMonitorDevice() {
    SwitchMonitor(true);
}

void TuiSTDCommand::StopMonitorDevice() {
    SwitchMonitor(false);
}

void TuiSTDCommand::SwitchMonitor(bool Start) {
    // Monitor mode needs init data stored first; without it, starting and stopping do nothing.
    if (FDeviceInitData.empty())
        return;
    // An active monitor is always taken down completely first: close the read handle, set the stop
    // event, clear FActive and join both readers. Only then is a restart attempted.
    if (FActive) {
        CloseChannel(false);
        FGlobalEvent.set();
        FActive = false;
        StopReader(1);
        StopReader(2);
    }
    if (!Start)
        return;
    // If the device does not open, the monitor stays off until the next arrival or removal
    // restarts the timer.
    if (!OpenChannel(false, true))
        return;
    FActive = true;
    SetMonitorData();
    // Stale signals are cleared only after the joins above, so the new readers do not see the old
    // stop. Setting data event 1 lets reader 1 issue the first read while reader 2 waits for its
    // turn.
    FGlobalDataEvent1.reset();
    FGlobalDataEvent2.reset();
    FGlobalEvent.reset();
    FGlobalDataEvent1.set();
    StartReader(1);
    StartReader(2);
}

void TuiSTDCommand::StartReader(int Index) {
    TReader& reader = Index == 1 ? FIdThreadComponentGetData1 : FIdThreadComponentGetData2;
    // A running reader is left alone. A thread that ended by itself is joined before reuse,
    // because assigning a new thread to a joinable std::thread terminates the program.
    if (reader.Running)
        return;
    if (reader.Thread.joinable())
        reader.Thread.join(); // it ended by itself
    reader.Terminated = false;
    reader.Running = true;
    reader.Thread = std::thread([this, Index] { ReadLoop(Index); });
}

void TuiSTDCommand::StopReader(int Index) {
    TReader& reader = Index == 1 ? FIdThreadComponentGetData1 : FIdThreadComponentGetData2;
    // Terminated is checked only between waits, so callers set FGlobalEvent before this to wake a
    // blocked reader.
    reader.Terminated = true;
    if (reader.Thread.joinable())
        reader.Thread.join();
}

void TuiSTDCommand::ReadLoop(int Index) {
    TReader& reader = Index == 1 ? FIdThreadComponentGetData1 : FIdThreadComponentGetData2;
    ManualResetEvent& mine = Index == 1 ? FGlobalDataEvent1 : FGlobalDataEvent2;
    ManualResetEvent& other = Index == 1 ? FGlobalDataEvent2 : FGlobalDataEvent1;
    while (!reader.Terminated) {
        // The stop event comes first: when both are set, stopping wins.
        const int woken = waitForAny({FGlobalEvent.fd(), mine.fd()});
        // Index 1 is this reader's data event. Index 0, the stop event, or any other result leaves
        // the loop.
        if (woken != 1)
            break;
        // Reset so this reader waits again until the other one hands the turn back.
        mine.reset();
        uint32_t bytesRead = 0;
        // A failed or stopped read ends this reader without handing the turn over.
        if (ReadOnce(reader, bytesRead) != kErrorSuccess)
            break;
        // The other reader starts the next read while this one hands over.
        other.set();
        // A zero-byte completion still hands the turn over, but nothing is delivered.
        if (bytesRead == 0)
            continue;
        if (OnDataReceived) {
            try {
                OnDataReceived(reader.Output.data(), bytesRead);
            } catch (const std::exception& e) {
                // Not the application's handler: that one may show a window,
                // and this is not the UI thread.
                qWarning().noquote() << "Error in the data handler:" << e.what();
            } catch (...) {
                qWarning().noquote() << "Error in the data handler";
            }
        }
        // A copy travels to the event loop; a channel destroyed meanwhile
        // drops it.
        QByteArray data(reinterpret_cast<const char*>(reader.Output.data()), qsizetype(bytesRead));
        QMetaObject::invokeMethod(
            this, [this, data] { emit dataReceived(data); }, Qt::QueuedConnection);
    }
    // Marking itself stopped lets StartReader join this thread and start a new one.
    reader.Terminated = true;
    reader.Running = false;
}

uint32_t TuiSTDCommand::ReadOnce(TReader& Reader, uint32_t& BytesRead) {
    BytesRead = 0;
    std::shared_ptr<DeviceHandle> handle;
    {
        std::lock_guard lock(FReadHandleMutex);
        // The copy keeps the handle alive for this read even if CloseChannel resets the member
        // meanwhile.
        handle = FHidOverlappedRead;
    }
    if (!handle)
        return kErrorInvalidHandle;
    uint32_t returned = 0;
    const uint32_t error = handle->control(ReadIOCode, Reader.Input.data(), FInputReportLength,
                                           Reader.Output.data(), FOutputReportLength, returned);
    // Any result other than a pending read is returned as it is, with BytesRead left at 0.
    if (error != kErrorIoPending)
        return error;
    // The stop event is index 0, so a stop cancels the pending I/O instead of waiting for data.
    const int woken = waitForAny({FGlobalEvent.fd(), handle->completionFd()});
    if (woken == 0) {
        handle->cancelIo();
        return 1;
    }
    const uint32_t result = handle->overlappedResult(returned, true);
    // Only an aborted or disconnected read ends the reader. Any other result counts as data of the
    // returned length.
    if (result == kErrorOperationAborted || result == kErrorDeviceNotConnected)
        return result;
    BytesRead = returned;
    return kErrorSuccess;
}

void TuiSTDCommand::DeviceArrived() {
    if (OnDeviceArrialEvent)
        OnDeviceArrialEvent(FHIDEvent);
    // Restarting the timer pushes the monitor start MonitorDelayMs past the latest event. With
    // events at 0, 1000 and 2000 ms and a delay of 4000 ms, one start comes at 6000 ms.
    FTimerToStartMonitor->stop();
    FTimerToStartMonitor->start();
}

void TuiSTDCommand::DeviceRemoved() {
    if (OnDeviceRemovalEvent)
        OnDeviceRemovalEvent(FHIDEvent);
    // The stop event is set and the read handle closed at once, so the readers leave; monitoring
    // comes back only through the timer.
    FGlobalEvent.set();
    CloseChannel(false);
    FTimerToStartMonitor->stop();
    FTimerToStartMonitor->start();
}

void TuiSTDCommand::TimerToStartMonitorTimer() {
    // Stopping makes the timer one-shot. The signal goes out before StartMonitorDevice runs.
    FTimerToStartMonitor->stop();
    emit monitorStartDue();
    StartMonitorDevice();
}
