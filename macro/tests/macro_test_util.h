// Small builders for macro records in tests.
#pragma once

#include "macro/macro_model.h"
#include "profile/text_field.h"

#include <initializer_list>
#include <memory>
#include <string>

// Actions compare field by field (found by argument lookup on the global type).
inline bool operator==(const TMACROKEY& a, const TMACROKEY& b) {
    return a.nKeyType == b.nKeyType && a.nKeyState == b.nKeyState && a.VALUE1 == b.VALUE1 &&
           a.VALUE2 == b.VALUE2;
}

namespace macrotest {

inline TMACROKEY Down(uint8_t vk, uint8_t extended = 0) {
    return TMACROKEY{MacroKeyKeyboard, 1, vk, extended};
}
inline TMACROKEY Up(uint8_t vk, uint8_t extended = 0) {
    return TMACROKEY{MacroKeyKeyboard, 0, vk, extended};
}
inline TMACROKEY Delay(uint16_t ms) {
    return TMACROKEY{MacroKeyDelay, 0, static_cast<uint8_t>(ms & 0xFF),
                     static_cast<uint8_t>(ms >> 8)};
}
inline TMACROKEY Mouse(uint8_t button, uint16_t state) {
    return TMACROKEY{MacroKeyMouseButton, state, button, 0};
}
inline TMACROKEY Media(uint8_t low, uint16_t state) {
    return TMACROKEY{MacroKeyMedia, state, low, 0};
}

inline TMACROKEYINFO Macro(std::u16string_view name, std::initializer_list<TMACROKEY> actions) {
    TMACROKEYINFO info{};
    // Through a string: g++ 12 misreads the copy from a short literal as
    // reading past it (-Warray-bounds).
    const std::u16string text(name);
    setFieldText(info.szMacroName, std::u16string_view(text), true);
    int k = 0;
    for (const TMACROKEY& a : actions)
        info.MacroList[k++] = a;
    info.MacroListCount = k;
    return info;
}

// The list is large (18736 bytes): keep it off the test's stack.
inline std::unique_ptr<TMACROKEYINFOLIST> List(std::initializer_list<TMACROKEYINFO> macros) {
    auto list = std::make_unique<TMACROKEYINFOLIST>();
    int k = 0;
    for (const TMACROKEYINFO& m : macros) {
        list->MacroInfos[k] = m;
        list->MacroInfos[k].nMacroIndex = static_cast<uint16_t>(k);
        ++k;
    }
    list->nMacroInfoCount = static_cast<uint16_t>(k);
    return list;
}

} // namespace macrotest
