/*
 * Holds the table of the 37 button functions a button can be set to, with lookups between stored
 * button records and its rows. Each row pairs a function type with a menu identifier, an English
 * caption and a group. A button refers to its row through FunctionIndex, and its own FunctionID,
 * when not 0, takes precedence over the row's. SetButtonDisabled writes the "Disabled" row's
 * values into a button.
 */
#include "profile/button_functions.h"

// Each row's FunctionIndex equals its position. The lookups below index the table directly with a
// button's FunctionIndex and depend on that. Several rows share a type (14 or 15) and differ only
// by identifier.
const std::array<TButtonFunctionRow, kButtonFunctionCount> ButtonFunctionTable = {{
    {0, 1, 1, "Left Click", 1},
    {1, 2, 2, "Right Click", 1},
    {2, 3, 3, "Middle Click", 1},
    {3, 4, 4, "Back Button", 1},
    {4, 5, 5, "Forward Button", 1},
    {5, 8, 6, "CPI Switching(Loop)", 0},
    {6, 10, 7, "CPI +", 0},
    {7, 9, 8, "CPI -", 0},
    {8, 11, 9, "Scroll Up", 9},
    {9, 12, 10, "Scroll Down", 9},
    {10, 13, 11, "Profile Switching", 0},
    {11, 16, 12, "Keyboard Key...", 8},
    {12, 15, 13, "Combo Keyboard Key...", 3},
    {13, 17, 14, "Macro Keys", 4},
    {14, 15, 150101, "Cut", 3},
    {15, 15, 150102, "Copy", 3},
    {16, 15, 150103, "Paste", 3},
    {17, 15, 150104, "Select All", 3},
    {18, 15, 150105, "Find", 3},
    {19, 15, 150106, "New", 3},
    {20, 15, 150107, "Print", 3},
    {21, 15, 150108, "Save", 3},
    {22, 15, 150201, "Switch Window", 3},
    {23, 15, 150202, "Close Window", 3},
    {24, 15, 150203, "Open Explorer", 3},
    {25, 15, 150204, "Run", 3},
    {26, 15, 150205, "Show Desktop", 3},
    {27, 15, 150206, "Lock PC", 3},
    {28, 14, 150301, "Play/Pause", 10},
    {29, 14, 150302, "Stop", 10},
    {30, 14, 150303, "Previous", 10},
    {31, 14, 150304, "Next", 10},
    {32, 14, 150305, "Volume Up", 10},
    {33, 14, 150306, "Volume Down", 10},
    {34, 14, 150307, "Mute", 10},
    {35, 18, 16, "Fire Key...", 5},
    {36, 14, 17, "Disabled", 10},
}};

// A linear search that returns the first row with this identifier, or nothing when no row has it.
std::optional<int> FunctionIndexOfID(int32_t functionID) {
    for (const auto& row : ButtonFunctionTable) {
        if (row.FunctionID == functionID)
            return row.FunctionIndex;
    }
    return std::nullopt;
}

// The row is consulted only when the button's own FunctionID is 0. An index at or past
// kButtonFunctionCount yields nothing instead of reading past the table.
std::optional<int32_t> EffectiveFunctionID(const TBUTTONFUNCINFO& button) {
    if (button.FunctionID != 0)
        return button.FunctionID;
    if (button.FunctionIndex >= kButtonFunctionCount)
        return std::nullopt;
    return ButtonFunctionTable[button.FunctionIndex].FunctionID;
}

// Returns the English caption; translation is up to the caller.
const char* ButtonFunctionCaption(const TBUTTONFUNCINFO& button) {
    if (button.FunctionIndex >= kButtonFunctionCount)
        return nullptr;
    return ButtonFunctionTable[button.FunctionIndex].Caption;
}

// Copies the "Disabled" row's index, group and type, and sets FunctionID to 0. EffectiveFunctionID
// then yields the row's identifier 17. Any media key left from the old function is cleared.
void SetButtonDisabled(TBUTTONFUNCINFO& button) {
    const auto& row = ButtonFunctionTable[kDisabledFunctionIndex];
    button.FunctionIndex = static_cast<uint16_t>(row.FunctionIndex);
    button.FunctionGroup = row.FunctionGroup;
    button.FunctionType = row.FunctionType;
    button.FunctionID = 0;
    button.MediaKey = THID_CODE_INFO{};
}
