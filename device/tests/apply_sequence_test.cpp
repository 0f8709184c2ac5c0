#include "device/apply_sequence.h"
#include "device_test_support.h"
#include "platform/registry.h"
#include "profile/dm.h"
#include "testing/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace platform = velkoran::platform;
using velkoran::testing::hexBytes;
using velkoran::testing::RecordingSink;
using velkoran::testing::TempRoot;

namespace {

struct ApplyFixture : ::testing::Test {
    TempRoot tmp;
    platform::Registry registry{tmp.locations().stateRoot};
    std::unique_ptr<TDM> dm = std::make_unique<TDM>(registry, tmp.locations());
    RecordingSink sink;
    std::vector<std::string> log; // requests and pauses in the order they happened

    TPauseFunction pause() {
        return [this](unsigned ms) { log.push_back("pause " + std::to_string(ms)); };
    }
    // Records each request as "command @address length: data" when the sink
    // sees it.
    void logRequests() {
        for (std::size_t i = logged; i < sink.requests.size(); ++i) {
            const auto& r = sink.requests[i];
            std::string line;
            if (r.command() == 2) {
                line = "2 @" + std::to_string(r.address()) + " " + std::to_string(r.length());
                if (r.length() <= 6) {
                    line += ":";
                    for (uint8_t b : r.data()) {
                        char hex[4];
                        std::snprintf(hex, sizeof hex, " %02X", b);
                        line += hex;
                    }
                }
            } else {
                line = std::to_string(r.command()) + " " + std::to_string(r.bytes[4]) + " " +
                       std::to_string(r.bytes[5]);
            }
            log.push_back(line);
        }
        logged = sink.requests.size();
    }
    TPauseFunction loggingPause() {
        return [this](unsigned ms) {
            logRequests();
            log.push_back("pause " + std::to_string(ms));
        };
    }
    std::size_t logged = 0;
};

} // namespace

TEST_F(ApplyFixture, RequestsOfTheWholeSequence) {
    // Mode2 is served by stored profile 3, with a green light and a macro on
    // its first button; Mode2 is active; the edited profile runs at 1000 Hz.
    auto third = std::make_unique<TMOUSEPROFILEINFO>();
    ASSERT_TRUE(dm->ReadProfileInfo(*third, 2));
    third->ConfigInfo.LEDConfig = {0, 255, 0, 1, 1, 5};
    TMACROKEYINFO& macro = third->MacroKeyInfoList.MacroInfos[0];
    macro.MacroList[0] = {6, 0, 20, 0};
    macro.MacroList[1] = {4, 1, 'Z', 0};
    macro.MacroListCount = 2;
    third->MacroKeyInfoList.nMacroInfoCount = 1;
    TBUTTONFUNCINFO& first = third->ConfigInfo.ButtonFuncInfo[0];
    first.FunctionType = 17;
    first.FunctionGroup = 4;
    first.MacroKey = macro;
    ASSERT_TRUE(dm->SaveBackToProfileInfo(*third, 2));
    dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 2;
    dm->FProfileSettingGroup.CurrentProfileGroup = 1;
    dm->FCurrentProfileInfo.ConfigInfo.ReportRate = 1000;

    const TApplyDeviceResult result =
        ApplyDeviceSettings(sink, *dm, /*PollingRateChanged=*/true, loggingPause());
    logRequests();
    ASSERT_TRUE(result.ok()) << result.Message;
    EXPECT_EQ(result.Run.RequestsSent, 13u);
    const std::vector<std::string> expected = {
        "6 0 0",
        "2 @72 32",
        "2 @69 1: 01",
        "pause 100",
        "2 @144 81",
        "pause 50",
        "pause 50", // no macro on the buttons of Mode1
        "2 @2177 6: 00 FF FF 01 01 05",
        "pause 50",
        "2 @72 32",
        "pause 50",
        "pause 0",
        "pause 100",
        "2 @2448 81",
        "pause 50",
        "2 @2513 6: 06 02 00 84 1D 00",
        "pause 50",
        "2 @4481 6: FF 00 FF 01 01 05",
        "pause 50",
        "2 @2376 32",
        "pause 50",
        "pause 50",
        "2 @64 1: 01",
        "pause 50",
        "6 1 0",
        "pause 50",
        "1 0 0",
    };
    EXPECT_EQ(log, expected);

    // Factory CPI levels 800, 1600, 2500, 5000 and the first level current.
    auto cpi = hexBytes("04 00 01 08 08 01 11 11 01 1B 1B 01 37 37");
    cpi.resize(32, 0);
    EXPECT_EQ(sink.requests[1].data(), cpi);
    EXPECT_EQ(sink.requests[12].bytes, [] {
        auto bytes = hexBytes("16 10 00 01 00 00 00 00 00 00 00");
        bytes.resize(2059, 0);
        return bytes;
    }());
    // Mode2's button block starts with the macro button in area 0, 6 bytes.
    EXPECT_EQ(std::vector<uint8_t>(sink.requests[6].bytes.begin() + 11,
                                   sink.requests[6].bytes.begin() + 16),
              hexBytes("0B 11 00 06 00"));
}

TEST_F(ApplyFixture, ApplyCommandWithoutPollingRateChange) {
    const auto result = ApplyDeviceSettings(sink, *dm, false, {});
    ASSERT_TRUE(result.ok()) << result.Message;
    ASSERT_EQ(sink.requests.size(), 12u);
    EXPECT_EQ(sink.requests.back().commandBlock(), hexBytes("01 01 00 00 00 00 00 00"));
    EXPECT_EQ(sink.requests[9].data(), hexBytes("00")); // Mode1 active
}

TEST(ApplyRequests, BadValuesAreRefusedBeforeTheFirstRequest) {
    struct Case {
        const char* what;
        void (*spoil)(TDM&);
        const char* messageStart;
    };
    const Case cases[] = {
        {"CPI of the Mode2 profile",
         [](TDM& dm) {
             auto p = std::make_unique<TMOUSEPROFILEINFO>();
             dm.ReadProfileInfo(*p, 1);
             p->ConfigInfo.CPIState[3].Y = 30000;
             dm.SaveBackToProfileInfo(*p, 1);
         },
         "Mode2: CPI level 4"},
        {"polling rate of the edited profile",
         [](TDM& dm) { dm.FCurrentProfileInfo.ConfigInfo.ReportRate = 300; }, "edited profile"},
        {"stored profile index",
         [](TDM& dm) { dm.FProfileSettingGroup.ProfileIndexOfProfileGroup[0] = 7; }, "Mode1"},
        {"active mode", [](TDM& dm) { dm.FProfileSettingGroup.CurrentProfileGroup = 2; },
         "the active mode"},
    };
    for (const auto& c : cases) {
        TempRoot root;
        platform::Registry hive{root.locations().stateRoot};
        auto manager = std::make_unique<TDM>(hive, root.locations());
        c.spoil(*manager);
        RecordingSink empty;
        const auto result = ApplyDeviceSettings(empty, *manager, false, {});
        EXPECT_EQ(result.Status, TApplyDeviceResult::InvalidValue) << c.what;
        EXPECT_EQ(result.Message.rfind(c.messageStart, 0), 0u) << c.what << ": " << result.Message;
        EXPECT_TRUE(empty.requests.empty()) << c.what;
        EXPECT_THROW(BuildApplyRequests(*manager, false), TDeviceValueError) << c.what;
    }
}

TEST_F(ApplyFixture, StopsAtTheFirstFailedRequestAndSaysWhich) {
    sink.failAt = 3;
    sink.failCode = 1167;
    std::vector<unsigned> pauses;
    const auto result =
        ApplyDeviceSettings(sink, *dm, false, [&](unsigned ms) { pauses.push_back(ms); });
    EXPECT_EQ(result.Status, TApplyDeviceResult::RequestFailed);
    EXPECT_EQ(sink.requests.size(), 4u);
    EXPECT_EQ(result.Run.RequestsSent, 4u);
    EXPECT_EQ(result.Run.ErrorCode, 1167u);
    EXPECT_EQ(result.Run.FailedRequest, "Mode1 button block");
    EXPECT_NE(result.Message.find("Mode1 button block"), std::string::npos);
    EXPECT_NE(result.Message.find("1167"), std::string::npos);
    EXPECT_EQ(pauses, std::vector<unsigned>{100}); // nothing after the failure
}

TEST(ApplyRequests, SameProfileInBothSlotsIsWrittenTwice) {
    auto profile = std::make_unique<TMOUSEPROFILEINFO>();
    profile->ConfigInfo.ReportRate = 125;
    TApplyDeviceInput input;
    input.EditedProfile = profile.get();
    input.SlotProfiles[0] = profile.get();
    input.SlotProfiles[1] = profile.get();
    const TDeviceRequestPlan plan = BuildApplyRequests(input);
    EXPECT_EQ(plan.requestCount(), 12u);
    std::vector<std::string> slotWrites;
    for (const auto& step : plan.steps()) {
        if (!step.IsPause && step.Slot >= 0)
            slotWrites.push_back(DescribeDeviceStep(step));
    }
    const std::vector<std::string> expected = {"Mode1 button block", "Mode1 light block",
                                               "Mode1 CPI block",    "Mode2 button block",
                                               "Mode2 light block",  "Mode2 CPI block"};
    EXPECT_EQ(slotWrites, expected);
    EXPECT_EQ(plan.steps()[2].Request.Payload[0], 8); // 125 Hz
}
