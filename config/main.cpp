// VelkoranGMConfig: the configuration program. One copy per session; the
// profile manager is created before the main window, and the window's close
// ends the program.
#include "config/message_dialogs.h"
#include "config/pointer_settings.h"
#include "config/velkoran_gm_config_main.h"
#include "device/application_errors.h"
#include "device/tui_thread.h"
#include "platform/device_events.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/system_info.h"
#include "platform/system_settings.h"
#include "platform/udev_devices.h"
#include "profile/dm.h"
#include "skin/style.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace velkoran;

namespace {

// Resident memory of this process in kB (VmRSS), 0 where unknown.
long residentKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            break;
    }
    std::fclose(status);
    return kb;
}

} // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    const platform::Locations locations = platform::Locations::fromEnvironment();

    // A second copy ends at once, silently, leaving the first one alone.
    platform::NamedMutex::Outcome outcome = platform::NamedMutex::Outcome::Failed;
    const auto mutex =
        platform::NamedMutex::create(locations.stateRoot, u"TVelkoranGMConfigMain", outcome);
    if (outcome == platform::NamedMutex::Outcome::AlreadyExists)
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelkoranGMConfig"));
    QApplication::setQuitOnLastWindowClosed(true);
    skin::applyStyle(app);

    platform::Registry registry(locations.stateRoot);
    auto systemSettings = std::make_shared<platform::SystemSettings>(registry);
    systemSettings->setApplicationHooks(
        {[](int ms) {
             QMetaObject::invokeMethod(qApp, [ms] { QApplication::setDoubleClickInterval(ms); });
         },
         [](int lines) {
             QMetaObject::invokeMethod(qApp, [lines] { QApplication::setWheelScrollLines(lines); });
         }});
    systemSettings->applyToApplication();

    platform::Session session(locations.stateRoot, locations.programFolder);
    session.setUrlOpener([](const std::string& url) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    });

    SetApplicationErrorHandler([](const QString& message) {
        ShowMessageDialog(QCoreApplication::translate("VelkoranGMConfig", "Error"), message,
                          QString(), skin::MessageDialog::Icon::Error);
    });

    // Creation order: the profile manager, then the main window. The dialog
    // forms are created by the functions that show them, each time.
    auto dm = std::make_unique<TDM>(registry, locations);

    platform::DeviceEventMonitor notifications(registry, locations.stateRoot);
    TConfigSetup setup;
    setup.DM = dm.get();
    setup.Session = &session;
    setup.SystemSettings = systemSettings;
    setup.Channel.ProgramFolder = locations.programFolder;
    setup.Channel.StateRoot = locations.stateRoot;
    setup.Channel.Notifications = &notifications;
    setup.Channel.System = platform::SystemInfo::forMachine(locations.stateRoot);
    setup.Channel.RealDevices = platform::udevHidDevices;

    auto window = std::make_unique<TVelkoranGMConfigMain>(setup);
    // VELKORAN_SCREENSHOT=<file>: show the window, save a picture of it once
    // painted, and end (for scripts/run without a display).
    if (const char* shot = std::getenv("VELKORAN_SCREENSHOT"); shot && *shot) {
        const QString file = QString::fromLocal8Bit(shot);
        QObject::connect(window.get(), &TVelkoranGMConfigMain::firstPainted, window.get(),
                         [&window, file] {
                             QTimer::singleShot(300, window.get(), [&window, file] {
                                 window->grab().save(file);
                                 window->close();
                             });
                         });
    }
    // VELKORAN_STARTUP_REPORT=1: once the window is painted, print the time
    // since the program started and the resident memory, and end (for the
    // start-up benchmark).
    if (const char* report = std::getenv("VELKORAN_STARTUP_REPORT"); report && *report == '1') {
        QObject::connect(window.get(), &TVelkoranGMConfigMain::firstPainted, window.get(),
                         [&window, &sinceStart] {
                             std::printf("first-paint-ms %.1f\nresident-kb %ld\n",
                                         double(sinceStart.nsecsElapsed()) / 1e6,
                                         residentKilobytes());
                             std::fflush(stdout);
                             window->close();
                         });
    }
    window->centreOnScreen();
    window->show();
    const int result = app.exec();
    window.reset();
    // Settings handed to the system by OK finish before the program ends.
    config::WaitForPointerSettings(5000);
    return result;
}
