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

struct TApplyDeviceResult {
    enum TStatus {
        Written,       // every request was accepted
        InvalidValue,  // refused before the first request; Message says why
        RequestFailed, // a request failed; Run says which and with what error
    };
    TStatus Status = Written;
    std::string Message; // English: what was refused or which request failed
    TDeviceRunResult Run;
    bool ok() const { return Status == Written; }
};

// Builds the request list and sends it, stopping at the first request that
// fails. Never raises for bad profile data: that is InvalidValue.
TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, const TApplyDeviceInput& Input,
                                       const TPauseFunction& Pause);
TApplyDeviceResult ApplyDeviceSettings(TDeviceRequestSink& Channel, TDM& DM,
                                       bool PollingRateChanged, const TPauseFunction& Pause);
