// TFrmMacro, "Macro Manager": creates, names, orders, records and edits the
// keyboard macros of the current profile. All editing goes through the
// macro model (FMacroClass); recording goes through the window's own
// keyboard hook (uiHook1).
#pragma once

#include "macro/hook.h"
#include "macro/macro_model.h"
#include "macro/ui/capture_support.h"
#include "macro/ui/macro_list_models.h"
#include "skin/skin_window.h"

#include <memory>
#include <string>

class QLineEdit;
class TDM;
class TuiMenuEx;

namespace velkoran::skin {
class Button;
class Label;
class ListBox;
class NumberBox;
class Picture;
class PictureButton;
class StateButton;
} // namespace velkoran::skin

class TFrmMacro : public velkoran::skin::SkinDialog {
    Q_OBJECT
public:
    // AApplyTarget is the macro list of the current profile held by the
    // profile manager: APPLY copies the edited list into it.
    TFrmMacro(velkoran::macro::HookLibraryLoader& ALoader, TMACROKEYINFOLIST& AApplyTarget,
              QWidget* parent = nullptr);
    ~TFrmMacro() override;

    TuiMacroClass FMacroClass;
    std::u16string FMacroPath;
    bool FNeedUpdate = false;

    enum class TRecordMode { Anew, InsertAfter };
    bool IsRecording() const { return FRecording; }
    TRecordMode RecordMode() const { return FRecordMode; }
    TuiHook& uiHook() { return *uiHook1; }

    void ShowMacroList();
    void ShowMacroActions(const TMACROKEYINFO& AMacroKeyInfo);

    // Controls by their form names.
    velkoran::skin::ListBox* ListBoxMacroList = nullptr;
    QLineEdit* TextBoxSelectedMacroName = nullptr;
    velkoran::skin::Picture* IMGMACROLISTSCROLLUP = nullptr;
    velkoran::skin::Picture* IMGMACROLISTSCROLLDOWN = nullptr;
    velkoran::skin::PictureButton* BSBTNNEWMACRO = nullptr;
    velkoran::skin::PictureButton* BSBTNDELETEMACRO = nullptr;
    velkoran::skin::ListBox* ListBoxMacroKey = nullptr;
    velkoran::skin::NumberBox* DELAYEDIT = nullptr;
    velkoran::skin::Label* LabelAllDelayTime = nullptr;
    velkoran::skin::StateButton* BtnMacroStart = nullptr;
    velkoran::skin::StateButton* BtnMacroStop = nullptr;
    velkoran::skin::StateButton* BtnAutoDelay = nullptr;
    velkoran::skin::StateButton* BtnCustomDelay = nullptr;
    velkoran::skin::NumberBox* NumBoxDelay = nullptr;
    velkoran::skin::StateButton* BtnMacroLoop = nullptr;
    velkoran::skin::NumberBox* BoxMacroLoop = nullptr;
    velkoran::skin::Button* BtnOK = nullptr;
    velkoran::skin::Button* BTNAPPLY = nullptr;
    velkoran::skin::Button* BtnCANCEL = nullptr;
    velkoran::skin::PictureButton* BtnClose = nullptr;
    velkoran::skin::PictureButton* BtnMin = nullptr;
    // The macro list menu ("Rename", "Up", "Down": IDs 1 to 3) and the action
    // list menu ("Insert" .. "Paste": IDs 1 to 7), opened at the mouse.
    TuiMenuEx* uiMenuMacro = nullptr;
    TuiMenuEx* uiMenuMacroList = nullptr;

    velkoran::macro_ui::MacroListModel* MacroListModel() const { return FMacroListModel; }
    velkoran::macro_ui::MacroActionListModel* ActionListModel() const { return FActionModel; }

    // Menu items as the two menus report them.
    void uiMenuMacroItemsClick(quint32 AItemID);
    void uiMenuMacroListItemsClick(quint32 AItemID);

public slots:
    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ListBoxMacroListChange(int ARow);
    void ListBoxMacroListClick(int ARow);
    void ListBoxMacroKeyChange(int ARow);
    void BtnMacroStartMouseUp(int ATag);
    void StartRecording(TRecordMode AMode);
    void SetEditingEnabled(bool AEnabled);
    void OnRecordKeyboardMacroKeyEx(int AState, uint32_t ATotalTime, const QString& AKeyName);
    void OnStopRecordKeyboardMacroKey(const TMacroKeyList& AList);
    void RefreshCurrentMacro();
    void SelectActionRow();
    void BSBTNNEWMACROClick();
    void BSBTNDELETEMACROClick();
    void BeginRename(int ARow);
    void EndRename(bool ACommit);
    void BeginDelayEdit(int ARow);
    void EndDelayEdit(bool ACommit);
    void StoreLoopValue();
    bool AnyMacroWithErrors() const;
    void BtnOKClick();
    void BTNAPPLYClick();
    void BtnCANCELClick();
    void BtnMinClick();

    velkoran::macro_ui::QtHookHost FHost;
    std::unique_ptr<TuiHook> uiHook1;
    TMACROKEYINFOLIST& FApplyTarget;
    // The list the caller handed in: OK fills a copy of it for the files.
    const TMACROKEYINFOLIST* FCallerList = nullptr;
    friend int ExecuteMacroEditor(TMACROKEYINFOLIST&, int&, std::u16string_view, bool&,
                                  TMACROKEYINFOLIST&, velkoran::macro::HookLibraryLoader&,
                                  QWidget*);
    velkoran::macro_ui::MacroListModel* FMacroListModel = nullptr;
    velkoran::macro_ui::MacroActionListModel* FActionModel = nullptr;

    bool FRecording = false;
    TRecordMode FRecordMode = TRecordMode::Anew;
    int FNewPosition = 0;    // where the next live row goes, recording anew
    int FInsertPosition = 0; // the selected row, recording insert-after
    int FLivePosition = 0;
    bool FDiscardRecording = false;
    int FMenuRow = -1; // the macro row selected when its menu opened
    bool FFilling = false;
    bool FRenaming = false;
    int FRenameRow = -1;
    int FDelayEditAction = -1;
    bool FEndingDelayEdit = false;
};

// Opens the editor on a copy of the macro list and selects AMacroIndex (an
// invalid index leaves the first macro current). On OK the edited list and
// the selected macro come back, and the macro files have been written into
// AMacroPath. ANeedUpdate tells whether APPLY put the edited list into
// AApplyTarget (the current profile's macro list) meanwhile.
int ExecuteMacroEditor(TMACROKEYINFOLIST& AMacroKeyInfoList, int& AMacroIndex,
                       std::u16string_view AMacroPath, bool& ANeedUpdate,
                       TMACROKEYINFOLIST& AApplyTarget, velkoran::macro::HookLibraryLoader& ALoader,
                       QWidget* AParent = nullptr);
// The same with the profile manager's current profile as the APPLY target.
int ExecuteMacroEditor(TMACROKEYINFOLIST& AMacroKeyInfoList, int& AMacroIndex,
                       std::u16string_view AMacroPath, bool& ANeedUpdate, TDM& ADM,
                       velkoran::macro::HookLibraryLoader& ALoader, QWidget* AParent = nullptr);
