/*
 * Checks the key-code lookups against expectations written out by hand: VKToHIDCode and
 * VKToKeyDescription take a virtual-key code and an extended flag. A flag of 0 reads the main
 * table. A flag of 1 reads the main row when its Extended field is 225, and the extended table
 * otherwise. Any other flag reads the extended table. Out-of-range codes give usage 0 and an empty
 * name.
 */
#include "device/key_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <vector>

namespace {

// Usages of the main table, written out key by key; every code not listed
// has none.
std::map<int, int> expectedMainUsages() {
    // Irregular codes are listed here; the loops below add the runs of digits, keypad digits,
    // letters and function keys, none of which collide with a literal entry.
    std::map<int, int> u = {
        {8, 42},    {9, 43},    {12, 156},  {13, 40},   {19, 72},   {20, 57},   {27, 41},
        {32, 44},   {33, 97},   {34, 91},   {35, 89},   {36, 95},   {37, 92},   {38, 96},
        {39, 94},   {40, 90},   {44, 70},   {45, 73},   {46, 76},   {48, 39},   {91, 227},
        {92, 231},  {93, 101},  {96, 98},   {106, 85},  {107, 87},  {108, 151}, {109, 86},
        {110, 99},  {111, 84},  {144, 83},  {145, 71},  {160, 225}, {161, 229}, {162, 224},
        {163, 228}, {164, 226}, {165, 230}, {166, 548}, {167, 549}, {168, 551}, {169, 550},
        {170, 545}, {171, 554}, {172, 547}, {173, 226}, {174, 234}, {175, 233}, {176, 181},
        {177, 182}, {178, 183}, {179, 205}, {180, 394}, {181, 387}, {182, 404}, {183, 402},
        {186, 51},  {187, 46},  {188, 54},  {189, 45},  {190, 55},  {191, 56},  {192, 53},
        {219, 47},  {220, 49},  {221, 48},  {222, 52},
    };
    // Digit 0 (48) and keypad 0 (96) sit in the literal list because their usages, 39 and 98,
    // break the runs built here.
    for (int i = 1; i <= 9; ++i) {
        u[48 + i] = 29 + i; // "1".."9" -> 30..38
        u[96 + i] = 88 + i; // keypad 1..9 -> 89..97
    }
    // Letters A..Z (65..90) map to 4..29, so 'Z' is 65 + 25 and gives 4 + 25 = 29.
    for (int i = 0; i < 26; ++i)
        u[65 + i] = 4 + i;
    for (int i = 0; i < 12; ++i) {
        u[112 + i] = 58 + i;  // F1..F12
        u[124 + i] = 104 + i; // F13..F24
    }
    return u;
}

} // namespace

TEST(KeyCode, EveryMainUsage) {
    const auto expected = expectedMainUsages();
    // Walks every row index of the 255-row table with flag 0; any code absent from the map must
    // give 0.
    for (int code = 0; code <= 254; ++code) {
        const auto it = expected.find(code);
        EXPECT_EQ(VKToHIDCode(code, 0), it == expected.end() ? 0 : it->second) << "code " << code;
    }
}

TEST(KeyCode, ExtendedVariants) {
    // Rows marked 225 serve both variants; the navigation keys and Enter have
    // separate extended rows; everything else extended falls to the defaults.
    const std::map<int, int> extendedUsages = {{13, 88}, {33, 75}, {34, 78}, {35, 77}, {36, 74},
                                               {37, 80}, {38, 82}, {39, 79}, {40, 81}};
    // Codes whose main row carries Extended 225, so flag 1 still yields the main usage: 46 gives
    // 76 under either flag.
    std::vector<int> both = {44, 45, 46, 91, 92, 93, 111, 144, 161, 163, 165};
    for (int code = 166; code <= 183; ++code)
        both.push_back(code);
    const auto mainUsages = expectedMainUsages();
    for (int code = 0; code <= 254; ++code) {
        const bool servesBoth = std::find(both.begin(), both.end(), code) != both.end();
        int expected = 0;
        if (servesBoth)
            expected = mainUsages.at(code);
        else if (extendedUsages.count(code))
            expected = extendedUsages.at(code);
        EXPECT_EQ(VKToHIDCode(code, 1), expected) << "code " << code;
        // Also pins the marker itself: each main row holds 225 or 224, nothing else.
        EXPECT_EQ(KeyboardInfoTable()[code].Extended, servesBoth ? 225 : 224) << "code " << code;
    }
    // Any flag other than 0 and 1 reads the extended table, even for 225 rows.
    EXPECT_EQ(VKToHIDCode(33, 2), 75);
    // 46 serves both variants under flag 1, yet flag 2 reads its extended row, which has no usage
    // and the default name for 0x2E.
    EXPECT_EQ(VKToHIDCode(46, 2), 0);
    EXPECT_EQ(VKToKeyDescription(46, 2), u"UNDEFINED_02E");
}

TEST(KeyCode, LookupCases) {
    struct Case {
        int vk;
        int extended;
        int hid;
        std::u16string name;
    };
    // Mixes named rows, out-of-range codes (255 and -1), undefined rows with several name forms,
    // and two codes sharing the name \| (220 with usage 49, 226 with none).
    const Case cases[] = {
        {65, 0, 4, u"A"},
        {33, 0, 97, u"PAGE UP"},
        {33, 1, 75, u"PAGE UP"},
        {46, 1, 76, u"DEL"},
        {17, 1, 0, u"UNDEFINED_011"},
        {16, 0, 0, u"SHIFT"},
        {160, 0, 225, u"L SHIFT"},
        {255, 0, 0, u""},
        {-1, 0, 0, u""},
        {200, 0, 0, u"UNDEFINED_0C8"},
        {184, 0, 0, u"UNDEFINED_0B8"},
        {0, 0, 0, u""},
        {5, 0, 0, u"Undefined"},
        {159, 0, 0, u"Undefined"},
        {224, 0, 0, u"Undefined"},
        {223, 0, 0, u"None"},
        {225, 0, 0, u"AX"},
        {220, 0, 49, u"\\|"},
        {226, 0, 0, u"\\|"},
        {222, 0, 52, u"'\""},
        {192, 0, 53, u"~`"},
        {48, 0, 39, u"0"},
        {105, 0, 97, u"NUMPAD 9"},
        {135, 0, 115, u"F24"},
        {13, 1, 88, u"ENTER"},
        {179, 1, 205, u"MEDIA_PLAY_PAUSE"},
        {1, 0, 0, u"Mouse Left Click"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VKToHIDCode(c.vk, c.extended), c.hid) << c.vk << "/" << c.extended;
        EXPECT_EQ(VKToKeyDescription(c.vk, c.extended), c.name) << c.vk << "/" << c.extended;
    }
    std::u16string text = u"old";
    // The overload that writes into a caller's string replaces its contents, so an out-of-range
    // code leaves it empty rather than keeping "old".
    VKToKeyDescription(300, 0, text);
    EXPECT_EQ(text, u"");
}

TEST(KeyCode, RowNamesAndDefaults) {
    const auto& main = KeyboardInfoTable();
    const auto& ext = ExtendedKeyboardInfoTable();
    ASSERT_EQ(main.size(), 255u);
    ASSERT_EQ(ext.size(), 255u);
    EXPECT_EQ(main[8].VKName, u"VK_BACK");
    EXPECT_EQ(main[8].VKCode, 8);
    // Undefined rows come in two forms: some keep their index in VKCode (5 stays 5), while others,
    // such as 184, carry -1 in VKCode and HIDCode and a three-digit hex name.
    EXPECT_EQ(main[5].VKName, u"VK_UNDEFINED_05");
    EXPECT_EQ(main[5].VKCode, 5);
    EXPECT_EQ(main[159].VKName, u"VK_UNDEFINED_9F");
    EXPECT_EQ(main[184].VKName, u"VK_UNDEFINED_0B8");
    EXPECT_EQ(main[184].VKCode, -1);
    EXPECT_EQ(main[184].HIDCode, -1);
    EXPECT_EQ(main[254].KeyDescription, u"UNDEFINED_0FE");
    EXPECT_EQ(main[90].VKName, u"VK_Z");
    EXPECT_EQ(main[105].VKName, u"VK_NUMPAD9");
    EXPECT_EQ(main[123].VKName, u"VK_F12");
    EXPECT_EQ(main[226].VKName, u"VK_OEM_102");
    EXPECT_EQ(ext[40].VKName, u"VK_DOWN");
    EXPECT_EQ(ext[40].Extended, 225);
    EXPECT_EQ(ext[41].VKName, u"VK_UNDEFINED_029");
    EXPECT_EQ(ext[41].Extended, 225);
    for (const auto& r : main)
        EXPECT_EQ(r.ScanCode, 0);
}

TEST(KeyCode, Modifiers) {
    EXPECT_EQ(ModifierText(0), u"");
    // Bits 1 and 4 give Alt and Shift; the parts come in the order Alt, Ctrl, Shift, WIN, each
    // followed by '+'.
    EXPECT_EQ(ModifierText(5), u"Alt+Shift+");
    EXPECT_EQ(ModifierText(15), u"Alt+Ctrl+Shift+WIN+");
    EXPECT_EQ(ModifierText(0xF0), u"");
    // Bits are reordered, 1 -> 4, 2 -> 1, 4 -> 2, and 8 stays 8, so 9 (1 + 8) gives 12; bits above
    // the low four are dropped, hence 0xFF gives 15.
    EXPECT_EQ(ModifierToHID(1), 4);
    EXPECT_EQ(ModifierToHID(2), 1);
    EXPECT_EQ(ModifierToHID(4), 2);
    EXPECT_EQ(ModifierToHID(9), 12);
    EXPECT_EQ(ModifierToHID(0xFF), 15);
}

TEST(KeyCode, FirstUseFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Slots start at -1 so a thread that never wrote shows up; each thread writes only its own
    // slot. Codes 65..72 must give 4..11.
    std::vector<int> results(8, -1);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] { results[i] = VKToHIDCode(65 + i, 0); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(results[i], 4 + i);
}
