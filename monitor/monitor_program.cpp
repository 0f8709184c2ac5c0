#include "monitor/monitor_program.h"

#include "monitor/monitor_constants.h"
#include "monitor/monitor_pictures.h"
#include "monitor/velkoran_gm_monitor_main.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "profile/dm.h"
#include "skin/style.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>
#include <exception>
#include <malloc.h>
#include <memory>

namespace velkoran::monitor {

int runMonitor(int& argc, char** argv) {
    const auto locations = platform::Locations::fromEnvironment();

    platform::NamedMutex::Outcome outcome{};
    std::error_code error;
    const auto mutex =
        platform::NamedMutex::create(locations.stateRoot, kMonitorMutexName, outcome, &error);
    if (outcome == platform::NamedMutex::Outcome::AlreadyExists)
        return 0;
    if (outcome == platform::NamedMutex::Outcome::Failed) {
        // Without the mutex a second monitor could not tell that this one
        // runs: better none than two icons.
        std::fprintf(stderr, "VelkoranGMMonitor: cannot use the session folder %s: %s\n",
                     (locations.stateRoot / "run").c_str(), error.message().c_str());
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelkoranGMMonitor"));
    QApplication::setOrganizationName(QStringLiteral("Velkoran"));
    // The form is hidden most of the time and the about picture comes and
    // goes: only Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(nexilIcon());
    skin::applyStyle(app);

    // The profile data: whatever is missing (the group settings value, the
    // profile files) is created with factory values. After this the monitor
    // never touches them again, so the profile manager and the registry are
    // let go at once and their memory given back: the monitor stays resident
    // for the whole session.
    {
        platform::Registry registry(locations.stateRoot);
        try {
            const auto dm =
                std::make_unique<TDM>(registry, locations, TuiProfileVariant::TrayMonitor);
            for (const auto& note : dm->startupNotes())
                std::fprintf(stderr, "VelkoranGMMonitor: %s\n", note.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "VelkoranGMMonitor: the profile data could not be prepared: %s\n",
                         e.what());
        }
    }

    platform::Session session(locations.stateRoot, locations.programFolder);
    TVelkoranGMMonitorMain form(session);
    QObject::connect(&form, &TVelkoranGMMonitorMain::exitRequested, &app, &QApplication::quit,
                     Qt::QueuedConnection);

    // Qt shows the icon by itself once a notification area appears (it
    // watches for one without polling); say once why nothing shows yet.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fprintf(stderr,
                     "VelkoranGMMonitor: this desktop has no notification area yet; the icon "
                     "will appear as soon as one is available.\n");

    ::malloc_trim(0);
    return app.exec();
}

} // namespace velkoran::monitor
