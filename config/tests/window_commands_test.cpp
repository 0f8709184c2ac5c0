// The main window's button functions, profile commands and tool manager,
// driven through its controls offscreen: menu rows clicked with the mouse,
// dialogs answered as they show, file choosers answered by the test.
#include "../../macro/ui/tests/ui_test_util.h"
#include "config/error_texts.h"
#include "config/menu/ui_menu_box.h"
#include "config/menu/ui_menu_ex.h"
#include "config/message_dialogs.h"
#include "config/tool_manager.h"
#include "config/velkoran_gm_config_main.h"
#include "device/command_set.h"
#include "device/key_code.h"
#include "macro/hook_library.h"
#include "macro/ui/frm_macro.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/system_settings.h"
#include "profile/button_functions.h"
#include "profile/dm.h"
#include "profile/text_field.h"
#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/list_box.h"
#include "skin/message_dialog.h"
#include "skin/picture.h"
#include "skin/popup.h"
#include "skin/style.h"
#include "testing/qt/qt_test_support.h"
#include "testing/run_program.h"
#include "window_fixture.h"
#include "window_pictures.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <fstream>

using namespace velkoran;
using nlohmann::json;
using velkoran::testing::TempRoot;
using velkoran::testing::waitForCount;

// Held in a static so the environment is registered while the test binary loads, before any test
// creates widgets that need the QApplication.
static const auto* qtEnvironment = velkoran::testing::addQtEnvironment<QApplication>();

namespace {

namespace fs = std::filesystem;

// Answers our dialogs (message dialogs and the tool manager) as they show,
// each with an action, and keeps what the message dialogs said.
class Dialogs : public QObject {
    Q_OBJECT
public:
    // What one shown dialog presented. The object name is always kept; title and both text lines
    // are filled only for message dialogs and stay empty otherwise.
    struct Seen {
        QString name, title, text, text2;
    };
    using Action = std::function<void(QDialog*)>;
    // Each shown dialog is answered from a queued call rather than inside the signal, so the
    // dialog already runs its own event loop when the action clicks it. The QPointer turns a
    // dialog destroyed in the meantime into null, which answer ignores.
    Dialogs() {
        connect(&TDialogEvents::instance(), &TDialogEvents::shown, this, [this](QDialog* d) {
            QPointer<QDialog> dialog(d);
            QMetaObject::invokeMethod(
                this, [this, dialog] { answer(dialog); }, Qt::QueuedConnection);
        });
    }
    // Presses the button of that name.
    void press(const QString& button) {
        // A failed ASSERT inside the action only returns from the lambda, but it still fails the
        // test.
        actions_.push_back([button](QDialog* d) {
            auto* b = d->findChild<QAbstractButton*>(button);
            ASSERT_NE(b, nullptr) << button.toStdString();
            QTest::mouseClick(b, Qt::LeftButton);
        });
    }
    // Queues any action, for dialogs that need more than one press, such as the tool manager.
    void then(Action a) { actions_.push_back(std::move(a)); }
    std::vector<Seen> seen;
    // True once every queued action has been used, which proves that each expected dialog actually
    // appeared.
    bool done() const { return actions_.empty(); }

private:
    // Records what the dialog said, then runs the oldest queued action. A dialog with no action
    // left is closed with done(2), so an unexpected dialog cannot stall the test.
    void answer(QDialog* dialog) {
        if (!dialog)
            return;
        if (auto* m = qobject_cast<skin::MessageDialog*>(dialog))
            seen.push_back({dialog->objectName(), m->title(), m->text(), m->text2()});
        else
            seen.push_back({dialog->objectName(), {}, {}, {}});
        if (actions_.empty()) {
            dialog->done(2);
            return;
        }
        // The action leaves the queue before it runs. It may open another dialog, such as a
        // message shown by the tool manager, and that dialog's queued answer runs inside this call
        // and must find the next action.
        Action a = std::move(actions_.front());
        actions_.pop_front();
        a(dialog);
    }
    std::deque<Action> actions_;
};

// Builds one macro step that presses or releases a virtual key, stored as type 4 with state 1 for
// down and 0 for up. The key code is cut to its low byte.
TMACROKEY keyAction(int vk, bool down) {
    TMACROKEY k{};
    k.nKeyType = 4;
    k.nKeyState = down ? 1 : 0;
    k.VALUE1 = uint8_t(vk);
    return k;
}

class Window : public WindowFixture {
protected:
    // Handed to the window through the setup built in open().
    velkoran::macro::DynamicLibraryLoader loader{QUENLIB_DIR};
    // Each chooser call takes the front answer. An empty queue answers with an empty string, which
    // the window takes as a cancelled chooser.
    std::deque<QString> files;   // answers of the file chooser
    std::deque<QString> folders; // answers of the folder chooser
    // Every folder a file chooser was opened in, in order, so a test can check where the chooser
    // started.
    QStringList fileDialogFolders;

    // The window goes before the hook loader and the dialog answers it uses.
    ~Window() override { window.reset(); }

    // Edits the stored data before the window opens.
    void prepare(const std::function<void(TDM&)>& edit) {
        // The edit goes through a separate TDM on the same registry and locations. It is then
        // written to every store: the current profile and its registry copy, all profile files,
        // and the group settings. The window then reads the edit whichever store it loads from.
        TDM d(*registry, tmp.locations());
        edit(d);
        d.SaveBackToCurrentProfileInfo();
        d.SaveCurrentProfileInfoToRegistry();
        d.SaveBackAllProfileInfoToFile();
        d.SaveBackAllProfileInfoToRegistry();
        d.SaveBackToProfileGroupSettingInfo();
        d.SaveProfileGroupSettingInfoToRegistry();
    }
    // Replaces the current profile's macros with one per name, each pressing and releasing the
    // letter 'A' plus its index once. The list is cleared first, so no old record survives past
    // the new count.
    static void setMacros(TDM& d, std::vector<std::u16string> names) {
        TMACROKEYINFOLIST& list = d.FCurrentProfileInfo.MacroKeyInfoList;
        list = {};
        for (size_t i = 0; i < names.size(); ++i) {
            TMACROKEYINFO& m = list.MacroInfos[i];
            setFieldText(m.szMacroName, names[i]);
            m.MacroList[0] = keyAction('A' + int(i), true);
            m.MacroList[1] = keyAction('A' + int(i), false);
            m.MacroListCount = 2;
            m.nLoopCount = 1;
        }
        list.nMacroInfoCount = uint16_t(names.size());
    }

    // Opens the window with the test's hook loader, and with choosers that answer from the files
    // and folders queues instead of showing.
    void open() {
        TConfigSetup setup = baseSetup();
        setup.HookLoader = &loader;
        setup.FileDialog = [this](TFileDialogKind, const QString& folder, const QString&,
                                  const QString&) {
            fileDialogFolders << folder;
            if (files.empty())
                return QString();
            QString f = files.front();
            files.pop_front();
            return f;
        };
        setup.FolderDialog = [this](const QString&) {
            if (folders.empty())
                return QString();
            QString f = folders.front();
            folders.pop_front();
            return f;
        };
        openWith(setup);
    }

    // Clicks the window's button of that object name with the left mouse button.
    void click(const char* name) {
        QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton);
    }
    // The window's working button records. Tests read choices from here, and may also change them
    // to drive the hints.
    TBUTTONFUNCINFO& button(int tag) { return dm->FCurrentMouseConfigInfo.ButtonFuncInfo[tag]; }
    // Caption of the window's button for that tag, as the user sees it.
    QString caption(int tag) { return window->FConfigButtonSet[size_t(tag)]->text(); }

    // Centre of a menu row inside its list box, used both for hovering and for clicking.
    static QPoint rowCentre(TuiMenuItemsEx& level, int row) {
        return level.Box()->visualRect(level.Box()->model()->index(row, 0)).center();
    }
    // The first move, one pixel above the centre, makes the second a real move onto the row, which
    // highlights it and opens its submenu.
    static void hover(TuiMenuItemsEx& level, int row) {
        QTest::mouseMove(level.Box()->viewport(), rowCentre(level, row) - QPoint(0, 1));
        QTest::mouseMove(level.Box()->viewport(), rowCentre(level, row));
    }
    // Opens the function menu of a button and clicks the row reached through
    // `rows` (one row index per level), as a user does with the mouse.
    void choose(int tag, const std::vector<int>& rows) {
        // The spy is made before the click, so an emission during the click is counted. The final
        // check then accepts either that emission or a later one.
        QSignalSpy processed(window.get(), &TVelkoranGMConfigMain::functionChoiceProcessed);
        QTest::mouseClick(window->FConfigButtonSet[size_t(tag)], Qt::LeftButton);
        ASSERT_TRUE(window->uiMenuEx->IsOpen());
        TuiMenuItemsEx* level = &window->uiMenuEx->Items();
        // Each level's popup must be shown before its row is hovered, and every row but the last
        // only opens the next level. For {14, 1, 5}: hover row 14, hover row 1 of its submenu,
        // then click row 5 of the third level.
        for (size_t i = 0; i < rows.size(); ++i) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(level->Popup()));
            hover(*level, rows[i]);
            if (i + 1 < rows.size())
                level = &level->Items(rows[i]).SubItems();
        }
        QTest::mouseClick(level->Box()->viewport(), Qt::LeftButton, {},
                          rowCentre(*level, rows.back()));
        // The choice may be processed during the click or later from the event loop; both count as
        // one.
        ASSERT_TRUE(processed.count() == 1 || waitForCount(processed, 1));
    }

    // Creates the folder under the temporary documents location if needed and returns its path.
    QString folder(const char* name) {
        const fs::path p = tmp.locations().documents / name;
        fs::create_directories(p);
        return QString::fromStdString(p.string());
    }
    // Full path of stored profile entry i: its folder with a trailing delimiter, followed by the
    // file name.
    std::u16string entryFile(int i) {
        const TPROFILESETTING& e = dm->FProfileSettingGroup.ProfileSettingList[i];
        return platform::withTrailingDelimiter(fieldText(e.FilePath)) + fieldText(e.FileName);
    }
};

// --- Button functions ------------------------------------------------------------

struct MenuCase {
    // Shown in the trace of a failing case.
    const char* name;
    // One row index per menu level, in the form choose takes them.
    std::vector<int> rows;
    // A type of -1 means the expected type is read from ButtonFunctionTable at the expected index.
    int id, index, group, type;
    const char* caption;
    // Extra checks on the data the function stores; empty when there are none.
    std::function<void(const TBUTTONFUNCINFO&)> data;
};

// Each case picks a menu path on a new button. It then checks the stored record, the caption and
// the changed flag, and that the current profile holds the same ID.
TEST_F(Window, EachMenuItemStoresItsRecordAndCaption) {
    open();
    // The shortcut IDs follow the path: rows {14, 1, 5} give 15, then 02 and 06, so 150206.
    // Likewise {14, 0, 0} gives 150101.
    const MenuCase cases[] = {
        {"Right Click", {1}, 2, 1, 1, -1, "Right Click", {}},
        {"CPI +", {6}, 7, 6, 0, -1, "CPI +", {}},
        {"Scroll Up",
         {8},
         9,
         8,
         9,
         11,
         "Scroll Up",
         [](const TBUTTONFUNCINFO& b) {
             EXPECT_EQ(b.WheelCode, 11);
             EXPECT_EQ(b.WheelValue, 255);
         }},
        {"Scroll Down",
         {9},
         10,
         9,
         9,
         12,
         "Scroll Down",
         [](const TBUTTONFUNCINFO& b) {
             EXPECT_EQ(b.WheelCode, 12);
             EXPECT_EQ(b.WheelValue, 1);
         }},
        {"Profile Switching", {10}, 11, 10, 0, -1, "Profile Switching", {}},
        {"Cut",
         {14, 0, 0},
         150101,
         14,
         3,
         15,
         "Cut",
         [](const TBUTTONFUNCINFO& b) {
             TCOMBOKEYINFO cut{};
             // Comparing with preset 0 ties the Cut row to the preset table, not only to the
             // literal key.
             ASSERT_TRUE(GetBasicCommandPreset(0, cut));
             EXPECT_EQ(b.ComboKey.nModifier, ComboModCtrl);
             EXPECT_EQ(b.ComboKey.nKeyValue1, 'X');
             EXPECT_EQ(b.ComboKey.nKeyValue1, cut.nKeyValue1);
         }},
        {"Lock PC",
         {14, 1, 5},
         150206,
         27,
         3,
         -1,
         "Lock PC",
         [](const TBUTTONFUNCINFO& b) {
             EXPECT_EQ(b.ComboKey.nModifier, ComboModWin);
             EXPECT_EQ(b.ComboKey.nKeyValue1, 'L');
         }},
        {"Mute",
         {14, 2, 6},
         150307,
         34,
         10,
         -1,
         "Mute",
         [](const TBUTTONFUNCINFO& b) {
             THID_CODE_INFO mute{};
             // Row 6 of the media submenu must store exactly media preset 6.
             ASSERT_TRUE(GetMediaCommandPreset(6, mute));
             EXPECT_EQ(b.MediaKey.nKeyValue1, mute.nKeyValue1);
             EXPECT_EQ(b.MediaKey.nKeyValue2, mute.nKeyValue2);
             EXPECT_EQ(b.MediaKey.nModifier, 0);
         }},
        {"Disabled",
         {16},
         17,
         36,
         10,
         14,
         "Disabled",
         [](const TBUTTONFUNCINFO& b) {
             EXPECT_EQ(b.MediaKey.nKeyValue1, 0);
             EXPECT_EQ(b.MediaKey.nKeyValue2, 0);
             EXPECT_EQ(b.MediaKey.nModifier, 0);
         }},
    };
    // Tags run 1, 2 and so on, so each case lands on a different button. The modulo keeps tags
    // within the eleven buttons.
    int tag = 0;
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        tag = (tag + 1) % 11;
        // Cleared before each choice, so every case shows that its own choice set the flag.
        window->SettingsChanged = false;
        choose(tag, c.rows);
        const TBUTTONFUNCINFO& b = button(tag);
        EXPECT_EQ(b.FunctionID, c.id);
        EXPECT_EQ(b.FunctionIndex, c.index);
        EXPECT_EQ(b.FunctionGroup, c.group);
        EXPECT_EQ(b.FunctionType,
                  c.type >= 0 ? c.type : ButtonFunctionTable[size_t(c.index)].FunctionType);
        if (c.data)
            c.data(b);
        EXPECT_EQ(caption(tag), c.caption);
        EXPECT_TRUE(window->SettingsChanged);
        // -1 shows that no button is still waiting for a function after the choice.
        EXPECT_EQ(window->PlacingButtonTag, -1);
        // Written through into the current profile.
        EXPECT_EQ(dm->FCurrentProfileInfo.ConfigInfo.ButtonFuncInfo[tag].FunctionID, c.id);
    }
}

TEST_F(Window, FactoryCaptionsAndAProfileWithoutMacros) {
    open();
    // Factory data puts Middle Click on button 2 with FunctionID 0.
    EXPECT_EQ(button(2).FunctionID, 0);
    EXPECT_EQ(button(2).FunctionIndex, 2);
    EXPECT_EQ(caption(2), "Middle Click");
    // Row 13 is the macro submenu. Without macros it holds only the manager entry, whose ID is
    // 1401.
    auto& macros = window->uiMenuEx->Items().Items(13).SubItems();
    ASSERT_EQ(macros.Count(), 1);
    EXPECT_EQ(macros.Items(0).Caption, "Macro Manager");
    EXPECT_EQ(macros.Items(0).ItemID(), 1401u);
}

TEST_F(Window, CancelledDialogsChangeNothingAndAFireKeyIsStored) {
    open();
    const TBUTTONFUNCINFO before = button(4);
    const QString shown = caption(4);
    // whenModal answers the next modal FrmFire. Leaving through BtnOk without changes keeps the
    // record byte for byte, along with the caption.
    macro_ui_test::whenModal(macro_ui_test::named("FrmFire"),
                             [](QWidget* w) { w->findChild<QAbstractButton*>("BtnOk")->click(); });
    window->SettingsChanged = false;
    choose(4, {15});
    EXPECT_EQ(std::memcmp(&before, &button(4), sizeof before), 0);
    EXPECT_EQ(caption(4), shown);
    EXPECT_TRUE(window->SettingsChanged); // every processed choice counts

    // Values applied through BtnAPPly go into FireKey: 4 repeats with a delay of 120.
    macro_ui_test::whenModal(macro_ui_test::named("FrmFire"), [](QWidget* w) {
        w->findChild<QSpinBox*>("NumBoxFire")->setValue(4);
        w->findChild<QSpinBox*>("NumboxDelay")->setValue(120);
        w->findChild<QAbstractButton*>("BtnAPPly")->click();
    });
    choose(4, {15});
    EXPECT_EQ(button(4).FunctionID, 16);
    EXPECT_EQ(button(4).FunctionGroup, 5);
    EXPECT_EQ(button(4).FireKey.nLoopCount, 4);
    EXPECT_EQ(button(4).FireKey.DelyValue, 120);
    EXPECT_EQ(caption(4), "Fire Key...");
}

TEST_F(Window, HoverShowsTheMarkerAndTheKeyHint) {
    open();
    // The record is changed in place after the window opened, which shows that the hint is rebuilt
    // from the working record on every Enter.
    TBUTTONFUNCINFO& b = button(6);
    b.FunctionIndex = 12;
    b.ComboKey = {'A', 0, 0, 0, ComboModCtrl};
    auto* btn = window->FConfigButtonSet[6];
    // Ellipse7 is the marker of button 6; it shows on Enter and hides on Leave.
    auto* dot = control<skin::MarkerDot>("Ellipse7");
    EXPECT_FALSE(dot->isVisible());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(btn, &enter);
    EXPECT_TRUE(dot->isVisible());
    const QString a = QString::fromStdU16String(VKToKeyDescription('A', 0));
    const QString c = QString::fromStdU16String(VKToKeyDescription('C', 0));
    EXPECT_EQ(btn->toolTip(), "Ctrl+" + a); // no second key: no "+" part
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(btn, &leave);
    EXPECT_FALSE(dot->isVisible());

    // With a second key set, the hint adds "+" and that key's description after the first key,
    // giving Ctrl+Shift+A+C here.
    b.ComboKey = {'A', 0, 'C', 0, ComboModCtrl | ComboModShift};
    QCoreApplication::sendEvent(btn, &enter);
    EXPECT_EQ(btn->toolTip(), "Ctrl+Shift+" + a + "+" + c);
    // Index 11 shows the single key alone, and index 3 gives no hint at all.
    b.FunctionIndex = 11;
    b.SingleKey = {'C', 0};
    QCoreApplication::sendEvent(btn, &enter);
    EXPECT_EQ(btn->toolTip(), c);
    b.FunctionIndex = 3;
    QCoreApplication::sendEvent(btn, &enter);
    EXPECT_EQ(btn->toolTip(), QString());
}

TEST_F(Window, FiveDifferentMacrosAtMostButOneMacroOnEveryButton) {
    // With six macros, the submenu holds the manager plus six rows. Row r has ID 1401 + r, so row
    // 1 (m1) is 1402 and row 6 is 1407.
    prepare([](TDM& d) { setMacros(d, {u"m1", u"m2", u"m3", u"m4", u"m5", u"m6"}); });
    open();
    auto& macros = window->uiMenuEx->Items().Items(13).SubItems();
    ASSERT_EQ(macros.Count(), 7);
    EXPECT_EQ(macros.Items(1).Caption, "Macro<m1>");
    EXPECT_EQ(macros.Items(6).ItemID(), 1407u);

    // One macro on six buttons is allowed.
    for (int tag = 0; tag < 6; ++tag)
        choose(tag, {13, 0 + 1});
    // The same macro on buttons 0 to 5 counts as a single assigned macro.
    for (int tag = 0; tag < 6; ++tag) {
        EXPECT_EQ(button(tag).FunctionID, 1402);
        EXPECT_EQ(button(tag).FunctionIndex, 13);
        EXPECT_EQ(button(tag).FunctionGroup, 4);
        EXPECT_EQ(button(tag).FunctionType, 17);
        EXPECT_EQ(fieldText(button(tag).MacroKey.szMacroName), u"m1");
        EXPECT_EQ(caption(tag), "Macro<m1>");
    }
    EXPECT_EQ(window->CountAssignedMacros(), 1);
    // Four more different ones make five.
    for (int k = 1; k < 5; ++k)
        choose(5 + k, {13, k + 1});
    // Rows 2 to 5 put m2 to m5 on buttons 6 to 9, making five different macros. Button 9 holds m5,
    // at list index 4.
    EXPECT_EQ(window->CountAssignedMacros(), 5);
    EXPECT_EQ(button(9).MacroKey.nMacroIndex, 4);

    // A sixth is refused and the button keeps its function.
    Dialogs dialogs;
    dialogs.press("BtnOK");
    const TBUTTONFUNCINFO before = button(10);
    const QString shown = caption(10);
    choose(10, {13, 6});
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].title, "Warning!");
    EXPECT_EQ(dialogs.seen[0].text, "You can assign macros to buttons shall not exceed 5 .");
    EXPECT_EQ(dialogs.seen[0].text2, "");
    EXPECT_EQ(std::memcmp(&before, &button(10), sizeof before), 0);
    EXPECT_EQ(caption(10), shown);
    EXPECT_EQ(window->CountAssignedMacros(), 5);
    // A macro already on a button may go on one more.
    choose(10, {13, 3});
    // m3 from row 3 already sits on button 7, so it is allowed on button 10 and the count stays at
    // five.
    EXPECT_EQ(button(10).FunctionID, 1404);
    // FindMacroByName returns the list index: 5 for m6, and -1 for a name that is not listed.
    EXPECT_EQ(window->FindMacroByName(u"m6"), 5);
    EXPECT_EQ(window->FindMacroByName(u"m7"), -1);
}

TEST_F(Window, MacroManagerRelinksRenumberedMacrosAndDisablesDeletedOnes) {
    // The working config starts as the stored profile's config, so the buttons chosen below are
    // the ones relinked after the deletion.
    prepare([](TDM& d) {
        setMacros(d, {u"one", u"two", u"three"});
        d.FCurrentMouseConfigInfo = d.FCurrentProfileInfo.ConfigInfo;
    });
    open();
    choose(0, {13, 2}); // two
    choose(1, {13, 3}); // three
    ASSERT_EQ(button(1).FunctionID, 1404);

    // In the manager, opened from button 3: delete "two", leave with OK.
    macro_ui_test::whenModal(macro_ui_test::named("FrmMacro"), [](QWidget* w) {
        // Row 1 is "two". Its delete asks for confirmation, so that answer must be registered
        // before the delete button is clicked.
        auto* list = w->findChild<skin::ListBox*>("ListBoxMacroList");
        list->setCurrentRow(1);
        macro_ui_test::whenModal(
            [](QWidget* m) { return qobject_cast<skin::MessageDialog*>(m) != nullptr; },
            [w](QWidget* m) {
                // The manager's OK is queued, so it runs after the confirmation has closed and the
                // delete has finished.
                m->findChild<QAbstractButton*>("BtnOK")->click();
                QMetaObject::invokeMethod(
                    w, [w] { w->findChild<QAbstractButton*>("BtnOK")->click(); },
                    Qt::QueuedConnection);
            });
        w->findChild<QAbstractButton*>("BSBTNDELETEMACRO")->click();
    });
    // Row 0 opens the macro manager from button 2.
    choose(2, {13, 0});
    EXPECT_EQ(dm->FCurrentProfileInfo.MacroKeyInfoList.nMacroInfoCount, 2);
    // "three" moved up, "two" is gone.
    EXPECT_EQ(button(1).FunctionID, 1403);
    // "three" moves to list index 1, and its ID drops by one row, from 1404 to 1403.
    EXPECT_EQ(button(1).MacroKey.nMacroIndex, 1);
    EXPECT_EQ(caption(1), "Macro<three>");
    // Button 0 held the deleted macro, so it falls back to the Disabled function, type 14.
    EXPECT_EQ(button(0).FunctionIndex, kDisabledFunctionIndex);
    EXPECT_EQ(button(0).FunctionType, 14);
    EXPECT_EQ(caption(0), "Disabled");
    auto& macros = window->uiMenuEx->Items().Items(13).SubItems();
    ASSERT_EQ(macros.Count(), 3);
    EXPECT_EQ(macros.Items(2).Caption, "Macro<three>");
    // The button it was opened from takes the macro selected at the end.
    EXPECT_EQ(button(2).FunctionGroup, 4);
}

// --- Slots, chooser, files ----------------------------------------------------------

TEST_F(Window, SlotButtonTellsTheMouseAndShowsTheSlotsProfile) {
    // Mode2 is set to serve stored profile 1, whose first CPI level gets an X of 1700 so that its
    // display can be recognised.
    prepare([](TDM& d) {
        d.FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 1;
        TMOUSEPROFILEINFO p{};
        d.ReadProfileInfo(p, 1);
        p.ConfigInfo.CPIState[0].X = 1700;
        d.SaveBackToProfileInfo(p, 1);
    });
    plug();
    open();
    ASSERT_EQ(dump()["activeSlot"], 0);
    QSignalSpy done(window.get(), &TVelkoranGMConfigMain::profileCommandDone);
    // Pressing the Mode2 button moves activeSlot in the dump from 0 to 1, and moves the window to
    // that slot's profile.
    click("BtnModel2");
    ASSERT_TRUE(done.count() == 1 || waitForCount(done, 1));
    EXPECT_EQ(dump()["activeSlot"], 1);
    EXPECT_TRUE(control<skin::StateButton>("BtnModel2")->isPressed());
    EXPECT_FALSE(control<skin::StateButton>("BtnModel1")->isPressed());
    EXPECT_EQ(dm->FProfileSettingGroup.CurrentProfileGroup, 1);
    EXPECT_EQ(dm->FCurrentProfileIndex, 1);
    // 1700 in the X box shows that the window now displays stored profile 1.
    EXPECT_EQ(control<QSpinBox>("TextBoxSetX")->value(), 1700);
}

TEST_F(Window, ChooserListsTheProfilesAndARowServesTheSlot) {
    open();
    // Opening the chooser for Mode2 already selects that mode, before any row is chosen.
    click("BtnProfile2");
    auto* popup = control<skin::Popup>("PopupProfileMenu");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    auto* list = control<skin::ListBox>("ListBoxMenu");
    // The five stored profiles are listed by name and file name, with the full path as each row's
    // hint.
    ASSERT_EQ(list->rowCount(), 5);
    const QModelIndex third = list->model()->index(2, 0);
    EXPECT_EQ(third.data().toString(), "Profile3 (VrokProfile3.PFX)");
    EXPECT_EQ(third.data(Qt::ToolTipRole).toString(), QString::fromStdU16String(entryFile(2)));
    EXPECT_TRUE(control<skin::StateButton>("BtnModel2")->isPressed());
    EXPECT_EQ(dm->FProfileSettingGroup.CurrentProfileGroup, 1);

    // A click while no row is highlighted chooses nothing.
    QSignalSpy done(window.get(), &TVelkoranGMConfigMain::profileCommandDone);
    // With no current row, the click handler leaves the popup open and sends no profile command.
    list->setCurrentRow(-1);
    window->ListBoxMenuClick();
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(done.count(), 0);

    // The pointer over the third row highlights it and lends its hint.
    QTest::mouseMove(list->viewport(), list->visualRect(third).center() - QPoint(0, 1));
    // The second move, as in hover, makes the highlight and the hint follow the pointer.
    QTest::mouseMove(list->viewport(), list->visualRect(third).center());
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(list->toolTip(), QString::fromStdU16String(entryFile(2)));
    // Clicking row 2 stores profile index 2 for slot 1, labels the slot button one-based as
    // Profile-3, and closes the popup.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());
    ASSERT_TRUE(done.count() == 1 || waitForCount(done, 1));
    EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1], 2);
    EXPECT_EQ(dm->FCurrentProfileIndex, 2);
    EXPECT_EQ(control<QAbstractButton>("BtnProfile2")->text(), "Profile-3");
    EXPECT_FALSE(popup->isVisible());

    // Closed without a choice: the slot's profile is shown.
    click("BtnProfile1");
    // Escape closes the chooser with no row chosen. A profile command still completes, and Mode1
    // serves its stored profile 0.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QTest::keyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(done.count() == 2 || waitForCount(done, 2));
    EXPECT_TRUE(control<skin::StateButton>("BtnModel1")->isPressed());
    EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[0], 0);
    EXPECT_EQ(dm->FCurrentProfileIndex, 0);
}

TEST_F(Window, RefusedFilesAreExplainedAndChangeNothing) {
    open();
    // Each case answers the chooser with a file the window refuses: a name over the length limit,
    // the file of stored entry 3, and a folder that does not exist.
    const QString other = folder("Other");
    struct Case {
        const char* command;
        QString file;
        TProfileErrorCode code;
    };
    const Case cases[] = {
        {"BtnNewProfile", other + "/ThisNameIsFarTooLongForIt.PFX", TProfileErrorCode::NameTooLong},
        {"BtnSaveAsProfile", QString::fromStdU16String(entryFile(3)),
         TProfileErrorCode::FileInUseByOtherProfile},
        {"BtnNewProfile", other + "/missing/New.PFX", TProfileErrorCode::FolderMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::u16string before = entryFile(0);
        // A pointer is kept, so the check after the command reads the same record the window
        // shows.
        const TMOUSEPROFILEINFO* shown = &dm->FCurrentProfileInfo;
        const auto buttonsBefore = shown->ConfigInfo.ButtonFuncInfo[0];
        Dialogs dialogs;
        dialogs.press("BtnOK");
        files = {c.file};
        QSignalSpy done(window.get(), &TVelkoranGMConfigMain::profileCommandDone);
        click(c.command);
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(dm->lastError().code, c.code);
        // The message text is exactly the wording of the DM's last error, with a fixed second
        // line.
        EXPECT_EQ(dialogs.seen[0].text, TErrorTexts::ProfileError(dm->lastError()));
        EXPECT_EQ(dialogs.seen[0].text2, "Nothing was changed.");
        EXPECT_EQ(entryFile(0), before);
        EXPECT_EQ(
            std::memcmp(&buttonsBefore, &shown->ConfigInfo.ButtonFuncInfo[0], sizeof buttonsBefore),
            0);
        // No refused file is created. The in-use case is excluded because entry 3's file exists
        // anyway.
        EXPECT_FALSE(fs::exists(c.file.toStdString()) &&
                     c.code != TProfileErrorCode::FileInUseByOtherProfile);
    }
    // A cancelled chooser does nothing; the chooser starts in the profile folder.
    files.clear();
    click("BtnOpenProfile");
    // The chooser opens in the current profile folder.
    EXPECT_EQ(fileDialogFolders.last(), window->CurrentProfilePath);
}

TEST_F(Window, NewSaveAsAndOpenOnOtherFiles) {
    // One macro is stored, so the New command can be shown to keep it.
    prepare([](TDM& d) { setMacros(d, {u"keep"}); });
    open();
    const QString dir = folder("Mine");
    // Save As: the profile goes to the new file, which the entry names.
    choose(0, {16});
    // Button 0 was just set to Disabled, so the saved file differs from the factory profile. A
    // name given without an extension is saved as Edited.PFX.
    files = {dir + "/Edited"};
    click("BtnSaveAsProfile");
    const fs::path edited = (dir + "/Edited.PFX").toStdString();
    ASSERT_TRUE(fs::exists(edited));
    // The file holds the profile record as raw bytes, exactly its size.
    EXPECT_EQ(fs::file_size(edited), sizeof(TMOUSEPROFILEINFO));
    EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].FileName), u"Edited.PFX");
    // The chooser's list already shows the new file name for entry 0.
    EXPECT_EQ(control<skin::ListBox>("ListBoxMenu")->model()->index(0, 0).data().toString(),
              "Profile1 (Edited.PFX)");

    // New: factory values on a new file, the macros kept.
    files = {dir + "/Fresh.PFX"};
    // New writes a factory profile to the new file but keeps the macro list. Button 0 reads Left
    // Click again while the macro count stays 1.
    click("BtnNewProfile");
    EXPECT_TRUE(fs::exists((dir + "/Fresh.PFX").toStdString()));
    EXPECT_EQ(caption(0), "Left Click");
    EXPECT_EQ(dm->FCurrentProfileInfo.MacroKeyInfoList.nMacroInfoCount, 1);

    // Open: the edited file comes back with its own macros.
    {
        // The saved file is edited on disk: macro 0 is renamed "other", and button 1 gets the ID
        // of the first macro row, 1402.
        TMOUSEPROFILEINFO p{};
        std::ifstream in(edited, std::ios::binary);
        in.read(reinterpret_cast<char*>(&p), sizeof p);
        TMACROKEYINFOLIST& l = p.MacroKeyInfoList;
        setFieldText(l.MacroInfos[0].szMacroName, u"other");
        p.ConfigInfo.ButtonFuncInfo[1].FunctionIndex = 13;
        p.ConfigInfo.ButtonFuncInfo[1].FunctionGroup = 4;
        p.ConfigInfo.ButtonFuncInfo[1].FunctionID = 1402;
        std::ofstream out(edited, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&p), sizeof p);
    }
    files = {dir + "/Edited.PFX"};
    click("BtnOpenProfile");
    // Opening restores what the file holds: Disabled from the save, and the macro under its new
    // name.
    EXPECT_EQ(caption(0), "Disabled");
    EXPECT_EQ(caption(1), "Macro<other>");

    // A file of another size is taken only when the user says so.
    const fs::path odd = (dir + "/Odd.PFX").toStdString();
    // A file whose size is not that of a profile record asks before opening. Cancel keeps entry 0
    // on Edited.PFX and OK moves it to Odd.PFX; Cancel runs first so the kept name can still be
    // checked.
    std::ofstream(odd, std::ios::binary) << "not a profile";
    for (const char* answer : {"BtnCancel", "BtnOK"}) {
        Dialogs dialogs;
        dialogs.press(answer);
        files = {dir + "/Odd.PFX"};
        click("BtnOpenProfile");
        ASSERT_EQ(dialogs.seen.size(), 1u);
        EXPECT_EQ(dialogs.seen[0].title, "Open Profile");
        EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].FileName),
                  std::string(answer) == "BtnOK" ? u"Odd.PFX" : u"Edited.PFX");
    }
}

TEST_F(Window, ResetNamesTheSlotsProfileAndRestoresFactoryFunctions) {
    // Mode2 is active and serves stored profile 3, so the reset dialog names it Profile-4.
    prepare([](TDM& d) {
        d.FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 3;
        d.FProfileSettingGroup.CurrentProfileGroup = 1;
    });
    open();
    // Button 0 is set to Disabled so a reset shows in its caption. The flag is then cleared, to
    // show that Cancel does not set it.
    choose(0, {16});
    window->SettingsChanged = false;
    Dialogs dialogs;
    // The first reset dialog is cancelled after its profile label is checked, so the caption and
    // the flag stay as they were.
    dialogs.then([](QDialog* d) {
        auto* name = d->findChild<skin::Label*>("LabelProfileName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Profile-4");
        d->findChild<QAbstractButton*>("BtnCancel")->click();
    });
    click("BSBTNRESET");
    EXPECT_EQ(caption(0), "Disabled");
    EXPECT_FALSE(window->SettingsChanged);
    // The second reset is confirmed: the factory function returns to button 0 and the change is
    // flagged.
    dialogs.press("BtnOK");
    click("BSBTNRESET");
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[1].title, "Reset This Profile");
    EXPECT_EQ(dialogs.seen[1].text, "Are you sure you want to reset this profile ?");
    EXPECT_EQ(dialogs.seen[1].text2, "Reset the current profile back to factory setting.");
    EXPECT_EQ(caption(0), "Left Click");
    EXPECT_TRUE(window->SettingsChanged);
}

TEST_F(Window, OkStoresEverythingAndCancelAsksOnlyAfterAChange) {
    open();
    // Row 16, Disabled, on button 3 is the only change before OK.
    choose(3, {16});
    QSignalSpy applied(window.get(), &TVelkoranGMConfigMain::pointerSettingsApplied);
    click("BtnOK");
    EXPECT_FALSE(window->isVisible());
    // No pointer knob was turned, so no pointer settings are applied within 50 ms.
    EXPECT_TRUE(velkoran::testing::staysQuiet(applied, 50)); // pointer untouched
    // A fresh TDM reads the stores back, showing that OK wrote the choice as ID 17.
    TDM stored(*registry, tmp.locations());
    EXPECT_EQ(stored.FCurrentMouseConfigInfo.ButtonFuncInfo[3].FunctionID, 17);

    // With a turned pointer knob OK hands the pointer settings to the system.
    open();
    auto* knob = control<QAbstractSlider>("AngleBtnPointer");
    // End turns the pointer knob to its fast end, speed 20, which OK hands to the system settings.
    knob->setFocus();
    QTest::keyClick(knob, Qt::Key_End);
    QSignalSpy handed(window.get(), &TVelkoranGMConfigMain::pointerSettingsApplied);
    click("BtnOK");
    ASSERT_TRUE(waitForCount(handed, 1));
    EXPECT_EQ(settings->mouseSpeed(), 20);

    open();
    // After a change, Cancel asks in DlgLeaveNoSavingForm; answering Cancel there keeps the window
    // open.
    choose(3, {0});
    Dialogs dialogs;
    dialogs.press("BtnCancel");
    click("BtnCancel");
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].name, "DlgLeaveNoSavingForm");
    EXPECT_TRUE(window->isVisible());
}

// --- Tool manager ------------------------------------------------------------------

TEST_F(Window, ToolManagerBreathingLightGoesToBothModes) {
    // Breath speed 2 and red 7 go into both the stored profile and the working config. Mode2
    // serves stored profile 2, which the second manager run must also change.
    prepare([](TDM& d) {
        d.FCurrentProfileInfo.ConfigInfo.LEDConfig.BREATH_SPEED = 2;
        d.FCurrentProfileInfo.ConfigInfo.LEDConfig.R = 7;
        d.FCurrentMouseConfigInfo = d.FCurrentProfileInfo.ConfigInfo;
        d.FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 2;
    });
    open();
    Dialogs dialogs;
    dialogs.then([](QDialog* d) {
        auto* form = qobject_cast<TFrmManger*>(d);
        ASSERT_NE(form, nullptr);
        // The manager opens at a fixed size, with the speed row matching breath speed 2.
        EXPECT_EQ(form->size(), QSize(416, 538));
        EXPECT_TRUE(form->LMEDIUM->isChecked());
        EXPECT_FALSE(form->LOFF->isChecked());
        QTest::mouseClick(form->BTNOK, Qt::LeftButton);
    });
    click("BtnConfig");
    // OK with no change keeps speed 2 and leaves a brightness level of 1.
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.LEDConfig.BREATH_SPEED, 2);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.LEDConfig.BRIGHT_LEVEL, 1);

    dialogs.then([](QDialog* d) {
        auto* form = qobject_cast<TFrmManger*>(d);
        // Off sets speed and brightness to 0 in the working config and in the profile Mode2
        // serves, while keeping the colour.
        QTest::mouseClick(form->LOFF, Qt::LeftButton);
        QTest::mouseClick(form->BTNOK, Qt::LeftButton);
    });
    click("BtnConfig");
    TMOUSEPROFILEINFO other{};
    ASSERT_TRUE(dm->ReadProfileInfo(other, 2));
    for (const TLEDCONFIG& led :
         {dm->FCurrentMouseConfigInfo.LEDConfig, other.ConfigInfo.LEDConfig}) {
        EXPECT_EQ(led.BREATH_SPEED, 0);
        EXPECT_EQ(led.BRIGHT_LEVEL, 0);
        EXPECT_EQ(led.R, 7);
    }
}

TEST_F(Window, ToolManagerFoldersChangeOnlyTheActiveModesEntry) {
    open();
    const QString chosen = folder("Chosen");
    // The second folder answer is 601 characters long, too long for the entry, so the macro path
    // choice is refused with a message.
    const QString tooLong = "/" + QString(600, QChar('d'));
    folders = {chosen, tooLong};
    const TProfileSettingGroup before = dm->FProfileSettingGroup;
    Dialogs dialogs;
    // The manager is the first dialog. The refusal message, shown while the manager is still open,
    // is the second, so the actions are queued in that order.
    dialogs.then([](QDialog* d) {
        auto* form = qobject_cast<TFrmManger*>(d);
        QTest::mouseClick(form->BtnfilePath, Qt::LeftButton);
        QTest::mouseClick(form->BtnMacroPath, Qt::LeftButton); // refused with a message
        QTest::mouseClick(form->BTNOK, Qt::LeftButton);
    });
    dialogs.press("BtnOK"); // the message
    click("BtnConfig");
    // The stored folder gains a trailing "/".
    const QString expected = chosen + "/";
    EXPECT_EQ(QString::fromStdU16String(
                  fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].FilePath)),
              expected);
    EXPECT_EQ(window->CurrentProfilePath, expected);
    EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[0].MacroPath),
              fieldText(before.ProfileSettingList[0].MacroPath));
    // Only entry 0, the active mode's entry, changes; every other entry keeps its folder.
    for (int i = 1; i < kStoredProfiles; ++i)
        EXPECT_EQ(fieldText(dm->FProfileSettingGroup.ProfileSettingList[i].FilePath),
                  fieldText(before.ProfileSettingList[i].FilePath));
    ASSERT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(dialogs.seen[1].text2, "Nothing was changed.");
    // The profile's next save goes where the entry now says.
    ASSERT_TRUE(dm->SaveCurrentProfileInfoToFile());
    // The next save writes the profile's file name into the new folder.
    EXPECT_TRUE(fs::exists((expected + "VrokProfile1.PFX").toStdString()));
}

TEST_F(Window, ResetAllTakesEffectOnlyWithOkAndKeepsMacros) {
    // The current profile gets one macro and a Disabled button 0, and Mode2 serves stored profile
    // 3. Profiles 3 and 4 get CPI X values of 2500 and 2600 so they can be told apart afterwards.
    prepare([](TDM& d) {
        setMacros(d, {u"kept"});
        d.FCurrentProfileInfo.ConfigInfo.ButtonFuncInfo[0].FunctionIndex = 36;
        d.FCurrentProfileInfo.ConfigInfo.ButtonFuncInfo[0].FunctionID = 17;
        d.FCurrentMouseConfigInfo = d.FCurrentProfileInfo.ConfigInfo;
        d.FProfileSettingGroup.ProfileIndexOfProfileGroup[1] = 3;
        TMOUSEPROFILEINFO p{};
        d.ReadProfileInfo(p, 3);
        p.ConfigInfo.CPIState[0].X = 2500;
        d.SaveBackToProfileInfo(p, 3);
        d.ReadProfileInfo(p, 4);
        p.ConfigInfo.CPIState[0].X = 2600;
        d.SaveBackToProfileInfo(p, 4);
    });
    open();
    // Cancel runs first, proving that the reset is discarded unless the manager is left with OK.
    for (const char* leave : {"BTNCANCEL", "BTNOK"}) {
        SCOPED_TRACE(leave);
        Dialogs dialogs;
        const std::string how = leave;
        // Inside the manager, the reset asks a question, which the second queued action confirms.
        // ResetAll then reports true and the lowest row is selected before leaving.
        dialogs.then([leave](QDialog* d) {
            auto* form = qobject_cast<TFrmManger*>(d);
            QTest::mouseClick(form->BTNRESET, Qt::LeftButton);
            EXPECT_TRUE(form->ResetAll());
            EXPECT_TRUE(form->LLOW->isChecked());
            QTest::mouseClick(form->findChild<QAbstractButton*>(leave), Qt::LeftButton);
        });
        dialogs.press("BTNOK"); // the reset question
        click("BtnConfig");
        // Both actions being used proves that the question appeared inside the manager.
        ASSERT_TRUE(dialogs.done());
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].title, "Reset All");
        EXPECT_EQ(dialogs.seen[1].text,
                  "Are you sure you want to reset all Profiles back to factory settings  ?");
        EXPECT_EQ(dialogs.seen[1].text2, "Macro will be retained .");
        // After Cancel, the old caption and slot assignment remain.
        if (how == "BTNCANCEL") {
            EXPECT_EQ(caption(0), "Disabled");
            EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1], 3);
        }
    }
    // Both modes serve factory profiles with their macros; the rest keep theirs.
    EXPECT_EQ(caption(0), "Left Click");
    // The reset keeps the current macro list and gives Mode2 the default group's profile index.
    EXPECT_EQ(dm->FCurrentProfileInfo.MacroKeyInfoList.nMacroInfoCount, 1);
    EXPECT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1],
              dm->FDefaultProfileSettingGroup.ProfileIndexOfProfileGroup[1]);
    TMOUSEPROFILEINFO p{};
    ASSERT_TRUE(dm->ReadProfileInfo(p, 4));
    // Profile 4 keeps its 2600; the reset does not rewrite it.
    EXPECT_EQ(p.ConfigInfo.CPIState[0].X, 2600);
    // The next save writes the factory group settings.
    click("BtnOK");
    // After OK, a fresh TDM reads the default slot assignment back from the stores.
    TDM stored(*registry, tmp.locations());
    EXPECT_EQ(std::memcmp(&stored.FProfileSettingGroup.ProfileIndexOfProfileGroup,
                          &dm->FDefaultProfileSettingGroup.ProfileIndexOfProfileGroup,
                          sizeof stored.FProfileSettingGroup.ProfileIndexOfProfileGroup),
              0);
}

// --- As a user works -------------------------------------------------------------------

TEST_F(Window, RecordAssignSwitchAndApplyReachTheMouse) {
    // Stored profile 2 gets CPI 2700 on both axes; Mode2 is switched to it before Apply.
    prepare([](TDM& d) {
        TMOUSEPROFILEINFO p{};
        d.ReadProfileInfo(p, 2);
        p.ConfigInfo.CPIState[0].X = 2700;
        p.ConfigInfo.CPIState[0].Y = 2700;
        d.SaveBackToProfileInfo(p, 2);
    });
    plug();
    open();
    // Record a macro "Hello" (A down, A up) in the macro manager from button 5.
    macro_ui_test::whenModal(macro_ui_test::named("FrmMacro"), [](QWidget* w) {
        // The name dialog is closed with Return. The recording is then queued on the manager so it
        // runs once the name dialog has gone: start, A down at 1000 and up at 1100, stop, OK.
        macro_ui_test::whenModal(macro_ui_test::named("FrmCreat"), [w](QWidget* c) {
            c->findChild<QLineEdit*>("TextboxMacroName")->setText("Hello");
            QTest::keyClick(c->findChild<QLineEdit*>("TextboxMacroName"), Qt::Key_Return);
            QMetaObject::invokeMethod(
                w,
                [w] {
                    auto* form = static_cast<TFrmMacro*>(w);
                    form->BtnMacroStart->click();
                    macro_ui_test::sendKey(w, macro_ui_test::kA, true, 1000);
                    macro_ui_test::sendKey(w, macro_ui_test::kA, false, 1100);
                    form->BtnMacroStop->click();
                    form->BtnOK->click();
                },
                Qt::QueuedConnection);
        });
        // Clicking new macro opens the name dialog answered above.
        w->findChild<QAbstractButton*>("BSBTNNEWMACRO")->click();
    });
    // Row 0 opens the manager from button 4, which takes the macro recorded there.
    choose(4, {13, 0});
    ASSERT_EQ(caption(4), "Macro<Hello>");
    choose(5, {13, 1});    // the same macro on a second button
    choose(6, {14, 0, 1}); // Copy: Ctrl+C
    macro_ui_test::whenModal(macro_ui_test::named("FrmFire"), [](QWidget* w) {
        w->findChild<QSpinBox*>("NumBoxFire")->setValue(3);
        w->findChild<QSpinBox*>("NumboxDelay")->setValue(50);
        w->findChild<QAbstractButton*>("BtnAPPly")->click();
    });
    // Fire on button 7, with 3 repeats and a delay of 50.
    choose(7, {15});
    ASSERT_EQ(button(7).FunctionID, 16);

    // Mode2 serves stored profile 3.
    click("BtnProfile2");
    auto* list = control<skin::ListBox>("ListBoxMenu");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control<QWidget>("PopupProfileMenu")));
    // Row 2 chosen with Return stores profile index 2 for Mode2.
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(dm->FProfileSettingGroup.ProfileIndexOfProfileGroup[1], 2);

    Dialogs dialogs;
    // A message shown during Apply is answered with OK, and applyFinished carries true when the
    // apply succeeds.
    dialogs.press("BtnOK");
    QSignalSpy finished(window.get(), &TVelkoranGMConfigMain::applyFinished);
    click("BtnApply");
    ASSERT_TRUE(waitForCount(finished, 1));
    ASSERT_TRUE(finished.at(0).at(0).toBool());

    const json mouse = dump();
    EXPECT_EQ(mouse["activeSlot"], 1);
    const json& slot0 = mouse["slots"][0];
    // Only described buttons count. Macros, the copy shortcut and the fire key are recognised by
    // their device codes 17, 15 and 18.
    int macros = 0, copies = 0, fires = 0;
    std::set<int> areas;
    for (const json& b : slot0["buttons"]) {
        if (!b["described"].get<bool>())
            continue;
        if (b["code"] == 17) {
            ++macros;
            areas.insert(b["macroArea"].get<int>());
        }
        if (b["code"] == 15 && b["modifier"] == 1 && b["key1"] == 6) // Ctrl, HID "c"
            ++copies;
        if (b["code"] == 18) {
            ++fires;
            EXPECT_EQ(b["loopCount"], 3);
            EXPECT_EQ(b["delay"], 50);
        }
    }
    EXPECT_EQ(macros, 2);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(fires, 1);
    // Both macro buttons share one macro area, whose first action is the key press of A.
    ASSERT_EQ(areas.size(), 1u);
    const json& area = slot0["macroAreas"][*areas.begin()];
    ASSERT_GE(area["actions"].size(), 2u);
    EXPECT_EQ(area["actions"][0]["kind"], "key");
    EXPECT_EQ(area["actions"][0]["usage"], 4); // HID "a"
    // CPI reaches the mouse divided by 90, so 2700 becomes 30 on Mode2, while Mode1 keeps the
    // default profile's value.
    EXPECT_EQ(mouse["slots"][1]["cpi"]["levels"][0]["x"], 2700 / 90);
    EXPECT_EQ(slot0["cpi"]["levels"][0]["x"],
              dm->FDefaultProfileInfo.ConfigInfo.CPIState[0].X / 90);
}

// --- Pictures ----------------------------------------------------------------------

class WindowPicture : public Window {
protected:
    // The skin style is applied for pictures only and removed afterwards, so the other tests run
    // without it.
    WindowPicture() { skin::applyStyle(*qApp); }
    ~WindowPicture() override { qApp->setStyleSheet({}); }
    // Pictures the dialog a command shows, then leaves it with the given button; done() shows that
    // the dialog appeared.
    void dialogPicture(const char* command, const QString& name, const char* answer) {
        Dialogs dialogs;
        dialogs.then([name, answer](QDialog* d) {
            window_pictures::takePicture(d, name);
            QTest::mouseClick(d->findChild<QAbstractButton*>(answer), Qt::LeftButton);
        });
        click(command);
        EXPECT_TRUE(dialogs.done()) << name.toStdString();
    }
};

TEST_F(WindowPicture, FunctionMenuWithItsShortcuts) {
    open();
    // Button 2's menu is opened and rows 14, 0 and 1 are hovered, so three levels are open for one
    // picture.
    QTest::mouseClick(window->FConfigButtonSet[2], Qt::LeftButton);
    TuiMenuItemsEx& top = window->uiMenuEx->Items();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top.Popup()));
    hover(top, 14);
    TuiMenuItemsEx& shortcuts = top.Items(14).SubItems();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shortcuts.Popup()));
    hover(shortcuts, 0);
    TuiMenuItemsEx& basic = shortcuts.Items(0).SubItems();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(basic.Popup()));
    hover(basic, 1);
    window_pictures::takeCompositePicture(window.get(),
                                          {top.Popup(), shortcuts.Popup(), basic.Popup()},
                                          QStringLiteral("menu-shortcuts"));
    // Closing the menu leaves no popup open for later tests.
    window->uiMenuEx->CloseMenu();
}

TEST_F(WindowPicture, HoverHintAndMarker) {
    // Button 6 gets a Ctrl+Shift+C shortcut, so its hint is not empty.
    prepare([](TDM& d) {
        TBUTTONFUNCINFO& b = d.FCurrentMouseConfigInfo.ButtonFuncInfo[6];
        b.FunctionIndex = 12;
        b.FunctionID = 13;
        b.FunctionGroup = 3;
        b.FunctionType = ButtonFunctionTable[12].FunctionType;
        b.ComboKey = {'C', 0, 0, 0, ComboModCtrl | ComboModShift};
    });
    open();
    auto* btn = window->FConfigButtonSet[6];
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(btn, &enter);
    ASSERT_FALSE(btn->toolTip().isEmpty());
    // The tip is shown just below the button. The visible QTipLabel top-level widget is Qt's
    // tooltip window, looked up so the picture includes it.
    QToolTip::showText(btn->mapToGlobal(QPoint(btn->width() / 2, btn->height())), btn->toolTip(),
                       btn);
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    ASSERT_NE(tip, nullptr);
    window_pictures::takeCompositePicture(window.get(), {tip}, QStringLiteral("main-hover-hint"));
    // hideText ensures no tip stays up for later tests.
    QToolTip::hideText();
}

TEST_F(WindowPicture, ProfileChooser) {
    open();
    click("BtnProfile2");
    auto* popup = control<skin::Popup>("PopupProfileMenu");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    auto* list = control<skin::ListBox>("ListBoxMenu");
    // Row 2 is highlighted with the same two moves as hover before the picture is taken.
    const QPoint row = list->visualRect(list->model()->index(2, 0)).center();
    QTest::mouseMove(list->viewport(), row - QPoint(0, 1));
    QTest::mouseMove(list->viewport(), row);
    window_pictures::takeCompositePicture(window.get(), {popup}, QStringLiteral("profile-chooser"));
    popup->close();
}

TEST_F(WindowPicture, ToolManagerAndTheProfileDialogs) {
    open();
    // The tool manager is pictured and cancelled. The name given to Save As is too long, and its
    // refusal is pictured. A file that is not a profile is then offered to Open, and that question
    // is cancelled.
    dialogPicture("BtnConfig", QStringLiteral("tool-manager"), "BTNCANCEL");
    files = {folder("Pictures") + "/ANameOfMoreThanTwentyLetters.PFX"};
    dialogPicture("BtnSaveAsProfile", QStringLiteral("dialog-profile-file-refused"), "BtnOK");
    const QString odd = folder("Pictures") + "/Notes.PFX";
    std::ofstream(odd.toStdString(), std::ios::binary) << "not a profile";
    files = {odd};
    dialogPicture("BtnOpenProfile", QStringLiteral("dialog-open-not-a-profile"), "BtnCancel");
}

} // namespace

#include "window_commands_test.moc"
