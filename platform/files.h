// Files and folders: the state root, the Documents folder, the program
// folder, and writes that never leave half a file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace velkoran::platform {

// The folder separator of stored paths on this platform. Stored folders end
// with it whenever they are not empty.
inline constexpr char16_t kPathDelimiter = u'/';

// Where a program finds its machine state. Programs take it from the
// environment in main; tests give each case folders of its own.
struct Locations {
    std::filesystem::path stateRoot; // registry hives, device sockets, run files
    std::filesystem::path documents; // the user's Documents folder
    std::filesystem::path programFolder;

    // VELKORAN_ROOT (default $XDG_DATA_HOME/velkoran, then ~/.local/share/velkoran),
    // VELKORAN_DOCUMENTS (default the XDG Documents folder, then ~/Documents),
    // and the folder of the running executable.
    static Locations fromEnvironment();
};

std::filesystem::path defaultStateRoot();
// The Documents folder, created (mode 0700, with any missing parent) when it
// does not exist yet, as the system always has one. `error` tells why it
// could not be created; the path is returned either way.
std::filesystem::path defaultDocumentsFolder(std::error_code& error);
std::filesystem::path defaultDocumentsFolder();
std::filesystem::path runningProgramFolder();

// A stored folder with the delimiter at its end (an empty folder stays empty).
inline std::u16string withTrailingDelimiter(std::u16string folder) {
    if (!folder.empty() && folder.back() != kPathDelimiter)
        folder += kPathDelimiter;
    return folder;
}

// Conversions between stored UTF-16 paths and filesystem paths.
std::filesystem::path toPath(std::u16string_view text);
std::u16string fromPath(const std::filesystem::path& path);

bool directoryExists(const std::filesystem::path& path);
bool fileExists(const std::filesystem::path& path);

// Whether two paths name one file as the file system sees it: the same file
// (through links, or another spelling) when both exist, else the same path
// once the folders that exist are resolved.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Creates the last level of a folder only, as CreateDirectory does: fails when
// the parent is missing. An existing folder is a failure with
// errc::file_exists, like the system call.
std::error_code createDirectory(const std::filesystem::path& path);

// Reads a whole file. An unreadable or missing file gives an error and no data.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path,
                                             std::error_code& error);

// Replaces a file with new content atomically: a temporary file in the same
// folder is written, flushed to disk and renamed over the target, so a crash
// leaves the old or the new content, never a mix. A new file gets `mode`; a
// replaced one keeps its own. A target the user may not write is refused
// with permission_denied (a file without any write bit, like one with the
// read-only attribute, is refused even for root), a folder with
// is_a_directory.
std::error_code replaceFileAtomically(const std::filesystem::path& path,
                                      std::span<const uint8_t> data, unsigned mode = 0644);

// Removes the temporaries that replaceFileAtomically left beside `path` when
// the process writing them died before its rename. Temporaries of processes
// still running are left alone. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& path);

} // namespace velkoran::platform
