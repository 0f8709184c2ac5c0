#include "profile/dm.h"

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "profile/factory_defaults.h"
#include "profile/text_field.h"

#include <memory>

using velkoran::platform::kPathDelimiter;
namespace platform = velkoran::platform;

namespace {

const std::vector<uint8_t>& zeroProfile() {
    static const std::vector<uint8_t> zero(sizeof(TMOUSEPROFILEINFO), 0);
    return zero;
}

} // namespace

TDM::TDM(platform::Registry& registry, platform::Locations locations, TuiProfileVariant variant)
    : uiProfileSettingGroup(registry, variant), uiProfileGame1(registry, variant),
      uiProfileGame2(registry, variant), uiProfileGame3(registry, variant),
      uiProfileGame4(registry, variant), uiProfileGame5(registry, variant),
      uiProfileDefaultSettingGroup(registry, variant), uiProfileDefaultGame(registry, variant),
      FLocations(std::move(locations)), FVariant(variant) {
    // Stored folders are full paths, so the profile folder must be one too.
    std::error_code ec;
    if (!FLocations.documents.empty())
        FLocations.documents = std::filesystem::absolute(FLocations.documents, ec);
    auto groupHandler = [this](TuiProfile::TMemoryStream& s) {
        uiProfileSettingGroupRestoreToDefault(s);
    };
    auto profileHandler = [this](TuiProfile::TMemoryStream& s) { uiProfileRestoreToDefault(s); };
    uiProfileSettingGroup.OnRestoreToDefault = groupHandler;
    uiProfileDefaultSettingGroup.OnRestoreToDefault = groupHandler;
    for (TuiProfile* store : {&uiProfileGame1, &uiProfileGame2, &uiProfileGame3, &uiProfileGame4,
                              &uiProfileGame5, &uiProfileDefaultGame})
        store->OnRestoreToDefault = profileHandler;

    // Creation. Nothing is saved at exit; the destructor has nothing to do.
    FProfileGroupIndex = 0;
    InitProfileSettingGroupInfo();
    InitProfileList();
    InitDefaultProfiles();
}

bool TDM::fail(std::string message) {
    FLastError = std::move(message);
    return false;
}

bool TDM::failFrom(const TuiProfile& store, const std::string& what) {
    return fail(what + ": " + store.lastError());
}

void TDM::note(std::string message) {
    FStartupNotes.push_back(std::move(message));
}

bool TDM::IsProfileGroupIndexInRange(int AProfileGroupIndex) const {
    return AProfileGroupIndex >= 0 && AProfileGroupIndex < kModes;
}

bool TDM::IsProfileIndexInRange(int AProfileIndex) const {
    return AProfileIndex >= 0 && AProfileIndex < kStoredProfiles;
}

TuiProfile* TDM::ProfileStore(int AProfileIndex) {
    return IsProfileIndexInRange(AProfileIndex) ? FProfileGroup[AProfileIndex] : nullptr;
}

int TDM::ProfileIndexOfGroup(int AProfileGroupIndex) const {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return -1;
    const int index = FProfileSettingGroup.ProfileIndexOfProfileGroup[AProfileGroupIndex];
    return IsProfileIndexInRange(index) ? index : -1;
}

// Start-up.

void TDM::InitProfileSettingGroupInfo() {
    TuiProfile& store = uiProfileSettingGroup;
    store.SetRootKey(HKEY_CURRENT_USER);
    store.SetFileName(std::u16string(kProfileSettingGroupValueName));
    store.SetKeyPath(std::u16string(kProfileRegistryKeyPath));
    const std::vector<uint8_t> zero(sizeof(TProfileSettingGroup), 0);
    store.Write(zero.data(), static_cast<int>(zero.size()));
    if (!store.LoadStreamFromRegistry()) {
        store.RestoreToDefault();
        // Only a missing value is created. A value that is there but cannot be
        // used now (busy hive, damaged data, another type or size) is left for
        // the next save, so that nothing stored is overwritten at start-up.
        if (store.lastFailure() == TuiProfileFailure::Missing) {
            if (!store.SaveStreamToRegistry())
                note("cannot store the group settings: " + store.lastError());
        } else {
            note("the group settings cannot be read (" + store.lastError() +
                 "); factory settings are used");
        }
    }
    FProfileSettingGroup = TProfileSettingGroup{};
    store.Read(&FProfileSettingGroup, sizeof FProfileSettingGroup);

    // Stored indexes are checked before they select anything: an index out
    // of range falls back to its factory value, the rest of the record stays.
    if (!IsProfileGroupIndexInRange(FProfileSettingGroup.CurrentProfileGroup)) {
        note("stored active mode index " +
             std::to_string(FProfileSettingGroup.CurrentProfileGroup) +
             " is out of range; Mode1 is used");
        FProfileSettingGroup.CurrentProfileGroup = 0;
    }
    for (int mode = 0; mode < kModes; ++mode) {
        const int index = FProfileSettingGroup.ProfileIndexOfProfileGroup[mode];
        if (!IsProfileIndexInRange(index)) {
            note("stored profile index " + std::to_string(index) + " for Mode" +
                 std::to_string(mode + 1) + " is out of range; Profile-" +
                 std::to_string(mode + 1) + " is used");
            FProfileSettingGroup.ProfileIndexOfProfileGroup[mode] = mode;
        }
    }
    FProfileGroupIndex = FProfileSettingGroup.CurrentProfileGroup;
    FCurrentProfileIndex = FProfileSettingGroup.ProfileIndexOfProfileGroup[FProfileGroupIndex];
}

void TDM::InitProfileList() {
    FProfileGroup[0] = &uiProfileGame1;
    FProfileGroup[1] = &uiProfileGame2;
    FProfileGroup[2] = &uiProfileGame3;
    FProfileGroup[3] = &uiProfileGame4;
    FProfileGroup[4] = &uiProfileGame5;
    FProfileGroup[5] = nullptr;

    for (int i = 0; i < kStoredProfiles; ++i) {
        TPROFILESETTING& e = FProfileSettingGroup.ProfileSettingList[i];
        TuiProfile& store = *FProfileGroup[i];
        const std::string which = "profile " + std::to_string(i + 1);

        // A stored name must be a bare file name, and a stored folder must be
        // given: an empty one would put the file at the root of the disk.
        std::u16string name = fieldText(e.FileName);
        if (name.empty() || name.find(kPathDelimiter) != std::u16string::npos) {
            const std::u16string factory = FactoryProfileFileName(i);
            note(which + ": stored file name \"" + platform::toUtf8(name) + "\" is not usable; \"" +
                 platform::toUtf8(factory) + "\" is used");
            name = factory;
            setFieldText(e.FileName, name);
        }
        // A relative folder would put the file wherever the program happens
        // to run; the system itself only ever stores full paths.
        std::u16string folder = fieldText(e.FilePath);
        if (folder.empty() || folder.front() != kPathDelimiter) {
            const std::u16string fallback = GetProfileFolder();
            note(which + ": stored folder \"" + platform::toUtf8(folder) +
                 "\" is not a full path; \"" + platform::toUtf8(fallback) + "\" is used");
            folder = fallback;
            setFieldText(e.FilePath, folder);
        }
        if (e.StoreInFile > 1) {
            note(which + ": stored location " + std::to_string(e.StoreInFile) +
                 " is unknown; the profile file is used");
            e.StoreInFile = 1;
        }

        store.SetRootKey(HKEY_CURRENT_USER);
        store.SetFileName(name);
        store.SetFilePath(folder);
        store.SetKeyPath(std::u16string(kProfileRegistryKeyPath));
        store.Write(zeroProfile().data(), static_cast<int>(zeroProfile().size()));

        // A program killed while saving leaves its temporary beside the file.
        const std::u16string path = platform::withTrailingDelimiter(folder) + name;
        platform::removeStaleTemporaries(platform::toPath(path));

        if (e.StoreInFile == 0) {
            if (!store.LoadStreamFromRegistry()) {
                store.RestoreToDefault();
                if (store.lastFailure() != TuiProfileFailure::Missing)
                    note(which + " cannot be read (" + store.lastError() +
                         "); factory values are used");
            }
            continue;
        }

        if (!platform::fileExists(platform::toPath(path))) {
            store.RestoreToDefault();
            if (!store.SaveStreamToFile(path))
                note(which + ": cannot create its file (" + store.lastError() + ")");
            // On a first start the folder has only now been created; the store
            // refused it before, and without it no later save would reach
            // the file.
            store.SetFilePath(folder);
        } else if (!store.LoadStreamFromFile(path)) {
            store.RestoreToDefault();
            if (store.lastFailure() == TuiProfileFailure::Unreadable) {
                // The file is there but cannot be read now: keep it as it is.
                note(which + " cannot be read (" + store.lastError() +
                     "); factory values are used and the file is left alone");
            } else if (!store.SaveStreamToFile()) {
                note(which + ": cannot create its file (" + store.lastError() + ")");
            }
        }
        if (store.FilePath().empty())
            note(which + ": the folder \"" + platform::toUtf8(folder) +
                 "\" does not exist; its file will not be saved");
    }
    SwitchToProfileGroup(FProfileGroupIndex);
}

// Mode and profile selection.

void TDM::readStreamIntoCurrent(int AProfileIndex) {
    FProfileGroup[AProfileIndex]->Read(&FCurrentProfileInfo, sizeof FCurrentProfileInfo);
    FCurrentMouseConfigInfo = FCurrentProfileInfo.ConfigInfo;
}

bool TDM::SwitchToProfileGroup(int AProfileGroupIndex) {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return fail("mode " + std::to_string(AProfileGroupIndex) + " is out of range");
    const int index = ProfileIndexOfGroup(AProfileGroupIndex);
    if (index < 0)
        return fail("mode " + std::to_string(AProfileGroupIndex) +
                    " is served by a stored profile out of range");
    FProfileSettingGroup.CurrentProfileGroup = AProfileGroupIndex;
    FProfileGroupIndex = AProfileGroupIndex;
    FCurrentProfileIndex = index;
    readStreamIntoCurrent(index);
    return true;
}

bool TDM::ReadCurrentProfileInfo() {
    const int index = ProfileIndexOfGroup(FProfileGroupIndex);
    if (index < 0)
        return fail("the active mode has no stored profile in range");
    readStreamIntoCurrent(index);
    return true;
}

bool TDM::ReadProfileInfo(TMOUSEPROFILEINFO& AProfileInfo, int AProfileIndex) {
    if (!IsProfileIndexInRange(AProfileIndex))
        return fail("profile " + std::to_string(AProfileIndex) + " is out of range");
    FProfileGroup[AProfileIndex]->Read(&AProfileInfo, sizeof AProfileInfo);
    return true;
}

// Saving.

bool TDM::SaveBackToCurrentProfileInfo() {
    if (!IsProfileIndexInRange(FCurrentProfileIndex))
        return fail("the current profile is out of range");
    FCurrentProfileInfo.ConfigInfo = FCurrentMouseConfigInfo;
    FProfileGroup[FCurrentProfileIndex]->Write(&FCurrentProfileInfo, sizeof FCurrentProfileInfo);
    return true;
}

bool TDM::SaveBackToProfileInfo(const TMOUSEPROFILEINFO& AProfileInfo, int AProfileIndex) {
    if (!IsProfileIndexInRange(AProfileIndex))
        return fail("profile " + std::to_string(AProfileIndex) + " is out of range");
    FProfileGroup[AProfileIndex]->Write(&AProfileInfo, sizeof AProfileInfo);
    return true;
}

bool TDM::SaveCurrentProfileInfoToRegistry() {
    return SaveProfileInfoToRegistry(FCurrentProfileIndex);
}

bool TDM::SaveProfileInfoToRegistry(int AProfileIndex) {
    TuiProfile* store = ProfileStore(AProfileIndex);
    if (!store)
        return fail("profile " + std::to_string(AProfileIndex) + " is out of range");
    if (!store->SaveStreamToRegistry())
        return failFrom(*store, "cannot save profile " + std::to_string(AProfileIndex + 1));
    return true;
}

bool TDM::SaveBackAllProfileInfoToRegistry() {
    bool ok = true;
    std::string firstError;
    for (int i = 0; i < kStoredProfiles; ++i) {
        if (!SaveProfileInfoToRegistry(i) && ok) {
            ok = false;
            firstError = FLastError;
        }
    }
    return ok || fail(firstError);
}

bool TDM::SaveCurrentProfileInfoToFile(const std::u16string& AFile) {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail("the current profile is out of range");
    if (!store->SaveStreamToFile(AFile))
        return failFrom(*store, "cannot save the current profile");
    return true;
}

bool TDM::SaveCurrentProfileInfoToFile() {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail("the current profile is out of range");
    if (!store->SaveStreamToFile())
        return failFrom(*store, "cannot save the current profile");
    return true;
}

bool TDM::SaveBackAllProfileInfoToFile() {
    bool ok = true;
    std::string firstError;
    for (int i = 0; i < kStoredProfiles; ++i) {
        TuiProfile& store = *FProfileGroup[i];
        // A store without a folder saves nothing; that only happens when its
        // folder could not be created, which the caller should hear about.
        const bool saved =
            store.FilePath().empty()
                ? fail("profile " + std::to_string(i + 1) + " has no folder to be saved in")
                : (store.SaveStreamToFile() ||
                   failFrom(store, "cannot save profile " + std::to_string(i + 1)));
        if (!saved && ok) {
            ok = false;
            firstError = FLastError;
        }
    }
    return ok || fail(firstError);
}

bool TDM::SaveBackToProfileGroupSettingInfo() {
    uiProfileSettingGroup.Write(&FProfileSettingGroup, sizeof FProfileSettingGroup);
    return true;
}

bool TDM::SaveProfileGroupSettingInfoToRegistry() {
    SaveBackToProfileGroupSettingInfo();
    if (!uiProfileSettingGroup.SaveStreamToRegistry())
        return failFrom(uiProfileSettingGroup, "cannot save the group settings");
    return true;
}

// Loading.

bool TDM::LoadCurrentProfileInfoFromFile(const std::u16string& AFile) {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail("the current profile is out of range");
    if (!store->LoadStreamFromFile(AFile))
        return failFrom(*store, "cannot load the profile");
    readStreamIntoCurrent(FCurrentProfileIndex);
    return true;
}

bool TDM::LoadCurrentProfileInfoFromRegistry() {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail("the current profile is out of range");
    if (!store->LoadStreamFromRegistry())
        return failFrom(*store, "cannot load the profile");
    readStreamIntoCurrent(FCurrentProfileIndex);
    return true;
}

bool TDM::LoadProfileInfoFromRegistry(int AProfileIndex) {
    TuiProfile* store = ProfileStore(AProfileIndex);
    if (!store)
        return fail("profile " + std::to_string(AProfileIndex) + " is out of range");
    if (!store->LoadStreamFromRegistry())
        return failFrom(*store, "cannot load profile " + std::to_string(AProfileIndex + 1));
    return true;
}

// Factory values.

bool TDM::RestoreCurrentProfileInfoToDefault() {
    if (!IsProfileIndexInRange(FCurrentProfileIndex))
        return fail("the current profile is out of range");
    FProfileGroup[FCurrentProfileIndex]->RestoreToDefault();
    readStreamIntoCurrent(FCurrentProfileIndex);
    return true;
}

bool TDM::RestoreProfileInfoToDefault(int AProfileIndex) {
    if (!IsProfileIndexInRange(AProfileIndex))
        return fail("profile " + std::to_string(AProfileIndex) + " is out of range");
    if (AProfileIndex == FCurrentProfileIndex)
        return RestoreCurrentProfileInfoToDefault();
    FProfileGroup[AProfileIndex]->RestoreToDefault();
    return true;
}

bool TDM::RestoreProfileGroupToDefault(int AProfileGroupIndex) {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return fail("mode " + std::to_string(AProfileGroupIndex) + " is out of range");
    const int index = ProfileIndexOfGroup(AProfileGroupIndex);
    if (index < 0)
        return fail("the mode is served by a stored profile out of range");
    return RestoreProfileInfoToDefault(index);
}

bool TDM::RestoreProfileSettingGroupToDefault() {
    // The stream only: FProfileSettingGroup keeps what the window shows, and
    // the caller re-selects its mode and re-binds the settings.
    uiProfileSettingGroup.RestoreToDefault();
    if (!uiProfileSettingGroup.SaveStreamToRegistry())
        return failFrom(uiProfileSettingGroup, "cannot save the group settings");
    return true;
}

bool TDM::ChangeNewLedConfigSettingByProfileGroup(int AProfileGroupIndex,
                                                  const TLEDCONFIG& ALedConfig) {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return fail("mode " + std::to_string(AProfileGroupIndex) + " is out of range");
    const int index = ProfileIndexOfGroup(AProfileGroupIndex);
    if (index < 0)
        return fail("the mode is served by a stored profile out of range");
    if (index == FCurrentProfileIndex) {
        FCurrentProfileInfo.ConfigInfo.LEDConfig = ALedConfig;
        return true;
    }
    auto profile = std::make_unique<TMOUSEPROFILEINFO>();
    FProfileGroup[index]->Read(profile.get(), sizeof *profile);
    profile->ConfigInfo.LEDConfig = ALedConfig;
    FProfileGroup[index]->Write(profile.get(), sizeof *profile);
    return true;
}

bool TDM::ChangeCurrentProfileFileNameAndPath(const std::u16string& AProfileFilePath) {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail("the current profile is out of range");
    std::u16string folder, name;
    std::error_code ec;
    SplitFilePath(
        platform::fromPath(std::filesystem::absolute(platform::toPath(AProfileFilePath), ec)),
        folder, name);
    TPROFILESETTING& entry = FProfileSettingGroup.ProfileSettingList[FCurrentProfileIndex];
    if (name.empty())
        return fail("the path \"" + platform::toUtf8(AProfileFilePath) + "\" names no file");
    if (name.size() > static_cast<std::size_t>(kMaxProfileFileNameLength))
        return fail("the file name \"" + platform::toUtf8(name) + "\" is longer than " +
                    std::to_string(kMaxProfileFileNameLength) + " characters");
    if (folder.empty())
        return fail("the path \"" + platform::toUtf8(AProfileFilePath) + "\" names no folder");
    if (platform::withTrailingDelimiter(folder).size() >= std::size(entry.FilePath))
        return fail("the folder \"" + platform::toUtf8(folder) + "\" is too long to be stored");
    // The store takes only an existing folder; the entry must not point where
    // the store does not, or the next start would look for the file elsewhere.
    if (!platform::directoryExists(platform::toPath(folder)))
        return fail("the folder \"" + platform::toUtf8(folder) + "\" does not exist");
    store->SetFileName(name);
    store->SetFilePath(folder);
    setFieldText(entry.FileName, name);
    setFieldText(entry.FilePath, platform::withTrailingDelimiter(folder));
    return true;
}
