// The in-memory editing layer for the macros of one profile.
//
// TuiMacroClass holds the ordered macros (the editor keeps at most 20) and
// one action editor for the current macro; TuiActionsClass is that editor.
// Every change made through an action editor is written through at once into
// the owner's list, so GetMacroKeyInfoList always hands back what was edited.
// Invalid indexes, a full list and an empty clipboard make an operation do
// nothing; the model reports nothing to the caller.
#pragma once

#include "profile/records.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Action codes of TMACROKEY::nKeyType.
enum : uint16_t {
    MacroKeyMouseButton = 1,
    MacroKeyPointerMove = 2,
    MacroKeyWheel = 3,
    MacroKeyKeyboard = 4,
    MacroKeyMedia = 5,
    MacroKeyDelay = 6,
    MacroKeyLoop = 7,
};

// TMACROKEYINFO::Version of a valid macro file.
inline constexpr uint32_t kMacroFileVersion = 256;
inline constexpr char16_t kMacroFileExtension[] = u".macro";

// The 16-bit value kept in the two value bytes of an action (a delay, or the
// key code with its extended flag).
inline uint16_t MacroKeyValue(const TMACROKEY& key) {
    return static_cast<uint16_t>(key.VALUE2 * 256 + key.VALUE1);
}

// Where a macro file could not be written, and why.
struct TMacroFileError {
    std::filesystem::path Path; // the file or folder that failed
    std::error_code Code;       // the platform's error
};

class TuiMacroClass;

class TuiActionsClass {
public:
    TuiActionsClass(); // Create
    // CtrlCreate: the first MacroListCount actions (at most 128; a negative
    // count loads none), bound to position AMacroIndex of AMacroClass.
    TuiActionsClass(const TMACROKEYINFO& AMacroKeyInfo, TuiMacroClass* AMacroClass,
                    int AMacroIndex);

    TMACROKEYINFO GetMacroKeyInfo() const;
    void SetMacroKeyInfo(const TMACROKEYINFO& AMacroKeyInfo);
    void SaveBack();

    void InsertAction(const TMACROKEY& AAction, int AIndex);
    void InsertActionAfter(const TMACROKEY& AAction, int AIndex);
    void DeleteAction(int AIndex);
    void MoveUpAction(int AIndex);
    void MoveDownAction(int AIndex);
    void CopyAction(int AIndex);
    void CutAction(int AIndex);
    void PasteAction(int AIndex);
    uint16_t GetDelayValue(int AIndex) const;
    void SetDelayValue(int AIndex, uint16_t ADelay);

    // Checks that every key goes down before it goes up and that no keyboard
    // key is left down; stores the result (HaveErrors, ErrorCount) in the
    // owner's record and in the editor's own copy, and returns the number of
    // problems. Every write-through (SaveBack) stores it as well, so the
    // error fields of an edited macro always describe its actions.
    int CheckErrors();

    int ActionIndex() const { return FActionsIndex; }
    void SetActionIndex(int Value); // accepts 0 <= Value < count only
    int MacroListCount() const { return static_cast<int>(FActionsList.size()); }
    bool IsFull() const { return MacroListCount() >= FMaxActionsCount; }
    bool IsEmpty() const { return FActionsList.empty(); }
    uint32_t TotalDelay() const;

    const std::vector<TMACROKEY>& Actions() const { return FActionsList; }
    bool HasClipboard() const { return !FSavedActionsList.empty(); }
    bool CutOperationFlag() const { return FCutOperationFlag; }
    int MacroIndex() const { return FMacroIndex; }

private:
    friend class TuiMacroClass;

    bool IsValid(int AIndex) const { return AIndex >= 0 && AIndex < MacroListCount(); }
    void LoadActions(const TMACROKEYINFO& AMacroKeyInfo);
    int CountErrors() const;
    static void StoreErrors(TMACROKEYINFO& AMacroKeyInfo, int AErrors);

    TMACROKEYINFO FORGMacroKeyInfo{};
    std::vector<TMACROKEY> FActionsList;
    int FActionsIndex = -1;
    static constexpr int FMaxActionsCount = kMaxMacroActions;
    TuiMacroClass* FMacroClass = nullptr;
    int FMacroIndex = -1;
    bool FCutOperationFlag = false;
    std::vector<TMACROKEY> FSavedActionsList; // holds at most one action
};

class TuiMacroClass {
public:
    TuiMacroClass();                                                    // Create
    explicit TuiMacroClass(const TMACROKEYINFOLIST& AMacroKeyInfoList); // CtlCreate
    ~TuiMacroClass();
    TuiMacroClass(const TuiMacroClass&) = delete;
    TuiMacroClass& operator=(const TuiMacroClass&) = delete;

    void SetMacroKeyInfoList(const TMACROKEYINFOLIST& AMacroKeyInfoList);
    // Fills slots 0..count-1 and the count; later slots are left as they
    // were. The list has 21 slots: macros beyond them are not handed out.
    void GetMacroKeyInfoList(TMACROKEYINFOLIST& AMacroKeyInfoList) const;

    int MacroListIndex() const { return FMacroListIndex; }
    void SetMacroListIndex(int Value);
    int MacroListCount() const { return static_cast<int>(FMacroKeyInfoList.size()); }
    bool IsFull() const { return MacroListCount() >= FMaxMacroListCount; }
    bool IsEmpty() const { return FMacroKeyInfoList.empty(); }
    // Copies the current macro into ADest; leaves it unchanged (and returns
    // false) when there is no current macro.
    bool GetCurrentMacroKeyItem(TMACROKEYINFO& ADest) const;
    TuiActionsClass* CurrentMacroAction() const { return FCurrentMacroAction.get(); }
    const std::vector<TMACROKEYINFO>& Macros() const { return FMacroKeyInfoList; }

    bool MacroExists(std::u16string_view AMacroName) const;
    int IndexOfMacroName(std::u16string_view AMacroName) const;
    void CreateNewMacro(std::u16string_view AMacroName);
    void DeleteMacro(int AIndex);
    void DeleteMacro(std::u16string_view AMacroName);
    void ReNameMacro(std::u16string_view AMacroName, int AIndex);
    void MoveUpMacro(int AIndex);
    void MoveDownMacro(int AIndex);
    void InsertMacro(const TMACROKEYINFO& AMacroKeyInfo, int AIndex);
    void InsertMacroAfter(const TMACROKEYINFO& AMacroKeyInfo, int AIndex);
    void SaveBackCurrentMacroKeyInfo(const TMACROKEYINFO& AMacroKeyInfo);
    void SetMacroLoopValue(int AIndex, uint16_t ALoopValue);
    void CheckAllErrors();

    // Macro files: one raw 892-byte record per macro in the macro folder.

    // Writes a file for each of the first nMacroInfoCount macros (at most
    // 21), creating the last level of the folder when it is missing. Stops at
    // the first failure; files written before it stay.
    static bool SaveMacroKeyInfoListToMacroFiles(const TMACROKEYINFOLIST& AMacroKeyInfoList,
                                                 std::u16string_view AMacroPath,
                                                 TMacroFileError* AError = nullptr);
    // Writes the empty macro of a new name: zero record, the name cut to 50
    // units, Version 256, replacing the file of that name atomically. Which
    // file may be replaced is decided by the current macros (the editor's
    // list): the file of a macro of that list belongs to it and is never
    // touched (the editor then selects that macro instead of making a new
    // one; AOfCurrentMacro tells so), while a file left behind by a deleted
    // or renamed macro belongs to nobody and is replaced, so the new macro
    // inherits nothing.
    static bool SaveNewMacroFile(std::u16string_view AMacroPath, std::u16string_view AMacroName,
                                 std::span<const TMACROKEYINFO> ACurrentMacros,
                                 TMacroFileError* AError = nullptr,
                                 bool* AOfCurrentMacro = nullptr);
    // Fills AMacroKeyInfo from the first 892 bytes of the file (a shorter
    // file fills only what it has). A missing or unreadable file leaves the
    // record as it is and gives false.
    static bool LoadMacroFromFile(const std::filesystem::path& AFileName,
                                  TMACROKEYINFO& AMacroKeyInfo);
    static bool IsValidMacroVersion(const TMACROKEYINFO& AMacroKeyInfo);

    // The file of a macro name in a macro folder. Only the name's last
    // component is ever used: separators and the other characters that cannot
    // stand in a file name become "_", so the path always stays inside the
    // folder. Ordinary names keep their spelling ("Jump" gives "Jump.macro").
    static std::filesystem::path MacroFileName(std::u16string_view AMacroPath,
                                               std::u16string_view AMacroName);
    static std::u16string SafeMacroFileBaseName(std::u16string_view AMacroName);

private:
    friend class TuiActionsClass;

    bool IsValid(int AIndex) const { return AIndex >= 0 && AIndex < MacroListCount(); }
    void RenumberMacros();
    void RebuildCurrentMacroAction(int AIndex);
    void SwapMacros(int AIndex, int ANeighbour);

    std::vector<TMACROKEYINFO> FMacroKeyInfoList;
    int FMacroListIndex = -1;
    static constexpr int FMaxMacroListCount = kMaxMacros;
    std::unique_ptr<TuiActionsClass> FCurrentMacroAction;
};

// The name of a macro record: up to its terminator or all 50 units.
std::u16string MacroName(const TMACROKEYINFO& AMacroKeyInfo);
