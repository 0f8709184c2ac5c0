/*
 * Builds the skinned message dialogs and the functions that show them. Each Show function creates
 * its dialog parented to the owner set by SetDialogOwner, or else the active window, fills its
 * texts, centres it on that same window and runs it modally, returning exec's result. The dialog
 * is freed on return. Three dialog kinds hide the base's text labels and draw the texts themselves
 * through a TMessagePicture placed where the labels were. Every dialog announces itself through
 * the TDialogEvents singleton's shown signal when it is shown.
 */
#include "config/message_dialogs.h"

#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/style.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTextOption>

#include <memory>

using velkoran::skin::Button;
using velkoran::skin::Label;
using velkoran::skin::MessageDialog;

namespace {

// Held in a QPointer, so once the owner widget is destroyed it reads null and centreTarget falls
// back to the active window.
QPointer<QWidget>& owner() {
    static QPointer<QWidget> o;
    return o;
}

QWidget* centreTarget() {
    if (owner())
        return owner();
    // May be null when no window of the application is active; the Show functions then create a
    // dialog with no parent.
    return QApplication::activeWindow();
}

// Every dialog is created for one showing, owned by nobody but the function
// that shows it, and freed when it returns.
template <typename Dialog> int run(Dialog& dialog) {
    dialog.centreOn(centreTarget());
    return dialog.exec();
}

void announce(QDialog* dialog) {
    emit TDialogEvents::instance().shown(dialog);
}

} // namespace

TDialogEvents& TDialogEvents::instance() {
    // Created on first use; every dialog announces itself through this one object.
    static TDialogEvents events;
    return events;
}

void SetDialogOwner(QWidget* Owner) {
    owner() = Owner;
}

QWidget* DialogOwner() {
    return owner();
}

TMessagePicture::TMessagePicture(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("ImageMessage"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TMessagePicture::SetTexts(const QString& Title, const QString& Text, const QString& Text2) {
    FTitle = Title;
    FText = Text;
    FText2 = Text2;
    setAccessibleName(Title);
    // Text2, when present, joins the description on its own line.
    setAccessibleDescription(Text2.isEmpty() ? Text : Text + QLatin1Char('\n') + Text2);
    update();
}

void TMessagePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont titleFont = font();
    titleFont.setBold(true);
    // Layout: a bold title at 1.1 times the widget font in a 26 px band, then the word-wrapped
    // text from 34 px down, then Text2 in the muted colour 8 px below where the text actually
    // ends.
    titleFont.setPointSizeF(font().pointSizeF() * 1.1);
    const QRect r = rect();
    p.setPen(velkoran::skin::colors::text);
    p.setFont(titleFont);
    p.drawText(QRect(r.left(), r.top(), r.width(), 26), Qt::AlignLeft | Qt::AlignVCenter, FTitle);
    p.setFont(font());
    QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
    wrap.setWrapMode(QTextOption::WordWrap);
    const QRectF textRect(r.left(), r.top() + 34, r.width(), r.height() - 34);
    p.drawText(textRect, FText, wrap);
    if (!FText2.isEmpty()) {
        // Measured with the same rectangle and options as the drawing above, so text ending at y
        // 90 puts Text2 at y 98.
        const QRectF used = p.boundingRect(textRect, FText, wrap);
        p.setPen(velkoran::skin::colors::mutedText);
        p.drawText(QRectF(r.left(), used.bottom() + 8, r.width(), r.bottom() - used.bottom() - 8),
                   FText2, wrap);
    }
}

namespace {

// Places the message picture where the labels of the base would be.
void placePicture(MessageDialog& dialog, QWidget* picture) {
    const QRect title = dialog.titleLabel()->geometry();
    // The picture's left edge follows the text labels, or 24 px when they sit at x 0. It starts 40
    // px under the title's top and keeps 24 px free on the right. Example: title top 20 and text
    // bottom 150 give y 60 and height max(60, 94) = 94.
    const QRect text = dialog.textLabel()->geometry().united(dialog.text2Label()->geometry());
    const int top = title.top();
    const int left = text.left() > 0 ? text.left() : 24;
    picture->setGeometry(left, top + 40, dialog.width() - left - 24,
                         std::max(60, text.bottom() - top - 36));
}

} // namespace

TFrmDialog::TFrmDialog(QWidget* Parent) : MessageDialog(Parent) {
    setObjectName(QStringLiteral("FrmDialog"));
    titleLabel()->setObjectName(QStringLiteral("LabelTitle"));
    textLabel()->setObjectName(QStringLiteral("LabelText"));
    text2Label()->setObjectName(QStringLiteral("LabelText1"));
    addButton(tr("OK"), 1, QStringLiteral("BtnOK"));
    addButton(tr("CANCEL"), 2, QStringLiteral("BtnCancel"));
    // Closing the window yields 2, the same as Cancel.
    setCloseResult(2);
}

void TFrmDialog::showEvent(QShowEvent* Event) {
    MessageDialog::showEvent(Event);
    announce(this);
}

TdlgResetAllProfiles::TdlgResetAllProfiles(QWidget* Parent)
    : MessageDialog(Parent), FPicture(new TMessagePicture(this)) {
    setObjectName(QStringLiteral("dlgResetAllProfiles"));
    titleLabel()->setObjectName(QStringLiteral("LabelTitle"));
    textLabel()->setObjectName(QStringLiteral("LabelText"));
    text2Label()->setObjectName(QStringLiteral("LabelText1"));
    setTextsVisible(false);
    Button* ok = addButton(tr("OK"), 1, QStringLiteral("BTNOK"));
    Button* cancel = addButton(tr("CANCEL"), 2, QStringLiteral("BTNCANCEL"));
    // The buttons also record which one was pressed in FResult, which ShowResetAllDialog hands
    // back through AResult.
    connect(ok, &QAbstractButton::clicked, this, [this] { FResult = 1; });
    connect(cancel, &QAbstractButton::clicked, this, [this] { FResult = 2; });
    closeButton()->setObjectName(QStringLiteral("BSBTNCLOSE"));
    // Closing yields 0, unlike the 1 and 2 given to the two buttons.
    setCloseResult(0);
}

void TdlgResetAllProfiles::SetTexts(const QString& Title, const QString& Text,
                                    const QString& Text2) {
    setTitle(Title);
    setText(Text);
    setText2(Text2);
    FPicture->SetTexts(Title, Text, Text2);
}

void TdlgResetAllProfiles::showEvent(QShowEvent* Event) {
    MessageDialog::showEvent(Event);
    // Placed on every show, after the base's own show handling, from the labels' geometry at that
    // moment.
    placePicture(*this, FPicture);
    announce(this);
}

TdlgResetThisProfiles::TdlgResetThisProfiles(QWidget* Parent)
    : MessageDialog(Parent), FPicture(new TMessagePicture(this)),
      FLabelProfileName(new Label(tr("Profile-1"), Label::Kind::Value, this)) {
    setObjectName(QStringLiteral("dlgResetThisProfiles"));
    titleLabel()->setObjectName(QStringLiteral("LabelTitle"));
    textLabel()->setObjectName(QStringLiteral("LabelText"));
    text2Label()->setObjectName(QStringLiteral("LabelText1"));
    FLabelProfileName->setObjectName(QStringLiteral("LabelProfileName"));
    setTextsVisible(false);
    addOkCancelButtons();
    setCloseResult(2);
}

void TdlgResetThisProfiles::SetTexts(const QString& Title, const QString& Text,
                                     const QString& Text2, const QString& ProfileName) {
    setTitle(Title);
    setText(Text);
    setText2(Text2);
    FPicture->SetTexts(Title, Text, Text2);
    FLabelProfileName->setText(ProfileName);
    FLabelProfileName->setAccessibleName(ProfileName);
}

void TdlgResetThisProfiles::showEvent(QShowEvent* Event) {
    MessageDialog::showEvent(Event);
    placePicture(*this, FPicture);
    // The profile name sits at the end of the title line of the picture.
    FLabelProfileName->adjustSize();
    // Right-aligned 60 px from the dialog's right edge, e.g. a 500 px dialog and an 80 px label
    // give x 360. It is raised so it draws above the picture.
    FLabelProfileName->move(width() - FLabelProfileName->width() - 60, FPicture->y() + 2);
    FLabelProfileName->raise();
    announce(this);
}

TDlgLeaveNoSavingForm::TDlgLeaveNoSavingForm(QWidget* Parent)
    : MessageDialog(Parent), FPicture(new TMessagePicture(this)) {
    setObjectName(QStringLiteral("DlgLeaveNoSavingForm"));
    titleLabel()->setObjectName(QStringLiteral("LabelTitle"));
    textLabel()->setObjectName(QStringLiteral("LabelText"));
    text2Label()->setObjectName(QStringLiteral("LabelText1"));
    setTextsVisible(false);
    addOkCancelButtons();
    setCloseResult(2);
}

void TDlgLeaveNoSavingForm::SetTexts(const QString& Title, const QString& Text,
                                     const QString& Text2) {
    setTitle(Title);
    setText(Text);
    setText2(Text2);
    FPicture->SetTexts(Title, Text, Text2);
}

void TDlgLeaveNoSavingForm::showEvent(QShowEvent* Event) {
    MessageDialog::showEvent(Event);
    placePicture(*this, FPicture);
    announce(this);
}

int ShowMessageDialog(const QString& ATitle, const QString& AText, const QString& AText2,
                      MessageDialog::Icon AIcon) {
    // The dialog's parent is the same window it is centred on; unique_ptr frees it when the
    // function returns.
    auto dialog = std::make_unique<TFrmDialog>(centreTarget());
    dialog->setTitle(ATitle);
    dialog->setText(AText);
    dialog->setText2(AText2);
    dialog->setIcon(AIcon);
    return run(*dialog);
}

int ShowResetAllDialog(const QString& ATitle, const QString& AText, const QString& AText2,
                       uint32_t& AResult) {
    auto dialog = std::make_unique<TdlgResetAllProfiles>(centreTarget());
    dialog->SetTexts(ATitle, AText, AText2);
    dialog->setIcon(MessageDialog::Icon::Warning);
    const int result = run(*dialog);
    // The return value is exec's result; AResult gets the button recorded in FResult.
    AResult = dialog->FResult;
    return result;
}

int ShowResetThisProfileDialog(const QString& ATitle, const QString& AText, const QString& AText2,
                               const QString& AProfileName) {
    auto dialog = std::make_unique<TdlgResetThisProfiles>(centreTarget());
    dialog->SetTexts(ATitle, AText, AText2, AProfileName);
    dialog->setIcon(MessageDialog::Icon::Warning);
    return run(*dialog);
}

int ShowLeaveNoSavingDialog(const QString& ATitle, const QString& AText, const QString& AText2) {
    auto dialog = std::make_unique<TDlgLeaveNoSavingForm>(centreTarget());
    dialog->SetTexts(ATitle, AText, AText2);
    dialog->setIcon(MessageDialog::Icon::Warning);
    return run(*dialog);
}
