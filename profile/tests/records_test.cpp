#include "profile/button_functions.h"
#include "profile/records.h"
#include "profile/text_field.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Records, MacroNameMayFillItsFieldWithoutTerminator) {
    TMACROKEYINFO macro{};
    const std::u16string fifty(50, u'm');
    EXPECT_TRUE(setFieldText(macro.szMacroName, fifty, /*mayFill=*/true));
    EXPECT_EQ(fieldText(macro.szMacroName), fifty);
    EXPECT_EQ(macro.Version, 0u); // nothing written past the field
    EXPECT_FALSE(setFieldText(macro.szMacroName, fifty + u"x", true));
    EXPECT_EQ(fieldText(macro.szMacroName), fifty);
}

TEST(Records, TextFieldsCutAtCapacityAndKeepTrailingUnits) {
    TPROFILESETTING entry{};
    std::memset(entry.FileName, 0xAA, sizeof entry.FileName);
    EXPECT_TRUE(setFieldText(entry.FileName, u"VrokProfile1.PFX"));
    EXPECT_EQ(fieldText(entry.FileName), u"VrokProfile1.PFX");
    EXPECT_EQ(entry.FileName[17], char16_t(0xAAAA)); // after the terminator: untouched
    EXPECT_FALSE(setFieldText(entry.FileName, std::u16string(25, u'n')));
    EXPECT_EQ(fieldText(entry.FileName), std::u16string(20, u'n'));
}

TEST(ButtonFunctions, EffectiveIdAndCaption) {
    TBUTTONFUNCINFO button{};
    button.FunctionIndex = 5; // stored by the factory defaults with FunctionID 0
    EXPECT_EQ(*EffectiveFunctionID(button), 6);
    EXPECT_STREQ(ButtonFunctionCaption(button), "CPI Switching(Loop)");
    EXPECT_EQ(ButtonFunctionTable[button.FunctionIndex].FunctionType, FuncCpiLoop);
    button.FunctionIndex = 26;
    button.FunctionID = 150205;
    EXPECT_STREQ(ButtonFunctionCaption(button), "Show Desktop");
    button.FunctionIndex = 200; // stored garbage
    button.FunctionID = 0;
    EXPECT_FALSE(EffectiveFunctionID(button));
    EXPECT_EQ(ButtonFunctionCaption(button), nullptr);
}

TEST(ButtonFunctions, TableIsConsistent) {
    for (int i = 0; i < kButtonFunctionCount; ++i) {
        EXPECT_EQ(ButtonFunctionTable[i].FunctionIndex, i);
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
    SetButtonDisabled(button);
    EXPECT_EQ(button.FunctionIndex, 36);
    EXPECT_EQ(button.FunctionGroup, FuncGroupMedia);
    EXPECT_EQ(button.FunctionType, FuncMedia);
    EXPECT_EQ(button.FunctionID, 0);
    EXPECT_EQ(button.MediaKey.nKeyValue1 | button.MediaKey.nKeyValue2 | button.MediaKey.nModifier,
              0);
}
