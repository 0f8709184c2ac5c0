/*
 * Turns device-change messages from the machine's event monitor into the OnDeviceArrival,
 * OnDeviceRemove and OnDeviceChange callbacks, and also fires one OnDeviceArrival of its own when
 * the start-up timer expires. The constructor subscribes to the monitor only for the HID interface
 * class, then queues one nodes-changed message. Every message passes through WndProc, which runs
 * the dispatch inside RunEventHandler.
 */
#include "device/tui_hid_event.h"

#include "device/application_errors.h"
#include "platform/device_events.h"

#include <QTimer>

using namespace velkoran::platform;

TuiHIDEvent::TuiHIDEvent(QObject* AOwner, DeviceEventMonitor* Notifications, int StartUpDelayMs)
    : QObject(AOwner), FNotifications(Notifications) {
    // FUsbGuid is empty on construction, so it is always set here to the HID class GUID, and the
    // compare in RegisterNotification then matches.
    if (FUsbGuid.isEmpty())
        FUsbGuid = QString::fromUtf16(kHidInterfaceClassGuid);
    RegisterNotification();
    FTimerToStartMonitor = new QTimer(this);
    FTimerToStartMonitor->setInterval(StartUpDelayMs);
    connect(FTimerToStartMonitor, &QTimer::timeout, this,
            [this] { RunEventHandler([this] { TimerToStartMonitorTimer(); }); });
    FTimerToStartMonitor->start();
}

TuiHIDEvent::~TuiHIDEvent() = default;

bool TuiHIDEvent::RegisterNotification() {
    bool registered = false;
    // The machine's notifications cover the HID interface class only.
    if (FNotifications != nullptr &&
        FUsbGuid.compare(QString::fromUtf16(kHidInterfaceClassGuid), Qt::CaseInsensitive) == 0) {
        connect(FNotifications, &DeviceEventMonitor::deviceChange, this,
                [this](quint32 event, quint32 deviceType, const QString&) {
                    WndProc(event, deviceType);
                });
        registered = true;
    }
    // Announce a change at once, as the system does for a new registration.
    QMetaObject::invokeMethod(
        this, [this] { WndProc(kDbtDevNodesChanged, 0); }, Qt::QueuedConnection);
    return registered;
}

void TuiHIDEvent::WndProc(uint32_t Event, uint32_t DeviceType) {
    RunEventHandler([&] { WMDeviceChange(Event, DeviceType); });
}

void TuiHIDEvent::WMDeviceChange(uint32_t Event, uint32_t DeviceType) {
    switch (Event) {
    case kDbtDevNodesChanged:
        if (OnDeviceChange)
            OnDeviceChange(this);
        break;
    case kDbtDeviceArrival:
        // Arrivals and removals are passed on only for device-interface broadcasts. Any other
        // device type is dropped.
        if (DeviceType == kDbtDevTypDeviceInterface && OnDeviceArrival)
            OnDeviceArrival(this);
        break;
    case kDbtDeviceRemoveComplete:
        if (DeviceType == kDbtDevTypDeviceInterface && OnDeviceRemove)
            OnDeviceRemove(this);
        break;
    default:
        break;
    }
}

void TuiHIDEvent::TimerToStartMonitorTimer() {
    // Stopping inside the handler makes the timer fire once, so exactly one start-up arrival is
    // reported.
    FTimerToStartMonitor->stop();
    if (OnDeviceArrival)
        OnDeviceArrival(this);
}
