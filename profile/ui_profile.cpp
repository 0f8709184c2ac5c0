/*
 * TuiProfile holds a byte stream, FMemoryStream, and moves it between memory, a registry value and
 * a file. Each load or save first runs an optional before-event that may cancel, then checks its
 * target, then transfers the data. Only after a successful transfer does a load replace the
 * stream, and only then is the after-event run. Every failure goes through fail, which records a
 * failure kind and a TProfileError and returns false, leaving the stream as it was. Registry
 * transfers need a root key, FKeyPath and FFileName as the value name. File transfers join
 * FFilePath and FFileName or take a full path, and file writes go through replaceFileAtomically.
 */
#include "profile/ui_profile.h"

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>

using velkoran::platform::kPathDelimiter;
namespace platform = velkoran::platform;

namespace {

// The folder without its trailing delimiter, as the file system calls want it
// (the root folder keeps its delimiter).
std::u16string withoutDelimiter(std::u16string folder) {
    // Stops at one character so the root folder keeps its delimiter: "/a//" becomes "/a", while
    // "/" stays "/".
    while (folder.size() > 1 && folder.back() == kPathDelimiter)
        folder.pop_back();
    return folder;
}

} // namespace

// Cuts at the last delimiter and keeps it on the folder: "/a/b.PFX" gives "/a/" and "b.PFX". A
// path without a delimiter gives an empty folder, and a path ending in a delimiter gives an empty
// name.
void SplitFilePath(std::u16string_view path, std::u16string& folder, std::u16string& name) {
    const std::size_t cut = path.rfind(kPathDelimiter);
    if (cut == std::u16string_view::npos) {
        folder.clear();
        name = std::u16string(path);
        return;
    }
    folder = std::u16string(path.substr(0, cut + 1));
    name = std::u16string(path.substr(cut + 1));
}

TuiProfile::TuiProfile(platform::Registry& registry, TuiProfileVariant variant)
    : FRegistry(registry), FVariant(variant) {}

// Records the failure for lastFailure and lastError and returns false, so callers can write return
// fail(...) directly.
bool TuiProfile::fail(TuiProfileFailure kind, TProfileError error) {
    FLastFailure = kind;
    FLastError = std::move(error);
    return false;
}

namespace {

TProfileError error(TProfileErrorCode code, std::u16string path = {}) {
    TProfileError e;
    e.code = code;
    e.path = std::move(path);
    return e;
}

TProfileError registryError(TProfileErrorCode code, std::u16string path,
                            platform::RegStatus status) {
    TProfileError e = error(code, std::move(path));
    e.registryStatus = status;
    return e;
}

// Keeps only the numeric value of the error code; its category is dropped.
TProfileError systemError(TProfileErrorCode code, std::u16string path, std::error_code ec) {
    TProfileError e = error(code, std::move(path));
    e.systemError = ec.value();
    return e;
}

} // namespace

// bContinue starts true, so with no handler the operation goes ahead. A handler may set it to
// false and may also edit the stream.
bool TuiProfile::runBefore(const TBeforeEvent& event) {
    bool bContinue = true;
    if (event)
        event(FMemoryStream, bContinue);
    return bContinue;
}

void TuiProfile::runAfter(const TAfterEvent& event) {
    if (event)
        event(FMemoryStream);
}

// The same text returns true without checking the folder again. A value is stored with a trailing
// delimiter, so the same folder given without one is compared as different and checked again. On
// failure the old folder stays.
bool TuiProfile::SetFilePath(const std::u16string& value) {
    if (value == FFilePath)
        return true;
    if (!platform::directoryExists(platform::toPath(value)))
        return fail(TuiProfileFailure::Missing, error(TProfileErrorCode::FolderMissing, value));
    FFilePath = platform::withTrailingDelimiter(value);
    return true;
}

// TrayMonitor and negative sizes are both refused with InvalidSize. Otherwise the stream is
// truncated or grown, and growing fills the new bytes with zeros.
bool TuiProfile::SetSize(int64_t value) {
    if (FVariant == TuiProfileVariant::TrayMonitor)
        return fail(TuiProfileFailure::NotConfigured, error(TProfileErrorCode::InvalidSize));
    if (value < 0)
        return fail(TuiProfileFailure::NotConfigured, error(TProfileErrorCode::InvalidSize));
    if (value != FSize) {
        FSize = value;
        FMemoryStream.resize(static_cast<std::size_t>(value));
    }
    return true;
}

// The stream grows to Count when shorter but never shrinks, so bytes past Count keep their old
// content. Only ConfigurationProgram keeps FSize in step with the stream's size. A null buffer or
// a count of zero or less writes nothing and returns 0.
int TuiProfile::Write(const void* Buffer, int Count) {
    if (Count <= 0 || Buffer == nullptr)
        return 0;
    const auto count = static_cast<std::size_t>(Count);
    if (FMemoryStream.size() < count)
        FMemoryStream.resize(count);
    std::memcpy(FMemoryStream.data(), Buffer, count);
    if (FVariant == TuiProfileVariant::ConfigurationProgram)
        FSize = static_cast<int64_t>(FMemoryStream.size());
    return Count;
}

// Copies min(Count, stream size) bytes from the front and returns that count; the buffer past it
// is untouched.
int TuiProfile::Read(void* Buffer, int Count) const {
    if (Count <= 0 || Buffer == nullptr)
        return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(Count), FMemoryStream.size());
    if (count > 0)
        std::memcpy(Buffer, FMemoryStream.data(), count);
    return static_cast<int>(count);
}

// The checks run in this order, so with several settings missing the root key is reported first,
// then the key path, then the value name.
bool TuiProfile::checkRegistryTarget() {
    if (FRootKey != HKEY_CURRENT_USER && FRootKey != HKEY_LOCAL_MACHINE)
        return fail(TuiProfileFailure::NotConfigured, error(TProfileErrorCode::NoRootKey));
    if (FKeyPath.empty())
        return fail(TuiProfileFailure::NotConfigured, error(TProfileErrorCode::NoKeyPath));
    if (FFileName.empty())
        return fail(TuiProfileFailure::NotConfigured, error(TProfileErrorCode::NoValueName));
    return true;
}

namespace {

// Any root other than the local-machine hive maps to the current-user hive; checkRegistryTarget
// has already refused roots other than these two.
platform::Hive hiveOf(HKEY root) {
    return root == HKEY_LOCAL_MACHINE ? platform::Hive::LocalMachine : platform::Hive::CurrentUser;
}

} // namespace

// The before-event runs before the target check, so a cancel is reported even when the target is
// not configured.
bool TuiProfile::LoadStreamFromRegistry() {
    if (!runBefore(OnBeforeLoadFromRegistry))
        return fail(TuiProfileFailure::Cancelled, error(TProfileErrorCode::Cancelled, FFileName));
    if (!checkRegistryTarget())
        return false;
    platform::RegStatus status = platform::RegStatus::Ok;
    // The key is opened with create set, so an absent key is created and the load then fails on
    // the missing value.
    auto key = FRegistry.openKey(hiveOf(FRootKey), FKeyPath, /*create=*/true, &status);
    if (!key)
        return fail(TuiProfileFailure::Unreadable,
                    registryError(TProfileErrorCode::RegistryKeyFailed, FKeyPath, status));
    auto value = key->readBinary(FFileName);
    // An absent value is reported as Missing; any other read status is Unreadable with that
    // status.
    if (value.status == platform::RegStatus::NotFound)
        return fail(TuiProfileFailure::Missing,
                    error(TProfileErrorCode::RegistryValueMissing, FFileName));
    if (!value.ok())
        return fail(TuiProfileFailure::Unreadable,
                    registryError(TProfileErrorCode::RegistryReadFailed, FFileName, value.status));
    // Only TrayMonitor checks size: a 30964-byte value against a 109792-byte stream fails with
    // WrongSize, and the error records both sizes.
    if (FVariant == TuiProfileVariant::TrayMonitor && value.value.size() != FMemoryStream.size()) {
        TProfileError e = error(TProfileErrorCode::WrongSize, FFileName);
        e.size = value.value.size();
        e.expectedSize = FMemoryStream.size();
        return fail(TuiProfileFailure::WrongSize, std::move(e));
    }
    FMemoryStream = std::move(value.value);
    runAfter(OnAfterLoadFromRegistry);
    return true;
}

bool TuiProfile::SaveStreamToRegistry() {
    if (!runBefore(OnBeforeSaveToRegistry))
        return fail(TuiProfileFailure::Cancelled, error(TProfileErrorCode::Cancelled, FFileName));
    if (!checkRegistryTarget())
        return false;
    platform::RegStatus status = platform::RegStatus::Ok;
    // A key that cannot be opened or created counts as Unwritable on a save.
    auto key = FRegistry.openKey(hiveOf(FRootKey), FKeyPath, /*create=*/true, &status);
    if (!key)
        return fail(TuiProfileFailure::Unwritable,
                    registryError(TProfileErrorCode::RegistryKeyFailed, FKeyPath, status));
    status = key->writeBinary(FFileName, FMemoryStream);
    if (status != platform::RegStatus::Ok)
        return fail(TuiProfileFailure::Unwritable,
                    registryError(TProfileErrorCode::RegistryWriteFailed, FFileName, status));
    runAfter(OnAfterSaveToRegistry);
    return true;
}

bool TuiProfile::loadFileInto(const std::u16string& path) {
    std::error_code ec;
    // readFile yields no data on error. "No such file" becomes Missing, and every other error is
    // Unreadable with its system code.
    auto data = platform::readFile(platform::toPath(path), ec);
    if (!data) {
        if (ec == std::errc::no_such_file_or_directory)
            return fail(TuiProfileFailure::Missing, error(TProfileErrorCode::FileMissing, path));
        return fail(TuiProfileFailure::Unreadable,
                    systemError(TProfileErrorCode::ReadFailed, path, ec));
    }
    FMemoryStream = std::move(*data);
    return true;
}

bool TuiProfile::saveFileTo(const std::u16string& path) {
    const std::error_code ec = platform::replaceFileAtomically(
        platform::toPath(path),
        std::span<const uint8_t>(FMemoryStream.data(), FMemoryStream.size()));
    if (ec) {
        // Permission errors and a read-only file system become ReadOnlyTarget, and every other
        // error WriteFailed, both reported as Unwritable.
        const bool refused = ec == std::errc::permission_denied ||
                             ec == std::errc::operation_not_permitted ||
                             ec == std::errc::read_only_file_system;
        return fail(TuiProfileFailure::Unwritable,
                    systemError(refused ? TProfileErrorCode::ReadOnlyTarget
                                        : TProfileErrorCode::WriteFailed,
                                path, ec));
    }
    return true;
}

bool TuiProfile::LoadStreamFromFile() {
    if (!runBefore(OnBeforeLoadFromFile))
        return fail(TuiProfileFailure::Cancelled,
                    error(TProfileErrorCode::Cancelled, FFilePath + FFileName));
    if (FFilePath.empty())
        return fail(TuiProfileFailure::NotConfigured, error(TProfileErrorCode::NoFolder));
    // Adds the delimiter before joining, so a folder stored without one still gives a full path.
    FFilePath = platform::withTrailingDelimiter(FFilePath);
    const std::u16string path = FFilePath + FFileName;
    // The monitor's build goes straight to the read, which fails the same way.
    if (FVariant == TuiProfileVariant::ConfigurationProgram &&
        !platform::fileExists(platform::toPath(path)))
        return fail(TuiProfileFailure::Missing, error(TProfileErrorCode::FileMissing, path));
    // The stream changes only when the read succeeds.
    if (!loadFileInto(path))
        return false;
    runAfter(OnAfterLoadFromFile);
    return true;
}

// Checks that the file exists before the before-event, so a missing file is reported without
// running it. ConfigurationProgram checks again after the event. FFilePath and FFileName are not
// changed.
bool TuiProfile::LoadStreamFromFile(const std::u16string& strFilewithpath) {
    const auto missing = [&] {
        return fail(TuiProfileFailure::Missing,
                    error(TProfileErrorCode::FileMissing, strFilewithpath));
    };
    if (!platform::fileExists(platform::toPath(strFilewithpath)))
        return missing();
    if (!runBefore(OnBeforeLoadFromFile))
        return fail(TuiProfileFailure::Cancelled,
                    error(TProfileErrorCode::Cancelled, strFilewithpath));
    if (FVariant == TuiProfileVariant::ConfigurationProgram &&
        !platform::fileExists(platform::toPath(strFilewithpath)))
        return missing();
    if (!loadFileInto(strFilewithpath))
        return false;
    runAfter(OnAfterLoadFromFile);
    return true;
}

bool TuiProfile::SaveStreamToFile() {
    if (!runBefore(OnBeforeSaveToFile))
        return fail(TuiProfileFailure::Cancelled,
                    error(TProfileErrorCode::Cancelled, FFilePath + FFileName));
    // The event runs first, so a cancel is reported even with no folder set.
    if (FFilePath.empty())
        return fail(TuiProfileFailure::NotConfigured, error(TProfileErrorCode::NoFolder));
    FFilePath = platform::withTrailingDelimiter(FFilePath);
    if (!saveFileTo(FFilePath + FFileName))
        return false;
    runAfter(OnAfterSaveToFile);
    return true;
}

namespace {

// Creates the last level of a folder when it is missing. An error tells why
// that failed, with the failure kind.
TProfileError ensureFolder(const std::u16string& folder, TuiProfileFailure& kind) {
    // The kind starts as NotConfigured, which is what an empty folder reports; callers treat an
    // error that converts to false as success.
    kind = TuiProfileFailure::NotConfigured;
    if (folder.empty())
        return error(TProfileErrorCode::NoFolder);
    const auto path = platform::toPath(withoutDelimiter(folder));
    if (platform::directoryExists(path))
        return {};
    // Creates one level only. If creation fails but the folder exists afterwards, for example
    // because it was made meanwhile, the call still succeeds.
    const std::error_code ec = platform::createDirectory(path);
    if (ec && !platform::directoryExists(path)) {
        kind = TuiProfileFailure::Unwritable;
        return systemError(TProfileErrorCode::CannotCreateFolder, folder, ec);
    }
    return {};
}

} // namespace

// The folder is ensured before the before-event runs, so a cancelled save may still have created
// it. FFilePath and FFileName are not changed.
bool TuiProfile::SaveStreamToFile(const std::u16string& strFileWithPath) {
    std::u16string folder, name;
    SplitFilePath(strFileWithPath, folder, name);
    TuiProfileFailure kind;
    if (TProfileError e = ensureFolder(folder, kind))
        return fail(kind, std::move(e));
    if (!runBefore(OnBeforeSaveToFile))
        return fail(TuiProfileFailure::Cancelled,
                    error(TProfileErrorCode::Cancelled, strFileWithPath));
    if (!saveFileTo(strFileWithPath))
        return false;
    runAfter(OnAfterSaveToFile);
    return true;
}

// Records the folder, with its delimiter, and the file name for a later no-argument save; no file
// is written and no event runs.
bool TuiProfile::PreSaveStreamToFile(const std::u16string& strFileWithPath) {
    std::u16string folder, name;
    SplitFilePath(strFileWithPath, folder, name);
    TuiProfileFailure kind;
    if (TProfileError e = ensureFolder(folder, kind))
        return fail(kind, std::move(e));
    FFilePath = folder;
    FFileName = name;
    return true;
}

// The handler edits the stream in place; with no handler the stream is left unchanged.
void TuiProfile::RestoreToDefault() {
    if (OnRestoreToDefault)
        OnRestoreToDefault(FMemoryStream);
}
