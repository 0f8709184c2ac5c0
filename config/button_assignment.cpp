// The button function menu of the main window: choosing a function for one
// of the eleven buttons, the macros under "Macro Keys" with the macro
// manager, the captions of the buttons, their hints and marker dots.
#include "config/menu/button_function_menu.h"
#include "config/menu/ui_menu_ex.h"
#include "config/message_dialogs.h"
#include "config/velkoran_gm_config_main.h"
#include "device/command_set.h"
#include "device/key_code.h"
#include "macro/hook_library.h"
#include "macro/macro_model.h"
#include "macro/ui/frm_combo.h"
#include "macro/ui/frm_fire.h"
#include "macro/ui/frm_macro.h"
#include "macro/ui/frm_single_key.h"
#include "profile/button_functions.h"
#include "profile/dm.h"
#include "profile/text_field.h"
#include "skin/buttons.h"
#include "skin/list_box.h"
#include "skin/picture.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <set>

namespace {

// Position of "Macro Keys" among the top-level items, counted from 1. Its subitem n has the menu
// ID 1400+n, so the Macro Manager is subitem 1 and the macros start at subitem 2.
constexpr int kMacroKeysItem = 14;    // "Macro Keys"
constexpr int kMacroManagerId = 1401; // its first subitem
// Macro k of the profile's list has ID 1402+k and is subitem k+2 of "Macro Keys". BuildMacroRecord
// and RelinkMacros keep FunctionID in step with this.
constexpr int kFirstMacroId = 1402;
constexpr int kLastMacroId = 1499;
// Catalogue row used for every macro assignment; RelinkMacros finds macro buttons by it.
constexpr int kMacroFunctionIndex = 13;
// Most distinct macros that the buttons may carry at once, as counted by CountAssignedMacros.
constexpr int kMacroLimit = 5;

// The first catalogue row whose menu item is `id`; `id` itself when none.
int FunctionIndexOfMenuID(int id) {
    // A menu ID that has no catalogue row is kept as the index itself, so callers can't tell a
    // miss from a real row unless they compare the result with kButtonFunctionCount.
    return FunctionIndexOfID(id).value_or(id);
}

// The menu item of a catalogue row, -1 outside the catalogue.
int MenuIDOfFunction(int index) {
    if (index < 0 || index >= kButtonFunctionCount)
        return -1;
    return ButtonFunctionTable[size_t(index)].FunctionID;
}

int macroCount(const TMACROKEYINFOLIST& list) {
    // A damaged count is clamped: below zero it gives 0, and above the array it gives the array
    // size, so loops bounded by it never read past MacroInfos.
    return std::clamp<int>(list.nMacroInfoCount, 0, int(std::size(list.MacroInfos)));
}

bool isMacroId(int id) {
    return id >= kFirstMacroId && id <= kLastMacroId;
}

} // namespace

// Builds the function menu once and wires it up. Each button's clicked signal captures its
// position in FConfigButtonSet as the tag, which BtnSet1Click stores for the later menu click. The
// event filter installed on every button is what lets eventFilter show the marker and hint on
// hover. The menu must exist before any button can be clicked, since BtnSet1Click opens uiMenuEx.
void TVelkoranGMConfigMain::CreateFunctionMenu() {
    uiMenuEx = new TuiMenuEx(this);
    uiMenuEx->setObjectName(QStringLiteral("uiMenuEx"));
    ApplyButtonFunctionMenuParams(*uiMenuEx);
    FillButtonFunctionMenu(*uiMenuEx);
    uiMenuEx->FunctionItemIndex = 0;
    uiMenuEx->OnItemsClick = [this](TuiMenuEx*, const QString&, quint32 id, void*, int) {
        uiMenuExItemsClick(id);
    };
    for (int tag = 0; tag < int(FConfigButtonSet.size()); ++tag) {
        velkoran::skin::Button* button = FConfigButtonSet[size_t(tag)];
        connect(button, &QAbstractButton::clicked, this, [this, tag] { BtnSet1Click(tag); });
        button->installEventFilter(this);
    }
}

// Creates the loader lazily, and only when no loader pointer was set. The owned loader looks in
// the program's folder, and FOwnHookLoader keeps it alive for as long as FHookLoader points at it.
velkoran::macro::HookLibraryLoader& TVelkoranGMConfigMain::HookLoader() {
    if (!FHookLoader) {
        FOwnHookLoader = std::make_unique<velkoran::macro::DynamicLibraryLoader>(
            QCoreApplication::applicationDirPath().toStdString());
        FHookLoader = FOwnHookLoader.get();
    }
    return *FHookLoader;
}

// Leaving the list box viewport clears its tooltip. Entering a config button shows its marker and
// refreshes its hint; leaving hides the marker. The event is always passed on to SkinWindow, and
// its result is returned, so no event is swallowed here.
bool TVelkoranGMConfigMain::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Leave && ListBoxMenu && Watched == ListBoxMenu->viewport())
        ListBoxMenu->setToolTip(QString());
    if (Event->type() == QEvent::Enter || Event->type() == QEvent::Leave) {
        for (int tag = 0; tag < int(FConfigButtonSet.size()); ++tag) {
            if (Watched != FConfigButtonSet[size_t(tag)])
                continue;
            const bool entering = Event->type() == QEvent::Enter;
            ShowButtonMarker(tag, entering);
            if (entering)
                UpdateButtonHint(tag);
            break;
        }
    }
    return SkinWindow::eventFilter(Watched, Event);
}

void TVelkoranGMConfigMain::BtnSet1Click(int Tag) {
    // Remembered until the menu reports a click; uiMenuExItemsClick and everything it calls write
    // to this button.
    FPlaceButtonTag = Tag;
    uiMenuEx->ShowMainMenu(FConfigButtonSet[size_t(Tag)], TuiMenuEx::Placement::Right);
}

void TVelkoranGMConfigMain::uiMenuExItemsClick(quint32 AMenuItemID) {
    const int id = int(AMenuItemID);
    // PlacingButtonTag is set only while the click is being handled and is reset to -1 before the
    // signal is emitted.
    PlacingButtonTag = FPlaceButtonTag;
    if (FPlaceButtonTag >= 0 && FPlaceButtonTag < int(FConfigButtonSet.size())) {
        const TBUTTONFUNCINFO old = FDM.FCurrentMouseConfigInfo.ButtonFuncInfo[FPlaceButtonTag];
        TBUTTONFUNCINFO result = old;
        AssignFunction(id, old, result);
        SettingsChanged = true;
        // Single key (12), combo key (13), fire key (16) and macros may be cancelled or refused.
        // For these, the caption is redrawn only when AssignedByDialog reports success. The Macro
        // Manager redraws all captions itself. Every other ID is redrawn without checking.
        const bool byDialog = id == 12 || id == 13 || id == 16 || isMacroId(id);
        if (id != kMacroManagerId && (!byDialog || AssignedByDialog))
            ShowButtonFunction(FPlaceButtonTag, id);
    }
    // Cleared here so that a later click never sees the success of an earlier dialog.
    AssignedByDialog = false;
    PlacingButtonTag = -1;
    SettingsChanged = true;
    emit functionChoiceProcessed(AMenuItemID);
}

void TVelkoranGMConfigMain::FinishAssignment(int Id, TBUTTONFUNCINFO& Work, TBUTTONFUNCINFO& New) {
    // The catalogue row comes from the menu ID. FunctionType is copied only when that row exists,
    // so an ID outside the catalogue keeps the type of the previous function.
    Work.FunctionIndex = uint16_t(FunctionIndexOfMenuID(Id));
    Work.FunctionID = Id;
    if (Work.FunctionIndex < kButtonFunctionCount)
        Work.FunctionType = ButtonFunctionTable[Work.FunctionIndex].FunctionType;
    New = Work;
    FDM.FCurrentMouseConfigInfo.ButtonFuncInfo[FPlaceButtonTag] = Work;
    // The edited config is written into the profile and then the caption is redrawn. The order
    // matters because the caption is looked up from the ID, not from the stored record.
    FDM.SaveBackToCurrentProfileInfo();
    ShowButtonFunction(FPlaceButtonTag, Id);
}

// Dispatches on the menu ID and works on a copy of Old. Every early return therefore leaves the
// stored button untouched. Only FinishAssignment, AssignMacro and RunMacroManager write the config
// back.
void TVelkoranGMConfigMain::AssignFunction(int Id, const TBUTTONFUNCINFO& Old,
                                           TBUTTONFUNCINFO& New) {
    TBUTTONFUNCINFO work = Old;
    if (Id >= 1 && Id <= 5) {
        work.FunctionGroup = 1;
    } else if (isMacroId(Id)) {
        AssignMacro(Id, work, New);
        return;
    } else if (Id >= 150101 && Id <= 150399) {
        // Shortcut presets: Id/100 picks the table and Id%100-1 picks the entry. For example,
        // 150203 gives table 1502 (advanced commands), entry 2.
        const int entry = Id % 100 - 1;
        bool known = false;
        if (Id / 100 == 1501) {
            known = GetBasicCommandPreset(entry, work.ComboKey);
            work.FunctionGroup = 3;
        } else if (Id / 100 == 1502) {
            known = GetAdvancedCommandPreset(entry, work.ComboKey);
            work.FunctionGroup = 3;
        } else if (Id / 100 == 1503) {
            known = GetMediaCommandPreset(entry, work.MediaKey);
            // Media presets are sent without modifiers, whatever the preset table returned.
            work.MediaKey.nModifier = 0;
            work.FunctionGroup = 10;
        }
        if (!known)
            return; // no such shortcut: nothing changes
    } else if (Id == 6 || Id == 7 || Id == 8 || Id == 11) {
        work.FunctionGroup = 0;
    } else if (Id == 9) {
        work.FunctionGroup = 9;
        work.WheelCode = 11;
        work.WheelValue = 255;
    } else if (Id == 10) {
        work.FunctionGroup = 9;
        work.WheelCode = 12;
        work.WheelValue = 1;
    } else if (Id == 12) {
        TSINGLEKEYINFO key = work.SingleKey;
        // The dialog edits a copy. Only a result of 1 commits it and sets AssignedByDialog;
        // anything else leaves the button as it was.
        if (ExecuteSingleKeyDialog(key, HookLoader(), this) != 1)
            return;
        AssignedByDialog = true;
        work.FunctionGroup = 8;
        work.SingleKey = key;
    } else if (Id == 13) {
        TCOMBOKEYINFO key = work.ComboKey;
        if (ExecuteComboKeyDialog(key, HookLoader(), this) != 1)
            return;
        AssignedByDialog = true;
        work.FunctionGroup = 3;
        work.ComboKey = key;
    } else if (Id == 16) {
        TFIREKEYINFO fire = work.FireKey;
        if (ExecuteFireKeyDialog(fire, this) != 1)
            return;
        AssignedByDialog = true;
        work.FunctionGroup = 5;
        work.FireKey = fire;
    } else if (Id == 17) {
        work.FunctionGroup = 10;
        // Clears the media key: a blank media function rather than a preset.
        work.MediaKey = THID_CODE_INFO{};
    } else if (Id == kMacroManagerId) {
        // The manager stores, saves and redraws captions on its own, so FinishAssignment is
        // skipped.
        RunMacroManager(work);
        return;
    } else {
        return; // items with subitems never report a click
    }
    FinishAssignment(Id, work, New);
}

// Builds a macro assignment from entry Index of the profile's list. nMacroIndex is overwritten
// with the list position because CountAssignedMacros and the menu IDs rely on it. Example: Index 2
// gives FunctionID 1404, which is subitem 4 of "Macro Keys". Index must lie within the list.
void TVelkoranGMConfigMain::BuildMacroRecord(TBUTTONFUNCINFO& Work, int Index) const {
    Work.FunctionIndex = uint16_t(FunctionIndexOfMenuID(kMacroKeysItem));
    Work.FunctionGroup = 4;
    Work.FunctionID = kFirstMacroId + Index;
    Work.MacroKey = FDM.FCurrentProfileInfo.MacroKeyInfoList.MacroInfos[Index];
    Work.MacroKey.nMacroIndex = uint16_t(Index);
    Work.FunctionType = ButtonFunctionTable[kMacroFunctionIndex].FunctionType;
}

void TVelkoranGMConfigMain::ShowMacroLimitWarning() {
    ShowMessageDialog(tr("Warning!"), tr("You can assign macros to buttons shall not exceed 5 ."),
                      QString(), velkoran::skin::MessageDialog::Icon::Warning);
}

void TVelkoranGMConfigMain::AssignMacro(int Id, TBUTTONFUNCINFO& Work, TBUTTONFUNCINFO& New) {
    // isMacroId guarantees Id >= 1402, so k is never negative; only the upper end needs checking.
    const int k = Id - kFirstMacroId;
    // An item is only there for a macro of the list; guard a stale ID.
    if (k >= macroCount(FDM.FCurrentProfileInfo.MacroKeyInfoList))
        return;
    TBUTTONFUNCINFO& stored = FDM.FCurrentMouseConfigInfo.ButtonFuncInfo[FPlaceButtonTag];
    const TBUTTONFUNCINFO remembered = stored;
    FCurrentMacro = k;
    BuildMacroRecord(Work, k);
    // Written tentatively so that CountAssignedMacros sees this button's new macro. Example: five
    // buttons hold macros 0 to 4. Picking macro 5 for a sixth button counts six and is reverted,
    // while picking macro 0 again still counts five and is kept.
    stored = Work;
    if (CountAssignedMacros() <= kMacroLimit) {
        AssignedByDialog = true;
        stored = Work;
        New = Work;
        FDM.SaveBackToCurrentProfileInfo();
        ShowButtonFunction(FPlaceButtonTag, Id);
    } else {
        // Restores the button's previous function; nothing is saved, and AssignedByDialog stays
        // false, so the caption is not redrawn.
        stored = remembered;
        ShowMacroLimitWarning();
    }
}

void TVelkoranGMConfigMain::RunMacroManager(TBUTTONFUNCINFO& Work) {
    // Preselects the macro the button already carries, found by name. A button without a macro
    // name gives -1.
    FCurrentMacro = FindMacroByName(fieldText(Work.MacroKey.szMacroName));
    TMACROKEYINFOLIST list = FDM.FCurrentProfileInfo.MacroKeyInfoList;
    // The macro folder is taken from the profile settings only when the current profile index is
    // valid; otherwise the previous CurrentMacroPath is reused.
    if (FDM.IsProfileIndexInRange(FDM.FCurrentProfileIndex))
        CurrentMacroPath = QString::fromStdU16String(fieldText(
            FDM.FProfileSettingGroup.ProfileSettingList[FDM.FCurrentProfileIndex].MacroPath));
    bool needUpdate = false;
    const int result = ExecuteMacroEditor(list, FCurrentMacro, CurrentMacroPath.toStdU16String(),
                                          needUpdate, FDM, HookLoader(), this);
    // The editor may report a needed update even when it is not accepted. Either case leads to the
    // relinking below; with neither, nothing is touched.
    bool changed = needUpdate;
    if (result == 1) {
        FDM.FCurrentProfileInfo.MacroKeyInfoList = list;
        changed = true;
    }
    if (!changed)
        return;

    TBUTTONFUNCINFO& stored = FDM.FCurrentMouseConfigInfo.ButtonFuncInfo[FPlaceButtonTag];
    const TBUTTONFUNCINFO remembered = stored;
    AssignedByDialog = true;
    const int count = macroCount(FDM.FCurrentProfileInfo.MacroKeyInfoList);
    // The selection is checked against the list as it is after the editor ran. No valid selection
    // leaves the button disabled instead of pointing at a macro that may be gone.
    if (FCurrentMacro < 0 || FCurrentMacro >= count) {
        SetButtonDisabled(stored);
        FDM.SaveBackToCurrentProfileInfo();
    } else {
        BuildMacroRecord(Work, FCurrentMacro);
        stored = Work;
        if (CountAssignedMacros() <= kMacroLimit) {
            FDM.SaveBackToCurrentProfileInfo();
        } else {
            // Over the limit: the button keeps its old function, but the list changes already
            // stored above still apply.
            stored = remembered;
            ShowMacroLimitWarning();
        }
    }
    // The list changed in every case: the submenu and the other buttons'
    // macros follow it, also when this button kept its function.
    RebuildMacroMenu();
    // Relinking can change or disable other buttons, so the profile is saved again and every
    // caption is redrawn afterwards.
    RelinkMacros();
    FDM.SaveBackToCurrentProfileInfo();
    ShowAllButtonFunctions();
}

// Re-attaches each macro button to the current list by macro name, because deleting or reordering
// macros shifts positions. Example: a button holds "Fire" at position 3; after macro 1 is deleted,
// "Fire" is at 2, so nMacroIndex becomes 2 and FunctionID becomes 1404. A name no longer in the
// list disables the button. Only ButtonCount entries are visited, clamped to the array.
void TVelkoranGMConfigMain::RelinkMacros() {
    const TuiMacroClass macros(FDM.FCurrentProfileInfo.MacroKeyInfoList);
    TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    const int count = std::clamp<int>(c.ButtonCount, 0, int(std::size(c.ButtonFuncInfo)));
    for (int i = 0; i < count; ++i) {
        TBUTTONFUNCINFO& b = c.ButtonFuncInfo[i];
        if (b.FunctionIndex != kMacroFunctionIndex)
            continue;
        const int j = macros.IndexOfMacroName(fieldText(b.MacroKey.szMacroName));
        if (j >= 0 && j < int(std::size(FDM.FCurrentProfileInfo.MacroKeyInfoList.MacroInfos))) {
            b.MacroKey = macros.Macros()[size_t(j)];
            b.MacroKey.nMacroIndex = uint16_t(j);
            b.FunctionID = kFirstMacroId + j;
        } else {
            SetButtonDisabled(b);
        }
    }
}

void TVelkoranGMConfigMain::RebuildMacroMenu() {
    // Items() is indexed from 0, hence kMacroKeysItem - 1.
    TuiMenuItemsEx& items = uiMenuEx->Items().Items(kMacroKeysItem - 1).SubItems();
    items.Clear();
    // The manager is always first, so macro k lands at subitem k+2, matching ID 1402+k as decoded
    // by ShowButtonFunction.
    items.Add(QStringLiteral(QT_TRANSLATE_NOOP("TuiMenuEx", "Macro Manager")));
    const TMACROKEYINFOLIST& list = FDM.FCurrentProfileInfo.MacroKeyInfoList;
    for (int k = 0; k < macroCount(list); ++k) {
        items.Add(QStringLiteral("Macro<%1>")
                      .arg(QString::fromStdU16String(fieldText(list.MacroInfos[k].szMacroName))));
    }
}

// An empty name never matches. With duplicate names, the first position wins.
int TVelkoranGMConfigMain::FindMacroByName(const std::u16string& Name) const {
    if (Name.empty())
        return -1;
    const TMACROKEYINFOLIST& list = FDM.FCurrentProfileInfo.MacroKeyInfoList;
    for (int k = 0; k < macroCount(list); ++k) {
        if (fieldText(list.MacroInfos[k].szMacroName) == Name)
            return k;
    }
    return -1;
}

// Counts distinct macro positions among the buttons whose group is 4, so two buttons sharing one
// macro count once. Example: positions 0, 0 and 3 give 2.
int TVelkoranGMConfigMain::CountAssignedMacros() const {
    std::set<int> macros;
    for (int i = 0; i < int(FConfigButtonSet.size()); ++i) {
        const TBUTTONFUNCINFO& b = FDM.FCurrentMouseConfigInfo.ButtonFuncInfo[i];
        if (b.FunctionGroup == 4)
            macros.insert(b.MacroKey.nMacroIndex);
    }
    return int(macros.size());
}

void TVelkoranGMConfigMain::ShowButtonFunction(int Button, int Id) {
    if (Button < 0 || Button >= int(FConfigButtonSet.size()))
        return;
    // Items are counted from 1 and looked up by position.
    const TuiMenuItemEx* item = nullptr;
    auto at = [](const TuiMenuItemsEx& items, int n) -> const TuiMenuItemEx* {
        return n >= 1 && n <= items.Count() ? &items.Items(n - 1) : nullptr;
    };
    const TuiMenuItemsEx& top = uiMenuEx->Items();
    // IDs encode the menu path in base 100, each level counted from 1. Example: 1403 is item 14,
    // subitem 3; 150203 is item 15, subitem 2, subitem 3. Any part out of range, or an ID of 0 or
    // below, gives an empty caption.
    if (Id >= 1 && Id <= 99) {
        item = at(top, Id);
    } else if (Id >= 100 && Id <= 9999) {
        if (const TuiMenuItemEx* parent = at(top, Id / 100))
            item = at(parent->SubItems(), Id % 100);
    } else if (Id >= 10000 && Id <= 999999) {
        if (const TuiMenuItemEx* parent = at(top, Id / 10000))
            if (const TuiMenuItemEx* group = at(parent->SubItems(), (Id % 10000) / 100))
                item = at(group->SubItems(), Id % 100);
    }
    // Captions are stored untranslated and translated in the "TuiMenuEx" context here.
    const QString caption =
        item ? QCoreApplication::translate("TuiMenuEx", item->Caption.toUtf8().constData())
             : QString();
    velkoran::skin::Button* button = FConfigButtonSet[size_t(Button)];
    button->setText(caption);
    // Buttons are numbered from 1 for screen readers.
    button->setAccessibleName(tr("Button %1: %2").arg(Button + 1).arg(caption));
}

void TVelkoranGMConfigMain::ShowAllButtonFunctions() {
    const TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    const int count = std::clamp<int>(c.ButtonCount, 0, int(FConfigButtonSet.size()));
    for (int i = 0; i < count; ++i) {
        const TBUTTONFUNCINFO& b = c.ButtonFuncInfo[i];
        int id = b.FunctionID;
        // Records without a stored menu ID fall back to the menu ID of their catalogue row; -1 for
        // a row outside the catalogue gives an empty caption.
        if (id == 0)
            id = MenuIDOfFunction(b.FunctionIndex);
        ShowButtonFunction(i, id);
    }
}

void TVelkoranGMConfigMain::UpdateButtonHint(int Tag) {
    if (Tag < 0 || Tag >= int(FConfigButtonSet.size()))
        return;
    const TBUTTONFUNCINFO& b = FDM.FCurrentMouseConfigInfo.ButtonFuncInfo[Tag];
    std::u16string hint;
    // Row 11 shows one key, and row 12 shows the modifiers followed by the first key. The second
    // key is appended after "+" only when it has a description. Every other function gets an empty
    // hint, which clears the tooltip.
    if (b.FunctionIndex == 11) {
        hint = VKToKeyDescription(b.SingleKey.nKeyValue1, b.SingleKey.nKey1Extended);
    } else if (b.FunctionIndex == 12) {
        hint = ModifierText(uint8_t(b.ComboKey.nModifier));
        hint += VKToKeyDescription(b.ComboKey.nKeyValue1, b.ComboKey.nKey1Extended);
        const std::u16string second =
            VKToKeyDescription(b.ComboKey.nKeyValue2, b.ComboKey.nKey2Extended);
        if (!second.empty())
            hint += u"+" + second;
    }
    FConfigButtonSet[size_t(Tag)]->setToolTip(QString::fromStdU16String(hint));
}

void TVelkoranGMConfigMain::ShowButtonMarker(int Tag, bool Visible) {
    // A missing marker picture or a tag beyond Ellipses is ignored.
    if (Tag < 0 || Tag >= int(Ellipses.size()) || !Ellipses[size_t(Tag)])
        return;
    Ellipses[size_t(Tag)]->setVisible(Visible);
}
