/*
 * Implements a per-user session on top of <stateRoot>/run: named mutexes as exclusively flocked
 * files, and windows that other processes of the same user can find and message. A SessionWindow
 * publishes three files named by its random handle: a lock held for its whole life, a JSON
 * description, and a local socket served by a QLocalServer on its Qt thread. Session scans the
 * folder to find windows, judges each by whether its lock is still held, and deletes the files of
 * dead ones. It sends one fixed-size frame per connection and waits for an answer only for sent
 * messages.
 */
#include "platform/session.h"

#include "platform/text.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// execve in startDetached passes this process's environment unchanged to the started program.
extern char** environ;

namespace velkoran::platform {

namespace fs = std::filesystem;

namespace {

// Frames on a window's socket, little-endian. Request (32 bytes): magic,
// kind, message, reserved, wParam, lParam. Answer to a sent message (16
// bytes): magic, 0, result.
constexpr uint32_t kFrameMagic = 0x4d574b56; // "VKWM"
// Request offsets: magic 0..3, kind 4..7, message 8..11, reserved 12..15 (left zero), wParam
// 16..23, lParam 24..31.
constexpr std::size_t kRequestSize = 32;
// Answer offsets: magic 0..3, zero 4..7, result 8..15 as the 64-bit two's-complement bits of the
// handler's value.
constexpr std::size_t kAnswerSize = 16;
// readFrom aborts a connection whose frame carries any other kind value.
enum FrameKind : uint32_t { kPosted = 1, kSent = 2, kActivate = 3 };

// A client that connects and says nothing is dropped after this long.
constexpr int kIdleConnectionMs = 10000;
// Description files are small; anything larger is not ours.
constexpr qint64 kMaxInfoSize = 64 * 1024;

// Every window file is named window-<16 lowercase hex digits of the handle>, followed by .lock,
// .info or .sock.
constexpr char kWindowPrefix[] = "window-";

// Writes the low sizeof(T) bytes, least significant first, whatever the host byte order:
// put<uint32_t>(at, 0x01020304) stores 04 03 02 01.
template <typename T> void put(uint8_t* at, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Inverse of put: the bytes 04 03 02 01 read back as 0x01020304. Signed values pass through
// uint64_t, so a negative lParam survives the round trip.
template <typename T> T get(const uint8_t* at) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= uint64_t(at[i]) << (8 * i);
    return static_cast<T>(value);
}

// The run folder: created 0700 when missing, narrowed to 0700 when wider,
// refused when it is a link or belongs to someone else (whoever owns it
// could read our sockets and plant windows).
std::error_code prepareRunFolder(const fs::path& folder) {
    std::error_code ec;
    // Errors from creating the parents are ignored here; a missing parent shows up as the mkdir
    // failure below.
    fs::create_directories(folder.parent_path(), ec);
    // EEXIST is accepted because an existing entry is checked below instead; the umask may narrow
    // the requested 0700 further.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {errno, std::generic_category()};
    struct stat info {};
    // lstat, not stat, so a symbolic link at this name is seen as a link and fails the S_ISDIR
    // test instead of being followed.
    if (::lstat(folder.c_str(), &info) != 0)
        return {errno, std::generic_category()};
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::make_error_code(std::errc::permission_denied);
    // Only the permission bits are compared: a folder at 0755 is narrowed to 0700, and one already
    // at 0700 is left alone.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return {errno, std::generic_category()};
    return {};
}

// A mutex name as a file name: letters, digits, "_", "-" and "." stay, every
// other byte of its UTF-8 becomes %XX, so distinct names stay distinct files
// and no name reaches outside the folder.
std::optional<std::string> mutexFileName(std::u16string_view name) {
    // An empty name yields no file, so create reports invalid_argument and exists reports false.
    if (name.empty())
        return std::nullopt;
    std::string file = "mutex-";
    // Escaping works on UTF-8 bytes, so one non-ASCII character becomes several %XX groups.
    // Example: u"a b" gives "mutex-a%20b.lock", and "/" becomes %2F, so no separator survives.
    for (const unsigned char c : toUtf8(name)) {
        if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
            file += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        }
    }
    file += ".lock";
    // A name whose escaped form exceeds the file-name limit is refused, not cut short, since
    // cutting could map two names onto one file.
    if (file.size() > NAME_MAX)
        return std::nullopt;
    return file;
}

std::string handleText(WindowHandle handle) {
    // 16 hex digits plus the terminating null. The zero padding gives every handle text the same
    // length, which handleOfFile relies on.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(handle));
    return text;
}

std::optional<WindowHandle> handleOfFile(const std::string& name, const std::string& suffix) {
    // The name must be exactly prefix, 16 digits and suffix: for ".lock" that is 7 + 16 + 5 = 28
    // characters.
    const std::size_t prefix = sizeof kWindowPrefix - 1;
    if (name.size() != prefix + 16 + suffix.size() || name.compare(0, prefix, kWindowPrefix) != 0 ||
        name.compare(prefix + 16, suffix.size(), suffix) != 0)
        return std::nullopt;
    WindowHandle handle = 0;
    for (std::size_t i = prefix; i < prefix + 16; ++i) {
        const char c = name[i];
        // Only lowercase digits are accepted, matching what handleText writes, so each handle has
        // exactly one spelling.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        // Builds the value one digit at a time: "00000000000000ff" gives 0xf, then 0xff = 255.
        handle = handle << 4 | WindowHandle(digit);
    }
    // A file naming kNoWindow is ignored, since newHandle never hands out that value.
    if (handle == kNoWindow)
        return std::nullopt;
    return handle;
}

struct WindowFiles {
    fs::path lock, info, socket;
};

WindowFiles windowFiles(const fs::path& runFolder, WindowHandle handle) {
    const std::string stem = kWindowPrefix + handleText(handle);
    return {runFolder / (stem + ".lock"), runFolder / (stem + ".info"),
            runFolder / (stem + ".sock")};
}

WindowHandle newHandle() {
    // Two 32-bit draws form the high and low halves, and the top bit is cleared so the handle
    // stays non-negative as a signed 64-bit value. The loop repeats while the draw equals
    // kNoWindow.
    std::random_device random;
    WindowHandle handle = 0;
    while (handle == kNoWindow)
        handle = ((WindowHandle(random()) << 32) | random()) & 0x7fffffffffffffffULL;
    return handle;
}

// Missing: the lock file cannot be opened. Alive: another holder has it locked. Dead: it exists
// but is not held.
enum class Liveness { Missing, Alive, Dead };

// A window lives while its lock file is held. The lock file is created
// already locked and never replaced, so "not held" is final: its process
// has ended and the handle is never used again.
Liveness windowLiveness(const fs::path& lockFile) {
    // O_NOFOLLOW stops a symbolic link planted at the lock name from being opened as the lock.
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Liveness::Missing;
    Liveness result = Liveness::Alive;
    // Getting a shared lock means nobody holds the exclusive lock the window took. The close below
    // releases this probe lock again.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
        result = Liveness::Dead;
    else if (errno != EWOULDBLOCK)
        result = Liveness::Dead;
    ::close(fd);
    return result;
}

void removeWindowFiles(const WindowFiles& files) {
    // The lock file goes last: while it is there, a look finds the window
    // dead and finishes the removal.
    ::unlink(files.info.c_str());
    ::unlink(files.socket.c_str());
    ::unlink(files.lock.c_str());
}

// Creates `target` holding `data`, locked (flock) from the moment it has a
// name, so that nobody ever sees it unlocked while we live. Returns the
// locked descriptor, or -1.
int createLockedFile(const fs::path& target, const QByteArray& data, bool replace) {
    const fs::path folder = target.parent_path();
    // The temporary name carries our pid and a leading dot, so concurrent creators use different
    // names and handleOfFile never matches it.
    const fs::path temporary =
        folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".new");
    // O_TMPFILE creates a file with no name in the folder, so it can be locked and filled before
    // anyone else can open it.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    bool anonymous = fd >= 0;
    if (!anonymous) // a file system without unnamed files
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // The exclusive lock comes before the data and before the link and rename below, and it lasts
    // as long as the returned descriptor stays open.
    bool ok = ::flock(fd, LOCK_EX) == 0;
    qint64 written = 0;
    // Loops over short writes; EINTR retries, and a zero or negative count ends in failure.
    while (ok && written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += n > 0 ? n : 0;
    }
    if (ok && anonymous) {
        // linkat through /proc/self/fd gives the unnamed file the temporary name;
        // AT_SYMLINK_FOLLOW links the file the descriptor refers to, not the proc entry itself.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (ok) {
        // With replace, rename swaps in the whole file at once, so a reader of the target sees
        // either the old contents or the new, never a partly written file.
        if (replace)
            ok = ::rename(temporary.c_str(), target.c_str()) == 0;
        else // never over a file of another window
            ok = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(),
                             RENAME_NOREPLACE) == 0;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor, and closing it releases the lock.
    return fd;
}

struct WindowInfo {
    std::u16string className;
    std::u16string caption;
    // Nanoseconds since the epoch at publication; 0 when the description lacks the field.
    qint64 registered = 0;
};

std::optional<WindowInfo> readInfo(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    char buffer[4096];
    // Reads to end of file but stops once more than kMaxInfoSize bytes have arrived, so an
    // oversized file costs at most one extra buffer.
    while (data.size() <= kMaxInfoSize) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    ::close(fd);
    if (data.size() > kMaxInfoSize)
        return std::nullopt;
    // Invalid JSON gives an empty object, which then fails the string checks below.
    const auto object = QJsonDocument::fromJson(data).object();
    if (!object.value("class").isString() || !object.value("caption").isString())
        return std::nullopt;
    WindowInfo info;
    info.className = object.value("class").toString().toStdU16String();
    info.caption = object.value("caption").toString().toStdU16String();
    info.registered = object.value("registered").toInteger();
    return info;
}

// Whether the process at the other end of a local socket runs as our user.
bool peerIsOwnUser(int fd) {
    // SO_PEERCRED reports the credentials the kernel recorded for the peer's socket, not anything
    // the peer sends.
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           sessionPeerAllowed(peer.uid, ::geteuid());
}

// One exchange with a window's socket, as a client that never blocks past
// its deadline.
class Connection {
public:
    ~Connection() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    MessageStatus open(const fs::path& socketPath, std::chrono::steady_clock::time_point deadline) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath.string();
        if (path.size() >= sizeof address.sun_path)
            return MessageStatus::Failed;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        while (true) {
            // Non-blocking, so connect never waits on a busy window. Each retry opens a fresh
            // socket and closes the failed one.
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd_ < 0)
                return MessageStatus::Failed;
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                break;
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            // Nothing listening at the path, or no socket file at all, means the window is gone
            // rather than that the send failed.
            if (error == ENOENT || error == ECONNREFUSED)
                return MessageStatus::NoWindow;
            // EAGAIN: the window's backlog is full, it is not accepting.
            if (error != EAGAIN && error != EINTR)
                return MessageStatus::Failed;
            if (std::chrono::steady_clock::now() >= deadline)
                return MessageStatus::TimedOut;
            // Retries every 10 ms until the deadline, then reports TimedOut.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The folder is ours alone, but an endpoint of another user is never
        // spoken to, whatever put it there.
        if (!peerIsOwnUser(fd_))
            return MessageStatus::Failed;
        return MessageStatus::Ok;
    }

    bool write(const uint8_t* data, std::size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL makes a window that closed its end give an error instead of a SIGPIPE.
            const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false; // a fresh socket always has room for one frame
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }

    MessageStatus read(uint8_t* data, std::size_t size,
                       std::chrono::steady_clock::time_point deadline) {
        std::size_t got = 0;
        while (got < size) {
            // The remaining time is recomputed on every pass, so EINTR and partial reads never
            // stretch the wait past the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return MessageStatus::TimedOut;
            pollfd poller{fd_, POLLIN, 0};
            const int ready = ::poll(&poller, 1, int(std::min<long long>(left.count(), INT_MAX)));
            if (ready < 0 && errno != EINTR)
                return MessageStatus::Failed;
            // A poll timeout or interruption goes back to the top, where an expired deadline
            // returns TimedOut.
            if (ready <= 0)
                continue;
            const ssize_t n = ::recv(fd_, data + got, size - got, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return MessageStatus::Failed; // the window ended without answering
            got += std::size_t(n);
        }
        return MessageStatus::Ok;
    }

private:
    int fd_ = -1;
};

void encodeRequest(uint8_t* frame, FrameKind kind, uint32_t message, uint64_t wParam,
                   int64_t lParam) {
    // Zeroing first leaves the reserved word at bytes 12..15 zero.
    std::memset(frame, 0, kRequestSize);
    put<uint32_t>(frame, kFrameMagic);
    put<uint32_t>(frame + 4, kind);
    put<uint32_t>(frame + 8, message);
    put<uint64_t>(frame + 16, wParam);
    put<uint64_t>(frame + 24, static_cast<uint64_t>(lParam));
}

// Starts `program` detached: a grandchild in a session of its own, so it
// outlives us and is reaped by the system, never left as our zombie. Reports
// whether exec worked.
std::error_code startDetached(const fs::path& program, const std::vector<std::string>& args,
                              const fs::path& workingFolder) {
    const std::string programText = program.string();
    const std::string folderText = workingFolder.string();
    std::vector<char*> argv{const_cast<char*>(programText.c_str())};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int report[2];
    // O_CLOEXEC on the pipe: a successful execve closes the grandchild's write end, so the parent
    // reads end of file. Only a failure writes an errno value.
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {errno, std::generic_category()};
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return {error, std::generic_category()};
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        // The middle child exits right after forking, so the grandchild is adopted by the system.
        // If that fork failed, the middle child first reports the errno.
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int code = errno;
                [[maybe_unused]] const auto written = ::write(report[1], &code, sizeof code);
            }
            ::_exit(0);
        }
        // Standard input comes from /dev/null; output and error stay those of this process.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, STDIN_FILENO);
        int code = 0;
        // An empty working folder means the current directory is kept.
        if (!folderText.empty() && ::chdir(folderText.c_str()) != 0) {
            code = errno;
        } else {
            ::execve(programText.c_str(), argv.data(), environ);
            code = errno;
        }
        [[maybe_unused]] const auto written = ::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(report[1]);
    // Reaps the middle child, which exits at once, so this wait is short and leaves no zombie.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t got = 0;
    do {
        // Blocks until the grandchild execs (end of file, got 0) or writes an errno (got
        // sizeof(int)).
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof childError)
        return {childError, std::generic_category()};
    return {};
}

std::optional<fs::path> findInPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const auto colon = rest.find(':');
        // An empty entry gives an empty, relative path, and relative entries are skipped, so the
        // current directory is never searched.
        const fs::path folder(std::string(rest.substr(0, colon)));
        if (folder.is_absolute()) {
            const auto candidate = folder / tool;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

bool endsWithExe(std::u16string_view name) {
    // Strictly longer than four, so ".exe" on its own does not count. The comparison is
    // case-folded, so "Tool.EXE" matches.
    return name.size() > 4 && foldCase(name.substr(name.size() - 4)) == u".exe";
}

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// Only an identical uid is allowed; root gets no exception for session windows.
bool sessionPeerAllowed(uint32_t peerUid, uint32_t ownUid) {
    return peerUid == ownUid;
}

// ---------------------------------------------------------------------------
// NamedMutex

std::unique_ptr<NamedMutex> NamedMutex::create(const fs::path& stateRoot, std::u16string_view name,
                                               Outcome& outcome, std::error_code* error) {
    // Failed is set first, so every return that is neither Created nor AlreadyExists reports
    // failure.
    outcome = Outcome::Failed;
    std::error_code failure;
    const auto file = mutexFileName(name);
    if (!file)
        failure = std::make_error_code(std::errc::invalid_argument);
    const fs::path folder = stateRoot / "run";
    if (!failure)
        failure = prepareRunFolder(folder);
    int fd = -1;
    if (!failure) {
        // The lock file stays when the mutex is released: removing it could
        // let two processes hold locks on two different files of one name.
        fd = ::open((folder / *file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            failure = {errno, std::generic_category()};
    }
    // Non-blocking exclusive lock: a holder on any other open of this file, in this process or
    // another, makes it fail with EWOULDBLOCK.
    if (!failure && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK) {
            outcome = Outcome::AlreadyExists;
            // Being held elsewhere is an outcome, not an error, so *error is left untouched.
            return nullptr;
        }
        failure = {lockError, std::generic_category()};
    }
    if (failure) {
        if (error)
            *error = failure;
        return nullptr;
    }
    // For whoever looks at the folder: who holds it.
    const std::string owner = std::to_string(::getpid()) + "\n";
    // Truncating first means a longer pid left by an earlier holder does not remain. A failure
    // here does not affect the lock.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, owner.data(), owner.size(), 0);
    }
    outcome = Outcome::Created;
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}

bool NamedMutex::exists(const fs::path& stateRoot, std::u16string_view name) {
    const auto file = mutexFileName(name);
    if (!file)
        return false;
    const int fd = ::open((stateRoot / "run" / *file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A shared lock attempt fails with EWOULDBLOCK only while someone holds the exclusive lock; if
    // it succeeds, close releases it again.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) {
        // Emptying the file removes the pid before close releases the lock; the file itself stays,
        // as create requires.
        [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
        ::close(fd_);
    }
}

// ---------------------------------------------------------------------------
// SessionWindow

SessionWindow::SessionWindow(Session& session, WindowHandle handle, std::u16string className,
                             std::u16string caption, QObject* parent)
    : QObject(parent), session_(session), handle_(handle), className_(std::move(className)),
      caption_(std::move(caption)) {}

SessionWindow::~SessionWindow() {
    // Leaving the session's list comes first, so sendMessage stops delivering locally to a window
    // that is being destroyed.
    session_.removeLocal(this);
    if (server_)
        server_->close();
    if (lockFd_ >= 0) {
        // The files are unlinked while the lock is still held, info and socket before the lock
        // file. Closing lockFd_ afterwards releases a lock whose file has no name left.
        removeWindowFiles(windowFiles(session_.runFolder(), handle_));
        ::close(lockFd_);
    }
}

void SessionWindow::start() {
    const fs::path folder = session_.runFolder();
    // Every failure below leaves error_ set and registered_ false. A lock already taken stays in
    // lockFd_, so the destructor removes the files.
    error_ = prepareRunFolder(folder);
    if (error_)
        return;
    const auto files = windowFiles(folder, handle_);
    // Order: the lock (the window exists), the socket, then the description
    // (the window can be found). Removal goes the other way round.
    lockFd_ = createLockedFile(files.lock, QByteArray::number(qint64(::getpid())) + "\n", false);
    // With replace false, createLockedFile never overwrites an existing lock, so a colliding
    // handle fails here instead of taking over another window's files.
    if (lockFd_ < 0) {
        // Uses the errno left by the failed call inside createLockedFile, or EIO when it left
        // none.
        error_ = {errno ? errno : EIO, std::generic_category()};
        return;
    }
    server_ = new QLocalServer(this);
    // UserAccessOption restricts the socket file to our user; acceptConnections also checks each
    // peer's uid.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(files.socket.string()))) {
        error_ = std::make_error_code(std::errc::address_not_available);
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SessionWindow::acceptConnections);
    if (!publish()) {
        error_ = std::make_error_code(std::errc::io_error);
        return;
    }
    // Only a fully published window is listed as local and can republish its caption.
    registered_ = true;
    session_.addLocal(this);
}

bool SessionWindow::publish() {
    QJsonObject object;
    object.insert("class", QString::fromStdU16String(className_));
    object.insert("caption", QString::fromStdU16String(caption_));
    object.insert("pid", qint64(::getpid()));
    // findWindow uses this timestamp to prefer the most recently registered of several matching
    // windows.
    object.insert("registered", qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()));
    const auto files = windowFiles(session_.runFolder(), handle_);
    // Each publish swaps in the whole description, so setCaption can republish while others read.
    // The returned lock is closed at once because liveness rests on the .lock file.
    const int fd = createLockedFile(files.info, QJsonDocument(object).toJson(), true);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool SessionWindow::setCaption(std::u16string_view caption) {
    // The old caption is kept so it can be restored if republishing fails, keeping caption_ and
    // the published file in step.
    const std::u16string before = caption_;
    caption_ = caption;
    // Before start succeeds the caption is only stored; a later successful start publishes it.
    if (!registered_)
        return false;
    if (!publish()) {
        caption_ = before;
        return false;
    }
    return true;
}

void SessionWindow::setMessageHandler(MessageHandler handler) {
    handler_ = std::move(handler);
}

void SessionWindow::acceptConnections() {
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Peers of another uid are aborted before anything is read from them.
        if (!peerIsOwnUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The timer's context is the socket, so the timer is dropped if the socket is deleted
        // first; otherwise it aborts the connection after kIdleConnectionMs.
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        // Data that arrived before readyRead was connected raises no signal, so it is read here.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SessionWindow::readFrom(QLocalSocket* socket) {
    // Fewer than 32 bytes: the next readyRead brings the rest.
    if (socket->bytesAvailable() < qint64(kRequestSize))
        return;
    const QByteArray data = socket->read(kRequestSize);
    const auto* frame = reinterpret_cast<const uint8_t*>(data.constData());
    const uint32_t kind = get<uint32_t>(frame + 4);
    if (get<uint32_t>(frame) != kFrameMagic ||
        (kind != kPosted && kind != kSent && kind != kActivate)) {
        socket->abort();
        return;
    }
    // One frame per connection: the sender is done once it is read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (kind == kActivate) {
        socket->disconnectFromServer();
        emit activationRequested();
        return;
    }
    WindowMessage message;
    message.message = get<uint32_t>(frame + 8);
    message.wParam = get<uint64_t>(frame + 16);
    message.lParam = static_cast<int64_t>(get<uint64_t>(frame + 24));
    message.sent = kind == kSent;
    // A poster is released before the handler runs, so it never waits on the handler.
    if (!message.sent)
        socket->disconnectFromServer();
    // The handler may run a nested event loop or close windows; the socket
    // stays ours until we are done with it.
    QPointer<QLocalSocket> guard(socket);
    const int64_t result = deliver(message);
    // The answer is written only if the sender is still connected; otherwise the result is
    // dropped.
    if (message.sent && guard && guard->state() == QLocalSocket::ConnectedState) {
        uint8_t answer[kAnswerSize] = {};
        put<uint32_t>(answer, kFrameMagic);
        put<uint64_t>(answer + 8, static_cast<uint64_t>(result));
        guard->write(reinterpret_cast<const char*>(answer), kAnswerSize);
        guard->flush();
        guard->disconnectFromServer();
    }
}

int64_t SessionWindow::deliver(const WindowMessage& message) {
    // The signal goes out for every message, before the handler runs. Only the handler gives the
    // result, and it is 0 without one.
    emit messageReceived(message.message, message.wParam, message.lParam, message.sent);
    return handler_ ? handler_(message) : 0;
}

// ---------------------------------------------------------------------------
// Session

Session::Session(fs::path stateRoot, fs::path programFolder)
    : stateRoot_(std::move(stateRoot)), programFolder_(std::move(programFolder)) {}

Session::~Session() = default;

fs::path Session::runFolder() const {
    // NamedMutex uses the same stateRoot/run folder, so mutex and window files share its 0700
    // check.
    return stateRoot_ / "run";
}

std::unique_ptr<SessionWindow> Session::registerWindow(std::u16string_view className,
                                                       std::u16string_view caption,
                                                       QObject* parent) {
    std::unique_ptr<SessionWindow> window(new SessionWindow(
        *this, newHandle(), std::u16string(className), std::u16string(caption), parent));
    // The window is returned even if start failed; it then records the error and is neither listed
    // locally nor findable.
    window->start();
    return window;
}

WindowHandle Session::findWindow(std::u16string_view className, std::u16string_view caption) const {
    const fs::path folder = runFolder();
    // An empty class or caption matches anything; non-empty ones are compared case-folded.
    const std::u16string wantedClass = foldCase(className);
    const std::u16string wantedCaption = foldCase(caption);
    WindowHandle found = kNoWindow;
    qint64 newest = 0;
    std::error_code ec;
    // An error opening or stepping through the folder ends the scan with whatever was found so
    // far; a missing folder gives kNoWindow.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::optional<WindowHandle> handle;
        // A handle is recognised from any of its three files, so leftovers without a .info are
        // cleaned up too.
        for (const char* suffix : {".lock", ".info", ".sock"})
            if (!handle)
                handle = handleOfFile(name, suffix);
        if (!handle)
            continue;
        const auto files = windowFiles(folder, *handle);
        const Liveness liveness = windowLiveness(files.lock);
        // Whoever notices a dead window first removes its files; meeting the same handle again
        // through another file then finds it Missing.
        if (liveness == Liveness::Dead) {
            removeWindowFiles(files);
            continue;
        }
        if (liveness == Liveness::Missing) {
            // A lock file is made first and removed last, so whatever is
            // left without one belongs to a window that is gone.
            ::unlink(files.info.c_str());
            ::unlink(files.socket.c_str());
            continue;
        }
        // Each live window is matched once, through its .info entry.
        if (!name.ends_with(".info"))
            continue;
        const auto info = readInfo(files.info);
        if (!info)
            continue; // being written, or not ours
        if (!wantedClass.empty() && foldCase(info->className) != wantedClass)
            continue;
        if (!wantedCaption.empty() && foldCase(info->caption) != wantedCaption)
            continue;
        // The largest registered time wins, and the first match is taken even if its time is 0.
        // Example: two matches registered at 100 and 250 give the second.
        if (found == kNoWindow || info->registered > newest) {
            found = *handle;
            newest = info->registered;
        }
    }
    return found;
}

bool Session::isWindow(WindowHandle window) const {
    if (window == kNoWindow)
        return false;
    const auto files = windowFiles(runFolder(), window);
    // Missing and Dead both mean no window, and its leftover files are removed.
    if (windowLiveness(files.lock) == Liveness::Alive)
        return true;
    removeWindowFiles(files);
    return false;
}

MessageStatus Session::postMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                   int64_t lParam) const {
    return postFrame(window, kPosted, message, wParam, lParam);
}

SendResult Session::sendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                int64_t lParam, std::chrono::milliseconds timeLimit) const {
    SendResult result;
    // A handle that is not alive gets the SendResult as default-constructed.
    if (!isWindow(window))
        return result;
    if (SessionWindow* local = localWindow(window)) {
        // A window on this very thread is called directly. Going through its socket would block
        // this thread in read while the window needs this thread's event loop to answer, so the
        // call could only end at the deadline.
        if (local->thread() == QThread::currentThread()) {
            result.status = MessageStatus::Ok;
            result.result = local->deliver(WindowMessage{message, wParam, lParam, true});
            return result;
        }
    }
    // One deadline covers connecting, writing and waiting for the answer.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    Connection connection;
    result.status = connection.open(windowFiles(runFolder(), window).socket, deadline);
    if (result.status != MessageStatus::Ok)
        return result;
    uint8_t frame[kRequestSize];
    encodeRequest(frame, kSent, message, wParam, lParam);
    if (!connection.write(frame, kRequestSize)) {
        result.status = MessageStatus::Failed;
        return result;
    }
    uint8_t answer[kAnswerSize];
    result.status = connection.read(answer, kAnswerSize, deadline);
    if (result.status != MessageStatus::Ok)
        return result;
    // An answer without the magic is reported as Failed and its result ignored.
    if (get<uint32_t>(answer) != kFrameMagic) {
        result.status = MessageStatus::Failed;
        return result;
    }
    result.result = static_cast<int64_t>(get<uint64_t>(answer + 8));
    return result;
}

MessageStatus Session::bringToFront(WindowHandle window) const {
    return postFrame(window, kActivate, 0, 0, 0);
}

// A request that wants no answer. Posting never waits for the receiver; only
// a full backlog gets a moment before the request is given up.
MessageStatus Session::postFrame(WindowHandle window, uint32_t kind, uint32_t message,
                                 uint64_t wParam, int64_t lParam) const {
    if (!isWindow(window))
        return MessageStatus::NoWindow;
    Connection connection;
    // Connecting gets at most 200 ms, used only to retry a full backlog.
    const auto status =
        connection.open(windowFiles(runFolder(), window).socket,
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    if (status != MessageStatus::Ok)
        return status;
    uint8_t frame[kRequestSize];
    encodeRequest(frame, FrameKind(kind), message, wParam, lParam);
    return connection.write(frame, kRequestSize) ? MessageStatus::Ok : MessageStatus::Failed;
}

std::error_code Session::startProgram(std::u16string_view fileName,
                                      const std::vector<std::u16string>& args,
                                      const fs::path& workingFolder) const {
    // Only a program of our own folder, named by its bare file name.
    if (fileName.empty() || fileName == u"." || fileName == u".." ||
        fileName.find_first_of(u"/\\") != std::u16string_view::npos ||
        fileName.find(u'\0') != std::u16string_view::npos)
        return std::make_error_code(std::errc::invalid_argument);
    std::optional<fs::path> program;
    // A name ending in .exe first tries the name without it: "Tool.exe" runs programFolder_/Tool
    // when that is an executable file, else programFolder_/Tool.exe.
    if (endsWithExe(fileName)) {
        const auto ours = programFolder_ / toUtf8(fileName.substr(0, fileName.size() - 4));
        if (isExecutableFile(ours))
            program = ours;
    }
    if (!program) {
        const auto asWritten = programFolder_ / toUtf8(fileName);
        std::error_code ec;
        if (!fs::exists(asWritten, ec))
            return std::make_error_code(std::errc::no_such_file_or_directory);
        if (!isExecutableFile(asWritten))
            return std::make_error_code(std::errc::permission_denied);
        program = asWritten;
    }
    std::vector<std::string> arguments;
    for (const auto& arg : args) {
        // Arguments become C strings for execve, where an embedded null would cut them short, so
        // such arguments are refused.
        if (arg.find(u'\0') != std::u16string::npos)
            return std::make_error_code(std::errc::invalid_argument);
        arguments.push_back(toUtf8(arg));
    }
    return startDetached(*program, arguments,
                         workingFolder.empty() ? programFolder_ : workingFolder);
}

bool Session::openUrl(std::u16string_view url) const {
    const std::u16string folded = foldCase(url);
    // Only http and https addresses are opened, with the scheme matched case-insensitively.
    const bool web = folded.starts_with(u"http://") || folded.starts_with(u"https://");
    if (!web)
        return false;
    // Control characters, space and DEL are refused anywhere, so the address always reaches the
    // opener as a single argument.
    for (const char16_t c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;
    const std::string text = toUtf8(url);
    // A set opener replaces the xdg-open lookup entirely.
    if (urlOpener_)
        return urlOpener_(text);
    const auto opener = findInPath("xdg-open");
    // True once xdg-open is found on PATH and exec succeeds; its handling of the address is not
    // waited for.
    return opener && !startDetached(*opener, {text}, {});
}

void Session::setUrlOpener(UrlOpener opener) {
    urlOpener_ = std::move(opener);
}

SessionWindow* Session::localWindow(WindowHandle window) const {
    // local_ is guarded because windows can be added and removed on threads other than the
    // caller's.
    std::lock_guard lock(localMutex_);
    for (SessionWindow* candidate : local_)
        if (candidate->handle() == window)
            return candidate;
    return nullptr;
}

void Session::addLocal(SessionWindow* window) {
    std::lock_guard lock(localMutex_);
    local_.push_back(window);
}

void Session::removeLocal(SessionWindow* window) {
    std::lock_guard lock(localMutex_);
    // Erase-remove drops every entry for the window, so one added twice is still fully removed.
    local_.erase(std::remove(local_.begin(), local_.end(), window), local_.end());
}

} // namespace velkoran::platform
