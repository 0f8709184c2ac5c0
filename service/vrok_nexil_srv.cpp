/*
 * Debounces device arrivals: each arrival event restarts a repeating timer, and when it fires the
 * timer is stopped, DriverCheck runs and driverCheckDone is emitted, so a burst of arrivals yields
 * one check. DriverCheck can be replaced; by default it calls HidInstallDriver(true), while
 * uninstalling calls it with false.
 */
#include "service/vrok_nexil_srv.h"

#include "device/application_errors.h"

#include <QTimer>

TVrokNexilSrv::TVrokNexilSrv(QObject* AOwner, const TuiSTDCommandSetup& Setup, int ArrivalDelayMs)
    : QObject(AOwner) {
    TimerDeviceArrval = new QTimer(this);
    TimerDeviceArrval->setInterval(ArrivalDelayMs);
    TimerDeviceArrval->setSingleShot(false);
    connect(TimerDeviceArrval, &QTimer::timeout, this,
            [this] { RunEventHandler([this] { TimerDeviceArrvalTimer(); }); });
    uiSTDCommand1 = new TuiSTDCommand(this, Setup);
    uiSTDCommand1->OnDeviceArrialEvent = [this](QObject* Sender) {
        uiSTDCommand1DeviceArrialEvent(Sender);
    };
    DriverCheck = [this] { uiSTDCommand1->HidInstallDriver(true); };
}

void TVrokNexilSrv::uiSTDCommand1DeviceArrialEvent(QObject*) {
    // The check runs once, 1100 ms after the last of a burst of arrivals.
    TimerDeviceArrval->stop();
    TimerDeviceArrval->start();
}

void TVrokNexilSrv::TimerDeviceArrvalTimer() {
    // The timer is not single-shot, so without this stop it would run the check again every
    // interval.
    TimerDeviceArrval->stop();
    DriverCheck();
    emit driverCheckDone();
}

void TVrokNexilSrv::ServiceBeforeUninstall() {
    uiSTDCommand1->HidInstallDriver(false);
}
