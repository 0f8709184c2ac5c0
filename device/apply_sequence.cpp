#include "device/apply_sequence.h"

#include "device/device_channel.h"
#include "profile/dm.h"

#include <memory>

namespace {

const char* modeName(int slot) {
    return slot == 0 ? "Mode1" : "Mode2";
}

TSlotDeviceImage slotImage(const TMOUSEPROFILEINFO& profile, int slot) {
    try {
        return BuildSlotImage(profile);
    } catch (const TDeviceValueError& e) {
        throw TDeviceValueError(std::string(modeName(slot)) + ": " + e.what());
    }
}

TApplyDeviceResult run(TDeviceRequestSink& channel, const TDeviceRequestPlan& plan,
                       const TPauseFunction& pause) {
    TApplyDeviceResult result;
    result.Run = RunDeviceRequests(channel, plan, pause);
    if (!result.Run.ok()) {
        result.Status = TApplyDeviceResult::RequestFailed;
        result.Message = "writing the " + result.Run.FailedRequest +
                         " to the mouse failed: " + DescribeDeviceError(result.Run.ErrorCode);
    }
    return result;
}

TApplyDeviceResult refused(const TDeviceValueError& e) {
    TApplyDeviceResult result;
    result.Status = TApplyDeviceResult::InvalidValue;
    result.Message = e.what();
    return result;
}

} // namespace

TDeviceRequestPlan BuildApplyRequests(const TApplyDeviceInput& Input) {
    if (Input.EditedProfile == nullptr || Input.SlotProfiles[0] == nullptr ||
        Input.SlotProfiles[1] == nullptr)
        throw TDeviceValueError("a profile to write is missing");
    if (Input.ActiveSlot != 0 && Input.ActiveSlot != 1)
        throw TDeviceValueError("the active mode " + std::to_string(Input.ActiveSlot) +
                                " does not exist (Mode1 or Mode2)");

    // Everything is built before the first request is planned, so a bad
    // value never leaves the mouse half written.
    TCpiBlock editedCpi;
    uint8_t rateCode;
    try {
        BuildCpiBlock(*Input.EditedProfile, editedCpi);
        rateCode = ReportRateCode(*Input.EditedProfile);
    } catch (const TDeviceValueError& e) {
        throw TDeviceValueError(std::string("edited profile: ") + e.what());
    }
    const TSlotDeviceImage slot0 = slotImage(*Input.SlotProfiles[0], 0);
    const TSlotDeviceImage slot1 = slotImage(*Input.SlotProfiles[1], 1);
    const uint8_t activeSlot = static_cast<uint8_t>(Input.ActiveSlot);

    TDeviceRequestPlan plan;
    plan.reserve(48); // 12 requests, up to 10 macro areas, and the pauses
    plan.addRequest(TDeviceWriteKind::OpenSession, -1, -1, MakeWriteSessionRequest(0));
    plan.addRequest(TDeviceWriteKind::CpiBlock, -1, -1,
                    MakeWriteMemoryRequest(editedCpi.data(), editedCpi.size(), CpiBlockAddress(0)));
    plan.addRequest(TDeviceWriteKind::ReportRate, -1, -1,
                    MakeWriteMemoryRequest(&rateCode, 1, kAddressReportRate));
    AppendSlotRequests(plan, slot0, 0);
    plan.addPause(0);
    AppendSlotRequests(plan, slot1, 1);
    plan.addPause(50);
    plan.addRequest(TDeviceWriteKind::ActiveSlot, -1, -1,
                    MakeWriteMemoryRequest(&activeSlot, 1, kAddressActiveSlot));
    plan.addPause(50);
    plan.addRequest(TDeviceWriteKind::CloseSession, -1, -1, MakeWriteSessionRequest(1));
    plan.addPause(50);
    plan.addRequest(TDeviceWriteKind::ApplyCommand, -1, -1,
                    MakeApplyRequest(Input.PollingRateChanged ? 0 : 1, 0));
    return plan;
}

TDeviceRequestPlan BuildApplyRequests(TDM& DM, bool PollingRateChanged) {
    std::unique_ptr<TMOUSEPROFILEINFO> slots[kDeviceSlots];
    TApplyDeviceInput input;
    input.EditedProfile = &DM.FCurrentProfileInfo;
    input.ActiveSlot = DM.FProfileSettingGroup.CurrentProfileGroup;
    input.PollingRateChanged = PollingRateChanged;
    for (int slot = 0; slot < kDeviceSlots; ++slot) {
        const int index = DM.FProfileSettingGroup.ProfileIndexOfProfileGroup[slot];
        slots[slot] = std::make_unique<TMOUSEPROFILEINFO>();
        if (!DM.ReadProfileInfo(*slots[slot], index))
            throw TDeviceValueError(std::string(modeName(slot)) + ": the stored profile " +
                                    std::to_string(index + 1) + " serving it cannot be read");
        input.SlotProfiles[slot] = slots[slot].get();
    }
    return BuildApplyRequests(input);
}

TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, const TApplyDeviceInput& Input,
                                       const TPauseFunction& Pause) {
    TDeviceRequestPlan plan;
    try {
        plan = BuildApplyRequests(Input);
    } catch (const TDeviceValueError& e) {
        return refused(e);
    }
    return run(Channel, plan, Pause);
}

TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, TDM& DM,
                                       bool PollingRateChanged, const TPauseFunction& Pause) {
    TDeviceRequestPlan plan;
    try {
        plan = BuildApplyRequests(DM, PollingRateChanged);
    } catch (const TDeviceValueError& e) {
        return refused(e);
    }
    return run(Channel, plan, Pause);
}
