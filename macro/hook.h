// TuiHook: keyboard capture through the outside hook library.
//
// The component installs no hook of its own. It loads the hook library,
// hands it a callback and turns the low-level keyboard events that the
// library delivers into single keys, key combinations or a macro recording.
// The library calls back synchronously on the thread that enabled the hook
// (the window thread), one event at a time, so the component needs no locks.
#pragma once

#include "macro/hook_library.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entry of a recording.
struct TMACROKEYHOOK {
    uint16_t nKeyType = 0;              // 0 delay, 1 key
    uint16_t nKeyState = 0;             // key: 1 down, 0 up
    uint16_t nKeyValue = 0;             // delay: elapsed ms 1..65535; key: virtual-key code
    uint16_t nKeyValueExtended = 0;     // key: extended flag
    double Time = 0;                    // not filled by the recorder
    std::u16string MacroKeyString;      // not filled by the recorder
    std::u16string MacroKeyStateString; // not filled by the recorder
};

enum : uint16_t {
    MacroHookDelay = 0,
    MacroHookKey = 1,
};

struct TMacroKeyObject {
    std::u16string Text; // the entry's position in decimal
    TMACROKEYHOOK FMacroKey;
};

using TMacroKeyList = std::vector<TMacroKeyObject>;

struct TCOMBOKEY {
    uint16_t nKeyValue1 = 0;
    uint16_t nKeyValue1Extended = 0;
    uint16_t nKeyValue2 = 0;
    uint16_t nKeyValue2Extended = 0;
    uint16_t nModifier = 0; // 1 Alt, 2 Ctrl, 4 Shift, 8 Windows key
};

// What the window layer lends the hook: the error message box and the state
// of a key as GetKeyState reports it (negative while the key is down). The
// combination capture asks for the left and right key of each modifier pair
// and counts the pair as held when either side is down, so a host that only
// knows the held modifiers may report both sides alike.
namespace velkoran::macro {

class HookHost {
public:
    virtual ~HookHost() = default;
    virtual void showErrorMessage(const std::u16string& text, const std::u16string& title) = 0;
    virtual int16_t keyState(int virtualKey) = 0;
};

} // namespace velkoran::macro

class TuiHook {
public:
    // Loads the hook library; when it cannot be found, tells the user through
    // the host and stays inert. Both references must outlive the component.
    TuiHook(velkoran::macro::HookLibraryLoader& ALoader, velkoran::macro::HookHost& AHost);
    ~TuiHook();
    TuiHook(const TuiHook&) = delete;
    TuiHook& operator=(const TuiHook&) = delete;

    bool DLLLoaded() const { return FDLLLoaded; }

    void RecordKeyboardSingleKey();
    void StopRecordKeyboardSingleKey();
    void RecordKeyboardComboKey();
    void StopRecordKeyboardComboKey();
    void RecordKeyboardMacroKeyEx();
    void StopRecordKeyboardMacroKeyEx();

    const TMacroKeyList& MacroKeyList() const { return FMacroKeyList; }
    const TCOMBOKEY& ComboKeyInfo() const { return FComboKeyInfo; }
    const std::u16string& ComboKeyString() const { return FComboKeyString; }

    std::function<void(int Key, uint32_t ScanKey, int AState, int AKeyExtended,
                       const std::u16string& SingleKeyString, bool& ABlocked)>
        OnRecordKeyboardSingleKey;
    std::function<void(int Key1, int Key1Extended, int Key2, int Key2Extended, int Modifier,
                       const std::u16string& ComboKeyString)>
        OnRecordKeyboardComboKey;
    std::function<void(int MacroType, int Key1, int AState, int Extended, double Time,
                       uint32_t TotalTime, const std::u16string& MacroKeyString,
                       const std::u16string& MacroKeyStateString, const TMacroKeyList& KeyList)>
        OnRecordKeyboardMacroKeyEx;
    std::function<void(const TMacroKeyList& KeyoboardRecordList)> OnStopRecordKeyboardMacroKey;

    // The three callbacks handed to the library. The context is the
    // component. Public so that tests can deliver scripted events.
    static void SingleKeyHookProc(void* AContext, int32_t ACode, uint32_t AMessage,
                                  TKBDLLHOOKSTRUCT* AEvent, uint8_t* ABlocked);
    static void ComboKeyHookProc(void* AContext, int32_t ACode, uint32_t AMessage,
                                 TKBDLLHOOKSTRUCT* AEvent, uint8_t* ABlocked);
    static void MacroKeyExHookProc(void* AContext, int32_t ACode, uint32_t AMessage,
                                   TKBDLLHOOKSTRUCT* AEvent, uint8_t* ABlocked);

    // The most entries a recording takes; beyond it events pass untouched.
    static constexpr std::size_t kMaxRecordEntries = 500;

private:
    void EnableKeyboardHook(TKeyboardHookProc AProc);
    void DisableKeyboardHook();
    void SingleKey(const TKBDLLHOOKSTRUCT& AEvent, uint8_t* ABlocked);
    void ComboKey(const TKBDLLHOOKSTRUCT& AEvent, uint8_t* ABlocked);
    void MacroKeyEx(const TKBDLLHOOKSTRUCT& AEvent, uint8_t* ABlocked);
    void AppendEntry(const TMACROKEYHOOK& AEntry);

    velkoran::macro::HookLibraryLoader& FLoader;
    velkoran::macro::HookHost& FHost;
    velkoran::macro::HookLibrary FLibrary;
    bool FDLLLoaded = false;
    // The library delivers to one callback at a time: the component that
    // enabled it last, until it disables it.
    static const TuiHook* FHookOwner;

    TCOMBOKEY FComboKeyInfo;
    std::u16string FComboKeyString;
    uint32_t FLastTimeKeyboardCombo = 0;

    TMacroKeyList FMacroKeyList;
    TKBDLLHOOKSTRUCT FLastMacroKey{};
    uint32_t FTotalMacroTime = 0;
    bool FAllKeyState[256] = {};
};
