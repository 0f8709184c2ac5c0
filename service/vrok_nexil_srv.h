// The device service: keeps the mouse's filter driver installed whenever the
// mouse is plugged in, and takes it off again when the service is
// uninstalled.
#pragma once

#include "device/tui_std_command.h"

#include <QObject>

class QTimer;

inline constexpr char16_t kServiceName[] = u"VrokNexilSrv";
inline constexpr char16_t kServiceDisplayName[] = u"Velkoran Nexil Service";
inline constexpr int kDeviceArrivalDelayMs = 1100;

class TVrokNexilSrv : public QObject {
    Q_OBJECT
public:
    TVrokNexilSrv(QObject* AOwner, const TuiSTDCommandSetup& Setup,
                  int ArrivalDelayMs = kDeviceArrivalDelayMs);

    void ServiceBeforeUninstall();

    TuiSTDCommand* uiSTDCommand1 = nullptr;
    QTimer* TimerDeviceArrval = nullptr;

    // The check itself; tests put their own in. HidInstallDriver(True) by default.
    std::function<void()> DriverCheck;

signals:
    // A driver check ran (after arrivals, or once after start).
    void driverCheckDone();

private:
    void uiSTDCommand1DeviceArrialEvent(QObject* Sender);
    void TimerDeviceArrvalTimer();
};
