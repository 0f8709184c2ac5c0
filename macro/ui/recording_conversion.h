// Turning a keyboard recording into the actions of a macro.
#pragma once

#include "macro/hook.h"
#include "profile/records.h"

struct TRecordingOptions {
    bool RecordDelays = true;     // "Record delays between key commands ."
    bool UseDefaultDelay = false; // "Insert default delay"
    uint16_t DefaultDelay = 10;   // the default delay box
    bool RepeatMacro = false;     // "Repeat the macro"
    int LoopCount = 0;            // the loop box
};

// The most actions a recording makes (one less than a macro holds), and the
// shortest delay an action keeps.
inline constexpr int kMaxRecordedActions = 127;
inline constexpr uint16_t kMinActionDelay = 10;

// Starts from ABase (the current macro) and replaces its actions, loop count
// and delay flag by those of the recording: delays (or the default delay)
// of at least 10 ms when delays are recorded, key entries that repeat the
// last kept key entry dropped, at most 127 actions.
TMACROKEYINFO RecordingToMacroKeyInfo(const TMACROKEYINFO& ABase, const TMacroKeyList& AList,
                                      const TRecordingOptions& AOptions);
