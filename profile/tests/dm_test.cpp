#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "profile/dm.h"
#include "profile/factory_defaults.h"
#include "profile/text_field.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace platform = velkoran::platform;
using velkoran::testing::TempRoot;
namespace fs = std::filesystem;

namespace {

struct ManagerFixture : ::testing::Test {
    TempRoot tmp;
    platform::Registry registry{tmp.locations().stateRoot};

    std::unique_ptr<TDM>
    start(TuiProfileVariant variant = TuiProfileVariant::ConfigurationProgram) {
        return std::make_unique<TDM>(registry, tmp.locations(), variant);
    }
    fs::path profileFolder() const { return tmp.locations().documents / "VelkoranGamingMouse"; }
    platform::RegistryKey key() {
        return *registry.openKey(platform::Hive::CurrentUser, u"software\\VelkoranGMMouse", true);
    }
    std::vector<uint8_t> fileBytes(const fs::path& path) {
        std::error_code ec;
        return platform::readFile(path, ec).value_or(std::vector<uint8_t>{});
    }
    // Stores group settings as another program left them.
    void storeGroup(const std::function<void(TProfileSettingGroup&)>& change) {
        std::vector<uint8_t> stream(sizeof(TProfileSettingGroup));
        RestoreProfileSettingGroupStreamToDefault(stream, platform::fromPath(profileFolder()));
        TProfileSettingGroup group;
        std::memcpy(&group, stream.data(), sizeof group);
        change(group);
        ASSERT_EQ(key().writeBinary(kProfileSettingGroupValueName, &group, sizeof group),
                  platform::RegStatus::Ok);
    }
    // The Apply sequence's saves.
    void apply(TDM& dm) {
        EXPECT_TRUE(dm.SaveBackToCurrentProfileInfo());
        EXPECT_TRUE(dm.SaveCurrentProfileInfoToRegistry()) << dm.lastError();
        EXPECT_TRUE(dm.SaveBackAllProfileInfoToFile()) << dm.lastError();
        EXPECT_TRUE(dm.SaveBackAllProfileInfoToRegistry()) << dm.lastError();
        EXPECT_TRUE(dm.SaveProfileGroupSettingInfoToRegistry()) << dm.lastError();
    }
};

} // namespace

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
    EXPECT_EQ(std::memcmp(&dm->FCurrentProfileInfo, factory.data(), factory.size()), 0);
    EXPECT_EQ(dm->FDefaultProfileInfo.MacroKeyInfoList.nMacroInfoCount, 0);
    EXPECT_EQ(std::memcmp(&dm->FDefaultProfileSettingGroup, group.value.data(), 30964), 0);
}

TEST_F(ManagerFixture, FirstRunSavesReachTheFiles) {
    {
        auto dm = start();
        dm->FCurrentMouseConfigInfo.PointerSpeed = 17;
        apply(*dm);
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
    const Case cases[] = {
        {7, 3, 4, 0, 3, 4},  {-1, 3, 4, 0, 3, 4}, {1, 3, 99, 1, 3, 1},
        {1, -5, 2, 1, 0, 2}, {0, 5, 5, 0, 0, 1},
    };
    for (const Case& c : cases) {
        storeGroup([&](TProfileSettingGroup& g) {
            g.CurrentProfileGroup = c.mode;
            g.ProfileIndexOfProfileGroup[0] = c.first;
            g.ProfileIndexOfProfileGroup[1] = c.second;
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

TEST_F(ManagerFixture, UnusableStoredEntriesFallBack) {
    storeGroup([](TProfileSettingGroup& g) {
        std::memset(g.ProfileSettingList[0].FileName, 0, sizeof g.ProfileSettingList[0].FileName);
        setFieldText(g.ProfileSettingList[1].FileName, u"../../escape.PFX");
        std::memset(g.ProfileSettingList[2].FilePath, 0, sizeof g.ProfileSettingList[2].FilePath);
        g.ProfileSettingList[3].StoreInFile = 5;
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
    EXPECT_EQ(profile.ConfigInfo.ReportRate, 500);
    EXPECT_EQ(key().valueInfo(u"VrokProfile2.PFX").status, platform::RegStatus::NotFound);
    EXPECT_TRUE(dm->startupNotes().empty());
}

TEST_F(ManagerFixture, StoredDataThatCannotBeUsedIsNotOverwrittenAtStartUp) {
    // Group settings of another type, and a profile file that cannot be read.
    ASSERT_EQ(key().writeString(kProfileSettingGroupValueName, u"damaged"),
              platform::RegStatus::Ok);
    {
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
        setFieldText(g.ProfileSettingList[0].FilePath, u"/proc/self");
        setFieldText(g.ProfileSettingList[0].FileName, u"mem");
    });
    auto dm = start();
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.ButtonCount, 11);
    ASSERT_EQ(dm->startupNotes().size(), 1u);
    EXPECT_NE(dm->startupNotes()[0].find("left alone"), std::string::npos);
}

TEST_F(ManagerFixture, StoredRecordOfAnotherSizeIsAcceptedAsItIs) {
    start();
    // A short file: only its bytes reach the record, the rest stays zero.
    std::vector<uint8_t> shortFile(100, 0);
    shortFile[60] = 0x42;
    ASSERT_FALSE(platform::replaceFileAtomically(profileFolder() / "VrokProfile1.PFX", shortFile));
    auto dm = start();
    EXPECT_EQ(dm->uiProfileGame1.Stream().size(), 100u);
    EXPECT_EQ(dm->FCurrentProfileInfo.FunctionList.FunctionInfo[4], 0x42);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.ButtonCount, 0);
    // Writing back puts the whole record at the start of the stream.
    ASSERT_TRUE(dm->SaveBackToCurrentProfileInfo());
    EXPECT_EQ(dm->uiProfileGame1.Stream().size(), 109792u);
}

TEST_F(ManagerFixture, ModeSelectionAndSwitching) {
    auto dm = start();
    TMOUSEPROFILEINFO third;
    ASSERT_TRUE(dm->ReadProfileInfo(third, 2));
    third.ConfigInfo.PointerSpeed = 3;
    ASSERT_TRUE(dm->SaveBackToProfileInfo(third, 2));

    ASSERT_TRUE(dm->SwitchToProfileGroup(1));
    EXPECT_EQ(dm->FCurrentProfileIndex, 1);
    // "Profile-3" for the active mode.
    dm->FProfileSettingGroup
        .ProfileIndexOfProfileGroup[dm->FProfileSettingGroup.CurrentProfileGroup] = 2;
    dm->SaveBackToProfileGroupSettingInfo();
    ASSERT_TRUE(dm->SwitchToProfileGroup(dm->FProfileSettingGroup.CurrentProfileGroup));
    EXPECT_EQ(dm->FCurrentProfileIndex, 2);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.PointerSpeed, 3);

    EXPECT_FALSE(dm->SwitchToProfileGroup(2));
    EXPECT_EQ(dm->FProfileGroupIndex, 1);
    EXPECT_EQ(dm->FCurrentProfileIndex, 2);
    EXPECT_FALSE(dm->ReadProfileInfo(third, 5));
    EXPECT_FALSE(dm->SaveProfileInfoToRegistry(-1));
}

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

    EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/ABCDEFGHIJKLMNOPQ.PFX"));
    EXPECT_NE(dm->lastError().find("longer than 20"), std::string::npos);
    EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/missing/Mine.PFX"));
    EXPECT_FALSE(dm->ChangeCurrentProfileFileNameAndPath(folder + u"/"));
    EXPECT_EQ(dm->uiProfileGame1.FileName(), u"VrokProfile1.PFX");
    EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].FileName),
              u"VrokProfile1.PFX");

    const std::u16string file = folder + u"/Twenty_chars_ok1.PFX"; // exactly 20
    ASSERT_TRUE(dm->ChangeCurrentProfileFileNameAndPath(file)) << dm->lastError();
    ASSERT_TRUE(dm->SaveCurrentProfileInfoToFile(file));
    dm->FCurrentMouseConfigInfo.DoubleClickSpeed = 400;
    apply(*dm);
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
    EXPECT_TRUE(dm->uiProfileGame5.FilePath().empty());
    EXPECT_EQ(dm->startupNotes().size(), 2u); // no file created, no folder to save in
    // Apply saves every other profile and says which one it could not.
    dm->FCurrentMouseConfigInfo.PointerSpeed = 12;
    dm->SaveBackToCurrentProfileInfo();
    EXPECT_FALSE(dm->SaveBackAllProfileInfoToFile());
    EXPECT_NE(dm->lastError().find("profile 5"), std::string::npos) << dm->lastError();
    EXPECT_EQ(start()->FCurrentMouseConfigInfo.PointerSpeed, 12);
    EXPECT_FALSE(fs::exists(gone));
}
