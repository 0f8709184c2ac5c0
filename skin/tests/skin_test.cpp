// The kit's controls on the offscreen platform: geometry, state, signals,
// keyboard use and what screen readers see. No pixels are compared.
#include "skin/angle_knob.h"
#include "skin/buttons.h"
#include "skin/glow_effect.h"
#include "skin/labels.h"
#include "skin/list_box.h"
#include "skin/message_dialog.h"
#include "skin/number_box.h"
#include "skin/picture.h"
#include "skin/popup.h"
#include "skin/progress_bar.h"
#include "skin/skin_window.h"
#include "skin/style.h"
#include "skin/track_bar.h"

#include "testing/qt/qt_test_support.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace velkoran::skin;
using velkoran::testing::waitForCount;

// Set up once during static initialisation for the whole binary; every test below creates widgets
// and needs the QApplication it provides.
static const auto* const app = velkoran::testing::addQtEnvironment<QApplication>();

namespace {

// Sends a mouse event at a local point of `widget` with an explicit global
// point (the window may move between events).
void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, QPoint global,
               Qt::MouseButtons buttons) {
    // Qt wants the changed button on presses and releases and NoButton on moves; `buttons` carries
    // what is held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    // The global point is given separately because WindowDragger reads only globalPosition.
    // Keeping the local point fixed while the global one moves imitates a pointer sliding before
    // the window follows.
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    // sendEvent delivers the event at once, passing it through event filters first, so the dragger
    // has acted by the time the helper returns.
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* widget, QPoint local) {
    sendMouse(widget, QEvent::MouseButtonPress, local, widget->mapToGlobal(local), Qt::LeftButton);
}
void moveTo(QWidget* widget, QPoint local) {
    sendMouse(widget, QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::LeftButton);
}
void release(QWidget* widget, QPoint local) {
    // After a release no button is held.
    sendMouse(widget, QEvent::MouseButtonRelease, local, widget->mapToGlobal(local), Qt::NoButton);
}

// A shown top-level window to put controls in.
struct Window {
    Window() {
        widget.resize(400, 300);
        // Key clicks and focus changes in the tests need a shown, exposed window.
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    QWidget widget;
};

} // namespace

// --- style -----------------------------------------------------------------------

TEST(SkinStyle, EveryPictureOfTheKitLoadsAndRendersAtTwiceTheScale) {
    // Every picture name of the kit is checked; a name missing from the resource folder fails at
    // picturePath, before rendering.
    for (const char* name :
         {"background", "close", "minimize", "information", "question", "warning", "error", "check",
          "arrow-right", "arrow-up", "arrow-down"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(picturePath(name).isEmpty());
        EXPECT_FALSE(picture(name).isNull());
        const QPixmap sharp = renderPicture(name, QSize(24, 24), 2.0);
        ASSERT_FALSE(sharp.isNull());
        EXPECT_EQ(sharp.size(), QSize(48, 48));
        // 48 device pixels at ratio 2 are 24 logical pixels.
        EXPECT_EQ(sharp.deviceIndependentSize().toSize(), QSize(24, 24));
    }
    EXPECT_TRUE(picturePath("no-such-picture").isEmpty());
    // An unknown name renders nothing, whatever the size.
    EXPECT_TRUE(renderPicture("no-such-picture", QSize(24, 24)).isNull());
}

TEST(SkinStyle, ApplyStyleInstallsTheStylesheetAndTheAccentPalette) {
    applyStyle(*qApp);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(qApp->styleSheet(), styleSheet());
    EXPECT_EQ(qApp->palette().color(QPalette::Highlight), colors::accent);
    EXPECT_EQ(qApp->palette().color(QPalette::Window), colors::window);
    // The stylesheet is global to the application, so clearing it keeps later tests on Qt's
    // default sizes.
    qApp->setStyleSheet({});
}

// --- windows ------------------------------------------------------------------------

TEST(SkinWindowTest, IsBorderlessKeepsItsCaptionAndMovesWhenItsBackgroundIsDragged) {
    SkinWindow window;
    window.setWindowTitle(QStringLiteral("VELKORAN_TEST"));
    window.setClientSize(QSize(300, 200));
    auto* button = new Button(QStringLiteral("OK"), &window);
    button->setGeometry(200, 150, 80, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.size(), QSize(300, 200));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("VELKORAN_TEST"));

    QSignalSpy moved(window.dragger(), &WindowDragger::moved);
    const QPoint start = window.pos();
    const QPoint grab(20, 20);
    const QPoint globalGrab = window.mapToGlobal(grab);
    // The press at (20, 20) lands on the background, away from the button at (200, 150).
    sendMouse(&window, QEvent::MouseButtonPress, grab, globalGrab, Qt::LeftButton);
    // The offscreen platform is not Wayland, so the filter itself does the drag and the drag state
    // is visible at once.
    EXPECT_TRUE(window.dragger()->isDragging());
    // The local point stays put while the global point moves by (30, 25), and the window follows
    // the global point by exactly that amount.
    sendMouse(&window, QEvent::MouseMove, grab, globalGrab + QPoint(30, 25), Qt::LeftButton);
    sendMouse(&window, QEvent::MouseButtonRelease, grab, globalGrab + QPoint(30, 25), Qt::NoButton);
    EXPECT_EQ(window.pos(), start + QPoint(30, 25));
    // One moved() is sent for the whole drag, on release.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_FALSE(window.dragger()->isDragging());

    // A press on a control is the control's, not a drag.
    const QPoint before = window.pos();
    // The button takes the press itself, so the press never reaches the window or its filter.
    press(button, QPoint(5, 5));
    sendMouse(button, QEvent::MouseMove, QPoint(5, 5), button->mapToGlobal(QPoint(45, 45)),
              Qt::LeftButton);
    release(button, QPoint(5, 5));
    EXPECT_EQ(window.pos(), before);

    // Switched off, a drag moves nothing.
    window.dragger()->setEnabled(false);
    // The disabled filter returns false at once, so the press and the move go to the window's own
    // handlers.
    press(&window, grab);
    sendMouse(&window, QEvent::MouseMove, grab, window.mapToGlobal(grab) + QPoint(10, 10),
              Qt::LeftButton);
    EXPECT_EQ(window.pos(), before);
}

TEST(SkinWindowTest, CentresOnItsScreen) {
    SkinWindow window;
    window.setClientSize(QSize(320, 240));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.centreOnScreen();
    const QRect screen = window.screen()->availableGeometry();
    // QRect::center() uses integer halves, so each axis may be off by a pixel.
    EXPECT_LE((window.frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST(SkinWindowTest, CaptionButtonsAreNamedForScreenReadersAndLeftUnconnected) {
    SkinWindow window;
    PictureButton* close = createCloseButton(&window);
    PictureButton* minimise = createMinimizeButton(&window);
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(minimise->accessibleName(), QStringLiteral("Minimise"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(close, &QAbstractButton::clicked);
    // The button emits clicked(), but nothing is connected to it, so the window stays shown.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(window.isVisible());
}

// --- message dialog -----------------------------------------------------------------

struct DialogEnd {
    const char* name;
    int closeResult;
    std::function<void(MessageDialog&)> act;
    int expected;
};

class MessageDialogEnds : public ::testing::TestWithParam<DialogEnd> {};

TEST_P(MessageDialogEnds, WithTheResultOfHowItWasLeft) {
    const DialogEnd& end = GetParam();
    MessageDialog dialog(QStringLiteral("Apply Settings"), QStringLiteral("Text"),
                         QStringLiteral("Second"));
    // The close result is set before any button exists, so each way of leaving the dialog sees the
    // chosen result.
    dialog.setCloseResult(end.closeResult);
    dialog.addOkCancelButtons();
    QSignalSpy finished(&dialog, &QDialog::finished);
    // open() returns at once, unlike exec(), so the action below can run against the shown dialog.
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    end.act(dialog);
    // The wait gives finished() time to arrive, should it come through the event loop.
    ASSERT_TRUE(waitForCount(finished, 1));
    EXPECT_EQ(finished.at(0).at(0).toInt(), end.expected);
    EXPECT_EQ(dialog.result(), end.expected);
}

// The OK and Cancel buttons give their own results, 1 and 2. The close button, Escape and close()
// all go through reject() and give closeResult, which is why "closeGivesZero", with a closeResult
// of 0, yields 0. Return on the widget the dialog focuses ends with OK's 1. The last argument
// names each instance after its `name` field.
INSTANTIATE_TEST_SUITE_P(
    Skin, MessageDialogEnds,
    ::testing::Values(
        DialogEnd{"ok", 2,
                  [](MessageDialog& d) {
                      QTest::mouseClick(d.findChild<QWidget*>("BtnOK"), Qt::LeftButton);
                  },
                  1},
        DialogEnd{"cancel", 2,
                  [](MessageDialog& d) {
                      QTest::mouseClick(d.findChild<QWidget*>("BtnCancel"), Qt::LeftButton);
                  },
                  2},
        DialogEnd{"close", 2,
                  [](MessageDialog& d) { QTest::mouseClick(d.closeButton(), Qt::LeftButton); }, 2},
        DialogEnd{"closeGivesZero", 0,
                  [](MessageDialog& d) { QTest::mouseClick(d.closeButton(), Qt::LeftButton); }, 0},
        DialogEnd{"escape", 2, [](MessageDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        DialogEnd{"enterPressesOk", 2,
                  [](MessageDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); }, 1},
        DialogEnd{"spaceOnCancel", 2,
                  [](MessageDialog& d) {
                      auto* cancel = d.findChild<QWidget*>("BtnCancel");
                      // Cancel has to hold the focus for Space to press it.
                      cancel->setFocus();
                      QTest::keyClick(cancel, Qt::Key_Space);
                  },
                  2},
        DialogEnd{"windowClosed", 2, [](MessageDialog& d) { d.close(); }, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MessageDialogTest, HasTheNamedPartsInItsSizeAndAtMostThreeButtons) {
    QWidget owner;
    // The owner is never shown; centreOn uses its frame geometry as it stands.
    owner.setGeometry(100, 100, 1020, 646);
    MessageDialog dialog(
        QStringLiteral("Warning"),
        QStringLiteral("Please connect your mouse device before apply new settings!"), QString(),
        &owner);
    dialog.setIcon(MessageDialog::Icon::Warning);
    // The dialog has its fixed size from construction, before any button is added.
    EXPECT_EQ(dialog.size(), QSize(452, 213));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.findChild<QLabel*>("LabelTitle")->text(), QStringLiteral("Warning"));
    EXPECT_EQ(dialog.findChild<QLabel*>("LabelText")->text(),
              QStringLiteral("Please connect your mouse device before apply new settings!"));
    EXPECT_EQ(dialog.findChild<QLabel*>("LabelText1")->text(), QString());
    EXPECT_NE(dialog.findChild<Picture*>("ImageIcon"), nullptr);
    EXPECT_EQ(dialog.accessibleName(), QStringLiteral("Warning"));

    ASSERT_NE(dialog.addButton(QStringLiteral("Yes"), 1, "BtnYes"), nullptr);
    ASSERT_NE(dialog.addButton(QStringLiteral("No"), 3, "BtnNo"), nullptr);
    ASSERT_NE(dialog.addButton(QStringLiteral("Later"), 4, "BtnLater"), nullptr);
    // A fourth button is refused with nullptr, and the first three stay in place.
    EXPECT_EQ(dialog.addButton(QStringLiteral("Too many"), 5), nullptr);
    EXPECT_EQ(dialog.buttons().size(), 3);

    // Buttons in a row inside the dialog, left to right in the order added;
    // the texts above them; the icon left of the texts.
    dialog.centreOn(&owner);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QRect inside = dialog.rect();
    int lastRight = -1;
    for (Button* button : dialog.buttons()) {
        EXPECT_TRUE(inside.contains(button->geometry()));
        EXPECT_GT(button->x(), lastRight);
        lastRight = button->geometry().right();
        // The top of each button must be at or below the bottom edge of the text label.
        EXPECT_GT(button->y(), dialog.textLabel()->geometry().bottom() - 1);
    }
    EXPECT_LT(dialog.iconPicture()->geometry().right(), dialog.textLabel()->x());
    EXPECT_TRUE(inside.contains(dialog.closeButton()->geometry()));
    // The dialog is centred on the owner's window, with the same two-pixel slack as the window
    // test.
    EXPECT_LE((dialog.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(),
              2);

    dialog.setTextsVisible(false);
    // Hidden texts keep their text, so they can be shown again unchanged.
    EXPECT_FALSE(dialog.textLabel()->isVisible());
    EXPECT_EQ(dialog.textLabel()->text(),
              QStringLiteral("Please connect your mouse device before apply new settings!"));
    // Ends the opened dialog before it and its owner are destroyed.
    dialog.done(0);
}

TEST(MessageDialogTest, AskRunsModallyAndReturnsTheButtonsResult) {
    // A zero-time single shot fires only once ask() is inside its modal loop, so by then the
    // active modal widget is the dialog.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("Delete"));
        QTest::mouseClick(dialog->findChild<QWidget*>("BtnOK"), Qt::LeftButton);
    });
    // ask() blocks until the timer clicks OK, then returns OK's 1.
    EXPECT_EQ(MessageDialog::ask(nullptr, QStringLiteral("Delete"),
                                 QStringLiteral("Are your sure you want to delete this macro?")),
              1);
}

// --- buttons ---------------------------------------------------------------------------

TEST(ButtonsTest, SpaceEnterAndReturnPressEveryKindOfButton) {
    Window window;
    std::vector<QAbstractButton*> buttons{
        new Button(QStringLiteral("APPLY"), &window.widget),
        new PictureButton(QStringLiteral("close"), &window.widget)};
    for (QAbstractButton* button : buttons) {
        button->show();
        // With StrongFocus, the button is reached both by Tab and by a click.
        EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter);
        // One click each for Space, Return and Enter.
        EXPECT_EQ(clicked.count(), 3) << button->metaObject()->className();
    }
}

// Under the kit's stylesheet a text button takes the width it is placed at,
// as long as its caption fits; short captions still ask for a usable width.
TEST(ButtonsTest, TakesThePlacedWidthWhenItsCaptionFits) {
    // Button sizes are taken from the stylesheet, so it must be installed first and cleared at the
    // end.
    applyStyle(*qApp);
    Window window;
    auto* ok = new Button(QStringLiteral("OK"), &window.widget);
    auto* saveAs = new Button(QStringLiteral("SAVE AS"), &window.widget);
    for (Button* button : {ok, saveAs}) {
        button->show();
        const QSize fits = button->minimumSizeHint();
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        // The minimum width hint is wider than the caption itself, leaving room for padding.
        EXPECT_GT(fits.width(), textWidth) << button->text().toStdString();
        // The preferred width is at least 80 px, or the minimum width when that is wider.
        EXPECT_GE(button->sizeHint().width(), std::max(fits.width(), 80));
        EXPECT_LT(fits.width(), 100) << button->text().toStdString();
        button->setGeometry(0, 0, fits.width(), 32);
        EXPECT_EQ(button->width(), fits.width()) << button->text().toStdString();
        // No minimum width is set on the button, so it keeps the geometry it is given.
        EXPECT_EQ(button->minimumWidth(), 0) << button->text().toStdString();
    }
    qApp->setStyleSheet({});
}

TEST(ButtonsTest, StateButtonStaysPressedAndTogglesOnEachClick) {
    Window window;
    auto* link = new StateButton(&window.widget);
    link->setObjectName(QStringLiteral("BtnLinkXY"));
    link->setGeometry(10, 10, 40, 24);
    link->show();
    QSignalSpy toggled(link, &QAbstractButton::toggled);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(link->isPressed());
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_FALSE(link->isPressed());
    link->setFocus();
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_TRUE(link->isPressed());
    // Two clicks and one Space toggle the button on, off and on again.
    ASSERT_EQ(toggled.count(), 3);
    EXPECT_EQ(toggled.at(2).at(0).toBool(), true);
}

TEST(ButtonsTest, StateButtonsOfAToggleGroupReleaseEachOther) {
    Window window;
    auto* start = new StateButton(&window.widget);
    auto* stop = new StateButton(&window.widget);
    auto* other = new StateButton(&window.widget);
    start->setGroupName(QStringLiteral("Record"));
    stop->setGroupName(QStringLiteral("Record"));
    for (auto* b : {start, stop, other})
        b->show();
    start->click();
    // `other` belongs to no group, so clicking it leaves start pressed.
    other->click();
    EXPECT_TRUE(start->isPressed());
    stop->click();
    EXPECT_FALSE(start->isPressed());
    EXPECT_TRUE(stop->isPressed());
    EXPECT_TRUE(other->isPressed()); // not of the group
    stop->click();                   // the pressed one of a group stays pressed
    EXPECT_TRUE(stop->isPressed());
    stop->setPressed(false); // code can release it
    EXPECT_FALSE(stop->isPressed());
}

// --- radio buttons -------------------------------------------------------------------------

struct RadioFixture : ::testing::Test {
    RadioFixture() {
        // One group spread over two parents, and a second group.
        auto* left = new QWidget(&window.widget);
        auto* right = new QWidget(&window.widget);
        for (int i = 0; i < 4; ++i) {
            // 125 << i gives 125, 250, 500 and 1000. Radio125 and Radio250 sit in left, while
            // Radio500 and Radio1000 sit in right, next to the CPI radios of the other group.
            polling[i] = new RadioButton(QString::number(125 << i), i < 2 ? left : right);
            polling[i]->setGroupName(QStringLiteral("Polling"));
            polling[i]->setObjectName(QStringLiteral("Radio%1").arg(125 << i));
            cpi[i] = new RadioButton(QStringLiteral("Level %1").arg(i + 1), right);
            cpi[i]->setGroupName(QStringLiteral("CPI"));
        }
        left->show();
        right->show();
    }
    Window window;
    RadioButton* polling[4]{};
    RadioButton* cpi[4]{};
};

TEST_F(RadioFixture, CheckingOneUnchecksTheOthersOfItsGroupAcrossParentsBeforeReportingItself) {
    polling[3]->setChecked(true);
    cpi[0]->setChecked(true);
    std::vector<std::pair<QString, bool>> order;
    for (RadioButton* radio : polling)
        QObject::connect(radio, &QAbstractButton::toggled, radio,
                         [&order, radio](bool on) { order.emplace_back(radio->objectName(), on); });
    // Radio1000 was checked, so clicking Radio500 must report the uncheck first and the check
    // second.
    QTest::mouseClick(polling[2], Qt::LeftButton);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], std::make_pair(QStringLiteral("Radio1000"), false));
    EXPECT_EQ(order[1], std::make_pair(QStringLiteral("Radio500"), true));
    EXPECT_TRUE(cpi[0]->isChecked()); // another group keeps its check
    // checkedIn finds the checked radio from any member of the group, even one under the other
    // parent.
    EXPECT_EQ(RadioButton::checkedIn(polling[0], QStringLiteral("Polling")), polling[2]);
    EXPECT_EQ(RadioButton::group(cpi[3], QStringLiteral("CPI")).size(), 4);
}

// Clicks and keys going back and forth over the group, also back onto radios
// checked before: after each step exactly the chosen radio is checked. Qt's
// own exclusivity among siblings, switched on again by a caller, must not
// keep the kit from unchecking the others of the named group.
struct RadioBackAndForth : RadioFixture, ::testing::WithParamInterface<bool> {
    // How many of the four polling radios are checked.
    long checkedCount() const {
        return std::count_if(std::begin(polling), std::end(polling),
                             [](const RadioButton* r) { return r->isChecked(); });
    }
};

TEST_P(RadioBackAndForth, LeavesOnlyTheChosenRadioChecked) {
    for (int i = 0; i < 4; ++i) {
        // A parameter of true switches Qt's own sibling exclusivity on for every radio, and false
        // switches it off; the kit's group must give the same result either way.
        static_cast<QAbstractButton*>(polling[i])->setAutoExclusive(GetParam());
        static_cast<QAbstractButton*>(cpi[i])->setAutoExclusive(GetParam());
    }
    polling[3]->setChecked(true);
    cpi[0]->setChecked(true);
    // The targets come back to radios checked before and cross between the two parents.
    for (int target : {2, 3, 2, 0, 3, 1, 0, 2}) {
        QTest::mouseClick(polling[target], Qt::LeftButton);
        EXPECT_TRUE(polling[target]->isChecked()) << target;
        EXPECT_EQ(checkedCount(), 1) << target;
        EXPECT_TRUE(cpi[0]->isChecked()) << target;
    }
    // Keys: from 2 left to 1, right to 2, right to 3 (another parent), left to 2.
    polling[2]->setFocus();
    const std::pair<Qt::Key, int> steps[] = {
        {Qt::Key_Left, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_Left, 2}};
    for (const auto& [key, target] : steps) {
        // The focus follows the check, so each key goes to whichever widget has the focus now.
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(polling[target]->isChecked()) << target;
        EXPECT_EQ(checkedCount(), 1) << target;
    }
    // Code checking one releases the others too.
    polling[0]->setChecked(true);
    // Checking a radio from code still unchecks the rest of its group.
    EXPECT_EQ(checkedCount(), 1);
    EXPECT_TRUE(cpi[0]->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Skin, RadioBackAndForth, ::testing::Bool());

TEST_F(RadioFixture, AClickNeverUnchecksButCodeMay) {
    QTest::mouseClick(polling[1], Qt::LeftButton);
    // A second click on the checked radio leaves it checked.
    QTest::mouseClick(polling[1], Qt::LeftButton);
    EXPECT_TRUE(polling[1]->isChecked());
    polling[1]->setChecked(false);
    // Once its radio is unchecked from code, the group has no checked radio.
    EXPECT_EQ(RadioButton::checkedIn(polling[0], QStringLiteral("Polling")), nullptr);
}

TEST_F(RadioFixture, ArrowKeysMoveTheCheckWithinTheGroupSkippingDisabledOnes) {
    cpi[2]->setEnabled(false);
    cpi[0]->setChecked(true);
    cpi[0]->setFocus();
    // Down and Right both move the check to the next radio in the group.
    QTest::keyClick(cpi[0], Qt::Key_Down);
    EXPECT_TRUE(cpi[1]->isChecked());
    QTest::keyClick(cpi[1], Qt::Key_Right);
    EXPECT_TRUE(cpi[3]->isChecked()); // level 3 is disabled
    EXPECT_TRUE(cpi[3]->hasFocus());
    // From the last radio, Down goes back to the first; the Up below goes from the first radio to
    // the last.
    QTest::keyClick(cpi[3], Qt::Key_Down); // wraps round
    EXPECT_TRUE(cpi[0]->isChecked());
    QTest::keyClick(cpi[0], Qt::Key_Up);
    EXPECT_TRUE(cpi[3]->isChecked());
    // The keys moved the check only within the CPI group.
    EXPECT_FALSE(polling[0]->isChecked());
}

TEST(RadioButtonTest, GroupsOfTheSameNameInDifferentWindowsAreSeparate) {
    Window first;
    Window second;
    auto* a = new RadioButton(QStringLiteral("a"), &first.widget);
    auto* b = new RadioButton(QStringLiteral("b"), &second.widget);
    a->setGroupName(QStringLiteral("G"));
    b->setGroupName(QStringLiteral("G"));
    a->setChecked(true);
    // Checking b in the second window does not reach a in the first.
    b->setChecked(true);
    EXPECT_TRUE(a->isChecked());
}

// --- track bar ---------------------------------------------------------------------------------

struct SnapCase {
    int set;
    int expected;
};

class TrackBarSnaps : public ::testing::TestWithParam<SnapCase> {};

TEST_P(TrackBarSnaps, ValuesToTheGridWithinTheRange) {
    TrackBar bar;
    bar.setRange(100, 5000);
    bar.setStep(100);
    bar.setValue(GetParam().set);
    EXPECT_EQ(bar.value(), GetParam().expected);
}

// With a step of 100 from 100 to 5000: 149 rounds down to 100, 150 rounds up to 200 and 4999 to
// 5000; 7000 is clamped to 5000, 0 and -300 are clamped to 100, and 1600 stays.
INSTANTIATE_TEST_SUITE_P(Skin, TrackBarSnaps,
                         ::testing::Values(SnapCase{100, 100}, SnapCase{149, 100},
                                           SnapCase{150, 200}, SnapCase{4999, 5000},
                                           SnapCase{5000, 5000}, SnapCase{7000, 5000},
                                           SnapCase{0, 100}, SnapCase{-300, 100},
                                           SnapCase{1600, 1600}));

struct TrackBarFixture : ::testing::Test {
    TrackBarFixture() {
        bar = new TrackBar(&window.widget);
        bar->setRange(100, 5000);
        bar->setStep(100);
        // The groove's left end is at x = 7 and its right end at 207.
        bar->setGeometry(10, 10, 214, 24); // groove 200 px wide
        bar->setValue(1000);
        bar->show();
    }
    Window window;
    TrackBar* bar{};
};

TEST_F(TrackBarFixture, KeysStepPageAndJumpToTheEnds) {
    bar->setFocus();
    // Right and Up add 100 and Left subtracts 100; PageUp and PageDown move by 1000; End and Home
    // go to 5000 and 100; a step past either end stays there.
    const std::vector<std::pair<Qt::Key, int>> keys{
        {Qt::Key_Right, 1100},  {Qt::Key_Up, 1200},       {Qt::Key_Left, 1100},
        {Qt::Key_PageUp, 2100}, {Qt::Key_PageDown, 1100}, {Qt::Key_End, 5000},
        {Qt::Key_Right, 5000},  {Qt::Key_Home, 100},      {Qt::Key_Down, 100}};
    for (const auto& [key, expected] : keys) {
        QTest::keyClick(bar, key);
        EXPECT_EQ(bar->value(), expected) << key;
    }
}

TEST_F(TrackBarFixture, DraggingReportsSnappedValuesAsItGoesAndMovesTheThumb) {
    QSignalSpy changed(bar, &QAbstractSlider::valueChanged);
    QSignalSpy released(bar, &QAbstractSlider::sliderReleased);
    const int startCentre = bar->thumbCentre();
    const int y = bar->height() / 2;
    // The groove's left end gives the minimum, whatever the value was before.
    press(bar, QPoint(7, y)); // the left end of the groove
    EXPECT_EQ(bar->value(), 100);
    // 61 of 200 px is 0.305, and 0.305 × 4900 = 1494.5 above 100 gives 1594.5, which snaps to the
    // nearest step, 1600.
    moveTo(bar, QPoint(7 + 61, y)); // 30.5 % of 4900 above 100
    EXPECT_EQ(bar->value(), 1600);
    EXPECT_EQ(bar->value() % 100, 0);
    moveTo(bar, QPoint(500, y)); // past the end
    EXPECT_EQ(bar->value(), 5000);
    release(bar, QPoint(500, y));
    EXPECT_EQ(released.count(), 1);
    // Three changes: 1000 to 100 on the press, then 1600, then 5000.
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 1600);
    EXPECT_GT(bar->thumbCentre(), startCentre);
    // At 5000 the thumb sits at the groove's right end, 7 + 200.
    EXPECT_EQ(bar->thumbCentre(), 7 + 200);
}

// --- number box --------------------------------------------------------------------------------

TEST(NumberBoxTest, ClampsSnapsWhenAskedAndReportsLeavingAndReleasedKeys) {
    Window window;
    auto* box = new NumberBox(&window.widget);
    auto* next = new QLineEdit(&window.widget);
    box->setRange(100, 5000);
    box->setSingleStep(100);
    // With the buttons hidden, the box has no up and down buttons.
    box->setButtonsVisible(false);
    box->setSnapping(true);
    box->setValue(1000);
    box->show();
    next->show();
    EXPECT_FALSE(box->buttonsVisible());
    EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);

    QSignalSpy left(box, &NumberBox::focusLeft);
    QSignalSpy keys(box, &NumberBox::keyReleased);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4999"));
    // 4999 plus one step of 100 would pass 5000, so the value stops at 5000.
    QTest::keyClick(box, Qt::Key_Up); // 5000 at most
    EXPECT_EQ(box->value(), 5000);
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4999"));
    next->setFocus();
    EXPECT_EQ(left.count(), 1);
    EXPECT_EQ(box->value(), 4900); // snapped down when leaving
    // Four digit keys are released first, so Up is the fifth released key.
    EXPECT_GE(keys.count(), 5);
    EXPECT_EQ(keys.at(4).at(0).toInt(), int(Qt::Key_Up));

    box->setSnapping(false);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("250"));
    // With snapping off, 250 stays off the grid after Return.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->value(), 250);
}

// --- angle knob --------------------------------------------------------------------------------

struct KnobKey {
    int start;
    Qt::Key key;
    int expected;
};

class AngleKnobKeys : public ::testing::TestWithParam<KnobKey> {};

// Each key press commits once, with the angle the key ended at.
TEST_P(AngleKnobKeys, TurnByTheSnapStepWithinTheEndStops) {
    const KnobKey& c = GetParam();
    Window window;
    auto* knob = new AngleKnob(&window.widget);
    knob->show();
    knob->setAngle(c.start);
    knob->setFocus();
    QSignalSpy committed(knob, &AngleKnob::valueCommitted);
    QTest::keyClick(knob, c.key);
    EXPECT_EQ(knob->angle(), c.expected);
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0).at(0).toInt(), c.expected);
}

// Right and Up turn clockwise by 10, which lowers the angle, while Left and Down raise it. The
// page keys move by 30, and Home and End go to 150 and -150. From the off-grid 98, Right stops at
// 90 and Left at 100, the next grid angles in each direction. 140 plus 30 is clamped to 150.
INSTANTIATE_TEST_SUITE_P(
    Skin, AngleKnobKeys,
    ::testing::Values(KnobKey{0, Qt::Key_Right, -10}, KnobKey{0, Qt::Key_Up, -10},
                      KnobKey{0, Qt::Key_Left, 10}, KnobKey{0, Qt::Key_Down, 10},
                      KnobKey{0, Qt::Key_PageUp, -30}, KnobKey{0, Qt::Key_PageDown, 30},
                      KnobKey{0, Qt::Key_Home, 150}, KnobKey{0, Qt::Key_End, -150},
                      KnobKey{-150, Qt::Key_Right, -150}, KnobKey{150, Qt::Key_Left, 150},
                      KnobKey{98, Qt::Key_Right, 90}, KnobKey{98, Qt::Key_Left, 100},
                      KnobKey{-72, Qt::Key_Right, -80}, KnobKey{-72, Qt::Key_Left, -70},
                      KnobKey{140, Qt::Key_PageDown, 150}));

struct KnobFixture : ::testing::Test {
    KnobFixture() {
        knob = new AngleKnob(&window.widget);
        // A 101 px square gives the centre (50, 50) that towards() measures from.
        knob->setGeometry(0, 0, 101, 101);
        knob->show();
    }
    // The point at `radius` from the centre in the direction of `angle`.
    static QPoint towards(double angle, double radius = 40) {
        // Converts degrees to radians. Angle 0 points straight up and positive angles turn to the
        // left, so towards(90) is (10, 50) and towards(-90) is (90, 50).
        const double r = angle * 3.14159265358979 / 180;
        return QPoint(int(std::lround(50 - radius * std::sin(r))),
                      int(std::lround(50 - radius * std::cos(r))));
    }
    Window window;
    AngleKnob* knob{};
};

TEST_F(KnobFixture, TheAngleIsUpZeroAndCounterClockwisePositiveSnappedToTenDegrees) {
    EXPECT_EQ(knob->angle(), 0);
    EXPECT_EQ(knob->minimum(), -150);
    EXPECT_EQ(knob->maximum(), 150);
    EXPECT_EQ(knob->angleAt(towards(0)), 0);
    EXPECT_EQ(knob->angleAt(towards(90)), 90);
    EXPECT_EQ(knob->angleAt(towards(-90)), -90);
    // Pointer angles snap to the nearest 10: 44 becomes 40 and -46 becomes -50.
    EXPECT_EQ(knob->angleAt(towards(44)), 40);
    EXPECT_EQ(knob->angleAt(towards(-46)), -50);
    // Straight down may come out as either 180 or -180.
    EXPECT_EQ(std::abs(knob->angleAt(towards(180))), 180);
    knob->setAngle(-72); // code may place it between the steps
    EXPECT_EQ(knob->angle(), -72);
    knob->setAngle(-160);
    // Outside the end stops, the angle is clamped to -150.
    EXPECT_EQ(knob->angle(), -150);
}

TEST_F(KnobFixture, DraggingTurnsItReportsOnTheWayAndCommitsOnRelease) {
    QSignalSpy changed(knob, &QAbstractSlider::valueChanged);
    QSignalSpy committed(knob, &AngleKnob::valueCommitted);
    press(knob, towards(60));
    // The press already turns the knob to the point where it landed.
    EXPECT_EQ(knob->angle(), 60);
    moveTo(knob, towards(121));
    // 121 snaps to 120, and nothing is committed while the button is held.
    EXPECT_EQ(knob->angle(), 120);
    EXPECT_EQ(committed.count(), 0);
    release(knob, towards(-33));
    EXPECT_EQ(knob->angle(), -30);
    // Three changes, 60, 120 and -30, and one commit on release.
    EXPECT_EQ(changed.count(), 3);
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0).at(0).toInt(), -30);
}

TEST_F(KnobFixture, ADragStopsAtTheEndStopInsteadOfJumpingThroughTheDeadZone) {
    press(knob, towards(140));
    moveTo(knob, towards(170)); // into the dead zone: the near end stop
    EXPECT_EQ(knob->angle(), 150);
    moveTo(knob, towards(-170)); // across the bottom: stays
    EXPECT_EQ(knob->angle(), 150);
    moveTo(knob, towards(-140)); // a jump of 290 degrees: stays
    EXPECT_EQ(knob->angle(), 150);
    moveTo(knob, towards(100)); // back over the top side
    EXPECT_EQ(knob->angle(), 100);
    release(knob, towards(100));

    press(knob, towards(-140));
    moveTo(knob, towards(-175));
    EXPECT_EQ(knob->angle(), -150);
    // Released past the far end stop at 175, the knob stays at -150 rather than crossing the dead
    // zone.
    release(knob, towards(175));
    EXPECT_EQ(knob->angle(), -150);
}

// --- glow, progress, labels, pictures ------------------------------------------------------------

TEST(GlowEffectTest, SwitchesOnAndOffWithASignalAndWidensWhileOn) {
    Window window;
    auto* picture = new Picture(QStringLiteral("question"), &window.widget);
    picture->setObjectName(QStringLiteral("ImageTest"));
    picture->setGeometry(50, 50, 48, 48);
    // The effect is made without a parent; setGraphicsEffect hands it to the picture.
    auto* glow = new GlowEffect;
    picture->setGraphicsEffect(glow);
    picture->show();
    QSignalSpy switched(glow, &GlowEffect::glowingChanged);
    EXPECT_FALSE(glow->isGlowing());
    const QRectF plain = glow->boundingRectFor(QRectF(0, 0, 48, 48));
    // While the glow is off, the effect adds no margin.
    EXPECT_EQ(plain, QRectF(0, 0, 48, 48));

    QObject::connect(picture, &Picture::doubleClicked, glow, &GlowEffect::toggle);
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_TRUE(glow->isGlowing());
    // The halo adds 10 px on each side: 48 + 2 × 10 = 68.
    EXPECT_EQ(glow->boundingRectFor(QRectF(0, 0, 48, 48)), QRectF(-10, -10, 68, 68));
    EXPECT_FALSE(window.widget.grab().isNull()); // draws with the halo
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_FALSE(glow->isGlowing());
    // Setting the state the effect already has sends no signal, so only two switches are recorded.
    glow->setGlowing(false); // no change, no signal
    ASSERT_EQ(switched.count(), 2);
    EXPECT_EQ(switched.at(0).at(0).toBool(), true);
    EXPECT_EQ(switched.at(1).at(0).toBool(), false);
}

TEST(PictureTest, KeepsItsAspectMapsPictureCoordinatesAndCanBeActivated) {
    Window window;
    auto* picture = new Picture(QStringLiteral("warning"), &window.widget);
    picture->setGeometry(0, 0, 200, 100);
    picture->show();
    EXPECT_EQ(picture->naturalSize(), QSizeF(48, 48));
    // The widget is 200 × 100, so the 48 × 48 picture scales by 100 / 48 to 100 × 100 and is
    // centred: x = (200 - 100) / 2 = 50.
    EXPECT_EQ(picture->pictureRect(), QRectF(50, 0, 100, 100));
    // (24, 24) × 100 / 48 = (50, 50), and adding the offset (50, 0) gives (100, 50).
    EXPECT_EQ(picture->mapFromPicture(QPointF(24, 24)), QPointF(100, 50));
    EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);

    auto* dot = new MarkerDot(picture);
    // A new dot stays hidden until it is shown.
    EXPECT_FALSE(dot->isVisibleTo(picture));
    dot->setDiameter(12);
    dot->setCentre(picture->mapFromPicture(QPointF(24, 24)));
    // A 12 px dot centred at (100, 50) has its top-left at (94, 44).
    EXPECT_EQ(dot->geometry(), QRect(94, 44, 12, 12));

    QSignalSpy clicked(picture, &Picture::clicked);
    QSignalSpy activated(picture, &Picture::activated);
    QTest::mouseClick(picture, Qt::LeftButton);
    // Clicks are reported even while the picture is not activatable and takes no focus.
    EXPECT_EQ(clicked.count(), 1);
    picture->setActivatable(true);
    picture->setFocus();
    QTest::keyClick(picture, Qt::Key_Return);
    QTest::keyClick(picture, Qt::Key_Space);
    // Return and Space each report activated() once.
    EXPECT_EQ(activated.count(), 2);
}

TEST(ProgressBarTest, RunsFromZeroToAHundredWithoutText) {
    ProgressBar bar;
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 100);
    EXPECT_FALSE(bar.isTextVisible());
    bar.setValue(40);
    // Painting at value 40 gives a non-null grab; no pixels are compared.
    EXPECT_FALSE(bar.grab().isNull());
}

TEST(LabelTest, KindsAreNamedForTheStylesheet) {
    Label value(QStringLiteral("X:1600"), Label::Kind::Value);
    CaptionLabel caption(QStringLiteral("Polling Rate"));
    EXPECT_EQ(value.kindName(), QStringLiteral("value"));
    // The kind name is also set as the dynamic property skinKind, which stylesheet selectors can
    // match.
    EXPECT_EQ(value.property("skinKind").toString(), QStringLiteral("value"));
    EXPECT_EQ(caption.kind(), Label::Kind::Caption);
    EXPECT_EQ(caption.kindName(), QStringLiteral("caption"));
}

// --- popup and list
// --------------------------------------------------------------------------------

struct PopupFixture : ::testing::Test {
    PopupFixture() {
        area = window.widget.screen()->availableGeometry();
        target = new QWidget(&window.widget);
        target->resize(242, 22);
        // An explicit size sets WA_Resized, so showBeside keeps the popup at 300 × 120.
        popup.resize(300, 120);
    }
    void placeTargetAt(QPoint global) {
        // pos() is the frame's position and geometry() is the client area's, so adding their
        // difference puts the client top-left at global - (10, 10); the target at (10, 10) then
        // starts at `global`.
        window.widget.move(global - QPoint(10, 10) +
                           (window.widget.pos() - window.widget.geometry().topLeft()));
        target->move(10, 10);
        // Lets the move take effect before any positions are read.
        QCoreApplication::processEvents();
    }
    Window window;
    QRect area;
    QWidget* target{};
    Popup popup;
};

TEST_F(PopupFixture, GoesBesideAboveOrBelowItsTarget) {
    popup.resize(200, 120);
    placeTargetAt(area.topLeft() + QPoint(250, 300));
    const QPoint t = target->mapToGlobal(QPoint(0, 0));
    // Makes sure the right-edge shift does not apply in this case.
    ASSERT_LT(t.x() + 242 + 200, area.left() + area.width());
    // (22 - 120) / 2 = -49 centres the popup vertically on the target.
    EXPECT_EQ(popup.placementFor(target, Popup::Placement::Right), t + QPoint(242, (22 - 120) / 2));
    EXPECT_EQ(popup.placementFor(target, Popup::Placement::Above), t + QPoint(0, -120));
    EXPECT_EQ(popup.placementFor(target, Popup::Placement::Below), t + QPoint(0, 22));
    EXPECT_EQ(popup.placementFor(target, Popup::Placement::Left), t + QPoint(-200, (22 - 120) / 2));
    // Kept on the screen.
    placeTargetAt(area.topLeft() + QPoint(10, 10));
    // A popup placed above a target 10 px from the top would start 110 px above the area, so it is
    // clamped to the area's top.
    EXPECT_EQ(popup.placementFor(target, Popup::Placement::Above).y(), area.top());
}

TEST_F(PopupFixture, NearTheRightScreenEdgeMovesLeftByTheTargetsWidthAndTwentyDown) {
    // The popup would end exactly at the screen's right edge.
    placeTargetAt(QPoint(area.left() + area.width() - 300 - 242, area.top() + 300));
    const QPoint t = target->mapToGlobal(QPoint(0, 0));
    ASSERT_EQ(t.x() + 242 + 300, area.left() + area.width());
    // The popup moves left by the target's 242 px, back to the target's left edge, and 20 px below
    // the centred -49.
    EXPECT_EQ(popup.placementFor(target, Popup::Placement::Right),
              t + QPoint(0, (22 - 120) / 2 + 20));
}

TEST_F(PopupFixture, ShowsBesideItsTargetAndClosesOnEscape) {
    placeTargetAt(area.topLeft() + QPoint(200, 300));
    QSignalSpy shown(&popup, &Popup::aboutToShow);
    QSignalSpy closed(&popup, &Popup::closed);
    auto* list = new ListBox;
    popup.setContent(list);
    EXPECT_EQ(list->parentWidget(), &popup);
    popup.showBeside(target, Popup::Placement::Above);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.target(), target);
    // The popup keeps its 300 × 120 size, so Above puts it 120 px above the target.
    EXPECT_EQ(popup.pos(), target->mapToGlobal(QPoint(0, -120)));
    EXPECT_EQ(shown.count(), 1);
    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_FALSE(popup.isVisible());
    // Escape hides the popup, and the hide is reported once.
    EXPECT_EQ(closed.count(), 1);
}

TEST(ListBoxTest, ShowsTheModelsRowsAndReportsCurrentAndActivatedRows) {
    Window window;
    QStringListModel model(
        {QStringLiteral("Profile-1"), QStringLiteral("Profile-2"), QStringLiteral("Profile-3")});
    auto* list = new ListBox(&window.widget);
    list->setObjectName(QStringLiteral("ListBoxMenu"));
    list->setModel(&model);
    list->setRowHeight(20);
    list->setGeometry(0, 0, 200, 100);
    list->show();
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->currentRow(), -1);

    QSignalSpy current(list, &ListBox::currentRowChanged);
    QSignalSpy activated(list, &ListBox::rowActivated);
    // With rows of 20 px, y = 25 falls in row 1.
    EXPECT_EQ(list->rowAt(QPoint(10, 25)), 1);
    // Item views take mouse clicks on their viewport; here a single click already activates the
    // row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, 25));
    EXPECT_EQ(list->currentRow(), 1);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 1);

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 2);
    // Return activates the current row.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.at(1).at(0).toInt(), 2);
    EXPECT_EQ(current.last().at(0).toInt(), 2);
    // A row of -1 clears the current row.
    list->setCurrentRow(-1);
    EXPECT_EQ(list->currentRow(), -1);
}

// --- accessibility
// -----------------------------------------------------------------------------------

TEST(AccessibilityTest, ControlsHaveTheirRoleAndNameAndCanBePressed) {
    Window window;
    // Accessibility must be active for the interfaces below to be created as they would be for a
    // screen reader.
    QAccessible::setActive(true);
    auto* apply = new Button(QStringLiteral("APPLY"), &window.widget);
    auto* close = createCloseButton(&window.widget);
    auto* state = new StateButton(&window.widget);
    state->setAccessibleName(QStringLiteral("Link X and Y"));
    auto* radio = new RadioButton(QStringLiteral("500"), &window.widget);
    radio->setGroupName(QStringLiteral("Polling"));
    auto* track = new TrackBar(&window.widget);
    auto* knob = new AngleKnob(&window.widget);
    auto* box = new NumberBox(&window.widget);
    auto* progress = new ProgressBar(&window.widget);
    auto* label = new Label(QStringLiteral("X:1600"), Label::Kind::Value, &window.widget);
    auto* image = new Picture(QStringLiteral("question"), &window.widget);
    image->setAccessibleName(QStringLiteral("Double-click test"));
    image->setActivatable(true);

    struct Expect {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    const std::vector<Expect> expected{
        {apply, QAccessible::Button, QStringLiteral("APPLY")},
        {close, QAccessible::Button, QStringLiteral("Close")},
        {state, QAccessible::CheckBox, QStringLiteral("Link X and Y")},
        {radio, QAccessible::RadioButton, QStringLiteral("500")},
        {track, QAccessible::Slider, QString()},
        {knob, QAccessible::Dial, QString()},
        {box, QAccessible::SpinBox, QString()},
        {progress, QAccessible::ProgressBar, QString()},
        {label, QAccessible::StaticText, QStringLiteral("X:1600")},
        {image, QAccessible::Button, QStringLiteral("Double-click test")},
    };
    for (const Expect& e : expected) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(e.widget);
        ASSERT_NE(iface, nullptr) << e.widget->metaObject()->className();
        EXPECT_EQ(iface->role(), e.role) << e.widget->metaObject()->className();
        // For controls without a set name, only the role is checked.
        if (!e.name.isEmpty()) {
            EXPECT_EQ(iface->text(QAccessible::Name), e.name)
                << e.widget->metaObject()->className();
        }
    }

    // A screen reader presses buttons, checks radios and activates pictures.
    QSignalSpy applied(apply, &QAbstractButton::clicked);
    QSignalSpy imageActivated(image, &Picture::activated);
    for (QWidget* w : std::initializer_list<QWidget*>{apply, radio, state, image}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface->actionInterface(), nullptr) << w->metaObject()->className();
        const QStringList actions = iface->actionInterface()->actionNames();
        // The press action is used where it is offered, and the toggle action otherwise.
        const QString action = actions.contains(QAccessibleActionInterface::pressAction())
                                   ? QAccessibleActionInterface::pressAction()
                                   : QAccessibleActionInterface::toggleAction();
        ASSERT_TRUE(actions.contains(action)) << w->metaObject()->className();
        iface->actionInterface()->doAction(action);
    }
    // Buttons are pressed the way a click looks: after a short animation.
    EXPECT_TRUE(waitForCount(applied, 1));
    QSignalSpy stateToggled(state, &QAbstractButton::toggled);
    // The toggle arrives later, so the wait lasts until the state button reports itself pressed.
    EXPECT_TRUE(velkoran::testing::waitUntil(stateToggled, [&] { return state->isPressed(); }));
    EXPECT_TRUE(radio->isChecked());
    // The picture's activation is reported at once.
    EXPECT_EQ(imageActivated.count(), 1);

    // Value controls expose their value.
    track->setRange(100, 5000);
    track->setStep(100);
    track->setValue(1600);
    QAccessibleInterface* trackIface = QAccessible::queryAccessibleInterface(track);
    ASSERT_NE(trackIface->valueInterface(), nullptr);
    // The value interface reports the control's own value: 1600 here, and -30 for the knob below.
    EXPECT_EQ(trackIface->valueInterface()->currentValue().toInt(), 1600);
    knob->setAngle(-30);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(knob)->valueInterface()->currentValue().toInt(),
              -30);
}
