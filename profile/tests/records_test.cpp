/*
 * Exercises the text-field helpers on real record fields, the byte accessors of TMACROKEY, and the
 * button function catalogue with its lookups. TMACROKEY is checked as a 6-byte record whose bytes
 * 4 and 5 are reached under many accessor names. The catalogue tests check that each row's index
 * equals its position, that IDs map back to rows, and that an index outside the table yields no ID
 * and no caption.
 */
#include "profile/button_functions.h"
#include "profile/records.h"
#include "profile/text_field.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Records, MacroNameMayFillItsFieldWithoutTerminator) {
    TMACROKEYINFO macro{};
    const std::u16string fifty(50, u'm');
    // mayFill lets a 50-unit name take the whole szMacroName array with no terminator.
    EXPECT_TRUE(setFieldText(macro.szMacroName, fifty, /*mayFill=*/true));
    EXPECT_EQ(fieldText(macro.szMacroName), fifty);
    // Version follows the name in the record, so a terminator written at index 50 would land in
    // it.
    EXPECT_EQ(macro.Version, 0u); // nothing written past the field
    // 51 units exceed the capacity: the first 50 are written, the result is false, and the stored
    // text is unchanged.
    EXPECT_FALSE(setFieldText(macro.szMacroName, fifty + u"x", true));
    EXPECT_EQ(fieldText(macro.szMacroName), fifty);
}

TEST(Records, TextFieldsCutAtCapacityAndKeepTrailingUnits) {
    TPROFILESETTING entry{};
    // The 0xAA fill marks every code unit the setter does not write.
    std::memset(entry.FileName, 0xAA, sizeof entry.FileName);
    EXPECT_TRUE(setFieldText(entry.FileName, u"VrokProfile1.PFX"));
    EXPECT_EQ(fieldText(entry.FileName), u"VrokProfile1.PFX");
    // The terminator of the 16-unit name is at index 16; index 17 keeps the fill.
    EXPECT_EQ(entry.FileName[17], char16_t(0xAAAA)); // after the terminator: untouched
    // Without mayFill the capacity is one less than the array, so 25 units are cut to 20 and the
    // call returns false.
    EXPECT_FALSE(setFieldText(entry.FileName, std::u16string(25, u'n')));
    EXPECT_EQ(fieldText(entry.FileName), std::u16string(20, u'n'));
}

// Every name of bytes 4 and 5 of an action reads and writes the byte the
// stored format gives it.
TEST(Records, MacroActionBytesUnderEveryName) {
    struct Name {
        const char* name;
        // Member-function pointers let one loop drive every getter and setter pair.
        uint8_t (TMACROKEY::*get)() const;
        void (TMACROKEY::*set)(uint8_t);
        std::size_t byte; // offset in the 6-byte record
    };
    const Name names[] = {
        {"MouseKeyValue", &TMACROKEY::MouseKeyValue, &TMACROKEY::SetMouseKeyValue, 4},
        {"MouseKey_Index", &TMACROKEY::MouseKey_Index, &TMACROKEY::SetMouseKey_Index, 5},
        {"MOUSE_X", &TMACROKEY::MOUSE_X, &TMACROKEY::SetMOUSE_X, 4},
        {"MOUSE_Y", &TMACROKEY::MOUSE_Y, &TMACROKEY::SetMOUSE_Y, 5},
        {"WHEEL_VALUE", &TMACROKEY::WHEEL_VALUE, &TMACROKEY::SetWHEEL_VALUE, 4},
        {"WHEEL_Index", &TMACROKEY::WHEEL_Index, &TMACROKEY::SetWHEEL_Index, 5},
        {"nKeyValue", &TMACROKEY::nKeyValue, &TMACROKEY::SetnKeyValue, 4},
        {"nKeyExtended", &TMACROKEY::nKeyExtended, &TMACROKEY::SetnKeyExtended, 5},
        {"MediaKey_L", &TMACROKEY::MediaKey_L, &TMACROKEY::SetMediaKey_L, 4},
        {"MediaKey_H", &TMACROKEY::MediaKey_H, &TMACROKEY::SetMediaKey_H, 5},
        {"DELAY_L", &TMACROKEY::DELAY_L, &TMACROKEY::SetDELAY_L, 4},
        {"DELAY_H", &TMACROKEY::DELAY_H, &TMACROKEY::SetDELAY_H, 5},
        {"LOOP_L", &TMACROKEY::LOOP_L, &TMACROKEY::SetLOOP_L, 4},
        {"LOOP_H", &TMACROKEY::LOOP_H, &TMACROKEY::SetLOOP_H, 5},
    };
    for (const Name& n : names) {
        // The first two values fill bytes 0-1 and 2-3 as 16-bit fields, low byte first on this
        // host, as the expected array shows; 0x11 and 0x22 seed bytes 4 and 5.
        TMACROKEY action{7, 1, 0x11, 0x22};
        (action.*n.set)(0xA5);
        uint8_t bytes[sizeof action];
        std::memcpy(bytes, &action, sizeof action);
        // Only the byte named by n.byte may change to 0xA5; the other bytes must keep their seeded
        // values.
        const uint8_t expected[6] = {7,
                                     0,
                                     1,
                                     0,
                                     n.byte == 4 ? uint8_t(0xA5) : uint8_t(0x11),
                                     n.byte == 5 ? uint8_t(0xA5) : uint8_t(0x22)};
        EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0) << n.name;
        EXPECT_EQ((action.*n.get)(), 0xA5) << n.name;
    }
    // A delay of 1000 ms: E8 03, low byte first.
    TMACROKEY delay{6, 0, 0, 0};
    // Value16 spans bytes 4 and 5 low byte first: 1000 is 0x03E8, so byte 4 holds 0xE8 and byte 5
    // holds 0x03.
    delay.SetValue16(1000);
    EXPECT_EQ(delay.DELAY_L(), 0xE8);
    EXPECT_EQ(delay.DELAY_H(), 0x03);
    EXPECT_EQ(delay.Value16(), 1000);
}

TEST(ButtonFunctions, EffectiveIdAndCaption) {
    TBUTTONFUNCINFO button{};
    button.FunctionIndex = 5; // stored by the factory defaults with FunctionID 0
    // With FunctionID 0 the ID comes from the catalogue row of FunctionIndex: index 5 gives 6.
    EXPECT_EQ(*EffectiveFunctionID(button), 6);
    EXPECT_STREQ(ButtonFunctionCaption(button), "CPI Switching(Loop)");
    EXPECT_EQ(ButtonFunctionTable[button.FunctionIndex].FunctionType, FuncCpiLoop);
    button.FunctionIndex = 26;
    button.FunctionID = 150205;
    EXPECT_STREQ(ButtonFunctionCaption(button), "Show Desktop");
    // Index 200 lies past the catalogue, so there is no ID and the caption is null rather than a
    // guessed row.
    button.FunctionIndex = 200; // stored garbage
    button.FunctionID = 0;
    EXPECT_FALSE(EffectiveFunctionID(button));
    EXPECT_EQ(ButtonFunctionCaption(button), nullptr);
}

TEST(ButtonFunctions, TableIsConsistent) {
    for (int i = 0; i < kButtonFunctionCount; ++i) {
        EXPECT_EQ(ButtonFunctionTable[i].FunctionIndex, i);
        // FunctionIndexOfID must invert the table's ID column exactly, so IDs in the table are
        // unique.
        EXPECT_EQ(*FunctionIndexOfID(ButtonFunctionTable[i].FunctionID), i);
    }
    EXPECT_FALSE(FunctionIndexOfID(999));
}

TEST(ButtonFunctions, DisabledFormOfADeletedMacro) {
    TBUTTONFUNCINFO button{};
    button.FunctionIndex = 13;
    button.FunctionGroup = FuncGroupMacro;
    button.FunctionType = FuncMacro;
    button.FunctionID = 1402;
    button.MediaKey = {5, 6, 7};
    // Disabling turns the button into catalogue row 36 in the media group, with a zero ID and a
    // cleared media key, whatever it held before.
    SetButtonDisabled(button);
    EXPECT_EQ(button.FunctionIndex, 36);
    EXPECT_EQ(button.FunctionGroup, FuncGroupMedia);
    EXPECT_EQ(button.FunctionType, FuncMedia);
    EXPECT_EQ(button.FunctionID, 0);
    EXPECT_EQ(button.MediaKey.nKeyValue1 | button.MediaKey.nKeyValue2 | button.MediaKey.nModifier,
              0);
}
