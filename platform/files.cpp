/*
 * Finds the program's standard folders from the environment and XDG settings, and wraps POSIX file
 * calls so they report a std::error_code. defaultStateRoot, defaultDocumentsFolder and
 * runningProgramFolder feed Locations::fromEnvironment; the Documents lookup goes from
 * VELKORAN_DOCUMENTS to user-dirs.dirs to ~/Documents and creates the folder when missing.
 * replaceFileAtomically writes a uniquely named temporary beside the target and renames it over
 * the target. removeStaleTemporaries deletes such temporaries whose writing process is gone,
 * finding them through the naming that temporaryPrefix gives both.
 */
#include "platform/files.h"

#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velkoran::platform {

namespace {

// An unset variable and one set to the empty string both give an empty result, so callers treat
// them alike.
std::string envOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path homeFolder() {
    std::string home = envOrEmpty("HOME");
    // Without a usable HOME, every path derived from it lands under /tmp.
    return home.empty() ? fs::path("/tmp") : fs::path(home);
}

// The Documents entry of ~/.config/user-dirs.dirs, as xdg-user-dir reads it.
std::optional<fs::path> xdgDocumentsFromUserDirs() {
    std::string configHome = envOrEmpty("XDG_CONFIG_HOME");
    fs::path config = configHome.empty() ? homeFolder() / ".config" : fs::path(configHome);
    std::ifstream in(config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test: only lines that begin with the key count.
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        const std::string homeVar = "$HOME";
        // Example: with HOME=/home/u, "$HOME/Docs" becomes /home/u/Docs.
        if (value.rfind(homeVar, 0) == 0)
            value = homeFolder().string() + value.substr(homeVar.size());
        // Relative values are skipped and the search goes on; the first absolute value wins, and a
        // missing file ends the loop at once.
        if (!value.empty() && value.front() == '/')
            return fs::path(value);
    }
    return std::nullopt;
}

} // namespace

// Order: VELKORAN_ROOT as given, then $XDG_DATA_HOME/velkoran, then ~/.local/share/velkoran.
fs::path defaultStateRoot() {
    std::string root = envOrEmpty("VELKORAN_ROOT");
    if (!root.empty())
        return fs::path(root);
    std::string dataHome = envOrEmpty("XDG_DATA_HOME");
    fs::path base = dataHome.empty() ? homeFolder() / ".local" / "share" : fs::path(dataHome);
    return base / "velkoran";
}

namespace {

// Creates every missing level of a folder with `mode`; levels that exist are
// left as they are.
std::error_code createFolders(const fs::path& path, unsigned mode) {
    fs::path built;
    // Iterating a path yields its levels, so /home/u/Docs tries mkdir on /, /home, /home/u and
    // /home/u/Docs in turn; EEXIST on the existing ones is expected.
    for (const fs::path& part : path) {
        built /= part;
        if (::mkdir(built.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return std::error_code(errno, std::generic_category());
    }
    // EEXIST also comes back when a level is a plain file, so this final check turns that case
    // into not_a_directory.
    return directoryExists(path) ? std::error_code()
                                 : std::make_error_code(std::errc::not_a_directory);
}

fs::path lookUpDocumentsFolder() {
    std::string docs = envOrEmpty("VELKORAN_DOCUMENTS");
    if (!docs.empty())
        return fs::path(docs);
    if (auto fromUserDirs = xdgDocumentsFromUserDirs())
        return *fromUserDirs;
    return homeFolder() / "Documents";
}

} // namespace

fs::path defaultDocumentsFolder(std::error_code& error) {
    fs::path folder = lookUpDocumentsFolder();
    // Cleared first so that a folder which already exists reports no error.
    error.clear();
    if (!directoryExists(folder))
        error = createFolders(folder, 0700);
    return folder;
}

fs::path defaultDocumentsFolder() {
    std::error_code ignored; // whoever writes into it next reports the failure
    return defaultDocumentsFolder(ignored);
}

fs::path runningProgramFolder() {
    std::error_code ec;
    // The /proc link names the executable itself; when it cannot be read, the working directory is
    // used instead, and if that fails too the result is an empty path.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path(ec);
    return exe.parent_path();
}

Locations Locations::fromEnvironment() {
    return Locations{defaultStateRoot(), defaultDocumentsFolder(), runningProgramFolder()};
}

fs::path toPath(std::u16string_view text) {
    return fs::path(toUtf8(text));
}

std::u16string fromPath(const fs::path& path) {
    return fromUtf8(path.string());
}

bool directoryExists(const fs::path& path) {
    std::error_code ec;
    // A missing path or a failed lookup counts as false rather than throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool sameFile(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty())
        return false;
    std::error_code ea, eb;
    const bool existsA = fs::exists(a, ea), existsB = fs::exists(b, eb);
    if (existsA && existsB) {
        std::error_code ec;
        // Both exist: compared by device and inode, so links and other spellings of one file
        // match.
        return fs::equivalent(a, b, ec);
    }
    if (existsA != existsB)
        return false;
    // Neither exists: resolved absolute paths are compared, so "x/../y" and "y" match; if
    // resolving fails, the lexical forms are compared instead.
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    if (ea || eb)
        return a.lexically_normal() == b.lexically_normal();
    return ca == cb;
}

std::error_code createDirectory(const fs::path& path) {
    if (path.empty())
        return std::make_error_code(std::errc::invalid_argument);
    // Mode 0755 is reduced by the umask; a missing parent gives ENOENT and an existing entry
    // EEXIST.
    if (::mkdir(path.c_str(), 0755) != 0)
        return std::error_code(errno, std::generic_category());
    return {};
}

std::optional<std::vector<uint8_t>> readFile(const fs::path& path, std::error_code& error) {
    error.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    struct stat st {};
    // Folders and other non-regular files are refused before any read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                         : std::errc::invalid_argument);
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    // The size only reserves space; reading goes on to end of file, so a file that changes size or
    // reports 0 is still read whole.
    data.reserve(static_cast<std::size_t>(st.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::error_code(errno, std::generic_category());
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.insert(data.end(), buffer, buffer + n);
    }
    ::close(fd);
    return data;
}

namespace {

// Temporaries are named "." + file name + "." + pid + "." + random + ".tmp".
std::string temporaryPrefix(const fs::path& path) {
    // For /d/a.txt this is ".a.txt.", so a temporary looks like /d/.a.txt.1234.987654321.tmp.
    return "." + path.filename().string() + ".";
}

} // namespace

std::size_t removeStaleTemporaries(const fs::path& path) {
    const std::string prefix = temporaryPrefix(path);
    const std::string suffix = ".tmp";
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    std::size_t removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Example: .a.txt.1234.987654321.tmp passes; its middle is 1234.987654321, the first dot
        // is at index 4 and the pid is 1234.
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string middle =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const std::size_t dot = middle.find('.');
        // The middle must be only digits and dots, with a non-empty pid before the first dot, so
        // other files beside the target are left alone.
        if (dot == 0 || dot == std::string::npos ||
            middle.find_first_not_of("0123456789.") != std::string::npos)
            continue;
        const long pid = std::strtol(middle.substr(0, dot).c_str(), nullptr, 10);
        // Our own pid is skipped because this process may be writing one of these temporaries
        // right now.
        if (pid <= 0 || pid > INT_MAX || pid == ::getpid())
            continue;
        // Signal 0 only probes: ESRCH alone shows the process is gone, while EPERM means it exists
        // under another user.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue; // still running, or not ours to judge
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}

std::error_code replaceFileAtomically(const fs::path& path, std::span<const uint8_t> data,
                                      unsigned mode) {
    auto fail = [](int err) { return std::error_code(err, std::generic_category()); };
    if (path.empty() || !path.has_filename())
        return std::make_error_code(std::errc::invalid_argument);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The temporary name is unique per process and call, so two programs saving
    // the same file at once never write into each other's temporary.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // The pid and the low 32 bits of a random number form the middle that removeStaleTemporaries
    // parses.
    const fs::path temp = folder / (temporaryPrefix(path) + std::to_string(::getpid()) + "." +
                                    std::to_string(rng() & 0xFFFFFFFF) + ".tmp");
    // A target the user may not write is refused, as the system refuses to
    // replace a read-only file; one that may be replaced keeps its mode.
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode))
            return std::make_error_code(std::errc::is_a_directory);
        // No write bit at all is the read-only attribute, which binds even
        // the administrator (root passes access() regardless).
        if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return std::make_error_code(std::errc::permission_denied);
        if (::access(path.c_str(), W_OK) != 0)
            return fail(errno);
        // Only the permission bits are kept; fchmod below sets them exactly on the replacement.
        mode = target.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    // O_EXCL makes open fail rather than reuse an entry that already has the temporary's name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(errno);
    const uint8_t* p = data.data();
    std::size_t left = data.size();
    // write may accept fewer bytes than asked, so the loop advances by what was written until
    // nothing is left.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // open applied the umask, so fchmod sets the mode exactly; fsync puts the data on disk before
    // the rename can make it visible under the target's name.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(err);
    }
    ::close(fd);
    // Within one folder, rename replaces the target in one step; on failure the temporary is
    // removed and the target is untouched.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(err);
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not fail the call, since the file is already
    // in place.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

} // namespace velkoran::platform
