// A stand-in for the configuration program in the monitor's process tests:
// single instance by the same mutex, a window of the same class and caption,
// closes on message 7036, and with --apply sends message 8624 to the monitor
// as Apply does. Every step is appended as a line to $VELKORAN_TEST_LOG.
#include "platform/files.h"
#include "platform/session.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void log(const std::string& line) {
    const char* file = std::getenv("VELKORAN_TEST_LOG");
    if (file == nullptr)
        return;
    std::ofstream(file, std::ios::app) << line << " " << ::getpid() << std::endl;
}

const char* statusName(velkoran::platform::MessageStatus status) {
    switch (status) {
    case velkoran::platform::MessageStatus::Ok:
        return "ok";
    case velkoran::platform::MessageStatus::NoWindow:
        return "nowindow";
    case velkoran::platform::MessageStatus::TimedOut:
        return "timedout";
    case velkoran::platform::MessageStatus::Failed:
        return "failed";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv) {
    using namespace velkoran::platform;
    QCoreApplication app(argc, argv);
    const auto locations = Locations::fromEnvironment();
    NamedMutex::Outcome outcome{};
    const auto mutex = NamedMutex::create(locations.stateRoot, u"TVelkoranGMConfigMain", outcome);
    if (outcome != NamedMutex::Outcome::Created) {
        log("second");
        return 0;
    }
    Session session(locations.stateRoot, locations.programFolder);
    const auto window = session.registerWindow(u"TVelkoranGMConfigMain", u"VELKORANGM_CONFIG");
    window->setMessageHandler([&](const WindowMessage& message) -> int64_t {
        if (message.message == kMessageCloseConfig) {
            log("closed");
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
        return 0;
    });
    QObject::connect(window.get(), &SessionWindow::activationRequested, [] { log("front"); });
    log("started");

    if (app.arguments().contains(QStringLiteral("--apply"))) {
        const auto monitor = session.findWindow(u"TVelkoranGMMonitorMain", {});
        if (monitor == kNoWindow) {
            log("applied nowindow");
        } else {
            const auto result =
                session.sendMessage(monitor, kMessageSettingsApplied, window->handle(), 0);
            log(std::string("applied ") + statusName(result.status) + " " +
                std::to_string(result.result));
        }
    }
    return app.exec();
}
