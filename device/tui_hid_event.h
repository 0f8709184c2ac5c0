// The device arrival notifier: tells its owner when a device interface of
// the HID class arrives or leaves, and reports one arrival by itself shortly
// after it is created, so that its owner looks for the mouse once at start.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

namespace velkoran::platform {
class DeviceEventMonitor;
}

// A notify event: the handler and its object, called with the sender.
using TNotifyEvent = std::function<void(QObject* Sender)>;

inline constexpr int kStartUpArrivalDelayMs = 1500;

class TuiHIDEvent : public QObject {
    Q_OBJECT
public:
    // `Notifications` delivers the device changes of the machine; without it
    // the notifier only reports its start-up arrival. `StartUpDelayMs` is
    // the delay of that arrival.
    explicit TuiHIDEvent(QObject* AOwner,
                         velkoran::platform::DeviceEventMonitor* Notifications = nullptr,
                         int StartUpDelayMs = kStartUpArrivalDelayMs);
    ~TuiHIDEvent() override;

    TNotifyEvent OnDeviceArrival;
    TNotifyEvent OnDeviceRemove;
    TNotifyEvent OnDeviceChange;

    // The device interface class listened to, as GUID text.
    const QString& UsbGuid() const { return FUsbGuid; }

    // One WM_DEVICECHANGE: the event code and the device type of its
    // broadcast header (0 when there is none). Errors raised by a handler
    // are reported to the application's error handler and the message
    // counts as handled.
    void WndProc(uint32_t Event, uint32_t DeviceType);

    QTimer* StartUpTimer() const { return FTimerToStartMonitor; }

private:
    bool RegisterNotification();
    void WMDeviceChange(uint32_t Event, uint32_t DeviceType);
    void TimerToStartMonitorTimer();

    velkoran::platform::DeviceEventMonitor* FNotifications = nullptr;
    QTimer* FTimerToStartMonitor = nullptr;
    QString FUsbGuid;
};
