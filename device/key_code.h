// Translation of Windows virtual keys into the USB HID usages the mouse
// understands, and into the key names shown to the user.
//
// Keys are stored as a virtual-key code plus an extended flag. Two tables of
// 255 rows each, indexed by virtual-key code, hold the translation: the main
// table for keys reported without the extended flag (and for the keys whose
// row serves both variants, marked with Extended 225), and the extended table
// for the extended variants of Enter and the eight navigation keys.
//
// The tables are built once, on first use, and are read-only afterwards; the
// lookups may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TKeyboardInfoTable {
    std::u16string VKName;         // "VK_BACK"
    int32_t VKCode;                // -1 in rows that carry no key
    int32_t ScanCode;              // always 0
    int32_t Extended;              // 224 or 225
    int32_t HIDCode;               // -1 = none; consumer usages lie above 255
    std::u16string KeyDescription; // name shown to the user
};

inline constexpr int kKeyboardInfoTableSize = 255; // codes 0..254

// Builds both tables unless they are built already. Safe to call from
// several threads at once; the lookups call it themselves.
void BuildKeyboardInfoTables();

// The two tables, built on first access.
const std::vector<TKeyboardInfoTable>& KeyboardInfoTable();
const std::vector<TKeyboardInfoTable>& ExtendedKeyboardInfoTable();

// The HID usage of a key, 0 when it has none or the code is out of range.
// Extended: 0 = not extended, 1 = extended (the main row serves it when that
// row is marked 225), any other value = the extended table.
int VKToHIDCode(int VKCode, int Extended);

// The display name of a key; empty when the code is out of range.
std::u16string VKToKeyDescription(int VKCode, int Extended);
void VKToKeyDescription(int VKCode, int Extended, std::u16string& Text);

// Stored modifier bits (TCOMBOKEYINFO::nModifier: 1 Alt, 2 Ctrl, 4 Shift,
// 8 Windows key) as text: "Alt+Ctrl+Shift+WIN+" for all four, empty for none.
std::u16string ModifierText(uint8_t Modifiers);
void ModifierText(uint8_t Modifiers, std::u16string& Text);

// Stored modifier bits as the HID modifier byte of a keyboard report
// (1 Ctrl, 2 Shift, 4 Alt, 8 GUI). Other bits are ignored.
uint8_t ModifierToHID(uint8_t Modifiers);
