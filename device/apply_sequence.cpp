/*
 * Turns the edited profile and the two stored slot profiles into an ordered plan of mouse write
 * requests, then runs it. BuildApplyRequests encodes every value first, so a bad value raises
 * TDeviceValueError before any request exists, and ApplyDeviceSettings turns that error into an
 * InvalidValue result without sending anything. RunApplyRequests sends the plan and sorts a
 * failure by the state it leaves the mouse in, which DescribeApplyResult turns into user text.
 */
#include "device/apply_sequence.h"

#include "device/device_channel.h"
#include "platform/device_io.h"
#include "profile/dm.h"

#include <memory>

namespace {

// Builds one slot's image and tags any value error with the slot number, so the message can name
// the slot that held the bad value.
TSlotDeviceImage slotImage(const TMOUSEPROFILEINFO& profile, int slot) {
    try {
        return BuildSlotImage(profile);
    } catch (const TDeviceValueError& e) {
        TDeviceValueProblem problem = e.problem();
        problem.Slot = slot;
        throw TDeviceValueError(problem);
    }
}

// Only reached before any request was sent, so the result carries just the problem.
TApplyDeviceResult refused(const TDeviceValueError& e) {
    TApplyDeviceResult result;
    result.Status = TApplyDeviceResult::InvalidValue;
    result.Problem = e.problem();
    return result;
}

} // namespace

TDeviceRequestPlan BuildApplyRequests(const TApplyDeviceInput& Input) {
    // All three profiles must be present and the active slot must be 0 or 1; these checks throw
    // before anything is encoded.
    if (Input.EditedProfile == nullptr || Input.SlotProfiles[0] == nullptr ||
        Input.SlotProfiles[1] == nullptr)
        throw TDeviceValueError({.Kind = TDeviceValueKind::ProfileMissing});
    if (Input.ActiveSlot != 0 && Input.ActiveSlot != 1)
        throw TDeviceValueError(
            {.Kind = TDeviceValueKind::ActiveModeInvalid, .Value = Input.ActiveSlot});

    // Everything is built before the first request is planned, so a bad
    // value never leaves the mouse half written.
    TCpiBlock editedCpi;
    uint8_t rateCode;
    try {
        BuildCpiBlock(*Input.EditedProfile, editedCpi);
        rateCode = ReportRateCode(*Input.EditedProfile);
    } catch (const TDeviceValueError& e) {
        TDeviceValueProblem problem = e.problem();
        problem.EditedProfile = true;
        throw TDeviceValueError(problem);
    }
    const TSlotDeviceImage slot0 = slotImage(*Input.SlotProfiles[0], 0);
    const TSlotDeviceImage slot1 = slotImage(*Input.SlotProfiles[1], 1);
    const uint8_t activeSlot = static_cast<uint8_t>(Input.ActiveSlot);

    TDeviceRequestPlan plan;
    plan.reserve(48); // 12 requests, up to 10 macro areas, and the pauses
    // The order is fixed: open the write session, write CPI and report rate from the edited
    // profile, write slot 0 then slot 1, select the active slot, close the session, and finally
    // send the apply command.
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
    // The slot profiles are owned here and outlive the call to the input overload, so the pointers
    // stored in input stay valid while the plan is built.
    std::unique_ptr<TMOUSEPROFILEINFO> slots[kDeviceSlots];
    TApplyDeviceInput input;
    input.EditedProfile = &DM.FCurrentProfileInfo;
    input.ActiveSlot = DM.FProfileSettingGroup.CurrentProfileGroup;
    input.PollingRateChanged = PollingRateChanged;
    for (int slot = 0; slot < kDeviceSlots; ++slot) {
        // Each slot maps to a stored profile index; an unreadable profile throws with both the
        // index and the slot.
        const int index = DM.FProfileSettingGroup.ProfileIndexOfProfileGroup[slot];
        slots[slot] = std::make_unique<TMOUSEPROFILEINFO>();
        if (!DM.ReadProfileInfo(*slots[slot], index))
            throw TDeviceValueError(
                {.Kind = TDeviceValueKind::StoredProfileUnreadable, .Value = index, .Slot = slot});
        input.SlotProfiles[slot] = slots[slot].get();
    }
    return BuildApplyRequests(input);
}

TApplyDeviceResult RunApplyRequests(TDeviceRequestSink& Channel, const TDeviceRequestPlan& Plan,
                                    const TPauseFunction& Pause) {
    TApplyDeviceResult result;
    result.Run = RunDeviceRequests(Channel, Plan, Pause);
    // A successful run returns at once; only a failed run gets RequestFailed and an AfterFailure
    // state.
    if (result.Run.ok())
        return result;
    result.Status = TApplyDeviceResult::RequestFailed;
    const uint32_t error = result.Run.ErrorCode;
    // A vanished device is checked first, since no close can reach it; a failed apply command
    // comes after a completed close, so nothing is left to close.
    if (velkoran::platform::isDeviceGone(error)) {
        result.AfterFailure = TApplyAfterFailure::DeviceGone;
    } else if (result.Run.FailedKind == TDeviceWriteKind::ApplyCommand) {
        result.AfterFailure = TApplyAfterFailure::NotNeeded;
    } else if (result.Run.FailedKind == TDeviceWriteKind::CloseSession) {
        // When the close itself failed, its error is kept and no second close is tried.
        result.AfterFailure = TApplyAfterFailure::CloseFailed;
        result.CloseError = error;
    } else {
        // The mouse is still there: leave it outside a write sequence. Also
        // after a failed open, since the mouse may have taken stage 0 before
        // it answered with an error; a close without an open session does
        // no harm.
        const uint32_t closeError = SendWriteSession(Channel, 1);
        result.AfterFailure = closeError == kDeviceErrorSuccess ? TApplyAfterFailure::Closed
                                                                : TApplyAfterFailure::CloseFailed;
        result.CloseError = closeError;
    }
    return result;
}

// Empty text means the mouse was written; otherwise one sentence such as "failed at request 5 of
// 14" names the request and the error, followed by advice chosen by AfterFailure.
std::string DescribeApplyResult(const TApplyDeviceResult& Result) {
    switch (Result.Status) {
    case TApplyDeviceResult::Written:
        return {};
    case TApplyDeviceResult::InvalidValue:
        return DescribeDeviceValueProblem(Result.Problem);
    case TApplyDeviceResult::RequestFailed:
        break;
    }
    const TDeviceRunResult& run = Result.Run;
    std::string text =
        "writing the mouse failed at request " + std::to_string(run.RequestsSent) + " of " +
        std::to_string(run.RequestsPlanned) + " (" +
        DescribeDeviceRequest(run.FailedKind, run.FailedSlot, run.FailedArea) + "): " +
        (velkoran::platform::isDeviceGone(run.ErrorCode)
             ? "the mouse was disconnected (error " + std::to_string(run.ErrorCode) + ")"
             : DescribeDeviceError(run.ErrorCode)) +
        ".";
    switch (Result.AfterFailure) {
    case TApplyAfterFailure::DeviceGone:
        text += " The mouse may hold a partly written profile; apply again once it is connected.";
        break;
    case TApplyAfterFailure::Closed:
        text += " The write session was closed and the new settings were not taken over: the "
                "mouse keeps running the settings it had, though its memory may hold part of the "
                "new ones; apply again.";
        break;
    case TApplyAfterFailure::CloseFailed:
        // A failed CloseSession request also ends up in CloseFailed, but no extra close was sent
        // there, so there is no second error to quote.
        if (run.FailedKind == TDeviceWriteKind::CloseSession)
            text += " The write session may still be open";
        else
            text += " Closing the write session failed too (" +
                    DescribeDeviceError(Result.CloseError) + ")";
        text += "; the new settings were not taken over. Apply again.";
        break;
    case TApplyAfterFailure::NotNeeded:
        text += " Every setting was written, but the mouse did not take them over; apply again.";
        break;
    }
    return text;
}

// A value error becomes an InvalidValue result instead of an exception, so no request is sent for
// a profile that cannot be encoded.
TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, const TApplyDeviceInput& Input,
                                       const TPauseFunction& Pause) {
    TDeviceRequestPlan plan;
    try {
        plan = BuildApplyRequests(Input);
    } catch (const TDeviceValueError& e) {
        return refused(e);
    }
    return RunApplyRequests(Channel, plan, Pause);
}

// Works like the overload above, but reads the slot profiles from DM, so an unreadable stored
// profile also ends up as InvalidValue.
TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, TDM& DM,
                                       bool PollingRateChanged, const TPauseFunction& Pause) {
    TDeviceRequestPlan plan;
    try {
        plan = BuildApplyRequests(DM, PollingRateChanged);
    } catch (const TDeviceValueError& e) {
        return refused(e);
    }
    return RunApplyRequests(Channel, plan, Pause);
}
