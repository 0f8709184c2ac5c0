/*
 * Builds two 255-row translation tables once, on first use, and answers key lookups from them.
 * Every row first gets an undefined default. In the main table, the fixed named rows, the reserved
 * ranges and the generated digits, letters, keypad digits and function keys then replace those
 * defaults. The extended table keeps its defaults except for nine rows. Each lookup picks one row,
 * either the main row or the extended one, and reads the HID usage or description from it.
 * std::call_once guards the building, so concurrent first callers build the tables once.
 */
#include "device/key_code.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace {

// A row written at compile time. `extended` is 224 for a main-only row or kBoth for a row that
// also serves the extended flag, and `hid` is kNone where the key has no usage.
struct StaticRow {
    int code;
    const char16_t* name;
    int extended;
    int hid;
    const char16_t* description;
};

constexpr int kNone = -1;
// selectRow compares a row's Extended field with this value to decide whether an extended key can
// read the main row.
constexpr int kBoth = 225; // main row that also serves the extended variant

// Named rows of the main table with a fixed name. Digits, letters, keypad
// digits, function keys and the reserved codes follow a pattern and are
// filled in by code.
constexpr StaticRow kMainRows[] = {
    {0, u"VK_NULL", 224, kNone, u""},
    {1, u"VK_LBUTTON", 224, kNone, u"Mouse Left Click"},
    {2, u"VK_RBUTTON", 224, kNone, u"Mouse Right Click"},
    {3, u"VK_CANCEL", 224, kNone, u"Control Break"},
    {4, u"VK_MBUTTON", 224, kNone, u"Mouse Middle Click"},
    {8, u"VK_BACK", 224, 42, u"BACKSPACE"},
    {9, u"VK_TAB", 224, 43, u"TAB"},
    {12, u"VK_CLEAR", 224, 156, u"CLEAR"},
    {13, u"VK_RETURN", 224, 40, u"ENTER"},
    {16, u"VK_SHIFT", 224, kNone, u"SHIFT"},
    {17, u"VK_CONTROL", 224, kNone, u"CTRL"},
    {18, u"VK_MENU", 224, kNone, u"ALT"},
    {19, u"VK_PAUSE", 224, 72, u"PAUSE"},
    {20, u"VK_CAPITAL", 224, 57, u"CAPS LOCK"},
    {27, u"VK_ESCAPE", 224, 41, u"ESC"},
    {32, u"VK_SPACE", 224, 44, u"SPACEBAR"},
    {33, u"VK_PRIOR", 224, 97, u"PAGE UP"},
    {34, u"VK_NEXT", 224, 91, u"PAGE DOWN"},
    {35, u"VK_END", 224, 89, u"END"},
    {36, u"VK_HOME", 224, 95, u"HOME"},
    {37, u"VK_LEFT", 224, 92, u"LEFT ARROW"},
    {38, u"VK_UP", 224, 96, u"UP ARROW"},
    {39, u"VK_RIGHT", 224, 94, u"RIGHT ARROW"},
    {40, u"VK_DOWN", 224, 90, u"DOWN ARROW"},
    {41, u"VK_SELECT", 224, kNone, u"SELECT"},
    {42, u"VK_PRINT", 224, kNone, u"PRINT"},
    {43, u"VK_EXECUTE", 224, kNone, u"EXECUTE"},
    {44, u"VK_SNAPSHOT", kBoth, 70, u"PRINT SCREEN"},
    {45, u"VK_INSERT", kBoth, 73, u"INS"},
    {46, u"VK_DELETE", kBoth, 76, u"DEL"},
    {47, u"VK_HELP", 224, kNone, u"HELP"},
    {91, u"VK_LWIN", kBoth, 227, u"L WIN"},
    {92, u"VK_RWIN", kBoth, 231, u"R WIN"},
    {93, u"VK_APP", kBoth, 101, u"APP"},
    {106, u"VK_MULTIPLY", 224, 85, u"Multiply"},
    {107, u"VK_ADD", 224, 87, u"Add"},
    {108, u"VK_SEPARATOR", 224, 151, u"Separator"},
    {109, u"VK_SUBTRACT", 224, 86, u"Subtract"},
    {110, u"VK_DECIMAL", 224, 99, u"Decimal"},
    {111, u"VK_DIVIDE", kBoth, 84, u"Divide"},
    {144, u"VK_NUMLOCK", kBoth, 83, u"NUM LOCK"},
    {145, u"VK_SCROLL", 224, 71, u"Scroll Lock"},
    {160, u"VK_LSHIFT", 224, 225, u"L SHIFT"},
    {161, u"VK_RSHIFT", kBoth, 229, u"R SHIFT"},
    {162, u"VK_LCONTROL", 224, 224, u"L CTRL"},
    {163, u"VK_RCONTROL", kBoth, 228, u"R CTRL"},
    {164, u"VK_LMENU", 224, 226, u"L ALT"},
    {165, u"VK_RMENU", kBoth, 230, u"R ALT"},
    {166, u"VK_BROWSER_BACK", kBoth, 548, u"BROWSER_BACK"},
    {167, u"VK_BROWSER_FORWARD", kBoth, 549, u"BROWSER_FORWARD"},
    {168, u"VK_BROWSER_REFRESH", kBoth, 551, u"BROWSER_REFRESH"},
    {169, u"VK_BROWSER_STOP", kBoth, 550, u"BROWSER_STOP"},
    {170, u"VK_BROWSER_SEARCH", kBoth, 545, u"BROWSER_SEARCH"},
    {171, u"VK_BROWSER_FAVORITES", kBoth, 554, u"BROWSER_FAVORITES"},
    {172, u"VK_BROWSER_HOME", kBoth, 547, u"BROWSER_HOME"},
    {173, u"VK_VOLUME_MUTE", kBoth, 226, u"VOLUME_MUTE"},
    {174, u"VK_VOLUME_DOWN", kBoth, 234, u"VOLUME_DOWN"},
    {175, u"VK_VOLUME_UP", kBoth, 233, u"VOLUME_UP"},
    {176, u"VK_MEDIA_NEXT_TRACK", kBoth, 181, u"MEDIA_NEXT_TRACK"},
    {177, u"VK_MEDIA_PREV_TRACK", kBoth, 182, u"MEDIA_PREV_TRACK"},
    {178, u"VK_MEDIA_STOP", kBoth, 183, u"MEDIA_STOP"},
    {179, u"VK_MEDIA_PLAY_PAUSE", kBoth, 205, u"MEDIA_PLAY_PAUSE"},
    {180, u"VK_LAUNCH_MAIL", kBoth, 394, u"LAUNCH_MAIL"},
    {181, u"VK_LAUNCH_MEDIA_SELECT", kBoth, 387, u"LAUNCH_MEDIA_SELECT"},
    {182, u"VK_LAUNCH_APP1", kBoth, 404, u"LAUNCH_APP1"},
    {183, u"VK_LAUNCH_APP2", kBoth, 402, u"LAUNCH_APP2"},
    // Punctuation: the description is the two characters of the key.
    {186, u"VK_OEM_1", 224, 51, u";:"},
    {187, u"VK_OEM_PLUS", 224, 46, u"+="},
    {188, u"VK_OEM_COMMA", 224, 54, u",<"},
    {189, u"VK_OEM_MINUS", 224, 45, u"-_"},
    {190, u"VK_OEM_PERIOD", 224, 55, u".>"},
    {191, u"VK_OEM_2", 224, 56, u"/?"},
    {192, u"VK_OEM_3", 224, 53, u"~`"},
    {219, u"VK_OEM_4", 224, 47, u"[{"},
    {220, u"VK_OEM_5", 224, 49, u"\\|"},
    {221, u"VK_OEM_6", 224, 48, u"]}"},
    {222, u"VK_OEM_7", 224, 52, u"'\""},
    {223, u"VK_OEM_8", 224, kNone, u"None"},
    {224, u"VK_UNDEFINED_E0", 224, kNone, u"Undefined"},
    {225, u"VK_OEM_AX", 224, kNone, u"AX"},
    {226, u"VK_OEM_102", 224, kNone, u"\\|"},
};

// Extended variants of Enter and the navigation keys: the dedicated keys,
// where the main table has the keypad usages.
constexpr StaticRow kExtendedRows[] = {
    {13, u"VK_RETURN", 225, 88, u"ENTER"},    {33, u"VK_PRIOR", 225, 75, u"PAGE UP"},
    {34, u"VK_NEXT", 225, 78, u"PAGE DOWN"},  {35, u"VK_END", 225, 77, u"END"},
    {36, u"VK_HOME", 225, 74, u"HOME"},       {37, u"VK_LEFT", 225, 80, u"LEFT ARROW"},
    {38, u"VK_UP", 225, 82, u"UP ARROW"},     {39, u"VK_RIGHT", 225, 79, u"RIGHT ARROW"},
    {40, u"VK_DOWN", 225, 81, u"DOWN ARROW"},
};

// Codes without a key, named "VK_UNDEFINED_" with two hexadecimal digits.
constexpr std::array<std::pair<int, int>, 9> kReservedRanges = {{
    {5, 7},
    {10, 11},
    {14, 15},
    {21, 26},
    {28, 31},
    {58, 64},
    {94, 95},
    {136, 143},
    {146, 159},
}};

// Widens byte by byte, so it only suits ASCII text such as the digits produced here.
std::u16string ascii(const char* text) {
    std::u16string result;
    for (; *text; ++text)
        result.push_back(static_cast<char16_t>(*text));
    return result;
}

std::u16string hex(int code, int digits) {
    char buffer[8];
    // Zero-padded to `digits` and uppercase: hex(10, 2) gives "0A" and hex(254, 3) gives "0FE".
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(code));
    return ascii(buffer);
}

TKeyboardInfoTable row(int code, std::u16string name, int extended, int hid,
                       std::u16string description) {
    // ScanCode is always 0, and VKCode equals the index the row is stored at.
    return TKeyboardInfoTable{std::move(name), code, 0, extended, hid, std::move(description)};
}

TKeyboardInfoTable row(const StaticRow& r) {
    return row(r.code, r.name, r.extended, r.hid, r.description);
}

TKeyboardInfoTable defaultRow(int code, int extended) {
    // VKCode -1 marks a code with no key. Code 200, for example, becomes "VK_UNDEFINED_0C8" with
    // HID -1, which VKToHIDCode turns into 0.
    return TKeyboardInfoTable{u"VK_UNDEFINED_" + hex(code, 3), -1, 0, extended, -1,
                              u"UNDEFINED_" + hex(code, 3)};
}

struct Tables {
    std::vector<TKeyboardInfoTable> main;
    std::vector<TKeyboardInfoTable> extended;
};

Tables build() {
    Tables t;
    t.main.reserve(kKeyboardInfoTableSize);
    t.extended.reserve(kKeyboardInfoTableSize);
    // The defaults fill every index first, so the later assignments by index all land inside the
    // vectors.
    for (int code = 0; code < kKeyboardInfoTableSize; ++code) {
        t.main.push_back(defaultRow(code, 224));
        t.extended.push_back(defaultRow(code, 225));
    }
    for (const auto& r : kMainRows)
        t.main[r.code] = row(r);
    for (const auto& [first, last] : kReservedRanges) {
        for (int code = first; code <= last; ++code)
            t.main[code] = row(code, u"VK_UNDEFINED_" + hex(code, 2), 224, -1, u"Undefined");
    }
    for (int i = 0; i < 10; ++i) {
        const std::u16string digit(1, static_cast<char16_t>(u'0' + i));
        // '0' gives 39 and '1'..'9' give 30..38, so i=5 gives 34. Keypad 0 gives 98 and keypad
        // 1..9 give 89..97.
        t.main[48 + i] = row(48 + i, u"VK_" + digit, 224, i == 0 ? 39 : 29 + i, digit);
        t.main[96 + i] =
            row(96 + i, u"VK_NUMPAD" + digit, 224, i == 0 ? 98 : 88 + i, u"NUMPAD " + digit);
    }
    for (int i = 0; i < 26; ++i) {
        const std::u16string letter(1, static_cast<char16_t>(u'A' + i));
        // A gives 4 and Z gives 29.
        t.main[65 + i] = row(65 + i, u"VK_" + letter, 224, 4 + i, letter);
    }
    for (int i = 0; i < 24; ++i) {
        const std::u16string name = u"F" + ascii(std::to_string(i + 1).c_str());
        // F1..F12 give 58..69 and F13..F24 give 104..115; for example F13 (i=12) gives 104.
        t.main[112 + i] = row(112 + i, u"VK_" + name, 224, i < 12 ? 58 + i : 104 + (i - 12), name);
    }
    for (const auto& r : kExtendedRows)
        t.extended[r.code] = row(r);
    return t;
}

std::once_flag g_built;
// Set exactly once, inside call_once, and never reset.
Tables* g_tables = nullptr;

const Tables& tables() {
    // Calling this before each access means no lookup can read the tables before they exist. After
    // the first build the call returns at once.
    BuildKeyboardInfoTables();
    return *g_tables;
}

// The row a key reads from, or nullptr for a code out of range.
const TKeyboardInfoTable* selectRow(int vkCode, int extended) {
    if (vkCode < 0 || vkCode >= kKeyboardInfoTableSize)
        return nullptr;
    const Tables& t = tables();
    const TKeyboardInfoTable& mainRow = t.main[vkCode];
    // For example, VK_INSERT (45) with flag 1 reads the main row, which is marked kBoth, and gets
    // HID 73. VK_RETURN (13) with flag 1 reads the extended row and gets 88. VK_INSERT with flag 2
    // reads an extended default row, which has HID -1.
    if (extended == 0)
        return &mainRow;
    if (extended == 1 && mainRow.Extended == kBoth)
        return &mainRow;
    return &t.extended[vkCode];
}

} // namespace

void BuildKeyboardInfoTables() {
    // The tables live until the program ends; they are never freed so that
    // lookups during static destruction stay valid.
    std::call_once(g_built, [] { g_tables = new Tables(build()); });
}

const std::vector<TKeyboardInfoTable>& KeyboardInfoTable() {
    return tables().main;
}

const std::vector<TKeyboardInfoTable>& ExtendedKeyboardInfoTable() {
    return tables().extended;
}

int VKToHIDCode(int VKCode, int Extended) {
    const TKeyboardInfoTable* r = selectRow(VKCode, Extended);
    // Usages above 255, such as 548 for VK_BROWSER_BACK, are returned unchanged.
    if (r == nullptr || r->HIDCode == -1)
        return 0;
    return r->HIDCode;
}

std::u16string VKToKeyDescription(int VKCode, int Extended) {
    const TKeyboardInfoTable* r = selectRow(VKCode, Extended);
    // In-range codes never give an empty text; default rows describe themselves as "UNDEFINED_"
    // plus three hexadecimal digits.
    return r == nullptr ? std::u16string() : r->KeyDescription;
}

void VKToKeyDescription(int VKCode, int Extended, std::u16string& Text) {
    Text = VKToKeyDescription(VKCode, Extended);
}

std::u16string ModifierText(uint8_t Modifiers) {
    // The order is always Alt, Ctrl, Shift, WIN, whatever the bit order: 6 gives "Ctrl+Shift+".
    std::u16string text;
    if (Modifiers & 1)
        text += u"Alt+";
    if (Modifiers & 2)
        text += u"Ctrl+";
    if (Modifiers & 4)
        text += u"Shift+";
    if (Modifiers & 8)
        text += u"WIN+";
    return text;
}

void ModifierText(uint8_t Modifiers, std::u16string& Text) {
    Text = ModifierText(Modifiers);
}

uint8_t ModifierToHID(uint8_t Modifiers) {
    // For example, stored Alt+Shift (5) becomes 4|2 = 6.
    uint8_t hid = 0;
    if (Modifiers & 1)
        hid |= 4; // Alt
    if (Modifiers & 2)
        hid |= 1; // Ctrl
    if (Modifiers & 4)
        hid |= 2; // Shift
    if (Modifiers & 8)
        hid |= 8; // GUI
    return hid;
}
