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
    while (folder.size() > 1 && folder.back() == kPathDelimiter)
        folder.pop_back();
    return folder;
}

} // namespace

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

bool TuiProfile::fail(TuiProfileFailure kind, std::string message) {
    FLastFailure = kind;
    FLastError = std::move(message);
    return false;
}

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

bool TuiProfile::SetFilePath(const std::u16string& value) {
    if (value == FFilePath)
        return true;
    if (!platform::directoryExists(platform::toPath(value)))
        return fail(TuiProfileFailure::Missing,
                    "the folder \"" + platform::toUtf8(value) + "\" does not exist");
    FFilePath = platform::withTrailingDelimiter(value);
    return true;
}

bool TuiProfile::SetSize(int64_t value) {
    if (FVariant == TuiProfileVariant::TrayMonitor)
        return fail(TuiProfileFailure::NotConfigured, "this store has no size property");
    if (value < 0)
        return fail(TuiProfileFailure::NotConfigured, "a stream size cannot be negative");
    if (value != FSize) {
        FSize = value;
        FMemoryStream.resize(static_cast<std::size_t>(value));
    }
    return true;
}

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

int TuiProfile::Read(void* Buffer, int Count) const {
    if (Count <= 0 || Buffer == nullptr)
        return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(Count), FMemoryStream.size());
    if (count > 0)
        std::memcpy(Buffer, FMemoryStream.data(), count);
    return static_cast<int>(count);
}

bool TuiProfile::checkRegistryTarget() {
    if (FRootKey != HKEY_CURRENT_USER && FRootKey != HKEY_LOCAL_MACHINE)
        return fail(TuiProfileFailure::NotConfigured, "no registry root key is set");
    if (FKeyPath.empty())
        return fail(TuiProfileFailure::NotConfigured, "no registry key path is set");
    if (FFileName.empty())
        return fail(TuiProfileFailure::NotConfigured, "no registry value name is set");
    return true;
}

namespace {

platform::Hive hiveOf(HKEY root) {
    return root == HKEY_LOCAL_MACHINE ? platform::Hive::LocalMachine : platform::Hive::CurrentUser;
}

} // namespace

bool TuiProfile::LoadStreamFromRegistry() {
    if (!runBefore(OnBeforeLoadFromRegistry))
        return fail(TuiProfileFailure::Cancelled, "loading from the registry was cancelled");
    if (!checkRegistryTarget())
        return false;
    platform::RegStatus status = platform::RegStatus::Ok;
    auto key = FRegistry.openKey(hiveOf(FRootKey), FKeyPath, /*create=*/true, &status);
    if (!key)
        return fail(TuiProfileFailure::Unreadable, "cannot open the registry key \"" +
                                                       platform::toUtf8(FKeyPath) +
                                                       "\": " + platform::toString(status));
    auto value = key->readBinary(FFileName);
    if (value.status == platform::RegStatus::NotFound)
        return fail(TuiProfileFailure::Missing,
                    "the registry value \"" + platform::toUtf8(FFileName) + "\" does not exist");
    if (!value.ok())
        return fail(TuiProfileFailure::Unreadable, "cannot read the registry value \"" +
                                                       platform::toUtf8(FFileName) +
                                                       "\": " + platform::toString(value.status));
    if (FVariant == TuiProfileVariant::TrayMonitor && value.value.size() != FMemoryStream.size())
        return fail(TuiProfileFailure::WrongSize,
                    "the registry value \"" + platform::toUtf8(FFileName) + "\" holds " +
                        std::to_string(value.value.size()) + " bytes, not " +
                        std::to_string(FMemoryStream.size()));
    FMemoryStream = std::move(value.value);
    runAfter(OnAfterLoadFromRegistry);
    return true;
}

bool TuiProfile::SaveStreamToRegistry() {
    if (!runBefore(OnBeforeSaveToRegistry))
        return fail(TuiProfileFailure::Cancelled, "saving to the registry was cancelled");
    if (!checkRegistryTarget())
        return false;
    platform::RegStatus status = platform::RegStatus::Ok;
    auto key = FRegistry.openKey(hiveOf(FRootKey), FKeyPath, /*create=*/true, &status);
    if (!key)
        return fail(TuiProfileFailure::Unwritable, "cannot open the registry key \"" +
                                                       platform::toUtf8(FKeyPath) +
                                                       "\": " + platform::toString(status));
    status = key->writeBinary(FFileName, FMemoryStream);
    if (status != platform::RegStatus::Ok)
        return fail(TuiProfileFailure::Unwritable, "cannot write the registry value \"" +
                                                       platform::toUtf8(FFileName) +
                                                       "\": " + platform::toString(status));
    runAfter(OnAfterSaveToRegistry);
    return true;
}

bool TuiProfile::loadFileInto(const std::u16string& path) {
    std::error_code error;
    auto data = platform::readFile(platform::toPath(path), error);
    if (!data)
        return fail(error == std::errc::no_such_file_or_directory ? TuiProfileFailure::Missing
                                                                  : TuiProfileFailure::Unreadable,
                    "cannot read \"" + platform::toUtf8(path) + "\": " + error.message());
    FMemoryStream = std::move(*data);
    return true;
}

bool TuiProfile::saveFileTo(const std::u16string& path) {
    const std::error_code error = platform::replaceFileAtomically(
        platform::toPath(path),
        std::span<const uint8_t>(FMemoryStream.data(), FMemoryStream.size()));
    if (error)
        return fail(TuiProfileFailure::Unwritable,
                    "cannot write \"" + platform::toUtf8(path) + "\": " + error.message());
    return true;
}

bool TuiProfile::LoadStreamFromFile() {
    if (!runBefore(OnBeforeLoadFromFile))
        return fail(TuiProfileFailure::Cancelled, "loading from a file was cancelled");
    if (FFilePath.empty())
        return fail(TuiProfileFailure::NotConfigured, "the store has no folder");
    FFilePath = platform::withTrailingDelimiter(FFilePath);
    const std::u16string path = FFilePath + FFileName;
    // The monitor's build goes straight to the read, which fails the same way.
    if (FVariant == TuiProfileVariant::ConfigurationProgram &&
        !platform::fileExists(platform::toPath(path)))
        return fail(TuiProfileFailure::Missing,
                    "the file \"" + platform::toUtf8(path) + "\" does not exist");
    if (!loadFileInto(path))
        return false;
    runAfter(OnAfterLoadFromFile);
    return true;
}

bool TuiProfile::LoadStreamFromFile(const std::u16string& strFilewithpath) {
    const auto missing = [&] {
        return fail(TuiProfileFailure::Missing,
                    "the file \"" + platform::toUtf8(strFilewithpath) + "\" does not exist");
    };
    if (!platform::fileExists(platform::toPath(strFilewithpath)))
        return missing();
    if (!runBefore(OnBeforeLoadFromFile))
        return fail(TuiProfileFailure::Cancelled, "loading from a file was cancelled");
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
        return fail(TuiProfileFailure::Cancelled, "saving to a file was cancelled");
    if (FFilePath.empty())
        return fail(TuiProfileFailure::NotConfigured, "the store has no folder");
    FFilePath = platform::withTrailingDelimiter(FFilePath);
    if (!saveFileTo(FFilePath + FFileName))
        return false;
    runAfter(OnAfterSaveToFile);
    return true;
}

namespace {

// Creates the last level of a folder when it is missing.
bool ensureFolder(const std::u16string& folder, std::string& error, TuiProfileFailure& kind) {
    kind = TuiProfileFailure::NotConfigured;
    if (folder.empty()) {
        error = "the path names no folder";
        return false;
    }
    const auto path = platform::toPath(withoutDelimiter(folder));
    if (platform::directoryExists(path))
        return true;
    const std::error_code ec = platform::createDirectory(path);
    if (ec && !platform::directoryExists(path)) {
        kind = TuiProfileFailure::Unwritable;
        error = "cannot create the folder \"" + platform::toUtf8(folder) + "\": " + ec.message();
        return false;
    }
    return true;
}

} // namespace

bool TuiProfile::SaveStreamToFile(const std::u16string& strFileWithPath) {
    std::u16string folder, name;
    SplitFilePath(strFileWithPath, folder, name);
    std::string error;
    TuiProfileFailure kind;
    if (!ensureFolder(folder, error, kind))
        return fail(kind, error);
    if (!runBefore(OnBeforeSaveToFile))
        return fail(TuiProfileFailure::Cancelled, "saving to a file was cancelled");
    if (!saveFileTo(strFileWithPath))
        return false;
    runAfter(OnAfterSaveToFile);
    return true;
}

bool TuiProfile::PreSaveStreamToFile(const std::u16string& strFileWithPath) {
    std::u16string folder, name;
    SplitFilePath(strFileWithPath, folder, name);
    std::string error;
    TuiProfileFailure kind;
    if (!ensureFolder(folder, error, kind))
        return fail(kind, error);
    FFilePath = folder;
    FFileName = name;
    return true;
}

void TuiProfile::RestoreToDefault() {
    if (OnRestoreToDefault)
        OnRestoreToDefault(FMemoryStream);
}
