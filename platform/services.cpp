/*
 * Starts, stops and queries services described by keys in the local machine hive, and gives a
 * service process the server side of that exchange. ServiceManager reads and writes each service's
 * values through Registry, and treats a key as a service only once its Type value exists. start
 * launches the program detached through a double fork, then waits on a pipe whose write end the
 * service inherits; in the service, ServiceControlServer::open picks that descriptor up from the
 * environment, and reportRunning or the destructor writes a result code into it. A lock file in
 * the run folder, held exclusively by a running service and holding its pid and state, tells
 * query, start and stop whether the service runs. A Unix socket beside it carries one-byte stop or
 * query requests, each answered with a status and a state.
 */
#include "platform/services.h"

#include "platform/device_io.h"
#include "platform/files.h"
#include "platform/text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace velkoran::platform {

namespace {

constexpr std::u16string_view kType = u"Type";
constexpr std::u16string_view kStart = u"Start";
constexpr std::u16string_view kErrorControl = u"ErrorControl";
constexpr std::u16string_view kImagePath = u"ImagePath";
constexpr std::u16string_view kDisplayName = u"DisplayName";
constexpr std::u16string_view kGroup = u"Group";
constexpr std::u16string_view kObjectName = u"ObjectName";

// How long a control request may take on either side of the socket.
constexpr int kControlTimeoutMs = 5000;

// Service names become key names and file names: no separators, no control
// characters, at most 256 code units (as Windows allows).
bool validName(std::u16string_view name) {
    // 256 is the upper bound, so a 256-unit name passes and a 257-unit name fails.
    if (name.empty() || name.size() > 256)
        return false;
    // A backslash would split the key path into levels, and a slash would split the file name.
    // Anything below 0x20 is refused, NUL included.
    for (const char16_t c : name)
        if (c == u'\\' || c == u'/' || c < 0x20)
            return false;
    return true;
}

std::u16string keyPath(std::u16string_view name) {
    // The name becomes one level under kServicesKey, with "\" as the separator that
    // Registry::openKey expects.
    return std::u16string(kServicesKey) + u"\\" + std::u16string(name);
}

std::string fileStem(std::u16string_view name) {
    // The name is case-folded so that names differing only in case share one lock file and one
    // socket. This matches the registry, where key names compare without case.
    return "service-" + toUtf8(foldCase(name));
}

fs::path runFolder(const fs::path& stateRoot) {
    return stateRoot / "run";
}

bool makeRunFolder(const fs::path& stateRoot) {
    std::error_code ec;
    fs::create_directories(runFolder(stateRoot), ec);
    // A failure in create_directories is ignored. Success is judged by the chmod, which fails
    // anyway when the folder is missing, so a single check covers both cases.
    return ::chmod(runFolder(stateRoot).c_str(), 0700) == 0;
}

// The state written into a held lock file; nothing when nobody holds it.
std::optional<uint32_t> heldState(const fs::path& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<uint32_t> state;
    // If the shared lock succeeds, no service holds the file exclusively, so it is released at
    // once and the result stays empty.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        char text[64] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        // A held lock whose text is missing, unparsable or out of range is reported as start
        // pending, not as stopped.
        state = kServiceStartPending;
        if (n > 0) {
            unsigned long pid = 0, value = 0;
            // The holder writes "pid state\n" (see writeState). Only the state is used, and it
            // must lie between kServiceStopped and kServiceRunning inclusive.
            if (std::sscanf(text, "%lu %lu", &pid, &value) == 2 && value >= kServiceStopped &&
                value <= kServiceRunning)
                state = static_cast<uint32_t>(value);
        }
    }
    ::close(fd);
    return state;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd poller{fd, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&poller, 1, timeoutMs);
        // A signal restarts the poll with the full timeout. A timeout or an error returns false,
        // while a hang-up counts as readable and shows up as a zero-byte read.
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

bool readExactly(int fd, void* data, std::size_t size, int timeoutMs) {
    auto* bytes = static_cast<uint8_t*>(data);
    std::size_t got = 0;
    // Each chunk gets its own timeoutMs, so a peer that trickles bytes can take longer than
    // timeoutMs in total. End of stream before size bytes have arrived returns false.
    while (got < size) {
        if (!waitReadable(fd, timeoutMs))
            return false;
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // With MSG_NOSIGNAL, a peer that has closed gives EPIPE instead of raising SIGPIPE in this
        // process. Any error simply ends the write without reporting it.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool socketAddress(const fs::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path must also hold the terminating NUL, so the path text must be at least one byte
    // shorter than the array.
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool servicePeerAllowed(uid_t peer, uid_t serviceUser) {
    // Root, or the user the service runs as, may send control requests. ServiceControlServer
    // passes its own effective uid as serviceUser.
    return peer == 0 || peer == serviceUser;
}

fs::path serviceProgram(std::u16string_view binaryPath) {
    // A quoted path ends at the closing quote, so u"\"/a b/s\" -v" finds the quote at 7 and yields
    // substr(1, 6), "/a b/s". With no closing quote, everything after the opening quote is used.
    // An unquoted path is used whole, spaces included.
    if (!binaryPath.empty() && binaryPath.front() == u'"') {
        const auto end = binaryPath.find(u'"', 1);
        return toPath(binaryPath.substr(1, end == std::u16string_view::npos ? end : end - 1));
    }
    return toPath(binaryPath);
}

ServiceManager::ServiceManager(Registry& registry, fs::path stateRoot)
    : registry_(registry), stateRoot_(std::move(stateRoot)) {}

fs::path ServiceManager::lockFile(std::u16string_view name) const {
    // ServiceControlServer::open builds the same lock and socket paths by hand, so the two sides
    // must keep the same naming.
    return runFolder(stateRoot_) / (fileStem(name) + ".lock");
}

fs::path ServiceManager::controlSocket(std::u16string_view name) const {
    return runFolder(stateRoot_) / (fileStem(name) + ".control");
}

uint32_t ServiceManager::open(std::u16string_view name, ServiceConfig* config) const {
    if (!validName(name))
        return kErrorInvalidName;
    RegStatus status = RegStatus::Ok;
    // The key is opened without create, so open never makes a key. A missing key maps to
    // kErrorServiceDoesNotExist. Any other RegStatus is returned as its numeric value, since those
    // values are Windows error codes.
    auto key = registry_.openKey(Hive::LocalMachine, keyPath(name), false, &status);
    if (!key)
        return status == RegStatus::NotFound ? kErrorServiceDoesNotExist
                                             : static_cast<uint32_t>(status);
    // A key without a type is a leftover, not a service.
    const auto type = key->readDWord(kType);
    if (!type.ok())
        return kErrorServiceDoesNotExist;
    // Missing values fall back to defaults: Start becomes demand start, ErrorControl becomes
    // normal, and missing strings become empty.
    if (config) {
        auto text = [&](std::u16string_view value) {
            auto read = key->readString(value);
            return read.ok() ? read.value : std::u16string();
        };
        auto number = [&](std::u16string_view value, uint32_t fallback) {
            auto read = key->readDWord(value);
            return read.ok() ? read.value : fallback;
        };
        config->serviceType = type.value;
        config->startType = number(kStart, kServiceDemandStart);
        config->errorControl = number(kErrorControl, kServiceErrorNormal);
        config->binaryPath = text(kImagePath);
        config->displayName = text(kDisplayName);
        config->group = text(kGroup);
        config->account = text(kObjectName);
    }
    return kErrorSuccess;
}

uint32_t ServiceManager::create(std::u16string_view name, const ServiceConfig& config) {
    // Any error other than "does not exist", such as an invalid name or a hive that cannot be
    // opened, is passed through. Only an absent service goes on to be written.
    const uint32_t existing = open(name);
    if (existing == kErrorSuccess)
        return kErrorServiceExists;
    if (existing != kErrorServiceDoesNotExist)
        return existing;
    return changeConfig(name, config);
}

uint32_t ServiceManager::changeConfig(std::u16string_view name, const ServiceConfig& config) {
    if (!validName(name))
        return kErrorInvalidName;
    // The type must be a kernel driver, or own-process optionally combined with the interactive
    // flag. Any other bit makes the masked value differ and is refused.
    if (config.serviceType != kServiceKernelDriver &&
        (config.serviceType & ~kServiceInteractiveProcess) != kServiceWin32OwnProcess)
        return kErrorInvalidParameter;
    if (config.binaryPath.empty())
        return kErrorInvalidParameter;
    RegStatus status = RegStatus::Ok;
    // The key is opened with create set, so changeConfig also serves as the creation step behind
    // create.
    auto key = registry_.openKey(Hive::LocalMachine, keyPath(name), true, &status);
    if (!key)
        return static_cast<uint32_t>(status);
    // Type last: a service exists once it has a type, so a failure half way
    // never leaves one that seems complete.
    const RegStatus results[] = {
        key->writeDWord(kStart, config.startType),
        key->writeDWord(kErrorControl, config.errorControl),
        key->writeString(kImagePath, config.binaryPath),
        key->writeString(kDisplayName,
                         config.displayName.empty() ? std::u16string(name) : config.displayName),
        config.group.empty() ? RegStatus::Ok : key->writeString(kGroup, config.group),
        config.account.empty() ? RegStatus::Ok : key->writeString(kObjectName, config.account),
        key->writeDWord(kType, config.serviceType),
    };
    // A braced list evaluates its elements from left to right, so the writes happen in the order
    // listed. The first non-Ok status among them becomes the returned error code.
    for (const RegStatus result : results)
        if (result != RegStatus::Ok)
            return static_cast<uint32_t>(result);
    return kErrorSuccess;
}

uint32_t ServiceManager::remove(std::u16string_view name) {
    // Going through open first means a leftover key without Type gives kErrorServiceDoesNotExist
    // instead of being deleted.
    const uint32_t existing = open(name);
    if (existing != kErrorSuccess)
        return existing;
    return static_cast<uint32_t>(registry_.deleteKey(Hive::LocalMachine, keyPath(name)));
}

uint32_t ServiceManager::query(std::u16string_view name, uint32_t& state) const {
    // A service whose lock file is missing or not held reads as stopped.
    state = kServiceStopped;
    const uint32_t existing = open(name);
    if (existing != kErrorSuccess)
        return existing;
    if (const auto held = heldState(lockFile(name)))
        state = *held;
    return kErrorSuccess;
}

uint32_t ServiceManager::start(std::u16string_view name, std::chrono::milliseconds timeLimit) {
    ServiceConfig config;
    const uint32_t existing = open(name, &config);
    if (existing != kErrorSuccess)
        return existing;
    if (config.serviceType == kServiceKernelDriver)
        return kErrorNotSupported;
    if (config.startType == kServiceDisabled)
        return kErrorServiceDisabled;
    // A held lock means some copy of the service owns the lock file, whatever state it reports, so
    // a second start is refused before anything is forked.
    if (heldState(lockFile(name)))
        return kErrorServiceAlreadyRunning;
    if (!makeRunFolder(stateRoot_))
        return kErrorAccessDenied;

    // Prepared before fork: the children may only make async-signal-safe calls.
    const std::string program = serviceProgram(config.binaryPath).string();
    const std::string logFile = (runFolder(stateRoot_) / (fileStem(name) + ".log")).string();
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return kErrorGenFailure;
    // Inherited values of the name and ready-fd variables are dropped, and fresh ones are
    // appended. The service therefore sees exactly one of each, carrying this name and this pipe's
    // write descriptor.
    std::vector<std::string> envText;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with(kServiceNameVariable + std::string("=")) ||
            text.starts_with(kServiceReadyFdVariable + std::string("=")))
            continue;
        envText.emplace_back(text);
    }
    envText.push_back(std::string(kServiceNameVariable) + "=" + toUtf8(name));
    envText.push_back(std::string(kServiceReadyFdVariable) + "=" + std::to_string(ready[1]));
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    // The first child calls setsid and forks again, then exits. This leaves the service reparented
    // away from the caller, and the caller only has the short-lived middle process to reap.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return kErrorGenFailure;
    }
    if (middle == 0) {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        // The service: detached from its starter, which it outlives.
        ::close(ready[0]);
        ::fcntl(ready[1], F_SETFD, 0); // kept across exec
        // dup2 clears close-on-exec on the copies, so the service keeps the standard descriptors
        // while the original log descriptor closes at exec. If the log cannot be opened, output
        // goes to /dev/null.
        const int null = ::open("/dev/null", O_RDWR);
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(null, STDIN_FILENO);
        ::dup2(log >= 0 ? log : null, STDOUT_FILENO);
        ::dup2(log >= 0 ? log : null, STDERR_FILENO);
        // A failed chdir is ignored; the exec goes ahead in whatever directory is current.
        if (::chdir("/") != 0) {
        }
        ::execve(program.c_str(), argv, envp.data());
        // The pipe is marked close-on-exec everywhere except ready[1], so a successful execve
        // leaves the pipe open in the service. Only a failed execve reaches this code, which
        // reports ENOENT as file-not-found and anything else as access denied.
        const uint32_t code = errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
        [[maybe_unused]] const auto written = ::write(ready[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(ready[1]);
    // Both the parent's and the middle child's copies of the write end are closed at this point.
    // End of file on the pipe therefore means every copy held by the service has closed without a
    // code, which reports kErrorProcessAborted.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    uint32_t code = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    uint32_t result = kErrorSuccess;
    std::size_t got = 0;
    while (got < sizeof code) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on each pass, so a partial read cannot extend the
        // overall timeLimit.
        if (left.count() <= 0 || !waitReadable(ready[0], static_cast<int>(left.count()))) {
            result = kErrorServiceRequestTimeout;
            break;
        }
        const ssize_t n = ::read(ready[0], reinterpret_cast<char*>(&code) + got, sizeof code - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result = kErrorProcessAborted;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(ready[0]);
    // code is whatever the service side wrote: kErrorSuccess from reportRunning, an execve error,
    // or kErrorProcessAborted from the server's destructor.
    if (result == kErrorSuccess)
        result = code;
    return result;
}

uint32_t ServiceManager::stop(std::u16string_view name, uint32_t& state) {
    state = kServiceStopped;
    const uint32_t existing = open(name);
    if (existing != kErrorSuccess)
        return existing;
    const auto held = heldState(lockFile(name));
    if (!held)
        return kErrorServiceNotActive;
    state = *held;
    // state reports the last state the service wrote, even when the control request that follows
    // fails.
    sockaddr_un address;
    if (!socketAddress(controlSocket(name), address))
        return kErrorInvalidName;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kErrorGenFailure;
    // EACCES comes from the socket file's 0600 mode set by the server. Any other connect failure,
    // such as no listener, counts as the service being unable to accept controls.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EACCES ? uint32_t(kErrorAccessDenied)
                               : uint32_t(kErrorServiceCannotAcceptCtrl);
    }
    const char request = 's';
    writeAll(fd, &request, 1);
    uint32_t reply[2] = {};
    const bool answered = readExactly(fd, reply, sizeof reply, kControlTimeoutMs);
    ::close(fd);
    if (!answered)
        return kErrorAccessDenied; // refused unread
    // The reply holds two values: the service's result code, then its state after the request,
    // which is stop pending when the stop was accepted.
    state = reply[1];
    return reply[0];
}

std::unique_ptr<ServiceControlServer>
ServiceControlServer::open(const fs::path& stateRoot, std::u16string_view name, uint32_t& error) {
    error = kErrorSuccess;
    if (!validName(name)) {
        error = kErrorInvalidName;
        return nullptr;
    }
    if (!makeRunFolder(stateRoot)) {
        error = kErrorAccessDenied;
        return nullptr;
    }
    std::unique_ptr<ServiceControlServer> server(new ServiceControlServer);
    server->lockPath_ = runFolder(stateRoot) / (fileStem(name) + ".lock");
    server->socketPath_ = runFolder(stateRoot) / (fileStem(name) + ".control");
    // The lock file keeps its contents when opened, so a service that crashed leaves its last
    // written state behind until a new copy rewrites it.
    server->lockFd_ = ::open(server->lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (server->lockFd_ < 0) {
        error = kErrorAccessDenied;
        return nullptr;
    }
    // The exclusive lock is held for the life of the server, and it is what heldState and start
    // test. It is released implicitly when the descriptor closes.
    if (::flock(server->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Not ours: the running copy's state stays as it wrote it.
        ::close(server->lockFd_);
        server->lockFd_ = -1;
        error = kErrorServiceAlreadyRunning;
        return nullptr;
    }
    // The state is written while the lock is held, so a reader that sees the lock held finds this
    // copy's pid.
    server->writeState();

    sockaddr_un address;
    if (!socketAddress(server->socketPath_, address)) {
        error = kErrorInvalidName;
        return nullptr;
    }
    server->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(server->socketPath_.c_str()); // left by a copy that was killed
    // Under umask 0177 the socket file gets mode 0600, so only the owner and root can connect. The
    // old mask is restored right after bind.
    const mode_t before = ::umask(0177);
    const bool bound =
        server->listenFd_ >= 0 &&
        ::bind(server->listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(before);
    if (!bound || ::listen(server->listenFd_, 8) != 0) {
        error = kErrorGenFailure;
        return nullptr;
    }
    // shutdown writes to this eventfd to wake waitForControl out of its wait.
    server->wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    // The starter waits on this descriptor until the service runs.
    if (const char* text = std::getenv(kServiceReadyFdVariable)) {
        char* end = nullptr;
        const long fd = std::strtol(text, &end, 10);
        // The value must be a whole decimal number above 2 that names an open descriptor.
        // Otherwise it is ignored, and start times out or sees end of file.
        if (end != text && *end == '\0' && fd > 2 && ::fcntl(int(fd), F_GETFD) != -1) {
            // Marking the descriptor close-on-exec, and removing the variable, keeps programs this
            // service launches from inheriting the ready pipe.
            server->readyFd_ = int(fd);
            ::fcntl(server->readyFd_, F_SETFD, FD_CLOEXEC);
        }
        ::unsetenv(kServiceReadyFdVariable);
    }
    return server;
}

ServiceControlServer::~ServiceControlServer() {
    if (readyFd_ >= 0) {
        // A server destroyed before reportRunning tells the starter that the start failed, instead
        // of leaving it waiting until timeLimit.
        const uint32_t code = kErrorProcessAborted;
        [[maybe_unused]] const auto written = ::write(readyFd_, &code, sizeof code);
        ::close(readyFd_);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (lockFd_ >= 0) {
        // The stopped state is written before the descriptor is closed, because closing releases
        // the lock, and a reader must never find the lock free while the file still shows a
        // running state.
        if (state_ != kServiceStopped) {
            state_ = kServiceStopped;
            writeState();
        }
        ::close(lockFd_);
    }
}

void ServiceControlServer::writeState() {
    if (lockFd_ < 0)
        return;
    const std::string text =
        std::to_string(::getpid()) + " " + std::to_string(state_.load()) + "\n";
    // Truncating first keeps a shorter line from leaving trailing digits of a longer one that was
    // there before.
    if (::ftruncate(lockFd_, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(lockFd_, text.data(), text.size(), 0);
    }
}

void ServiceControlServer::setState(uint32_t state) {
    state_ = state;
    writeState();
}

void ServiceControlServer::reportRunning() {
    setState(kServiceRunning);
    // Only the first call writes into the ready pipe. After it the descriptor is closed and marked
    // -1, so later calls only update the state.
    if (readyFd_ >= 0) {
        const uint32_t code = kErrorSuccess;
        [[maybe_unused]] const auto written = ::write(readyFd_, &code, sizeof code);
        ::close(readyFd_);
        readyFd_ = -1;
    }
}

void ServiceControlServer::shutdown() {
    const uint64_t one = 1;
    // The eventfd is non-blocking, and each write adds to its counter.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

ServiceControlServer::Control ServiceControlServer::waitForControl() {
    while (true) {
        // A result of 0 is taken to mean the wake descriptor fired, so a pending shutdown wins
        // over queued connections.
        const int woken = waitForAny({wakeFd_, listenFd_});
        if (woken == 0)
            return Control::Shutdown;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        // A peer whose credentials cannot be read or are not allowed is closed without any reply.
        // On the stop side this shows up as an unanswered request.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
            !servicePeerAllowed(peer.uid, ::geteuid())) {
            ::close(fd);
            continue;
        }
        char request = 0;
        if (!readExactly(fd, &request, 1, kControlTimeoutMs)) {
            ::close(fd);
            continue;
        }
        uint32_t reply[2] = {kErrorSuccess, 0};
        // Only 's' (stop) and 'q' (query) are known. Any other byte gets
        // kErrorInvalidServiceControl, along with the current state.
        const bool stopping = request == 's';
        if (stopping)
            setState(kServiceStopPending);
        else if (request != 'q')
            reply[0] = kErrorInvalidServiceControl;
        // For a stop, stop pending is set before this line, so the reply already carries it. The
        // caller of waitForControl then shuts down and reaches stopped through the destructor.
        reply[1] = state_;
        writeAll(fd, reply, sizeof reply);
        ::close(fd);
        if (stopping)
            return Control::Stop;
    }
}

} // namespace velkoran::platform
