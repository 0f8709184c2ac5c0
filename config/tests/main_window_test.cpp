// The main window on a scratch root, offscreen: controls found by their form
// names and driven with mouse and key events; APPLY against the virtual
// mouse, whose memory dump must then say what the stored profiles say.
#include "config/message_dialogs.h"
#include "config/velkoran_gm_config_main.h"
#include "device/tui_hid_event.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/system_settings.h"
#include "profile/dm.h"
#include "skin/angle_knob.h"
#include "skin/buttons.h"
#include "skin/glow_effect.h"
#include "skin/labels.h"
#include "skin/number_box.h"
#include "skin/picture.h"
#include "skin/progress_bar.h"
#include "skin/style.h"
#include "skin/track_bar.h"
#include "testing/qt/qt_test_support.h"
#include "testing/run_program.h"
#include "window_fixture.h"
#include "window_pictures.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>

using namespace velkoran;
using nlohmann::json;
using velkoran::testing::TempRoot;

// Tests of the configuration main window and its program, run offscreen against a scratch root.
// The ConfigWindow fixture opens the window, finds controls by their object names and drives them
// with QTest mouse and key events, then checks the edited values in dm, the profiles stored in the
// registry and files, and the virtual mouse's memory dump after APPLY. Dialogs are modal, so
// DialogAnswers (or DialogPictures) must be created before the click that shows them; each one
// queues a click on the named button and records the message texts. Picture tests reuse the same
// flows under the skin style, and the last test starts the program while its single-instance mutex
// is already held.
static const auto* qtEnvironment = velkoran::testing::addQtEnvironment<QApplication>();

namespace {

// Key under the current user's hive where registryHasProfile looks for the stored profile values;
// the backslash is escaped, so the path has two parts.
const std::u16string kKey = u"software\\VelkoranGMMouse";

// Answers our dialogs as they show, with the buttons given in order, and
// keeps what each one said.
class DialogAnswers : public QObject {
    Q_OBJECT
public:
    // The three texts of one skin::MessageDialog, captured before it is answered.
    struct Seen {
        QString title, text, text2;
    };
    // The click is queued rather than made inside the shown signal, so it runs once control is
    // back in the event loop the dialog runs while it waits. The QPointer lets answer skip a
    // dialog that was destroyed before the queued call ran.
    explicit DialogAnswers(std::deque<QString> buttons) : buttons_(std::move(buttons)) {
        connect(&TDialogEvents::instance(), &TDialogEvents::shown, this, [this](QDialog* d) {
            QPointer<QDialog> dialog(d);
            QMetaObject::invokeMethod(
                this, [this, dialog] { answer(dialog); }, Qt::QueuedConnection);
        });
    }
    // One entry per MessageDialog answered, in the order shown; dialogs of other types are still
    // answered but leave no entry.
    std::vector<Seen> seen;

private:
    // When the list of buttons is used up, BtnCancel is clicked, so an unexpected dialog is
    // dismissed rather than left blocking the test. Because ASSERT_NE is inside a void method, a
    // missing button ends only this call and leaves the dialog open.
    void answer(QDialog* dialog) {
        if (!dialog)
            return;
        auto* message = qobject_cast<skin::MessageDialog*>(dialog);
        if (message)
            seen.push_back({message->title(), message->text(), message->text2()});
        const QString name = buttons_.empty() ? QStringLiteral("BtnCancel") : buttons_.front();
        if (!buttons_.empty())
            buttons_.pop_front();
        // findChild searches all descendants, so the button may sit inside a nested layout of the
        // dialog.
        auto* button = dialog->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    std::deque<QString> buttons_;
};

// Adds to WindowFixture the steps the tests share: opening with the base setup, clicking APPLY
// with scripted answers, and comparing the mouse dump with the stored profiles.
class ConfigWindow : public WindowFixture {
protected:
    void open() { openWith(baseSetup()); }

    // The DialogAnswers lives only for this call, so its connection ends when apply returns. The
    // result is true only when applyFinished was emitted exactly once and its first argument was
    // true; a timeout, or a second emission, gives false. Seen texts are copied out after the
    // wait, so they include every dialog shown during the apply.
    bool apply(std::deque<QString> answers, std::vector<DialogAnswers::Seen>* seen = nullptr) {
        DialogAnswers dialogs(std::move(answers));
        QSignalSpy finished(window.get(), &TVelkoranGMConfigMain::applyFinished);
        QTest::mouseClick(control<QAbstractButton>("BtnApply"), Qt::LeftButton);
        EXPECT_TRUE(velkoran::testing::waitForCount(finished, 1));
        if (seen)
            *seen = dialogs.seen;
        return finished.count() == 1 && finished.at(0).at(0).toBool();
    }

    // Index 0 gives the value name VrokProfile1.PFX and index 4 gives VrokProfile5.PFX; the single
    // character is built by adding i to u'1', so it only stays a digit for i from 0 to 8. Returns
    // false when the key cannot be opened or the value does not exist.
    bool registryHasProfile(int i) {
        const std::u16string name =
            u"VrokProfile" + std::u16string(1, char16_t(u'1' + i)) + u".PFX";
        auto key = registry->openKey(platform::Hive::CurrentUser, kKey, false);
        return key && key->valueInfo(name).ok();
    }

    // The mouse holds what the stored profiles say (the parts the window edits).
    void expectMouseHoldsStoredProfiles(const json& mouse, int takeOverP1) {
        // A fresh TDM reads back what was persisted, so the check does not rely on the window's
        // own dm in memory.
        TDM stored(*registry, tmp.locations());
        EXPECT_EQ(mouse["activeSlot"], stored.FProfileSettingGroup.CurrentProfileGroup);
        EXPECT_EQ(mouse["reportRate"]["hz"], stored.FCurrentProfileInfo.ConfigInfo.ReportRate);
        EXPECT_EQ(mouse["status"]["sessionOpen"], false);
        EXPECT_EQ(mouse["status"]["writesOutsideSession"], 0);
        // The first entry is the value the caller passes in: 1 after a plain apply, 0 after one
        // that changed the polling rate.
        EXPECT_EQ(mouse["status"]["lastApply"], json::array({takeOverP1, 0}));
        // ProfileIndexOfProfileGroup maps each of the two slots to the stored profile it serves,
        // and that profile is read separately for each slot.
        for (int slot = 0; slot < 2; ++slot) {
            auto profile = std::make_unique<TMOUSEPROFILEINFO>();
            // ASSERT inside this void helper returns from the helper only; the calling test goes
            // on.
            ASSERT_TRUE(stored.ReadProfileInfo(
                *profile, stored.FProfileSettingGroup.ProfileIndexOfProfileGroup[slot]));
            const TMOUSECONFIGINFO& c = profile->ConfigInfo;
            for (int k = 0; k < 4; ++k) {
                const json& level = mouse["slots"][slot]["cpi"]["levels"][k];
                EXPECT_EQ(level["enabled"], c.CPIState[k].Enabled) << slot << "/" << k;
                // The dump holds each level divided by 90 with integer division; for example, a
                // stored 2300 must appear as 25.
                EXPECT_EQ(level["x"], c.CPIState[k].X / 90) << slot << "/" << k;
                EXPECT_EQ(level["y"], c.CPIState[k].Y / 90) << slot << "/" << k;
            }
            // Eleven matches the BtnSet1 to BtnSet11 controls that the window shows.
            EXPECT_EQ(mouse["slots"][slot]["buttonCount"], 11);
        }
    }
};

// A window of the monitor's class that counts message 8624.
struct FakeMonitor {
    std::unique_ptr<platform::SessionWindow> window;
    std::vector<platform::WindowMessage> received;
    explicit FakeMonitor(platform::Session& session) {
        // Registered under the class and title that the window looks up, so the message the window
        // sends after an apply arrives here.
        window = session.registerWindow(u"TVelkoranGMMonitorMain", u"VELKORANGM_MONITOR");
        // Every message is kept in arrival order and answered with 0.
        window->setMessageHandler([this](const platform::WindowMessage& m) -> int64_t {
            received.push_back(m);
            return 0;
        });
    }
};

} // namespace

// Checks the window's title and size, that each focusable control has a name for screen readers,
// and that the controls show the factory values held in dm.
TEST_F(ConfigWindow, StartsFromTheFactoryProfile) {
    open();
    EXPECT_EQ(window->windowTitle(), "VELKORANGM_CONFIG");
    EXPECT_EQ(window->size(), QSize(1020, 646));
    const char* names[] = {"ImageLogo",
                           "BtnConfig",
                           "BtnMin",
                           "BtnClose",
                           "Radio125",
                           "Radio250",
                           "Radio500",
                           "Radio1000",
                           "BtnLinkXY",
                           "TrackBarx",
                           "TrackBary",
                           "TextX",
                           "TextY",
                           "TextBoxSetX",
                           "TextBoxSetY",
                           "BtnCPI",
                           "RadioCPI1",
                           "RadioCPI4",
                           "TextCPI1X",
                           "TextCPI4Y",
                           "Ellipse1",
                           "Ellipse11",
                           "BtnSet1",
                           "BtnSet11",
                           "AngleBtnDBClick",
                           "AngleBtnPointer",
                           "AngleBtnWheel",
                           "BtnPointerAdd",
                           "ImageTest",
                           "BSBTNRESET",
                           "BtnNewProfile",
                           "BtnOpenProfile",
                           "BtnSaveProfile",
                           "BtnSaveAsProfile",
                           "BtnModel1",
                           "BtnModel2",
                           "LabelGame",
                           "LabelOffice",
                           "BtnProfile1",
                           "BtnProfile2",
                           "BtnOK",
                           "BtnApply",
                           "BtnCancel",
                           "ProgressBarTime",
                           "LayoutTopMain",
                           "LayoutCLIENTLEFT",
                           "LayoutCLIENTMIDDLE",
                           "Layoutclientright",
                           "LayoutMostBottomMain"};
    // A name missing from the form is skipped rather than failed, and so is a control whose focus
    // policy is NoFocus, which converts to false.
    for (const char* name : names) {
        QWidget* w = control(name);
        if (!w || !w->focusPolicy())
            continue;
        auto* button = qobject_cast<QAbstractButton*>(w);
        // Either an accessible name or, for a button, its visible text is enough.
        const bool named = !w->accessibleName().isEmpty() || (button && !button->text().isEmpty());
        EXPECT_TRUE(named) << name << " has no name for screen readers";
    }
    const TMOUSECONFIGINFO& c = dm->FCurrentMouseConfigInfo;
    // Loading a profile must not count as an edit, so both change flags start false.
    EXPECT_FALSE(window->SettingsChanged);
    EXPECT_FALSE(window->PollingRateChanged);
    EXPECT_TRUE(control<QAbstractButton>("BtnApply")->isEnabled());
    EXPECT_FALSE(control("ProgressBarTime")->isVisible());
    EXPECT_TRUE(control<QAbstractButton>("RadioCPI1")->isChecked());
    EXPECT_EQ(control<QSpinBox>("TextBoxSetX")->value(), c.CPIState[0].X);
    EXPECT_EQ(control<QLabel>("TextX")->text(), QString("X:%1").arg(c.CPIState[0].X));
    EXPECT_EQ(control<QLabel>("TextCPI2Y")->text(), QString::number(c.CPIState[1].Y));
    // The pointer knob's angle is 150 minus 15 per speed step, so speed 10 sits at 0 and speed 14
    // at -60.
    EXPECT_EQ(control<QAbstractSlider>("AngleBtnPointer")->value(), 150 - 15 * c.PointerSpeed);
    const char* rates[] = {"Radio125", "Radio250", "Radio500", "Radio1000"};
    // The four radios are checked against 125, 250, 500 and 1000 in order; exactly the one equal
    // to the stored rate must be checked.
    for (int tag = 0; tag < 4; ++tag)
        EXPECT_EQ(control<QAbstractButton>(rates[tag])->isChecked(),
                  c.ReportRate == (tag == 0   ? 125
                                   : tag == 1 ? 250
                                   : tag == 2 ? 500
                                              : 1000));
    // All eleven button labels must be filled in from the profile's button functions.
    for (int i = 1; i <= 11; ++i) {
        const auto name = "BtnSet" + std::to_string(i);
        EXPECT_FALSE(control<QAbstractButton>(name.c_str())->text().isEmpty()) << name;
    }
    EXPECT_TRUE(control<QAbstractButton>("BtnModel1")->isChecked());
    EXPECT_EQ(control<QAbstractButton>("BtnProfile1")->text(), "Profile-1");
}

// The edited profile is saved into the current profile, its file and the registry, and the scope
// ends the TDM before the window opens, so the window can only learn the values from what was
// stored.
TEST_F(ConfigWindow, StartsFromAnEditedProfile) {
    {
        TDM edit(*registry, tmp.locations());
        TMOUSECONFIGINFO& c = edit.FCurrentMouseConfigInfo;
        c.ReportRate = 500;
        c.CPIState[0].X = 1600;
        c.CPIState[0].Y = 800;
        c.UseDiffentXY[0] = 1;
        c.CPIState[1].X = 2400;
        c.CPIState[2].Enabled = 0;
        c.CPIState[3].Enabled = 0;
        c.DoubleClickSpeed = 300;
        c.PointerSpeed = 14;
        c.VWheelSpeed = 7;
        c.PointerAcceleration = 2;
        ASSERT_TRUE(edit.SaveBackToCurrentProfileInfo());
        ASSERT_TRUE(edit.SaveCurrentProfileInfoToFile());
        ASSERT_TRUE(edit.SaveCurrentProfileInfoToRegistry());
    }
    open();
    EXPECT_TRUE(control<QAbstractButton>("Radio500")->isChecked());
    // UseDiffentXY[0] set to 1 means separate axes, so the link button is shown released.
    EXPECT_FALSE(control<QAbstractButton>("BtnLinkXY")->isChecked());
    EXPECT_EQ(control<QSpinBox>("TextBoxSetX")->value(), 1600);
    EXPECT_EQ(control<QSpinBox>("TextBoxSetY")->value(), 800);
    EXPECT_EQ(control<QLabel>("TextY")->text(), "Y:800");
    EXPECT_EQ(control<QLabel>("TextCPI2X")->text(), "2400");
    // Levels 3 and 4 disabled show as BtnCPI pressed, with their radio and text controls disabled.
    EXPECT_TRUE(control<QAbstractButton>("BtnCPI")->isChecked());
    EXPECT_FALSE(control("RadioCPI3")->isEnabled());
    EXPECT_FALSE(control("TextCPI4Y")->isEnabled());
    // Stored values of 300, 14 and 7 give the three knob angles; the pointer's -60 follows from
    // 150 - 15 * 14.
    EXPECT_EQ(control<QAbstractSlider>("AngleBtnDBClick")->value(), -114);
    EXPECT_EQ(control<QAbstractSlider>("AngleBtnPointer")->value(), -60);
    EXPECT_EQ(control<QAbstractSlider>("AngleBtnWheel")->value(), -70);
    EXPECT_TRUE(control<QAbstractButton>("BtnPointerAdd")->isChecked());
    EXPECT_FALSE(window->SettingsChanged);
}

// Typing 4999 and tabbing away leaves 4900, and that one value must reach dm, the spin box, the X
// label, level 1's text and the X track bar together.
TEST_F(ConfigWindow, NumberBoxSnapsTypedValueWhenLeft) {
    open();
    auto* box = control<QSpinBox>("TextBoxSetX");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "4999");
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.CPIState[0].X, 4900);
    EXPECT_EQ(box->value(), 4900);
    EXPECT_EQ(control<QLabel>("TextX")->text(), "X:4900");
    EXPECT_EQ(control<QLabel>("TextCPI1X")->text(), "4900");
    EXPECT_EQ(control<QAbstractSlider>("TrackBarx")->value(), 4900);
    EXPECT_TRUE(window->SettingsChanged);
}

TEST_F(ConfigWindow, LinkedLevelMovesBothAxesAndUnlinkingKeepsY) {
    open();
    // The link is pressed only when it is released, so the test starts linked whatever the factory
    // profile says.
    auto* link = control<QAbstractButton>("BtnLinkXY");
    if (!link->isChecked())
        QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(link->isChecked());
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.UseDiffentXY[0], 0);
    // With the axes linked, moving the X bar alone writes both X and Y of level 1.
    control<QAbstractSlider>("TrackBarx")->setValue(1600);
    const TMOUSECONFIGINFO& c = dm->FCurrentMouseConfigInfo;
    EXPECT_EQ(c.CPIState[0].X, 1600);
    EXPECT_EQ(c.CPIState[0].Y, 1600);
    EXPECT_EQ(control<QLabel>("TextCPI1Y")->text(), "1600");

    // Unlinking must keep Y at the linked value rather than resetting it.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(c.UseDiffentXY[0], 1);
    EXPECT_EQ(c.CPIState[0].Y, 1600);
    auto* y = control<QAbstractSlider>("TrackBary");
    y->setFocus();
    // Home moves the Y bar to its lower end, which stores 100, while X stays at 1600.
    QTest::keyClick(y, Qt::Key_Home);
    EXPECT_EQ(c.CPIState[0].Y, 100);
    EXPECT_EQ(c.CPIState[0].X, 1600);
    // The stored profile follows every edit.
    EXPECT_EQ(dm->FCurrentProfileInfo.ConfigInfo.CPIState[0].Y, 100);
}

// Disabling levels 3 and 4 while level 4 is selected must move the selection to level 1, and
// pressing BtnCPI again enables them.
TEST_F(ConfigWindow, LevelsThreeAndFourOffMoveTheSelectionToLevelOne) {
    open();
    QTest::mouseClick(control<QAbstractButton>("RadioCPI4"), Qt::LeftButton);
    ASSERT_TRUE(control<QAbstractButton>("RadioCPI4")->isChecked());
    auto* off = control<QAbstractButton>("BtnCPI");
    QTest::mouseClick(off, Qt::LeftButton);
    ASSERT_TRUE(off->isChecked());
    EXPECT_TRUE(control<QAbstractButton>("RadioCPI1")->isChecked());
    EXPECT_FALSE(control<QAbstractButton>("RadioCPI4")->isChecked());
    EXPECT_FALSE(control("RadioCPI3")->isEnabled());
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.CPIState[2].Enabled, 0);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.CPIState[3].Enabled, 0);
    QTest::mouseClick(off, Qt::LeftButton);
    EXPECT_TRUE(control("RadioCPI4")->isEnabled());
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.CPIState[3].Enabled, 1);
}

TEST_F(ConfigWindow, KnobsAtTheirEndsStoreTheLimitsAndDoubleClickReachesTheSystemAtOnce) {
    open();
    struct Case {
        int key;
        int doubleClick, pointer, wheel;
    };
    // Home: the counter-clockwise end (+150, slow); End: the clockwise end.
    for (const Case& c : {Case{Qt::Key_End, 200, 20, 10}, Case{Qt::Key_Home, 900, 1, 1}}) {
        for (const char* name : {"AngleBtnDBClick", "AngleBtnPointer", "AngleBtnWheel"}) {
            auto* knob = control<QAbstractSlider>(name);
            knob->setFocus();
            QTest::keyClick(knob, Qt::Key(c.key));
        }
        const TMOUSECONFIGINFO& m = dm->FCurrentMouseConfigInfo;
        EXPECT_EQ(m.DoubleClickSpeed, c.doubleClick);
        // The double-click time is written to the system settings as soon as the knob moves.
        EXPECT_EQ(settings->doubleClickTime(), uint32_t(c.doubleClick));
        EXPECT_EQ(m.PointerSpeed, c.pointer);
        EXPECT_EQ(m.VWheelSpeed, c.wheel);
        // Pointer speed and wheel lines are held in PointerParams until OK or APPLY, unlike the
        // double-click time.
        EXPECT_EQ(window->PointerParams.Speed, c.pointer);
        EXPECT_EQ(window->PointerParams.WheelLines, c.wheel);
    }
    EXPECT_TRUE(window->PointerParamsChanged);
    // Pointer speed and wheel lines wait for OK or APPLY.
    EXPECT_EQ(settings->mouseSpeed(), platform::kDefaultMouseSpeed);

    // A step in between: one step clockwise from the slow end is 140 degrees.
    auto* knob = control<QAbstractSlider>("AngleBtnPointer");
    // After this click the stored acceleration reads 2.
    QTest::mouseClick(control<QAbstractButton>("BtnPointerAdd"), Qt::LeftButton);
    knob->setFocus();
    // Nine Right presses from the Home end leave the knob at 60, which 150 - 15 * 6 turns into
    // pointer speed 6.
    for (int i = 0; i < 9; ++i)
        QTest::keyClick(knob, Qt::Key_Right);
    EXPECT_EQ(knob->value(), 60);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.PointerSpeed, 6);
    EXPECT_EQ(dm->FCurrentMouseConfigInfo.PointerAcceleration, 2);
}

TEST_F(ConfigWindow, ChoosingAPollingRateStoresIt) {
    open();
    // Back and forth, also back onto a rate chosen before: one radio stays
    // checked and its rate is stored; the CPI level keeps its radio.
    for (const auto& [name, rate] : std::vector<std::pair<const char*, int>>{{"Radio1000", 1000},
                                                                             {"Radio500", 500},
                                                                             {"Radio1000", 1000},
                                                                             {"Radio125", 125},
                                                                             {"Radio500", 500}}) {
        QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton);
        EXPECT_EQ(dm->FCurrentMouseConfigInfo.ReportRate, rate) << name;
        int checked = 0;
        for (const char* radio : {"Radio125", "Radio250", "Radio500", "Radio1000"})
            checked += control<QAbstractButton>(radio)->isChecked() ? 1 : 0;
        EXPECT_EQ(checked, 1) << name;
        EXPECT_TRUE(control<QAbstractButton>("RadioCPI1")->isChecked()) << name;
    }
    // Each rate click sets PollingRateChanged, which the apply tests show makes APPLY wait for the
    // mouse to arrive again.
    EXPECT_TRUE(window->PollingRateChanged);
}

TEST_F(ConfigWindow, DoubleClickTestPictureTogglesItsGlow) {
    open();
    // Each double-click on ImageTest flips the glow, so two double-clicks bring it back off.
    auto* glow = window->GlowEffect1;
    ASSERT_FALSE(glow->isGlowing());
    QTest::mouseDClick(control("ImageTest"), Qt::LeftButton);
    EXPECT_TRUE(glow->isGlowing());
    QTest::mouseDClick(control("ImageTest"), Qt::LeftButton);
    EXPECT_FALSE(glow->isGlowing());
}

// A full APPLY with the mouse plugged: one confirmation answered OK, all five profiles stored, the
// mouse dump matching them, and one message sent to the monitor.
TEST_F(ConfigWindow, ApplyWritesTheMouseSavesThePcAndTellsTheMonitor) {
    plug();
    open();
    // The fake monitor is registered after open and before APPLY, so it must be found when the
    // window sends its message.
    FakeMonitor monitor(*session);
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    auto* wheel = control<QAbstractSlider>("AngleBtnWheel");
    wheel->setFocus();
    // End on the wheel knob stores 10 lines, which the system must report once the pointer
    // settings are applied.
    QTest::keyClick(wheel, Qt::Key_End);
    // The spy is created before APPLY so an emission during the apply is not missed.
    QSignalSpy pointer(window.get(), &TVelkoranGMConfigMain::pointerSettingsApplied);
    std::vector<DialogAnswers::Seen> seen;
    EXPECT_TRUE(apply({"BtnOK"}, &seen));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Apply Settings");
    EXPECT_EQ(seen[0].text, "Profiles in 'Mode1' and 'Mode2' will be saved into mouse memory.");
    EXPECT_EQ(seen[0].text2, "The old profile will be overwrite.");
    EXPECT_FALSE(window->SettingsChanged);
    EXPECT_TRUE(control<QAbstractButton>("BtnApply")->isEnabled());
    // Indexes 0 to 4 check VrokProfile1.PFX to VrokProfile5.PFX.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(registryHasProfile(i)) << i;
    expectMouseHoldsStoredProfiles(dump(), 1);
    // 2300 set on the X bar must reach the mouse as 2300 / 90, which is 25.
    EXPECT_EQ(dump()["slots"][0]["cpi"]["levels"][0]["x"], 2300 / 90);
    ASSERT_EQ(monitor.received.size(), 1u);
    EXPECT_EQ(monitor.received[0].message, platform::kMessageSettingsApplied);
    // The message carries the config window's own handle in wParam and was sent rather than
    // posted.
    EXPECT_EQ(monitor.received[0].wParam, window->SessionWindow()->handle());
    EXPECT_TRUE(monitor.received[0].sent);
    ASSERT_TRUE(velkoran::testing::waitForCount(pointer, 1));
    EXPECT_EQ(settings->wheelScrollLines(), 10u);
}

// After a polling rate change, APPLY stays disabled until the device arrival event comes in, and
// the stored profiles are checked with 0 as the first lastApply entry.
TEST_F(ConfigWindow, ApplyAfterAPollingRateChangeWaitsForTheArrival) {
    plug();
    open();
    QTest::mouseClick(control<QAbstractButton>("Radio250"), Qt::LeftButton);
    EXPECT_TRUE(apply({"BtnOK"}));
    expectMouseHoldsStoredProfiles(dump(), 0);
    EXPECT_FALSE(control<QAbstractButton>("BtnApply")->isEnabled());
    EXPECT_FALSE(window->PollingRateChanged);
    window->uiHIDEvent1->WndProc(0x8000, 5); // DBT_DEVICEARRIVAL of a device interface
    EXPECT_TRUE(control<QAbstractButton>("BtnApply")->isEnabled());
}

// Without a mouse, the confirmation is followed by a warning, the apply reports false, and profile
// 1 is still stored on the PC.
TEST_F(ConfigWindow, ApplyWithoutMouseSavesThePcAndWarns) {
    open();
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    std::vector<DialogAnswers::Seen> seen;
    EXPECT_FALSE(apply({"BtnOK", "BtnOK"}, &seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].title, "Warning");
    EXPECT_EQ(seen[1].text, "Please connect your mouse device before apply new settings!");
    EXPECT_TRUE(seen[1].text2.isEmpty());
    EXPECT_TRUE(registryHasProfile(0));
    EXPECT_TRUE(control<QAbstractButton>("BtnApply")->isEnabled());
}

// Cancelling the confirmation stores nothing, opens no session on the mouse, and keeps the change
// flag set.
TEST_F(ConfigWindow, CancelledApplySavesAndSendsNothing) {
    plug();
    open();
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    EXPECT_FALSE(apply({"BtnCancel"}));
    EXPECT_FALSE(registryHasProfile(0));
    EXPECT_EQ(dump()["status"]["sessionsOpened"], 0);
    EXPECT_TRUE(window->SettingsChanged);
    EXPECT_TRUE(control<QAbstractButton>("BtnApply")->isEnabled());
}

TEST_F(ConfigWindow, ApplyFailingPartWaySaysWhichStepAndKeepsTheChangeFlag) {
    struct Case {
        std::vector<std::string> faults;
        const char* says;
    };
    // Each case gives the virtual mouse a fault and the word the failure message must contain.
    const Case cases[] = {{{"--unplug-after", "5"}, "disconnected"},
                          {{"--refuse-request", "4"}, "refused"}};
    // Each case adds 100 to x, giving 2400 and then 2500, so the second case sets a value that
    // differs from the first and counts as an edit.
    int x = 2300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        plug(c.faults);
        open();
        FakeMonitor monitor(*session);
        control<QAbstractSlider>("TrackBarx")->setValue(x += 100);
        std::vector<DialogAnswers::Seen> seen;
        EXPECT_FALSE(apply({"BtnOK", "BtnOK"}, &seen));
        ASSERT_EQ(seen.size(), 2u);
        // The second dialog must name both the cause and the step that was being written.
        EXPECT_TRUE(seen[1].text.contains(c.says)) << seen[1].text.toStdString();
        EXPECT_TRUE(seen[1].text.contains("Writing ")) << seen[1].text.toStdString();
        EXPECT_EQ(seen[1].text2, "The settings were saved on this PC.");
        EXPECT_TRUE(window->SettingsChanged);
        // A failed apply sends nothing to the monitor.
        EXPECT_TRUE(monitor.received.empty());
        EXPECT_TRUE(control<QAbstractButton>("BtnApply")->isEnabled());
        EXPECT_FALSE(control("ProgressBarTime")->isVisible());
        EXPECT_TRUE(registryHasProfile(0));
        // The window is destroyed and the mouse unplugged with a 5000 ms timeout, so the next case
        // plugs a fresh mouse with its own fault.
        window.reset();
        run({"unplug", "--timeout-ms", "5000"});
    }
}

// Six different macros on the Mode1 profile's buttons must be refused before any session is opened
// on the mouse.
TEST_F(ConfigWindow, ProfileTheMouseCannotTakeIsRefusedBeforeAnythingIsSent) {
    plug();
    open();
    // Six different macros on the buttons of the profile serving Mode1.
    TMOUSECONFIGINFO& c = dm->FCurrentMouseConfigInfo;
    TMACROKEYINFOLIST& list = dm->FCurrentProfileInfo.MacroKeyInfoList;
    list.nMacroInfoCount = 6;
    // The macro at position i goes to the button at stored[i]; the sixth, named F, lands on index
    // 3, which the message calls button 4.
    const int stored[] = {0, 1, 2, 7, 8, 3};
    for (int i = 0; i < 6; ++i) {
        list.MacroInfos[i] = TMACROKEYINFO{};
        list.MacroInfos[i].nMacroIndex = uint16_t(i);
        // Each macro name is a single letter, A to F.
        list.MacroInfos[i].szMacroName[0] = char16_t(u'A' + i);
        TBUTTONFUNCINFO& b = c.ButtonFuncInfo[stored[i]];
        b.FunctionGroup = 4;
        b.FunctionType = 17;
        b.MacroKey = list.MacroInfos[i];
    }
    // The edits bypass the window's controls, so they are copied into the current profile here
    // before APPLY reads it.
    ASSERT_TRUE(dm->SaveBackToCurrentProfileInfo());
    std::vector<DialogAnswers::Seen> seen;
    EXPECT_FALSE(apply({"BtnOK", "BtnOK"}, &seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].text.contains("Mode1")) << seen[1].text.toStdString();
    EXPECT_TRUE(seen[1].text.contains("button 4")) << seen[1].text.toStdString();
    EXPECT_TRUE(seen[1].text.contains("\"F\"")) << seen[1].text.toStdString();
    EXPECT_TRUE(seen[1].text2.startsWith("Nothing was written to the mouse."));
    EXPECT_EQ(dump()["status"]["sessionsOpened"], 0);
}

// A profile file that cannot be written is reported, and cancelling that dialog stops the apply
// before anything is sent to the mouse.
TEST_F(ConfigWindow, PcSaveFailingIsShownAndStopsWhenTheUserSaysSo) {
    plug();
    open();
    // The profile file's place is taken by a folder: it cannot be replaced.
    const auto file = tmp.locations().documents / "VelkoranGamingMouse" / "VrokProfile2.PFX";
    std::filesystem::remove(file);
    // A folder with a child entry takes the file's place, so the file cannot be replaced.
    std::filesystem::create_directories(file / "x");
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    std::vector<DialogAnswers::Seen> seen;
    EXPECT_FALSE(apply({"BtnOK", "BtnCancel"}, &seen));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].text.startsWith("Profile-2 could not be saved to its file"))
        << seen[1].text.toStdString();
    EXPECT_EQ(dump()["status"]["sessionsOpened"], 0);
    EXPECT_TRUE(window->SettingsChanged);

    // Going on writes the mouse but keeps the change flag: the PC side is
    // not all saved.
    EXPECT_TRUE(apply({"BtnOK", "BtnOK"}));
    EXPECT_TRUE(window->SettingsChanged);
    EXPECT_EQ(dump()["status"]["applyCount"], 1);
}

// Message 7036, posted by another session, closes the window without saving the pending edit.
TEST_F(ConfigWindow, Message7036ClosesWithoutSaving) {
    open();
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    ASSERT_TRUE(window->SettingsChanged);
    // A second Session on the same state root and program folder finds the window by its title
    // alone.
    platform::Session other(tmp.locations().stateRoot, tmp.locations().programFolder);
    const auto target = other.findWindow(u"", u"VELKORANGM_CONFIG");
    ASSERT_NE(target, platform::kNoWindow);
    QSignalSpy received(window->SessionWindow(), &platform::SessionWindow::messageReceived);
    ASSERT_EQ(other.postMessage(target, 7036), platform::MessageStatus::Ok);
    // The spy on messageReceived gives the wait something to wait on while it checks whether the
    // window is still visible.
    ASSERT_TRUE(velkoran::testing::waitUntil(received, [&] { return !window->isVisible(); }));
    EXPECT_FALSE(registryHasProfile(0));
    // A fresh read must not see 2300, so neither the registry nor the profile files got the edit.
    TDM reread(*registry, tmp.locations());
    EXPECT_NE(reread.FCurrentMouseConfigInfo.CPIState[0].X, 2300);
}

// Cancel with no edit closes the window without any dialog; after an edit it asks, and answering
// Cancel keeps the window open.
TEST_F(ConfigWindow, CancelAsksOnlyAfterAChange) {
    open();
    {
        // An empty answer list would reply BtnCancel to any dialog, so an unexpected dialog is
        // recorded in seen instead of blocking the test.
        DialogAnswers none({});
        QTest::mouseClick(control<QAbstractButton>("BtnCancel"), Qt::LeftButton);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(none.seen.empty());
    }
    open();
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    DialogAnswers stay({"BtnCancel"});
    QTest::mouseClick(control<QAbstractButton>("BtnCancel"), Qt::LeftButton);
    ASSERT_EQ(stay.seen.size(), 1u);
    EXPECT_EQ(stay.seen[0].text, "The settings was changed, save the current setting anyway?");
    EXPECT_TRUE(window->isVisible());
}

// --- pictures -----------------------------------------------------------------------
//
// The window and its dialogs rendered under the kit's style, each at a moment
// worth showing. With VELKORAN_SCREENSHOT_DIR set the pictures are saved there
// as PNG (scripts/screenshots); without it they are only rendered. Either way
// each picture's window is checked for controls that overlap or cut their
// texts.

namespace {

using window_pictures::takePicture;

// Takes a picture of each of our dialogs as it shows, under the names given
// in order, then answers it with the button given for it.
class DialogPictures : public QObject {
    Q_OBJECT
public:
    // Each pair is a picture name and the button to click after taking that picture, used in the
    // order the dialogs show.
    DialogPictures(std::deque<std::pair<QString, QString>> pictureAndButton)
        : pending_(std::move(pictureAndButton)) {
        connect(&TDialogEvents::instance(), &TDialogEvents::shown, this, [this](QDialog* d) {
            QPointer<QDialog> dialog(d);
            QMetaObject::invokeMethod(
                this, [this, dialog] { answer(dialog); }, Qt::QueuedConnection);
        });
    }
    int taken = 0;

private:
    void answer(QDialog* dialog) {
        if (!dialog)
            return;
        // A dialog beyond the list fails the test and is left unanswered.
        ASSERT_FALSE(pending_.empty()) << "a dialog more than expected";
        const auto [picture, button] = pending_.front();
        pending_.pop_front();
        takePicture(dialog, picture);
        // taken lets the caller check that every listed dialog was pictured.
        ++taken;
        auto* target = dialog->findChild<QAbstractButton*>(button);
        ASSERT_NE(target, nullptr) << button.toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
    }
    std::deque<std::pair<QString, QString>> pending_;
};

class ConfigWindowPicture : public ConfigWindow {
protected:
    // The style is applied to the shared application for this test, and the destructor clears the
    // style sheet again, because qApp outlives each test.
    ConfigWindowPicture() { skin::applyStyle(*qApp); }
    ~ConfigWindowPicture() override { qApp->setStyleSheet({}); }

    // Clicks APPLY; the dialogs on the way are pictured and answered.
    void applyWithPictures(std::deque<std::pair<QString, QString>> dialogs) {
        // The count is taken before the deque is moved into DialogPictures.
        const auto expected = int(dialogs.size());
        DialogPictures pictures(std::move(dialogs));
        QSignalSpy finished(window.get(), &TVelkoranGMConfigMain::applyFinished);
        QTest::mouseClick(control<QAbstractButton>("BtnApply"), Qt::LeftButton);
        EXPECT_TRUE(velkoran::testing::waitForCount(finished, 1));
        EXPECT_EQ(pictures.taken, expected);
    }
};

} // namespace

TEST_F(ConfigWindowPicture, MainWindowWithTheFactoryProfile) {
    open();
    takePicture(window.get(), QStringLiteral("main-factory"));
}

TEST_F(ConfigWindowPicture, MainWindowWithAnEditedProfile) {
    {
        // The same kind of stored edit as StartsFromAnEditedProfile, with a different rate and
        // different levels, so the picture shows a non-factory state.
        TDM edit(*registry, tmp.locations());
        TMOUSECONFIGINFO& c = edit.FCurrentMouseConfigInfo;
        c.ReportRate = 1000;
        c.CPIState[0].X = 3200;
        c.CPIState[0].Y = 2400;
        c.UseDiffentXY[0] = 1;
        c.CPIState[1].X = c.CPIState[1].Y = 1200;
        c.CPIState[2].X = c.CPIState[2].Y = 4000;
        c.CPIState[3].Enabled = 0;
        c.CPIState[2].Enabled = 0;
        c.DoubleClickSpeed = 300;
        c.PointerSpeed = 14;
        c.VWheelSpeed = 8;
        c.PointerAcceleration = 2;
        ASSERT_TRUE(edit.SaveBackToCurrentProfileInfo());
        ASSERT_TRUE(edit.SaveCurrentProfileInfoToFile());
        ASSERT_TRUE(edit.SaveCurrentProfileInfoToRegistry());
    }
    open();
    takePicture(window.get(), QStringLiteral("main-edited"));
}

TEST_F(ConfigWindowPicture, ApplyInProgress) {
    // Each answer of the mouse takes a while, so the bar is caught part-way.
    plug({"--delay-ms", "60"});
    open();
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    auto* bar = control<QProgressBar>("ProgressBarTime");
    bool taken = false;
    // The window is the connection's context, so the lambda cannot run after the window is gone;
    // taken limits it to one picture.
    QObject::connect(bar, &QProgressBar::valueChanged, window.get(), [&](int value) {
        if (!taken && value >= 40) {
            taken = true;
            takePicture(window.get(), QStringLiteral("apply-in-progress"));
        }
    });
    applyWithPictures({{QStringLiteral("dialog-apply-settings"), QStringLiteral("BtnOK")}});
    EXPECT_TRUE(taken);
}

TEST_F(ConfigWindowPicture, ApplyWithoutAMouse) {
    open();
    // The confirmation dialog is answered without being named for a picture, and the warning after
    // it is pictured.
    applyWithPictures({{QString(), QStringLiteral("BtnOK")},
                       {QStringLiteral("dialog-no-mouse"), QStringLiteral("BtnOK")}});
}

TEST_F(ConfigWindowPicture, ApplyFailingPartWay) {
    plug({"--unplug-after", "5"});
    open();
    applyWithPictures({{QString(), QStringLiteral("BtnOK")},
                       {QStringLiteral("dialog-apply-failed"), QStringLiteral("BtnOK")}});
}

// The same six macros as ProfileTheMouseCannotTakeIsRefusedBeforeAnythingIsSent, with longer
// names, so the refusal dialog is pictured with realistic text.
TEST_F(ConfigWindowPicture, ProfileTheMouseCannotTake) {
    open();
    TMOUSECONFIGINFO& c = dm->FCurrentMouseConfigInfo;
    TMACROKEYINFOLIST& list = dm->FCurrentProfileInfo.MacroKeyInfoList;
    list.nMacroInfoCount = 6;
    const int stored[] = {0, 1, 2, 7, 8, 3};
    for (int i = 0; i < 6; ++i) {
        list.MacroInfos[i] = TMACROKEYINFO{};
        list.MacroInfos[i].nMacroIndex = uint16_t(i);
        const std::u16string name = u"Macro " + std::u16string(1, char16_t(u'A' + i));
        std::copy(name.begin(), name.end(), list.MacroInfos[i].szMacroName);
        TBUTTONFUNCINFO& b = c.ButtonFuncInfo[stored[i]];
        b.FunctionGroup = 4;
        b.FunctionType = 17;
        b.MacroKey = list.MacroInfos[i];
    }
    ASSERT_TRUE(dm->SaveBackToCurrentProfileInfo());
    applyWithPictures({{QString(), QStringLiteral("BtnOK")},
                       {QStringLiteral("dialog-profile-refused"), QStringLiteral("BtnOK")}});
}

TEST_F(ConfigWindowPicture, PcSaveFailing) {
    // The profile file is again replaced by a folder, and the failure dialog is answered with
    // Cancel, which stops the apply.
    open();
    const auto file = tmp.locations().documents / "VelkoranGamingMouse" / "VrokProfile2.PFX";
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "x");
    applyWithPictures({{QString(), QStringLiteral("BtnOK")},
                       {QStringLiteral("dialog-pc-save-failed"), QStringLiteral("BtnCancel")}});
}

TEST_F(ConfigWindowPicture, LeavingWithChanges) {
    open();
    control<QAbstractSlider>("TrackBarx")->setValue(2300);
    // The edit makes Cancel ask before leaving, and that question is pictured.
    DialogPictures pictures(
        {{QStringLiteral("dialog-leave-no-saving"), QStringLiteral("BtnCancel")}});
    QTest::mouseClick(control<QAbstractButton>("BtnCancel"), Qt::LeftButton);
    EXPECT_EQ(pictures.taken, 1);
}

// The dialogs whose callers come with later stages of the window, shown with
// their callers' texts.
TEST_F(ConfigWindowPicture, DialogsOfTheProfileCommandsAndTheMacroLimit) {
    open();
    // The reset-all dialog's cancel button is named BTNCANCEL, unlike the other dialogs, so it is
    // listed under that name.
    DialogPictures pictures(
        {{QStringLiteral("dialog-reset-this-profile"), QStringLiteral("BtnCancel")},
         {QStringLiteral("dialog-reset-all"), QStringLiteral("BTNCANCEL")},
         {QStringLiteral("dialog-macro-limit"), QStringLiteral("BtnCancel")}});
    ShowResetThisProfileDialog(QStringLiteral("Reset This Profile"),
                               QStringLiteral("Are you sure you want to reset this profile ?"),
                               QStringLiteral("Reset the current profile back to factory setting."),
                               QStringLiteral("Profile-1"));
    // ShowResetAllDialog writes its outcome into this variable, which the test does not check.
    uint32_t result = 0;
    ShowResetAllDialog(
        QStringLiteral("Reset All"),
        QStringLiteral("Are you sure you want to reset all Profiles back to factory settings  ?"),
        QStringLiteral("Macro will be retained ."), result);
    ShowMessageDialog(QStringLiteral("Warning!"),
                      QStringLiteral("You can assign macros to buttons shall not exceed 5 ."),
                      QString(), skin::MessageDialog::Icon::Warning);
    EXPECT_EQ(pictures.taken, 3);
}

// A second start of the program, while the single-instance mutex already exists, must exit with
// code 0 and print nothing.
TEST(ConfigProgram, SecondStartEndsSilently) {
    TempRoot tmp;
    platform::NamedMutex::Outcome outcome;
    // first holds the mutex for the rest of the test, so the program finds it already taken.
    const auto first =
        platform::NamedMutex::create(tmp.locations().stateRoot, u"TVelkoranGMConfigMain", outcome);
    ASSERT_EQ(outcome, platform::NamedMutex::Outcome::Created);
    const auto run = velkoran::testing::runProgram(CONFIG_PROGRAM, {}, tmp);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(run.err.empty()) << run.err;
}

#include "main_window_test.moc"
