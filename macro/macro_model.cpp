/*
 * Holds a profile's macros as TMACROKEYINFO records in TuiMacroClass and edits the actions of one
 * of them in a TuiActionsClass editor. The macro class keeps one current editor, rebuilt from the
 * record at the current index. The editor works on its own copy of the actions, and after each
 * change SaveBack writes the whole record, with freshly counted errors, into the owner's list at
 * its bound index FMacroIndex. Deleting and moving macros shift that bound index so the editor
 * keeps writing into its own macro, or nowhere once it is gone. Indices are -1 when nothing is
 * current.
 */
#include "macro/macro_model.h"

#include "profile/text_field.h"

#include <algorithm>
#include <bitset>
#include <cstring>

namespace {

// The current index after entries AIndex and ANeighbour swapped places: it
// follows the entry it designated.
int IndexAfterSwap(int ACurrent, int AIndex, int ANeighbour) {
    // Example: after swapping 2 and 1, a current index of 2 becomes 1, 1 becomes 2, and 5 stays 5.
    if (ACurrent == AIndex)
        return ANeighbour;
    if (ACurrent == ANeighbour)
        return AIndex;
    return ACurrent;
}

int ClampedActionCount(const TMACROKEYINFO& AMacroKeyInfo) {
    // The stored count can be negative or larger than the array when a record comes from a file;
    // clamping keeps every read inside MacroList.
    return std::clamp(AMacroKeyInfo.MacroListCount, 0, kMaxMacroActions);
}

} // namespace

std::u16string MacroName(const TMACROKEYINFO& AMacroKeyInfo) {
    return fieldText(AMacroKeyInfo.szMacroName);
}

// ---------------------------------------------------------------------------
// TuiActionsClass

TuiActionsClass::TuiActionsClass() = default;

TuiActionsClass::TuiActionsClass(const TMACROKEYINFO& AMacroKeyInfo, TuiMacroClass* AMacroClass,
                                 int AMacroIndex)
    : FORGMacroKeyInfo(AMacroKeyInfo), FMacroClass(AMacroClass), FMacroIndex(AMacroIndex) {
    // Building an editor only copies; nothing is written back until the first edit.
    LoadActions(AMacroKeyInfo);
}

void TuiActionsClass::LoadActions(const TMACROKEYINFO& AMacroKeyInfo) {
    const int count = ClampedActionCount(AMacroKeyInfo);
    FActionsList.assign(AMacroKeyInfo.MacroList, AMacroKeyInfo.MacroList + count);
    // The first action becomes current; with no action there is no current
    // one, so the index never points past the last action.
    FActionsIndex = count > 0 ? 0 : -1;
}

TMACROKEYINFO TuiActionsClass::GetMacroKeyInfo() const {
    // Every field other than the actions comes from the stored record; slots past the current
    // count keep what that record held.
    TMACROKEYINFO info = FORGMacroKeyInfo;
    info.MacroListCount = MacroListCount();
    std::copy(FActionsList.begin(), FActionsList.end(), info.MacroList);
    return info;
}

void TuiActionsClass::SetMacroKeyInfo(const TMACROKEYINFO& AMacroKeyInfo) {
    // The actions are loaded before the record is replaced, and SaveBack then writes both through
    // together.
    LoadActions(AMacroKeyInfo);
    FORGMacroKeyInfo = AMacroKeyInfo;
    SaveBack();
}

void TuiActionsClass::SaveBack() {
    // An editor whose macro is gone (deleted while it was open) writes nowhere.
    if (!FMacroClass || !FMacroClass->IsValid(FMacroIndex))
        return;
    TMACROKEYINFO info = GetMacroKeyInfo();
    // The error fields written with the actions always describe those
    // actions: an edit after a check can neither hide an error nor flag a
    // repaired macro again.
    StoreErrors(info, CountErrors());
    FMacroClass->FMacroKeyInfoList[static_cast<std::size_t>(FMacroIndex)] = info;
    // The editor's copy takes the written record, so later reads carry the same error fields.
    FORGMacroKeyInfo = info;
}

void TuiActionsClass::SetActionIndex(int Value) {
    if (IsValid(Value))
        FActionsIndex = Value;
}

void TuiActionsClass::InsertAction(const TMACROKEY& AAction, int AIndex) {
    if (IsFull() || !IsValid(AIndex))
        return;
    FActionsList.insert(FActionsList.begin() + AIndex, AAction);
    // The current action moves one place down with the insert: current 3 and insert at 3 give
    // current 4.
    if (FActionsIndex == AIndex)
        FActionsIndex = AIndex + 1;
    SaveBack();
}

void TuiActionsClass::InsertActionAfter(const TMACROKEY& AAction, int AIndex) {
    if (IsFull())
        return;
    // A valid index inserts after it; an index equal to the count appends; anything else changes
    // nothing and writes nothing back.
    if (IsValid(AIndex))
        FActionsList.insert(FActionsList.begin() + AIndex + 1, AAction);
    else if (AIndex == MacroListCount())
        FActionsList.push_back(AAction);
    else
        return;
    SaveBack();
}

void TuiActionsClass::DeleteAction(int AIndex) {
    if (!IsValid(AIndex))
        return;
    FActionsList.erase(FActionsList.begin() + AIndex);
    // After removing the last action the current one falls back to the new last; an emptied list
    // gives -1.
    if (FActionsIndex >= MacroListCount())
        FActionsIndex = MacroListCount() - 1;
    SaveBack();
}

void TuiActionsClass::MoveUpAction(int AIndex) {
    // The first action has no place above it.
    if (!IsValid(AIndex) || AIndex < 1)
        return;
    std::swap(FActionsList[static_cast<std::size_t>(AIndex)],
              FActionsList[static_cast<std::size_t>(AIndex - 1)]);
    FActionsIndex = IndexAfterSwap(FActionsIndex, AIndex, AIndex - 1);
    SaveBack();
}

void TuiActionsClass::MoveDownAction(int AIndex) {
    // The last action has no place below it.
    if (!IsValid(AIndex) || AIndex >= MacroListCount() - 1)
        return;
    std::swap(FActionsList[static_cast<std::size_t>(AIndex)],
              FActionsList[static_cast<std::size_t>(AIndex + 1)]);
    FActionsIndex = IndexAfterSwap(FActionsIndex, AIndex, AIndex + 1);
    SaveBack();
}

void TuiActionsClass::CopyAction(int AIndex) {
    if (!IsValid(AIndex))
        return;
    // The clipboard holds one action; each copy or cut replaces it.
    FSavedActionsList.assign(1, FActionsList[static_cast<std::size_t>(AIndex)]);
    FCutOperationFlag = false;
    // The actions are unchanged, but the record is written back with recounted errors.
    SaveBack();
}

void TuiActionsClass::CutAction(int AIndex) {
    if (!IsValid(AIndex))
        return;
    FSavedActionsList.assign(1, FActionsList[static_cast<std::size_t>(AIndex)]);
    // DeleteAction writes the shortened list back; the flag is set after it.
    DeleteAction(AIndex);
    FCutOperationFlag = true;
}

void TuiActionsClass::PasteAction(int AIndex) {
    if (FSavedActionsList.empty())
        return;
    InsertAction(FSavedActionsList.front(), AIndex);
    // A cut action is pasted once, then the clipboard empties; a copied action can be pasted again
    // and again.
    if (FCutOperationFlag) {
        FSavedActionsList.clear();
        FCutOperationFlag = false;
    }
}

uint16_t TuiActionsClass::GetDelayValue(int AIndex) const {
    if (!IsValid(AIndex))
        return 0;
    return MacroKeyValue(FActionsList[static_cast<std::size_t>(AIndex)]);
}

void TuiActionsClass::SetDelayValue(int AIndex, uint16_t ADelay) {
    if (!IsValid(AIndex))
        return;
    TMACROKEY& action = FActionsList[static_cast<std::size_t>(AIndex)];
    // The delay is stored low byte first: 1000 (0x03E8) gives VALUE1 0xE8 and VALUE2 0x03.
    action.VALUE1 = static_cast<uint8_t>(ADelay & 0xFF);
    action.VALUE2 = static_cast<uint8_t>(ADelay >> 8);
    SaveBack();
}

uint32_t TuiActionsClass::TotalDelay() const {
    uint32_t total = 0;
    for (const TMACROKEY& action : FActionsList)
        if (action.nKeyType == MacroKeyDelay)
            total += MacroKeyValue(action);
    return total;
}

// Walks the key, mouse and media actions in order and tracks which codes are down in one set
// shared by the three types. A press of a code already down, or a release of a code not down,
// counts one error. At the end, each keyboard code still down counts one more; mouse and media
// codes left down do not. Example: down A, down A, up A gives 1; a lone down B gives 1.
int TuiActionsClass::CountErrors() const {
    std::bitset<65536> pressed;
    std::vector<uint16_t> keyboardCodes;
    int errors = 0;
    for (const TMACROKEY& action : FActionsList) {
        if (action.nKeyType != MacroKeyKeyboard && action.nKeyType != MacroKeyMouseButton &&
            action.nKeyType != MacroKeyMedia)
            continue;
        const uint16_t code = MacroKeyValue(action);
        // State 1 is a press; any other value is treated as a release.
        if (action.nKeyState == 1) {
            if (pressed[code])
                ++errors;
            else
                pressed[code] = true;
        } else {
            if (!pressed[code])
                ++errors;
            else
                pressed[code] = false;
        }
        if (action.nKeyType == MacroKeyKeyboard &&
            std::find(keyboardCodes.begin(), keyboardCodes.end(), code) == keyboardCodes.end())
            keyboardCodes.push_back(code);
    }
    for (uint16_t code : keyboardCodes)
        if (pressed[code])
            ++errors;
    return errors;
}

void TuiActionsClass::StoreErrors(TMACROKEYINFO& AMacroKeyInfo, int AErrors) {
    AMacroKeyInfo.HaveErrors = AErrors > 0 ? 1 : 0;
    AMacroKeyInfo.ErrorCount = AErrors;
}

int TuiActionsClass::CheckErrors() {
    const int errors = CountErrors();
    // The owner's record and the editor's own copy get the same result, so
    // the next write-through keeps it.
    StoreErrors(FORGMacroKeyInfo, errors);
    // An editor whose macro is gone updates only its own copy.
    if (FMacroClass && FMacroClass->IsValid(FMacroIndex))
        StoreErrors(FMacroClass->FMacroKeyInfoList[static_cast<std::size_t>(FMacroIndex)], errors);
    return errors;
}

// ---------------------------------------------------------------------------
// TuiMacroClass

TuiMacroClass::TuiMacroClass() = default;

TuiMacroClass::TuiMacroClass(const TMACROKEYINFOLIST& AMacroKeyInfoList) {
    SetMacroKeyInfoList(AMacroKeyInfoList);
}

TuiMacroClass::~TuiMacroClass() = default;

void TuiMacroClass::SetMacroKeyInfoList(const TMACROKEYINFOLIST& AMacroKeyInfoList) {
    const int slots = static_cast<int>(std::size(AMacroKeyInfoList.MacroInfos));
    const int count = std::min<int>(AMacroKeyInfoList.nMacroInfoCount, slots);
    // The records are appended to any already held; the current index is set to 0 only when the
    // list is non-empty, and no editor is built.
    FMacroKeyInfoList.insert(FMacroKeyInfoList.end(), AMacroKeyInfoList.MacroInfos,
                             AMacroKeyInfoList.MacroInfos + count);
    if (!FMacroKeyInfoList.empty())
        FMacroListIndex = 0;
}

void TuiMacroClass::GetMacroKeyInfoList(TMACROKEYINFOLIST& AMacroKeyInfoList) const {
    const std::size_t slots = std::size(AMacroKeyInfoList.MacroInfos);
    const std::size_t count = std::min(FMacroKeyInfoList.size(), slots);
    // At most as many macros as the array has slots are copied; slots past the count are left as
    // they were.
    AMacroKeyInfoList.nMacroInfoCount = static_cast<uint16_t>(count);
    std::copy_n(FMacroKeyInfoList.begin(), count, AMacroKeyInfoList.MacroInfos);
}

void TuiMacroClass::SetMacroListIndex(int Value) {
    if (!IsValid(Value))
        return;
    FMacroListIndex = Value;
    // Selecting a macro replaces the editor; every earlier edit was already written through.
    RebuildCurrentMacroAction(Value);
}

bool TuiMacroClass::GetCurrentMacroKeyItem(TMACROKEYINFO& ADest) const {
    if (!IsValid(FMacroListIndex))
        return false;
    ADest = FMacroKeyInfoList[static_cast<std::size_t>(FMacroListIndex)];
    return true;
}

bool TuiMacroClass::MacroExists(std::u16string_view AMacroName) const {
    return IndexOfMacroName(AMacroName) >= 0;
}

int TuiMacroClass::IndexOfMacroName(std::u16string_view AMacroName) const {
    // The first macro with that exact name wins when names repeat.
    for (std::size_t i = 0; i < FMacroKeyInfoList.size(); ++i)
        if (MacroName(FMacroKeyInfoList[i]) == AMacroName)
            return static_cast<int>(i);
    return -1;
}

void TuiMacroClass::CreateNewMacro(std::u16string_view AMacroName) {
    // The new macro becomes current at the end of the list; the existing editor stays bound to its
    // own macro.
    FMacroListIndex = MacroListCount();
    TMACROKEYINFO info{};
    info.nMacroIndex = static_cast<uint16_t>(FMacroListIndex);
    setFieldText(info.szMacroName, AMacroName, /*mayFill=*/true);
    FMacroKeyInfoList.push_back(info);
    RenumberMacros();
}

void TuiMacroClass::DeleteMacro(int AIndex) {
    if (!IsValid(AIndex))
        return;
    FMacroKeyInfoList.erase(FMacroKeyInfoList.begin() + AIndex);
    RenumberMacros();
    if (FMacroKeyInfoList.empty())
        FMacroListIndex = -1;
    else if (FMacroListIndex >= MacroListCount())
        FMacroListIndex = MacroListCount() - 1;

    // The action editor stays until the caller selects a macro, but it must
    // never write into the macro that moved into its place.
    if (FCurrentMacroAction) {
        // Deleting the bound macro unbinds the editor; deleting one before it shifts its index
        // down by one.
        int& bound = FCurrentMacroAction->FMacroIndex;
        if (bound == AIndex)
            bound = -1;
        else if (bound > AIndex)
            --bound;
    }
}

void TuiMacroClass::DeleteMacro(std::u16string_view AMacroName) {
    const int index = IndexOfMacroName(AMacroName);
    if (index >= 0)
        DeleteMacro(index);
}

void TuiMacroClass::ReNameMacro(std::u16string_view AMacroName, int AIndex) {
    if (!IsValid(AIndex))
        return;
    setFieldText(FMacroKeyInfoList[static_cast<std::size_t>(AIndex)].szMacroName, AMacroName,
                 /*mayFill=*/true);
}

void TuiMacroClass::SwapMacros(int AIndex, int ANeighbour) {
    // No bounds check here; MoveUpMacro and MoveDownMacro validate both indices first.
    std::swap(FMacroKeyInfoList[static_cast<std::size_t>(AIndex)],
              FMacroKeyInfoList[static_cast<std::size_t>(ANeighbour)]);
    FMacroListIndex = IndexAfterSwap(FMacroListIndex, AIndex, ANeighbour);
    // The editor keeps writing into its own macro at that macro's new place.
    if (FCurrentMacroAction)
        FCurrentMacroAction->FMacroIndex =
            IndexAfterSwap(FCurrentMacroAction->FMacroIndex, AIndex, ANeighbour);
    // nMacroIndex follows each record's new position.
    RenumberMacros();
}

void TuiMacroClass::MoveUpMacro(int AIndex) {
    if (!IsValid(AIndex) || AIndex < 1)
        return;
    SwapMacros(AIndex, AIndex - 1);
}

void TuiMacroClass::MoveDownMacro(int AIndex) {
    if (!IsValid(AIndex) || AIndex >= MacroListCount() - 1)
        return;
    SwapMacros(AIndex, AIndex + 1);
}

void TuiMacroClass::InsertMacro(const TMACROKEYINFO& AMacroKeyInfo, int AIndex) {
    if (FCurrentMacroAction) {
        const int count = ClampedActionCount(AMacroKeyInfo);
        // The inserted actions land at AIndex, AIndex+1 and on, keeping their order; once the
        // editor is full, the rest are skipped.
        for (int k = 0; k < count; ++k)
            if (!FCurrentMacroAction->IsFull())
                FCurrentMacroAction->InsertAction(AMacroKeyInfo.MacroList[k], AIndex + k);
    }
    // Each insert already wrote through, so the rebuilt editor reloads the same actions with the
    // first one current.
    RebuildCurrentMacroAction(FMacroListIndex);
}

void TuiMacroClass::InsertMacroAfter(const TMACROKEYINFO& AMacroKeyInfo, int AIndex) {
    if (FCurrentMacroAction) {
        TuiActionsClass& editor = *FCurrentMacroAction;
        // Position -1 is before the first action. An empty macro has no action
        // to insert after (its ActionIndex is -1), whatever index is passed:
        // the recording goes in from the start, every action of it.
        const int after = editor.IsEmpty() ? -1 : std::max(AIndex, -1);
        const int count = ClampedActionCount(AMacroKeyInfo);
        for (int k = 0; k < count && !editor.IsFull(); ++k) {
            const TMACROKEY& action = AMacroKeyInfo.MacroList[k];
            if (after + k >= 0)
                editor.InsertActionAfter(action, after + k);
            else if (editor.IsEmpty())
                editor.InsertActionAfter(action, 0); // appends
            else
                editor.InsertAction(action, 0);
        }
    }
    RebuildCurrentMacroAction(FMacroListIndex);
}

void TuiMacroClass::SaveBackCurrentMacroKeyInfo(const TMACROKEYINFO& AMacroKeyInfo) {
    if (!IsValid(FMacroListIndex))
        return;
    // The current record is replaced whole, then the editor is rebuilt from it.
    FMacroKeyInfoList[static_cast<std::size_t>(FMacroListIndex)] = AMacroKeyInfo;
    RebuildCurrentMacroAction(FMacroListIndex);
}

void TuiMacroClass::SetMacroLoopValue(int AIndex, uint16_t ALoopValue) {
    if (!IsValid(AIndex))
        return;
    FMacroKeyInfoList[static_cast<std::size_t>(AIndex)].nLoopCount = ALoopValue;
    // Callers pass the current macro; the editor is rebuilt for the current
    // macro in any case, so it never holds one macro bound to another's place.
    RebuildCurrentMacroAction(FMacroListIndex);
}

void TuiMacroClass::CheckAllErrors() {
    for (int i = 0; i < MacroListCount(); ++i) {
        // A temporary editor per macro writes only the error fields into record i; the current
        // editor's own copy is untouched, but its next write-through recounts anyway.
        TuiActionsClass editor(FMacroKeyInfoList[static_cast<std::size_t>(i)], this, i);
        editor.CheckErrors();
    }
}

void TuiMacroClass::RenumberMacros() {
    for (std::size_t i = 0; i < FMacroKeyInfoList.size(); ++i)
        FMacroKeyInfoList[i].nMacroIndex = static_cast<uint16_t>(i);
}

void TuiMacroClass::RebuildCurrentMacroAction(int AIndex) {
    if (!IsValid(AIndex))
        return;
    // The new editor starts with its first action current and an empty clipboard.
    FCurrentMacroAction.reset();
    FCurrentMacroAction = std::make_unique<TuiActionsClass>(
        FMacroKeyInfoList[static_cast<std::size_t>(AIndex)], this, AIndex);
}
