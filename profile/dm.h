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
    // tells what did not.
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
    // changed) for a name longer than 20 characters, an empty name, a folder
    // that does not exist or does not fit its field.
    bool ChangeCurrentProfileFileNameAndPath(const std::u16string& AProfileFilePath);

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
    const std::string& lastError() const { return FLastError; }
    // What the start-up found and set right (stored values out of range,
    // unreadable files, folders that could not be created).
    const std::vector<std::string>& startupNotes() const { return FStartupNotes; }
    const velkoran::platform::Locations& locations() const { return FLocations; }

private:
    bool fail(std::string message);
    bool failFrom(const TuiProfile& store, const std::string& what);
    void note(std::string message);
    void readStreamIntoCurrent(int AProfileIndex);

    velkoran::platform::Locations FLocations;
    TuiProfileVariant FVariant;
    TuiProfile* FProfileGroup[6] = {};
    std::string FLastError;
    std::vector<std::string> FStartupNotes;
};
