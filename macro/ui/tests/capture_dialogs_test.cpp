// The key capture dialogs on the real widgets, driven through the hook
// library stand-in with key events.
#include "device/key_code.h"
#include "macro/macro_model.h"
#include "macro/ui/frm_combo.h"
#include "macro/ui/frm_creat.h"
#include "macro/ui/frm_fire.h"
#include "macro/ui/frm_single_key.h"
#include "macro/ui/screenshots.h"
#include "skin/message_dialog.h"
#include "skin/number_box.h"
#include "testing/qt/qt_test_support.h"
#include "ui_test_util.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace macro_ui_test;

namespace {

// Registers a QApplication environment with the test runner; the pointer keeps it alive for the
// whole run.
const auto* const qtEnvironment = velkoran::testing::addQtEnvironment<QApplication>();

// Looks a button up by object name; the result is null when none exists.
QAbstractButton* button(QWidget* w, const char* name) {
    return w->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

class CaptureDialogs : public ::testing::Test {
protected:
    // Loads the hook library from the QUENLIB_DIR folder for each test.
    velkoran::macro::DynamicLibraryLoader loader{QUENLIB_DIR};
};

} // namespace

TEST_F(CaptureDialogs, SingleKeyTakesTheLastKeyAndLetsKeysPass) {
    TSINGLEKEYINFO key{'Q', 0};
    QString shownAtOpening, shownAfter;
    // whenModal runs the callback once the named dialog is modal; the callback must close it so
    // exec returns.
    whenModal(named("FrmSingleKey"), [&](QWidget* w) {
        auto* box = w->findChild<QLineEdit*>("TextSingle");
        shownAtOpening = box->text();
        EXPECT_EQ(w->windowTitle(), "Keyboard key");
        // Enter reaches the dialog too, but neither confirms nor cancels it.
        sendKey(w, {Qt::Key_Return, 36, 0xff0d}, true, 100);
        sendKey(w, {Qt::Key_Return, 36, 0xff0d}, false, 150);
        EXPECT_TRUE(w->isVisible());
        // The left-shift press replaces the opening 'Q', and the test expects it stored as key
        // value 160.
        sendKey(w, kLeftShift, true, 200);
        sendKey(w, kLeftShift, false, 260);
        shownAfter = box->text();
        button(w, "BtnOK")->click();
    });
    // 1 is the OK result.
    EXPECT_EQ(ExecuteSingleKeyDialog(key, loader), 1);
    EXPECT_EQ(shownAtOpening, QString::fromStdU16String(VKToKeyDescription('Q', 0)));
    EXPECT_EQ(key.nKeyValue1, 160);
    EXPECT_EQ(key.nKey1Extended, 0);
    EXPECT_EQ(shownAfter, QString::fromStdU16String(VKToKeyDescription(160, 0)));
}

// The stored modifier 3 is shown as "Alt+Ctrl+A". A capture pressed as Ctrl, Alt, F5 is shown in
// that order, yet its modifier value is still 3.
TEST_F(CaptureDialogs, ComboShowsStoredOrderAndCapturesInHookOrder) {
    TCOMBOKEYINFO combo{'A', 0, 0, 0, 3};
    QString atOpening, captured;
    whenModal(named("FrmCombo"), [&](QWidget* w) {
        atOpening = w->findChild<QLineEdit*>("TextCombo")->text();
        sendKey(w, kLeftCtrl, true, 1000);
        sendKey(w, kLeftAlt, true, 1010, false, Qt::ControlModifier);
        sendKey(w, kF5, true, 1100, false, Qt::ControlModifier | Qt::AltModifier);
        sendKey(w, kF5, false, 1150, false, Qt::ControlModifier | Qt::AltModifier);
        sendKey(w, kLeftAlt, false, 1160, false, Qt::ControlModifier | Qt::AltModifier);
        sendKey(w, kLeftCtrl, false, 1170, false, Qt::ControlModifier);
        captured = w->findChild<QLineEdit*>("TextCombo")->text();
        button(w, "BtnOK")->click();
    });
    EXPECT_EQ(ExecuteComboKeyDialog(combo, loader), 1);
    EXPECT_EQ(atOpening, "Alt+Ctrl+A");
    EXPECT_EQ(captured, "Ctrl+Alt+" + QString::fromStdU16String(VKToKeyDescription(116, 0)));
    EXPECT_EQ(combo.nKeyValue1, 116);
    EXPECT_EQ(combo.nKeyValue2, 0);
    EXPECT_EQ(combo.nModifier, 3);
}

TEST_F(CaptureDialogs, WithoutTheHookLibraryTheMessageComesFirstAndNothingIsCaptured) {
    MissingLoader missing;
    QStringList seen;
    whenModal([](QWidget* w) { return qobject_cast<velkoran::skin::MessageDialog*>(w); },
              [&](QWidget* w) {
                  auto* m = static_cast<velkoran::skin::MessageDialog*>(w);
                  seen << m->title() << m->text();
                  whenModal(named("FrmSingleKey"), [&](QWidget* d) {
                      sendKey(d, kB, true, 10);
                      sendKey(d, kB, false, 20);
                      button(d, "BtnOK")->click();
                  });
                  button(w, "BtnOK")->click();
              });
    TSINGLEKEYINFO key{'Q', 0};
    // The dialog still opens and returns OK, but the B key is never recorded, so 'Q' stays.
    EXPECT_EQ(ExecuteSingleKeyDialog(key, missing), 1);
    EXPECT_EQ(seen, (QStringList{"Error", "Quenlib.dll can not be found!"}));
    EXPECT_EQ(key.nKeyValue1, 'Q');
}

TEST_F(CaptureDialogs, FireDefaultsAndValues) {
    struct Case {
        TFIREKEYINFO in;
        int shownFire, shownDelay;
    };
    // A {0, 0} input shows the defaults 2 and 60; other values show as given.
    for (const Case& c : {Case{{0, 0}, 2, 60}, Case{{7, 33}, 7, 33}}) {
        TFIREKEYINFO info = c.in;
        int fire = 0, delay = 0;
        whenModal(named("FrmFire"), [&](QWidget* w) {
            auto* f = w->findChild<velkoran::skin::NumberBox*>("NumBoxFire");
            auto* d = w->findChild<velkoran::skin::NumberBox*>("NumboxDelay");
            fire = f->value();
            delay = d->value();
            d->setValue(120);
            button(w, "BtnAPPly")->click(); // shows "OK"
        });
        EXPECT_EQ(ExecuteFireKeyDialog(info), 1);
        EXPECT_EQ(fire, c.shownFire);
        EXPECT_EQ(delay, c.shownDelay);
        EXPECT_EQ(info.nLoopCount, c.shownFire);
        EXPECT_EQ(info.DelyValue, 120);
    }
    // When no value is changed, the button named BtnOk reads "CANCEL" and returns 2.
    TFIREKEYINFO info{0, 0};
    whenModal(named("FrmFire"), [](QWidget* w) {
        EXPECT_EQ(button(w, "BtnOk")->text(), "CANCEL");
        button(w, "BtnOk")->click();
    });
    EXPECT_EQ(ExecuteFireKeyDialog(info), 2);
}

TEST_F(CaptureDialogs, NewMacroNameIsCutAndItsEmptyFileWritten) {
    QTemporaryDir dir;
    const std::u16string folder = (dir.path() + "/Macros").toStdU16String();
    // 60 characters are entered; the dialog keeps the first 50.
    const QString longName = QString(60, QChar('n'));
    bool focused = false;
    whenModal(named("FrmCreat"), [&](QWidget* w) {
        auto* box = w->findChild<QLineEdit*>("TextboxMacroName");
        QSignalSpy spy(box, &QLineEdit::textChanged);
        // Focus may arrive after the dialog shows, so the test waits up to 2000 ms for it.
        focused = box->hasFocus() || velkoran::testing::waitUntil(
                                         spy, [box] { return box->hasFocus(); }, 2000);
        box->setText(longName);
        // Enter is taken on its release.
        QTest::keyPress(box, Qt::Key_Return);
        EXPECT_TRUE(w->isVisible());
        QTest::keyRelease(box, Qt::Key_Return);
    });
    std::u16string name;
    EXPECT_EQ(ExecuteNewMacroDialog(folder, {}, name), 1);
    EXPECT_TRUE(focused);
    EXPECT_EQ(name, std::u16string(50, u'n'));
    TMACROKEYINFO info{};
    ASSERT_TRUE(TuiMacroClass::LoadMacroFromFile(
        TuiMacroClass::MacroFileName(folder, std::u16string(50, u'n')), info));
    // A new macro file carries version 256 and the cut name.
    EXPECT_EQ(info.Version, 256u);
    EXPECT_EQ(MacroName(info), name);
}

TEST_F(CaptureDialogs, NewMacroFileThatCannotBeWrittenKeepsTheDialogOpen) {
    QTemporaryDir dir;
    // A file where the folder's parent should be: the folder cannot be made.
    std::ofstream(dir.filePath("blocker").toStdString()) << "x";
    const std::u16string folder = (dir.path() + "/blocker/Macros").toStdU16String();
    QString error;
    whenModal(named("FrmCreat"), [&](QWidget* w) {
        w->findChild<QLineEdit*>("TextboxMacroName")->setText("Jump");
        whenModal([](QWidget* m) { return m->objectName() == "FrmErrorMessage"; },
                  [&, w](QWidget* m) {
                      error = static_cast<velkoran::skin::MessageDialog*>(m)->text();
                      button(m, "BtnOK")->click();
                      // The cancel click is queued so it runs after the error message's own modal
                      // loop has returned.
                      QTimer::singleShot(0, w, [w] { button(w, "BtnCANCEL")->click(); });
                  });
        button(w, "BtnOK")->click();
    });
    std::u16string name = u"old";
    EXPECT_EQ(ExecuteNewMacroDialog(folder, {}, name), 2);
    EXPECT_TRUE(error.contains("Cannot create file")) << error.toStdString();
    // A failed creation clears the name passed in, on top of returning 2.
    EXPECT_TRUE(name.empty());
}

TEST(MacroScreenshots, RenderEveryWindow) {
    // With VELKORAN_SCREENSHOT_DIR set, the pictures are written there; otherwise each window is
    // only rendered and checked to be non-null.
    const QString folder = qEnvironmentVariable("VELKORAN_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_EQ(velkoran::macro_ui::writeMacroScreenshots(folder).size(), 5);
        return;
    }
    for (auto render :
         {&velkoran::macro_ui::renderSingleKeyDialog, &velkoran::macro_ui::renderComboKeyDialog,
          &velkoran::macro_ui::renderFireKeyDialog, &velkoran::macro_ui::renderNewMacroDialog,
          &velkoran::macro_ui::renderMacroEditor})
        EXPECT_FALSE(render().isNull());
}
