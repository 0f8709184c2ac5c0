/*
 * TDM keeps the group settings (active mode, the stored profile each mode uses, and each profile's
 * folder, file name and storage place) together with one TuiProfile store per stored profile.
 * Construction loads the group record and then every profile, repairs stored fields that are out
 * of range or unusable, and records each repair as a start-up note. Data that exist but cannot be
 * read are left in place and marked as kept, so later saves refuse to write over them. Edits go
 * from the current copies into a store's stream through SaveBack* and only reach disk or registry
 * through the Save*To* calls. Failures set FLastError and return false.
 */
#include "profile/dm.h"

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "profile/factory_defaults.h"
#include "profile/text_field.h"

#include <cstring>
#include <memory>

using velkoran::platform::kPathDelimiter;
namespace platform = velkoran::platform;

namespace {

// An all-zero profile-sized buffer, built once. Each profile stream is filled with it before
// loading, so it starts at full size.
const std::vector<uint8_t>& zeroProfile() {
    static const std::vector<uint8_t> zero(sizeof(TMOUSEPROFILEINFO), 0);
    return zero;
}

// Built on first use by copying FactoryProfileBytes into a heap-allocated profile. It fills
// whatever a short stored profile leaves out.
const TMOUSEPROFILEINFO& factoryProfile() {
    static const std::unique_ptr<TMOUSEPROFILEINFO> profile = [] {
        auto p = std::make_unique<TMOUSEPROFILEINFO>();
        const std::vector<uint8_t> bytes = FactoryProfileBytes();
        std::memcpy(p.get(), bytes.data(), sizeof *p);
        return p;
    }();
    return *profile;
}

} // namespace

// The order of the three start-up calls matters. InitProfileList reads the entries that
// InitProfileSettingGroupInfo repaired, and it ends by selecting the active mode through the
// stores it has just wired.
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
    // The two group stores share one restore handler and the six profile stores share the other. A
    // store's RestoreToDefault calls it to fill the stream with factory values.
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

// Returns false so that callers can write "return fail(...)".
bool TDM::fail(TProfileError error) {
    FLastError = std::move(error);
    return false;
}

bool TDM::fail(TProfileErrorCode code, int profileIndex, int modeIndex) {
    TProfileError e;
    e.code = code;
    e.profileIndex = profileIndex;
    e.modeIndex = modeIndex;
    return fail(std::move(e));
}

// Keeps the store's own error code and path and adds the action and the profile it concerned.
bool TDM::failFrom(const TuiProfile& store, TProfileErrorAction action, int profileIndex) {
    TProfileError e = store.lastError();
    e.action = action;
    e.profileIndex = profileIndex;
    return fail(std::move(e));
}

// The range check comes first, so an out-of-range index reads as not kept instead of indexing past
// the flag arrays.
bool TDM::IsKeptUnreadable(int AProfileIndex) const {
    return IsProfileIndexInRange(AProfileIndex) && FKeptUnreadable[AProfileIndex];
}

// Does no range check; every caller passes an index that has already been checked. A kept profile
// fails with UnreadableAtStartup and carries the path or value name that could not be read.
bool TDM::checkNotKept(int AProfileIndex, TProfileErrorAction action) {
    if (!FKeptUnreadable[AProfileIndex])
        return true;
    TProfileError e;
    e.code = TProfileErrorCode::UnreadableAtStartup;
    e.action = action;
    e.profileIndex = AProfileIndex;
    e.path = FKeptUnreadablePath[AProfileIndex];
    return fail(std::move(e));
}

// Built from the group record's entry, not from the store, so it reflects what the next start
// would use.
std::filesystem::path TDM::entryFile(int AProfileIndex) const {
    const TPROFILESETTING& e = FProfileSettingGroup.ProfileSettingList[AProfileIndex];
    return platform::toPath(platform::withTrailingDelimiter(fieldText(e.FilePath)) +
                            fieldText(e.FileName));
}

// Returns the first other entry whose file is the same file as the given one, by sameFile rather
// than by comparing text, or -1 when there is none.
int TDM::profileUsingFile(const std::filesystem::path& file, int except) const {
    for (int i = 0; i < kStoredProfiles; ++i) {
        if (i != except && platform::sameFile(entryFile(i), file))
            return i;
    }
    return -1;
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
    // Gives null for an index out of range, which the save and load calls turn into
    // ProfileOutOfRange.
    return IsProfileIndexInRange(AProfileIndex) ? FProfileGroup[AProfileIndex] : nullptr;
}

int TDM::ProfileIndexOfGroup(int AProfileGroupIndex) const {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return -1;
    // A mode whose stored profile index is out of range gives -1, just like an invalid mode.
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
    // The stream first holds a zero-filled record of full size; a successful load replaces it, and
    // a failed one is then reset to defaults.
    store.Write(zero.data(), static_cast<int>(zero.size()));
    if (!store.LoadStreamFromRegistry()) {
        store.RestoreToDefault();
        // Only a missing value is created. A value that is there but cannot be
        // used now (busy hive, damaged data, another type or size) is left for
        // the next save, so that nothing stored is overwritten at start-up.
        if (store.lastFailure() == TuiProfileFailure::Missing) {
            if (!store.SaveStreamToRegistry())
                note("cannot store the group settings: " + ProfileErrorText(store.lastError()));
        } else {
            note("the group settings cannot be read (" + ProfileErrorText(store.lastError()) +
                 "); factory settings are used");
        }
    }
    FProfileSettingGroup = TProfileSettingGroup{};
    const std::size_t stored = store.Stream().size();
    // A stored record can be shorter than the current layout. In that case the record starts as
    // factory values with the default profile folder, and the stored bytes are read over them.
    if (stored < sizeof FProfileSettingGroup) {
        // What the short record leaves out comes from the factory settings;
        // an entry it cuts short is taken whole from them, so that no
        // profile gets half a folder or name.
        std::vector<uint8_t> factory(sizeof(TProfileSettingGroup), 0);
        RestoreProfileSettingGroupStreamToDefault(factory, GetProfileFolder());
        TProfileSettingGroup defaults;
        std::memcpy(&defaults, factory.data(), sizeof defaults);
        FProfileSettingGroup = defaults;
        store.Read(&FProfileSettingGroup, sizeof FProfileSettingGroup);
        // When the stream ends before the entry list, the active mode and the mode-to-profile
        // indexes are taken from the factory values even though some of their bytes were read.
        if (stored < offsetof(TProfileSettingGroup, ProfileSettingList)) {
            FProfileSettingGroup.CurrentProfileGroup = defaults.CurrentProfileGroup;
            std::memcpy(FProfileSettingGroup.ProfileIndexOfProfileGroup,
                        defaults.ProfileIndexOfProfileGroup,
                        sizeof defaults.ProfileIndexOfProfileGroup);
        }
        for (int i = 0; i < kStoredProfiles; ++i) {
            // Entry i is kept only when its last byte is within the stream. For example, with room
            // for two and a half entries, entries 0 and 1 are kept and entry 2 onwards come from
            // the factory values.
            if (offsetof(TProfileSettingGroup, ProfileSettingList) +
                    (i + 1) * sizeof(TPROFILESETTING) >
                stored)
                FProfileSettingGroup.ProfileSettingList[i] = defaults.ProfileSettingList[i];
        }
        note("the group settings hold " + std::to_string(stored) + " bytes, not " +
             std::to_string(sizeof FProfileSettingGroup) +
             "; the rest comes from the factory settings");
    } else {
        store.Read(&FProfileSettingGroup, sizeof FProfileSettingGroup);
    }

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
            // Mode m falls back to profile m; Mode2, for example, gets the profile at index 1.
            FProfileSettingGroup.ProfileIndexOfProfileGroup[mode] = mode;
        }
    }
    // Both indexes come from the repaired record, so they are in range from here on.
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
        // Dereferences the store pointer for each stored profile, so only the slots filled above
        // may be reached.
        TuiProfile& store = *FProfileGroup[i];
        const std::string which = "profile " + std::to_string(i + 1);

        // A stored name must be a bare file name, and a stored folder must be
        // given: an empty one would put the file at the root of the disk.
        std::u16string name = fieldText(e.FileName);
        // An empty name, or one that contains the path delimiter, is replaced by that profile's
        // factory file name. The replacement goes into the entry too, so the next save of the
        // group settings stores it.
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
        // Only a folder that starts with the delimiter counts as full. Anything else is replaced
        // by the profile folder and written into the entry.
        if (folder.empty() || folder.front() != kPathDelimiter) {
            const std::u16string fallback = GetProfileFolder();
            note(which + ": stored folder \"" + platform::toUtf8(folder) +
                 "\" is not a full path; \"" + platform::toUtf8(fallback) + "\" is used");
            folder = fallback;
            setFieldText(e.FilePath, folder);
        }
        // 0 means a registry value and 1 a file; any larger value is treated as 1.
        if (e.StoreInFile > 1) {
            note(which + ": stored location " + std::to_string(e.StoreInFile) +
                 " is unknown; the profile file is used");
            e.StoreInFile = 1;
        }

        store.SetRootKey(HKEY_CURRENT_USER);
        store.SetFileName(name);
        store.SetFilePath(folder);
        store.SetKeyPath(std::u16string(kProfileRegistryKeyPath));
        // The stream starts as a zeroed profile of full size before any load.
        store.Write(zeroProfile().data(), static_cast<int>(zeroProfile().size()));

        // A program killed while saving leaves its temporary beside the file.
        const std::u16string path = platform::withTrailingDelimiter(folder) + name;
        // Removes leftover temporaries before the file is read, so an interrupted save from an
        // earlier run does not stay beside it.
        platform::removeStaleTemporaries(platform::toPath(path));

        // A short stream is kept as it is; readStoredProfile fills its tail from the factory
        // profile whenever it is read.
        const auto noteShort = [&](const std::string& where) {
            const std::size_t size = store.Stream().size();
            if (size < sizeof(TMOUSEPROFILEINFO))
                note(which + ": " + where + " holds " + std::to_string(size) + " bytes, not " +
                     std::to_string(sizeof(TMOUSEPROFILEINFO)) +
                     "; the rest comes from the factory profile");
        };
        // Data that are there but cannot be read now stay as they are, and
        // the profile is kept from saving factory values over them.
        const auto keep = [&](const std::u16string& where) {
            // For a registry profile the value name is recorded, and for a file profile the full
            // path; the registry flag says which one it is.
            FKeptUnreadable[i] = true;
            FKeptInRegistry[i] = e.StoreInFile == 0;
            FKeptUnreadablePath[i] = where;
        };

        // In the registry case a missing value gives factory values and nothing is written now;
        // any other failure marks the profile as kept.
        if (e.StoreInFile == 0) {
            if (!store.LoadStreamFromRegistry()) {
                store.RestoreToDefault();
                if (store.lastFailure() != TuiProfileFailure::Missing) {
                    keep(name);
                    note(which + " cannot be read (" + ProfileErrorText(store.lastError()) +
                         "); factory values are used and the registry value is left alone");
                }
            } else {
                noteShort("its registry value");
            }
            continue;
        }

        // A missing file gets factory values written to it at once; if that fails it is only
        // noted.
        const bool exists = platform::fileExists(platform::toPath(path));
        if (!exists) {
            store.RestoreToDefault();
            if (!store.SaveStreamToFile(path))
                note(which + ": cannot create its file (" + ProfileErrorText(store.lastError()) +
                     ")");
        }
        // On a first start the folder exists only now, made by this start-up
        // or by another program starting at the same moment (the monitor);
        // the store refused it before, and without it no later save would
        // reach the file.
        store.SetFilePath(folder);
        if (exists) {
            // Only an Unreadable failure keeps the file. Other failures replace it with factory
            // values, saved through the store's own file name and folder.
            if (!store.LoadStreamFromFile(path)) {
                store.RestoreToDefault();
                if (store.lastFailure() == TuiProfileFailure::Unreadable) {
                    keep(path);
                    note(which + " cannot be read (" + ProfileErrorText(store.lastError()) +
                         "); factory values are used and the file is left alone");
                } else if (!store.SaveStreamToFile()) {
                    note(which + ": cannot create its file (" +
                         ProfileErrorText(store.lastError()) + ")");
                }
            } else {
                noteShort("its file");
            }
        }
        // An empty store folder means the store refused the folder even after the attempt to
        // create the file.
        if (store.FilePath().empty())
            note(which + ": the folder \"" + platform::toUtf8(folder) +
                 "\" does not exist; its file will not be saved");
    }
    // Loads the active profile into the current copies; the mode index was already checked above.
    SwitchToProfileGroup(FProfileGroupIndex);
}

// Mode and profile selection.

void TDM::readStoredProfile(int AProfileIndex, TMOUSEPROFILEINFO& AProfileInfo) const {
    const TuiProfile& store = *FProfileGroup[AProfileIndex];
    // A stored profile shorter than the record first gets the factory profile; the bytes read next
    // then overwrite only its start.
    if (store.Stream().size() < sizeof AProfileInfo)
        AProfileInfo = factoryProfile();
    store.Read(&AProfileInfo, sizeof AProfileInfo);
}

void TDM::readStreamIntoCurrent(int AProfileIndex) {
    readStoredProfile(AProfileIndex, FCurrentProfileInfo);
    // The current config is a separate copy. SaveBackToCurrentProfileInfo copies it back into
    // FCurrentProfileInfo before writing the stream.
    FCurrentMouseConfigInfo = FCurrentProfileInfo.ConfigInfo;
}

bool TDM::SwitchToProfileGroup(int AProfileGroupIndex) {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return fail(TProfileErrorCode::ModeOutOfRange, -1, AProfileGroupIndex);
    const int index = ProfileIndexOfGroup(AProfileGroupIndex);
    if (index < 0)
        return fail(TProfileErrorCode::ModeProfileOutOfRange,
                    FProfileSettingGroup.ProfileIndexOfProfileGroup[AProfileGroupIndex],
                    AProfileGroupIndex);
    // The record changes only in memory; SaveProfileGroupSettingInfoToRegistry persists the new
    // active mode.
    FProfileSettingGroup.CurrentProfileGroup = AProfileGroupIndex;
    FProfileGroupIndex = AProfileGroupIndex;
    FCurrentProfileIndex = index;
    readStreamIntoCurrent(index);
    return true;
}

bool TDM::ReadCurrentProfileInfo() {
    const int index = ProfileIndexOfGroup(FProfileGroupIndex);
    if (index < 0)
        return fail(TProfileErrorCode::ModeProfileOutOfRange,
                    IsProfileGroupIndexInRange(FProfileGroupIndex)
                        ? FProfileSettingGroup.ProfileIndexOfProfileGroup[FProfileGroupIndex]
                        : -1,
                    FProfileGroupIndex);
    // Rereads the stream, which discards edits made to the current copies but not yet written back
    // with SaveBack.
    readStreamIntoCurrent(index);
    return true;
}

bool TDM::ReadProfileInfo(TMOUSEPROFILEINFO& AProfileInfo, int AProfileIndex) {
    if (!IsProfileIndexInRange(AProfileIndex))
        return fail(TProfileErrorCode::ProfileOutOfRange, AProfileIndex);
    // Fills the caller's record only; the current copies stay as they are.
    readStoredProfile(AProfileIndex, AProfileInfo);
    return true;
}

// Saving.

bool TDM::SaveBackToCurrentProfileInfo() {
    if (!IsProfileIndexInRange(FCurrentProfileIndex))
        return fail(TProfileErrorCode::ProfileOutOfRange, FCurrentProfileIndex);
    // Writes into the store's stream in memory; nothing reaches disk or registry until one of the
    // Save*To* calls.
    FCurrentProfileInfo.ConfigInfo = FCurrentMouseConfigInfo;
    FProfileGroup[FCurrentProfileIndex]->Write(&FCurrentProfileInfo, sizeof FCurrentProfileInfo);
    return true;
}

bool TDM::SaveBackToProfileInfo(const TMOUSEPROFILEINFO& AProfileInfo, int AProfileIndex) {
    if (!IsProfileIndexInRange(AProfileIndex))
        return fail(TProfileErrorCode::ProfileOutOfRange, AProfileIndex);
    FProfileGroup[AProfileIndex]->Write(&AProfileInfo, sizeof AProfileInfo);
    return true;
}

bool TDM::SaveCurrentProfileInfoToRegistry() {
    return SaveProfileInfoToRegistry(FCurrentProfileIndex);
}

bool TDM::SaveProfileInfoToRegistry(int AProfileIndex) {
    TuiProfile* store = ProfileStore(AProfileIndex);
    if (!store)
        return fail(TProfileErrorCode::ProfileOutOfRange, AProfileIndex);
    // A profile kept after an unreadable start-up is refused before the store is asked to save.
    if (!checkNotKept(AProfileIndex, TProfileErrorAction::SaveProfileToRegistry))
        return false;
    if (!store->SaveStreamToRegistry())
        return failFrom(*store, TProfileErrorAction::SaveProfileToRegistry, AProfileIndex);
    return true;
}

bool TDM::SaveBackAllProfileInfoToRegistry() {
    bool ok = true;
    TProfileError firstError;
    for (int i = 0; i < kStoredProfiles; ++i) {
        // Every profile is tried even after a failure. The first error is saved here because later
        // failures overwrite FLastError, and it is restored on return.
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
        return fail(TProfileErrorCode::ProfileOutOfRange, FCurrentProfileIndex);
    // A file kept after an unreadable start-up is not written over under any
    // name that reaches it.
    for (int i = 0; i < kStoredProfiles; ++i) {
        if (FKeptUnreadable[i] && !FKeptInRegistry[i] &&
            platform::sameFile(platform::toPath(FKeptUnreadablePath[i]), platform::toPath(AFile)))
            return checkNotKept(i, TProfileErrorAction::SaveProfileToFile);
    }
    // Saves under the given name; the store's own file name and folder, and the group entry, are
    // not changed here.
    if (!store->SaveStreamToFile(AFile))
        return failFrom(*store, TProfileErrorAction::SaveProfileToFile, FCurrentProfileIndex);
    return true;
}

bool TDM::SaveCurrentProfileInfoToFile() {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail(TProfileErrorCode::ProfileOutOfRange, FCurrentProfileIndex);
    if (!checkNotKept(FCurrentProfileIndex, TProfileErrorAction::SaveProfileToFile))
        return false;
    if (!store->SaveStreamToFile())
        return failFrom(*store, TProfileErrorAction::SaveProfileToFile, FCurrentProfileIndex);
    return true;
}

bool TDM::SaveBackAllProfileInfoToFile() {
    bool ok = true;
    TProfileError firstError;
    for (int i = 0; i < kStoredProfiles; ++i) {
        TuiProfile& store = *FProfileGroup[i];
        // A store without a folder saves nothing; that only happens when its
        // folder could not be created, which the caller should hear about.
        TProfileError noFolder;
        noFolder.code = TProfileErrorCode::FolderMissing;
        noFolder.action = TProfileErrorAction::SaveProfileToFile;
        noFolder.profileIndex = i;
        noFolder.path = fieldText(FProfileSettingGroup.ProfileSettingList[i].FilePath);
        // The checks run in order and stop at the first failure: kept, then no folder, then the
        // save itself. FLastError then names the first cause for this profile.
        const bool saved = checkNotKept(i, TProfileErrorAction::SaveProfileToFile) &&
                           (store.FilePath().empty()
                                ? fail(std::move(noFolder))
                                : (store.SaveStreamToFile() ||
                                   failFrom(store, TProfileErrorAction::SaveProfileToFile, i)));
        if (!saved && ok) {
            ok = false;
            firstError = FLastError;
        }
    }
    return ok || fail(firstError);
}

bool TDM::SaveBackToProfileGroupSettingInfo() {
    // Copies the record into the stream only, and cannot fail.
    uiProfileSettingGroup.Write(&FProfileSettingGroup, sizeof FProfileSettingGroup);
    return true;
}

bool TDM::SaveProfileGroupSettingInfoToRegistry() {
    // The record is written into the stream first, so the registry receives the current values.
    SaveBackToProfileGroupSettingInfo();
    if (!uiProfileSettingGroup.SaveStreamToRegistry())
        return failFrom(uiProfileSettingGroup, TProfileErrorAction::SaveGroupSettings, -1);
    return true;
}

// Loading.

bool TDM::LoadCurrentProfileInfoFromFile(const std::u16string& AFile) {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail(TProfileErrorCode::ProfileOutOfRange, FCurrentProfileIndex);
    if (!store->LoadStreamFromFile(AFile))
        return failFrom(*store, TProfileErrorAction::LoadProfile, FCurrentProfileIndex);
    // The stream now holds readable data, so a save may write over the kept source again.
    FKeptUnreadable[FCurrentProfileIndex] = false;
    readStreamIntoCurrent(FCurrentProfileIndex);
    return true;
}

bool TDM::LoadCurrentProfileInfoFromRegistry() {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail(TProfileErrorCode::ProfileOutOfRange, FCurrentProfileIndex);
    if (!store->LoadStreamFromRegistry())
        return failFrom(*store, TProfileErrorAction::LoadProfile, FCurrentProfileIndex);
    FKeptUnreadable[FCurrentProfileIndex] = false;
    readStreamIntoCurrent(FCurrentProfileIndex);
    return true;
}

bool TDM::LoadProfileInfoFromRegistry(int AProfileIndex) {
    TuiProfile* store = ProfileStore(AProfileIndex);
    if (!store)
        return fail(TProfileErrorCode::ProfileOutOfRange, AProfileIndex);
    // FCurrentProfileInfo is not reread here, even for the current profile; ReadCurrentProfileInfo
    // does that.
    if (!store->LoadStreamFromRegistry())
        return failFrom(*store, TProfileErrorAction::LoadProfile, AProfileIndex);
    FKeptUnreadable[AProfileIndex] = false;
    return true;
}

// Factory values.

bool TDM::RestoreCurrentProfileInfoToDefault() {
    if (!IsProfileIndexInRange(FCurrentProfileIndex))
        return fail(TProfileErrorCode::ProfileOutOfRange, FCurrentProfileIndex);
    FProfileGroup[FCurrentProfileIndex]->RestoreToDefault();
    // Clearing the flag lets the next save write factory values over the data that could not be
    // read.
    FKeptUnreadable[FCurrentProfileIndex] = false; // reset on purpose
    readStreamIntoCurrent(FCurrentProfileIndex);
    return true;
}

bool TDM::RestoreProfileInfoToDefault(int AProfileIndex) {
    if (!IsProfileIndexInRange(AProfileIndex))
        return fail(TProfileErrorCode::ProfileOutOfRange, AProfileIndex);
    // The current profile goes through the path that also refreshes the current copies.
    if (AProfileIndex == FCurrentProfileIndex)
        return RestoreCurrentProfileInfoToDefault();
    FProfileGroup[AProfileIndex]->RestoreToDefault();
    FKeptUnreadable[AProfileIndex] = false; // reset on purpose
    return true;
}

bool TDM::RestoreProfileGroupToDefault(int AProfileGroupIndex) {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return fail(TProfileErrorCode::ModeOutOfRange, -1, AProfileGroupIndex);
    // Restores whichever stored profile this mode is mapped to.
    const int index = ProfileIndexOfGroup(AProfileGroupIndex);
    if (index < 0)
        return fail(TProfileErrorCode::ModeProfileOutOfRange,
                    FProfileSettingGroup.ProfileIndexOfProfileGroup[AProfileGroupIndex],
                    AProfileGroupIndex);
    return RestoreProfileInfoToDefault(index);
}

bool TDM::RestoreProfileSettingGroupToDefault() {
    // The stream only: FProfileSettingGroup keeps what the window shows, and
    // the caller re-selects its mode and re-binds the settings.
    uiProfileSettingGroup.RestoreToDefault();
    // The factory group record is saved to the registry at once.
    if (!uiProfileSettingGroup.SaveStreamToRegistry())
        return failFrom(uiProfileSettingGroup, TProfileErrorAction::SaveGroupSettings, -1);
    return true;
}

bool TDM::ChangeNewLedConfigSettingByProfileGroup(int AProfileGroupIndex,
                                                  const TLEDCONFIG& ALedConfig) {
    if (!IsProfileGroupIndexInRange(AProfileGroupIndex))
        return fail(TProfileErrorCode::ModeOutOfRange, -1, AProfileGroupIndex);
    const int index = ProfileIndexOfGroup(AProfileGroupIndex);
    if (index < 0)
        return fail(TProfileErrorCode::ModeProfileOutOfRange,
                    FProfileSettingGroup.ProfileIndexOfProfileGroup[AProfileGroupIndex],
                    AProfileGroupIndex);
    // For the current profile only the in-memory current copy changes; the stream is left alone.
    if (index == FCurrentProfileIndex) {
        FCurrentProfileInfo.ConfigInfo.LEDConfig = ALedConfig;
        return true;
    }
    auto profile = std::make_unique<TMOUSEPROFILEINFO>();
    // Other profiles are read from their stream (with a factory tail if short), changed and
    // written back to the stream; nothing is saved to disk or registry.
    readStoredProfile(index, *profile);
    profile->ConfigInfo.LEDConfig = ALedConfig;
    FProfileGroup[index]->Write(profile.get(), sizeof *profile);
    return true;
}

bool TDM::ChangeCurrentProfileFileNameAndPath(const std::u16string& AProfileFilePath) {
    TuiProfile* store = ProfileStore(FCurrentProfileIndex);
    if (!store)
        return fail(TProfileErrorCode::ProfileOutOfRange, FCurrentProfileIndex);
    std::u16string folder, name;
    std::error_code ec;
    // The path is made absolute first, so a relative argument becomes a full folder, which
    // InitProfileList requires on the next start.
    SplitFilePath(
        platform::fromPath(std::filesystem::absolute(platform::toPath(AProfileFilePath), ec)),
        folder, name);
    TPROFILESETTING& entry = FProfileSettingGroup.ProfileSettingList[FCurrentProfileIndex];
    TProfileError e;
    e.profileIndex = FCurrentProfileIndex;
    // The error carries the path as given; some of the refusals below replace it with the part
    // that failed.
    e.path = AProfileFilePath;
    const auto refuse = [&](TProfileErrorCode code) {
        e.code = code;
        return fail(std::move(e));
    };
    // Refusals are checked in order: no name, name too long, no folder, folder too long, folder
    // missing, file used by another profile. The first refusal returns and changes nothing.
    if (name.empty())
        return refuse(TProfileErrorCode::NoFileName);
    if (name.size() > static_cast<std::size_t>(kMaxProfileFileNameLength)) {
        e.path = name;
        e.expectedSize = kMaxProfileFileNameLength;
        return refuse(TProfileErrorCode::NameTooLong);
    }
    if (folder.empty())
        return refuse(TProfileErrorCode::NoFolder);
    // The folder with its delimiter must leave at least one element of the entry's field free.
    if (platform::withTrailingDelimiter(folder).size() >= std::size(entry.FilePath)) {
        e.path = folder;
        return refuse(TProfileErrorCode::FolderTooLong);
    }
    // The store takes only an existing folder; the entry must not point where
    // the store does not, or the next start would look for the file elsewhere.
    if (!platform::directoryExists(platform::toPath(folder))) {
        e.path = folder;
        return refuse(TProfileErrorCode::FolderMissing);
    }
    // Two entries on one file would also share one registry value, and every
    // save of all profiles would write one of them over the other.
    const std::filesystem::path file = platform::toPath(folder + name);
    const int other = profileUsingFile(file, FCurrentProfileIndex);
    if (other >= 0) {
        e.otherProfileIndex = other;
        return refuse(TProfileErrorCode::FileInUseByOtherProfile);
    }
    // Pointed at another file, a profile kept after an unreadable start-up
    // no longer stands over the file it could not read.
    // (For a profile kept in the registry, that is a value of another name.)
    if (FKeptUnreadable[FCurrentProfileIndex] &&
        (FKeptInRegistry[FCurrentProfileIndex]
             ? FKeptUnreadablePath[FCurrentProfileIndex] != name
             : !platform::sameFile(platform::toPath(FKeptUnreadablePath[FCurrentProfileIndex]),
                                   file)))
        FKeptUnreadable[FCurrentProfileIndex] = false;
    // Store and entry change together, so the next start looks for the file where this store will
    // save it; the entry's folder is stored with a trailing delimiter.
    store->SetFileName(name);
    store->SetFilePath(folder);
    setFieldText(entry.FileName, name);
    setFieldText(entry.FilePath, platform::withTrailingDelimiter(folder));
    return true;
}
