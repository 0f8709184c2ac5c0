// The device side of APPLY: every request that writes both slots, the shared
// report rate and the active slot into the mouse, from opening the write
// session to the final apply command. The configuration window and the
// command-line tool both run it; the dialogs, the saving on the PC and the
// progress bar stay with their callers.
#pragma once

#include "device/device_image.h"

#include <cstdint>
#include <string>

class TDM;

// What APPLY writes.
struct TApplyDeviceInput {
    const TMOUSEPROFILEINFO* EditedProfile = nullptr; // its CPI block and report rate go first
    const TMOUSEPROFILEINFO* SlotProfiles[kDeviceSlots] = {nullptr, nullptr}; // Mode1, Mode2
    int ActiveSlot = 0;              // 0 = Mode1, 1 = Mode2
    bool PollingRateChanged = false; // the apply command then asks the mouse to take the rate
};

// The whole request list, with the pauses between the requests:
// open the session, the edited profile's CPI block and report rate, slot 0,
// let messages run, slot 1, the active slot, close the session, then the
// apply command (parameter 1 = 0 after a polling rate change, else 1).
// Every block is built before the list is returned: a value that does not
// fit raises TDeviceValueError, naming the slot, and nothing has been sent.
TDeviceRequestPlan BuildApplyRequests(const TApplyDeviceInput& Input);

// The same for the profiles of a profile manager: the current profile
// (FCurrentProfileInfo, as the window saved it back), the stored profiles
// serving Mode1 and Mode2, and the active mode. A mode served by a profile
// that cannot be read raises TDeviceValueError.
TDeviceRequestPlan BuildApplyRequests(TDM& DM, bool PollingRateChanged);

// What Apply sends after a request failed.
enum class TApplyAfterFailure {
    DeviceGone,  // the mouse is gone (error 2, 21 or 1167): nothing more was sent
    Closed,      // the write session was closed (command 6 stage 1)
    CloseFailed, // closing the session failed too (CloseError), or the close was the
                 // request that failed; it is not repeated
    NotNeeded,   // the take-over command failed; the session had been closed before it
};

struct TApplyDeviceResult {
    enum TStatus {
        Written,       // every request was accepted
        InvalidValue,  // refused before the first request; Problem says why
        RequestFailed, // a request failed; Run says which and with what error
    };
    TStatus Status = Written;
    // InvalidValue: the value that does not fit, with where it sits.
    TDeviceValueProblem Problem;
    // The requests of the plan that were sent. RequestFailed: FailedKind,
    // FailedSlot and FailedArea name the failed request, ErrorCode is the
    // Windows error code it got.
    TDeviceRunResult Run;
    // RequestFailed: what was sent after the failure. The take-over command
    // (command 1) never follows a failure: the mouse memory then holds part
    // of the new settings and part of the old, and taking that over would
    // make the mouse run the mixture. Without it the mouse keeps running
    // what it took over last until the next Apply succeeds.
    TApplyAfterFailure AfterFailure = TApplyAfterFailure::DeviceGone;
    uint32_t CloseError = 0; // CloseFailed: the error of the close
    bool ok() const { return Status == Written; }
};

// The outcome in English, as velkoranctl prints it: what was refused, or
// which request failed with what error, and what became of the write
// session. Empty for Written.
std::string DescribeApplyResult(const TApplyDeviceResult& Result);

// Sends a plan of BuildApplyRequests, stopping at the first request that
// fails. A device that is still there (any error but 2, 21 and 1167) is then
// told to close the write session, as a best effort, so that it does not
// stay in the middle of a write sequence; the take-over command is not sent.
TApplyDeviceResult RunApplyRequests(TDeviceRequestSink& Channel, const TDeviceRequestPlan& Plan,
                                    const TPauseFunction& Pause);

// Builds the request list and sends it as RunApplyRequests does. Never
// raises for bad profile data: that is InvalidValue, and nothing is sent.
TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, const TApplyDeviceInput& Input,
                                       const TPauseFunction& Pause);
TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, TDM& DM,
                                       bool PollingRateChanged, const TPauseFunction& Pause);
