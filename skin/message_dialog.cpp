/*
 * MessageDialog builds a fixed set of child widgets and places them by hand in layoutContents().
 * That runs again after each change that moves something: a resize, a new icon, a second text or
 * another button. Each added button and the close button end the modal loop through done() with
 * their own result. The rule under the title is not kept as a member and is found by its object
 * name on each layout. ask() wraps construction, the OK/CANCEL pair and exec() into one call.
 */
#include "skin/message_dialog.h"

#include "skin/buttons.h"
#include "skin/labels.h"
#include "skin/picture.h"

#include <QFrame>

namespace velkoran::skin {

namespace {
constexpr int kTitleHeight = 34;
constexpr int kMargin = 18;
constexpr int kIconSize = 44;
constexpr QSize kButtonSize(96, 30);
constexpr int kButtonSpacing = 10;
constexpr int kMaxButtons = 3;
} // namespace

MessageDialog::MessageDialog(QWidget* parent)
    : SkinDialog(parent), title_(new Label(QString(), Label::Kind::Title, this)),
      text_(new Label(this)), text2_(new Label(QString(), Label::Kind::Hint, this)),
      iconPicture_(new Picture(this)), close_(createCloseButton(this)) {
    title_->setObjectName(QStringLiteral("LabelTitle"));
    text_->setObjectName(QStringLiteral("LabelText"));
    text2_->setObjectName(QStringLiteral("LabelText1"));
    iconPicture_->setObjectName(QStringLiteral("ImageIcon"));
    close_->setObjectName(QStringLiteral("BtnClose"));
    for (Label* label : {text_, text2_}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The close button always ends with closeResult(), whatever buttons were added.
    connect(close_, &QAbstractButton::clicked, this, [this] { done(closeResult()); });

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("TitleRule"));
    rule->setFrameShape(QFrame::NoFrame);
    rule->setStyleSheet(QStringLiteral("background-color: #d22b2b;"));
    // Width 0 for now; layoutContents() stretches it to the dialog width.
    rule->setGeometry(0, kTitleHeight, 0, 1);

    // Icon None hides the picture and lets the text start at the left margin.
    setIcon(Icon::None);
    setClientSize(QSize(452, 213));
    layoutContents();
}

MessageDialog::MessageDialog(const QString& title, const QString& text, const QString& text2,
                             QWidget* parent)
    : MessageDialog(parent) {
    setTitle(title);
    setText(text);
    setText2(text2);
}

void MessageDialog::setTitle(const QString& title) {
    title_->setText(title);
    setWindowTitle(title);
    setAccessibleName(title);
}

QString MessageDialog::title() const {
    return title_->text();
}

void MessageDialog::setText(const QString& text) {
    text_->setText(text);
    setAccessibleDescription(text);
}

QString MessageDialog::text() const {
    return text_->text();
}

void MessageDialog::setText2(const QString& text) {
    text2_->setText(text);
    // Whether the second text is empty decides if it gets a 34-pixel band, so the texts are laid
    // out again; setText needs no relayout because its label only fills the space left over.
    layoutContents();
}

QString MessageDialog::text2() const {
    return text2_->text();
}

void MessageDialog::setIcon(Icon icon) {
    icon_ = icon;
    switch (icon) {
    case Icon::None:
        iconPicture_->setPicture({});
        break;
    case Icon::Information:
        iconPicture_->setPicture(QStringLiteral("information"));
        break;
    case Icon::Question:
        iconPicture_->setPicture(QStringLiteral("question"));
        break;
    case Icon::Warning:
        iconPicture_->setPicture(QStringLiteral("warning"));
        break;
    case Icon::Error:
        iconPicture_->setPicture(QStringLiteral("error"));
        break;
    }
    iconPicture_->setVisible(icon != Icon::None);
    layoutContents();
}

Button* MessageDialog::addButton(const QString& text, int result, const QString& objectName) {
    // Buttons past the third are refused with null, so the row never holds more than three.
    if (buttons_.size() >= kMaxButtons)
        return nullptr;
    auto* button = new Button(text, this);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    connect(button, &QAbstractButton::clicked, this, [this, result] { done(result); });
    buttons_.append(button);
    // Only the first button added becomes the default by itself; later ones leave the default
    // alone.
    if (buttons_.size() == 1)
        setDefaultButton(button);
    layoutContents();
    return button;
}

void MessageDialog::addOkCancelButtons() {
    addButton(tr("OK"), 1, QStringLiteral("BtnOK"));
    addButton(tr("CANCEL"), 2, QStringLiteral("BtnCancel"));
}

void MessageDialog::setDefaultButton(Button* button) {
    for (Button* each : buttons_) {
        // Only the given button is marked default and drawn with the accent; passing null clears
        // both on every button.
        each->setDefault(each == button);
        each->setAccent(each == button);
    }
    if (button)
        button->setFocus();
}

void MessageDialog::setTextsVisible(bool visible) {
    title_->setVisible(visible);
    text_->setVisible(visible);
    text2_->setVisible(visible);
}

int MessageDialog::ask(QWidget* parent, const QString& title, const QString& text,
                       const QString& text2, Icon icon) {
    // The dialog lives on the stack and is freed when ask() returns, after exec() has given its
    // result.
    MessageDialog dialog(title, text, text2, parent);
    dialog.setIcon(icon);
    dialog.addOkCancelButtons();
    dialog.centreOn(parent);
    return dialog.exec();
}

void MessageDialog::resizeEvent(QResizeEvent* event) {
    SkinDialog::resizeEvent(event);
    layoutContents();
}

void MessageDialog::layoutContents() {
    const int w = width();
    const int h = height();
    close_->move(w - close_->width() - 6, (kTitleHeight - close_->height()) / 2);
    // The title ends 4 pixels before the close button, and its width never goes negative.
    title_->setGeometry(kMargin, 0, std::max(0, close_->x() - kMargin - 4), kTitleHeight);
    if (auto* rule = findChild<QFrame*>(QStringLiteral("TitleRule")))
        rule->setGeometry(0, kTitleHeight, w, 1);

    // Worked for a 452 x 213 dialog with a second text: buttonsTop = 213 - 18 - 30 = 165, textTop
    // = 50, textHeight = 165 - 10 - 50 - 34 = 71, so the second text fills 121 to 155.
    const int buttonsTop = h - kMargin - kButtonSize.height();
    int textLeft = kMargin;
    if (icon_ != Icon::None) {
        iconPicture_->setGeometry(kMargin, kTitleHeight + 16, kIconSize, kIconSize);
        textLeft = kMargin + kIconSize + 16;
    }
    const int textWidth = std::max(0, w - textLeft - kMargin);
    const int textTop = kTitleHeight + 16;
    const int text2Height = text2_->text().isEmpty() ? 0 : 34;
    const int textHeight = std::max(0, buttonsTop - 10 - textTop - text2Height);
    text_->setGeometry(textLeft, textTop, textWidth, textHeight);
    text2_->setGeometry(textLeft, textTop + textHeight, textWidth, text2Height);

    int x = w - kMargin;
    // Buttons are placed from the right edge back, so the first one added ends up leftmost; at
    // width 452 with OK and CANCEL, CANCEL gets x = 338 and OK gets x = 232.
    for (auto it = buttons_.crbegin(); it != buttons_.crend(); ++it) {
        x -= kButtonSize.width();
        (*it)->setGeometry(x, buttonsTop, kButtonSize.width(), kButtonSize.height());
        x -= kButtonSpacing;
    }
}

} // namespace velkoran::skin
