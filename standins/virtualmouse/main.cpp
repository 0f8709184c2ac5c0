// velkoran-virtual-mouse: a mouse with its filter driver, for running and
// testing the programs without the hardware.
//
//   plug [--device-name NAME] [--driver-service NAME] [--serve-always] [--refuse]
//        [--delay-ms N] [--unplug-after N] [--refuse-request N [--refuse-error 31|87]]
//        [--daemon]
//   unplug [--device-name NAME] [--timeout-ms N]
//   dump [--device-name NAME] [--json]
//   reset [--device-name NAME]
//
// A plugged mouse serves its device name while its filter driver is on its
// device node (see driver_presence.h); --serve-always serves it regardless,
// for tests that need no driver installation.
//
// The state root is VELKORAN_ROOT, as for every program of the suite.
#include "platform/device_database.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "standins/virtualmouse/driver_presence.h"
#include "standins/virtualmouse/memory_dump.h"
#include "standins/virtualmouse/mouse_files.h"
#include "standins/virtualmouse/mouse_server.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velkoran;
using namespace velkoran::standins;

namespace {

constexpr const char* kProgram = "velkoran-virtual-mouse";

// Prints the message after the program name on standard error and returns 1, so callers can hand
// its result straight back as the exit status.
int fail(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    return 1;
}

// Signals reach the event loop through a socket pair.
int gSignalFds[2] = {-1, -1};

// Runs in signal context, so it only writes one byte, the signal number, into the socket pair; the
// event loop reads the other end and quits normally. Before the pair exists the descriptor is -1
// and the write just fails.
void onSignal(int number) {
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = ::write(gSignalFds[0], &byte, 1);
}

// How a detached mouse tells its starter that it serves, or why not.
class StartReport {
public:
    // A negative descriptor means the mouse runs in the foreground and reports to its own standard
    // output and error; any other value is the pipe to the process that forked it.
    explicit StartReport(int fd) : fd_(fd) {}
    bool detached() const { return fd_ >= 0; }
    void ready(const std::string& text) { send("ready " + text); }
    // Returns 1 in both modes, so servePlugged can return it as its exit code. In the foreground
    // the message goes to standard error through fail and never reaches send.
    int error(const std::string& message) {
        if (fd_ < 0)
            return fail(message);
        send("error " + message);
        return 1;
    }

private:
    // In the foreground the "ready " or "error " prefix is cut at the first space and the rest
    // printed. Detached, the whole text goes in one write and the pipe is closed at once: the
    // starter reads until end of file, so closing is what lets it return while this process keeps
    // serving. Later reports then go to standard output, which is the log.
    void send(const std::string& text) {
        if (fd_ < 0) {
            std::cout << text.substr(text.find(' ') + 1) << std::endl;
            return;
        }
        [[maybe_unused]] const auto written = ::write(fd_, text.data(), text.size());
        ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// Nodes are added in the order virtualMouseNodes gives them and marked absent in the reverse
// order; putNode is only needed when plugging.
void setNodesPresent(platform::DeviceDatabase& database, bool present) {
    auto nodes = virtualMouseNodes();
    if (!present)
        std::reverse(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        if (present)
            database.putNode(node);
        // A restart after a crash announces the device again.
        database.setPresent(node.instancePath, present, present);
    }
}

struct PlugOptions {
    std::string deviceName = kDefaultDeviceName;
    // The same service name as kDefaultDriverService, kept as UTF-8 for the command line.
    std::string driverService = "usbqvrt00001";
    bool serveAlways = false;
    bool daemon = false;
    ServeOptions serve;
};

// Runs one plugged mouse until a signal or an unplug request ends the event loop: takes the plug
// lock for the device name, loads the stored memory, wires signals into the loop, marks the nodes
// present, serves now or whenever the filter driver appears, then tears down in reverse order.
int servePlugged(const PlugOptions& options, const fs::path& root, StartReport& report) {
    const MousePaths paths(root, options.deviceName);
    pid_t holder = 0;
    std::string error;
    // On failure a non-empty error means the lock could not be taken at all; an empty one means
    // another process holds it, with its ID in holder when known.
    auto lock = PlugLock::acquire(paths, holder, error);
    if (!lock) {
        if (!error.empty())
            return report.error(error);
        return report.error("a virtual mouse is already plugged as " + options.deviceName +
                            (holder > 0 ? " (process " + std::to_string(holder) + ")" : ""));
    }
    MouseState state;
    bool stored = false;
    if (!loadMemory(paths, state, stored, error))
        return report.error(error);

    // QCoreApplication keeps a reference to argc and uses argv, so both must outlive it; these
    // locals last until the function returns.
    int argc = 1;
    char name[] = "velkoran-virtual-mouse";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0)
        return report.error(std::string("cannot set up signal handling: ") + std::strerror(errno));
    // Each signal byte wakes this notifier, which drains the byte and quits the loop, so teardown
    // after app.exec still runs on SIGTERM or SIGINT.
    QSocketNotifier notifier(gSignalFds[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(gSignalFds[1], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    platform::Registry registry(root);
    platform::DeviceDatabase database(registry, root);

    // The node of the HID setup class is the one whose filter list the watch checks; if several
    // match the last one wins, and if none match the path stays empty.
    std::u16string hidNode;
    for (const auto& node : virtualMouseNodes())
        if (node.setupClass == platform::kHidClassName)
            hidNode = node.instancePath;

    // The device name is served while the filter driver is loaded; each
    // period of serving has its own server, which takes over the memory the
    // last one left.
    std::unique_ptr<MouseServer> server;
    // Carries the memory from one serving period to the next, so a driver that goes away and comes
    // back finds the writes made before.
    MouseState current = state;
    // Does nothing and returns true when already in the asked state. Turning off stops the server
    // and keeps its device state in current. Turning on builds a server from current. The
    // unplugDue connection is queued, so the quit happens from the event loop after the server's
    // own signal handling returns. Returns false only when the new server fails to start.
    auto serve = [&](bool on) -> bool {
        if (on == (server != nullptr))
            return true;
        if (!on) {
            server->stop();
            current = server->device().state();
            server.reset();
            std::cout << "Filter driver gone: " << paths.socket.string() << " no longer served."
                      << std::endl;
            return true;
        }
        server = std::make_unique<MouseServer>(paths, current, options.serve);
        QObject::connect(server.get(), &MouseServer::unplugDue, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        std::string failure;
        if (!server->start(failure)) {
            server.reset();
            std::cerr << kProgram << ": " << failure << std::endl;
            return false;
        }
        std::cout << "Serving " << paths.socket.string() << "." << std::endl;
        return true;
    };
    // With --serve-always serving starts before the nodes are marked present, and no watch is
    // made, so the driver's presence never stops it.
    if (options.serveAlways && !serve(true))
        return report.error(error);
    setNodesPresent(database, true);
    std::unique_ptr<DriverPresenceWatch> watch;
    if (!options.serveAlways) {
        watch = std::make_unique<DriverPresenceWatch>(registry, root, hidNode,
                                                      platform::fromUtf8(options.driverService));
        QObject::connect(watch.get(), &DriverPresenceWatch::changed, &app,
                         [&](bool loaded) { serve(loaded); });
        // The watch only signals changes, so a driver already loaded at start has to be served
        // here.
        if (watch->loaded() && !serve(true))
            return report.error("cannot serve " + paths.socket.string());
    }

    // Detached, only the process ID is sent; the starter prints it. In the foreground a full
    // sentence is printed.
    report.ready(report.detached() ? std::to_string(::getpid())
                                   : "Virtual mouse plugged as " + options.deviceName +
                                         " (process " + std::to_string(::getpid()) + "); " +
                                         (server ? "serving " + paths.socket.string()
                                                 : std::string("waiting for its filter driver")) +
                                         " until unplugged.");
    app.exec();

    // The watch goes first, so no change signal can start serving again during teardown; then the
    // server stops, and only then are the nodes marked absent.
    watch.reset();
    serve(false);
    setNodesPresent(database, false);
    return 0;
}

// Without --daemon the mouse runs in this process. With it, a forked child serves and reports over
// a pipe, while this process waits only until that first report or the child's end.
int plug(const PlugOptions& options, const fs::path& root) {
    if (!options.daemon) {
        StartReport report(-1);
        return servePlugged(options, root, report);
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return fail(std::string("cannot start: ") + std::strerror(errno));
    // Flushed before the fork, so buffered output is not written a second time by the child.
    std::cout.flush();
    const pid_t pid = ::fork();
    if (pid < 0)
        return fail(std::string("cannot start: ") + std::strerror(errno));
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Keep nothing of the starter's open files but the report pipe: a
        // starter reading our output to its end must not wait for us.
        const unsigned keep = static_cast<unsigned>(pipeFds[1]);
        // Closes every descriptor from 3 up except the report pipe; for example, with the pipe at
        // 5 it closes 3 and 4, then 6 and above. With the pipe at 3 the first range would be
        // empty, so that call is skipped.
        if (keep > 3)
            ::close_range(3, keep - 1, 0);
        ::close_range(keep + 1, ~0u, 0);
        ::setsid();
        // Standard input reads from /dev/null; standard output and error append to the mouse's
        // log, or go to /dev/null when the log cannot be opened.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        const MousePaths paths(root, options.deviceName);
        std::error_code ec;
        fs::create_directories(paths.devices, ec);
        const int log = ::open(paths.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(log >= 0 ? log : null, STDOUT_FILENO);
        ::dup2(log >= 0 ? log : null, STDERR_FILENO);
        StartReport report(pipeFds[1]);
        const int code = servePlugged(options, root, report);
        std::cout.flush();
        ::_exit(code);
    }
    ::close(pipeFds[1]);
    // Reads until end of file, retrying reads cut short by a signal; a read error ends the loop
    // like end of file.
    std::string message;
    char buffer[512];
    while (true) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    // "ready " carries the text to print and leaves the child running; "error " carries the
    // reason. Anything else, such as nothing at all, means the child closed the pipe without
    // reporting.
    if (message.rfind("ready ", 0) == 0) {
        std::cout << message.substr(6) << std::endl;
        return 0;
    }
    if (message.rfind("error ", 0) == 0)
        return fail(message.substr(6));
    return fail("the detached mouse ended before it served its device name");
}

// With no running mouse it marks present nodes absent, removes the socket and still exits with 1.
// Otherwise it sends SIGTERM, which the mouse turns into its normal teardown, and polls every 10
// ms until the mouse is gone or the timeout passes. With --timeout-ms 0, a mouse still running at
// the first check fails at once.
int unplug(const std::string& deviceName, const fs::path& root, int timeoutMs) {
    const MousePaths paths(root, deviceName);
    const auto pid = runningMouse(paths);
    if (!pid) {
        // Tidy up after a mouse that was killed: its nodes still say present.
        platform::Registry registry(root);
        platform::DeviceDatabase database(registry, root);
        bool tidied = false;
        for (const auto& node : virtualMouseNodes()) {
            const auto stored = database.readNode(node.instancePath);
            if (stored.ok() && stored.value.present) {
                database.setPresent(node.instancePath, false);
                tidied = true;
            }
        }
        std::error_code ec;
        fs::remove(paths.socket, ec);
        return fail(
            "no virtual mouse is plugged as " + deviceName +
            (tidied ? " (the nodes a stopped mouse left present are now marked removed)" : ""));
    }
    // A running mouse with no positive process ID cannot be signalled; for a failed kill, errno
    // gives the reason.
    if (*pid <= 0 || ::kill(*pid, SIGTERM) != 0)
        return fail("cannot stop the virtual mouse" +
                    (*pid > 0 ? " (process " + std::to_string(*pid) + "): " + std::strerror(errno)
                              : std::string()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (runningMouse(paths)) {
        if (std::chrono::steady_clock::now() > deadline)
            return fail("the virtual mouse (process " + std::to_string(*pid) +
                        ") did not unplug within " + std::to_string(timeoutMs) + " ms");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << "Virtual mouse " << deviceName << " unplugged.\n";
    return 0;
}

// Decodes the memory as loadMemory reads it from its file, as text or as the JSON described in
// memory_dump.cpp.
int dump(const std::string& deviceName, const fs::path& root, bool json) {
    const MousePaths paths(root, deviceName);
    MouseState state;
    bool stored = false;
    std::string error;
    if (!loadMemory(paths, state, stored, error))
        return fail(error);
    if (json)
        std::cout << dumpJson(state, stored).dump(2) << "\n";
    else
        std::cout << dumpText(state, stored);
    return 0;
}

// Refuses while the mouse is plugged; otherwise saves a default-constructed MouseState over the
// stored memory.
int reset(const std::string& deviceName, const fs::path& root) {
    const MousePaths paths(root, deviceName);
    if (const auto pid = runningMouse(paths))
        return fail("the virtual mouse " + deviceName + " is plugged" +
                    (*pid > 0 ? " (process " + std::to_string(*pid) + ")" : "") +
                    "; unplug it before resetting its memory");
    std::string error;
    if (!saveMemory(paths, MouseState{}, error))
        return fail(error);
    std::cout << "Memory of the virtual mouse " << deviceName << " cleared.\n";
    return 0;
}

} // namespace

// Exactly one subcommand is required. plug keeps its device name in its own options; unplug, dump
// and reset share one variable.
int main(int argc, char** argv) {
    CLI::App cli{"Virtual gaming mouse with its filter driver, for running the suite without "
                 "the hardware"};
    cli.require_subcommand(1);

    PlugOptions plugOptions;
    auto* plugCommand = cli.add_subcommand("plug", "Plug the mouse in and serve its device name");
    plugCommand->add_option("--device-name", plugOptions.deviceName, "Device name to serve");
    plugCommand->add_option("--driver-service", plugOptions.driverService,
                            "Service name of the filter driver to wait for");
    plugCommand->add_flag("--serve-always", plugOptions.serveAlways,
                          "Serve the device name whenever plugged, without the filter driver");
    plugCommand->add_flag("--refuse", plugOptions.serve.refuse, "Refuse every request (error 31)");
    plugCommand->add_option("--delay-ms", plugOptions.serve.delayMs, "Delay each answer")
        ->check(CLI::Range(0, 600000));
    plugCommand->add_option("--unplug-after", plugOptions.serve.unplugAfter,
                            "Unplug after answering this many requests");
    plugCommand->add_option("--refuse-request", plugOptions.serve.refuseRequest,
                            "Refuse only the request of this number, counted from 1, and stay "
                            "connected");
    plugCommand
        ->add_option("--refuse-error", plugOptions.serve.refuseError,
                     "Error of the refused request: 31 (refused, the default) or 87 "
                     "(malformed)")
        ->check(CLI::IsMember({31u, 87u}));
    plugCommand->add_flag("--daemon", plugOptions.daemon,
                          "Detach once serving and print the process ID");

    std::string deviceName = kDefaultDeviceName;
    int timeoutMs = 10000;
    auto* unplugCommand = cli.add_subcommand("unplug", "Unplug the running mouse");
    unplugCommand->add_option("--device-name", deviceName, "Device name of the mouse");
    unplugCommand->add_option("--timeout-ms", timeoutMs, "How long to wait for it")
        ->check(CLI::Range(0, 600000));

    bool json = false;
    auto* dumpCommand = cli.add_subcommand("dump", "Print the mouse memory decoded");
    dumpCommand->add_option("--device-name", deviceName, "Device name of the mouse");
    dumpCommand->add_flag("--json", json, "Print JSON");

    auto* resetCommand = cli.add_subcommand("reset", "Clear the mouse memory");
    resetCommand->add_option("--device-name", deviceName, "Device name of the mouse");

    CLI11_PARSE(cli, argc, argv);

    // The name checked is the one of the subcommand that was parsed.
    const std::string& name = plugCommand->parsed() ? plugOptions.deviceName : deviceName;
    if (!isValidDeviceName(name))
        return fail("invalid device name \"" + name +
                    "\": use letters, digits, '_', '-' and '.' (not first), at most 64");
    // Absolute, as the device name must be a full socket path.
    const fs::path root = fs::absolute(platform::Locations::fromEnvironment().stateRoot);
    // An exception from any subcommand becomes one error line and exit status 1.
    try {
        if (plugCommand->parsed())
            return plug(plugOptions, root);
        if (unplugCommand->parsed())
            return unplug(name, root, timeoutMs);
        if (dumpCommand->parsed())
            return dump(name, root, json);
        // Since exactly one subcommand is required, reset is the only case left here.
        return reset(name, root);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}
