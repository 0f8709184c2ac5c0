// Saving under stress, with real processes: a saving process killed at any
// moment, and two processes saving the same profile data at once, must leave
// every profile file and registry value wholly one of the contents written.
#include "platform/files.h"
#include "platform/registry.h"
#include "profile/dm.h"
#include "profile/factory_defaults.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace platform = velkoran::platform;
using velkoran::testing::TempRoot;

namespace {

// Two recognisable contents for every stored profile and for the group
// settings.
struct Contents {
    std::vector<uint8_t> profile[2];
    std::vector<uint8_t> group[2];

    explicit Contents(const std::u16string& profileFolder) {
        for (int x = 0; x < 2; ++x) {
            profile[x] = FactoryProfileBytes();
            TMOUSEPROFILEINFO p;
            std::memcpy(&p, profile[x].data(), sizeof p);
            std::memset(p.ConfigInfo.ApplicationList, x ? 0x55 : 0xAA,
                        sizeof p.ConfigInfo.ApplicationList);
            p.ConfigInfo.PointerSpeed = static_cast<uint16_t>(x ? 15 : 5);
            std::memcpy(profile[x].data(), &p, sizeof p);

            group[x].assign(sizeof(TProfileSettingGroup), 0);
            RestoreProfileSettingGroupStreamToDefault(group[x], profileFolder);
            TProfileSettingGroup g;
            std::memcpy(&g, group[x].data(), sizeof g);
            for (auto& e : g.ProfileSettingList)
                e.Reserved = static_cast<uint16_t>(x + 1);
            std::memcpy(group[x].data(), &g, sizeof g);
        }
    }
};

// Gives every record content x and saves it all as Apply does.
bool saveAll(TDM& dm, const Contents& c, int x) {
    TMOUSEPROFILEINFO profile;
    std::memcpy(&profile, c.profile[x].data(), sizeof profile);
    for (int i = 0; i < kStoredProfiles; ++i) {
        if (i == dm.FCurrentProfileIndex) {
            dm.FCurrentProfileInfo = profile;
            dm.FCurrentMouseConfigInfo = profile.ConfigInfo;
        } else {
            dm.SaveBackToProfileInfo(profile, i);
        }
    }
    std::memcpy(&dm.FProfileSettingGroup, c.group[x].data(), sizeof dm.FProfileSettingGroup);
    return dm.SaveBackToCurrentProfileInfo() && dm.SaveCurrentProfileInfoToRegistry() &&
           dm.SaveBackAllProfileInfoToFile() && dm.SaveBackAllProfileInfoToRegistry() &&
           dm.SaveProfileGroupSettingInfoToRegistry();
}

// Checks that every file and value holds one of the two contents whole.
// Returns how many records hold content 1.
int expectWhole(const platform::Locations& loc, const Contents& c) {
    int ones = 0;
    auto which = [&](const std::vector<uint8_t>& data, const std::vector<uint8_t>(&options)[2],
                     const std::string& what) {
        if (data == options[1])
            ++ones;
        else
            EXPECT_EQ(data, options[0])
                << what << " is neither content (" << data.size() << " bytes)";
    };
    platform::Registry registry(loc.stateRoot);
    auto key = registry.openKey(platform::Hive::CurrentUser, kProfileRegistryKeyPath, false);
    EXPECT_TRUE(key);
    if (!key)
        return 0;
    auto group = key->readBinary(kProfileSettingGroupValueName);
    EXPECT_TRUE(group.ok());
    which(group.value, c.group, "group settings value");
    for (int i = 0; i < kStoredProfiles; ++i) {
        const std::u16string name = FactoryProfileFileName(i);
        auto value = key->readBinary(name);
        EXPECT_TRUE(value.ok()) << i;
        which(value.value, c.profile, "registry value of profile " + std::to_string(i + 1));
        std::error_code ec;
        auto file =
            platform::readFile(loc.documents / "VelkoranGamingMouse" / platform::toPath(name), ec);
        EXPECT_TRUE(file) << ec.message();
        which(file.value_or(std::vector<uint8_t>{}), c.profile,
              "file of profile " + std::to_string(i + 1));
    }
    return ones;
}

} // namespace

TEST(Durability, ProcessKilledWhileSavingLeavesWholeRecords) {
    TempRoot tmp;
    const auto loc = tmp.locations();
    const Contents contents(ProfileFolderIn(loc.documents));

    // Everything starts as content 0. A normal start and one save set the
    // window in which the kills fall.
    {
        platform::Registry registry(loc.stateRoot);
        auto dm = std::make_unique<TDM>(registry, loc);
        ASSERT_TRUE(saveAll(*dm, contents, 0)) << dm->lastError();
    }
    const auto began = std::chrono::steady_clock::now();
    {
        platform::Registry registry(loc.stateRoot);
        auto dm = std::make_unique<TDM>(registry, loc);
        ASSERT_TRUE(saveAll(*dm, contents, 0)) << dm->lastError();
    }
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(
        (std::chrono::steady_clock::now() - began) * 2);

    std::mt19937 rng(12345);
    int sawMixed = 0;
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::Registry registry(loc.stateRoot);
            auto dm = std::make_unique<TDM>(registry, loc);
            for (int n = 1;; ++n) {
                if (!saveAll(*dm, contents, n % 2))
                    ::_exit(3);
            }
        }
        std::uniform_int_distribution<long> delay(0, window.count());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "the saving process ended by itself: " << WEXITSTATUS(status);
        const int ones = expectWhole(loc, contents);
        if (ones > 0 && ones < 11)
            ++sawMixed;
        if (::testing::Test::HasFailure())
            FAIL() << "after round " << round;
    }
    // Some kills landed in the middle of a save (records of both contents).
    RecordProperty("kills_mid_save", sawMixed);

    // The next start clears the temporaries the killed processes left.
    {
        platform::Registry registry(loc.stateRoot);
        auto next = std::make_unique<TDM>(registry, loc);
    }
    for (const auto& entry : fs::directory_iterator(loc.documents / "VelkoranGamingMouse"))
        EXPECT_EQ(entry.path().extension(), ".PFX") << entry.path();
}

TEST(Durability, TwoProcessesSavingAtOnce) {
    TempRoot tmp;
    const auto loc = tmp.locations();
    const Contents contents(ProfileFolderIn(loc.documents));
    // The configuration program and the monitor start on a fresh root at the
    // same moment, then both keep saving.
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        children[k] = ::fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
            platform::Registry registry(loc.stateRoot);
            auto dm = std::make_unique<TDM>(registry, loc,
                                            k == 0 ? TuiProfileVariant::ConfigurationProgram
                                                   : TuiProfileVariant::TrayMonitor);
            for (int n = 0; n < 25; ++n) {
                if (!saveAll(*dm, contents, k))
                    ::_exit(3);
            }
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
    }
    expectWhole(loc, contents);
}
