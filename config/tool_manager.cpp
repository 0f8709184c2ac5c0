/*
 * Runs the Tool Manager dialog on copies of a profile settings group and a mouse profile info.
 * ShowToolManager copies the caller's values in, fills the controls through LoadSettingsToControls
 * and runs the dialog modally. It copies the values and the reset flag back only when the dialog
 * ends with 1, as OK does, while Cancel and the close button give 2. The folder buttons write a
 * chosen folder straight into the current entry of the copy, OK writes the chosen breathing speed
 * into the copy's LED settings, and Reset All only sets the flag and shows the defaults.
 */
#include "config/tool_manager.h"
#include "config/form_names.h"

#include "config/message_dialogs.h"
#include "platform/files.h"
#include "profile/text_field.h"
#include "skin/buttons.h"
#include "skin/labels.h"

#include <QDir>
#include <QLineEdit>

#include <algorithm>
#include <iterator>

using velkoran::skin::Button;
using velkoran::skin::Label;
using velkoran::skin::RadioButton;

namespace {

// A folder field holds 1026 bytes: 512 code units and the terminator.
constexpr int kMaxFolderLength = 512;

} // namespace

// Places every control at a fixed position in a 416 by 538 client area and connects the buttons.
// The profile copies start as fresh objects that ShowToolManager overwrites.
TFrmManger::TFrmManger(const TToolManagerSetup& Setup, QWidget* Parent)
    : SkinDialog(Parent), FProfileSettingGroup(std::make_unique<TProfileSettingGroup>()),
      FMouseProfileInfo(std::make_unique<TMOUSEPROFILEINFO>()), FSetup(Setup) {
    setObjectName(QStringLiteral("FrmManger"));
    setWindowTitle(tr("Tool Manager"));
    setAccessibleName(tr("Tool Manager"));
    setClientSize(QSize(416, 538));

    // The headings are real labels, so screen readers read them.
    LabelTitle = named(new Label(tr("Tool Manager"), Label::Kind::Title, this), "LabelTitle", {});
    LabelTitle->setGeometry(24, 16, 368, 36);

    auto* fileCaption = new Label(tr("File Default Path :"), Label::Kind::Caption, this);
    fileCaption->setGeometry(24, 70, 368, 24);
    TextBoxFilePath = named(new QLineEdit(this), "TextBoxFilePath", tr("File Default Path"));
    TextBoxFilePath->setReadOnly(true);
    TextBoxFilePath->setGeometry(24, 98, 300, 28);
    // The last argument is the tag read back when the buttons are connected: 0 edits the file
    // folder and 1 the macro folder.
    BtnfilePath = named(new Button(tr("..."), this), "BtnfilePath",
                        tr("Choose the default folder of profile files"), 0);
    BtnfilePath->setGeometry(332, 98, 60, 28);

    auto* macroCaption = new Label(tr("Macro Default Path :"), Label::Kind::Caption, this);
    macroCaption->setGeometry(24, 140, 368, 24);
    TextBoxMacroPath = named(new QLineEdit(this), "TextBoxMacroPath", tr("Macro Default Path"));
    TextBoxMacroPath->setReadOnly(true);
    TextBoxMacroPath->setGeometry(24, 168, 300, 28);
    BtnMacroPath = named(new Button(tr("..."), this), "BtnMacroPath",
                         tr("Choose the default folder of macro files"), 1);
    BtnMacroPath->setGeometry(332, 168, 60, 28);

    auto* breathCaption = new Label(tr("Breathing Light :"), Label::Kind::Caption, this);
    breathCaption->setGeometry(24, 216, 368, 24);
    // One row per breathing radio. The tag equals the breath speed the radio stands for, and the
    // row order places the radios from x 24 to 300 in 92-pixel steps.
    struct R {
        RadioButton** target;
        const char* name;
        QString text;
        int tag;
    };
    const R radios[] = {{&LLOW, "LLOW", tr("Low"), 1},
                        {&LMEDIUM, "LMEDIUM", tr("Medium"), 2},
                        {&LHIGH, "LHIGH", tr("High"), 3},
                        {&LOFF, "LOFF", tr("Off"), 0}};
    int x = 24;
    for (const R& r : radios) {
        auto* radio = named(new RadioButton(r.text, this), r.name, r.text, r.tag);
        radio->setGroupName(QStringLiteral("Breath"));
        // Qt's own exclusivity is off, so CheckBreathRadio sets all four states itself.
        radio->setAutoExclusive(false);
        radio->setGeometry(x, 246, 88, 26);
        *r.target = radio;
        x += 92;
    }
    LOFF->setChecked(true);

    auto* resetCaption = new Label(tr("Reset All Settings"), Label::Kind::Caption, this);
    resetCaption->setGeometry(24, 296, 368, 24);
    auto* resetHint = new Label(tr("Reset all the settings,but the macro will be retained"),
                                Label::Kind::Hint, this);
    resetHint->setWordWrap(true);
    resetHint->setGeometry(24, 322, 240, 40);
    BTNRESET = named(new Button(tr("Reset All"), this), "BTNRESET", {});
    BTNRESET->setGeometry(280, 326, 112, 30);

    auto* updateCaption = new Label(tr("Product Page"), Label::Kind::Caption, this);
    updateCaption->setGeometry(24, 384, 368, 24);
    BSBTNUPDATE =
        named(new velkoran::skin::PictureButton(QStringLiteral(":/velkoran/config/link.svg"), this),
              "BSBTNUPDATE", tr("Open the product page"));
    BSBTNUPDATE->setText(tr("Open the product page"));
    BSBTNUPDATE->setTextPosition(velkoran::skin::PictureButton::TextPosition::Right);
    BSBTNUPDATE->setPictureSize(QSize(16, 16));
    BSBTNUPDATE->setCursor(Qt::PointingHandCursor);
    BSBTNUPDATE->setGeometry(24, 412, 240, 30);

    BTNOK = named(new Button(tr("OK"), this), "BTNOK", {});
    BTNOK->setGeometry(208, 482, 88, 32);
    BTNOK->setDefault(true);
    BTNCANCEL = named(new Button(tr("CANCEL"), this), "BTNCANCEL", {});
    BTNCANCEL->setGeometry(304, 482, 88, 32);
    // Closing the window reports 2, the same as Cancel, so ShowToolManager copies nothing back.
    setCloseResult(2);
    // A long folder shows its end; the whole of it is the hint.
    for (QLineEdit* box : {TextBoxFilePath, TextBoxMacroPath})
        connect(box, &QLineEdit::textChanged, box, &QWidget::setToolTip);

    for (Button* b : {BtnfilePath, BtnMacroPath}) {
        const int tag = b->property("Tag").toInt();
        // The tag is captured by value when connecting, so later changes to the property do not
        // reach the handler.
        connect(b, &QAbstractButton::clicked, this, [this, tag] { BtnfilePathMouseUp(tag); });
    }
    connect(BTNRESET, &QAbstractButton::clicked, this, [this] { BTNRESETClick(); });
    connect(BSBTNUPDATE, &QAbstractButton::clicked, this, [this] { BSBTNUPDATEClick(); });
    connect(BTNOK, &QAbstractButton::clicked, this, [this] { BTNOKClick(); });
    connect(BTNCANCEL, &QAbstractButton::clicked, this, [this] { done(2); });
}

TFrmManger::~TFrmManger() = default;

void TFrmManger::showEvent(QShowEvent* Event) {
    SkinDialog::showEvent(Event);
    // Centres on the parent, or on DialogOwner when the dialog has no parent.
    centreOn(parentWidget() ? parentWidget() : DialogOwner());
    emit TDialogEvents::instance().shown(this);
}

// Picks the entry the folders belong to. Both stored values are clamped so bad data cannot index
// past the arrays: a group of 5 gives mode 1, and an index of -3 gives entry 0.
int TFrmManger::CurrentEntry() const {
    const TProfileSettingGroup& g = *FProfileSettingGroup;
    const int mode = std::clamp<int>(g.CurrentProfileGroup, 0, 1);
    return std::clamp<int>(g.ProfileIndexOfProfileGroup[mode], 0, kStoredProfiles - 1);
}

// Speeds 0 to 3 select Off, Low, Medium and High. Any other value leaves all four radios as they
// are.
void TFrmManger::CheckBreathRadio(int Speed) {
    RadioButton* radio = Speed == 0   ? LOFF
                         : Speed == 1 ? LLOW
                         : Speed == 2 ? LMEDIUM
                         : Speed == 3 ? LHIGH
                                      : nullptr;
    if (!radio)
        return;
    for (RadioButton* r : {LLOW, LMEDIUM, LHIGH, LOFF})
        r->setChecked(r == radio);
}

// Besides filling the controls, it sets BRIGHT_LEVEL in the copy to 1 for any nonzero speed and to
// 0 for speed 0. A nonzero speed outside 1 to 3, such as 7, selects no radio, so Off from the
// constructor stays checked and OK would then store speed 0.
void TFrmManger::LoadSettingsToControls() {
    const TPROFILESETTING& e = FProfileSettingGroup->ProfileSettingList[CurrentEntry()];
    TextBoxFilePath->setText(QString::fromStdU16String(fieldText(e.FilePath)));
    TextBoxMacroPath->setText(QString::fromStdU16String(fieldText(e.MacroPath)));
    TLEDCONFIG& led = FMouseProfileInfo->ConfigInfo.LEDConfig;
    if (led.BREATH_SPEED != 0) {
        led.BRIGHT_LEVEL = 1;
        if (led.BREATH_SPEED >= 1 && led.BREATH_SPEED <= 3)
            CheckBreathRadio(led.BREATH_SPEED);
    } else {
        CheckBreathRadio(0);
        led.BRIGHT_LEVEL = 0;
    }
}

// Shows the default folders and breathing state without writing them into the copies. Each source
// is used only when the setup supplies it, and any nonzero default speed shows as Low.
void TFrmManger::ShowDefaultsInControls() {
    if (FSetup.DefaultProfileSettingGroup) {
        const TProfileSettingGroup& g = *FSetup.DefaultProfileSettingGroup;
        const int mode = std::clamp<int>(g.CurrentProfileGroup, 0, 1);
        const int entry =
            std::clamp<int>(g.ProfileIndexOfProfileGroup[mode], 0, kStoredProfiles - 1);
        const TPROFILESETTING& e = g.ProfileSettingList[entry];
        TextBoxFilePath->setText(QString::fromStdU16String(fieldText(e.FilePath)));
        TextBoxMacroPath->setText(QString::fromStdU16String(fieldText(e.MacroPath)));
    }
    if (FSetup.DefaultProfileInfo)
        CheckBreathRadio(FSetup.DefaultProfileInfo->ConfigInfo.LEDConfig.BREATH_SPEED == 0 ? 0 : 1);
}

// The folder dialog opens at the field's current text. An empty answer, or a missing dialog,
// changes nothing. Tag 0 edits the file folder and any other tag the macro folder.
void TFrmManger::BtnfilePathMouseUp(int Tag) {
    if (!FSetup.FolderDialog)
        return;
    QLineEdit* box = Tag == 0 ? TextBoxFilePath : TextBoxMacroPath;
    const QString chosen = FSetup.FolderDialog(box->text());
    if (chosen.isEmpty())
        return;
    // Stored with its terminator, as the profile manager stores folders.
    const std::u16string folder = velkoran::platform::withTrailingDelimiter(
        QDir::toNativeSeparators(chosen).toStdU16String());
    TPROFILESETTING& e = FProfileSettingGroup->ProfileSettingList[CurrentEntry()];
    // The count is in UTF-16 code units and includes the trailing delimiter: 512 is accepted and
    // 513 is refused.
    if (folder.size() > size_t(kMaxFolderLength)) {
        // Cut short it would name another folder: refuse it instead.
        ShowMessageDialog(tr("Tool Manager"),
                          tr("The folder \"%1\" has a path of %2 characters; at most %3 fit.")
                              .arg(QString::fromStdU16String(folder))
                              .arg(folder.size())
                              .arg(kMaxFolderLength),
                          tr("Nothing was changed."), velkoran::skin::MessageDialog::Icon::Error);
        return;
    }
    const bool stored =
        Tag == 0 ? setFieldText(e.FilePath, folder) : setFieldText(e.MacroPath, folder);
    // The field shows the new folder only when the entry took it; otherwise both keep the old
    // value.
    if (stored)
        box->setText(QString::fromStdU16String(folder));
}

// Only an answer of 1 sets the flag. Any other answer clears it, even when the caller passed it in
// as true, so declining later undoes an earlier confirmation.
void TFrmManger::BTNRESETClick() {
    uint32_t result = 0;
    ShowResetAllDialog(
        tr("Reset All"),
        tr("Are you sure you want to reset all Profiles back to factory settings  ?"),
        tr("Macro will be retained ."), result);
    if (result == 1) {
        FResetAll = true;
        ShowDefaultsInControls();
    } else {
        FResetAll = false;
    }
}

void TFrmManger::BSBTNUPDATEClick() {
    if (FSetup.OpenProductPage)
        FSetup.OpenProductPage();
}

void TFrmManger::BTNOKClick() {
    TLEDCONFIG& led = FMouseProfileInfo->ConfigInfo.LEDConfig;
    // BRIGHT_LEVEL starts at 1 and only Off lowers it to 0. With no radio checked, the speed keeps
    // its loaded value.
    led.BRIGHT_LEVEL = 1;
    if (LOFF->isChecked()) {
        led.BREATH_SPEED = 0;
        led.BRIGHT_LEVEL = 0;
    } else if (LLOW->isChecked()) {
        led.BREATH_SPEED = 1;
    } else if (LMEDIUM->isChecked()) {
        led.BREATH_SPEED = 2;
    } else if (LHIGH->isChecked()) {
        led.BREATH_SPEED = 3;
    }
    done(1);
}

// Loads both copies before LoadSettingsToControls, which reads them. The form is destroyed on
// return, and on any result but 1 the caller's settings and reset flag stay untouched.
int ShowToolManager(TProfileSettingGroup& AProfileSettingGroup, TMOUSEPROFILEINFO& AProfileInfo,
                    bool& AResetAll, const TToolManagerSetup& ASetup) {
    auto form = std::make_unique<TFrmManger>(ASetup, ASetup.Parent);
    *form->FMouseProfileInfo = AProfileInfo;
    *form->FProfileSettingGroup = AProfileSettingGroup;
    form->SetResetAll(AResetAll);
    form->LoadSettingsToControls();
    const int result = form->exec();
    if (result == 1) {
        AProfileInfo = *form->FMouseProfileInfo;
        AProfileSettingGroup = *form->FProfileSettingGroup;
        AResetAll = form->ResetAll();
    }
    return result;
}
