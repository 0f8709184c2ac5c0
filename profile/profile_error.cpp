/*
 * Turns a TProfileError into English text. codeText words the code from the fields that code
 * carries, and ProfileErrorText puts a prefix in front that names the action and, when the index
 * can be trusted, the stored profile. Paths are quoted after conversion to UTF-8, and profile
 * indexes are numbered from 1 in the text. operator<< streams the same text, so a test message
 * that streams an error reads like the command-line output.
 */
#include "profile/profile_error.h"

#include "platform/text.h"

#include <ostream>
#include <system_error>

namespace {

// Paths are UTF-16 and are converted to UTF-8 before quoting; the quotes keep an empty path or one
// with spaces visible in the sentence.
std::string quoted(const std::u16string& text) {
    return "\"" + velkoran::platform::toUtf8(text) + "\"";
}

// An errno of 0 means the failing call gave no code, so the text falls back to "unknown error"
// instead of the category's message for 0.
std::string systemText(int error) {
    return error ? std::generic_category().message(error) : std::string("unknown error");
}

// Stored profile indexes are 0-based but the text counts from 1, so index 2 reads "profile 3".
std::string profileName(int index) {
    return "profile " + std::to_string(index + 1);
}

// Each case reads only the fields that the header lists for its code, and None gives an empty
// string.
std::string codeText(const TProfileError& e) {
    using C = TProfileErrorCode;
    switch (e.code) {
    case C::None:
        return {};
    case C::Cancelled:
        return "the operation was cancelled";
    case C::NoRootKey:
        return "no registry root key is set";
    case C::NoKeyPath:
        return "no registry key path is set";
    case C::NoValueName:
        return "no registry value name is set";
    case C::NoFolder:
        // An empty path means the store itself has no folder; a non-empty one is the given path
        // that names none.
        return e.path.empty() ? "no folder is set"
                              : "the path " + quoted(e.path) + " names no folder";
    case C::NoFileName:
        return "the path " + quoted(e.path) + " names no file";
    case C::InvalidSize:
        return "the stream size cannot be set";
    case C::FolderMissing:
        return "the folder " + quoted(e.path) + " does not exist";
    case C::CannotCreateFolder:
        return "cannot create the folder " + quoted(e.path) + ": " + systemText(e.systemError);
    case C::RegistryKeyFailed:
        return "cannot open the registry key " + quoted(e.path) + ": " +
               velkoran::platform::toString(e.registryStatus);
    case C::RegistryValueMissing:
        return "the registry value " + quoted(e.path) + " does not exist";
    case C::RegistryReadFailed:
        return "cannot read the registry value " + quoted(e.path) + ": " +
               velkoran::platform::toString(e.registryStatus);
    case C::RegistryWriteFailed:
        return "cannot write the registry value " + quoted(e.path) + ": " +
               velkoran::platform::toString(e.registryStatus);
    case C::WrongSize:
        return "the registry value " + quoted(e.path) + " holds " + std::to_string(e.size) +
               " bytes, not " + std::to_string(e.expectedSize);
    case C::FileMissing:
        return "the file " + quoted(e.path) + " does not exist";
    case C::ReadFailed:
        return "cannot read " + quoted(e.path) + ": " + systemText(e.systemError);
    case C::WriteFailed:
        return "cannot write " + quoted(e.path) + ": " + systemText(e.systemError);
    case C::ReadOnlyTarget:
        return quoted(e.path) + " is read-only or may not be replaced (" +
               systemText(e.systemError) + ")";
    case C::ModeOutOfRange:
        return "mode " + std::to_string(e.modeIndex) + " is out of range";
    case C::ModeProfileOutOfRange:
        // The mode is numbered from 1 but the profile index is shown raw, because an out-of-range
        // index has no profile number: mode 1 with index 12 reads "Mode2 is served by stored
        // profile index 12, which is out of range".
        return "Mode" + std::to_string(e.modeIndex + 1) + " is served by stored profile index " +
               std::to_string(e.profileIndex) + ", which is out of range";
    case C::ProfileOutOfRange:
        return "stored profile index " + std::to_string(e.profileIndex) + " is out of range";
    case C::NameTooLong:
        return "the file name " + quoted(e.path) + " is longer than " +
               std::to_string(e.expectedSize) + " characters";
    case C::FolderTooLong:
        return "the folder " + quoted(e.path) + " is too long to be stored";
    case C::FileInUseByOtherProfile:
        return quoted(e.path) + " is already the file of " + profileName(e.otherProfileIndex);
    case C::UnreadableAtStartup:
        return quoted(e.path) +
               " could not be read at start-up and is kept as it is; load it, save the "
               "profile under another name or reset it first";
    }
    // Reached only for a value outside the named enumerators, such as one cast from an integer;
    // every named code returns inside the switch.
    return "unknown error";
}

} // namespace

std::string ProfileErrorText(const TProfileError& e) {
    if (!e)
        return {};
    // The profile is named only when an index is set and the code is not itself about that index
    // being out of range; otherwise index 12 would be printed as "profile 13", a profile that does
    // not exist.
    const bool known = e.profileIndex >= 0 && e.code != TProfileErrorCode::ProfileOutOfRange &&
                       e.code != TProfileErrorCode::ModeProfileOutOfRange;
    const std::string which = known ? profileName(e.profileIndex) : "the profile";
    std::string prefix;
    switch (e.action) {
    case TProfileErrorAction::None:
        // With no action, a prefix appears only for a known profile, as in "profile 1: ";
        // otherwise the code's text stands alone.
        if (known)
            prefix = which + ": ";
        break;
    case TProfileErrorAction::LoadProfile:
        prefix = "cannot load " + which + ": ";
        break;
    case TProfileErrorAction::SaveProfileToFile:
        prefix = "cannot save " + which + " to its file: ";
        break;
    case TProfileErrorAction::SaveProfileToRegistry:
        prefix = "cannot save " + which + " to the registry: ";
        break;
    // Group settings belong to no single profile, so this prefix never uses `which`.
    case TProfileErrorAction::SaveGroupSettings:
        prefix = "cannot save the group settings: ";
        break;
    }
    // For example, action SaveProfileToFile, profileIndex 2 and code ReadOnlyTarget give "cannot
    // save profile 3 to its file: " followed by the quoted path and "is read-only or may not be
    // replaced (...)".
    return prefix + codeText(e);
}

std::ostream& operator<<(std::ostream& out, const TProfileError& error) {
    return out << ProfileErrorText(error);
}
