/*
 * Runs the Macro Manager. FMacroClass holds the working copy of the caller's macro list,
 * MacroListModel shows its macros, MacroActionListModel shows the actions of the current one, and
 * TuiHook records key actions. While recording, each hook report adds a display-only row. When the
 * recorder stops, the recorded list is converted by RecordingToMacroKeyInfo and either replaces
 * the current macro's actions or is inserted after the current action. FFilling is set while the
 * views are refilled, so the change and toggle handlers do not write back into FMacroClass. OK
 * writes the macro files and then closes, APPLY copies the list into the apply target, and CANCEL
 * asks before leaving.
 */
#include "macro/ui/frm_macro.h"

#include "config/menu/ui_menu_ex.h"
#include "macro/ui/dlg_leave_macro_no_saving.h"
#include "macro/ui/dlg_leave_macro_with_errors.h"
#include "macro/ui/frm_creat.h"
#include "macro/ui/recording_conversion.h"
#include "profile/dm.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/list_box.h"
#include "skin/message_dialog.h"
#include "skin/number_box.h"
#include "skin/picture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QtGlobal>

using namespace velkoran::macro_ui;
using velkoran::skin::Button;
using velkoran::skin::Label;
using velkoran::skin::ListBox;
using velkoran::skin::NumberBox;
using velkoran::skin::Picture;
using velkoran::skin::PictureButton;
using velkoran::skin::StateButton;

namespace {

// Applies to live rows only: a gap of this many milliseconds or more between two key reports gets
// no delay row while recording. The stored delays come from the conversion when recording stops.
constexpr int kLiveRowDelayLimit = 10000;

// Items of the macro list menu and of the action list menu, in ID order.
const char* const kMacroMenuItems[] = {
    QT_TRANSLATE_NOOP("TuiMenuEx", "Rename"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Up"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Down"),
};
// uiMenuMacroListItemsClick takes ID 1 as Insert through 7 as Paste, and uiMenuMacroItemsClick
// takes ID 1 as Rename through 3 as Down, matching the order of these arrays.
const char* const kActionMenuItems[] = {
    QT_TRANSLATE_NOOP("TuiMenuEx", "Insert"), QT_TRANSLATE_NOOP("TuiMenuEx", "Delete"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Up"),     QT_TRANSLATE_NOOP("TuiMenuEx", "Down"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Copy"),   QT_TRANSLATE_NOOP("TuiMenuEx", "Cut"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Paste"),
};

StateButton* makeCheck(const QString& text, const QString& name, QWidget* parent) {
    auto* check = new StateButton(parent);
    check->setObjectName(name);
    check->setText(text);
    return check;
}

} // namespace

// The hook host gets the parent as the owner of its error message. The hook is made after
// BuildControls because its callbacks touch the controls. Of each live report only the state,
// total time and key text are used; the other arguments are ignored.
TFrmMacro::TFrmMacro(velkoran::macro::HookLibraryLoader& ALoader, TMACROKEYINFOLIST& AApplyTarget,
                     QWidget* parent)
    : SkinDialog(parent), FHost(parent), FApplyTarget(AApplyTarget) {
    setObjectName(QStringLiteral("FrmMacro"));
    setWindowTitle(tr("Macro Manager"));
    setClientSize(QSize(764, 648));
    BuildControls();
    // Without the hook library its message comes when the window opens;
    // recording then records nothing.
    uiHook1 = std::make_unique<TuiHook>(ALoader, FHost);
    uiHook1->OnRecordKeyboardMacroKeyEx = [this](int, int, int AState, int, double,
                                                 uint32_t TotalTime,
                                                 const std::u16string& MacroKeyString,
                                                 const std::u16string&, const TMacroKeyList&) {
        OnRecordKeyboardMacroKeyEx(AState, TotalTime, QString::fromStdU16String(MacroKeyString));
    };
    uiHook1->OnStopRecordKeyboardMacroKey = [this](const TMacroKeyList& AList) {
        OnStopRecordKeyboardMacroKey(AList);
    };
}

// The discard flag is set and both callbacks are cleared before stopping, so the stop does not run
// OnStopRecordKeyboardMacroKey on a form that is being destroyed.
TFrmMacro::~TFrmMacro() {
    FDiscardRecording = true;
    uiHook1->OnStopRecordKeyboardMacroKey = nullptr;
    uiHook1->OnRecordKeyboardMacroKeyEx = nullptr;
    uiHook1->StopRecordKeyboardMacroKeyEx();
}

void TFrmMacro::BuildControls() {
    auto* title = new Label(tr("Macro Manager"), Label::Kind::Title, this);
    title->setObjectName(QStringLiteral("LabelTitle"));
    title->setGeometry(24, 10, 400, 30);
    BtnMin = velkoran::skin::createMinimizeButton(this);
    BtnMin->setObjectName(QStringLiteral("BtnMin"));
    BtnMin->setGeometry(764 - 72, 10, 26, 26);
    BtnClose = velkoran::skin::createCloseButton(this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setGeometry(764 - 40, 10, 26, 26);

    // The macros.
    auto* macroCaption = new Label(tr("Marco Name :"), Label::Kind::Caption, this);
    macroCaption->setGeometry(24, 52, 180, 24);
    IMGMACROLISTSCROLLUP = new Picture(QStringLiteral("arrow-up"), this);
    IMGMACROLISTSCROLLUP->setObjectName(QStringLiteral("IMGMACROLISTSCROLLUP"));
    IMGMACROLISTSCROLLUP->setAccessibleName(tr("Scroll up"));
    IMGMACROLISTSCROLLUP->setActivatable(true);
    IMGMACROLISTSCROLLUP->setGeometry(236, 54, 20, 20);
    ListBoxMacroList = new ListBox(this);
    ListBoxMacroList->setObjectName(QStringLiteral("ListBoxMacroList"));
    ListBoxMacroList->setAccessibleName(tr("Marco Name :"));
    ListBoxMacroList->setGeometry(24, 80, 232, 320);
    ListBoxMacroList->setRowHeight(30);
    ListBoxMacroList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    IMGMACROLISTSCROLLDOWN = new Picture(QStringLiteral("arrow-down"), this);
    IMGMACROLISTSCROLLDOWN->setObjectName(QStringLiteral("IMGMACROLISTSCROLLDOWN"));
    IMGMACROLISTSCROLLDOWN->setAccessibleName(tr("Scroll down"));
    IMGMACROLISTSCROLLDOWN->setActivatable(true);
    IMGMACROLISTSCROLLDOWN->setGeometry(236, 404, 20, 20);
    auto* selectCaption = new Label(tr("SELECT :"), Label::Kind::Caption, this);
    selectCaption->setGeometry(24, 436, 80, 30);
    TextBoxSelectedMacroName = new QLineEdit(this);
    TextBoxSelectedMacroName->setObjectName(QStringLiteral("TextBoxSelectedMacroName"));
    TextBoxSelectedMacroName->setAccessibleName(tr("SELECT :"));
    TextBoxSelectedMacroName->setGeometry(104, 436, 152, 30);
    TextBoxSelectedMacroName->setEnabled(false);
    selectCaption->setBuddy(TextBoxSelectedMacroName);
    BSBTNNEWMACRO = new PictureButton(this);
    BSBTNNEWMACRO->setObjectName(QStringLiteral("BSBTNNEWMACRO"));
    BSBTNNEWMACRO->setText(tr("New"));
    BSBTNNEWMACRO->setGeometry(24, 480, 110, 34);
    BSBTNDELETEMACRO = new PictureButton(this);
    BSBTNDELETEMACRO->setObjectName(QStringLiteral("BSBTNDELETEMACRO"));
    BSBTNDELETEMACRO->setText(tr("Delete"));
    BSBTNDELETEMACRO->setGeometry(146, 480, 110, 34);
    BSBTNDELETEMACRO->setEnabled(false);

    // The actions of the current macro.
    auto* actionCaption = new Label(tr("Macro Action Editor :"), Label::Kind::Caption, this);
    actionCaption->setGeometry(288, 52, 300, 24);
    auto* status = new Label(tr("Status"), Label::Kind::Hint, this);
    status->setGeometry(292, 78, 60, 20);
    auto* button = new Label(tr("Button"), Label::Kind::Hint, this);
    button->setGeometry(352, 78, 200, 20);
    auto* elapsed = new Label(tr("Elapsed time (ms)"), Label::Kind::Hint, this);
    elapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    elapsed->setGeometry(560, 78, 176, 20);
    ListBoxMacroKey = new ListBox(this);
    ListBoxMacroKey->setObjectName(QStringLiteral("ListBoxMacroKey"));
    ListBoxMacroKey->setAccessibleName(tr("Macro Action Editor :"));
    ListBoxMacroKey->setGeometry(288, 100, 452, 300);
    ListBoxMacroKey->setRowHeight(26);
    ListBoxMacroKey->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The box is a child of the list's viewport, so the row rectangles from visualRect place it
    // directly in viewport coordinates.
    DELAYEDIT = new NumberBox(ListBoxMacroKey->viewport());
    DELAYEDIT->setObjectName(QStringLiteral("DELAYEDIT"));
    DELAYEDIT->setAccessibleName(tr("Elapsed time (ms)"));
    // This is the same range as the clamp in EndDelayEdit.
    DELAYEDIT->setRange(10, 65535);
    DELAYEDIT->hide();
    auto* total = new Label(tr("Total elapsed time"), Label::Kind::Text, this);
    total->setGeometry(288, 410, 150, 28);
    LabelAllDelayTime = new Label(QStringLiteral("0"), Label::Kind::Value, this);
    LabelAllDelayTime->setObjectName(QStringLiteral("LabelAllDelayTime"));
    LabelAllDelayTime->setGeometry(440, 410, 120, 28);
    BtnMacroStart = new StateButton(this);
    BtnMacroStart->setObjectName(QStringLiteral("BtnMacroStart"));
    // The Tag tells BtnMacroStartMouseUp which button was clicked: 0 starts and 1 stops.
    BtnMacroStart->setProperty("Tag", 0);
    BtnMacroStart->setText(tr("Record"));
    BtnMacroStart->setGeometry(576, 408, 78, 32);
    BtnMacroStop = new StateButton(this);
    BtnMacroStop->setObjectName(QStringLiteral("BtnMacroStop"));
    BtnMacroStop->setProperty("Tag", 1);
    BtnMacroStop->setText(tr("Stop"));
    BtnMacroStop->setGeometry(662, 408, 78, 32);
    BtnMacroStop->setEnabled(false);

    // Options.
    auto* options = new Label(tr("Options :"), Label::Kind::Caption, this);
    options->setGeometry(288, 452, 200, 24);
    BtnAutoDelay =
        makeCheck(tr("Record delays between key commands ."), QStringLiteral("BtnAutoDelay"), this);
    BtnAutoDelay->setGeometry(288, 480, 320, 28);
    BtnAutoDelay->setPressed(true);
    BtnCustomDelay = makeCheck(tr("Insert default delay"), QStringLiteral("BtnCustomDelay"), this);
    BtnCustomDelay->setGeometry(288, 512, 220, 28);
    NumBoxDelay = new NumberBox(this);
    NumBoxDelay->setObjectName(QStringLiteral("NumBoxDelay"));
    NumBoxDelay->setAccessibleName(tr("Insert default delay"));
    NumBoxDelay->setRange(10, 65535);
    NumBoxDelay->setValue(10);
    NumBoxDelay->setEnabled(false);
    NumBoxDelay->setGeometry(520, 512, 100, 28);
    BtnMacroLoop = makeCheck(tr("Repeat the macro"), QStringLiteral("BtnMacroLoop"), this);
    BtnMacroLoop->setGeometry(288, 544, 220, 28);
    BoxMacroLoop = new NumberBox(this);
    BoxMacroLoop->setObjectName(QStringLiteral("BoxMacroLoop"));
    BoxMacroLoop->setAccessibleName(tr("Repeat the macro"));
    // 0 stands for no repeat; a macro with loops shows 1 to 255.
    BoxMacroLoop->setRange(0, 255);
    BoxMacroLoop->setValue(1);
    BoxMacroLoop->setEnabled(false);
    BoxMacroLoop->setToolTip(tr("Number of loops (1-255)"));
    BoxMacroLoop->setGeometry(520, 544, 100, 28);

    BtnOK = new Button(tr("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setGeometry(764 - 348, 648 - 52, 100, 34);
    BtnOK->setAutoDefault(false);
    BTNAPPLY = new Button(tr("APPLY"), this);
    BTNAPPLY->setObjectName(QStringLiteral("BTNAPPLY"));
    BTNAPPLY->setAccent(true);
    BTNAPPLY->setGeometry(764 - 236, 648 - 52, 100, 34);
    BTNAPPLY->setAutoDefault(false);
    BtnCANCEL = new Button(tr("CANCEL"), this);
    BtnCANCEL->setObjectName(QStringLiteral("BtnCANCEL"));
    BtnCANCEL->setGeometry(764 - 124, 648 - 52, 100, 34);
    BtnCANCEL->setAutoDefault(false);

    // The menus translate their captions when they draw the rows.
    uiMenuMacro = new TuiMenuEx(this);
    uiMenuMacro->setObjectName(QStringLiteral("uiMenuMacro"));
    for (const char* caption : kMacroMenuItems)
        uiMenuMacro->Items().Add(QString::fromLatin1(caption));
    uiMenuMacroList = new TuiMenuEx(this);
    uiMenuMacroList->setObjectName(QStringLiteral("uiMenuMacroList"));
    for (const char* caption : kActionMenuItems)
        uiMenuMacroList->Items().Add(QString::fromLatin1(caption));

    // The macro list model is built on FMacroClass, and ShowMacroList reloads it after every
    // change to the list.
    FMacroListModel = new velkoran::macro_ui::MacroListModel(FMacroClass, this);
    ListBoxMacroList->setModel(FMacroListModel);
    FActionModel = new MacroActionListModel(this);
    ListBoxMacroKey->setModel(FActionModel);

    connect(ListBoxMacroList, &ListBox::currentRowChanged, this,
            &TFrmMacro::ListBoxMacroListChange);
    connect(ListBoxMacroList, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { ListBoxMacroListClick(index.row()); });
    connect(ListBoxMacroKey, &ListBox::currentRowChanged, this, &TFrmMacro::ListBoxMacroKeyChange);
    // The viewport filters catch double clicks and right clicks on the rows. The text box filter
    // handles Enter and focus loss while renaming.
    ListBoxMacroList->viewport()->installEventFilter(this);
    ListBoxMacroKey->viewport()->installEventFilter(this);
    TextBoxSelectedMacroName->installEventFilter(this);
    // Because the list scrolls per pixel, one arrow click moves it by one row height, 30 pixels.
    connect(IMGMACROLISTSCROLLUP, &Picture::clicked, this, [this] {
        ListBoxMacroList->verticalScrollBar()->setValue(
            ListBoxMacroList->verticalScrollBar()->value() - ListBoxMacroList->rowHeight());
    });
    // Keyboard activation of an arrow is forwarded to clicked, so it scrolls the same way.
    connect(IMGMACROLISTSCROLLUP, &Picture::activated, IMGMACROLISTSCROLLUP, &Picture::clicked);
    connect(IMGMACROLISTSCROLLDOWN, &Picture::clicked, this, [this] {
        ListBoxMacroList->verticalScrollBar()->setValue(
            ListBoxMacroList->verticalScrollBar()->value() + ListBoxMacroList->rowHeight());
    });
    connect(IMGMACROLISTSCROLLDOWN, &Picture::activated, IMGMACROLISTSCROLLDOWN, &Picture::clicked);
    connect(BSBTNNEWMACRO, &QAbstractButton::clicked, this, &TFrmMacro::BSBTNNEWMACROClick);
    connect(BSBTNDELETEMACRO, &QAbstractButton::clicked, this, &TFrmMacro::BSBTNDELETEMACROClick);
    for (StateButton* b : {BtnMacroStart, BtnMacroStop})
        connect(b, &QAbstractButton::clicked, this,
                [this, b] { BtnMacroStartMouseUp(b->property("Tag").toInt()); });
    // Enter keeps the edited delay; leaving the box drops it.
    connect(DELAYEDIT, &NumberBox::keyReleased, this, [this](int key) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            EndDelayEdit(true);
    });
    connect(DELAYEDIT, &NumberBox::focusLeft, this, [this] { EndDelayEdit(false); });
    // Default delays are inserted only while delays are recorded. Switching recording off also
    // switches the default delay off, and switching the default delay on switches recording on.
    connect(BtnAutoDelay, &QAbstractButton::toggled, this, [this](bool checked) {
        if (!checked) {
            BtnCustomDelay->setPressed(false);
            NumBoxDelay->setEnabled(false);
        }
    });
    connect(BtnCustomDelay, &QAbstractButton::toggled, this, [this](bool checked) {
        NumBoxDelay->setEnabled(checked);
        if (checked)
            BtnAutoDelay->setPressed(true);
    });
    connect(BtnMacroLoop, &QAbstractButton::toggled, this, [this](bool checked) {
        // This is skipped while a macro is being shown, so showing it does not write its value
        // back.
        if (FFilling)
            return;
        BoxMacroLoop->setEnabled(checked);
        {
            // The blocker stops the value change from storing a second time; the value is stored
            // once just below.
            const QSignalBlocker block(BoxMacroLoop);
            BoxMacroLoop->setValue(checked ? 1 : 0);
        }
        StoreLoopValue();
    });
    connect(BoxMacroLoop, &QSpinBox::valueChanged, this, [this] {
        if (!FFilling)
            StoreLoopValue();
    });
    uiMenuMacro->OnItemsClick = [this](TuiMenuEx*, const QString&, quint32 AItemID, void*, int) {
        uiMenuMacroItemsClick(AItemID);
    };
    uiMenuMacroList->OnItemsClick = [this](TuiMenuEx*, const QString&, quint32 AItemID, void*,
                                           int) { uiMenuMacroListItemsClick(AItemID); };
    connect(BtnOK, &QAbstractButton::clicked, this, &TFrmMacro::BtnOKClick);
    connect(BTNAPPLY, &QAbstractButton::clicked, this, &TFrmMacro::BTNAPPLYClick);
    connect(BtnCANCEL, &QAbstractButton::clicked, this, &TFrmMacro::BtnCANCELClick);
    connect(BtnClose, &QAbstractButton::clicked, this, [this] { done(2); });
    connect(BtnMin, &QAbstractButton::clicked, this, &TFrmMacro::BtnMinClick);
}

// ---- the macro list -------------------------------------------------------

void TFrmMacro::ShowMacroList() {
    // FFilling stays set across the reload and the row selection, so ListBoxMacroListChange
    // ignores both; it is then called once by hand with the final row.
    FFilling = true;
    FMacroListModel->reload();
    ListBoxMacroList->setEnabled(false);
    // With no macros, the action view, name box and total are cleared, and the list stays
    // disabled.
    if (FMacroClass.IsEmpty()) {
        FFilling = false;
        FActionModel->clear();
        TextBoxSelectedMacroName->clear();
        BSBTNDELETEMACRO->setEnabled(false);
        LabelAllDelayTime->setText(QStringLiteral("0"));
        return;
    }
    ListBoxMacroList->setEnabled(!FRecording);
    ListBoxMacroList->setFocus();
    // The selection follows the index kept by FMacroClass, not the view's old row.
    const int row = FMacroClass.MacroListIndex();
    ListBoxMacroList->setCurrentRow(row);
    FFilling = false;
    ListBoxMacroListChange(row);
    FMacroListModel->refreshErrors();
}

void TFrmMacro::ListBoxMacroListChange(int ARow) {
    if (FFilling)
        return;
    // A row of -1 or an empty list clears the name and disables Delete. SetMacroListIndex may
    // refuse the row, hence the check before refreshing.
    if (ARow >= 0 && !FMacroClass.IsEmpty()) {
        BSBTNDELETEMACRO->setEnabled(!FRecording);
        FMacroClass.SetMacroListIndex(ARow);
        if (FMacroClass.MacroListIndex() >= 0)
            RefreshCurrentMacro();
    } else {
        BSBTNDELETEMACRO->setEnabled(false);
        TextBoxSelectedMacroName->clear();
    }
}

void TFrmMacro::ListBoxMacroListClick(int ARow) {
    // Clicks are ignored while recording. The action view is cleared first, so even a click on the
    // row already selected shows its actions afresh.
    if (FFilling || ARow < 0 || FRecording)
        return;
    FActionModel->clear();
    FMacroClass.SetMacroListIndex(ARow);
    RefreshCurrentMacro();
}

void TFrmMacro::RefreshCurrentMacro() {
    TMACROKEYINFO info;
    // With no current macro the action view is left as it is; the list's error marks are refreshed
    // either way.
    if (FMacroClass.GetCurrentMacroKeyItem(info))
        ShowMacroActions(info);
    FMacroListModel->refreshErrors();
}

void TFrmMacro::ShowMacroActions(const TMACROKEYINFO& AMacroKeyInfo) {
    const int selected = ListBoxMacroList->currentRow();
    TextBoxSelectedMacroName->setText(
        selected >= 0 ? FMacroListModel->index(selected).data().toString() : QString());
    // The list is disabled and FFilling is set while the loop controls change, so their toggle and
    // value handlers do not store the shown value back into the macro.
    ListBoxMacroList->setEnabled(false);
    FFilling = true;
    const bool loop = AMacroKeyInfo.nLoopCount > 0;
    BoxMacroLoop->setValue(loop ? AMacroKeyInfo.nLoopCount : 0);
    BtnMacroLoop->setPressed(loop);
    BoxMacroLoop->setEnabled(loop);
    FActionModel->showActions(AMacroKeyInfo, AMacroKeyInfo.nAutoAddDelay == 1);
    FFilling = false;
    ListBoxMacroList->setEnabled(!FRecording);
    BtnAutoDelay->setPressed(AMacroKeyInfo.nAutoAddDelay == 1);
    SelectActionRow();
    const TuiActionsClass* editor = FMacroClass.CurrentMacroAction();
    LabelAllDelayTime->setText(QString::number(editor ? editor->TotalDelay() : 0));
}

// Rows and actions: the selected row stands for its own action, so that every
// menu item acts on the action the user sees selected. When the current
// action has no row, the next listed action becomes current.
void TFrmMacro::SelectActionRow() {
    TuiActionsClass* editor = FMacroClass.CurrentMacroAction();
    const int row = editor ? FActionModel->rowOfAction(editor->ActionIndex()) : -1;
    FFilling = true;
    ListBoxMacroKey->setCurrentRow(row);
    FFilling = false;
    if (row >= 0) {
        editor->SetActionIndex(FActionModel->actionOfRow(row));
        ListBoxMacroKey->scrollTo(FActionModel->index(row));
    }
    // With no row selected, insertion starts at the top.
    FInsertPosition = std::max(row, 0);
}

void TFrmMacro::ListBoxMacroKeyChange(int ARow) {
    // Live rows come and go while recording, and the editor's current action must stay where
    // recording began.
    if (FFilling || FRecording)
        return;
    const int action = FActionModel->actionOfRow(ARow);
    if (TuiActionsClass* editor = FMacroClass.CurrentMacroAction(); editor && action >= 0)
        editor->SetActionIndex(action);
    FInsertPosition = std::max(ARow, 0);
}

void TFrmMacro::BSBTNNEWMACROClick() {
    if (FMacroClass.IsFull()) {
        velkoran::skin::MessageDialog::ask(this, tr("Warning"),
                                           tr("You can create macros shall not exceed 20 ."), {},
                                           velkoran::skin::MessageDialog::Icon::Warning);
        return;
    }
    std::u16string name;
    // The dialog gets the current macros so that none of their files is replaced. A cancelled
    // dialog or an empty name creates nothing.
    if (ExecuteNewMacroDialog(FMacroPath, FMacroClass.Macros(), name, this) != 1 || name.empty())
        return;
    // A name already in the list selects that macro instead of making a second one.
    const int existing = FMacroClass.IndexOfMacroName(name);
    if (existing >= 0) {
        ListBoxMacroList->setFocus();
        ListBoxMacroList->setCurrentRow(existing);
        return;
    }
    FMacroClass.CreateNewMacro(name);
    ShowMacroList();
}

void TFrmMacro::BSBTNDELETEMACROClick() {
    const int answer = velkoran::skin::MessageDialog::ask(
        this, tr("Delete"), tr("Are your sure you want to delete this macro?"));
    // 2 means CANCEL or close. The macro is deleted by its shown name, not by its index.
    if (answer == 2 || FMacroClass.MacroListIndex() < 0)
        return;
    const int row = ListBoxMacroList->currentRow();
    if (row < 0)
        return;
    FMacroClass.DeleteMacro(FMacroListModel->index(row).data().toString().toStdU16String());
    ShowMacroList();
}

void TFrmMacro::uiMenuMacroItemsClick(quint32 AItemID) {
    // FMenuRow is the row taken when the menu opened, which may differ from the current row now.
    const int row = FMenuRow;
    switch (AItemID) {
    case 1:
        BeginRename(row);
        break;
    case 2:
        // The macro index follows the moved macro: moving row 3 up makes it row 2 and selects row
        // 2.
        if (row >= 1) {
            FMacroClass.MoveUpMacro(row);
            FMacroClass.SetMacroListIndex(row - 1);
            ShowMacroList();
        }
        break;
    case 3:
        // The last row cannot move down.
        if (row >= 0 && row < FMacroClass.MacroListCount() - 1) {
            FMacroClass.MoveDownMacro(row);
            FMacroClass.SetMacroListIndex(row + 1);
            ShowMacroList();
        }
        break;
    default:
        break;
    }
}

// The SELECT box doubles as the rename box, and the list stays disabled until EndRename.
void TFrmMacro::BeginRename(int ARow) {
    if (ARow < 0)
        return;
    FRenameRow = ARow;
    FRenaming = true;
    ListBoxMacroList->setEnabled(false);
    TextBoxSelectedMacroName->setEnabled(true);
    TextBoxSelectedMacroName->setFocus();
    TextBoxSelectedMacroName->selectAll();
}

void TFrmMacro::EndRename(bool ACommit) {
    if (!FRenaming)
        return;
    // The flag is cleared before the box is disabled. Disabling the focused box takes its focus
    // away, and the FocusOut that follows calls EndRename again, which must then return at once.
    FRenaming = false;
    const QString text = TextBoxSelectedMacroName->text();
    TextBoxSelectedMacroName->setEnabled(false);
    // An empty name or a cancelled edit puts back the selected row's name. A kept name is cut to
    // 50 units.
    if (ACommit && !text.isEmpty()) {
        FMacroClass.ReNameMacro(cutToUnits(text, 50), FRenameRow);
        ShowMacroList();
    } else {
        const int row = ListBoxMacroList->currentRow();
        TextBoxSelectedMacroName->setText(row >= 0 ? FMacroListModel->index(row).data().toString()
                                                   : QString());
    }
    ListBoxMacroList->setEnabled(!FRecording);
    ListBoxMacroList->setFocus();
}

// ---- recording --------------------------------------------------------------

void TFrmMacro::BtnMacroStartMouseUp(int ATag) {
    if (ATag == 0) {
        // A start without a selected macro, on an empty list or while recording does nothing; the
        // button's look is set back to match the recording state.
        if (ListBoxMacroList->currentRow() < 0 || FMacroClass.IsEmpty() || FRecording) {
            BtnMacroStart->setPressed(FRecording);
            return;
        }
        StartRecording(TRecordMode::Anew);
        return;
    }
    // A stop while not recording only releases the button.
    if (!FRecording) {
        BtnMacroStop->setPressed(false);
        return;
    }
    BtnMacroStart->setPressed(false);
    FNewPosition = 0;
    FInsertPosition = 0;
    // The flag is cleared before the recorder is stopped, so any live reports that still arrive
    // are ignored.
    FRecording = false;
    uiHook1->StopRecordKeyboardMacroKeyEx();
    SetEditingEnabled(true);
    BtnMacroStop->setPressed(false);
    BtnMacroStop->setEnabled(false);
}

void TFrmMacro::StartRecording(TRecordMode AMode) {
    EndDelayEdit(false);
    FRecordMode = AMode;
    // A new recording clears the shown actions. An insertion shows its live rows just below the
    // selected row, or from row 0 when no row is selected.
    if (AMode == TRecordMode::Anew) {
        FActionModel->clear();
        FLivePosition = FNewPosition = 0;
    } else {
        FLivePosition = ListBoxMacroKey->currentRow() + 1;
    }
    FRecording = true;
    BtnMacroStart->setPressed(true);
    uiHook1->RecordKeyboardMacroKeyEx();
    SetEditingEnabled(false);
    BtnMacroStop->setEnabled(true);
    BtnMacroStop->setPressed(true);
}

void TFrmMacro::SetEditingEnabled(bool AEnabled) {
    // The Stop button is not in this list, so it stays usable while the rest is disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{BtnMacroStart, BtnClose, BtnMin, BtnAutoDelay,
                                                      BtnCustomDelay, BtnMacroLoop, BSBTNNEWMACRO,
                                                      ListBoxMacroList, ListBoxMacroKey})
        w->setEnabled(AEnabled);
    BSBTNDELETEMACRO->setEnabled(AEnabled && ListBoxMacroList->currentRow() >= 0 &&
                                 !FMacroClass.IsEmpty());
    // An empty list stays disabled even when editing is enabled.
    if (AEnabled && FMacroClass.IsEmpty())
        ListBoxMacroList->setEnabled(false);
}

void TFrmMacro::OnRecordKeyboardMacroKeyEx(int AState, uint32_t ATotalTime,
                                           const QString& AKeyName) {
    // Past kMaxRecordedActions rows, nothing more is shown.
    if (!FRecording || FActionModel->rowCount() >= kMaxRecordedActions)
        return;
    const bool customDelay = BtnCustomDelay->isPressed();
    int& position = FLivePosition;
    // A delay row goes before the key row only when delays are recorded, some row already exists,
    // the gap is below kLiveRowDelayLimit, and either there was a gap or the default delay is
    // used. With the default delay, the box's value is shown in place of the measured gap.
    // Example: with a gap of 120 ms, the default delay off and position 3, row 3 gets "120", row 4
    // the key, and the next report starts at 5.
    if ((ATotalTime > 0 || customDelay) && ATotalTime < kLiveRowDelayLimit &&
        FActionModel->rowCount() > 0 && BtnAutoDelay->isPressed()) {
        const uint32_t shown =
            customDelay ? static_cast<uint32_t>(NumBoxDelay->value()) : ATotalTime;
        position = FActionModel->insertLiveRow(position, MacroActionListModel::Kind::Delay,
                                               QString::number(shown)) +
                   1;
    }
    // A state of 1 shows a key-down row; any other state shows a key-up row.
    const int row = FActionModel->insertLiveRow(position,
                                                AState == 1 ? MacroActionListModel::Kind::KeyDown
                                                            : MacroActionListModel::Kind::KeyUp,
                                                QStringLiteral(" ") + AKeyName);
    position = row + 1;
    // In a new recording, FNewPosition keeps the end of the live rows.
    if (FRecordMode == TRecordMode::Anew)
        FNewPosition = position;
    ListBoxMacroKey->scrollTo(FActionModel->index(row));
}

void TFrmMacro::OnStopRecordKeyboardMacroKey(const TMacroKeyList& AList) {
    // done and the destructor set this flag so that the recording is dropped.
    if (FDiscardRecording)
        return;
    TMACROKEYINFO base;
    TuiActionsClass* editor = FMacroClass.CurrentMacroAction();
    if (!editor || !FMacroClass.GetCurrentMacroKeyItem(base)) {
        RefreshCurrentMacro();
        return;
    }
    // The options are read from the controls as they stand when recording stops, not when it
    // started.
    TRecordingOptions options;
    options.RecordDelays = BtnAutoDelay->isPressed();
    options.UseDefaultDelay = BtnCustomDelay->isPressed();
    options.DefaultDelay = static_cast<uint16_t>(NumBoxDelay->value());
    options.RepeatMacro = BtnMacroLoop->isPressed();
    options.LoopCount = BoxMacroLoop->value();
    const TMACROKEYINFO recorded = RecordingToMacroKeyInfo(base, AList, options);
    if (FRecordMode == TRecordMode::Anew) {
        // A new recording replaces all actions of the current macro.
        editor->SetMacroKeyInfo(recorded);
    } else {
        const int current = editor->ActionIndex();
        // Inserting rebuilds the action editor, so the editor is fetched again and its current
        // action restored.
        FMacroClass.InsertMacroAfter(recorded, current);
        if (TuiActionsClass* rebuilt = FMacroClass.CurrentMacroAction())
            rebuilt->SetActionIndex(current);
    }
    if (TuiActionsClass* now = FMacroClass.CurrentMacroAction())
        now->CheckErrors();
    RefreshCurrentMacro();
}

// ---- the action list ------------------------------------------------------

void TFrmMacro::uiMenuMacroListItemsClick(quint32 AItemID) {
    TuiActionsClass* editor = FMacroClass.CurrentMacroAction();
    // Menu items do nothing while recording. Insert starts a recording in insert mode, and the
    // refresh comes when that recording stops. Every other item checks the macro for errors and
    // shows it again.
    if (!editor || FRecording)
        return;
    const int index = editor->ActionIndex();
    switch (AItemID) {
    case 1:
        StartRecording(TRecordMode::InsertAfter);
        return;
    case 2:
        editor->DeleteAction(index);
        break;
    case 3:
        editor->MoveUpAction(index);
        break;
    case 4:
        editor->MoveDownAction(index);
        break;
    case 5:
        editor->CopyAction(index);
        break;
    case 6:
        editor->CutAction(index);
        break;
    case 7:
        editor->PasteAction(index);
        break;
    default:
        return;
    }
    editor->CheckErrors();
    RefreshCurrentMacro();
}

void TFrmMacro::BeginDelayEdit(int ARow) {
    if (FRecording || ARow < 0 || ARow >= FActionModel->rowCount() ||
        FActionModel->kindOfRow(ARow) != MacroActionListModel::Kind::Delay)
        return;
    TuiActionsClass* editor = FMacroClass.CurrentMacroAction();
    const int action = FActionModel->actionOfRow(ARow);
    if (!editor || action < 0)
        return;
    FDelayEditAction = action;
    const QRect rect = ListBoxMacroKey->visualRect(FActionModel->index(ARow));
    // The box covers the right half of the row: for a row 452 pixels wide it starts 226 pixels in.
    DELAYEDIT->setGeometry(rect.adjusted(rect.width() / 2, 0, 0, 0));
    DELAYEDIT->setValue(editor->GetDelayValue(action));
    DELAYEDIT->show();
    DELAYEDIT->setFocus();
    DELAYEDIT->selectAll();
}

void TFrmMacro::EndDelayEdit(bool ACommit) {
    // FDelayEditAction of -1 means no edit is open. FEndingDelayEdit keeps the focusLeft that
    // hiding the focused box sends from ending the edit a second time.
    if (FDelayEditAction < 0 || FEndingDelayEdit)
        return;
    const int action = FDelayEditAction;
    FDelayEditAction = -1;
    FEndingDelayEdit = true;
    if (ACommit) {
        DELAYEDIT->interpretText();
        const int value = std::clamp(DELAYEDIT->value(), 10, 65535);
        if (TuiActionsClass* editor = FMacroClass.CurrentMacroAction()) {
            // The action is made current before its value is set.
            editor->SetActionIndex(action);
            editor->SetDelayValue(action, static_cast<uint16_t>(value));
        }
    }
    DELAYEDIT->hide();
    if (ACommit) {
        RefreshCurrentMacro();
        ListBoxMacroKey->setFocus();
    }
    FEndingDelayEdit = false;
}

void TFrmMacro::StoreLoopValue() {
    const int macro = FMacroClass.MacroListIndex();
    if (macro < 0)
        return;
    // An unchecked repeat stores 0.
    const int loops = BtnMacroLoop->isPressed() ? BoxMacroLoop->value() : 0;
    FMacroClass.SetMacroLoopValue(macro, static_cast<uint16_t>(loops));
    // The loop value replaces the action editor: its current action comes
    // from the selected row again.
    const int action = FActionModel->actionOfRow(ListBoxMacroKey->currentRow());
    if (TuiActionsClass* editor = FMacroClass.CurrentMacroAction(); editor && action >= 0)
        editor->SetActionIndex(action);
}

bool TFrmMacro::eventFilter(QObject* watched, QEvent* event) {
    // A double click on a delay row edits it in place. It is taken from the
    // double-click event itself: the list reports doubleClicked only when it
    // saw a press on the same row just before, and takes a double click that
    // comes without one for a plain press, so the box stayed hidden.
    if (event->type() == QEvent::MouseButtonDblClick && watched == ListBoxMacroKey->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int row = ListBoxMacroKey->rowAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && !FRecording && ListBoxMacroKey->isEnabled() &&
            row >= 0 && FActionModel->kindOfRow(row) == MacroActionListModel::Kind::Delay) {
            ListBoxMacroKey->setCurrentRow(row);
            BeginDelayEdit(row);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Menus open on the release of the right button, and only while not recording.
        if (mouse->button() == Qt::RightButton && !FRecording) {
            const QPoint global = mouse->globalPosition().toPoint();
            if (watched == ListBoxMacroList->viewport() && ListBoxMacroList->isEnabled() &&
                !FMacroClass.IsEmpty()) {
                // The row is remembered for uiMenuMacroItemsClick, since the current row may
                // change while the menu is open.
                FMenuRow = ListBoxMacroList->currentRow();
                uiMenuMacro->PopupAt(ListBoxMacroList, global);
                return true;
            }
            // The action menu needs a current row to act on.
            if (watched == ListBoxMacroKey->viewport() && ListBoxMacroKey->currentRow() >= 0) {
                uiMenuMacroList->PopupAt(ListBoxMacroKey, global);
                return true;
            }
        }
    }
    if (watched == TextBoxSelectedMacroName) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                EndRename(true);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Losing focus drops the rename.
            EndRename(false);
        }
    }
    return SkinDialog::eventFilter(watched, event);
}

// ---- leaving ----------------------------------------------------------------

bool TFrmMacro::AnyMacroWithErrors() const {
    // True when any macro's HaveErrors count is above 0.
    for (const TMACROKEYINFO& macro : FMacroClass.Macros())
        if (macro.HaveErrors > 0)
            return true;
    return false;
}

void TFrmMacro::BtnOKClick() {
    if (AnyMacroWithErrors() && AskLeaveMacroWithErrors(this) != 1)
        return;
    FMacroClass.SetMacroListIndex(ListBoxMacroList->currentRow());
    // The files are written before the window closes: when that fails the
    // user learns where and why, and the window stays open with every edit.
    auto list = std::make_unique<TMACROKEYINFOLIST>();
    // Starting from the caller's list keeps whatever GetMacroKeyInfoList does not write. The list
    // lives on the heap because of its size.
    if (FCallerList)
        *list = *FCallerList;
    FMacroClass.GetMacroKeyInfoList(*list);
    TMacroFileError error;
    // On failure the message names the file and the system's reason, and the window stays open.
    if (!TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*list, FMacroPath, &error)) {
        showErrorMessage(this, tr("Error"), tr("The macros could not be saved."),
                         tr("Cannot write \"%1\": %2")
                             .arg(QString::fromStdU16String(error.Path.u16string()),
                                  QString::fromStdString(error.Code.message())));
        return;
    }
    done(1);
}

void TFrmMacro::BTNAPPLYClick() {
    if (AnyMacroWithErrors() && AskLeaveMacroWithErrors(this) != 1)
        return;
    // APPLY writes no files and keeps the window open; FNeedUpdate tells the caller that the apply
    // target changed.
    FMacroClass.GetMacroKeyInfoList(FApplyTarget);
    FNeedUpdate = true;
}

void TFrmMacro::BtnCANCELClick() {
    // 1 is the question's OK.
    if (AskLeaveMacroNoSaving(this) == 1)
        done(2);
}

void TFrmMacro::BtnMinClick() {
    // This minimises the parent's top-level window, or this window when there is no parent.
    QWidget* main = parentWidget() ? parentWidget()->window() : this;
    main->showMinimized();
}

void TFrmMacro::done(int r) {
    // Leaving while recording stops the recorder; the recording is dropped.
    if (FRecording) {
        // The discard flag is set only around the stop, so the stop callback drops this recording
        // while later recordings are kept.
        FDiscardRecording = true;
        FRecording = false;
        uiHook1->StopRecordKeyboardMacroKeyEx();
        FDiscardRecording = false;
        BtnMacroStart->setPressed(false);
        BtnMacroStop->setPressed(false);
        BtnMacroStop->setEnabled(false);
        SetEditingEnabled(true);
    }
    // Any open delay edit or rename is dropped.
    EndDelayEdit(false);
    EndRename(false);
    SkinDialog::done(r);
}

int ExecuteMacroEditor(TMACROKEYINFOLIST& AMacroKeyInfoList, int& AMacroIndex,
                       std::u16string_view AMacroPath, bool& ANeedUpdate,
                       TMACROKEYINFOLIST& AApplyTarget, velkoran::macro::HookLibraryLoader& ALoader,
                       QWidget* AParent) {
    TFrmMacro form(ALoader, AApplyTarget, AParent);
    // FCallerList must be set before exec so that OK can start from the caller's list.
    form.FCallerList = &AMacroKeyInfoList;
    form.FMacroClass.SetMacroKeyInfoList(AMacroKeyInfoList);
    form.FMacroClass.SetMacroListIndex(AMacroIndex);
    form.FMacroPath = std::u16string(AMacroPath);
    form.ShowMacroList();
    // ANeedUpdate stays false unless APPLY was used. AMacroIndex takes the editor's index even
    // after CANCEL or close.
    ANeedUpdate = false;
    form.centreOn(AParent);
    const int result = form.exec();
    ANeedUpdate = form.FNeedUpdate;
    AMacroIndex = form.FMacroClass.MacroListIndex();
    if (result == 1) {
        // The files were written by OK from this same list.
        form.FMacroClass.GetMacroKeyInfoList(AMacroKeyInfoList);
        AMacroIndex = form.FMacroClass.MacroListIndex();
    }
    return result;
}

int ExecuteMacroEditor(TMACROKEYINFOLIST& AMacroKeyInfoList, int& AMacroIndex,
                       std::u16string_view AMacroPath, bool& ANeedUpdate, TDM& ADM,
                       velkoran::macro::HookLibraryLoader& ALoader, QWidget* AParent) {
    // The apply target is the macro list of ADM's current profile.
    return ExecuteMacroEditor(AMacroKeyInfoList, AMacroIndex, AMacroPath, ANeedUpdate,
                              ADM.FCurrentProfileInfo.MacroKeyInfoList, ALoader, AParent);
}
