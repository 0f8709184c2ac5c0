// TDM: the profile manager. Each program that handles profiles owns exactly
// one, created at start-up before its main window. It owns the group settings
// (which stored profile serves each mode and where each stored profile
// lives), the five stored profiles, the current profile with its working
// copy, and the two factory templates. Everything persists through eight
// stream stores, one per record.
//
// The records are large (over 400 KB together): create a TDM on the heap.
#pragma once

#include "platform/files.h"
#include "profile/records.h"
#include "profile/ui_profile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velkoran::platform {
class Registry;
}

class TDM {
public:
    // Runs the whole creation sequence: group settings, the five stored
    // profiles (missing ones get factory values) and the templates.
    TDM(velkoran::platform::Registry& registry, velkoran::platform::Locations locations,
        TuiProfileVariant variant = TuiProfileVariant::ConfigurationProgram);
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Public data.
    TProfileSettingGroup FProfileSettingGroup{};
    int FProfileGroupIndex = 0;
    int FCurrentProfileIndex = 0;
    TMOUSEPROFILEINFO FCurrentProfileInfo{};
    TMOUSECONFIGINFO FCurrentMouseConfigInfo{};
    TMOUSEPROFILEINFO FDefaultProfileInfo{};
    TProfileSettingGroup FDefaultProfileSettingGroup{};

    // Stream stores.
    TuiProfile uiProfileSettingGroup;
    TuiProfile uiProfileGame1;
    TuiProfile uiProfileGame2;
    TuiProfile uiProfileGame3;
    TuiProfile uiProfileGame4;
    TuiProfile uiProfileGame5;
    TuiProfile uiProfileDefaultSettingGroup;
    TuiProfile uiProfileDefaultGame;

    bool IsProfileGroupIndexInRange(int AProfileGroupIndex) const;
    bool IsProfileIndexInRange(int AProfileIndex) const;

    bool SwitchToProfileGroup(int AProfileGroupIndex);
    bool ReadCurrentProfileInfo();
    bool ReadProfileInfo(TMOUSEPROFILEINFO& AProfileInfo, int AProfileIndex);

    // Saves report whether everything reached its destination; lastError()
    // tells what did not. A stored profile whose file or registry value was
    // there but could not be read at start-up is kept safe: saving it to its
    // file or its registry value fails (UnreadableAtStartup) until it is
    // loaded, pointed at another file or reset.
    bool SaveBackToCurrentProfileInfo();
    bool SaveBackToProfileInfo(const TMOUSEPROFILEINFO& AProfileInfo, int AProfileIndex);
    bool SaveCurrentProfileInfoToRegistry();
    bool SaveProfileInfoToRegistry(int AProfileIndex);
    bool SaveBackAllProfileInfoToRegistry();
    bool SaveCurrentProfileInfoToFile(const std::u16string& AFile);
    bool SaveCurrentProfileInfoToFile();
    bool SaveBackAllProfileInfoToFile();
    bool SaveBackToProfileGroupSettingInfo();
    bool SaveProfileGroupSettingInfoToRegistry();

    bool LoadCurrentProfileInfoFromFile(const std::u16string& AFile);
    bool LoadCurrentProfileInfoFromRegistry();
    bool LoadProfileInfoFromRegistry(int AProfileIndex);

    bool RestoreCurrentProfileInfoToDefault();
    bool RestoreProfileInfoToDefault(int AProfileIndex);
    bool RestoreProfileGroupToDefault(int AProfileGroupIndex);
    bool RestoreProfileSettingGroupToDefault();

    bool ChangeNewLedConfigSettingByProfileGroup(int AProfileGroupIndex,
                                                 const TLEDCONFIG& ALedConfig);
    // Points the current profile at another file. Refused (false, nothing
    // changed, lastError() says why) for an empty name (NoFileName), a name
    // longer than 20 characters (NameTooLong), a folder that is not given,
    // does not exist or does not fit its field (NoFolder, FolderMissing,
    // FolderTooLong), and a file that another stored profile already uses
    // (FileInUseByOtherProfile; compared as the file system compares paths).
    //
    // New, Open and Save As call this first and stop on a refusal: going on
    // would reset, load over or save the current profile while its entry
    // still names the old file, which the next Apply would then overwrite.
    [[nodiscard]] bool ChangeCurrentProfileFileNameAndPath(const std::u16string& AProfileFilePath);

    void InitProfileSettingGroupInfo();
    void InitProfileList();

    // Factory defaults (factory_defaults.cpp).
    void uiProfileRestoreToDefault(TuiProfile::TMemoryStream& AStream);
    void uiProfileSettingGroupRestoreToDefault(TuiProfile::TMemoryStream& AStream);
    void InitDefaultProfiles();
    std::u16string GetProfileFolder() const;

    // The store of stored profile 0..4, or nullptr.
    TuiProfile* ProfileStore(int AProfileIndex);
    // The stored profile serving a mode, or -1 when the mode or the stored
    // index is out of range.
    int ProfileIndexOfGroup(int AProfileGroupIndex) const;

    // Why the last operation that returned false failed.
    const TProfileError& lastError() const { return FLastError; }
    // Whether stored profile 0..4 could not be read at start-up and is kept
    // safe from saves (see above).
    bool IsKeptUnreadable(int AProfileIndex) const;
    // What the start-up found and set right (stored values out of range,
    // unreadable files, short records, folders that could not be created).
    const std::vector<std::string>& startupNotes() const { return FStartupNotes; }
    const velkoran::platform::Locations& locations() const { return FLocations; }

private:
    bool fail(TProfileError error);
    bool fail(TProfileErrorCode code, int profileIndex = -1, int modeIndex = -1);
    bool failFrom(const TuiProfile& store, TProfileErrorAction action, int profileIndex);
    void note(std::string message);
    void readStreamIntoCurrent(int AProfileIndex);
    // Copies stored profile i into a record; a stream shorter than a record
    // fills the rest from the factory profile, never from what the record
    // held before.
    void readStoredProfile(int AProfileIndex, TMOUSEPROFILEINFO& AProfileInfo) const;
    // Refuses (false) a save of stored profile i while it is kept unreadable.
    bool checkNotKept(int AProfileIndex, TProfileErrorAction action);
    // The stored profile other than `except` whose file is `file`, or -1.
    int profileUsingFile(const std::filesystem::path& file, int except) const;
    std::filesystem::path entryFile(int AProfileIndex) const;

    velkoran::platform::Locations FLocations;
    TuiProfileVariant FVariant;
    TuiProfile* FProfileGroup[6] = {};
    TProfileError FLastError;
    std::vector<std::string> FStartupNotes;
    // Stored profiles kept safe after an unreadable start-up, with the file
    // or registry value that could not be read.
    bool FKeptUnreadable[kStoredProfiles] = {};
    bool FKeptInRegistry[kStoredProfiles] = {};
    std::u16string FKeptUnreadablePath[kStoredProfiles];
};
