/*
 * Walks the hook recording once and builds at most 127 actions onto a copy of the base macro.
 * Delay entries become delay actions or are skipped; key entries become keyboard actions unless
 * they repeat the last kept key entry.
 */
#include "macro/ui/recording_conversion.h"

#include "macro/macro_model.h"

#include <algorithm>

TMACROKEYINFO RecordingToMacroKeyInfo(const TMACROKEYINFO& ABase, const TMacroKeyList& AList,
                                      const TRecordingOptions& AOptions) {
    TMACROKEYINFO info = ABase;
    // The loop count is set only when repeating with a positive count, capped at 255: 300 gives
    // 255, and 0 gives 0.
    info.nLoopCount = (AOptions.RepeatMacro && AOptions.LoopCount > 0)
                          ? static_cast<uint16_t>(std::min(AOptions.LoopCount, 255))
                          : 0;
    int count = 0;
    bool haveLastKey = false;
    TMACROKEYHOOK lastKey;
    for (const TMacroKeyObject& entry : AList) {
        // Dropped entries do not count toward the limit.
        if (count >= kMaxRecordedActions)
            break;
        const TMACROKEYHOOK& key = entry.FMacroKey;
        TMACROKEY action{};
        if (key.nKeyType == MacroHookDelay) {
            if (!AOptions.RecordDelays)
                continue;
            // Raised to at least 10 ms; a recorded 4 ms delay becomes 10.
            const uint16_t delay = std::max(
                AOptions.UseDefaultDelay ? AOptions.DefaultDelay : key.nKeyValue, kMinActionDelay);
            action.nKeyType = MacroKeyDelay;
            action.nKeyState = 0;
            // The low byte goes to VALUE1 and the high byte to VALUE2; 300 ms gives VALUE1 44 and
            // VALUE2 1.
            action.VALUE1 = static_cast<uint8_t>(delay & 0xff);
            action.VALUE2 = static_cast<uint8_t>(delay >> 8);
        } else {
            // The comparison is against the last kept key entry, not the previous entry, so delays
            // in between do not stop repeated key entries from collapsing.
            if (haveLastKey && key.nKeyValue == lastKey.nKeyValue &&
                key.nKeyValueExtended == lastKey.nKeyValueExtended &&
                key.nKeyState == lastKey.nKeyState)
                continue;
            action.nKeyType = MacroKeyKeyboard;
            action.nKeyState = key.nKeyState;
            action.VALUE1 = static_cast<uint8_t>(key.nKeyValue);
            action.VALUE2 = static_cast<uint8_t>(key.nKeyValueExtended);
            lastKey = key;
            haveLastKey = true;
        }
        info.MacroList[count++] = action;
    }
    info.MacroListCount = count;
    info.nAutoAddDelay = AOptions.RecordDelays ? 1 : 0;
    return info;
}
