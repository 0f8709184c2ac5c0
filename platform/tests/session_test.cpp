// The session: mutexes across processes and crashes, windows found by class
// and caption, messages between processes and within one, the time limit
// against a hung receiver, endpoints of dead processes, program start and
// web addresses.
#include "platform/session.h"
#include "platform/text.h"
#include "testing/qt/qt_test_support.h"
#include "testing/run_program.h"
#include "testing/temp_root.h"

#include <QFileSystemWatcher>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace velkoran::platform {
namespace {

using namespace std::chrono_literals;
using velkoran::testing::TempRoot;
using velkoran::testing::waitUntil;

// Initializing this file-scope constant calls addQtEnvironment before any test runs.
const auto* const qtEnvironment = velkoran::testing::addQtEnvironment();

// A child running the helper, whose output lines the test waits for.
class Child {
public:
    explicit Child(const QStringList& args) {
        // The spy exists before start, so output that arrives right after the process starts still
        // wakes the wait.
        spy_ = std::make_unique<QSignalSpy>(&process_, &QProcess::readyReadStandardOutput);
        // The helper's error output goes straight to the test's own, so only standard output is
        // parsed.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(SESSION_HELPER, args);
    }
    // Killing in the destructor keeps a failed assertion from leaving the helper running.
    ~Child() { kill(); }

    // Waits for a line starting with `prefix` and returns it (empty when none came).
    std::string waitForLine(const std::string& prefix) {
        std::string found;
        waitUntil(*spy_, [&] {
            // Each wake appends new output and scans complete lines; a partial last line stays in
            // buffer_ for the next round.
            buffer_ += process_.readAllStandardOutput().toStdString();
            std::size_t start = 0, end;
            while ((end = buffer_.find('\n', start)) != std::string::npos) {
                const std::string line = buffer_.substr(start, end - start);
                start = end + 1;
                // An empty prefix matches any line, so waitForLine("") returns the next complete
                // line; lines skipped before a match are dropped.
                if (line.starts_with(prefix)) {
                    found = line;
                    // Only text up to and including the matched line goes; later lines stay
                    // buffered for the next call.
                    buffer_.erase(0, start);
                    return true;
                }
            }
            buffer_.erase(0, start);
            return false;
        });
        // Stays empty when waitUntil gives up without a match.
        return found;
    }

    void kill() {
        // A process that has already ended is left alone, since waiting for its finished signal
        // would only time out.
        if (process_.state() == QProcess::NotRunning)
            return;
        // The spy is made before the kill so the finished signal cannot be missed.
        QSignalSpy finished(&process_, &QProcess::finished);
        process_.kill();
        velkoran::testing::waitForCount(finished, 1);
    }

private:
    QProcess process_;
    std::unique_ptr<QSignalSpy> spy_;
    std::string buffer_;
};

QString str(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

std::vector<std::string> windowFilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder yield an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with("window-"))
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(NamedMutex, OneOwnerAtATimeAndACrashedOwnerNeverBlocksTheNext) {
    TempRoot temp;
    const auto root = temp.locations().stateRoot;
    NamedMutex::Outcome outcome;
    {
        Child first({"mutex", str(root), "TVelkoranGMConfigMain"});
        // The helper prints "created" once it holds the mutex.
        ASSERT_EQ(first.waitForLine(""), "created");
        EXPECT_TRUE(NamedMutex::exists(root, u"TVelkoranGMConfigMain"));
        EXPECT_FALSE(NamedMutex::exists(root, u"tvelkorangmconfigmain")); // names are exact
        // While another process holds the name, create here fails with AlreadyExists rather than
        // waiting.
        EXPECT_EQ(NamedMutex::create(root, u"TVelkoranGMConfigMain", outcome), nullptr);
        EXPECT_EQ(outcome, NamedMutex::Outcome::AlreadyExists);
        Child second({"mutex", str(root), "TVelkoranGMConfigMain"});
        EXPECT_EQ(second.waitForLine(""), "exists");
        first.kill(); // SIGKILL: no chance to release anything
    }
    // The holder died by SIGKILL and nothing released the mutex, yet it no longer counts as
    // existing.
    EXPECT_FALSE(NamedMutex::exists(root, u"TVelkoranGMConfigMain"));
    auto mutex = NamedMutex::create(root, u"TVelkoranGMConfigMain", outcome);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(outcome, NamedMutex::Outcome::Created);
    // A second take in the same process is refused as well.
    EXPECT_EQ(NamedMutex::create(root, u"TVelkoranGMConfigMain", outcome), nullptr);
    EXPECT_EQ(outcome, NamedMutex::Outcome::AlreadyExists);
    // Releasing the owner frees the name again.
    mutex.reset();
    EXPECT_NE(NamedMutex::create(root, u"TVelkoranGMConfigMain", outcome), nullptr);

    struct stat info {};
    ASSERT_EQ(::stat((root / "run").c_str(), &info), 0);
    // The 07777 mask keeps the setuid, setgid and sticky bits, so the run folder must be exactly
    // 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST(NamedMutex, AnyNameStaysInsideTheRunFolderAndDistinct) {
    TempRoot temp;
    const auto root = temp.locations().stateRoot;
    NamedMutex::Outcome outcome;
    // Slashes, backslashes and ".." in a name must not leave the run folder.
    auto slash = NamedMutex::create(root, u"../Global\\a/b", outcome);
    ASSERT_NE(slash, nullptr);
    auto other = NamedMutex::create(root, u"..%2FGlobal%5Ca%2Fb", outcome);
    EXPECT_NE(other, nullptr); // a name that looks like another's escaped form
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(root / "run"))
        ++files;
    // Each name needs its own file, even one spelled like the other's percent-escaped form, so
    // exactly two entries exist.
    EXPECT_EQ(files, 2u);
    // An empty name is refused outright with Failed.
    EXPECT_EQ(NamedMutex::create(root, u"", outcome), nullptr);
    EXPECT_EQ(outcome, NamedMutex::Outcome::Failed);
}

TEST(NamedMutex, ARunFolderOfAnotherOwnerOrALinkIsRefused) {
    TempRoot temp;
    const auto root = temp.locations().stateRoot;
    std::filesystem::create_directories(temp.path() / "elsewhere");
    // The run folder is a symlink to another directory, so create must fail and fill the optional
    // error.
    std::filesystem::create_directory_symlink(temp.path() / "elsewhere", root / "run");
    NamedMutex::Outcome outcome;
    std::error_code error;
    EXPECT_EQ(NamedMutex::create(root, u"M", outcome, &error), nullptr);
    EXPECT_EQ(outcome, NamedMutex::Outcome::Failed);
    EXPECT_TRUE(error);
}

class SessionWindows : public ::testing::Test {
protected:
    TempRoot temp_;
    Session session_{temp_.locations().stateRoot, temp_.locations().programFolder};
};

TEST_F(SessionWindows, FoundByClassCaptionOrBothWithoutCase) {
    auto config = session_.registerWindow(u"TVelkoranGMConfigMain", u"VELKORANGM_CONFIG");
    const auto monitor = session_.registerWindow(u"TVelkoranGMMonitorMain", u"VELKORANGM_MONITOR");
    ASSERT_TRUE(config->isRegistered());
    ASSERT_TRUE(monitor->isRegistered());
    EXPECT_NE(config->handle(), monitor->handle());

    struct Case {
        std::u16string className, caption;
        WindowHandle expected;
    };
    // Captions match without case; a partial caption finds nothing; given both, class and caption
    // must both match.
    const Case cases[] = {
        {u"", u"VELKORANGM_CONFIG", config->handle()},
        {u"", u"velkorangm_monitor", monitor->handle()},
        {u"TVelkoranGMMonitorMain", u"", monitor->handle()},
        {u"TVelkoranGMConfigMain", u"VELKORANGM_CONFIG", config->handle()},
        {u"TVelkoranGMConfigMain", u"VELKORANGM_MONITOR", kNoWindow},
        {u"", u"VELKORANGM", kNoWindow},
        {u"Other", u"", kNoWindow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_.findWindow(c.className, c.caption), c.expected)
            << toUtf8(c.className) << " / " << toUtf8(c.caption);

    EXPECT_TRUE(config->setCaption(u"Renamed"));
    // After setCaption, lookups go by the new caption only.
    EXPECT_EQ(session_.findWindow(u"", u"VELKORANGM_CONFIG"), kNoWindow);
    EXPECT_EQ(session_.findWindow(u"", u"Renamed"), config->handle());

    // With two of one class, the newer one answers.
    const auto newer = session_.registerWindow(u"TVelkoranGMMonitorMain", u"VELKORANGM_MONITOR");
    EXPECT_EQ(session_.findWindow(u"TVelkoranGMMonitorMain", u""), newer->handle());

    const WindowHandle gone = config->handle();
    // Destroying the window object unregisters it: its old handle is no longer a window and
    // posting to it reports NoWindow.
    config.reset();
    EXPECT_EQ(session_.findWindow(u"", u"Renamed"), kNoWindow);
    EXPECT_FALSE(session_.isWindow(gone));
    EXPECT_EQ(session_.postMessage(gone, 1), MessageStatus::NoWindow);
}

TEST_F(SessionWindows, EndpointsAreForTheUserAlone) {
    const auto window = session_.registerWindow(u"C", u"W");
    ASSERT_TRUE(window->isRegistered());
    for (const auto& name : windowFilesIn(session_.runFolder())) {
        struct stat info {};
        // lstat checks each entry itself rather than a link's target; no group or other bits may
        // be set.
        ASSERT_EQ(::lstat((session_.runFolder() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << name;
    }
    EXPECT_TRUE(sessionPeerAllowed(1000, 1000));
    EXPECT_FALSE(sessionPeerAllowed(1001, 1000));
    // Only the same uid is allowed: root is refused, and so is any peer when the owner is uid 0.
    EXPECT_FALSE(sessionPeerAllowed(0, 1000)); // not even root
    EXPECT_FALSE(sessionPeerAllowed(1000, 0));
}

TEST_F(SessionWindows, MessagesBetweenWindowsOfOneProcess) {
    const auto a = session_.registerWindow(u"A", u"a");
    const auto b = session_.registerWindow(u"B", u"b");
    std::vector<WindowMessage> seen;
    b->setMessageHandler([&](const WindowMessage& m) {
        seen.push_back(m);
        // The result is wParam / 2 + lParam; for message 5 with wParam 20 and lParam 3 that is 10
        // + 3 = 13.
        return int64_t(m.wParam / 2) + m.lParam;
    });
    QSignalSpy received(b.get(), &SessionWindow::messageReceived);

    // Posted: nothing arrives until the event loop runs.
    ASSERT_EQ(session_.postMessage(b->handle(), 7036, 1, -2), MessageStatus::Ok);
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(velkoran::testing::waitForCount(received, 1));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, 7036u);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[0].lParam, -2);
    // Posted messages arrive with sent false; sent ones below have it true.
    EXPECT_FALSE(seen[0].sent);

    // Sent from the window's own thread: handled at once, as the system does.
    const SendResult direct = session_.sendMessage(b->handle(), 8624, a->handle(), 0);
    ASSERT_TRUE(direct.ok());
    // wParam is a's handle and lParam 0, so the result is that handle halved.
    EXPECT_EQ(direct.result, int64_t(a->handle() / 2));
    ASSERT_EQ(seen.size(), 2u);
    // Handled synchronously: the second entry is there before sendMessage returns.
    EXPECT_TRUE(seen[1].sent);

    // Sent from another thread: through the socket, answered by the loop.
    velkoran::testing::CallbackSignal done;
    QSignalSpy doneSpy(&done, &velkoran::testing::CallbackSignal::fired);
    SendResult viaSocket;
    // The main thread stays in waitForCount, running the event loop that must answer the socket
    // request while the sender blocks.
    std::thread sender([&] {
        viaSocket = session_.sendMessage(b->handle(), 5, 20, 3, 10s);
        done.fire();
    });
    const bool answered = velkoran::testing::waitForCount(doneSpy, 1);
    // Joining before checking answered means the thread is always joined, even when the wait
    // fails.
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(viaSocket.status, MessageStatus::Ok);
    EXPECT_EQ(viaSocket.result, 13);

    QSignalSpy activation(a.get(), &SessionWindow::activationRequested);
    EXPECT_EQ(session_.bringToFront(a->handle()), MessageStatus::Ok);
    // bringToFront shows up as activationRequested on the target window.
    EXPECT_TRUE(velkoran::testing::waitForCount(activation, 1));
}

TEST_F(SessionWindows, WithoutAHandlerEveryMessageGetsZero) {
    const auto window = session_.registerWindow(u"TVelkoranGMMonitorMain", u"");
    const SendResult result = session_.sendMessage(window->handle(), 8624, 42, 0);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.result, 0);
}

TEST_F(SessionWindows, MessagesBetweenProcessesAndAHungReceiver) {
    const auto root = temp_.locations().stateRoot;
    Child monitor({"window", str(root), "TVelkoranGMMonitorMain", "VELKORANGM_MONITOR"});
    const std::string line = monitor.waitForLine("handle ");
    ASSERT_FALSE(line.empty());
    // substr(7) skips the seven-character "handle " prefix; the rest is parsed as hexadecimal.
    const WindowHandle handle = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(session_.findWindow(u"TVelkoranGMMonitorMain", u""), handle);
    EXPECT_EQ(session_.findWindow(u"", u"VELKORANGM_MONITOR"), handle);

    const SendResult sent = session_.sendMessage(handle, 8624, 0x1234, -4);
    EXPECT_EQ(sent.status, MessageStatus::Ok);
    // The helper answers message + wParam + lParam: 8624 + 4660 - 4 = 13280.
    EXPECT_EQ(sent.result, 8624 + 0x1234 - 4);
    // The helper's log line lists message, wParam, lParam and a sent flag: 1 here, 0 for the
    // posted message below.
    EXPECT_EQ(monitor.waitForLine("msg "), "msg 8624 4660 -4 1");

    EXPECT_EQ(session_.postMessage(handle, 7036), MessageStatus::Ok);
    EXPECT_EQ(monitor.waitForLine("msg "), "msg 7036 0 0 0");

    EXPECT_EQ(session_.bringToFront(handle), MessageStatus::Ok);
    EXPECT_EQ(monitor.waitForLine("activate"), "activate");

    // Message 99 hangs the receiver: the sender gets its time limit, and a
    // posted message still returns at once.
    const SendResult hung = session_.sendMessage(handle, 99, 0, 0, 300ms);
    EXPECT_EQ(hung.status, MessageStatus::TimedOut);
    EXPECT_EQ(session_.postMessage(handle, 7036), MessageStatus::Ok);
    // The receiver stays hung, so a later send also runs into its limit.
    EXPECT_EQ(session_.sendMessage(handle, 1, 0, 0, 300ms).status, MessageStatus::TimedOut);
}

TEST_F(SessionWindows, EndpointsOfAKilledProcessAreNeverFoundAndAreRemoved) {
    const auto root = temp_.locations().stateRoot;
    WindowHandle handle = kNoWindow;
    {
        Child config({"window", str(root), "TVelkoranGMConfigMain", "VELKORANGM_CONFIG"});
        const std::string line = config.waitForLine("handle ");
        ASSERT_FALSE(line.empty());
        handle = std::stoull(line.substr(7), nullptr, 16);
        ASSERT_EQ(session_.findWindow(u"", u"VELKORANGM_CONFIG"), handle);
        config.kill();
    }
    // After SIGKILL the helper's window files remain; findWindow both misses the dead window and
    // removes them.
    EXPECT_FALSE(windowFilesIn(session_.runFolder()).empty()); // left by the crash
    EXPECT_EQ(session_.findWindow(u"", u"VELKORANGM_CONFIG"), kNoWindow);
    EXPECT_TRUE(windowFilesIn(session_.runFolder()).empty());
    EXPECT_EQ(session_.postMessage(handle, 7036), MessageStatus::NoWindow);
    EXPECT_EQ(session_.sendMessage(handle, 8624).status, MessageStatus::NoWindow);
    EXPECT_EQ(session_.bringToFront(handle), MessageStatus::NoWindow);

    // Pieces without a live lock: a description and socket with no lock
    // file, and a lock file nobody holds.
    const auto run = session_.runFolder();
    // Handle aa has a description and a socket but no lock file; bb has a lock file that no
    // process holds. Both claim the config class, and findWindow must skip and delete all four
    // files.
    std::ofstream(run / "window-00000000000000aa.info")
        << R"({"class":"TVelkoranGMConfigMain","caption":"VELKORANGM_CONFIG","registered":1})";
    std::ofstream(run / "window-00000000000000aa.sock");
    std::ofstream(run / "window-00000000000000bb.lock");
    std::ofstream(run / "window-00000000000000bb.info")
        << R"({"class":"TVelkoranGMConfigMain","caption":"VELKORANGM_CONFIG","registered":2})";
    EXPECT_EQ(session_.findWindow(u"TVelkoranGMConfigMain", u""), kNoWindow);
    EXPECT_TRUE(windowFilesIn(run).empty());
}

class StartProgram : public ::testing::Test {
protected:
    StartProgram() {
        // The program folder gets the helper under the monitor's name via a symlink, plus a plain
        // text file that is not executable.
        std::filesystem::create_symlink(SESSION_HELPER, bin_ / "VelkoranGMMonitor");
        std::ofstream(bin_ / "NotAProgram") << "text";
    }

    TempRoot temp_;
    std::filesystem::path bin_ = temp_.locations().programFolder;
    Session session_{temp_.locations().stateRoot, bin_};
};

TEST_F(StartProgram, ArgumentsArriveAsAListAndNoShellReadsThem) {
    const auto out = temp_.path() / "out";
    // The marker could only appear if a shell ran one of the injected touch commands.
    const auto marker = temp_.path() / "pwned";
    // Watching the temp folder wakes the wait when the output file appears.
    QFileSystemWatcher watcher({str(temp_.path())});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    const std::vector<std::u16string> args{u"args",
                                           fromUtf8(out.string()),
                                           fromUtf8("x; touch " + marker.string()),
                                           fromUtf8("$(touch " + marker.string() + ")"),
                                           u"two words",
                                           u"\u00fcber"};
    // startProgram returns an error code, so false means success; the name with ".exe" starts the
    // file named without it.
    ASSERT_FALSE(session_.startProgram(u"VelkoranGMMonitor.exe", args));
    ASSERT_TRUE(waitUntil(changed, [&] { return std::filesystem::exists(out); }));
    // The first line must be the canonical program folder, then each argument after the output
    // path on its own line, unchanged, including the shell metacharacters and the non-ASCII word.
    EXPECT_EQ(velkoran::testing::readWholeFile(out),
              std::filesystem::canonical(bin_).string() + "\n" + toUtf8(args[2]) + "\n" +
                  toUtf8(args[3]) + "\ntwo words\n\u00fcber\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(StartProgram, OnlyProgramsOfTheProgramFolderStart) {
    struct Case {
        std::u16string name;
        std::errc error;
    };
    // Empty names, "..", and names with either kind of separator are invalid; an absent name is
    // not found; a non-executable file is permission denied.
    const Case cases[] = {
        {u"", std::errc::invalid_argument},
        {u"..", std::errc::invalid_argument},
        {u"../bin/VelkoranGMMonitor", std::errc::invalid_argument},
        {u"sub\\VelkoranGMMonitor.exe", std::errc::invalid_argument},
        {u"VelkoranGMConfig.exe", std::errc::no_such_file_or_directory},
        {u"NotAProgram", std::errc::permission_denied},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_.startProgram(c.name), std::make_error_code(c.error)) << toUtf8(c.name);
}

TEST(OpenUrl, OnlyWebAddressesReachTheOpener) {
    TempRoot temp;
    Session session(temp.locations().stateRoot, temp.locations().programFolder);
    std::vector<std::string> opened;
    // The opener only records what reaches it, so the final check shows exactly which addresses
    // passed.
    session.setUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(session.openUrl(u"https://www.example.com/velkoran"));
    EXPECT_TRUE(session.openUrl(u"HTTP://example.com/?a=1;b=2"));
    // Refused: non-web schemes, text that starts like an option, spaces, newlines and the empty
    // string.
    for (const char16_t* refused : {u"file:///etc/passwd", u"javascript:alert(1)",
                                    u"--help https://x", u"https://a b", u"https://a\nb", u""})
        EXPECT_FALSE(session.openUrl(refused)) << toUtf8(refused);
    // Only the two web addresses reached the opener, unchanged, including the upper-case scheme.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://www.example.com/velkoran",
                                                "HTTP://example.com/?a=1;b=2"}));
}

} // namespace
} // namespace velkoran::platform
