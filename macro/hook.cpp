/*
 * Records keyboard input through a loaded hook library in three modes: single keys, key
 * combinations and timed macros. Each Record call removes whatever keyboard callback is installed,
 * then installs one of three static procedures with this object as its context; the procedure
 * casts the context back and forwards the event to SingleKey, ComboKey or MacroKeyEx. FHookOwner,
 * shared by all instances, names the object whose callback is installed. Results go out through
 * the On callbacks, and macro mode builds FMacroKeyList from key and delay entries.
 */
#include "macro/hook.h"

#include "device/key_code.h"

#include <algorithm>

namespace {

// Side-specific modifier keys, never captured as keys of a combination.
constexpr uint32_t VK_LSHIFT = 160, VK_RSHIFT = 161, VK_LCONTROL = 162, VK_RCONTROL = 163,
                   VK_LMENU = 164, VK_RMENU = 165, VK_LWIN = 91, VK_RWIN = 92;

// A second key joins a combination when it goes down within this time of the
// previous key-down.
constexpr uint32_t kComboJoinMs = 100;

// Combination mode skips these as keys and reads the modifiers through the host's key state
// instead.
bool IsSideModifier(uint32_t AVirtualKey) {
    switch (AVirtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

bool IsDown(const TKBDLLHOOKSTRUCT& AEvent) {
    // A key is down when the LLKHF_UP flag is clear.
    return (AEvent.flags & LLKHF_UP) == 0;
}

uint16_t Extended(const TKBDLLHOOKSTRUCT& AEvent) {
    return static_cast<uint16_t>(AEvent.flags & LLKHF_EXTENDED);
}

std::u16string KeyName(uint32_t AVirtualKey, int AExtended) {
    return VKToKeyDescription(static_cast<int>(AVirtualKey), AExtended);
}

} // namespace

const TuiHook* TuiHook::FHookOwner = nullptr;

TuiHook::TuiHook(velkoran::macro::HookLibraryLoader& ALoader, velkoran::macro::HookHost& AHost)
    : FLoader(ALoader), FHost(AHost) {
    bool found = false;
    // A missing library shows the error message. The library counts as loaded only when the handle
    // is not null.
    FLibrary = velkoran::macro::loadHookLibrary(FLoader, &found);
    FDLLLoaded = FLibrary.handle != nullptr;
    if (!found)
        FHost.showErrorMessage(velkoran::macro::kHookLibraryMissingText,
                               velkoran::macro::kHookLibraryMissingTitle);
}

TuiHook::~TuiHook() {
    // Only the hook that holds the library's one keyboard callback stops it;
    // another component's capture goes on.
    if (FHookOwner == this)
        DisableKeyboardHook();
    FMacroKeyList.clear();
    velkoran::macro::releaseHookLibrary(FLoader, FLibrary);
}

void TuiHook::EnableKeyboardHook(TKeyboardHookProc AProc) {
    FLibrary.enableKeyboardHook(AProc, this, 0);
    // Owner is recorded after enabling; DisableKeyboardHook clears it only when this object is the
    // owner.
    FHookOwner = this;
}

void TuiHook::DisableKeyboardHook() {
    FLibrary.disableKeyboardHook();
    if (FHookOwner == this)
        FHookOwner = nullptr;
}

void TuiHook::RecordKeyboardSingleKey() {
    if (!FDLLLoaded)
        return;
    DisableKeyboardHook();
    // Disabling first leaves just one installed callback.
    EnableKeyboardHook(&SingleKeyHookProc);
}

void TuiHook::StopRecordKeyboardSingleKey() {
    if (FDLLLoaded)
        DisableKeyboardHook();
}

void TuiHook::RecordKeyboardComboKey() {
    if (FDLLLoaded) {
        DisableKeyboardHook();
        EnableKeyboardHook(&ComboKeyHookProc);
    }
    // The combination timing is reset even when the library is not loaded.
    FLastTimeKeyboardCombo = 0;
}

void TuiHook::StopRecordKeyboardComboKey() {
    if (FDLLLoaded)
        DisableKeyboardHook();
    FLastTimeKeyboardCombo = 0;
}

void TuiHook::RecordKeyboardMacroKeyEx() {
    // Resets the last key, the total time, the per-key down states and the list before recording
    // begins.
    FLastMacroKey = TKBDLLHOOKSTRUCT{};
    FTotalMacroTime = 0;
    std::fill(std::begin(FAllKeyState), std::end(FAllKeyState), false);
    FMacroKeyList.clear();
    if (!FDLLLoaded)
        return;
    DisableKeyboardHook();
    EnableKeyboardHook(&MacroKeyExHookProc);
}

void TuiHook::StopRecordKeyboardMacroKeyEx() {
    if (FDLLLoaded)
        DisableKeyboardHook();
    // The list is handed over on stop even when the library was never loaded.
    if (OnStopRecordKeyboardMacroKey)
        OnStopRecordKeyboardMacroKey(FMacroKeyList);
}

void TuiHook::SingleKeyHookProc(void* AContext, int32_t, uint32_t, TKBDLLHOOKSTRUCT* AEvent,
                                uint8_t* ABlocked) {
    // A null context or event is ignored.
    if (AContext && AEvent)
        static_cast<TuiHook*>(AContext)->SingleKey(*AEvent, ABlocked);
}

void TuiHook::ComboKeyHookProc(void* AContext, int32_t, uint32_t, TKBDLLHOOKSTRUCT* AEvent,
                               uint8_t* ABlocked) {
    if (AContext && AEvent)
        static_cast<TuiHook*>(AContext)->ComboKey(*AEvent, ABlocked);
}

void TuiHook::MacroKeyExHookProc(void* AContext, int32_t, uint32_t, TKBDLLHOOKSTRUCT* AEvent,
                                 uint8_t* ABlocked) {
    if (AContext && AEvent)
        static_cast<TuiHook*>(AContext)->MacroKeyEx(*AEvent, ABlocked);
}

void TuiHook::SingleKey(const TKBDLLHOOKSTRUCT& AEvent, uint8_t* ABlocked) {
    if (!OnRecordKeyboardSingleKey)
        return;
    // Whatever blocked holds after the callback is written back to the library as 1 or 0.
    bool blocked = ABlocked && *ABlocked;
    OnRecordKeyboardSingleKey(static_cast<int>(AEvent.vkCode), AEvent.scanCode,
                              IsDown(AEvent) ? 1 : 0, Extended(AEvent),
                              KeyName(AEvent.vkCode, Extended(AEvent)), blocked);
    if (ABlocked)
        *ABlocked = blocked ? 1 : 0;
}

void TuiHook::ComboKey(const TKBDLLHOOKSTRUCT& AEvent, uint8_t* ABlocked) {
    // Only key-downs of keys other than side modifiers are handled here; key-ups and modifier keys
    // never change the combination.
    if (!OnRecordKeyboardComboKey || !IsDown(AEvent) || IsSideModifier(AEvent.vkCode))
        return;

    FComboKeyString.clear();
    FComboKeyInfo.nModifier = 0;
    // A complete pair from the last combination is cleared, so the next key starts a new one.
    if (FComboKeyInfo.nKeyValue1 != 0 && FComboKeyInfo.nKeyValue2 != 0) {
        FComboKeyInfo.nKeyValue1 = FComboKeyInfo.nKeyValue1Extended = 0;
        FComboKeyInfo.nKeyValue2 = FComboKeyInfo.nKeyValue2Extended = 0;
    }

    auto held = [this](uint32_t left, uint32_t right) {
        // A negative key state from the host counts as held.
        return FHost.keyState(static_cast<int>(left)) < 0 ||
               FHost.keyState(static_cast<int>(right)) < 0;
    };
    std::u16string prefix;
    // The bits are Ctrl 2, Alt 1, Win 8 and Shift 4, and the prefix always follows the order Ctrl,
    // Alt, Win, Shift. For example, Ctrl and Shift held with A gives nModifier 6 and
    // "Ctrl+Shift+A".
    if (held(VK_LCONTROL, VK_RCONTROL)) {
        FComboKeyInfo.nModifier |= 2;
        prefix += u"Ctrl+";
    }
    if (held(VK_LMENU, VK_RMENU)) {
        FComboKeyInfo.nModifier |= 1;
        prefix += u"Alt+";
    }
    if (held(VK_LWIN, VK_RWIN)) {
        FComboKeyInfo.nModifier |= 8;
        prefix += u"Win+";
    }
    if (held(VK_LSHIFT, VK_RSHIFT)) {
        FComboKeyInfo.nModifier |= 4;
        prefix += u"Shift+";
    }

    const auto key = static_cast<uint16_t>(AEvent.vkCode);
    const uint16_t extended = Extended(AEvent);
    // Unsigned difference: a wrap of the millisecond counter still gives the
    // elapsed time. A last time of 0 means there was no previous key.
    const uint32_t dt = AEvent.time - FLastTimeKeyboardCombo;
    // Example: A down at 1000 with a last time of 0 gives key1 = A. B down at 1050, 50 ms later,
    // gives key2 = B, so the text is "A+B". C down at 1300, 250 ms later, starts over with key1 =
    // C. C down at 1120 instead would reach the clear-pair step and then become key1.
    if (FLastTimeKeyboardCombo == 0 || dt > kComboJoinMs) {
        FComboKeyInfo.nKeyValue1 = key;
        FComboKeyInfo.nKeyValue1Extended = extended;
        FComboKeyInfo.nKeyValue2 = FComboKeyInfo.nKeyValue2Extended = 0;
    } else if (FComboKeyInfo.nKeyValue1 == 0) {
        FComboKeyInfo.nKeyValue1 = key;
        FComboKeyInfo.nKeyValue1Extended = extended;
    } else if (FComboKeyInfo.nKeyValue2 == 0) {
        if (key != FComboKeyInfo.nKeyValue1 || extended != FComboKeyInfo.nKeyValue1Extended) {
            FComboKeyInfo.nKeyValue2 = key;
            FComboKeyInfo.nKeyValue2Extended = extended;
        } else {
            // Auto-repeat of the first key: it stays alone.
            FComboKeyInfo.nKeyValue1 = key;
            FComboKeyInfo.nKeyValue1Extended = extended;
        }
    }
    FLastTimeKeyboardCombo = AEvent.time;

    std::u16string text = KeyName(FComboKeyInfo.nKeyValue1, FComboKeyInfo.nKeyValue1Extended);
    if (FComboKeyInfo.nKeyValue2 != 0)
        text += u"+" + KeyName(FComboKeyInfo.nKeyValue2, FComboKeyInfo.nKeyValue2Extended);
    // The text is empty when the first key has no name; no callback fires then.
    if (!text.empty()) {
        FComboKeyString = prefix + text;
        OnRecordKeyboardComboKey(FComboKeyInfo.nKeyValue1, FComboKeyInfo.nKeyValue1Extended,
                                 FComboKeyInfo.nKeyValue2, FComboKeyInfo.nKeyValue2Extended,
                                 FComboKeyInfo.nModifier, FComboKeyString);
    }
    // Every key-down handled here is blocked.
    if (ABlocked)
        *ABlocked = 1;
}

void TuiHook::AppendEntry(const TMACROKEYHOOK& AEntry) {
    TMacroKeyObject object;
    // Each entry's Text is its index in the list as decimal text, so "0", "1" and so on.
    const std::string position = std::to_string(FMacroKeyList.size());
    object.Text.assign(position.begin(), position.end());
    object.FMacroKey = AEntry;
    FMacroKeyList.push_back(std::move(object));
}

void TuiHook::MacroKeyEx(const TKBDLLHOOKSTRUCT& AEvent, uint8_t* ABlocked) {
    // Virtual-key codes fit in a byte; anything else is no key of ours.
    if (!OnRecordKeyboardMacroKeyEx || FMacroKeyList.size() > kMaxRecordEntries ||
        AEvent.vkCode > 255)
        return;

    const bool down = IsDown(AEvent);
    const uint16_t extended = Extended(AEvent);
    // Same means the same key, the same extended bit and the same direction as the last recorded
    // event.
    const bool same = AEvent.vkCode == FLastMacroKey.vkCode &&
                      (AEvent.flags & LLKHF_EXTENDED) == (FLastMacroKey.flags & LLKHF_EXTENDED) &&
                      (AEvent.flags & LLKHF_UP) == (FLastMacroKey.flags & LLKHF_UP);
    bool delayDue = false;
    // Elapsed times are unsigned differences, right across a counter wrap.
    if (FLastMacroKey.vkCode == 0) {
        // The first event starts the timing, and no delay entry comes before it.
        FLastMacroKey = AEvent;
        FTotalMacroTime = 0;
    } else if (same && down) {
        // Auto-repeat: the time keeps counting from the first key-down.
        FTotalMacroTime = AEvent.time - FLastMacroKey.time;
    } else {
        // The delay is measured since the last different event. A key-up clears that key's down
        // state, so its release is recorded below.
        FTotalMacroTime = AEvent.time - FLastMacroKey.time;
        FLastMacroKey = AEvent;
        if (!down)
            FAllKeyState[AEvent.vkCode] = false;
        delayDue = true;
    }

    if (delayDue && FTotalMacroTime > 0) {
        // The delay is capped at 65535 ms so that it fits the 16-bit key value.
        FTotalMacroTime = std::min<uint32_t>(FTotalMacroTime, 65535);
        TMACROKEYHOOK delay;
        delay.nKeyType = MacroHookDelay;
        delay.nKeyValue = static_cast<uint16_t>(FTotalMacroTime);
        AppendEntry(delay);
    }

    // A key already down is not recorded again. Example: A down at 1000, a repeat at 1030 and A up
    // at 1100 give entries "0" A Down, "1" a delay of 100 and "2" A Up.
    if (!FAllKeyState[AEvent.vkCode]) {
        if (down)
            FAllKeyState[AEvent.vkCode] = true;
        TMACROKEYHOOK key;
        key.nKeyType = MacroHookKey;
        key.nKeyState = down ? 1 : 0;
        key.nKeyValue = static_cast<uint16_t>(AEvent.vkCode);
        key.nKeyValueExtended = extended;
        AppendEntry(key);
        OnRecordKeyboardMacroKeyEx(1, static_cast<int>(AEvent.vkCode), down ? 1 : 0, extended,
                                   static_cast<double>(AEvent.time), FTotalMacroTime,
                                   KeyName(AEvent.vkCode, extended), down ? u"Down" : u"Up",
                                   FMacroKeyList);
    }
    // Every event that reaches this point is blocked.
    if (ABlocked)
        *ABlocked = 1;
}
