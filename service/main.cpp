// VrokNxqSrv: the device service program.
//
//   VrokNxqSrv /start       start the installed service, then exit
//   VrokNxqSrv /stop        ask the running service to stop, then exit
//   VrokNxqSrv /install [/silent]     register the service
//   VrokNxqSrv /uninstall [/silent]   take the filter driver off the mouse,
//                                     then remove the service
//   VrokNxqSrv              run as the service (as the service control
//                           manager starts it)
#include "device/application_errors.h"
#include "platform/device_events.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/text.h"
#include "platform/udev_devices.h"
#include "service/service_application.h"
#include "service/vrok_nexil_srv.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>
#include <memory>
#include <syslog.h>

namespace fs = std::filesystem;
using namespace velkoran::platform;

namespace {

// Errors and what the driver operations did go to the system log, and to
// standard error for whoever watches the service's output.
void logLine(int priority, const std::string& message) {
    ::syslog(priority, "%s", message.c_str());
    std::cerr << "VrokNxqSrv: " << message << std::endl;
}

} // namespace

// Starts (true) or stops (false) the installed service; true when the
// request was accepted.
bool ControlService(std::u16string_view strServiceName, bool StartStatus, const fs::path& Root) {
    Registry registry(Root);
    ServiceManager services(registry, Root);
    if (StartStatus)
        return services.start(strServiceName) == kErrorSuccess;
    uint32_t state = 0;
    return services.stop(strServiceName, state) == kErrorSuccess;
}

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const fs::path root = fs::absolute(Locations::fromEnvironment().stateRoot);
    // Only the first argument counts here, exactly as written.
    if (!arguments.empty() && (arguments[0] == "/start" || arguments[0] == "/stop")) {
        ControlService(kServiceName, arguments[0] == "/start", root);
        return 0;
    }

    ::openlog("VrokNxqSrv", LOG_PID, LOG_DAEMON);
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    TuiSTDCommandSetup setup;
    setup.ProgramFolder = runningProgramFolder();
    setup.StateRoot = root;
    setup.System = SystemInfo::forMachine(root);
    setup.RealDevices = udevHidDevices;

    TServiceApplication application(TServiceDefinition{kServiceName, kServiceDisplayName}, root,
                                    fs::read_symlink("/proc/self/exe"));
    application.OnMessage = [](const std::string& message, bool isError) {
        if (isError)
            logLine(LOG_ERR, message);
        else
            std::cout << message << std::endl;
    };
    SetApplicationErrorHandler([](const QString& message) {
        logLine(LOG_ERR, "error in a service handler: " + message.toStdString());
    });

    const TServiceSwitches switches = ParseServiceSwitches(arguments);
    if (switches.Install || switches.Uninstall) {
        application.BeforeUninstall = [&] {
            TVrokNexilSrv service(nullptr, setup);
            service.uiSTDCommand1->DriverInstaller().OnLog = [](const std::string& line) {
                logLine(LOG_INFO, line);
            };
            service.ServiceBeforeUninstall();
        };
        return application.Register(switches);
    }
    if (!application.StartedAsService()) {
        logLine(LOG_ERR, "runs as a service only: install it with /install, then start it "
                         "with /start");
        return 1;
    }

    Registry registry(root);
    DeviceEventMonitor notifications(registry, root);
    setup.Notifications = &notifications;
    std::unique_ptr<TVrokNexilSrv> service;
    return application.Run([&] {
        service = std::make_unique<TVrokNexilSrv>(nullptr, setup);
        service->uiSTDCommand1->DriverInstaller().OnLog = [](const std::string& line) {
            logLine(LOG_INFO, line);
        };
    });
}
