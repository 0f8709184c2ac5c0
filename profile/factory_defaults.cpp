/*
 * Builds factory profiles and factory group settings, writing them over byte streams that stores
 * hold. RestoreProfileStreamToDefault keeps only the stream's macro list, writes the factory
 * button and device values around it into a fresh record, and copies the record back.
 * RestoreProfileSettingGroupStreamToDefault points every stored profile's entry at its numbered
 * file and macro folder under the profile folder. TDM's two handlers route store resets here, and
 * InitDefaultProfiles fills the two template records through their stores.
 */
#include "profile/factory_defaults.h"

#include "platform/files.h"
#include "platform/text.h"
#include "profile/button_functions.h"
#include "profile/dm.h"
#include "profile/text_field.h"

#include <cstddef>
#include <cstring>
#include <memory>

using velkoran::platform::kPathDelimiter;

namespace {

// One slot's factory assignment. writeFactoryValues copies these fields into the TBUTTONFUNCINFO
// with the same slot number and takes ButtonIndex from the slot's position.
struct FactoryButton {
    uint16_t FunctionIndex;
    uint8_t FunctionGroup;
    int32_t FunctionType;
    int32_t FunctionID;
};

// Slots 0..10 of a fresh profile. Only "Show Desktop" stores its menu item;
// the others leave FunctionID 0 and show their row's.
constexpr FactoryButton kFactoryButtons[kUsedButtons] = {
    {0, FuncGroupMouseButton, FuncLeftButton, 0},
    {1, FuncGroupMouseButton, FuncRightButton, 0},
    {2, FuncGroupMouseButton, FuncMiddleButton, 0},
    {5, FuncGroupCpiProfile, FuncCpiLoop, 0},
    {10, FuncGroupCpiProfile, FuncProfileSwitch, 0},
    {33, FuncGroupMedia, FuncMedia, 0},      // Volume Down
    {32, FuncGroupMedia, FuncMedia, 0},      // Volume Up
    {35, FuncGroupFire, FuncFire, 0},        // Fire Key...
    {26, FuncGroupCombo, FuncCombo, 150205}, // Show Desktop
    {4, FuncGroupMouseButton, FuncForwardButton, 0},
    {3, FuncGroupMouseButton, FuncBackButton, 0},
};

// Key codes for the media slots and the Show Desktop combo. Volume Down sits in slot 5 and Volume
// Up in slot 6, matching the table's rows.
constexpr uint16_t kHidVolumeUp = 233;
constexpr uint16_t kHidVolumeDown = 234;
constexpr uint16_t kVirtualKeyD = 68;

// Writes the factory values into a zero-filled profile; the macro list is
// not touched.
void writeFactoryValues(TMOUSEPROFILEINFO& profile) {
    TMOUSECONFIGINFO& config = profile.ConfigInfo;
    config.ButtonCount = kUsedButtons;
    for (int slot = 0; slot < kUsedButtons; ++slot) {
        TBUTTONFUNCINFO& button = config.ButtonFuncInfo[slot];
        const FactoryButton& factory = kFactoryButtons[slot];
        button.ButtonIndex = static_cast<uint16_t>(slot);
        button.FunctionIndex = factory.FunctionIndex;
        button.FunctionGroup = factory.FunctionGroup;
        button.FunctionType = factory.FunctionType;
        button.FunctionID = factory.FunctionID;
    }
    // The mouse buttons take their codes from the catalogue.
    for (int slot = 0; slot < 3; ++slot)
        config.ButtonFuncInfo[slot].FunctionType = ButtonFunctionTable[slot].FunctionType;
    // Only slots 5 to 8 carry key data; every other slot keeps the zeros of the zero-filled
    // record.
    config.ButtonFuncInfo[5].MediaKey = THID_CODE_INFO{kHidVolumeDown, 0, 0};
    config.ButtonFuncInfo[6].MediaKey = THID_CODE_INFO{kHidVolumeUp, 0, 0};
    config.ButtonFuncInfo[7].FireKey = TFIREKEYINFO{2, 66};
    config.ButtonFuncInfo[8].ComboKey = TCOMBOKEYINFO{kVirtualKeyD, 0, 0, 0, ComboModWin};

    config.VWheelSpeed = 3;
    config.DoubleClickSpeed = 550;
    config.PointerSpeed = 10;
    config.PointerAcceleration = 0;
    config.ReportRate = 500;
    // CPILevel 4 matches the four CPIState entries below, each with equal X and Y values and
    // UseDiffentXY cleared.
    config.CPILevel = 4;
    constexpr uint16_t levels[4] = {800, 1600, 2500, 5000};
    for (int i = 0; i < 4; ++i) {
        config.CPIState[i] = TCPISTATE{levels[i], levels[i], 1};
        config.UseDiffentXY[i] = 0;
    }
    config.LEDConfig = TLEDCONFIG{255, 0, 0, 1, 1, 5};
}

} // namespace

// The file number is one-based, so index 0 gives VrokProfile1.PFX and index 4 gives
// VrokProfile5.PFX.
std::u16string FactoryProfileFileName(int index) {
    return u"VrokProfile" + velkoran::platform::fromUtf8(std::to_string(index + 1)) + u".PFX";
}

// Uses the same one-based numbering: for folder F and index 1 the result is F, a delimiter, then
// VrokProfile2_Macros.
std::u16string FactoryMacroFolder(std::u16string_view profileFolder, int index) {
    std::u16string folder(profileFolder);
    folder += kPathDelimiter;
    folder += u"VrokProfile" + velkoran::platform::fromUtf8(std::to_string(index + 1)) + u"_Macros";
    return folder;
}

// A delimiter is added only when the path does not already end in one, so both forms give a single
// separator. An empty path gives a delimiter followed by kProfileFolderName.
std::u16string ProfileFolderIn(const std::filesystem::path& documents) {
    std::u16string folder = velkoran::platform::fromPath(documents);
    if (folder.empty() || folder.back() != kPathDelimiter)
        folder += kPathDelimiter;
    folder += kProfileFolderName;
    return folder;
}

void RestoreProfileStreamToDefault(std::vector<uint8_t>& stream) {
    // An empty stream is filled too: a reset must always leave a whole
    // factory profile, never an empty one.
    if (stream.size() < sizeof(TMOUSEPROFILEINFO))
        stream.resize(sizeof(TMOUSEPROFILEINFO));
    // make_unique value-initialises the record, so it starts zero-filled as writeFactoryValues
    // requires. Only the macro list is copied in from the stream, so every other field comes from
    // the factory values or stays zero.
    auto profile = std::make_unique<TMOUSEPROFILEINFO>();
    std::memcpy(&profile->MacroKeyInfoList,
                stream.data() + offsetof(TMOUSEPROFILEINFO, MacroKeyInfoList),
                sizeof(TMACROKEYINFOLIST));
    writeFactoryValues(*profile);
    // A count above kMaxMacros is not carried over; both the macro list and its device copy are
    // cleared.
    if (profile->MacroKeyInfoList.nMacroInfoCount > kMaxMacros) {
        profile->MacroKeyInfoList = TMACROKEYINFOLIST{};
        profile->MacroInfoToDevice = TMACROINFOLIST_TO_DEVICE{};
    }
    // The stream is at least one record long here, and any bytes past the record are left as they
    // were.
    std::memcpy(stream.data(), profile.get(), sizeof(TMOUSEPROFILEINFO));
}

void RestoreProfileSettingGroupStreamToDefault(std::vector<uint8_t>& stream,
                                               std::u16string_view profileFolder) {
    if (stream.size() < sizeof(TProfileSettingGroup))
        stream.resize(sizeof(TProfileSettingGroup));
    auto group = std::make_unique<TProfileSettingGroup>();
    // The whole stored record is copied first, so fields other than the entries and the two mode
    // indexes set below keep their stored values.
    std::memcpy(group.get(), stream.data(), sizeof(TProfileSettingGroup));
    for (int i = 0; i < kStoredProfiles; ++i) {
        TPROFILESETTING& entry = group->ProfileSettingList[i];
        entry.Reserved = 0;
        entry.StoreInFile = 1;
        setFieldText(entry.FileName, FactoryProfileFileName(i));
        setFieldText(entry.KeyPath, kProfileRegistryKeyPath);
        setFieldText(entry.FilePath, profileFolder);
        setFieldText(entry.MacroPath, FactoryMacroFolder(profileFolder, i));
    }
    // Mode 0 is served by stored profile 0 and mode 1 by stored profile 1. Other
    // ProfileIndexOfProfileGroup entries keep what the stream held.
    group->CurrentProfileGroup = 0;
    group->ProfileIndexOfProfileGroup[0] = 0;
    group->ProfileIndexOfProfileGroup[1] = 1;
    std::memcpy(stream.data(), group.get(), sizeof(TProfileSettingGroup));
}

// Starts from a zero-filled stream, so the kept macro list is empty and the result is the plain
// factory profile.
std::vector<uint8_t> FactoryProfileBytes() {
    std::vector<uint8_t> stream(sizeof(TMOUSEPROFILEINFO), 0);
    RestoreProfileStreamToDefault(stream);
    return stream;
}

// The profile manager's handlers.

void TDM::uiProfileRestoreToDefault(TuiProfile::TMemoryStream& AStream) {
    RestoreProfileStreamToDefault(AStream);
}

void TDM::uiProfileSettingGroupRestoreToDefault(TuiProfile::TMemoryStream& AStream) {
    // The folder is worked out from the documents location each time a reset runs.
    RestoreProfileSettingGroupStreamToDefault(AStream, GetProfileFolder());
}

// Each template follows the same order: set the store's place, write the record in so the store
// holds a full-size stream, reset the store, then read it back. Reading before the reset would
// leave the record with its earlier bytes.
void TDM::InitDefaultProfiles() {
    uiProfileDefaultSettingGroup.SetRootKey(HKEY_CURRENT_USER);
    uiProfileDefaultSettingGroup.SetFileName(std::u16string(kDefaultGroupStoreName));
    uiProfileDefaultSettingGroup.SetKeyPath(std::u16string(kProfileRegistryKeyPath));
    uiProfileDefaultSettingGroup.Write(&FDefaultProfileSettingGroup,
                                       sizeof FDefaultProfileSettingGroup);
    uiProfileDefaultSettingGroup.RestoreToDefault();
    uiProfileDefaultSettingGroup.Read(&FDefaultProfileSettingGroup,
                                      sizeof FDefaultProfileSettingGroup);

    uiProfileDefaultGame.SetRootKey(HKEY_CURRENT_USER);
    uiProfileDefaultGame.SetFileName(std::u16string(kDefaultProfileStoreName));
    uiProfileDefaultGame.SetKeyPath(std::u16string(kProfileRegistryKeyPath));
    uiProfileDefaultGame.Write(&FDefaultProfileInfo, sizeof FDefaultProfileInfo);
    uiProfileDefaultGame.RestoreToDefault();
    uiProfileDefaultGame.Read(&FDefaultProfileInfo, sizeof FDefaultProfileInfo);
}

std::u16string TDM::GetProfileFolder() const {
    return ProfileFolderIn(FLocations.documents);
}
