// The catalogue of assignable button functions. Stored button records refer
// to its rows through FunctionIndex, FunctionType and FunctionID.
#pragma once

#include "profile/records.h"

#include <array>
#include <cstdint>
#include <optional>

struct TButtonFunctionRow {
    int FunctionIndex;
    int32_t FunctionType;
    int32_t FunctionID;
    const char* Caption; // English text of the function menu; shown through tr
    uint8_t FunctionGroup;
};

inline constexpr int kButtonFunctionCount = 37;
inline constexpr int kDisabledFunctionIndex = 36;

extern const std::array<TButtonFunctionRow, kButtonFunctionCount> ButtonFunctionTable;

// The catalogue row of a menu item identifier, if there is one.
std::optional<int> FunctionIndexOfID(int32_t functionID);

// The menu item shown for a button: its FunctionID, or the row's when it is 0.
// Nothing for a FunctionIndex outside the catalogue.
std::optional<int32_t> EffectiveFunctionID(const TBUTTONFUNCINFO& button);

// The catalogue caption of a button's row, or nullptr for an index outside it.
const char* ButtonFunctionCaption(const TBUTTONFUNCINFO& button);

// Sets a button to "Disabled" as it is when its macro no longer exists.
void SetButtonDisabled(TBUTTONFUNCINFO& button);
