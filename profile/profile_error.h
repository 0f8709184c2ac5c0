// Why an operation of a profile store or of the profile manager failed, as a
// code with its arguments. Windows word it through tr from the code and the
// arguments; ProfileErrorText gives the English text of velkoranctl.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <iosfwd>
#include <string>

enum class TProfileErrorCode {
    None,
    Cancelled,               // a before-event of the store said no
    NoRootKey,               // the store has no usable registry root key
    NoKeyPath,               // the store has no registry key path
    NoValueName,             // the store has no registry value name
    NoFolder,                // path: the store, or the given path, names no folder
    NoFileName,              // path: the given path names no file
    InvalidSize,             // size: a negative size, or a store without Size
    FolderMissing,           // path: the folder does not exist
    CannotCreateFolder,      // path, systemError
    RegistryKeyFailed,       // path (key path), registryStatus
    RegistryValueMissing,    // path (value name)
    RegistryReadFailed,      // path (value name), registryStatus
    RegistryWriteFailed,     // path (value name), registryStatus
    WrongSize,               // path (value name), size, expectedSize
    FileMissing,             // path
    ReadFailed,              // path, systemError
    WriteFailed,             // path, systemError
    ReadOnlyTarget,          // path, systemError: the user may not replace the file
    ModeOutOfRange,          // modeIndex
    ModeProfileOutOfRange,   // modeIndex, profileIndex: the mode's stored profile
    ProfileOutOfRange,       // profileIndex
    NameTooLong,             // path (the name), expectedSize (the longest allowed)
    FolderTooLong,           // path
    FileInUseByOtherProfile, // path, otherProfileIndex
    UnreadableAtStartup,     // path, profileIndex: kept safe until the user acts
};

// What the profile manager was doing when a store failed.
enum class TProfileErrorAction {
    None,
    LoadProfile,
    SaveProfileToFile,
    SaveProfileToRegistry,
    SaveGroupSettings,
};

struct TProfileError {
    TProfileErrorCode code = TProfileErrorCode::None;
    TProfileErrorAction action = TProfileErrorAction::None;
    int profileIndex = -1;      // stored profile 0..4 concerned, -1 for none
    int modeIndex = -1;         // mode 0..1 concerned, -1 for none
    int otherProfileIndex = -1; // the stored profile already using the file
    std::u16string path;        // file, folder, registry key path or value name
    int systemError = 0;        // errno of the failed file call
    velkoran::platform::RegStatus registryStatus = velkoran::platform::RegStatus::Ok;
    uint64_t size = 0;
    uint64_t expectedSize = 0;

    explicit operator bool() const { return code != TProfileErrorCode::None; }
};

// The English text, e.g. `cannot save profile 3 to its file: "/x/y.PFX" is
// read-only`. Empty for no error.
std::string ProfileErrorText(const TProfileError& error);
std::ostream& operator<<(std::ostream& out, const TProfileError& error);
