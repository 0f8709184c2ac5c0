/*
 * Tests for TDM, the profile manager, against a temporary root that has its own registry store and
 * Documents folder. Each test plants group settings or profile records in the registry and the
 * profile folder, then starts a manager and checks three things: what start-up loads, which notes
 * it gives, and what later saves write or refuse. Starting a second manager on the same root shows
 * what the first one persisted. Expected contents come from the factory functions, such as
 * FactoryProfileBytes for a fresh profile file.
 */
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "profile/dm.h"
#include "profile/factory_defaults.h"
#include "profile/text_field.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace platform = velkoran::platform;
using velkoran::testing::TempRoot;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh TempRoot, and the registry is kept under its stateRoot. Values written by
// one manager are therefore seen by the next start within the same test.
struct ManagerFixture : ::testing::Test {
    TempRoot tmp;
    platform::Registry registry{tmp.locations().stateRoot};

    // Every call builds a new manager that runs start-up against whatever the registry and the
    // folder hold at that moment.
    std::unique_ptr<TDM>
    start(TuiProfileVariant variant = TuiProfileVariant::ConfigurationProgram) {
        return std::make_unique<TDM>(registry, tmp.locations(), variant);
    }
    // The folder name is kProfileFolderName spelled out.
    fs::path profileFolder() const { return tmp.locations().documents / "VelkoranGamingMouse"; }
    platform::RegistryKey key() {
        // The key path is kProfileRegistryKeyPath spelled out.
        return *registry.openKey(platform::Hive::CurrentUser, u"software\\VelkoranGMMouse", true);
    }
    std::vector<uint8_t> fileBytes(const fs::path& path) {
        std::error_code ec;
        // A missing or unreadable file gives an empty vector, so comparing it with factory bytes
        // fails instead of throwing.
        return platform::readFile(path, ec).value_or(std::vector<uint8_t>{});
    }
    // Stores group settings as another program left them.
    void storeGroup(const std::function<void(TProfileSettingGroup&)>& change) {
        // Starts from the factory group settings for this folder, so `change` alters only the
        // fields it touches. The full 30964-byte record is then written as a binary value.
        std::vector<uint8_t> stream(sizeof(TProfileSettingGroup));
        RestoreProfileSettingGroupStreamToDefault(stream, platform::fromPath(profileFolder()));
        TProfileSettingGroup group;
        std::memcpy(&group, stream.data(), sizeof group);
        change(group);
        // ASSERT_EQ in a void helper returns only from the helper; the calling test goes on.
        ASSERT_EQ(key().writeBinary(kProfileSettingGroupValueName, &group, sizeof group),
                  platform::RegStatus::Ok);
    }
    // The Apply sequence's saves.
    void apply(TDM& dm) {
        // The working copy is saved back into the current record first, so every later save writes
        // the edited values.
        EXPECT_TRUE(dm.SaveBackToCurrentProfileInfo());
        EXPECT_TRUE(dm.SaveCurrentProfileInfoToRegistry()) << dm.lastError();
        EXPECT_TRUE(dm.SaveBackAllProfileInfoToFile()) << dm.lastError();
        EXPECT_TRUE(dm.SaveBackAllProfileInfoToRegistry()) << dm.lastError();
        EXPECT_TRUE(dm.SaveProfileGroupSettingInfoToRegistry()) << dm.lastError();
    }
};

} // namespace

// An empty root gets the group value and five files holding the factory bytes. It gets no registry
// value for any profile, since the factory entries keep profiles in files.
TEST_F(ManagerFixture, FirstStartCreatesGroupSettingsAndProfileFiles) {
    auto dm = start();
    EXPECT_TRUE(dm->startupNotes().empty());
    auto group = key().readBinary(kProfileSettingGroupValueName);
    ASSERT_TRUE(group.ok());
    EXPECT_EQ(group.value.size(), 30964u);
    const auto factory = FactoryProfileBytes();
    for (int i = 0; i < 5; ++i) {
        const fs::path file = profileFolder() / ("VrokProfile" + std::to_string(i + 1) + ".PFX");
        EXPECT_EQ(fileBytes(file), factory) << file;
        EXPECT_EQ(key().valueInfo(FactoryProfileFileName(i)).status, platform::RegStatus::NotFound);
    }
    EXPECT_EQ(dm->FProfileGroupIndex, 0);
    EXPECT_EQ(dm->FCurrentProfileIndex, 0);
    // Comparing the whole record shows that profile 1 was loaded byte for byte as the factory
    // profile.
    EXPECT_EQ(std::memcmp(&dm->FCurrentProfileInfo, factory.data(), factory.size()), 0);
    EXPECT_EQ(dm->FDefaultProfileInfo.MacroKeyInfoList.nMacroInfoCount, 0);
    EXPECT_EQ(std::memcmp(&dm->FDefaultProfileSettingGroup, group.value.data(), 30964), 0);
}

TEST_F(ManagerFixture, FirstRunSavesReachTheFiles) {
    {
        auto dm = start();
        dm->FCurrentMouseConfigInfo.PointerSpeed = 17;
        apply(*dm);
        // The stored folder is the profile folder with a trailing delimiter.
        EXPECT_EQ(dm->uiProfileGame1.FilePath(),
                  platform::fromPath(profileFolder()) + platform::kPathDelimiter);
    }
    // After the first Apply every stored profile also has its registry value.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(key().valueInfo(FactoryProfileFileName(i)).value.size, 109792u);
    auto dm = start();
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.PointerSpeed, 17);
}

TEST_F(ManagerFixture, StoredIndexesOutOfRangeFallBackAndKeepTheRest) {
    struct Case {
        int32_t mode, first, second;
        int expectMode, expectFirst, expectSecond;
    };
    // Fields are the stored mode, first index and second index, then the values expected after
    // start-up. For {1, 3, 99, 1, 3, 1}, mode 1 and index 3 are valid, 99 falls back to the
    // factory 1, and the current profile is index 1. For {0, 5, 5, 0, 0, 1}, both indexes fall
    // back. Each case gives at least one note.
    const Case cases[] = {
        {7, 3, 4, 0, 3, 4},  {-1, 3, 4, 0, 3, 4}, {1, 3, 99, 1, 3, 1},
        {1, -5, 2, 1, 0, 2}, {0, 5, 5, 0, 0, 1},
    };
    for (const Case& c : cases) {
        storeGroup([&](TProfileSettingGroup& g) {
            g.CurrentProfileGroup = c.mode;
            g.ProfileIndexOfProfileGroup[0] = c.first;
            g.ProfileIndexOfProfileGroup[1] = c.second;
            // A custom name in entry 2 shows that only the bad indexes are replaced, not the whole
            // group.
            setFieldText(g.ProfileSettingList[2].FileName, u"Custom.PFX");
        });
        auto dm = start();
        EXPECT_EQ(dm->FProfileGroupIndex, c.expectMode) << c.mode;
        EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[0], c.expectFirst);
        EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1], c.expectSecond);
        EXPECT_EQ(dm->FCurrentProfileIndex, c.expectMode == 0 ? c.expectFirst : c.expectSecond);
        EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[2].FileName),
                  u"Custom.PFX");
        EXPECT_FALSE(dm->startupNotes().empty());
        // Directly set out-of-range values are refused by what reads them.
        dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 12;
        EXPECT_FALSE(dm->SwitchToProfileGroup(1));
        EXPECT_FALSE(dm->RestoreProfileGroupToDefault(1));
        EXPECT_FALSE(dm->ChangeNewLedConfigSettingByProfileGroup(1, TLEDCONFIG{}));
        EXPECT_EQ(dm->FProfileGroupIndex, c.expectMode);
    }
}

// Each of the five entries has one defect. Each falls back on its own and gives one note, five
// notes in all.
TEST_F(ManagerFixture, UnusableStoredEntriesFallBack) {
    storeGroup([](TProfileSettingGroup& g) {
        std::memset(g.ProfileSettingList[0].FileName, 0, sizeof g.ProfileSettingList[0].FileName);
        // A name that climbs out of the folder is replaced by the factory name, and no file is
        // created outside the folder.
        setFieldText(g.ProfileSettingList[1].FileName, u"../../escape.PFX");
        std::memset(g.ProfileSettingList[2].FilePath, 0, sizeof g.ProfileSettingList[2].FilePath);
        // A StoreInFile value other than 0 or 1 becomes 1.
        g.ProfileSettingList[3].StoreInFile = 5;
        // A relative folder falls back to the same factory folder as the emptied one of entry 2.
        setFieldText(g.ProfileSettingList[4].FilePath, u"relative/folder");
    });
    auto dm = start();
    EXPECT_EQ(dm->uiProfileGame1.FileName(), u"VrokProfile1.PFX");
    EXPECT_EQ(dm->uiProfileGame2.FileName(), u"VrokProfile2.PFX");
    EXPECT_EQ(dm->uiProfileGame3.FilePath(),
              platform::fromPath(profileFolder()) + platform::kPathDelimiter);
    EXPECT_EQ(dm->FProfileSettingGroup.ProfileSettingList[3].StoreInFile, 1);
    // Every profile is the factory one, loaded from or created in its file.
    TMOUSEPROFILEINFO profile;
    ASSERT_TRUE(dm->ReadProfileInfo(profile, 3));
    EXPECT_EQ(profile.ConfigInfo.ButtonCount, 11);
    EXPECT_TRUE(fs::exists(profileFolder() / "VrokProfile4.PFX"));
    EXPECT_FALSE(fs::exists(tmp.path() / "escape.PFX"));
    EXPECT_EQ(dm->uiProfileGame5.FilePath(), dm->uiProfileGame3.FilePath());
    EXPECT_EQ(dm->startupNotes().size(), 5u);
}

// Profiles 1 and 2 are kept in the registry, but only profile 1 gets a value, with ReportRate
// 1000.
TEST_F(ManagerFixture, ProfileKeptInTheRegistry) {
    storeGroup([](TProfileSettingGroup& g) {
        g.ProfileSettingList[0].StoreInFile = 0;
        g.ProfileSettingList[1].StoreInFile = 0;
    });
    std::vector<uint8_t> stored = FactoryProfileBytes();
    TMOUSEPROFILEINFO profile;
    std::memcpy(&profile, stored.data(), sizeof profile);
    profile.ConfigInfo.ReportRate = 1000;
    ASSERT_EQ(key().writeBinary(u"VrokProfile1.PFX", &profile, sizeof profile),
              platform::RegStatus::Ok);
    auto dm = start();
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.ReportRate, 1000);
    // No value for profile 2: factory values, and nothing is written.
    ASSERT_TRUE(dm->ReadProfileInfo(profile, 1));
    // 500 is the factory ReportRate. A missing value is not treated as damage: it gives no note
    // and nothing is written.
    EXPECT_EQ(profile.ConfigInfo.ReportRate, 500);
    EXPECT_EQ(key().valueInfo(u"VrokProfile2.PFX").status, platform::RegStatus::NotFound);
    EXPECT_TRUE(dm->startupNotes().empty());
}

TEST_F(ManagerFixture, StoredDataThatCannotBeUsedIsNotOverwrittenAtStartUp) {
    // Group settings of another type, and a profile file that cannot be read.
    ASSERT_EQ(key().writeString(kProfileSettingGroupValueName, u"damaged"),
              platform::RegStatus::Ok);
    {
        // The group value is a string, not binary: start-up uses factory settings and notes it,
        // and afterwards the string is still there.
        auto dm = start();
        EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1], 1); // factory
        EXPECT_FALSE(dm->startupNotes().empty());
    }
    EXPECT_EQ(key().valueInfo(kProfileSettingGroupValueName).value.type,
              platform::ValueType::String);

    // The monitor refuses group settings of another size; it must not replace them.
    const std::vector<uint8_t> odd(30000, 0);
    ASSERT_EQ(key().writeBinary(kProfileSettingGroupValueName, odd), platform::RegStatus::Ok);
    start(TuiProfileVariant::TrayMonitor);
    EXPECT_EQ(key().readBinary(kProfileSettingGroupValueName).value, odd);

    storeGroup([](TProfileSettingGroup& g) {
        // /proc/self/mem exists, but reads of it fail. Profile 1 is loaded as the factory profile
        // (ButtonCount 11), and the single note says the file is left alone.
        setFieldText(g.ProfileSettingList[0].FilePath, u"/proc/self");
        setFieldText(g.ProfileSettingList[0].FileName, u"mem");
    });
    auto dm = start();
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.ButtonCount, 11);
    ASSERT_EQ(dm->startupNotes().size(), 1u);
    EXPECT_NE(dm->startupNotes()[0].find("left alone"), std::string::npos);
}

TEST_F(ManagerFixture, ShortStoredRecordIsCompletedFromTheFactoryProfile) {
    start();
    // Profile 2 is a file cut short inside the button records, profile 3 is
    // kept in the registry with a short value; profile 1, read first, holds
    // values of its own that must reach neither.
    TMOUSEPROFILEINFO own;
    // Profile 1 gets values of its own. Profiles 2 and 3 are then read into a record prefilled
    // with these values, which shows that nothing of them survives past the stored bytes.
    std::memcpy(&own, FactoryProfileBytes().data(), sizeof own);
    own.ConfigInfo.ReportRate = 125;
    own.ConfigInfo.LEDConfig.B = 200;
    own.MacroKeyInfoList.nMacroInfoCount = 1;
    ASSERT_FALSE(platform::replaceFileAtomically(
        profileFolder() / "VrokProfile1.PFX",
        std::span(reinterpret_cast<const uint8_t*>(&own), sizeof own)));
    std::vector<uint8_t> shortFile(1000, 0);
    // Byte 60 lies in FunctionList, which starts at 56, so it becomes FunctionInfo[4].
    shortFile[60] = 0x42;
    ASSERT_FALSE(platform::replaceFileAtomically(profileFolder() / "VrokProfile2.PFX", shortFile));
    // Profile 3 is kept in the registry, and its value holds only 50 bytes.
    storeGroup([](TProfileSettingGroup& g) { g.ProfileSettingList[2].StoreInFile = 0; });
    ASSERT_EQ(key().writeBinary(u"VrokProfile3.PFX", std::vector<uint8_t>(50, 0)),
              platform::RegStatus::Ok);

    auto dm = start();
    ASSERT_EQ(dm->FCurrentMouseConfigInfo.ReportRate, 125);
    // The store keeps the 1000 bytes it read; only the record handed out is completed.
    EXPECT_EQ(dm->uiProfileGame2.Stream().size(), 1000u); // the store keeps what it read
    const auto factory = FactoryProfileBytes();
    for (int index : {1, 2}) {
        TMOUSEPROFILEINFO profile;
        std::memcpy(&profile, &own, sizeof profile); // what the record held before
        ASSERT_TRUE(dm->ReadProfileInfo(profile, index));
        // `kept` is the number of stored bytes, 1000 for the file and 50 for the value; every byte
        // from there on must equal the factory profile. ReportRate at 72540 and the macro count at
        // 105308 lie beyond both, so they read 500 and 0.
        const std::size_t kept = index == 1 ? 1000 : 50;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&profile);
        EXPECT_EQ(std::memcmp(bytes + kept, factory.data() + kept, sizeof profile - kept), 0)
            << index;
        EXPECT_EQ(profile.ConfigInfo.ReportRate, 500) << index;
        EXPECT_EQ(profile.MacroKeyInfoList.nMacroInfoCount, 0) << index;
    }
    // Switching to it and saving writes its own bytes and factory values.
    dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 1;
    ASSERT_TRUE(dm->SwitchToProfileGroup(1));
    EXPECT_EQ(dm->FCurrentProfileInfo.FunctionList.FunctionInfo[4], 0x42);
    // LEDConfig at 82910 lies beyond the 1000 stored bytes, so B is the factory 0, not profile 1's
    // 200.
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.LEDConfig.B, 0);
    ASSERT_TRUE(dm->SaveBackToCurrentProfileInfo());
    ASSERT_TRUE(dm->SaveBackAllProfileInfoToFile());
    auto saved = fileBytes(profileFolder() / "VrokProfile2.PFX");
    ASSERT_EQ(saved.size(), 109792u);
    EXPECT_EQ(saved[60], 0x42);
    // The saved file is full size: its first 1000 bytes are the stored ones and the rest match the
    // factory profile.
    EXPECT_TRUE(std::equal(saved.begin() + 1000, saved.end(), factory.begin() + 1000));
    // The light of another profile is changed on a whole record too.
    ASSERT_TRUE(dm->SwitchToProfileGroup(0));
    // Changes the light through mode 1, then checks that profile 3, read from its 50-byte value,
    // is still a whole record with ButtonCount 11.
    ASSERT_TRUE(dm->ChangeNewLedConfigSettingByProfileGroup(1, TLEDCONFIG{1, 2, 3, 1, 0, 5}));
    TMOUSEPROFILEINFO third;
    ASSERT_TRUE(dm->ReadProfileInfo(third, 2));
    EXPECT_EQ(third.ConfigInfo.ButtonCount, 11);

    // Start-up told about both short records.
    auto later = start();
    std::string all;
    for (const auto& n : later->startupNotes())
        all += n + "\n";
    // Only profile 3 is still short at the next start; profile 2's file was saved full size
    // earlier in the test.
    EXPECT_NE(all.find("profile 3: its registry value holds 50 bytes"), std::string::npos) << all;
    EXPECT_EQ(all.find("profile 2"), std::string::npos) << all; // saved whole by now
}

TEST_F(ManagerFixture, ShortGroupSettingsAreCompletedFromTheFactorySettings) {
    TProfileSettingGroup group;
    std::vector<uint8_t> stream(sizeof group);
    RestoreProfileSettingGroupStreamToDefault(stream, platform::fromPath(profileFolder()));
    std::memcpy(&group, stream.data(), sizeof group);
    group.ProfileIndexOfProfileGroup[1] = 3;
    setFieldText(group.ProfileSettingList[0].FileName, u"Mine.PFX");
    setFieldText(group.ProfileSettingList[1].FileName, u"Cut.PFX");
    // Cut inside entry 1: entry 0 and the mode choice are kept, entry 1 is
    // the factory one, not half of a name.
    const std::size_t cut = offsetof(TProfileSettingGroup, ProfileSettingList) +
                            sizeof(TPROFILESETTING) + offsetof(TPROFILESETTING, MacroPath);
    // Only 12 + 6190 + 4140 = 10342 bytes are written, so entry 1's FileName (4098 to 4140) is
    // whole, but the entry itself is not. The incomplete entry falls back to the factory entry,
    // and so do entries 2 to 4.
    ASSERT_EQ(key().writeBinary(kProfileSettingGroupValueName, &group, cut),
              platform::RegStatus::Ok);
    auto dm = start();
    EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1], 3);
    EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].FileName), u"Mine.PFX");
    EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[1].FileName),
              u"VrokProfile2.PFX");
    EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[4].MacroPath),
              FactoryMacroFolder(platform::fromPath(profileFolder()), 4));
    ASSERT_EQ(dm->startupNotes().size(), 1u);
    EXPECT_NE(dm->startupNotes()[0].find("group settings hold"), std::string::npos);
    // Entry 0 is kept and its file did not exist, so start-up created it in the profile folder.
    EXPECT_TRUE(fs::exists(profileFolder() / "Mine.PFX"));
}

TEST_F(ManagerFixture, ModeSelectionAndSwitching) {
    auto dm = start();
    TMOUSEPROFILEINFO third;
    ASSERT_TRUE(dm->ReadProfileInfo(third, 2));
    third.ConfigInfo.PointerSpeed = 3;
    // Saves PointerSpeed 3 into profile 3, so the later switch shows which record it loaded.
    ASSERT_TRUE(dm->SaveBackToProfileInfo(third, 2));

    ASSERT_TRUE(dm->SwitchToProfileGroup(1));
    EXPECT_EQ(dm->FCurrentProfileIndex, 1);
    // "Profile-3" for the active mode.
    dm->FProfileSettingGroup
        .ProfileIndexOfProfileGroup[dm->FProfileSettingGroup.CurrentProfileGroup] = 2;
    // The active mode now points at index 2. Saving that into the group settings and switching to
    // the same mode again reloads the current profile from index 2.
    dm->SaveBackToProfileGroupSettingInfo();
    ASSERT_TRUE(dm->SwitchToProfileGroup(dm->FProfileSettingGroup.CurrentProfileGroup));
    EXPECT_EQ(dm->FCurrentProfileIndex, 2);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.PointerSpeed, 3);

    // Mode 2 and profile indexes 5 and -1 are out of range. Each call is refused and leaves the
    // mode and current profile as they were.
    EXPECT_FALSE(dm->SwitchToProfileGroup(2));
    EXPECT_EQ(dm->FProfileGroupIndex, 1);
    EXPECT_EQ(dm->FCurrentProfileIndex, 2);
    EXPECT_FALSE(dm->ReadProfileInfo(third, 5));
    EXPECT_FALSE(dm->SaveProfileInfoToRegistry(-1));
}

// Resetting the current profile keeps its macro list, three macros with the third named "third".
// It puts button functions and ReportRate back to their factory values.
TEST_F(ManagerFixture, ResetsAndLight) {
    auto dm = start();
    TMACROKEYINFOLIST& macros = dm->FCurrentProfileInfo.MacroKeyInfoList;
    macros.nMacroInfoCount = 3;
    setFieldText(macros.MacroInfos[2].szMacroName, std::u16string(u"third"), true);
    dm->FCurrentMouseConfigInfo.ButtonFuncInfo[0].FunctionIndex = 13;
    dm->FCurrentMouseConfigInfo.ReportRate = 125;
    ASSERT_TRUE(dm->SaveBackToCurrentProfileInfo());
    ASSERT_TRUE(dm->RestoreCurrentProfileInfoToDefault());
    EXPECT_EQ(macros.nMacroInfoCount, 3);
    EXPECT_EQ(fieldText(macros.MacroInfos[2].szMacroName), u"third");
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.ButtonFuncInfo[0].FunctionIndex, 0);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.ReportRate, 500);

    // Light for the current profile: the record only, not the working copy.
    const TLEDCONFIG blue{0, 0, 255, 1, 0, 5};
    ASSERT_TRUE(dm->ChangeNewLedConfigSettingByProfileGroup(0, blue));
    EXPECT_EQ(dm->FCurrentProfileInfo.ConfigInfo.LEDConfig.B, 255);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.LEDConfig.B, 0);
    // For another profile: its stream.
    ASSERT_TRUE(dm->ChangeNewLedConfigSettingByProfileGroup(1, blue));
    // The other profile's record is changed whole: its light is set and ButtonCount stays 11.
    TMOUSEPROFILEINFO second;
    ASSERT_TRUE(dm->ReadProfileInfo(second, 1));
    EXPECT_EQ(second.ConfigInfo.LEDConfig.B, 255);
    EXPECT_EQ(second.ConfigInfo.ButtonCount, 11);
}

TEST_F(ManagerFixture, SavingUnderANewName) {
    auto dm = start();
    const fs::path elsewhere = tmp.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::u16string folder = platform::fromPath(elsewhere);

    // "ABCDEFGHIJKLMNOPQ.PFX" is 21 characters, one over the limit. Each refused call leaves the
    // file name in the store and in the group entry unchanged.
    EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/ABCDEFGHIJKLMNOPQ.PFX"));
    EXPECT_EQ(dm->lastError().code, TProfileErrorCode::NameTooLong);
    EXPECT_NE(ProfileErrorText(dm->lastError()).find("longer than 20"), std::string::npos);
    EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/missing/Mine.PFX"));
    EXPECT_EQ(dm->lastError().code, TProfileErrorCode::FolderMissing);
    EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/"));
    EXPECT_EQ(dm->lastError().code, TProfileErrorCode::NoFileName);
    EXPECT_EQ(dm->uiProfileGame1.FileName(), u"VrokProfile1.PFX");
    EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].FileName),
              u"VrokProfile1.PFX");

    // Exactly 20 characters, the longest name that fits FileName.
    const std::u16string file = folder + u"/Twenty_chars_ok1.PFX"; // exactly 20
    ASSERT_TRUE(dm->ChangeCurrentProfileFileNameAndPath(file)) << dm->lastError();
    ASSERT_TRUE(dm->SaveCurrentProfileInfoToFile(file));
    dm->FCurrentMouseConfigInfo.DoubleClickSpeed = 400;
    apply(*dm);
    // After Apply, the profile's registry value carries the new file name.
    EXPECT_EQ(key().valueInfo(u"Twenty_chars_ok1.PFX").value.size, 109792u);

    auto again = start();
    EXPECT_EQ(again->uiProfileGame1.FilePath(), folder + u"/");
    EXPECT_EQ(again->FCurrentMouseConfigInfo.DoubleClickSpeed, 400);
}

TEST_F(ManagerFixture, ProfileWhoseFolderCannotBeCreated) {
    const fs::path gone = tmp.path() / "unplugged" / "drive";
    storeGroup([&](TProfileSettingGroup& g) {
        setFieldText(g.ProfileSettingList[4].FilePath, platform::fromPath(gone));
    });
    auto dm = start();
    // The folder cannot be created, so the entry has no folder. That gives two notes: no file
    // could be created and there is no folder to save in.
    EXPECT_TRUE(dm->uiProfileGame5.FilePath().empty());
    EXPECT_EQ(dm->startupNotes().size(), 2u); // no file created, no folder to save in
    // Apply saves every other profile and says which one it could not.
    dm->FCurrentMouseConfigInfo.PointerSpeed = 12;
    dm->SaveBackToCurrentProfileInfo();
    // The call reports only the profile it could not save, index 4 with its path. Profile 1's
    // PointerSpeed 12 still reaches its file, as the next start shows, and the missing folder is
    // never created.
    EXPECT_FALSE(dm->SaveBackAllProfileInfoToFile());
    EXPECT_EQ(dm->lastError().code, TProfileErrorCode::FolderMissing);
    EXPECT_EQ(dm->lastError().profileIndex, 4);
    EXPECT_EQ(dm->lastError().path, platform::fromPath(gone));
    EXPECT_NE(ProfileErrorText(dm->lastError()).find("profile 5"), std::string::npos)
        << dm->lastError();
    EXPECT_EQ(start()->FCurrentMouseConfigInfo.PointerSpeed, 12);
    EXPECT_FALSE(fs::exists(gone));
}

// A profile whose data were there but could not be read at start-up is not
// saved over, by any save, until the user loads it, points it elsewhere or
// resets it.
TEST_F(ManagerFixture, ProfileUnreadableAtStartUpIsKeptSafe) {
    start();
    const fs::path file = profileFolder() / "VrokProfile1.PFX";
    // The user's profile, and in place of its file one that is there but
    // cannot be read (a link to a file whose reads fail, even for root).
    const std::vector<uint8_t> userData(109792, 0x5A);
    const fs::path moved = tmp.path() / "moved.PFX";
    ASSERT_FALSE(platform::replaceFileAtomically(moved, userData));
    fs::remove(file);
    fs::create_symlink("/proc/self/mem", file);
    // Runs every save. When expectKept is set, each save must refuse with UnreadableAtStartup, and
    // the function returns true only if all of them refused.
    auto isKept = [&](TDM& dm, bool expectKept) {
        dm.SaveBackToCurrentProfileInfo();
        const bool savedFile = dm.SaveBackAllProfileInfoToFile();
        // Taken straight after the first save, because each later call overwrites lastError.
        const TProfileError fileError = dm.lastError();
        const bool savedCurrent = dm.SaveCurrentProfileInfoToFile();
        const bool savedValue = dm.SaveCurrentProfileInfoToRegistry();
        const bool savedValues = dm.SaveBackAllProfileInfoToRegistry();
        if (expectKept) {
            EXPECT_FALSE(savedFile);
            EXPECT_EQ(fileError.code, TProfileErrorCode::UnreadableAtStartup);
            EXPECT_EQ(fileError.profileIndex, 0);
            EXPECT_EQ(fileError.path, platform::fromPath(file));
            EXPECT_FALSE(savedCurrent);
            EXPECT_FALSE(savedValue);
            EXPECT_FALSE(savedValues);
            EXPECT_EQ(dm.lastError().code, TProfileErrorCode::UnreadableAtStartup);
            EXPECT_NE(ProfileErrorText(dm.lastError()).find("could not be read at start-up"),
                      std::string::npos);
        }
        return !savedFile && !savedCurrent && !savedValue && !savedValues;
    };
    // Restores the unreadable state for the next case.
    auto unreadable = [&] {
        fs::remove(file);
        fs::create_symlink("/proc/self/mem", file);
        // Each case starts like the first, with no registry value for profile 1.
        key().deleteValue(u"VrokProfile1.PFX");
    };

    {
        auto dm = start();
        ASSERT_TRUE(dm->IsKeptUnreadable(0));
        EXPECT_TRUE(isKept(*dm, true));
        // The other profiles are still saved.
        EXPECT_EQ(key().valueInfo(u"VrokProfile2.PFX").value.size, 109792u);
        // Profile 2's value was written, but profile 1 got none.
        EXPECT_EQ(key().valueInfo(u"VrokProfile1.PFX").status, platform::RegStatus::NotFound);
        // Saving it as itself under its own path is refused as well.
        EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(platform::fromPath(file)) &&
                     dm->SaveCurrentProfileInfoToFile(platform::fromPath(file)));
        EXPECT_TRUE(dm->IsKeptUnreadable(0));
    }
    // The link is still in place, so no save replaced it.
    EXPECT_TRUE(fs::is_symlink(file));

    // Each of the user's acts frees it.
    const std::u16string elsewhere = platform::fromPath(tmp.path() / "Saved.PFX");
    // The three acts that free the profile: loading another file, saving under another name, and
    // resetting.
    const std::function<bool(TDM&)> acts[] = {
        [&](TDM& dm) { return dm.LoadCurrentProfileInfoFromFile(platform::fromPath(moved)); },
        [&](TDM& dm) {
            return dm.ChangeCurrentProfileFileNameAndPath(elsewhere) &&
                   dm.SaveCurrentProfileInfoToFile(elsewhere);
        },
        [&](TDM& dm) { return dm.RestoreCurrentProfileInfoToDefault(); },
    };
    for (const auto& act : acts) {
        unreadable();
        auto dm = start();
        ASSERT_TRUE(dm->IsKeptUnreadable(0));
        ASSERT_TRUE(act(*dm)) << dm->lastError();
        EXPECT_FALSE(dm->IsKeptUnreadable(0));
        EXPECT_TRUE(dm->SaveCurrentProfileInfoToRegistry()) << dm->lastError();
    }
    // After loading, the loaded data are what is saved.
    unreadable();
    auto dm = start();
    ASSERT_TRUE(dm->LoadCurrentProfileInfoFromFile(platform::fromPath(moved)));
    ASSERT_TRUE(dm->SaveCurrentProfileInfoToFile()) << dm->lastError();
    // The file now holds the bytes loaded from moved.PFX, not factory bytes.
    EXPECT_EQ(fileBytes(file), userData);
}

TEST_F(ManagerFixture, ProfileKeptInTheRegistryUnreadableAtStartUpIsKeptSafe) {
    storeGroup([](TProfileSettingGroup& g) { g.ProfileSettingList[0].StoreInFile = 0; });
    // A string where a binary record belongs counts as unreadable, so profile 1 is kept safe.
    ASSERT_EQ(key().writeString(u"VrokProfile1.PFX", u"not binary"), platform::RegStatus::Ok);
    auto dm = start();
    ASSERT_TRUE(dm->IsKeptUnreadable(0));
    // The other profiles are still saved, but the call fails on profile 1 and leaves its string in
    // place.
    EXPECT_FALSE(dm->SaveBackAllProfileInfoToRegistry());
    EXPECT_EQ(dm->lastError().code, TProfileErrorCode::UnreadableAtStartup);
    EXPECT_EQ(dm->lastError().path, u"VrokProfile1.PFX");
    EXPECT_EQ(key().valueInfo(u"VrokProfile1.PFX").value.type, platform::ValueType::String);
    EXPECT_EQ(key().valueInfo(u"VrokProfile2.PFX").value.size, 109792u);
    // Resetting frees the profile, after which every registry save succeeds.
    ASSERT_TRUE(dm->RestoreProfileGroupToDefault(0));
    EXPECT_TRUE(dm->SaveBackAllProfileInfoToRegistry()) << dm->lastError();
}

// Two stored profiles never share one file (and with it one registry value).
TEST_F(ManagerFixture, FileOfAnotherStoredProfileIsRefused) {
    auto dm = start();
    const fs::path link = tmp.path() / "link";
    fs::create_directory_symlink(profileFolder(), link);
    fs::create_directories(tmp.path() / "sub");
    const std::u16string folder = platform::fromPath(profileFolder());
    struct Case {
        const char* what;
        std::u16string path;
        // The 0-based index of the profile that already uses the file, which the text calls
        // "profile other + 1".
        int other; // -1: accepted
    };
    // The first four cases reach another profile's file through different spellings: as written,
    // through "." and "..", and through a directory link. The last two are accepted: profile 1's
    // own file, and a name that differs only in case, which is another file here.
    const Case cases[] = {
        {"same spelling", folder + u"/VrokProfile3.PFX", 2},
        {"trailing delimiters and dots", folder + u"/./VrokProfile4.PFX", 3},
        {"through ..",
         platform::fromPath(tmp.path() / "sub" / ".." / "Documents" / "VelkoranGamingMouse" /
                            "VrokProfile2.PFX"),
         1},
        {"through a link", platform::fromPath(link / "VrokProfile5.PFX"), 4},
        {"its own file", folder + u"/VrokProfile1.PFX", -1},
        {"another case is another file here", folder + u"/vrokprofile3.PFX", -1},
    };
    for (const Case& c : cases) {
        // Each case starts from profile 1's own file, so an accepted case does not carry over into
        // the next one.
        ASSERT_TRUE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/VrokProfile1.PFX"));
        const bool accepted = dm->ChangeCurrentProfileFileNameAndPath(c.path);
        EXPECT_EQ(accepted, c.other < 0) << c.what;
        if (c.other >= 0) {
            EXPECT_EQ(dm->lastError().code, TProfileErrorCode::FileInUseByOtherProfile) << c.what;
            EXPECT_EQ(dm->lastError().otherProfileIndex, c.other) << c.what;
            EXPECT_EQ(dm->uiProfileGame1.FileName(), u"VrokProfile1.PFX") << c.what;
            EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].FileName),
                      u"VrokProfile1.PFX")
                << c.what;
        }
    }
    // A file no other profile's file yet, in a folder of another spelling:
    // the entry of profile 3 is compared once its folder is resolved too.
    ASSERT_TRUE(dm->SwitchToProfileGroup(1));
    // Profile 2 is served by mode 1 and is pointed at Two.PFX through the link. Profile 1 then
    // names the same file through the plain folder and is refused with profile 2 as the owner.
    ASSERT_TRUE(dm->ChangeCurrentProfileFileNameAndPath(platform::fromPath(link / "Two.PFX")));
    ASSERT_TRUE(dm->SwitchToProfileGroup(0));
    EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/Two.PFX"));
    EXPECT_EQ(dm->lastError().otherProfileIndex, 1);
    EXPECT_NE(ProfileErrorText(dm->lastError()).find("already the file of profile 2"),
              std::string::npos)
        << dm->lastError();
}

// On a machine without a Documents folder, the first start makes it and
// writes the five profile files.
TEST(ManagerFirstStart, NoDocumentsFolderYet) {
    TempRoot tmp;
    // Neither the Documents folder nor its parent exists yet.
    const fs::path docs = tmp.path() / "fresh" / "Documents";
    ::setenv("VELKORAN_DOCUMENTS", docs.c_str(), 1);
    ::setenv("VELKORAN_ROOT", (tmp.path() / "root").c_str(), 1);
    // The variables are read here and unset straight away, so no later test sees them.
    const auto locations = platform::Locations::fromEnvironment();
    ::unsetenv("VELKORAN_DOCUMENTS");
    ::unsetenv("VELKORAN_ROOT");
    platform::Registry registry(locations.stateRoot);
    auto dm = std::make_unique<TDM>(registry, locations);
    EXPECT_TRUE(dm->startupNotes().empty());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fs::file_size(docs / "VelkoranGamingMouse" /
                                ("VrokProfile" + std::to_string(i + 1) + ".PFX")),
                  109792u);
    // The Documents folder made at first start is read, write and search for its owner only.
    EXPECT_EQ(fs::status(docs).permissions() & fs::perms::all, fs::perms::owner_all);
}
