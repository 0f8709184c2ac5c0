/*
 * Builds the main mouse settings window: it places skin controls at fixed pixel positions in a top
 * strip, three columns and a bottom strip, connects their signals to handlers, and shows and edits
 * the profile data held by FDM. Loading runs through uiCommandSetting1, whose SetData calls
 * SetButton, SetCPI, SetMouseParam and SetPollingRate in that order, each refreshing its controls
 * from FDM.FCurrentMouseConfigInfo. Edits go the other way: a handler writes the changed field
 * into FCurrentMouseConfigInfo, calls SaveBackToCurrentProfileInfo and sets SettingsChanged.
 * QSignalBlocker keeps updates made by code from re-entering the handlers, and LoadingControls
 * mutes the knob handler while FormCreate loads.
 */
#include "config/velkoran_gm_config_main.h"
#include "config/form_names.h"

#include "config/error_texts.h"
#include "config/message_dialogs.h"
#include "config/pointer_settings.h"
#include "device/tui_hid_event.h"
#include "macro/hook_library.h"
#include "platform/files.h"
#include "platform/session.h"
#include "platform/system_settings.h"
#include "profile/button_functions.h"
#include "profile/dm.h"
#include "profile/text_field.h"
#include "skin/angle_knob.h"
#include "skin/buttons.h"
#include "skin/glow_effect.h"
#include "skin/labels.h"
#include "skin/list_box.h"
#include "skin/number_box.h"
#include "skin/picture.h"
#include "skin/popup.h"
#include "skin/progress_bar.h"
#include "skin/track_bar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

using namespace velkoran;
using namespace velkoran::config;
using skin::AngleKnob;
using skin::Button;
using skin::Label;
using skin::NumberBox;
using skin::RadioButton;
using skin::StateButton;
using skin::TrackBar;

namespace {

// The client area in pixels. Every strip and column below is placed at fixed coordinates inside
// it; the bottom strip starts at 548 and is 98 high, so it ends exactly at 646.
constexpr int kClientWidth = 1020;
constexpr int kClientHeight = 646;

// Maps a short name to an SVG in the config resources, for example "logo" to
// ":/velkoran/config/logo.svg".
QString resource(const char* name) {
    return QStringLiteral(":/velkoran/config/%1.svg").arg(QLatin1String(name));
}

} // namespace

// Setup.DM is dereferenced at once, so it must be set. The session and the system settings may be
// null and are checked where they are used.
TVelkoranGMConfigMain::TVelkoranGMConfigMain(const TConfigSetup& Setup, QWidget* Parent)
    : SkinWindow(Parent), FDM(*Setup.DM), FSession(Setup.Session),
      FSystemSettings(Setup.SystemSettings), FHomePage(Setup.HomePage),
      FHookLoader(Setup.HookLoader), FFileDialog(Setup.FileDialog),
      FFolderDialog(Setup.FolderDialog), FProductPage(Setup.ProductPage) {
    // The embedded config resources must be registered before any resource() path is loaded below.
    Q_INIT_RESOURCE(config);
    setObjectName(QStringLiteral("VelkoranGMConfigMain"));
    setWindowTitle(QStringLiteral("VELKORANGM_CONFIG"));
    setAccessibleName(tr("Velkoran Nexil Gaming Mouse Settings"));
    setClientSize(QSize(kClientWidth, kClientHeight));

    // The command list belongs to this window. WireHandlers adds its four commands and FormCreate
    // runs them first.
    uiCommandSetting1 = new TuiCommandSetting(this);
    uiCommandSetting1->setObjectName(QStringLiteral("uiCommandSetting1"));
    uiSTDCommand1 = new TuiSTDCommand(this, Setup.Channel);
    uiSTDCommand1->setObjectName(QStringLiteral("uiSTDCommand1"));
    uiHIDEvent1 = new TuiHIDEvent(this, Setup.Channel.Notifications, Setup.Channel.StartUpDelayMs);
    uiHIDEvent1->setObjectName(QStringLiteral("uiHIDEvent1"));
    TimerProcess = new QTimer(this);
    TimerProcess->setObjectName(QStringLiteral("TimerProcess"));

    // The order matters: WireHandlers connects to widgets that CreateControls made, and FormCreate
    // comes last because it fills those widgets through the wired handlers.
    CreateControls();
    CreateFunctionMenu();
    WireHandlers();

    // Without a session the window neither answers the close message nor comes to the front on
    // request.
    if (FSession) {
        FSessionWindow = FSession->registerWindow(u"TVelkoranGMConfigMain", u"VELKORANGM_CONFIG");
        FSessionWindow->setMessageHandler([this](const platform::WindowMessage& m) -> int64_t {
            if (m.message == platform::kMessageCloseConfig) {
                // Closes without a question and without storing anything,
                // once the sender has its answer.
                QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            }
            // Every message is answered with 0, whether it is handled or not.
            return 0;
        });
        // On an activation request the window is restored if it was minimised, raised and given
        // focus.
        connect(FSessionWindow.get(), &platform::SessionWindow::activationRequested, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
    }

    FormCreate();
}

// The dialog owner is cleared only while it is still this window, so an owner set later is left in
// place.
TVelkoranGMConfigMain::~TVelkoranGMConfigMain() {
    // FormDestroy: nothing is saved.
    if (DialogOwner() == this)
        SetDialogOwner(nullptr);
}

// --- Creation ---------------------------------------------------------------

void TVelkoranGMConfigMain::CreateControls() {
    CreateTopStrip();
    CreateLeftColumn();
    CreateMiddleColumn();
    CreateRightColumn();
    CreateBottom();
}

void TVelkoranGMConfigMain::CreateTopStrip() {
    // The strip spans the full width and is 64 pixels high, above the columns, which start at y =
    // 76.
    auto* strip = named(new QWidget(this), "LayoutTopMain", {});
    strip->setGeometry(0, 0, kClientWidth, 64);
    strip->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    ImageLogo = named(new skin::Picture(resource("logo"), strip), "ImageLogo",
                      tr("Open the Velkoran home page"));
    ImageLogo->setGeometry(20, 12, 150, 40);
    ImageLogo->setCursor(Qt::PointingHandCursor);
    ImageLogo->setActivatable(true);
    // The tooltip shows the address that a click on the logo opens.
    ImageLogo->setToolTip(FHomePage);

    ImageTitle = named(new Label(tr("NEXIL GAMING MOUSE SETTINGS"), Label::Kind::Title, strip),
                       "ImageTitle", {});
    ImageTitle->setGeometry(190, 16, 420, 32);

    BtnConfig = named(new skin::PictureButton(resource("settings"), strip), "BtnConfig",
                      tr("Tool manager"));
    // The three buttons are measured from the right edge: lefts 896, 936 and 972, each 32 wide,
    // which leaves 16 pixels at the right.
    BtnConfig->setGeometry(kClientWidth - 124, 16, 32, 32);
    BtnConfig->setToolTip(tr("Tool manager"));
    BtnMin = named(skin::createMinimizeButton(strip), "BtnMin", tr("Minimise"));
    BtnMin->setGeometry(kClientWidth - 84, 16, 32, 32);
    BtnClose = named(skin::createCloseButton(strip), "BtnClose", tr("Close"));
    BtnClose->setGeometry(kClientWidth - 48, 16, 32, 32);
}

void TVelkoranGMConfigMain::CreateLeftColumn() {
    auto* column = named(new QWidget(this), "LayoutCLIENTLEFT", {});
    column->setGeometry(16, 76, 320, 460);

    auto* polling = new skin::CaptionLabel(tr("Polling Rate"), column);
    polling->setGeometry(8, 0, 300, 24);
    // The array index is the tag, and ReportRateOfTag turns a tag into its rate. This order must
    // therefore match that mapping, and SetPollingRate relies on it through TagOfReportRate.
    static const char* pollingNames[] = {"Radio125", "Radio250", "Radio500", "Radio1000"};
    for (int tag = 0; tag < 4; ++tag) {
        const QString text = tr("%1 Hz").arg(ReportRateOfTag(tag));
        auto* radio = named(new RadioButton(text, column), pollingNames[tag], text, tag);
        radio->setGroupName(QStringLiteral("Polling"));
        // "1000 Hz" is the longest caption: the last radio is the widest.
        radio->setGeometry(8 + tag * 72, 30, tag == 3 ? 88 : 72, 26);
        PollingRadios[size_t(tag)] = radio;
    }

    auto* sensitivity = new skin::CaptionLabel(tr("Sensitivity (CPI)"), column);
    sensitivity->setGeometry(8, 76, 200, 24);
    BtnLinkXY = named(new StateButton(resource("link"), column), "BtnLinkXY", tr("Link X and Y"));
    BtnLinkXY->setText(tr("Link X/Y"));
    BtnLinkXY->setTextPosition(skin::PictureButton::TextPosition::Right);
    BtnLinkXY->setPictureSize(QSize(16, 16));
    BtnLinkXY->setGeometry(208, 74, 100, 28);
    BtnLinkXY->setToolTip(tr("Pressed: X and Y of the level are the same"));

    // Axis 0 is X and axis 1 is Y. Each axis gets a value label, a track bar and a number box; the
    // Y row is 64 pixels below the X row (y = 110 and 174).
    for (int axis = 0; axis < 2; ++axis) {
        const int y = 110 + axis * 64;
        auto* value = named(new Label(column), axis == 0 ? "TextX" : "TextY", {});
        value->setKind(Label::Kind::Value);
        value->setGeometry(8, y, 80, 20);
        auto* track =
            named(new TrackBar(Qt::Horizontal, column), axis == 0 ? "TrackBarx" : "TrackBary",
                  axis == 0 ? tr("X sensitivity") : tr("Y sensitivity"), axis);
        // The bar and the box share the same range and step, so a value passed from one to the
        // other is never clipped.
        track->setRange(kCpiMinimum, kCpiMaximum);
        track->setStep(kCpiStep);
        track->setTracking(true);
        track->setGeometry(8, y + 22, 216, 26);
        auto* box = named(new NumberBox(column), axis == 0 ? "TextBoxSetX" : "TextBoxSetY",
                          axis == 0 ? tr("X sensitivity value") : tr("Y sensitivity value"), axis);
        box->setRange(kCpiMinimum, kCpiMaximum);
        box->setSingleStep(kCpiStep);
        box->setButtonsVisible(false);
        // The value is taken when editing ends, not at each typed digit.
        box->setKeyboardTracking(false);
        box->setGeometry(236, y + 20, 72, 28);
        if (axis == 0) {
            TextX = value;
            TrackBarx = track;
            TextBoxSetX = box;
        } else {
            TextY = value;
            TrackBary = track;
            TextBoxSetY = box;
        }
    }

    auto* levels = new skin::CaptionLabel(tr("CPI Levels"), column);
    levels->setGeometry(8, 246, 150, 24);
    BtnCPI = named(new StateButton(resource("levels"), column), "BtnCPI", tr("Levels 3 and 4 off"));
    BtnCPI->setText(tr("2 levels"));
    BtnCPI->setTextPosition(skin::PictureButton::TextPosition::Right);
    BtnCPI->setPictureSize(QSize(16, 16));
    BtnCPI->setGeometry(208, 244, 100, 28);
    BtnCPI->setToolTip(tr("Pressed: levels 3 and 4 are off"));
    // The eight labels come in X, Y pairs per level. After InitCPITexts puts TextX and TextY in
    // front of them, level L and axis A sit at CPITexts index 2 + 2L + A.
    static const char* radioNames[] = {"RadioCPI1", "RadioCPI2", "RadioCPI3", "RadioCPI4"};
    static const char* textNames[] = {"TextCPI1X", "TextCPI1Y", "TextCPI2X", "TextCPI2Y",
                                      "TextCPI3X", "TextCPI3Y", "TextCPI4X", "TextCPI4Y"};
    auto* xCaption = new Label(tr("X"), Label::Kind::Hint, column);
    xCaption->setGeometry(8, 312, 20, 20);
    auto* yCaption = new Label(tr("Y"), Label::Kind::Hint, column);
    yCaption->setGeometry(8, 336, 20, 20);
    for (int level = 0; level < 4; ++level) {
        const QString text = tr("Level %1").arg(level + 1);
        auto* radio = named(new RadioButton(text, column), radioNames[level], text, level);
        radio->setGroupName(QStringLiteral("CPI"));
        // The radio lefts are 22, 96, 170 and 244; each level's value labels start 22 pixels to
        // the right of its radio.
        radio->setGeometry(22 + level * 74, 280, 74, 26);
        CPIRadios[size_t(level)] = radio;
        for (int axis = 0; axis < 2; ++axis) {
            auto* t = named(new Label(column), textNames[2 * level + axis],
                            axis == 0 ? tr("Level %1 X").arg(level + 1)
                                      : tr("Level %1 Y").arg(level + 1));
            // Under the radio's caption.
            t->setGeometry(44 + level * 74, 312 + axis * 24, 50, 20);
        }
    }
    auto* strip = named(new QWidget(column), "LayoutCPILevels", {});
    strip->lower();
}

void TVelkoranGMConfigMain::CreateMiddleColumn() {
    auto* column = named(new QWidget(this), "LayoutCLIENTMIDDLE", {});
    column->setGeometry(344, 76, 370, 460);
    ImageMouse = named(new skin::Picture(resource("mouse"), column), "ImageMouse", {});
    ImageMouse->setGeometry(0, 20, 116, 400);
    // Marker dots at the mouse buttons of the picture (its coordinates).
    static const QPointF dots[11] = {{38, 60},   {78, 60},  {58, 70},  {58, 100},
                                     {58, 130},  {14, 150}, {14, 185}, {102, 150},
                                     {102, 185}, {20, 240}, {96, 240}};
    static const char* ellipseNames[] = {"Ellipse1", "Ellipse2",  "Ellipse3", "Ellipse4",
                                         "Ellipse5", "Ellipse6",  "Ellipse7", "Ellipse8",
                                         "Ellipse9", "Ellipse10", "Ellipse11"};
    static const char* buttonNames[] = {"BtnSet1", "BtnSet2",  "BtnSet3", "BtnSet4",
                                        "BtnSet5", "BtnSet6",  "BtnSet7", "BtnSet8",
                                        "BtnSet9", "BtnSet10", "BtnSet11"};
    // Eleven button slots. Each gets a hidden marker dot on the picture, a number label and a
    // function button. The rows are 36 pixels apart, from y = 24 to y = 384, and the last one ends
    // at 406, inside the 460-high column.
    for (int i = 0; i < 11; ++i) {
        auto* dot = named(new skin::MarkerDot(ImageMouse), ellipseNames[i], {});
        dot->setDiameter(10);
        dot->setProperty("PictureCentre", dots[i]);
        dot->setCentre(dots[i]);
        dot->hide();
        Ellipses[size_t(i)] = dot;
        auto* number = new Label(QString::number(i + 1), Label::Kind::Hint, column);
        number->setGeometry(102, 24 + i * 36, 22, 22);
        number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The loop index is the button's tag, so FConfigButtonSet[i] is the button numbered i + 1.
        auto* button = named(new Button(tr("Default"), column), buttonNames[i], {}, i);
        button->setGeometry(128, 24 + i * 36, 242, 22);
        FConfigButtonSet[size_t(i)] = button;
    }
}

void TVelkoranGMConfigMain::CreateRightColumn() {
    auto* column = named(new QWidget(this), "Layoutclientright", {});
    column->setGeometry(724, 76, 284, 460);
    // Three knobs: tag 0 is double-click, 1 is pointer speed and 2 is wheel lines. The same tags
    // select the knob in Knob() and the branch in AngleBtnDBClickMouseUp.
    const QString captions[3] = {tr("Double-Click"), tr("Pointer Speed"), tr("Wheel Lines")};
    static const char* knobNames[] = {"AngleBtnDBClick", "AngleBtnPointer", "AngleBtnWheel"};
    const QString ends[3][2] = {
        {tr("Slow"), tr("Fast")}, {tr("Slow"), tr("Fast")}, {tr("1"), tr("10")}};
    for (int tag = 0; tag < 3; ++tag) {
        auto* caption = new Label(captions[tag], Label::Kind::Text, column);
        caption->setGeometry(tag * 94, 0, 94, 24);
        caption->setAlignment(Qt::AlignCenter);
        auto* knob = named(new AngleKnob(column), knobNames[tag], captions[tag], tag);
        // Each knob cell is 94 pixels wide, and the 80-pixel knob is centred in it with 7 pixels
        // on each side.
        knob->setGeometry(tag * 94 + 7, 30, 80, 80);
        // The end captions sit under the knob's two end stops, inset so the
        // captions of neighbouring knobs keep a gap between them.
        auto* low = new Label(ends[tag][0], Label::Kind::Hint, column);
        // The low caption spans +6 to +46 of its cell and the right-aligned high caption +48 to
        // +88, which leaves 6 pixels before the next cell.
        low->setGeometry(tag * 94 + 6, 112, 40, 18);
        auto* high = new Label(ends[tag][1], Label::Kind::Hint, column);
        high->setGeometry(tag * 94 + 48, 112, 40, 18);
        high->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (tag == 0)
            AngleBtnDBClick = knob;
        else if (tag == 1)
            AngleBtnPointer = knob;
        else
            AngleBtnWheel = knob;
    }
    // This button's pressed state becomes the acceleration level that is stored whenever any knob
    // is released.
    BtnPointerAdd = named(new StateButton(resource("accelerate"), column), "BtnPointerAdd",
                          tr("Pointer acceleration"));
    BtnPointerAdd->setText(tr("Pointer acceleration"));
    BtnPointerAdd->setTextPosition(skin::PictureButton::TextPosition::Right);
    BtnPointerAdd->setPictureSize(QSize(16, 16));
    BtnPointerAdd->setGeometry(94, 146, 188, 28);

    auto* test = new skin::CaptionLabel(tr("Double-click test"), column);
    test->setGeometry(0, 196, 280, 24);
    ImageTest = named(new skin::Picture(resource("test"), column), "ImageTest",
                      tr("Double-click test picture"));
    ImageTest->setGeometry(90, 230, 100, 100);
    ImageTest->setActivatable(true);
    // The glow effect belongs to the picture and is installed as its graphics effect;
    // ImageTestDblClick toggles it.
    GlowEffect1 = new skin::GlowEffect(ImageTest);
    GlowEffect1->setObjectName(QStringLiteral("GlowEffect1"));
    GlowEffect1->setRadius(14);
    ImageTest->setGraphicsEffect(GlowEffect1);
    auto* testHint =
        new Label(tr("Double-click the picture to test the speed"), Label::Kind::Hint, column);
    testHint->setGeometry(0, 338, 280, 20);
    testHint->setAlignment(Qt::AlignCenter);

    BSBTNRESET = named(new Button(tr("RESET"), column), "BSBTNRESET", tr("Reset this profile"));
    BSBTNRESET->setGeometry(94, 404, 96, 30);
}

void TVelkoranGMConfigMain::CreateBottom() {
    auto* bottom = named(new QWidget(this), "LayoutMostBottomMain", {});
    bottom->setGeometry(0, 548, kClientWidth, 98);
    // Binds each file button's member pointer to its object name and caption, so that one loop can
    // create all four.
    struct B {
        Button** target;
        const char* name;
        QString text;
    };
    const B files[] = {{&BtnNewProfile, "BtnNewProfile", tr("NEW")},
                       {&BtnOpenProfile, "BtnOpenProfile", tr("OPEN")},
                       {&BtnSaveProfile, "BtnSaveProfile", tr("SAVE")},
                       {&BtnSaveAsProfile, "BtnSaveAsProfile", tr("SAVE AS")}};
    // The four file buttons share the width of the left column; each gets at
    // least what its caption needs.
    auto* fileRow = new QWidget(bottom);
    fileRow->setGeometry(24, 30, 312, 32);
    auto* fileLayout = new QHBoxLayout(fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(6);
    // With stretch 1 on each button, the 312 pixels less three 6-pixel gaps leave 294, about 73
    // each, while the Preferred policy lets a longer caption keep its size hint.
    for (const B& b : files) {
        *b.target = named(new Button(b.text, fileRow), b.name, {});
        (*b.target)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        (*b.target)->setFixedHeight(32);
        fileLayout->addWidget(*b.target, 1);
    }

    // Two modes: tag 0 (Mode1, Game) at x = 360 and tag 1 (Mode2, Office) at x = 530. Each has a
    // mode button above a label and a profile chooser.
    for (int tag = 0; tag < 2; ++tag) {
        const int left = 360 + tag * 170;
        auto* model =
            named(new StateButton(resource("mode"), bottom), tag == 0 ? "BtnModel1" : "BtnModel2",
                  tag == 0 ? tr("Mode1") : tr("Mode2"), tag);
        model->setGroupName(QStringLiteral("Model"));
        // The picture is cleared after the button is built, so the mode button shows only its
        // text.
        model->setPicture(QString());
        model->setText(tag == 0 ? tr("Mode1") : tr("Mode2"));
        model->setGeometry(left, 4, 160, 30);
        auto* label =
            named(new Label(tag == 0 ? tr("Game") : tr("Office"), Label::Kind::Hint, bottom),
                  tag == 0 ? "LabelGame" : "LabelOffice", {});
        label->setGeometry(left, 40, 52, 26);
        // "Profile-1" is only a placeholder; UpdateModeButtons replaces it with the profile stored
        // for that mode.
        auto* chooser = named(new Button(tr("Profile-1"), bottom),
                              tag == 0 ? "BtnProfile1" : "BtnProfile2", {}, tag);
        chooser->setGeometry(left + 54, 38, 106, 28);
        if (tag == 0) {
            BtnModel1 = model;
            LabelGame = label;
            BtnProfile1 = chooser;
        } else {
            BtnModel2 = model;
            LabelOffice = label;
            BtnProfile2 = chooser;
        }
    }

    BtnOK = named(new Button(tr("OK"), bottom), "BtnOK", {});
    BtnOK->setGeometry(724, 30, 88, 32);
    BtnApply = named(new Button(tr("APPLY"), bottom), "BtnApply", {});
    BtnApply->setAccent(true);
    BtnApply->setGeometry(820, 30, 88, 32);
    BtnCancel = named(new Button(tr("CANCEL"), bottom), "BtnCancel", {});
    BtnCancel->setGeometry(916, 30, 88, 32);
    // The bar is hidden and starts at 0 of a 0 to 100 range.
    ProgressBarTime =
        named(new skin::ProgressBar(bottom), "ProgressBarTime", tr("Writing the mouse"));
    ProgressBarTime->setRange(0, 100);
    ProgressBarTime->setValue(0);
    ProgressBarTime->setGeometry(724, 72, 280, 8);
    ProgressBarTime->hide();

    PopupProfileMenu = named(new skin::Popup(this), "PopupProfileMenu", tr("Profiles"));
    ListBoxMenu = named(new skin::ListBox, "ListBoxMenu", tr("Profiles"));
    FProfileMenuModel = new QStandardItemModel(this);
    ListBoxMenu->setModel(FProfileMenuModel);
    PopupProfileMenu->setContent(ListBoxMenu);
    // A provisional size of five rows; FillProfileMenu later resizes the popup to the real caption
    // widths.
    PopupProfileMenu->resize(260, 5 * ListBoxMenu->rowHeight() + 8);
    PopupProfileMenu->hide();
}

void TVelkoranGMConfigMain::WireHandlers() {
    // Each lambda captures the tag that was read back from the radio, so a handler receives its
    // radio's own index.
    for (RadioButton* radio : PollingRadios) {
        const int tag = radio->property("Tag").toInt();
        connect(radio, &QAbstractButton::toggled, this,
                [this, tag](bool checked) { Radio125Change(tag, checked); });
    }
    for (RadioButton* radio : CPIRadios) {
        const int tag = radio->property("Tag").toInt();
        connect(radio, &QAbstractButton::toggled, this,
                [this, tag](bool checked) { RadioCPI1Change(tag, checked); });
    }
    // Each number box is wired three ways, by losing focus, by a value change and by releasing a
    // key. Because keyboard tracking is off, valueChanged fires only when an edit ends, not at
    // each digit.
    for (int axis = 0; axis < 2; ++axis) {
        connect(Track(axis), &QAbstractSlider::valueChanged, this,
                [this, axis] { TrackBarxChange(axis); });
        connect(Box(axis), &NumberBox::focusLeft, this,
                [this, axis] { TextBoxSetXKillFocus(axis); });
        connect(Box(axis), &QSpinBox::valueChanged, this,
                [this, axis] { TextBoxSetYChange(axis); });
        connect(Box(axis), &NumberBox::keyReleased, this,
                [this, axis](int key) { TextBoxSetYKeyUp(axis, key); });
    }
    connect(BtnLinkXY, &QAbstractButton::clicked, this, [this] { BtnLinkXYClick(); });
    connect(BtnCPI, &QAbstractButton::clicked, this, [this] { BtnCPIMouseUp(); });
    for (int tag = 0; tag < 3; ++tag) {
        connect(Knob(tag), &QAbstractSlider::valueChanged, this,
                [this, tag] { AngleBtnDBClickChange(tag); });
        connect(Knob(tag), &AngleKnob::valueCommitted, this,
                [this, tag] { AngleBtnDBClickMouseUp(tag); });
    }
    // A double click and keyboard activation of the test picture both toggle the glow.
    connect(ImageTest, &skin::Picture::doubleClicked, this, [this] { ImageTestDblClick(); });
    connect(ImageTest, &skin::Picture::activated, this, [this] { ImageTestDblClick(); });
    connect(ImageLogo, &skin::Picture::clicked, this, [this] { ImageLogoClick(); });
    connect(ImageLogo, &skin::Picture::activated, this, [this] { ImageLogoClick(); });
    // Closing goes through closeEvent, which defers the close while the mouse is being written.
    connect(BtnClose, &QAbstractButton::clicked, this, &QWidget::close);
    connect(BtnMin, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(BtnApply, &QAbstractButton::clicked, this, [this] { BtnApplyMouseUp(); });
    connect(BtnOK, &QAbstractButton::clicked, this, [this] { BtnOKMouseUp(); });
    connect(BtnCancel, &QAbstractButton::clicked, this, [this] { BtnCancelMouseUp(); });
    WireProfileCommands();
    connect(TimerProcess, &QTimer::timeout, this, [this] { TimerProcessTimer(); });
    // Both device sources handle an arrival the same way, by enabling the Apply button again.
    uiSTDCommand1->OnDeviceArrialEvent = [this](QObject*) { DeviceArrival(); };
    uiHIDEvent1->OnDeviceArrival = [this](QObject*) { DeviceArrival(); };

    // SetData runs these commands in this order: buttons, CPI, mouse parameters, then polling
    // rate. Each ignores the direction and the buffer and reads FDM directly.
    uiCommandSetting1->Commands().Add(
        QStringLiteral("SetButton"),
        [this](TuiGetSet, void*, uint32_t) { ShowAllButtonFunctions(); });
    uiCommandSetting1->Commands().Add(QStringLiteral("SetCPI"),
                                      [this](TuiGetSet, void*, uint32_t) { SetCPI(); });
    uiCommandSetting1->Commands().Add(QStringLiteral("SetMouseParam"),
                                      [this](TuiGetSet, void*, uint32_t) { SetMouseParam(); });
    uiCommandSetting1->Commands().Add(QStringLiteral("SetPollingRate"),
                                      [this](TuiGetSet, void*, uint32_t) { SetPollingRate(); });
}

void TVelkoranGMConfigMain::FormCreate() {
    InitButtonSet();
    PlacingButtonTag = -1;
    // Set before the controls are filled and cleared at the end, so that AngleBtnDBClickChange
    // ignores knob changes made while loading.
    LoadingControls = true;
    // This must come before SetData, because SetCPI writes through CPITexts.
    InitCPITexts();
    QGuiApplication::setApplicationDisplayName(tr("Velkoran Nexil Gaming Mouse Settings"));
    AssignedByDialog = false;
    PointerParamsChanged = false;
    SettingsChanged = false;
    const TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    // The pointer parameters start from the mouse config, so a later knob release changes only the
    // field that knob owns.
    PointerParams = {c.PointerSpeed, c.VWheelSpeed, c.PointerAcceleration};
    // If the current index is out of range, the folder paths are read from entry 0.
    const int index =
        FDM.IsProfileIndexInRange(FDM.FCurrentProfileIndex) ? FDM.FCurrentProfileIndex : 0;
    const TPROFILESETTING& entry = FDM.FProfileSettingGroup.ProfileSettingList[index];
    CurrentProfilePath = QString::fromStdU16String(fieldText(entry.FilePath));
    CurrentMacroPath = QString::fromStdU16String(fieldText(entry.MacroPath));
    RebuildMacroMenu();
    // Refreshes every control from FDM in one call. The group and its size are passed along, but
    // none of the four handlers reads them.
    uiCommandSetting1->SetData(&FDM.FProfileSettingGroup, sizeof FDM.FProfileSettingGroup);
    FillProfileMenu();
    UpdateModeButtons();
    LoadingControls = false;
    // Reset again because filling the controls fires the radio handlers, and they set
    // SettingsChanged.
    SettingsChanged = false;
    SetDialogOwner(this);
}

void TVelkoranGMConfigMain::InitButtonSet() {
    for (Button* button : FConfigButtonSet) {
        // The function buttons show their tooltips even while the window is inactive.
        button->setAttribute(Qt::WA_AlwaysShowToolTips);
    }
}

void TVelkoranGMConfigMain::InitCPITexts() {
    // Indices 0 and 1 are the current X and Y labels; 2 to 9 are the level labels. For example,
    // level 3 X (level index 2, axis 0) is at index 6.
    CPITexts = {TextX, TextY};
    static const char* names[] = {"TextCPI1X", "TextCPI1Y", "TextCPI2X", "TextCPI2Y",
                                  "TextCPI3X", "TextCPI3Y", "TextCPI4X", "TextCPI4Y"};
    for (int i = 0; i < 8; ++i)
        CPITexts[size_t(2 + i)] = findChild<Label*>(QLatin1String(names[i]));
}

void TVelkoranGMConfigMain::showEvent(QShowEvent* Event) {
    SkinWindow::showEvent(Event);
    // A show sent by the window system, such as a restore from minimised, does not run FormShow;
    // only a show made by the program does.
    if (Event->spontaneous())
        return;
    FormShow();
}

void TVelkoranGMConfigMain::FormShow() {
    PollingRateChanged = false;
    // Each non-spontaneous show either brings the monitor to the front or tries to start it.
    EnsureMonitorRunning();
}

void TVelkoranGMConfigMain::paintEvent(QPaintEvent* Event) {
    SkinWindow::paintEvent(Event);
    // Only the first paint is reported. The signal is queued, so it fires after the paint has
    // finished.
    if (!FFirstPaintReported) {
        FFirstPaintReported = true;
        QMetaObject::invokeMethod(this, &TVelkoranGMConfigMain::firstPainted, Qt::QueuedConnection);
    }
}

void TVelkoranGMConfigMain::closeEvent(QCloseEvent* Event) {
    if (FApplying) {
        // The mouse is being written: close once the writes are done, so the
        // mouse is never left in the middle of a write session.
        FCloseAfterApply = true;
        Event->ignore();
        return;
    }
    // Outside a write session the close goes ahead as normal.
    SkinWindow::closeEvent(Event);
}

void TVelkoranGMConfigMain::EnsureMonitorRunning() {
    if (!FSession)
        return;
    // The monitor is looked up by window title alone, with an empty class name.
    const platform::WindowHandle monitor = FSession->findWindow(u"", u"VELKORANGM_MONITOR");
    if (monitor != platform::kNoWindow) {
        FSession->bringToFront(monitor);
        return;
    }
    // Its absence is not reported.
    (void)FSession->startProgram(u"VelkoranGMMonitor.exe");
}

void TVelkoranGMConfigMain::ImageLogoClick() {
    if (FSession)
        FSession->openUrl(FHomePage.toStdU16String());
}

void TVelkoranGMConfigMain::DeviceArrival() {
    // A device arrival only enables Apply again; it reloads no data.
    BtnApply->setEnabled(true);
}

// --- Buttons ----------------------------------------------------------------

void TVelkoranGMConfigMain::FillProfileMenu() {
    FProfileMenuModel->clear();
    for (int i = 0; i < kStoredProfiles; ++i) {
        const TPROFILESETTING& e = FDM.FProfileSettingGroup.ProfileSettingList[i];
        const QString file = QString::fromStdU16String(fieldText(e.FileName));
        auto* item = new QStandardItem(QStringLiteral("Profile%1 (%2)").arg(i + 1).arg(file));
        // The folder of a factory entry is stored without its delimiter.
        item->setToolTip(
            QString::fromStdU16String(platform::withTrailingDelimiter(fieldText(e.FilePath))) +
            file);
        item->setEditable(false);
        FProfileMenuModel->appendRow(item);
    }
    // As wide as the widest row, and five rows high.
    // The rows' own padding and the popup's frame come on top, so that no
    // row is cut and no scroll bar is needed.
    ListBoxMenu->ensurePolished();
    ListBoxMenu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBoxMenu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The width is the widest caption plus 20 and 24 pixels of row padding plus both frames on
    // both sides. With a 150-pixel caption and 1-pixel frames that gives 150 + 44 + 4 = 198.
    const QFontMetrics metrics(ListBoxMenu->font());
    int widest = 0;
    for (int i = 0; i < FProfileMenuModel->rowCount(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(FProfileMenuModel->item(i)->text()));
    const int frame = 2 * (ListBoxMenu->frameWidth() + PopupProfileMenu->frameWidth());
    PopupProfileMenu->resize(widest + 20 + 24 + frame,
                             ListBoxMenu->rowHeight() * kStoredProfiles + 5 + frame);
}

void TVelkoranGMConfigMain::UpdateModeButtons() {
    const TProfileSettingGroup& g = FDM.FProfileSettingGroup;
    // Exactly one mode button is pressed when CurrentProfileGroup is 0 or 1; any other value
    // presses neither.
    BtnModel1->setPressed(g.CurrentProfileGroup == 0);
    BtnModel2->setPressed(g.CurrentProfileGroup == 1);
    // The stored profile indices are 0-based, and the captions show the index plus 1.
    BtnProfile1->setText(tr("Profile-%1").arg(g.ProfileIndexOfProfileGroup[0] + 1));
    BtnProfile2->setText(tr("Profile-%1").arg(g.ProfileIndexOfProfileGroup[1] + 1));
    BtnProfile1->setAccessibleName(tr("Profile of Mode1: %1").arg(BtnProfile1->text()));
    BtnProfile2->setAccessibleName(tr("Profile of Mode2: %1").arg(BtnProfile2->text()));
}

// --- Polling rate and CPI ---------------------------------------------------------

void TVelkoranGMConfigMain::Radio125Change(int Tag, bool Checked) {
    // Unchecking a radio stores 0, so ReportRate holds a rate only while a radio is checked. Each
    // toggle is also written back to the current profile info.
    FDM.FCurrentMouseConfigInfo.ReportRate = uint16_t(Checked ? ReportRateOfTag(Tag) : 0);
    PollingRateChanged = true;
    FDM.SaveBackToCurrentProfileInfo();
    SettingsChanged = true;
}

void TVelkoranGMConfigMain::RadioCPI1Change(int Tag, bool Checked) {
    // Only the newly checked level refreshes the CPI controls; an uncheck only marks the settings
    // as changed.
    if (Checked)
        ShowCPILevel(Tag);
    SettingsChanged = true;
}

// Returns -1 when no level radio is checked; SetCPIValue and BtnLinkXYClick then do nothing.
int TVelkoranGMConfigMain::SelectedCPILevel() const {
    for (int level = 0; level < 4; ++level) {
        if (CPIRadios[size_t(level)]->isChecked())
            return level;
    }
    return -1;
}

TrackBar* TVelkoranGMConfigMain::Track(int Axis) const {
    return Axis == 0 ? TrackBarx : TrackBary;
}

NumberBox* TVelkoranGMConfigMain::Box(int Axis) const {
    return Axis == 0 ? TextBoxSetX : TextBoxSetY;
}

AngleKnob* TVelkoranGMConfigMain::Knob(int Tag) const {
    return Tag == 0 ? AngleBtnDBClick : Tag == 1 ? AngleBtnPointer : AngleBtnWheel;
}

void TVelkoranGMConfigMain::ShowCPILevel(int Level) {
    const TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    // The link button is pressed when the level does not use different X and Y values, that is,
    // when UseDiffentXY is 0.
    BtnLinkXY->setPressed(c.UseDiffentXY[Level] == 0);
    for (int axis = 0; axis < 2; ++axis) {
        // Y is read after X was shown: for a linked level, showing X has
        // already made Y equal to it.
        const int value = axis == 0 ? c.CPIState[Level].X : c.CPIState[Level].Y;
        {
            const QSignalBlocker quiet(Box(axis));
            Box(axis)->setValue(value);
        }
        CPITexts[size_t(axis)]->setText((axis == 0 ? tr("X:%1") : tr("Y:%1")).arg(value));
        // The track bar's handler stays attached: a new value is stored.
        Track(axis)->setValue(value);
        MoveValueLabel(axis);
    }
}

void TVelkoranGMConfigMain::MoveValueLabel(int Axis) {
    TrackBar* track = Track(Axis);
    Label* label = CPITexts[size_t(Axis)];
    label->adjustSize();
    // The label is centred on the handle position, measured from zero rather than from the
    // minimum: value / maximum times the bar width, plus 5. A right clamp keeps the label within
    // the bar. For example, 8000 of 16000 on a 216-pixel bar gives 113.
    const int left = int(double(track->value()) / track->maximum() * track->width() + 5);
    label->move(std::min(track->x() + left - label->width() / 2,
                         track->x() + track->width() - label->width()),
                label->y());
}

void TVelkoranGMConfigMain::SetCPIValue(int Value, int Axis) {
    const int level = SelectedCPILevel();
    if (level < 0)
        return;
    TrackBar* track = Track(Axis);
    {
        // The bar is set with its handler detached, so this call does not recurse through
        // TrackBarxChange.
        const QSignalBlocker detached(track);
        track->setValue(Value);
    }
    TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    if (Axis == 0)
        c.CPIState[level].X = uint16_t(Value);
    else
        c.CPIState[level].Y = uint16_t(Value);
    {
        const QSignalBlocker quiet(Box(Axis));
        Box(Axis)->setValue(Value);
    }
    CPITexts[size_t(Axis)]->setText((Axis == 0 ? tr("X:%1") : tr("Y:%1")).arg(Value));
    MoveValueLabel(Axis);
    // Updates the level's own label as well; for level index 1 on the Y axis this is CPITexts[5].
    CPITexts[size_t(2 + 2 * level + Axis)]->setText(QString::number(Value));
    // With the link pressed, the other bar is set with its handler attached, which runs
    // SetCPIValue for that axis. That call sends the same value back, and a bar already at that
    // value emits no further change, so the pair ends there.
    if (BtnLinkXY->isPressed())
        Track(1 - Axis)->setValue(track->value());
    FDM.SaveBackToCurrentProfileInfo();
}

void TVelkoranGMConfigMain::TrackBarxChange(int Tag) {
    SetCPIValue(Track(Tag)->value(), Tag);
    SettingsChanged = true;
}

void TVelkoranGMConfigMain::SnapAndStore(int Tag) {
    NumberBox* box = Box(Tag);
    // interpretText takes the typed text even before editing ends. The value then passes through
    // SnapCpi and is written back quietly, so valueChanged does not call this method again.
    box->interpretText();
    const int v = SnapCpi(box->value());
    {
        const QSignalBlocker quiet(box);
        box->setValue(v);
    }
    SetCPIValue(v, Tag);
}

void TVelkoranGMConfigMain::TextBoxSetXKillFocus(int Tag) {
    SnapAndStore(Tag);
    SettingsChanged = true;
}

void TVelkoranGMConfigMain::TextBoxSetYChange(int Tag) {
    SnapAndStore(Tag);
}

void TVelkoranGMConfigMain::TextBoxSetYKeyUp(int Tag, int Key) {
    // Only Enter and the arrow keys commit the typed value; other keys wait until focus is lost or
    // the edit ends.
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        SnapAndStore(Tag);
        SettingsChanged = true;
        break;
    default:
        break;
    }
}

void TVelkoranGMConfigMain::BtnLinkXYClick() {
    const int level = SelectedCPILevel();
    if (level < 0)
        return;
    // A pressed link stores 0 (the same X and Y) and a released one stores 1. X is then stored
    // again, so a fresh link copies X into Y.
    FDM.FCurrentMouseConfigInfo.UseDiffentXY[level] = BtnLinkXY->isPressed() ? 0 : 1;
    SetCPIValue(TrackBarx->value(), 0);
    SettingsChanged = true;
}

void TVelkoranGMConfigMain::BtnCPIMouseUp() {
    // When pressed, levels 3 and 4 are switched off: their radios and four labels are disabled,
    // level 1 is selected and both levels get Enabled 0. When released, they are enabled again
    // with 1.
    const bool off = BtnCPI->isPressed();
    for (QWidget* w : {static_cast<QWidget*>(CPIRadios[2]), static_cast<QWidget*>(CPIRadios[3]),
                       static_cast<QWidget*>(CPITexts[6]), static_cast<QWidget*>(CPITexts[7]),
                       static_cast<QWidget*>(CPITexts[8]), static_cast<QWidget*>(CPITexts[9])})
        w->setEnabled(!off);
    uint16_t flag = 1;
    if (off) {
        CPIRadios[2]->setChecked(false);
        CPIRadios[3]->setChecked(false);
        // Checking level 1 also refreshes the CPI controls through RadioCPI1Change.
        CPIRadios[0]->setChecked(true);
        flag = 0;
    }
    TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    c.CPIState[2].Enabled = flag;
    c.CPIState[3].Enabled = flag;
    FDM.SaveBackToCurrentProfileInfo();
    SettingsChanged = true;
}

void TVelkoranGMConfigMain::SetCPI() {
    const TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    // Only level 4's flag decides the button state; level 3's flag is not read here.
    const bool off = c.CPIState[3].Enabled == 0;
    BtnCPI->setPressed(off);
    for (QWidget* w : {static_cast<QWidget*>(CPIRadios[2]), static_cast<QWidget*>(CPIRadios[3]),
                       static_cast<QWidget*>(CPITexts[6]), static_cast<QWidget*>(CPITexts[7]),
                       static_cast<QWidget*>(CPITexts[8]), static_cast<QWidget*>(CPITexts[9])})
        w->setEnabled(!off);
    // If radio 0 is already checked, no toggle fires, which is why ShowCPILevel(0) is also called
    // below.
    CPIRadios[0]->setChecked(true);
    for (int level = 0; level < 4; ++level) {
        CPITexts[size_t(2 + 2 * level)]->setText(QString::number(c.CPIState[level].X));
        CPITexts[size_t(3 + 2 * level)]->setText(QString::number(c.CPIState[level].Y));
    }
    ShowCPILevel(0);
}

void TVelkoranGMConfigMain::SetPollingRate() {
    // The rate is read before Radio125 is unchecked: unchecking it stores 0.
    const int rate = FDM.FCurrentMouseConfigInfo.ReportRate;
    PollingRadios[0]->setChecked(false);
    if (const auto tag = TagOfReportRate(rate))
        PollingRadios[size_t(*tag)]->setChecked(true);
}

// --- Knobs ------------------------------------------------------------------

void TVelkoranGMConfigMain::SetKnobQuietly(AngleKnob* Knob, int Angle) {
    // The blocker lasts until the method returns, so the knob's valueChanged never reaches
    // AngleBtnDBClickChange.
    const QSignalBlocker detached(Knob);
    Knob->setAngle(Angle);
}

void TVelkoranGMConfigMain::SetMouseParam() {
    // Placed with the change handler detached: these angles come from the
    // stored values, and the end-stop rule, meant for turning a knob, would
    // otherwise move a knob to the far end after another knob was last
    // turned to the other side.
    const TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    // A stored double-click time or wheel value with no matching angle leaves that knob where it
    // is; the pointer speed is always placed.
    if (const auto angle = AngleOfDoubleClickTime(c.DoubleClickSpeed))
        SetKnobQuietly(AngleBtnDBClick, *angle);
    if (const auto angle = AngleOfWheelLines(c.VWheelSpeed))
        SetKnobQuietly(AngleBtnWheel, *angle);
    SetKnobQuietly(AngleBtnPointer, AngleOfPointerSpeed(c.PointerSpeed));
    BtnPointerAdd->setPressed(c.PointerAcceleration != 0);
}

void TVelkoranGMConfigMain::AngleBtnDBClickChange(int Tag) {
    if (LoadingControls)
        return;
    AngleKnob* knob = Knob(Tag);
    // The rule guards a drag from jumping across the dead zone. Home, End
    // and the other keys move to where they say, also from one end to the
    // other, and code places knobs with the handler detached.
    if (!knob->isSliderDown()) {
        LastKnobAngle = float(knob->angle());
        return;
    }
    // When KnobEndStop reports a stop for the jump from the last angle to the new one, the knob is
    // held at that stop instead.
    if (const auto stop = KnobEndStop(LastKnobAngle, knob->angle())) {
        SetKnobQuietly(knob, *stop);
        LastKnobAngle = float(*stop);
        return;
    }
    LastKnobAngle = float(knob->angle());
}

void TVelkoranGMConfigMain::AngleBtnDBClickMouseUp(int Tag) {
    // Converts the released angle back into the stored unit of the knob's setting. Tag 0 also
    // applies the double-click time to the system at once; the other two only mark the pointer
    // parameters as changed.
    const int angle = Knob(Tag)->angle();
    TMOUSECONFIGINFO& c = FDM.FCurrentMouseConfigInfo;
    switch (Tag) {
    case 0: {
        const int time = DoubleClickTimeOfAngle(angle);
        c.DoubleClickSpeed = uint16_t(time);
        if (FSystemSettings)
            FSystemSettings->setDoubleClickTime(uint32_t(time));
        break;
    }
    case 1: {
        const int speed = PointerSpeedOfAngle(angle);
        c.PointerSpeed = uint16_t(speed);
        PointerParams.Speed = speed;
        PointerParamsChanged = true;
        break;
    }
    default: {
        const int lines = WheelLinesOfAngle(angle);
        c.VWheelSpeed = uint16_t(lines);
        PointerParams.WheelLines = lines;
        PointerParamsChanged = true;
        break;
    }
    }
    // Every knob release also stores the acceleration level taken from the button, whichever knob
    // was turned.
    const int level = AccelerationLevelOf(BtnPointerAdd->isPressed());
    c.PointerAcceleration = uint16_t(level);
    PointerParams.AccelerationLevel = level;
    LastKnobAngle = float(angle);
    FDM.SaveBackToCurrentProfileInfo();
    SettingsChanged = true;
}

void TVelkoranGMConfigMain::ImageTestDblClick() {
    // Each double click or activation switches the glow on if it was off, and off if it was on.
    GlowEffect1->toggle();
}
