/*
 * Drives the whole Apply against a RecordingSink and checks the exact requests, their order among
 * pauses, and what the result reports. ApplyFixture builds a TDM on a scratch state root, and
 * tests either edit its profiles and call ApplyDeviceSettings with it, or fill a TApplyDeviceInput
 * that points at profiles directly. The pause callback is where newly recorded requests become log
 * lines, so the log interleaves requests and pauses as they happened. Other tests refuse chosen
 * requests to see what follows a failure, and spoil values to see that the run stops before any
 * request.
 */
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
using velkoran::testing::RecordedRequest;
using velkoran::testing::RecordingSink;
using velkoran::testing::TempRoot;

namespace {

// Each test gets its own temporary root, so registry state written through dm never reaches
// another test; dm is declared after registry because it is given registry and members initialize
// in declaration order.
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
        // Starting at logged keeps a request that already has a line from being logged again at
        // the next pause or at the final call.
        for (std::size_t i = logged; i < sink.requests.size(); ++i) {
            const auto& r = sink.requests[i];
            std::string line;
            // Memory writes show address and length, and the data bytes only for writes of 6 bytes
            // or fewer, so single bytes, light blocks and small macro areas stay readable while
            // 32- and 81-byte blocks stay short.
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
                // Other commands show their two argument bytes: the write session as 6 0 0 when
                // opened and 6 1 0 when closed, the apply command as 1 and its two arguments.
                line = std::to_string(r.command()) + " " + std::to_string(r.bytes[4]) + " " +
                       std::to_string(r.bytes[5]);
            }
            log.push_back(line);
        }
        logged = sink.requests.size();
    }
    // The sink records without telling anyone, so the log only catches up here: flushing before
    // the pause line keeps each request ahead of the pause that followed it. Requests after the
    // last pause need the explicit logRequests call the test makes.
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
    // Indices are from 0: profile 2 is the stored profile 3 of the comment, and group 1 is Mode2.
    dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 2;
    dm->FProfileSettingGroup.CurrentProfileGroup = 1;
    dm->FCurrentProfileInfo.ConfigInfo.ReportRate = 1000;

    // PollingRateChanged = true is why this run ends with apply arguments 0 0, where the run
    // without a rate change sends 1 0.
    const TApplyDeviceResult result =
        ApplyDeviceSettings(sink, *dm, /*PollingRateChanged=*/true, loggingPause());
    logRequests();
    ASSERT_TRUE(result.ok()) << DescribeApplyResult(result);
    // The factory sequence's 12 requests plus one macro area for Mode2.
    EXPECT_EQ(result.Run.RequestsSent, 13u);
    // Mode2's blocks sit 2304 bytes above Mode1's: buttons 144 to 2448, light 2177 to 4481, CPI 72
    // to 2376. The rate byte for 1000 Hz is 01, and the active slot byte 01 selects Mode2.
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
    // The last request, the apply command, checked as the whole 2059-byte buffer: header 16 10 00,
    // command 01 00, everything else zero.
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

// Without a rate change the run is the factory 12 requests and the apply command carries 01 01;
// index 9 is the active-slot write.
TEST_F(ApplyFixture, ApplyCommandWithoutPollingRateChange) {
    const auto result = ApplyDeviceSettings(sink, *dm, false, {});
    ASSERT_TRUE(result.ok()) << DescribeApplyResult(result);
    ASSERT_EQ(sink.requests.size(), 12u);
    EXPECT_EQ(sink.requests.back().commandBlock(), hexBytes("01 01 00 00 00 00 00 00"));
    EXPECT_EQ(sink.requests[9].data(), hexBytes("00")); // Mode1 active
}

// Each case spoils one value on a fresh TDM with its own root, so earlier cases leave nothing
// behind, then expects a refusal with no request sent.
TEST(ApplyRequests, BadValuesAreRefusedBeforeTheFirstRequest) {
    // The refusal comes as a code with its arguments; the English text is
    // made from them.
    struct Case {
        const char* what;
        void (*spoil)(TDM&);
        TDeviceValueProblem expected;
        const char* text;
    };
    using K = TDeviceValueKind;
    using F = TDeviceValueField;
    // Fields a case leaves out keep TDeviceValueProblem's defaults, so the comparisons below also
    // demand those defaults. Indices are from 0 and the texts count from 1: Slot 1 is Mode2,
    // CpiLevel 3 is level 4, Button 4 is button 5, stored index 7 is profile 8.
    const Case cases[] = {
        {"CPI of the Mode2 profile",
         [](TDM& dm) {
             auto p = std::make_unique<TMOUSEPROFILEINFO>();
             dm.ReadProfileInfo(*p, 1);
             // 30000 / 90 gives 333, above the byte's 255; that quotient is the reported Value.
             p->ConfigInfo.CPIState[3].Y = 30000;
             dm.SaveBackToProfileInfo(*p, 1);
         },
         {.Kind = K::ByteOutOfRange, .Field = F::CpiY, .Value = 333, .Slot = 1, .CpiLevel = 3},
         "Mode2: CPI level 4: Y resolution / 90 333 does not fit its device byte (0..255)"},
        {"key of a Mode1 button",
         [](TDM& dm) {
             auto p = std::make_unique<TMOUSEPROFILEINFO>();
             dm.ReadProfileInfo(*p, 0);
             p->ConfigInfo.ButtonFuncInfo[4].FunctionType = 18;
             p->ConfigInfo.ButtonFuncInfo[4].FireKey.nLoopCount = 300;
             dm.SaveBackToProfileInfo(*p, 0);
         },
         {.Kind = K::ByteOutOfRange,
          .Field = F::FireRepeatCount,
          .Value = 300,
          .Slot = 0,
          .Button = 4},
         "Mode1: button 5: fire repeat count 300 does not fit its device byte (0..255)"},
        {"polling rate of the edited profile",
         [](TDM& dm) { dm.FCurrentProfileInfo.ConfigInfo.ReportRate = 300; },
         {.Kind = K::PollingRateUnknown, .Value = 300, .EditedProfile = true},
         "edited profile: the polling rate 300 Hz is not one the mouse offers"},
        {"stored profile index",
         [](TDM& dm) { dm.FProfileSettingGroup.ProfileIndexOfProfileGroup[0] = 7; },
         {.Kind = K::StoredProfileUnreadable, .Value = 7, .Slot = 0},
         "Mode1: the stored profile 8 serving it cannot be read"},
        {"active mode",
         [](TDM& dm) { dm.FProfileSettingGroup.CurrentProfileGroup = 2; },
         {.Kind = K::ActiveModeInvalid, .Value = 2},
         "the active mode 2 does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot root;
        platform::Registry hive{root.locations().stateRoot};
        auto manager = std::make_unique<TDM>(hive, root.locations());
        c.spoil(*manager);
        RecordingSink empty;
        const auto result = ApplyDeviceSettings(empty, *manager, false, {});
        EXPECT_EQ(result.Status, TApplyDeviceResult::InvalidValue);
        const TDeviceValueProblem& p = result.Problem;
        EXPECT_EQ(p.Kind, c.expected.Kind);
        EXPECT_EQ(p.Field, c.expected.Field);
        EXPECT_EQ(p.Value, c.expected.Value);
        EXPECT_EQ(p.EditedProfile, c.expected.EditedProfile);
        EXPECT_EQ(p.Slot, c.expected.Slot);
        EXPECT_EQ(p.Button, c.expected.Button);
        EXPECT_EQ(p.CpiLevel, c.expected.CpiLevel);
        const std::string text = DescribeApplyResult(result);
        // rfind at position 0 matches only at the start, so the text must begin with the expected
        // words and may go on after them.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_TRUE(empty.requests.empty());
        // BuildApplyRequests, which only makes the plan, throws for the same spoiled value.
        EXPECT_THROW(BuildApplyRequests(*manager, false), TDeviceValueError);
    }
}

// No TDM here: the edited profile and both slots point at one profile made in the test, with 125
// Hz as its rate.
TEST(ApplyRequests, AMacroProblemNamesTheMacroAndTheAction) {
    auto profile = std::make_unique<TMOUSEPROFILEINFO>();
    profile->ConfigInfo.ReportRate = 125;
    TMACROKEYINFO& macro = profile->MacroKeyInfoList.MacroInfos[0];
    macro.nMacroIndex = 3;
    macro.szMacroName[0] = u'J';
    macro.MacroListCount = 2;
    macro.MacroList[1].nKeyType = 200; // does not fit 7 bits
    macro.MacroList[1].nKeyState = 1;
    profile->MacroKeyInfoList.nMacroInfoCount = 1;
    profile->ConfigInfo.ButtonFuncInfo[0].FunctionType = 17;
    profile->ConfigInfo.ButtonFuncInfo[0].FunctionGroup = FuncGroupMacro;
    profile->ConfigInfo.ButtonFuncInfo[0].MacroKey = macro;
    TApplyDeviceInput input;
    input.EditedProfile = profile.get();
    input.SlotProfiles[0] = profile.get();
    input.SlotProfiles[1] = profile.get();
    RecordingSink sink;
    const auto result = ApplyDeviceSettings(sink, input, {});
    EXPECT_EQ(result.Status, TApplyDeviceResult::InvalidValue);
    EXPECT_EQ(result.Problem.Kind, TDeviceValueKind::ActionTypeOutOfRange);
    EXPECT_EQ(result.Problem.Slot, 0);
    EXPECT_EQ(result.Problem.MacroIndex, 3);
    EXPECT_EQ(result.Problem.MacroName, u"J");
    // Action is from 0, so action 1 is "action 2" in the text; 200 exceeds the 127 that 7 bits
    // hold.
    EXPECT_EQ(result.Problem.Action, 1);
    EXPECT_EQ(result.Problem.Value, 200);
    EXPECT_EQ(DescribeApplyResult(result),
              "Mode1: macro \"J\", action 2: macro action type 200 does not fit its 7 bits");
    EXPECT_TRUE(sink.requests.empty());
}

// After a failed request: a mouse that is still there (31, 87) is told to
// close the write session; a mouse that is gone (2, 21, 1167) is sent
// nothing more. The take-over command never follows a failure.
TEST_F(ApplyFixture, AfterAFailedRequestTheSessionIsClosedUnlessTheMouseIsGone) {
    // The factory profiles give 12 requests: open, CPI, rate, 3 for Mode1,
    // 3 for Mode2, active slot, close, take-over.
    struct Case {
        int failAt;
        int failAlsoAt;
        uint32_t code;
        std::size_t requests; // all sent, the failed one and a close included
        TApplyAfterFailure after;
        uint32_t closeError;
        const char* textEnd;
    };
    using A = TApplyAfterFailure;
    // Traced: failAt 3 sends requests 0 to 3 plus a close, 5; failAt 0 sends the failed open and a
    // close, 2. failAlsoAt 4 refuses that close, giving CloseFailed. failAt 10 is the regular
    // close itself, so no second close follows. failAt 11 is the take-over, sent after the close,
    // so nothing more is needed. Codes 2, 21 and 1167 send nothing after the failure.
    const Case cases[] = {
        {3, -1, 31, 5, A::Closed, 0, "The write session was closed"},
        {3, -1, 87, 5, A::Closed, 0, "The write session was closed"},
        {0, -1, 31, 2, A::Closed, 0, "The write session was closed"},
        {9, -1, 87, 11, A::Closed, 0, "The write session was closed"},
        {3, 4, 31, 5, A::CloseFailed, 31, "Closing the write session failed too"},
        {10, -1, 31, 11, A::CloseFailed, 31, "The write session may still be open"},
        {11, -1, 31, 12, A::NotNeeded, 0, "did not take them over"},
        {3, -1, 2, 4, A::DeviceGone, 0, "apply again once it is connected"},
        {3, -1, 21, 4, A::DeviceGone, 0, "apply again once it is connected"},
        {6, -1, 1167, 7, A::DeviceGone, 0, "apply again once it is connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.failAt) + " fails with " +
                     std::to_string(c.code));
        RecordingSink failing;
        failing.failAt = c.failAt;
        failing.failAlsoAt = c.failAlsoAt;
        failing.failCode = c.code;
        // Set at each pause; staying at or below failAt shows no pause ran after the failed
        // request.
        std::size_t requestsAtLastPause = 0;
        const auto result = ApplyDeviceSettings(
            failing, *dm, false, [&](unsigned) { requestsAtLastPause = failing.requests.size(); });
        EXPECT_EQ(result.Status, TApplyDeviceResult::RequestFailed);
        // Counts the failed request but not the close sent after it: failAt 3 gives 4 here while
        // the sink holds 5.
        EXPECT_EQ(result.Run.RequestsSent, std::size_t(c.failAt + 1));
        EXPECT_EQ(result.Run.RequestsPlanned, 12u);
        EXPECT_EQ(result.Run.ErrorCode, c.code);
        EXPECT_EQ(result.AfterFailure, c.after);
        EXPECT_EQ(result.CloseError, c.closeError);
        ASSERT_EQ(failing.requests.size(), c.requests);
        EXPECT_LE(requestsAtLastPause, std::size_t(c.failAt)); // no pause after the failure
        if (c.requests > std::size_t(c.failAt + 1)) {
            EXPECT_EQ(failing.requests.back().commandBlock(), hexBytes("06 01 00 00 00 00 00 00"));
        }
        const auto takeOvers =
            std::count_if(failing.requests.begin(), failing.requests.end(),
                          [](const RecordedRequest& r) { return r.command() == 1; });
        // The take-over, command 1, appears only when it is itself the failed request; any earlier
        // failure ends the run first.
        EXPECT_EQ(takeOvers, c.failAt == 11 ? 1 : 0);
        const std::string text = DescribeApplyResult(result);
        EXPECT_NE(text.find(c.textEnd), std::string::npos) << text;
    }
}

TEST_F(ApplyFixture, TheFailedRequestIsNamedByKindSlotAndArea) {
    sink.failAt = 3;
    sink.failCode = 1167;
    const auto result = ApplyDeviceSettings(sink, *dm, false, {});
    EXPECT_EQ(result.Run.FailedKind, TDeviceWriteKind::ButtonBlock);
    EXPECT_EQ(result.Run.FailedSlot, 0);
    // Request 3 is Mode1's button block, which has no area; the text counts from 1, hence "request
    // 4 of 12".
    EXPECT_EQ(result.Run.FailedArea, -1);
    EXPECT_EQ(DescribeApplyResult(result).rfind(
                  "writing the mouse failed at request 4 of 12 (Mode1 button block): the mouse "
                  "was disconnected (error 1167).",
                  0),
              0u)
        << DescribeApplyResult(result);
}

TEST(ApplyRequests, SameProfileInBothSlotsIsWrittenTwice) {
    auto profile = std::make_unique<TMOUSEPROFILEINFO>();
    profile->ConfigInfo.ReportRate = 125;
    TApplyDeviceInput input;
    input.EditedProfile = profile.get();
    input.SlotProfiles[0] = profile.get();
    input.SlotProfiles[1] = profile.get();
    // Steps include pauses, so the filter below keeps only writes with Slot >= 0; steps()[2] is
    // still the rate request because the first pause comes after it.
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
