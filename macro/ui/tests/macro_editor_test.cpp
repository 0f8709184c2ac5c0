// The macro editor on the real window, recording through the hook library
// stand-in with key events whose time stamps set the recorded timing.
#include "config/menu/ui_menu_box.h"
#include "config/menu/ui_menu_ex.h"
#include "device/key_code.h"
#include "macro/macro_model.h"
#include "macro/ui/frm_macro.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/list_box.h"
#include "skin/message_dialog.h"
#include "skin/number_box.h"
#include "testing/qt/qt_test_support.h"
#include "ui_test_util.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace macro_ui_test;
using velkoran::macro_ui::MacroActionListModel;

namespace {

// Builds one keyboard action: nKeyState is 1 for a press and 0 for a release, and VALUE1 holds the
// virtual key code.
TMACROKEY key(uint8_t vk, bool down) {
    TMACROKEY k{};
    k.nKeyType = MacroKeyKeyboard;
    k.nKeyState = down ? 1 : 0;
    k.VALUE1 = vk;
    return k;
}

// Builds a delay action by splitting the milliseconds into a low byte in VALUE1 and a high byte in
// VALUE2. For example, 12000 (0x2EE0) gives VALUE1 0xE0 and VALUE2 0x2E, so only values up to
// 65535 fit.
TMACROKEY delay(uint16_t ms) {
    TMACROKEY k{};
    k.nKeyType = MacroKeyDelay;
    k.VALUE1 = static_cast<uint8_t>(ms & 0xff);
    k.VALUE2 = static_cast<uint8_t>(ms >> 8);
    return k;
}

// Each test gets a fresh temporary folder and fresh lists. `list` is what the editor starts from,
// and `applied` is the list the form writes applied macros into.
class MacroEditor : public ::testing::Test {
protected:
    void SetUp() override {
        list = std::make_unique<TMACROKEYINFOLIST>();
        applied = std::make_unique<TMACROKEYINFOLIST>();
        // Macro files go to a Macros subfolder of the temporary folder. A test may point `folder`
        // elsewhere before the editor runs.
        folder = (dir.path() + "/Macros").toStdU16String();
    }

    // A macro list of `names`, the first with the actions given.
    void makeList(std::initializer_list<std::u16string> names,
                  std::initializer_list<TMACROKEY> actions = {}, bool autoDelay = true) {
        // Builds the list through the model so each macro gets the model's own defaults, and then
        // overwrites only the first macro's actions.
        TuiMacroClass model;
        for (const auto& n : names)
            model.CreateNewMacro(n);
        model.SetMacroListIndex(0);
        TMACROKEYINFO first = model.CurrentMacroAction()->GetMacroKeyInfo();
        // The count is reset so that the first macro holds exactly the given actions and none of
        // the model's own.
        first.MacroListCount = 0;
        for (const TMACROKEY& a : actions)
            first.MacroList[first.MacroListCount++] = a;
        first.nAutoAddDelay = autoDelay ? 1 : 0;
        model.CurrentMacroAction()->SetMacroKeyInfo(first);
        // Errors are checked before the list is copied out, so HaveErrors in `list` matches the
        // given actions.
        model.CurrentMacroAction()->CheckErrors();
        model.GetMacroKeyInfoList(*list);
    }

    // The editor shown without a modal loop.
    TFrmMacro& open(int index = 0) {
        // Call this after makeList: the form copies `*list` when opened, so later changes to
        // `list` don't reach it.
        form = std::make_unique<TFrmMacro>(loader, *applied);
        form->FMacroClass.SetMacroKeyInfoList(*list);
        form->FMacroClass.SetMacroListIndex(index);
        form->FMacroPath = folder;
        // The lists are filled before the window is shown, so the first paint already has rows.
        form->ShowMacroList();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The model testers watch both models for the whole test. In Warning mode, inconsistencies
        // are logged rather than failing at once.
        actionTester = std::make_unique<QAbstractItemModelTester>(
            form->ActionListModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
        macroTester = std::make_unique<QAbstractItemModelTester>(
            form->MacroListModel(), QAbstractItemModelTester::FailureReportingMode::Warning);
        return *form;
    }

    // Reads the macro the editor currently has selected, including any unsaved edits.
    TMACROKEYINFO current() const {
        TMACROKEYINFO info{};
        form->FMacroClass.GetCurrentMacroKeyItem(info);
        return info;
    }

    // Each row becomes its row template with the first eight characters cut off, then a colon,
    // then the trimmed display text, for example "Delay:100".
    QStringList rows() const {
        QStringList out;
        auto* m = form->ActionListModel();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->data(m->index(r), velkoran::macro_ui::RowTemplateRole).toString().mid(8) +
                       ":" + m->data(m->index(r), Qt::DisplayRole).toString().trimmed();
        return out;
    }

    // Keys go to the focused widget, or to the form if nothing has focus. The time stamp `t` is
    // what recording measures delays from.
    void press(const Key& k, quint64 t) { sendKey(form.get(), k, true, t); }
    void release(const Key& k, quint64 t) { sendKey(form.get(), k, false, t); }
    // Recording starts and stops through the buttons, just as a user would do it.
    void record() { form->BtnMacroStart->click(); }
    void stop() { form->BtnMacroStop->click(); }

    void selectActionRow(int row) { form->ListBoxMacroKey->setCurrentRow(row); }

    // Uses the centre of a row's visual rect, so clicks land on that row whatever the row height.
    static QPoint rowCentre(velkoran::skin::ListBox* list, int row) {
        return list->visualRect(list->model()->index(row, 0)).center();
    }
    // A right click on `row` of `list`; the menu it opens.
    static void rightClick(velkoran::skin::ListBox* list, int row) {
        // A right click on the row selects it and opens that list's context menu.
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, rowCentre(list, row));
    }
    // Picks the item `id` of an open menu as the mouse does: press and
    // release on its row.
    static void pick(TuiMenuEx* menu, quint32 id) {
        ASSERT_TRUE(menu->IsOpen());
        TuiMenuBox* box = menu->Items().Box();
        // Menu ids are one-based: item id 1 is row 0 of the menu box.
        const QPoint at = box->visualRect(box->model()->index(int(id) - 1, 0)).center();
        QTest::mousePress(box->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(box->viewport(), Qt::LeftButton, {}, at);
        // Picking an item must close the menu; a menu that stays open means the pick was not
        // taken.
        EXPECT_FALSE(menu->IsOpen());
    }
    // Opens the action menu on `row` and picks `id`.
    void actionMenu(int row, quint32 id) {
        // The right click selects `row` first, so the picked action applies to that row.
        rightClick(form->ListBoxMacroKey, row);
        pick(form->uiMenuMacroList, id);
    }

    // The temporary folder and everything written into it go away with the fixture.
    QTemporaryDir dir;
    std::u16string folder;
    // The loader loads the hook library from the folder QUENLIB_DIR names; the form and
    // ExecuteMacroEditor both get it.
    velkoran::macro::DynamicLibraryLoader loader{QUENLIB_DIR};
    std::unique_ptr<TMACROKEYINFOLIST> list, applied;
    std::unique_ptr<TFrmMacro> form;
    // Members are destroyed in reverse order. The testers therefore go before the form whose
    // models they watch, and the form goes before `applied` and `loader`, which it holds.
    std::unique_ptr<QAbstractItemModelTester> actionTester, macroTester;
};

QString name(int vk) {
    // Gives the key's name as the editor lists it, so the expected rows don't hard-code key names.
    return QString::fromStdU16String(VKToKeyDescription(vk, 0));
}

} // namespace

TEST_F(MacroEditor, RecordsDelaysLoopAndAKeyHeldAcrossAPause) {
    makeList({u"M"});
    open();
    // Turning the loop on and setting 3 before recording must survive the recording: nLoopCount is
    // checked as 3 below.
    form->BtnMacroLoop->click();
    form->BoxMacroLoop->setValue(3);
    record();
    ASSERT_TRUE(form->IsRecording());
    // The macro list stays locked while recording and is enabled again after stop.
    EXPECT_FALSE(form->ListBoxMacroList->isEnabled());
    press(kA, 1000);
    // The repeated press of A at 1030 is not recorded. The gap runs from 1000 to B at 1100, giving
    // the 100 ms delay.
    press(kA, 1030);    // auto-repeat adds nothing
    press(kB, 1100);    // B goes down while A is held
    release(kB, 1103);  // 3 ms: a 10 ms delay
    // The 12000 ms gap from B's release at 1103 shows only in the stored list, not in the live
    // rows.
    release(kA, 13103); // 12 s later
    // Live rows: the 12 s pause is not shown while recording.
    EXPECT_EQ(rows(), (QStringList{"KeyDown:" + name('A'), "Delay:100", "KeyDown:" + name('B'),
                                   "Delay:3", "KeyUp:" + name('B'), "KeyUp:" + name('A')}));
    stop();
    EXPECT_FALSE(form->IsRecording());
    const TMACROKEYINFO m = current();
    // There are seven actions: four key events and the three delays between them.
    ASSERT_EQ(m.MacroListCount, 7);
    const TMACROKEY expected[] = {key('A', true),  delay(100),   key('B', true), delay(10),
                                  key('B', false), delay(12000), key('A', false)};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(m.MacroList[i].nKeyType, expected[i].nKeyType) << i;
        EXPECT_EQ(m.MacroList[i].nKeyState, expected[i].nKeyState) << i;
        // MacroKeyValue compares the whole value, so a delay's two bytes are checked together.
        EXPECT_EQ(MacroKeyValue(m.MacroList[i]), MacroKeyValue(expected[i])) << i;
    }
    EXPECT_EQ(m.nLoopCount, 3);
    EXPECT_EQ(m.nAutoAddDelay, 1);
    EXPECT_EQ(m.HaveErrors, 0);
    EXPECT_EQ(rows().size(), 7);
    // The total is 100 + 10 + 12000 = 12110. The recorded 3 ms is counted as the stored 10.
    EXPECT_EQ(form->LabelAllDelayTime->text(), "12110");
    EXPECT_TRUE(form->ListBoxMacroList->isEnabled());
}

TEST_F(MacroEditor, DelayOptionsAndTheActionLimit) {
    makeList({u"M"});
    open();
    // Without delays: keys only, no delay flag, and at most 127 actions.
    form->BtnAutoDelay->click();
    // The click turns automatic delays off, so the recording holds key events only.
    EXPECT_FALSE(form->BtnAutoDelay->isPressed());
    record();
    // The loop sends 140 key events, 70 presses and 70 releases, which is more than the editor
    // keeps.
    for (int i = 0; i < 70; ++i) {
        press(i % 2 ? kA : kB, 1000 + 40 * i);
        release(i % 2 ? kA : kB, 1020 + 40 * i);
    }
    stop();
    // The recording stops at 127 actions; the remaining 13 events are dropped.
    EXPECT_EQ(current().MacroListCount, 127);
    EXPECT_EQ(current().nAutoAddDelay, 0);
    EXPECT_EQ(rows().size(), 127);
    // With the default delay every delay is the default.
    form->BtnCustomDelay->click();
    EXPECT_TRUE(form->BtnAutoDelay->isPressed());
    EXPECT_TRUE(form->NumBoxDelay->isEnabled());
    form->NumBoxDelay->setValue(25);
    record();
    press(kA, 100);
    release(kA, 5000);
    press(kB, 5001);
    release(kB, 5002);
    stop();
    const TMACROKEYINFO m = current();
    // Two keys give four events with three delays between them.
    ASSERT_EQ(m.MacroListCount, 7);
    for (int i : {1, 3, 5})
        EXPECT_EQ(MacroKeyValue(m.MacroList[i]), 25);
    EXPECT_EQ(m.nAutoAddDelay, 1);
}

TEST_F(MacroEditor, InsertAfterRecordingGoesAfterTheSelectedAction) {
    makeList({u"M"}, {key('A', true), delay(50), key('A', false)});
    open();
    // Row 1 is the 50 ms delay, and item 1 starts recording in insert-after mode.
    actionMenu(1, 1); // Insert after the delay
    ASSERT_TRUE(form->IsRecording());
    EXPECT_EQ(form->RecordMode(), TFrmMacro::TRecordMode::InsertAfter);
    press(kC, 10);
    EXPECT_EQ(rows().at(2), "KeyDown:" + name('C')); // live row after the selected one
    release(kC, 40);
    stop();
    // The C block goes between the delay and A's release. Its 30 ms comes from the times 10 and
    // 40.
    EXPECT_EQ(rows(), (QStringList{"KeyDown:" + name('A'), "Delay:50", "KeyDown:" + name('C'),
                                   "Delay:30", "KeyUp:" + name('C'), "KeyUp:" + name('A')}));
    // Stopping without keys changes nothing.
    actionMenu(1, 1);
    ASSERT_TRUE(form->IsRecording());
    stop();
    EXPECT_EQ(current().MacroListCount, 6);
}

TEST_F(MacroEditor, EditsADelayInPlace) {
    makeList({u"M"}, {key('A', true), delay(50), key('A', false)});
    open();
    QWidget* actions = form->ListBoxMacroKey->viewport();
    // A key row has nothing to edit.
    QTest::mouseDClick(actions, Qt::LeftButton, {}, rowCentre(form->ListBoxMacroKey, 0));
    // Double-clicking a key row must not open the delay box.
    EXPECT_FALSE(form->DELAYEDIT->isVisible());
    QTest::mouseDClick(actions, Qt::LeftButton, {}, rowCentre(form->ListBoxMacroKey, 1));
    ASSERT_TRUE(form->DELAYEDIT->isVisible());
    EXPECT_EQ(form->ListBoxMacroKey->currentRow(), 1);
    EXPECT_EQ(form->DELAYEDIT->value(), 50);
    // Selecting all first makes the typed digits replace 50 rather than append to it.
    form->DELAYEDIT->selectAll();
    QTest::keyClicks(form->DELAYEDIT, "1234");
    QTest::keyClick(form->DELAYEDIT, Qt::Key_Return);
    EXPECT_FALSE(form->DELAYEDIT->isVisible());
    EXPECT_EQ(MacroKeyValue(current().MacroList[1]), 1234);
    // The total shows 1234 because it is the macro's only delay.
    EXPECT_EQ(form->LabelAllDelayTime->text(), "1234");
    // Leaving the box stores nothing.
    // As the window system delivers it: press, release, press, double click.
    QTest::mouseClick(actions, Qt::LeftButton, {}, rowCentre(form->ListBoxMacroKey, 1));
    // The extra press before the double click is what the window system sends, so the box must
    // still open from this sequence.
    QTest::mousePress(actions, Qt::LeftButton, {}, rowCentre(form->ListBoxMacroKey, 1));
    QTest::mouseDClick(actions, Qt::LeftButton, {}, rowCentre(form->ListBoxMacroKey, 1));
    ASSERT_TRUE(form->DELAYEDIT->isVisible());
    form->DELAYEDIT->setValue(99);
    // Moving focus away closes the box without storing 99; only Return stores the value.
    form->ListBoxMacroList->setFocus();
    EXPECT_FALSE(form->DELAYEDIT->isVisible());
    EXPECT_EQ(MacroKeyValue(current().MacroList[1]), 1234);
}

TEST_F(MacroEditor, MovesCopiesCutsAndPastesTheSelectedAction) {
    // Delays not listed: rows 0, 1 stand for actions 0 and 2.
    makeList({u"M"}, {key('A', true), delay(50), key('A', false), key('B', true), key('B', false)},
             false);
    open();
    // With auto delay off the delay is hidden, so the five actions show as four rows.
    EXPECT_EQ(rows().size(), 4);
    actionMenu(1, 5); // Copy up A (row 1 stands for action 2)
    EXPECT_EQ(form->FMacroClass.CurrentMacroAction()->ActionIndex(), 2);
    // Row 3 is B's release (action 4). Paste goes in before it, so A's release now appears twice
    // and the macro has an error.
    actionMenu(3, 7); // Paste before up B
    EXPECT_EQ(rows(),
              (QStringList{"KeyDown:" + name('A'), "KeyUp:" + name('A'), "KeyDown:" + name('B'),
                           "KeyUp:" + name('A'), "KeyUp:" + name('B')}));
    EXPECT_EQ(current().HaveErrors, 1);
    // The paste went before the selected action, which stays current.
    EXPECT_EQ(form->ListBoxMacroKey->currentRow(), 4);
    actionMenu(3, 6); // Cut the pasted up A
    // Cutting the pasted row brings the count back to five actions, and the duplicate release is
    // gone.
    EXPECT_EQ(current().MacroListCount, 5);
    EXPECT_EQ(current().HaveErrors, 0);
    actionMenu(2, 3); // Up: down B over up A
    EXPECT_EQ(rows().at(1), "KeyDown:" + name('B'));
    // The selection follows the moved action up to row 1.
    EXPECT_EQ(form->ListBoxMacroKey->currentRow(), 1);
    // The keyboard picks too: Space on the selected row.
    rightClick(form->ListBoxMacroKey, 1);
    ASSERT_TRUE(form->uiMenuMacroList->IsOpen());
    TuiMenuBox* box = form->uiMenuMacroList->Items().Box();
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_D); // Delete
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down); // Down
    // Space picks the highlighted item and closes the menu, just as a press and release on it
    // would. It moves B's press from row 1 to row 2.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(form->uiMenuMacroList->IsOpen());
    EXPECT_EQ(rows().at(2), "KeyDown:" + name('B'));
    actionMenu(2, 2); // Delete down B
    EXPECT_EQ(current().MacroListCount, 4);
    // This leaves A's press, the delay, A's release and B's release. A release with no press marks
    // the macro as erroneous.
    EXPECT_EQ(current().HaveErrors, 1);
    // The macro list shows the error on row 0, the macro being edited.
    EXPECT_TRUE(form->MacroListModel()
                    ->data(form->MacroListModel()->index(0), velkoran::macro_ui::ErrorIconRole)
                    .toBool());
}

TEST_F(MacroEditor, RenamesAndReordersMacros) {
    makeList({u"One", u"Two", u"Three"});
    // Opening on index 1 selects "Two" before any menu is used.
    open(1);
    auto* view = form->ListBoxMacroList;
    rightClick(view, 1);
    pick(form->uiMenuMacro, 1); // Rename
    ASSERT_TRUE(form->TextBoxSelectedMacroName->isEnabled());
    form->TextBoxSelectedMacroName->setText("Second");
    // Return commits the new name and disables the name box again.
    QTest::keyClick(form->TextBoxSelectedMacroName, Qt::Key_Return);
    EXPECT_FALSE(form->TextBoxSelectedMacroName->isEnabled());
    EXPECT_EQ(MacroName(form->FMacroClass.Macros()[1]), u"Second");
    rightClick(view, 1);
    pick(form->uiMenuMacro, 2); // Up
    EXPECT_EQ(MacroName(form->FMacroClass.Macros()[0]), u"Second");
    EXPECT_EQ(view->currentRow(), 0);
    // The selection and the model's index both follow the moved macro to row 0.
    EXPECT_EQ(form->FMacroClass.MacroListIndex(), 0);
    rightClick(view, 0);
    pick(form->uiMenuMacro, 2); // Up on the first row: nothing
    EXPECT_EQ(MacroName(form->FMacroClass.Macros()[0]), u"Second");
    rightClick(view, 2);
    pick(form->uiMenuMacro, 3); // Down on the last row: nothing
    EXPECT_EQ(MacroName(form->FMacroClass.Macros()[2]), u"Three");
    // Index 0 belongs to the macro now first, so indices track positions after the move.
    EXPECT_EQ(form->FMacroClass.Macros()[0].nMacroIndex, 0);
}

TEST_F(MacroEditor, NewIsRefusedAtTwentyMacros) {
    std::vector<std::u16string> names;
    TuiMacroClass model;
    // Twenty macros are built directly on the model, reaching the limit before the editor opens.
    for (int i = 0; i < 20; ++i)
        model.CreateNewMacro(u"M" + QString::number(i).toStdU16String());
    model.GetMacroKeyInfoList(*list);
    open();
    QString warning;
    // The answer is registered before the click because the warning runs modally inside the click.
    whenModal([](QWidget* w) { return qobject_cast<velkoran::skin::MessageDialog*>(w); },
              [&](QWidget* w) {
                  warning = static_cast<velkoran::skin::MessageDialog*>(w)->text();
                  static_cast<QDialog*>(w)->done(1);
              });
    form->BSBTNNEWMACRO->click();
    // The warning text is compared exactly as the editor shows it.
    EXPECT_EQ(warning, "You can create macros shall not exceed 20 .");
    EXPECT_EQ(form->FMacroClass.MacroListCount(), 20);
}

TEST_F(MacroEditor, OkWithAnErroneousMacroAsksAndCancelKeepsTheWindow) {
    makeList({u"Bad"}, {key('A', true)});
    int asked = 0;
    // The outer answer acts on the editor once ExecuteMacroEditor shows it modally. The inner one
    // is registered before OK, because OK opens the question modally.
    whenModal(named("FrmMacro"), [&](QWidget* w) {
        whenModal(named("TDlgLeaveMacroWithErrorsForm"), [&, w](QWidget* q) {
            ++asked;
            EXPECT_EQ(static_cast<velkoran::skin::MessageDialog*>(q)->text(),
                      "Unreasonable macro detected , Do you wish to continue?");
            q->findChild<QAbstractButton*>("BtnCancel")->click();
            // This is queued on the editor so it runs after the question has closed. It checks
            // that Cancel kept the window open, then ends it with result 2.
            QTimer::singleShot(0, w, [w] {
                EXPECT_TRUE(w->isVisible());
                static_cast<QDialog*>(w)->done(2);
            });
        });
        w->findChild<QAbstractButton*>("BtnOK")->click();
    });
    int index = 0;
    bool needUpdate = true;
    EXPECT_EQ(ExecuteMacroEditor(*list, index, folder, needUpdate, *applied, loader), 2);
    EXPECT_EQ(asked, 1);
    // Nothing was applied, so the update flag the caller set to true comes back false.
    EXPECT_FALSE(needUpdate);
}

TEST_F(MacroEditor, ApplyThenCancelGivesTwoWithTheUpdateFlag) {
    makeList({u"A", u"B"});
    whenModal(named("FrmMacro"), [&](QWidget* w) {
        auto* f = static_cast<TFrmMacro*>(w);
        f->FMacroClass.ReNameMacro(u"Applied", 0);
        // Apply copies the edited list into `applied` before Cancel asks its question.
        f->BTNAPPLY->click();
        whenModal(named("TDlgLeaveMacroNoSavingForm"),
                  [](QWidget* q) { q->findChild<QAbstractButton*>("BtnOK")->click(); });
        f->BtnCANCEL->click();
    });
    int index = 0;
    bool needUpdate = false;
    EXPECT_EQ(ExecuteMacroEditor(*list, index, folder, needUpdate, *applied, loader), 2);
    EXPECT_TRUE(needUpdate);
    EXPECT_EQ(applied->nMacroInfoCount, 2);
    EXPECT_EQ(MacroName(applied->MacroInfos[0]), u"Applied");
    // Only `applied` and the flag carry the applied edits back to the caller.
    EXPECT_EQ(MacroName(list->MacroInfos[0]), u"A"); // the caller's list is not taken over
}

TEST_F(MacroEditor, OkWritesEveryMacroFileAsTheExportDoes) {
    makeList({u"Jump", u"Reload", u"Crouch"}, {key('A', true), delay(40), key('A', false)});
    whenModal(named("FrmMacro"), [&](QWidget* w) {
        auto* f = static_cast<TFrmMacro*>(w);
        f->ListBoxMacroList->setCurrentRow(2);
        f->BtnOK->click();
    });
    int index = 0;
    bool needUpdate = false;
    ASSERT_EQ(ExecuteMacroEditor(*list, index, folder, needUpdate, *applied, loader), 1);
    // OK hands back the selected row as the index.
    EXPECT_EQ(index, 2);
    // What the export writes from the returned list.
    const std::u16string exportFolder = (dir.path() + "/Export").toStdU16String();
    auto handedBack = std::make_unique<TMACROKEYINFOLIST>(*list);
    // The returned list is passed through a model again, as the export does, before saving it to a
    // second folder.
    TuiMacroClass(*list).GetMacroKeyInfoList(*handedBack);
    ASSERT_TRUE(TuiMacroClass::SaveMacroKeyInfoListToMacroFiles(*handedBack, exportFolder));
    for (const char16_t* n : {u"Jump", u"Reload", u"Crouch"}) {
        QFile a(QString::fromStdU16String(TuiMacroClass::MacroFileName(folder, n).u16string()));
        QFile b(
            QString::fromStdU16String(TuiMacroClass::MacroFileName(exportFolder, n).u16string()));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        EXPECT_EQ(bytes.size(), 892);
        // Each file written by OK must match the exported one byte for byte.
        EXPECT_EQ(bytes, b.readAll());
    }
}

TEST_F(MacroEditor, OkThatCannotWriteTheFilesKeepsTheWindowAndTheEdits) {
    makeList({u"Jump"});
    // A plain file named blocker means no folder can be created under its path, so writing the
    // macro files fails.
    std::ofstream(dir.filePath("blocker").toStdString()) << "x";
    folder = (dir.path() + "/blocker/Macros").toStdU16String();
    QString error;
    whenModal(named("FrmMacro"), [&](QWidget* w) {
        auto* f = static_cast<TFrmMacro*>(w);
        f->FMacroClass.ReNameMacro(u"Edited", 0);
        whenModal(named("FrmErrorMessage"), [&, f](QWidget* m) {
            auto* msg = static_cast<velkoran::skin::MessageDialog*>(m);
            // The error's second text is expected to name the folder that could not be written.
            error = msg->text2();
            msg->done(1);
            // This is queued after the error closes. It checks that the window and the rename both
            // survive the failed OK.
            QTimer::singleShot(0, f, [f] {
                EXPECT_TRUE(f->isVisible());
                EXPECT_EQ(MacroName(f->FMacroClass.Macros()[0]), u"Edited");
                f->done(2);
            });
        });
        f->BtnOK->click();
    });
    int index = 0;
    bool needUpdate = false;
    EXPECT_EQ(ExecuteMacroEditor(*list, index, folder, needUpdate, *applied, loader), 2);
    EXPECT_TRUE(error.contains("blocker")) << error.toStdString();
    // The failed OK leaves the caller's list unchanged.
    EXPECT_EQ(MacroName(list->MacroInfos[0]), u"Jump");
}

TEST_F(MacroEditor, ClosingWhileRecordingStopsAndDiscardsTheRecording) {
    makeList({u"M"}, {key('A', true), key('A', false)});
    open();
    record();
    press(kB, 10);
    release(kB, 20);
    // Closing ends recording, and the two recorded events are dropped rather than stored.
    form->done(2);
    EXPECT_FALSE(form->IsRecording());
    EXPECT_EQ(current().MacroListCount, 2);
    // The hook no longer records: keys reach the window again.
    QSignalSpy spy(form->ActionListModel(), &QAbstractItemModel::rowsInserted);
    press(kC, 30);
    EXPECT_EQ(spy.count(), 0);
}
