#include "standins/quenlib/key_map.h"

#include <QKeyEvent>

#include <array>
#include <atomic>
#include <span>
#include <string_view>

namespace velkoran::standins::quenlib {

namespace {

// Windows virtual-key codes used below.
enum : uint32_t {
    VK_CANCEL = 0x03,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_HELP = 0x2F,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_NUMLOCK = 0x90,
    VK_OEM_NEC_EQUAL = 0x92,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_BROWSER_BACK = 0xA6,
    VK_BROWSER_FORWARD = 0xA7,
    VK_BROWSER_REFRESH = 0xA8,
    VK_BROWSER_STOP = 0xA9,
    VK_BROWSER_SEARCH = 0xAA,
    VK_BROWSER_FAVORITES = 0xAB,
    VK_BROWSER_HOME = 0xAC,
    VK_VOLUME_MUTE = 0xAD,
    VK_VOLUME_DOWN = 0xAE,
    VK_VOLUME_UP = 0xAF,
    VK_MEDIA_NEXT_TRACK = 0xB0,
    VK_MEDIA_PREV_TRACK = 0xB1,
    VK_MEDIA_STOP = 0xB2,
    VK_MEDIA_PLAY_PAUSE = 0xB3,
    VK_LAUNCH_MAIL = 0xB4,
    VK_LAUNCH_MEDIA_SELECT = 0xB5,
    VK_LAUNCH_APP1 = 0xB6,
    VK_LAUNCH_APP2 = 0xB7,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_8 = 0xDF,
    VK_OEM_102 = 0xE2,
};

// One physical key: its Linux input code (X11 key codes are these plus 8),
// its Windows virtual key and extended flag, and its Windows scan code.
struct KeyRow {
    uint16_t evdev;
    uint8_t vk;
    bool extended;
    uint8_t scan;
};

// Where the evdev code equals the scan code the row gives both.
constexpr KeyRow kKeys[] = {
    {1, VK_ESCAPE, false, 0x01},
    {2, '1', false, 0x02},
    {3, '2', false, 0x03},
    {4, '3', false, 0x04},
    {5, '4', false, 0x05},
    {6, '5', false, 0x06},
    {7, '6', false, 0x07},
    {8, '7', false, 0x08},
    {9, '8', false, 0x09},
    {10, '9', false, 0x0A},
    {11, '0', false, 0x0B},
    {12, VK_OEM_MINUS, false, 0x0C},
    {13, VK_OEM_PLUS, false, 0x0D},
    {14, VK_BACK, false, 0x0E},
    {15, VK_TAB, false, 0x0F},
    {16, 'Q', false, 0x10},
    {17, 'W', false, 0x11},
    {18, 'E', false, 0x12},
    {19, 'R', false, 0x13},
    {20, 'T', false, 0x14},
    {21, 'Y', false, 0x15},
    {22, 'U', false, 0x16},
    {23, 'I', false, 0x17},
    {24, 'O', false, 0x18},
    {25, 'P', false, 0x19},
    {26, VK_OEM_4, false, 0x1A},
    {27, VK_OEM_6, false, 0x1B},
    {28, VK_RETURN, false, 0x1C},
    {29, VK_LCONTROL, false, 0x1D},
    {30, 'A', false, 0x1E},
    {31, 'S', false, 0x1F},
    {32, 'D', false, 0x20},
    {33, 'F', false, 0x21},
    {34, 'G', false, 0x22},
    {35, 'H', false, 0x23},
    {36, 'J', false, 0x24},
    {37, 'K', false, 0x25},
    {38, 'L', false, 0x26},
    {39, VK_OEM_1, false, 0x27},
    {40, VK_OEM_7, false, 0x28},
    {41, VK_OEM_3, false, 0x29},
    {42, VK_LSHIFT, false, 0x2A},
    {43, VK_OEM_5, false, 0x2B},
    {44, 'Z', false, 0x2C},
    {45, 'X', false, 0x2D},
    {46, 'C', false, 0x2E},
    {47, 'V', false, 0x2F},
    {48, 'B', false, 0x30},
    {49, 'N', false, 0x31},
    {50, 'M', false, 0x32},
    {51, VK_OEM_COMMA, false, 0x33},
    {52, VK_OEM_PERIOD, false, 0x34},
    {53, VK_OEM_2, false, 0x35},
    {54, VK_RSHIFT, false, 0x36},
    {55, VK_MULTIPLY, false, 0x37},
    {56, VK_LMENU, false, 0x38},
    {57, VK_SPACE, false, 0x39},
    {58, VK_CAPITAL, false, 0x3A},
    {59, VK_F1 + 0, false, 0x3B},
    {60, VK_F1 + 1, false, 0x3C},
    {61, VK_F1 + 2, false, 0x3D},
    {62, VK_F1 + 3, false, 0x3E},
    {63, VK_F1 + 4, false, 0x3F},
    {64, VK_F1 + 5, false, 0x40},
    {65, VK_F1 + 6, false, 0x41},
    {66, VK_F1 + 7, false, 0x42},
    {67, VK_F1 + 8, false, 0x43},
    {68, VK_F1 + 9, false, 0x44},
    {69, VK_NUMLOCK, true, 0x45},
    {70, VK_SCROLL, false, 0x46},
    // Keypad: with Num Lock on, then the Num Lock off variant of the key.
    {71, VK_NUMPAD0 + 7, false, 0x47},
    {72, VK_NUMPAD0 + 8, false, 0x48},
    {73, VK_NUMPAD0 + 9, false, 0x49},
    {74, VK_SUBTRACT, false, 0x4A},
    {75, VK_NUMPAD0 + 4, false, 0x4B},
    {76, VK_NUMPAD0 + 5, false, 0x4C},
    {77, VK_NUMPAD0 + 6, false, 0x4D},
    {78, VK_ADD, false, 0x4E},
    {79, VK_NUMPAD0 + 1, false, 0x4F},
    {80, VK_NUMPAD0 + 2, false, 0x50},
    {81, VK_NUMPAD0 + 3, false, 0x51},
    {82, VK_NUMPAD0 + 0, false, 0x52},
    {83, VK_DECIMAL, false, 0x53},
    {71, VK_HOME, false, 0x47},
    {72, VK_UP, false, 0x48},
    {73, VK_PRIOR, false, 0x49},
    {75, VK_LEFT, false, 0x4B},
    {76, VK_CLEAR, false, 0x4C},
    {77, VK_RIGHT, false, 0x4D},
    {79, VK_END, false, 0x4F},
    {80, VK_DOWN, false, 0x50},
    {81, VK_NEXT, false, 0x51},
    {82, VK_INSERT, false, 0x52},
    {83, VK_DELETE, false, 0x53},
    {86, VK_OEM_102, false, 0x56},
    {87, VK_F1 + 10, false, 0x57},
    {88, VK_F1 + 11, false, 0x58},
    {96, VK_RETURN, true, 0x1C},
    {97, VK_RCONTROL, true, 0x1D},
    {98, VK_DIVIDE, true, 0x35},
    {99, VK_SNAPSHOT, true, 0x37},
    {100, VK_RMENU, true, 0x38},
    {102, VK_HOME, true, 0x47},
    {103, VK_UP, true, 0x48},
    {104, VK_PRIOR, true, 0x49},
    {105, VK_LEFT, true, 0x4B},
    {106, VK_RIGHT, true, 0x4D},
    {107, VK_END, true, 0x4F},
    {108, VK_DOWN, true, 0x50},
    {109, VK_NEXT, true, 0x51},
    {110, VK_INSERT, true, 0x52},
    {111, VK_DELETE, true, 0x53},
    {113, VK_VOLUME_MUTE, true, 0x20},
    {117, VK_OEM_NEC_EQUAL, false, 0x59},
    {114, VK_VOLUME_DOWN, true, 0x2E},
    {115, VK_VOLUME_UP, true, 0x30},
    {119, VK_PAUSE, false, 0x45},
    {125, VK_LWIN, true, 0x5B},
    {126, VK_RWIN, true, 0x5C},
    {127, VK_APPS, true, 0x5D},
    {128, VK_BROWSER_STOP, true, 0x68},
    {138, VK_HELP, false, 0x63},
    {140, VK_LAUNCH_APP2, true, 0x21},
    {155, VK_LAUNCH_MAIL, true, 0x6C},
    {156, VK_BROWSER_FAVORITES, true, 0x66},
    {157, VK_LAUNCH_APP1, true, 0x6B},
    {158, VK_BROWSER_BACK, true, 0x6A},
    {159, VK_BROWSER_FORWARD, true, 0x69},
    {163, VK_MEDIA_NEXT_TRACK, true, 0x19},
    {164, VK_MEDIA_PLAY_PAUSE, true, 0x22},
    {165, VK_MEDIA_PREV_TRACK, true, 0x10},
    {166, VK_MEDIA_STOP, true, 0x24},
    {172, VK_BROWSER_HOME, true, 0x32},
    {173, VK_BROWSER_REFRESH, true, 0x67},
    {183, VK_F1 + 12, false, 0x64},
    {184, VK_F1 + 13, false, 0x65},
    {185, VK_F1 + 14, false, 0x66},
    {186, VK_F1 + 15, false, 0x67},
    {187, VK_F1 + 16, false, 0x68},
    {188, VK_F1 + 17, false, 0x69},
    {189, VK_F1 + 18, false, 0x6A},
    {190, VK_F1 + 19, false, 0x6B},
    {191, VK_F1 + 20, false, 0x6C},
    {192, VK_F1 + 21, false, 0x6D},
    {193, VK_F1 + 22, false, 0x6E},
    {194, VK_F1 + 23, false, 0x76},
    {217, VK_BROWSER_SEARCH, true, 0x65},
    {226, VK_LAUNCH_MEDIA_SELECT, true, 0x6D},
};

// Keys that Windows knows by their scan code only (the layouts give them no
// virtual key of their own): their scan code is still theirs.
struct ScanRow {
    uint16_t evdev;
    uint8_t scan;
    bool extended;
};
constexpr ScanRow kOtherScanCodes[] = {
    {85, 0x76, false},  {89, 0x73, false},  {92, 0x79, false},  {93, 0x70, false},
    {94, 0x7B, false},  {95, 0x5C, false},  {116, 0x5E, true},  {121, 0x7E, false},
    {122, 0x72, false}, {123, 0x71, false}, {124, 0x7D, false}, {142, 0x5F, true},
    {143, 0x63, true},
};

// The typing keys of a keyboard layout as Windows sees them: Windows gives a
// letter key the code of its letter and each punctuation key the code that
// layout assigns it (the ",", ".", "-" and "+" keys their own codes whatever
// their place), so the same place carries different codes on different
// layouts. A key is told by the keysyms of its first two levels (Latin-1,
// letters in lower case).
struct LayoutKey {
    uint16_t evdev;
    uint32_t base;
    uint32_t shifted;
    uint8_t vk;
};

// dead_grave, dead_acute, dead_circumflex, dead_diaeresis
constexpr uint32_t kDeadGrave = 0xfe50, kDeadAcute = 0xfe51, kDeadCircumflex = 0xfe52,
                   kDeadDiaeresis = 0xfe57;

constexpr LayoutKey kUsKeys[] = {
    {12, '-', '_', VK_OEM_MINUS},  {13, '=', '+', VK_OEM_PLUS}, {26, '[', '{', VK_OEM_4},
    {27, ']', '}', VK_OEM_6},      {39, ';', ':', VK_OEM_1},    {40, '\'', '"', VK_OEM_7},
    {41, '`', '~', VK_OEM_3},      {43, '\\', '|', VK_OEM_5},   {51, ',', '<', VK_OEM_COMMA},
    {52, '.', '>', VK_OEM_PERIOD}, {53, '/', '?', VK_OEM_2},    {86, '<', '>', VK_OEM_102},
};
constexpr LayoutKey kFrenchKeys[] = {
    {12, ')', 0xb0, VK_OEM_4},
    {13, '=', '+', VK_OEM_PLUS},
    {26, kDeadCircumflex, kDeadDiaeresis, VK_OEM_6},
    {27, '$', 0xa3, VK_OEM_1},
    {40, 0xf9, '%', VK_OEM_3},
    {41, 0xb2, '~', VK_OEM_7},
    {43, '*', 0xb5, VK_OEM_5},
    {50, ',', '?', VK_OEM_COMMA},
    {51, ';', '.', VK_OEM_PERIOD},
    {52, ':', '/', VK_OEM_2},
    {53, '!', 0xa7, VK_OEM_8},
    {86, '<', '>', VK_OEM_102},
};
constexpr LayoutKey kGermanKeys[] = {
    {12, 0xdf, '?', VK_OEM_4},
    {13, kDeadAcute, kDeadGrave, VK_OEM_6},
    {26, 0xfc, 0xfc, VK_OEM_1},
    {27, '+', '*', VK_OEM_PLUS},
    {39, 0xf6, 0xf6, VK_OEM_3},
    {40, 0xe4, 0xe4, VK_OEM_7},
    {41, kDeadCircumflex, 0xb0, VK_OEM_5},
    {43, '#', '\'', VK_OEM_2},
    {51, ',', ';', VK_OEM_COMMA},
    {52, '.', ':', VK_OEM_PERIOD},
    {53, '-', '_', VK_OEM_MINUS},
    {86, '<', '>', VK_OEM_102},
};

struct Layout {
    // The letters of the three letter rows, from their first key (evdev 16,
    // 30 and 44) up to the first punctuation key of the row.
    const char* letters[3];
    std::span<const LayoutKey> keys;
};

constexpr uint16_t kLetterRowStart[3] = {16, 30, 44};

// US first: it serves until a key tells another layout.
const Layout kLayouts[] = {
    {{"qwertyuiop", "asdfghjkl", "zxcvbnm"}, kUsKeys},
    {{"azertyuiop", "qsdfghjklm", "wxcvbn"}, kFrenchKeys},
    {{"qwertzuiop", "asdfghjkl", "yxcvbnm"}, kGermanKeys},
};

// The layout in use: the last one that a key's keysym told apart from the
// others. Keys whose keysym no layout explains (a third level, a layout
// without a table) take their code from it, so a key keeps one code
// whatever level it types.
std::atomic<int> activeLayout{0};

bool isDigitRow(uint32_t evdev) {
    return evdev >= 2 && evdev <= 11;
}

bool isTypingKey(uint32_t evdev) {
    return (evdev >= 2 && evdev <= 13) || (evdev >= 16 && evdev <= 27) ||
           (evdev >= 30 && evdev <= 41) || (evdev >= 43 && evdev <= 53) || evdev == 86;
}

// Latin-1 keysyms compared without case.
uint32_t folded(uint32_t keysym) {
    if (keysym >= 'A' && keysym <= 'Z')
        return keysym + 0x20;
    if (keysym >= 0xc0 && keysym <= 0xde && keysym != 0xd7)
        return keysym + 0x20;
    return keysym;
}

char letterAt(const Layout& layout, uint32_t evdev) {
    for (int row = 0; row < 3; ++row) {
        const std::string_view letters = layout.letters[row];
        if (evdev >= kLetterRowStart[row] && evdev < kLetterRowStart[row] + letters.size()) {
            return letters[evdev - kLetterRowStart[row]];
        }
    }
    return 0;
}

const LayoutKey* punctuationAt(const Layout& layout, uint32_t evdev) {
    for (const LayoutKey& key : layout.keys)
        if (key.evdev == evdev)
            return &key;
    return nullptr;
}

// Whether the layout's key at that place types the keysym at the level that
// Shift selects (letters at either).
bool types(const Layout& layout, uint32_t evdev, uint32_t keysym, bool shifted) {
    if (const char letter = letterAt(layout, evdev))
        return folded(keysym) == static_cast<uint32_t>(letter);
    const LayoutKey* key = punctuationAt(layout, evdev);
    if (!key)
        return false;
    return folded(keysym) == folded(shifted ? key->shifted : key->base);
}

std::optional<uint32_t> virtualKeyAt(const Layout& layout, uint32_t evdev) {
    if (const char letter = letterAt(layout, evdev))
        return static_cast<uint32_t>(letter - 'a' + 'A');
    if (const LayoutKey* key = punctuationAt(layout, evdev))
        return key->vk;
    return std::nullopt;
}

// A key of the typing block (not the digit row, whose keys keep their digit
// codes on every layout): its code on the layout that its keysym tells, else
// on the layout in use.
std::optional<uint32_t> typingKey(uint32_t evdev, uint32_t keysym, bool shifted) {
    // The keysym at the level that Shift selects tells the layout; a keysym
    // that no layout types there (a third level, a layout without a table)
    // keeps the layout in use.
    const int active = activeLayout.load(std::memory_order_relaxed);
    int chosen = -1;
    if (keysym != 0) {
        if (types(kLayouts[active], evdev, keysym, shifted))
            chosen = active;
        for (int i = 0; i < static_cast<int>(std::size(kLayouts)) && chosen < 0; ++i)
            if (types(kLayouts[i], evdev, keysym, shifted))
                chosen = i;
    }
    if (chosen >= 0)
        activeLayout.store(chosen, std::memory_order_relaxed);
    else
        chosen = active;
    // A letter is its own code on any layout.
    if (folded(keysym) >= 'a' && folded(keysym) <= 'z')
        return folded(keysym) - 'a' + 'A';
    return virtualKeyAt(kLayouts[chosen], evdev);
}

// The keysym of an event: the platform's, else the character typed, else the
// Qt key (which, for Latin-1 keys, is the upper-case character).
uint32_t keysymOf(int qtKey, uint32_t nativeVirtualKey, uint32_t character) {
    if (nativeVirtualKey >= 0x01000000 && nativeVirtualKey <= 0x010000ff)
        return nativeVirtualKey - 0x01000000; // a Unicode keysym of Latin-1
    if (nativeVirtualKey != 0)
        return nativeVirtualKey;
    if (character >= 0x20 && character <= 0xff && character != 0x7f)
        return character;
    if (qtKey >= 0x20 && qtKey <= 0xff)
        return static_cast<uint32_t>(qtKey);
    if (qtKey >= Qt::Key_Dead_Grave && qtKey <= Qt::Key_Dead_Diaeresis)
        return kDeadGrave + static_cast<uint32_t>(qtKey - Qt::Key_Dead_Grave);
    return 0;
}

constexpr uint32_t kX11KeycodeOffset = 8;

const KeyRow* rowOfEvdev(uint32_t code) {
    for (const KeyRow& row : kKeys)
        if (row.evdev == code)
            return &row;
    return nullptr;
}

// X11 keysyms of the right-hand modifiers.
bool isRightHandKeysym(uint32_t keysym) {
    switch (keysym) {
    case 0xffe2: // Shift_R
    case 0xffe4: // Control_R
    case 0xffe8: // Meta_R
    case 0xffea: // Alt_R
    case 0xffec: // Super_R
    case 0xfe03: // ISO_Level3_Shift (AltGr)
        return true;
    default:
        return false;
    }
}

std::optional<WindowsKey> key(uint32_t vk, bool extended = false) {
    return WindowsKey{vk, extended, 0};
}

// The keypad, told by the Qt key: number keys with Num Lock on, the
// navigation keys without the extended flag with Num Lock off.
std::optional<WindowsKey> keypadKey(int qtKey) {
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return key(VK_NUMPAD0 + static_cast<uint32_t>(qtKey - Qt::Key_0));
    switch (qtKey) {
    case Qt::Key_Asterisk:
        return key(VK_MULTIPLY);
    case Qt::Key_Plus:
        return key(VK_ADD);
    case Qt::Key_Minus:
        return key(VK_SUBTRACT);
    case Qt::Key_Period:
    case Qt::Key_Comma:
        return key(VK_DECIMAL);
    case Qt::Key_Slash:
        return key(VK_DIVIDE, true);
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return key(VK_RETURN, true);
    case Qt::Key_Insert:
        return key(VK_INSERT);
    case Qt::Key_Delete:
        return key(VK_DELETE);
    case Qt::Key_Home:
        return key(VK_HOME);
    case Qt::Key_End:
        return key(VK_END);
    case Qt::Key_PageUp:
        return key(VK_PRIOR);
    case Qt::Key_PageDown:
        return key(VK_NEXT);
    case Qt::Key_Left:
        return key(VK_LEFT);
    case Qt::Key_Up:
        return key(VK_UP);
    case Qt::Key_Right:
        return key(VK_RIGHT);
    case Qt::Key_Down:
        return key(VK_DOWN);
    case Qt::Key_Clear:
        return key(VK_CLEAR);
    case Qt::Key_NumLock:
        return key(VK_NUMLOCK, true);
    case Qt::Key_Equal:
        return key(VK_OEM_NEC_EQUAL);
    default:
        return std::nullopt;
    }
}

// Any other key, told by the Qt key alone (US layout for the symbols).
std::optional<WindowsKey> plainKey(int qtKey, bool rightHand) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return key(static_cast<uint32_t>('A' + (qtKey - Qt::Key_A)));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return key(static_cast<uint32_t>('0' + (qtKey - Qt::Key_0)));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return key(VK_F1 + static_cast<uint32_t>(qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Exclam:
        return key('1');
    case Qt::Key_At:
        return key('2');
    case Qt::Key_NumberSign:
        return key('3');
    case Qt::Key_Dollar:
        return key('4');
    case Qt::Key_Percent:
        return key('5');
    case Qt::Key_AsciiCircum:
        return key('6');
    case Qt::Key_Ampersand:
        return key('7');
    case Qt::Key_Asterisk:
        return key('8');
    case Qt::Key_ParenLeft:
        return key('9');
    case Qt::Key_ParenRight:
        return key('0');
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return key(VK_OEM_MINUS);
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return key(VK_OEM_PLUS);
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return key(VK_OEM_4);
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return key(VK_OEM_6);
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return key(VK_OEM_5);
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return key(VK_OEM_1);
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return key(VK_OEM_7);
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return key(VK_OEM_3);
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return key(VK_OEM_COMMA);
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return key(VK_OEM_PERIOD);
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return key(VK_OEM_2);
    case Qt::Key_Escape:
        return key(VK_ESCAPE);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return key(VK_TAB);
    case Qt::Key_Backspace:
        return key(VK_BACK);
    case Qt::Key_Return:
        return key(VK_RETURN);
    case Qt::Key_Enter:
        return key(VK_RETURN, true);
    case Qt::Key_Space:
        return key(VK_SPACE);
    case Qt::Key_Insert:
        return key(VK_INSERT, true);
    case Qt::Key_Delete:
        return key(VK_DELETE, true);
    case Qt::Key_Pause:
        return key(VK_PAUSE);
    case Qt::Key_Print:
    case Qt::Key_SysReq:
        return key(VK_SNAPSHOT, true);
    case Qt::Key_Clear:
        return key(VK_CLEAR);
    case Qt::Key_Home:
        return key(VK_HOME, true);
    case Qt::Key_End:
        return key(VK_END, true);
    case Qt::Key_Left:
        return key(VK_LEFT, true);
    case Qt::Key_Up:
        return key(VK_UP, true);
    case Qt::Key_Right:
        return key(VK_RIGHT, true);
    case Qt::Key_Down:
        return key(VK_DOWN, true);
    case Qt::Key_PageUp:
        return key(VK_PRIOR, true);
    case Qt::Key_PageDown:
        return key(VK_NEXT, true);
    case Qt::Key_Shift:
        return key(rightHand ? VK_RSHIFT : VK_LSHIFT);
    case Qt::Key_Control:
        return rightHand ? key(VK_RCONTROL, true) : key(VK_LCONTROL);
    case Qt::Key_Alt:
        return rightHand ? key(VK_RMENU, true) : key(VK_LMENU);
    case Qt::Key_AltGr:
        return key(VK_RMENU, true);
    case Qt::Key_Meta:
        return key(rightHand ? VK_RWIN : VK_LWIN, true);
    case Qt::Key_Super_L:
        return key(VK_LWIN, true);
    case Qt::Key_Super_R:
        return key(VK_RWIN, true);
    case Qt::Key_Menu:
        return key(VK_APPS, true);
    case Qt::Key_CapsLock:
        return key(VK_CAPITAL);
    case Qt::Key_NumLock:
        return key(VK_NUMLOCK, true);
    case Qt::Key_ScrollLock:
        return key(VK_SCROLL);
    case Qt::Key_Help:
        return key(VK_HELP);
    case Qt::Key_VolumeMute:
        return key(VK_VOLUME_MUTE, true);
    case Qt::Key_VolumeDown:
        return key(VK_VOLUME_DOWN, true);
    case Qt::Key_VolumeUp:
        return key(VK_VOLUME_UP, true);
    case Qt::Key_MediaNext:
        return key(VK_MEDIA_NEXT_TRACK, true);
    case Qt::Key_MediaPrevious:
        return key(VK_MEDIA_PREV_TRACK, true);
    case Qt::Key_MediaStop:
        return key(VK_MEDIA_STOP, true);
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
        return key(VK_MEDIA_PLAY_PAUSE, true);
    case Qt::Key_LaunchMail:
        return key(VK_LAUNCH_MAIL, true);
    case Qt::Key_LaunchMedia:
        return key(VK_LAUNCH_MEDIA_SELECT, true);
    case Qt::Key_Launch0:
        return key(VK_LAUNCH_APP1, true);
    case Qt::Key_Calculator:
    case Qt::Key_Launch1:
        return key(VK_LAUNCH_APP2, true);
    case Qt::Key_Back:
        return key(VK_BROWSER_BACK, true);
    case Qt::Key_Forward:
        return key(VK_BROWSER_FORWARD, true);
    case Qt::Key_Refresh:
        return key(VK_BROWSER_REFRESH, true);
    case Qt::Key_Stop:
        return key(VK_BROWSER_STOP, true);
    case Qt::Key_Search:
        return key(VK_BROWSER_SEARCH, true);
    case Qt::Key_Favorites:
        return key(VK_BROWSER_FAVORITES, true);
    case Qt::Key_HomePage:
        return key(VK_BROWSER_HOME, true);
    default:
        return std::nullopt;
    }
}

} // namespace

uint32_t scanCodeOf(uint32_t virtualKey, bool extended) {
    for (const KeyRow& row : kKeys)
        if (row.vk == virtualKey && row.extended == extended)
            return row.scan;
    return 0;
}

std::optional<WindowsKey> windowsKeyOf(int qtKey, Qt::KeyboardModifiers modifiers,
                                       uint32_t nativeScanCode, uint32_t nativeVirtualKey,
                                       uint32_t character) {
    const uint32_t evdev =
        nativeScanCode > kX11KeycodeOffset ? nativeScanCode - kX11KeycodeOffset : 0;
    const KeyRow* physical = evdev != 0 ? rowOfEvdev(evdev) : nullptr;

    // Ctrl+Pause is Break: its own code and the scan code of the keyboard's
    // break sequence.
    constexpr uint32_t kEvdevPause = 119, kKeysymBreak = 0xff6b;
    const bool pauseKey = evdev != 0 ? evdev == kEvdevPause : qtKey == Qt::Key_Pause;
    if (nativeVirtualKey == kKeysymBreak || (pauseKey && modifiers.testFlag(Qt::ControlModifier)))
        return WindowsKey{VK_CANCEL, true, 0x46};

    std::optional<WindowsKey> result;
    if (modifiers.testFlag(Qt::KeypadModifier))
        result = keypadKey(qtKey);
    if (!result && isTypingKey(evdev) && !isDigitRow(evdev)) {
        const uint32_t keysym = keysymOf(qtKey, nativeVirtualKey, character);
        if (const auto vk = typingKey(evdev, keysym, modifiers.testFlag(Qt::ShiftModifier)))
            result = key(*vk);
    }
    if (!result && evdev == 0 && qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        result = plainKey(qtKey, false); // letters follow the layout
    if (!result && physical)
        result = key(physical->vk, physical->extended);
    if (!result) {
        const bool rightHand = isRightHandKeysym(nativeVirtualKey);
        result = plainKey(qtKey, rightHand);
    }
    if (!result)
        return result;
    // The scan code belongs to the physical key whatever the layout made of
    // it. A key that is not in the table keeps its own: never the one of
    // another key that has the same virtual key.
    if (physical) {
        result->scanCode = physical->scan;
    } else if (evdev != 0) {
        result->scanCode = 0;
        for (const ScanRow& row : kOtherScanCodes)
            if (row.evdev == evdev) {
                result->scanCode = row.scan;
                result->extended = row.extended;
            }
    } else {
        result->scanCode = scanCodeOf(result->virtualKey, result->extended);
    }
    return result;
}

std::optional<WindowsKey> windowsKeyOf(const QKeyEvent& event) {
    const QString text = event.text();
    const uint32_t character = text.isEmpty() ? 0 : text.at(0).unicode();
    return windowsKeyOf(event.key(), event.modifiers(), event.nativeScanCode(),
                        event.nativeVirtualKey(), character);
}

} // namespace velkoran::standins::quenlib
