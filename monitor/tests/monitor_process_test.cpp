// The monitor as a process, with a stand-in configuration program of the
// same names: start-up on the profile data, single instance, message 8624
// across processes, and under Xvfb with a small tray host the icon itself:
// one icon for two starts, an icon once a tray appears, Open Config and Exit
// as a user clicks them. The X tests are skipped where Xvfb, trayer, xdotool
// or xwininfo are missing (scripts/setup installs them).
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/text.h"
#include "profile/dm.h"
#include "testing/qt/qt_test_support.h"
#include "testing/run_program.h"
#include "testing/temp_root.h"

#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <sys/prctl.h>

namespace velkoran::monitor {
namespace {

namespace fs = std::filesystem;
using velkoran::testing::readWholeFile;
using velkoran::testing::TempRoot;

const auto* const qtEnvironment = velkoran::testing::addQtEnvironment();

constexpr char16_t kGroupValue[] = u"VelkoranProfileSettingGroup.PFX";
constexpr char16_t kProfileKey[] = u"software\\VelkoranGMMouse";

// A short fingerprint of some bytes (size and hash), so that a failed
// comparison prints something readable.
template <typename Bytes> std::string fingerprint(const Bytes& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string_view>{}(view));
}

// Everything stored: the files under the Documents folder and the values of
// the profile key, by name.
std::map<std::string, std::string> storedState(const TempRoot& tmp) {
    std::map<std::string, std::string> state;
    if (fs::exists(tmp.locations().documents))
        for (const auto& entry : fs::recursive_directory_iterator(tmp.locations().documents))
            if (entry.is_regular_file())
                state[entry.path().string()] = fingerprint(readWholeFile(entry.path()));
    platform::Registry registry(tmp.locations().stateRoot);
    if (auto key = registry.openKey(platform::Hive::CurrentUser, kProfileKey, false))
        for (const auto& value : key->values().value)
            state["registry:" + platform::toUtf8(value.name)] =
                fingerprint(key->readBinary(value.name).value);
    return state;
}

class MonitorProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bin = tmp.locations().programFolder;
        // Copies, so that the folder of the running monitor is this test's
        // program folder (a link would lead back to the build).
        fs::copy_file(MONITOR_PROGRAM, bin / "VelkoranGMMonitor");
        fs::copy_file(FAKE_CONFIG_PROGRAM, bin / "VelkoranGMConfig");
        ticker_.start(50);
    }

    void TearDown() override {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished(5000);
        }
        for (const auto pid : logPids(""))
            ::kill(pid, SIGKILL);
        if (tray_) {
            tray_->kill();
            tray_->waitForFinished(5000);
        }
    }

    QProcessEnvironment environment() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VELKORAN_ROOT", QString::fromStdString(tmp.locations().stateRoot.string()));
        env.insert("VELKORAN_DOCUMENTS",
                   QString::fromStdString(tmp.locations().documents.string()));
        env.insert("VELKORAN_TEST_LOG", QString::fromStdString(logFile().string()));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("WAYLAND_DISPLAY");
        if (display_.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", display_);
        }
        return env;
    }

    QProcess* start(const char* program, const QStringList& args = {}) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(QString::fromStdString((tmp.locations().programFolder / program).string()),
                       args);
        EXPECT_TRUE(process->waitForStarted());
        processes_.push_back(std::move(process));
        return processes_.back().get();
    }
    QProcess* startMonitor() { return start("VelkoranGMMonitor"); }

    // Runs the event loop until `done` holds, looking again every 50 ms
    // (the X server and other processes give no signal of their own).
    bool waitFor(const std::function<bool()>& done) {
        // A minute: an X server and a tray host start slowly on a busy machine.
        QSignalSpy ticks(&ticker_, &QTimer::timeout);
        return velkoran::testing::waitUntil(ticks, done, 60000);
    }

    fs::path logFile() const { return tmp.path() / "config.log"; }
    // Process ids of the stand-in configuration program's log lines that
    // start with `word` (all lines for an empty word).
    std::vector<pid_t> logPids(const std::string& word) const {
        std::vector<pid_t> pids;
        std::istringstream in(readWholeFile(logFile()));
        std::string line;
        while (std::getline(in, line)) {
            const auto space = line.rfind(' ');
            if (space != std::string::npos && line.starts_with(word))
                pids.push_back(std::stoi(line.substr(space + 1)));
        }
        return pids;
    }
    int countLog(const std::string& word) const { return int(logPids(word).size()); }
    bool logHas(const std::string& line) const {
        return readWholeFile(logFile()).find(line) != std::string::npos;
    }

    platform::WindowHandle monitorWindow() const {
        return session.findWindow(u"TVelkoranGMMonitorMain", {});
    }

    // --- X: a display of its own and a tray host --------------------------

    bool startDisplay() {
        for (const char* tool : {"Xvfb", "trayer", "xdotool", "xwininfo"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                return false;
        static QProcess* server = [] {
            auto* process = new QProcess;
            // The server ends with this test binary, however it ends.
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            process->start("Xvfb",
                           {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
            process->waitForReadyRead(20000);
            return process;
        }();
        static const QString display = ":" + QString(server->readAllStandardOutput()).trimmed();
        display_ = display;
        return display_.size() > 1;
    }

    void startTray() {
        tray_ = std::make_unique<QProcess>();
        tray_->setProcessEnvironment(environment());
        tray_->start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                                "--height", "24", "--SetDockType", "true"});
        ASSERT_TRUE(tray_->waitForStarted());
    }

    // The monitor's windows on the display that are tray icons (small ones),
    // with their centres.
    std::vector<QPoint> trayIcons() const {
        QProcess info;
        info.setProcessEnvironment(environment());
        info.start("xwininfo", {"-root", "-tree"});
        info.waitForFinished(10000);
        std::vector<QPoint> icons;
        static const QRegularExpression line(
            R"(\("VelkoranGMMonitor" "VelkoranGMMonitor"\)\s+(\d+)x(\d+)\+\S+\s+\+(-?\d+)\+(-?\d+))");
        for (const auto& text : QString(info.readAllStandardOutput()).split('\n')) {
            const auto m = line.match(text);
            if (!m.hasMatch() || m.captured(1).toInt() > 64 || m.captured(2).toInt() > 64)
                continue;
            icons.emplace_back(m.captured(3).toInt() + m.captured(1).toInt() / 2,
                               m.captured(4).toInt() + m.captured(2).toInt() / 2);
        }
        return icons;
    }

    void xdotool(const QStringList& args) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start("xdotool", args);
        tool.waitForFinished(10000);
    }
    // Double-clicks `at` until `done` holds: the X server may drop a click
    // that arrives while the tray host still lays out its icons.
    bool doubleClickUntil(const QPoint& at, const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                     "--repeat", "2", "--delay", "60", "1"});
            QTimer limit;
            limit.setSingleShot(true);
            limit.start(3000);
            if (waitFor([&] { return done() || !limit.isActive(); }) && done())
                return true;
        }
        return false;
    }
    // The icon once the tray host has placed it (the same place twice).
    QPoint settledIcon() {
        std::vector<QPoint> last;
        waitFor([&] {
            const auto now = trayIcons();
            const bool settled = now.size() == 1 && now == last;
            last = now;
            return settled;
        });
        return last.empty() ? QPoint() : last.front();
    }
    // Opens the tray menu with a right click and picks its item `index`
    // (0 Open Config, 1 About, 2 Exit) by keyboard.
    void chooseFromMenu(const QPoint& icon, int index) {
        xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3"});
        ASSERT_TRUE(waitFor([&] { return menuShown(); }));
        QStringList keys{"key"};
        for (int i = 0; i <= index; ++i)
            keys << "Down";
        keys << "Return";
        xdotool(keys);
    }
    bool menuShown() const {
        QProcess info;
        info.setProcessEnvironment(environment());
        info.start("xwininfo", {"-root", "-tree"});
        info.waitForFinished(10000);
        static const QRegularExpression menu(
            R"(\("VelkoranGMMonitor" "VelkoranGMMonitor"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+))");
        for (const auto& text : QString(info.readAllStandardOutput()).split('\n')) {
            const auto m = menu.match(text);
            // The menu: a mapped window larger than an icon, not the about form.
            if (m.hasMatch() && m.captured(1).toInt() > 64 && m.captured(1).toInt() != 463)
                return true;
        }
        return false;
    }

    // Puts the real configuration program in the program folder in place of
    // the stand-in.
    void useRealConfigProgram() {
#ifdef REAL_CONFIG_PROGRAM
        const auto bin = tmp.locations().programFolder;
        fs::copy_file(REAL_CONFIG_PROGRAM, bin / "VelkoranGMConfig",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(REAL_CONFIG_PROGRAM).parent_path() / "config.ini",
                      bin / "config.ini", fs::copy_options::overwrite_existing);
#endif
    }

    // Processes running the program `name` of this test's program folder.
    std::vector<pid_t> running(const char* name) const {
        std::vector<pid_t> pids;
        const auto program = tmp.locations().programFolder / name;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            const auto exe = fs::read_symlink(entry.path() / "exe", error);
            if (!error && exe == program)
                pids.push_back(std::stoi(entry.path().filename().string()));
        }
        return pids;
    }

    TempRoot tmp;
    platform::Session session{tmp.locations().stateRoot, tmp.locations().programFolder};
    QString display_;

private:
    QTimer ticker_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::unique_ptr<QProcess> tray_;
};

// --- without a display ------------------------------------------------------

TEST_F(MonitorProcessTest, FirstStartCreatesTheProfileDataAsTheConfigurationProgramDoes) {
    // What the configuration program's first start leaves, on the same
    // folders, then wiped for the monitor's first start.
    {
        platform::Registry registry(tmp.locations().stateRoot);
        TDM dm(registry, tmp.locations());
    }
    const auto expected = storedState(tmp);
    fs::remove_all(tmp.locations().stateRoot);
    fs::remove_all(tmp.locations().documents);
    fs::create_directories(tmp.locations().documents);

    startMonitor();
    ASSERT_TRUE(waitFor([&] { return monitorWindow() != platform::kNoWindow; }));
    const auto state = storedState(tmp);
    EXPECT_EQ(state, expected);
    // The group settings value and five profile files; no profile value in
    // the registry yet: those come with the first Apply.
    ASSERT_EQ(state.size(), 6u);
    EXPECT_TRUE(state.at("registry:VelkoranProfileSettingGroup.PFX").starts_with("30964:"));
    for (int i = 1; i <= 5; ++i) {
        const auto file = tmp.locations().documents / "VelkoranGamingMouse" /
                          ("VrokProfile" + std::to_string(i) + ".PFX");
        ASSERT_TRUE(state.contains(file.string())) << file;
        EXPECT_TRUE(state.at(file.string()).starts_with("109792:"));
    }
}

TEST_F(MonitorProcessTest, GroupSettingsOfAnotherSizeAreKeptForTheConfigurationProgram) {
    // The monitor's store refuses a value of another size and works with the
    // factory settings, but the value is the configuration program's (which
    // takes it as it is): the monitor's start must not overwrite it.
    {
        platform::Registry registry(tmp.locations().stateRoot);
        auto key = registry.openKey(platform::Hive::CurrentUser, kProfileKey, true);
        ASSERT_EQ(key->writeBinary(kGroupValue, std::vector<uint8_t>(100, 1)),
                  platform::RegStatus::Ok);
    }
    QProcess* monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return monitorWindow() != platform::kNoWindow; }));
    platform::Registry registry(tmp.locations().stateRoot);
    auto key = registry.openKey(platform::Hive::CurrentUser, kProfileKey, false);
    EXPECT_EQ(key->readBinary(kGroupValue).value, std::vector<uint8_t>(100, 1));
    // The profile files are made at their factory places all the same.
    EXPECT_TRUE(fs::exists(tmp.locations().documents / "VelkoranGamingMouse" / "VrokProfile5.PFX"));
    monitor->kill();
    monitor->waitForFinished(5000);
    EXPECT_TRUE(QString(monitor->readAllStandardError()).contains("group settings"));
}

TEST_F(MonitorProcessTest, SecondStartEndsSilentlyAndAKilledMonitorNeverBlocksTheNext) {
    QProcess* first = startMonitor();
    ASSERT_TRUE(waitFor([&] { return monitorWindow() != platform::kNoWindow; }));
    const auto firstWindow = monitorWindow();

    QProcess* second = startMonitor();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(second->readAllStandardError(), "");
    EXPECT_EQ(second->readAllStandardOutput(), "");
    EXPECT_EQ(monitorWindow(), firstWindow);

    first->kill();
    first->waitForFinished(5000);
    QProcess* third = startMonitor();
    ASSERT_TRUE(waitFor([&] {
        const auto now = monitorWindow();
        return now != platform::kNoWindow && now != firstWindow;
    }));
    EXPECT_EQ(third->state(), QProcess::Running);
}

TEST_F(MonitorProcessTest, SettingsAppliedReachesTheMonitorAndNeedsNoMonitor) {
    start("VelkoranGMConfig", {"--apply"});
    ASSERT_TRUE(waitFor([&] { return logHas("applied"); }));
    EXPECT_TRUE(logHas("applied nowindow")) << readWholeFile(logFile());
    for (const auto pid : logPids("started"))
        ::kill(pid, SIGKILL);

    QProcess* monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return monitorWindow() != platform::kNoWindow; }));
    fs::remove(logFile());
    start("VelkoranGMConfig", {"--apply"});
    ASSERT_TRUE(waitFor([&] { return logHas("applied"); }));
    EXPECT_TRUE(logHas("applied ok 0")) << readWholeFile(logFile());
    EXPECT_EQ(monitor->state(), QProcess::Running);
}

// --- under Xvfb with a tray host --------------------------------------------

TEST_F(MonitorProcessTest, TwoStartsLeaveOneIcon) {
    if (!startDisplay())
        GTEST_SKIP() << "Xvfb, trayer, xdotool or xwininfo missing";
    startTray();
    startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcons().size() == 1; }));
    QProcess* second = startMonitor();
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(trayIcons().size(), 1u);
}

TEST_F(MonitorProcessTest, IconAppearsOnceATrayAppearsAndTheMonitorSaysSoOnce) {
    if (!startDisplay())
        GTEST_SKIP() << "Xvfb, trayer, xdotool or xwininfo missing";
    QProcess* monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return monitorWindow() != platform::kNoWindow; }));
    EXPECT_TRUE(trayIcons().empty());

    startTray();
    ASSERT_TRUE(waitFor([&] { return trayIcons().size() == 1; }));
    EXPECT_EQ(monitor->state(), QProcess::Running);
    const QString err = monitor->readAllStandardError();
    EXPECT_EQ(err.count("no notification area"), 1) << err.toStdString();
}

TEST_F(MonitorProcessTest, OpenConfigStartsOneConfigurationProgramThenBringsItForward) {
    if (!startDisplay())
        GTEST_SKIP() << "Xvfb, trayer, xdotool or xwininfo missing";
    startTray();
    startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcons().size() == 1; }));
    const QPoint icon = settledIcon();

    ASSERT_TRUE(doubleClickUntil(icon, [&] { return countLog("started") == 1; }));
    ASSERT_TRUE(waitFor(
        [&] { return session.findWindow({}, u"VELKORANGM_CONFIG") != platform::kNoWindow; }));
    chooseFromMenu(icon, 0);
    ASSERT_TRUE(waitFor([&] { return countLog("front") == 1; }));
    ASSERT_TRUE(doubleClickUntil(icon, [&] { return countLog("front") == 2; }));
    EXPECT_EQ(countLog("started"), 1);
    EXPECT_EQ(countLog("second"), 0);

    // A configuration program that was killed never blocks the next one.
    for (const auto pid : logPids("started"))
        ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitFor(
        [&] { return session.findWindow({}, u"VELKORANGM_CONFIG") == platform::kNoWindow; }));
    ASSERT_TRUE(doubleClickUntil(icon, [&] { return countLog("started") == 2; }));
}

TEST_F(MonitorProcessTest, ExitClosesTheConfigurationProgramAndChangesNothingStored) {
    if (!startDisplay())
        GTEST_SKIP() << "Xvfb, trayer, xdotool or xwininfo missing";
    startTray();
    QProcess* monitor = startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcons().size() == 1; }));
    start("VelkoranGMConfig");
    ASSERT_TRUE(waitFor(
        [&] { return session.findWindow({}, u"VELKORANGM_CONFIG") != platform::kNoWindow; }));
    const auto before = storedState(tmp);

    chooseFromMenu(settledIcon(), 2);
    ASSERT_TRUE(monitor->waitForFinished(20000));
    EXPECT_EQ(monitor->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor->exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return countLog("closed") == 1; }));
    EXPECT_TRUE(waitFor([&] { return trayIcons().empty(); }));
    EXPECT_EQ(storedState(tmp), before);
}

// --- with the real configuration program -----------------------------------

#ifdef REAL_CONFIG_PROGRAM

TEST_F(MonitorProcessTest, ConfigurationWindowStartsTheMonitorOnceWhenShown) {
    if (!startDisplay())
        GTEST_SKIP() << "Xvfb, trayer, xdotool or xwininfo missing";
    useRealConfigProgram();
    startTray();
    start("VelkoranGMConfig");
    ASSERT_TRUE(waitFor([&] { return running("VelkoranGMMonitor").size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return trayIcons().size() == 1; }));
    const auto monitorPid = running("VelkoranGMMonitor");

    // A second configuration program ends silently and starts nothing.
    QProcess* second = start("VelkoranGMConfig");
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(running("VelkoranGMConfig").size(), 1u);
    EXPECT_EQ(running("VelkoranGMMonitor"), monitorPid);
    EXPECT_EQ(trayIcons().size(), 1u);
    for (const auto pid : monitorPid)
        ::kill(pid, SIGKILL);
}

TEST_F(MonitorProcessTest, ExitEndsBothProgramsWithoutStoringAnything) {
    if (!startDisplay())
        GTEST_SKIP() << "Xvfb, trayer, xdotool or xwininfo missing";
    useRealConfigProgram();
    startTray();
    QProcess* config = start("VelkoranGMConfig");
    ASSERT_TRUE(waitFor([&] { return trayIcons().size() == 1; }));
    ASSERT_TRUE(waitFor(
        [&] { return session.findWindow({}, u"VELKORANGM_CONFIG") != platform::kNoWindow; }));
    const auto before = storedState(tmp);
    ASSERT_EQ(before.size(), 6u); // the group settings value and five profile files

    chooseFromMenu(settledIcon(), 2);
    ASSERT_TRUE(config->waitForFinished(20000));
    EXPECT_EQ(config->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(config->exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return running("VelkoranGMMonitor").empty(); }));
    EXPECT_EQ(storedState(tmp), before);
}

TEST_F(MonitorProcessTest, OpenConfigTwiceRunsOneConfigurationProgramAndAKilledOneIsReplaced) {
    if (!startDisplay())
        GTEST_SKIP() << "Xvfb, trayer, xdotool or xwininfo missing";
    useRealConfigProgram();
    startTray();
    startMonitor();
    ASSERT_TRUE(waitFor([&] { return trayIcons().size() == 1; }));
    const QPoint icon = settledIcon();

    ASSERT_TRUE(doubleClickUntil(
        icon, [&] { return session.findWindow({}, u"VELKORANGM_CONFIG") != platform::kNoWindow; }));
    const auto first = running("VelkoranGMConfig");
    ASSERT_EQ(first.size(), 1u);
    // Open Config again, by menu and by double click: the running program is
    // brought forward and no second one appears (for two seconds).
    chooseFromMenu(icon, 0);
    doubleClickUntil(icon, [] { return true; });
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.start(2000);
    waitFor([&] { return running("VelkoranGMConfig") != first || !quiet.isActive(); });
    EXPECT_EQ(running("VelkoranGMConfig"), first);

    ::kill(first.front(), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return running("VelkoranGMConfig").empty(); }));
    ASSERT_TRUE(doubleClickUntil(icon, [&] { return running("VelkoranGMConfig").size() == 1; }));
    EXPECT_NE(running("VelkoranGMConfig"), first);
    for (const auto pid : running("VelkoranGMConfig"))
        ::kill(pid, SIGKILL);
}

#endif

} // namespace
} // namespace velkoran::monitor
