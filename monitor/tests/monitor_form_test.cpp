// The monitor's form and tray menu on the real widgets: what the form looks
// like to the other program (class, caption, size), About and the click that
// hides it, Open Config (front, start, never a second one), Exit with and
// without a configuration window, and message 8624.
#include "monitor/monitor_constants.h"
#include "monitor/monitor_pictures.h"
#include "monitor/velkoran_gm_monitor_main.h"
#include "platform/session.h"
#include "testing/qt/qt_test_support.h"
#include "testing/temp_root.h"

#include <QAction>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace velkoran::monitor {
namespace {

using velkoran::testing::TempRoot;
using velkoran::testing::waitForCount;
using velkoran::testing::waitUntil;

const auto* const qtEnvironment = velkoran::testing::addQtEnvironment<QApplication>();

class MonitorFormTest : public ::testing::Test {
protected:
    TempRoot tmp;
    platform::Session session{tmp.locations().stateRoot, tmp.locations().programFolder};
    TVelkoranGMMonitorMain form{session};

    // A configuration window of this process, as the other program registers it.
    std::unique_ptr<platform::SessionWindow> configWindow() {
        return session.registerWindow(u"TVelkoranGMConfigMain", kConfigWindowCaption);
    }

    // A stand-in configuration program in the program folder that leaves a
    // mark each time it is started.
    std::filesystem::path installMarkingProgram() {
        const auto program = tmp.locations().programFolder / "VelkoranGMConfig";
        const auto marks = tmp.path() / "marks";
        std::filesystem::create_directories(marks);
        std::ofstream(program) << "#!/bin/sh\nexec mktemp " << (marks / "started-XXXXXX").string()
                               << " >/dev/null\n";
        ::chmod(program.c_str(), 0755);
        return marks;
    }

    static int countMarks(const std::filesystem::path& marks) {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(marks))
            ++n;
        return n;
    }
};

TEST_F(MonitorFormTest, FormIsTheHiddenBorderlessAboutWindowFoundByClassAndCaption) {
    EXPECT_EQ(form.objectName(), "TVelkoranGMMonitorMain");
    EXPECT_EQ(form.windowTitle(), "VELKORANGM_MONITOR");
    EXPECT_EQ(form.size(), QSize(463, 283));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Root1->geometry(), form.rect());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Velkoran Nexil Gaming Mouse");

    ASSERT_TRUE(form.sessionWindow()->isRegistered());
    const auto handle = form.sessionWindow()->handle();
    EXPECT_EQ(session.findWindow(u"TVelkoranGMMonitorMain", {}), handle);
    EXPECT_EQ(session.findWindow({}, u"VELKORANGM_MONITOR"), handle);
}

TEST_F(MonitorFormTest, TrayIconCarriesTheHintIconAndTheMenu) {
    EXPECT_EQ(form.TrayIcon->toolTip(), "Velkoran Nexil V1.20");
    EXPECT_TRUE(form.TrayIcon->isVisible());
    EXPECT_EQ(form.TrayIcon->contextMenu(), form.PopupMenu1);
    QStringList texts;
    for (const QAction* action : form.PopupMenu1->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Open Config", "About", "Exit"}));

    // A pixmap drawn for each size a notification area asks for, not a
    // scaled one.
    const QIcon icon = form.TrayIcon->icon();
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QPixmap pixmap = icon.pixmap(QSize(size, size));
        EXPECT_EQ(pixmap.size(), QSize(size, size)) << size;
        EXPECT_FALSE(pixmap.toImage().allGray()) << size;
    }
    EXPECT_TRUE(icon.availableSizes().contains(QSize(22, 22)));
}

TEST_F(MonitorFormTest, AboutShowsTheFormCentredAndAClickHidesIt) {
    form.About1->trigger();
    ASSERT_TRUE(form.isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 2);

    // Pressing and releasing elsewhere (a drag off the window) keeps it.
    QTest::mousePress(form.Root1, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(form.Root1, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_TRUE(form.isVisible());

    QTest::mouseClick(form.Root1, Qt::LeftButton, {}, QPoint(200, 140));
    EXPECT_FALSE(form.isVisible());

    // Hiding it never ends the program: only Exit does.
    QSignalSpy exits(&form, &TVelkoranGMMonitorMain::exitRequested);
    form.About1->trigger();
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(exits.count(), 0);
}

TEST_F(MonitorFormTest, OpenConfigBringsARunningConfigurationWindowForward) {
    const auto marks = installMarkingProgram();
    const auto config = configWindow();
    QSignalSpy front(config.get(), &platform::SessionWindow::activationRequested);

    form.OpenConfig1->trigger();
    emit form.TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(waitForCount(front, 2));
    EXPECT_EQ(countMarks(marks), 0);
}

TEST_F(MonitorFormTest, OpenConfigStartsTheConfigurationProgramFromTheProgramFolder) {
    const auto marks = installMarkingProgram();
    QFileSystemWatcher watcher({QString::fromStdString(marks.string())});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);

    emit form.TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(waitUntil(changed, [&] { return countMarks(marks) == 1; }));
    // A single click is not a double click.
    emit form.TrayIcon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(velkoran::testing::staysQuiet(changed, 300));
}

TEST_F(MonitorFormTest, OpenConfigWaitsForAConfigurationProgramStillStarting) {
    // The program holds its mutex before its window exists; starting it
    // again then would only end at once.
    const auto marks = installMarkingProgram();
    platform::NamedMutex::Outcome outcome{};
    const auto starting =
        platform::NamedMutex::create(tmp.locations().stateRoot, u"TVelkoranGMConfigMain", outcome);
    ASSERT_EQ(outcome, platform::NamedMutex::Outcome::Created);
    QFileSystemWatcher watcher({QString::fromStdString(marks.string())});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);

    form.OpenConfig1->trigger();
    EXPECT_TRUE(velkoran::testing::staysQuiet(changed, 500));
    EXPECT_EQ(countMarks(marks), 0);
}

TEST_F(MonitorFormTest, OpenConfigWithoutAProgramIsIgnored) {
    form.OpenConfig1->trigger(); // nothing in the program folder
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MonitorFormTest, ExitClosesTheConfigurationWindowThenEnds) {
    const auto config = configWindow();
    QSignalSpy received(config.get(), &platform::SessionWindow::messageReceived);
    QSignalSpy exits(&form, &TVelkoranGMMonitorMain::exitRequested);
    form.About1->trigger();

    form.Exit1->trigger();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.TrayIcon->isVisible());
    ASSERT_TRUE(waitForCount(received, 1));
    EXPECT_EQ(received[0][0].toUInt(), 7036u);
    EXPECT_EQ(received[0][1].toULongLong(), 0u);
    EXPECT_EQ(received[0][2].toLongLong(), 0);
    EXPECT_FALSE(received[0][3].toBool()); // posted, not sent
}

TEST_F(MonitorFormTest, ExitWithoutAConfigurationWindowOnlyEnds) {
    // A window of another caption is not the configuration window.
    const auto other = session.registerWindow(u"TVelkoranGMConfigMain", u"SOMETHING_ELSE");
    QSignalSpy received(other.get(), &platform::SessionWindow::messageReceived);
    QSignalSpy exits(&form, &TVelkoranGMMonitorMain::exitRequested);
    form.Exit1->trigger();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(velkoran::testing::staysQuiet(received, 300));
}

TEST_F(MonitorFormTest, SettingsAppliedIsAnsweredAndChangesNothing) {
    // Sent from another thread, as the configuration program's Apply sends
    // it from another process: through the window's endpoint.
    platform::Session sender(tmp.locations().stateRoot, tmp.locations().programFolder);
    const auto target = sender.findWindow(u"TVelkoranGMMonitorMain", {});
    ASSERT_NE(target, platform::kNoWindow);
    QSignalSpy received(form.sessionWindow(), &platform::SessionWindow::messageReceived);
    auto answer = std::async(std::launch::async, [&] {
        return sender.sendMessage(target, platform::kMessageSettingsApplied, 0x1234, 0);
    });
    ASSERT_TRUE(waitForCount(received, 1));
    const auto result = answer.get();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.result, 0);
    EXPECT_EQ(received[0][1].toULongLong(), 0x1234u);
    EXPECT_TRUE(received[0][3].toBool());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.TrayIcon->isVisible());
}

TEST_F(MonitorFormTest, ActivationRaisesTheAboutWindowOnlyWhenItIsShown) {
    // The configuration window brings the monitor forward each time it is
    // shown; that must not pop up the about picture.
    platform::Session other(tmp.locations().stateRoot, tmp.locations().programFolder);
    QSignalSpy asked(form.sessionWindow(), &platform::SessionWindow::activationRequested);
    ASSERT_EQ(other.bringToFront(form.sessionWindow()->handle()), platform::MessageStatus::Ok);
    ASSERT_TRUE(waitForCount(asked, 1));
    EXPECT_FALSE(form.isVisible());

    form.About1->trigger();
    ASSERT_EQ(other.bringToFront(form.sessionWindow()->handle()), platform::MessageStatus::Ok);
    ASSERT_TRUE(waitForCount(asked, 2));
    EXPECT_TRUE(form.isVisible());
}

} // namespace
} // namespace velkoran::monitor
