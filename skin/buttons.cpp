/*
 * Implements the skinned buttons and the group-name exclusivity that StateButton and RadioButton
 * share. Each grouped button stores a creation serial as a dynamic property; groupMembers collects
 * the same-named buttons of one window and sorts them by it. A check by code reaches uncheckOthers
 * through checkStateSet and releaseOthers, a check by click through nextCheckState and
 * setCheckedFromClick; either way Qt's sibling exclusivity is switched off and the other members
 * are unchecked before the new one reports. RadioButton also installs an accessibility factory,
 * once, so screen readers see grouped radios as radio buttons.
 */
#include "skin/buttons.h"

#include "skin/style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>

namespace velkoran::skin {

namespace {

// Creation order of grouped buttons: the order the arrow keys follow.
quint64 nextSerial() {
    // One counter for both button types, so StateButton and RadioButton serials interleave in one
    // sequence.
    static quint64 serial = 0;
    return ++serial;
}

// Dynamic property holding the serial; groupMembers sorts by it.
const char* const kSerialProperty = "_velkoran_skin_serial";

bool isEnterKey(const QKeyEvent* event) {
    // Auto-repeat is excluded, so holding Enter clicks once.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           !event->isAutoRepeat();
}

// Whether a keyboard focus outline is due: the focus came by keyboard.
bool showsFocus(const QWidget* widget) {
    // Qt sets WA_KeyboardFocusChange on the window when focus moves by keyboard, so a mouse click
    // alone shows no outline.
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// The members of a named group within the window of `anyMember`, in
// creation order.
template <typename T> QList<T*> groupMembers(const QWidget* anyMember, const QString& name) {
    QList<T*> members;
    // An empty name gives no members, so an ungrouped button never excludes others.
    if (!anyMember || name.isEmpty())
        return members;
    QWidget* window = anyMember->window();
    // findChildren does not include the window itself, so the window is tested on its own.
    if (auto* self = qobject_cast<T*>(window); self && self->groupName() == name)
        members.append(self);
    for (T* candidate : window->template findChildren<T*>()) {
        // Drops descendants that belong to a nested window, keeping the group to one window.
        if (candidate->groupName() == name && candidate->window() == window)
            members.append(candidate);
    }
    // Sorting by serial gives creation order, which keyboard navigation relies on.
    std::sort(members.begin(), members.end(), [](const T* a, const T* b) {
        return a->property(kSerialProperty).toULongLong() <
               b->property(kSerialProperty).toULongLong();
    });
    return members;
}

// Unchecks the other checked members of `self`'s group, each reporting its
// toggle now, before `self` reports its own. The group name alone decides:
// Qt's exclusivity among siblings is switched off on every member first (a
// caller may have switched it on through QAbstractButton), since it would
// refuse to uncheck a member of another parent and would uncheck siblings
// that belong to another group.
template <typename T> void uncheckOthers(T* self) {
    // The qualified call bypasses RadioButton's hiding setAutoExclusive and reaches Qt directly.
    self->QAbstractButton::setAutoExclusive(false);
    if (self->groupName().isEmpty())
        return;
    const QList<T*> members = groupMembers<T>(self, self->groupName());
    for (T* member : members)
        member->QAbstractButton::setAutoExclusive(false);
    for (T* other : members) {
        // Each setChecked(false) emits toggled(false) here, before self's toggled(true); the
        // unchecked member's checkStateSet does nothing further, as releaseOthers acts only on a
        // check.
        if (other != self && other->isChecked())
            other->setChecked(false);
    }
}

// For a check set by code (checkStateSet runs before Qt's own exclusivity).
template <typename T> void releaseOthers(T* self) {
    self->QAbstractButton::setAutoExclusive(false);
    // Only a check releases the others; unchecking by code leaves the group with none checked.
    if (self->isChecked())
        uncheckOthers(self);
}

// Checks `self` on a click: a click does not pass through checkStateSet, so
// the others of the group are released first, reporting before `self`.
template <typename T> void setCheckedFromClick(T* self) {
    uncheckOthers(self);
    // setChecked runs checkStateSet, which calls uncheckOthers again; the others are already
    // unchecked, so that pass changes nothing.
    self->setChecked(true);
}

// What screen readers see of a radio button of a named group: a radio
// button (Qt would call a radio button that is not auto-exclusive a check
// box), named by its text, that they can check.
class RadioAccessible : public QAccessibleWidget {
public:
    // Forces the radio-button role whatever exclusivity Qt sees.
    explicit RadioAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = radio()->text().remove(u'&');
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = radio()->isChecked();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Press is offered only while enabled, first in the list.
        if (radio()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            // An already checked radio is not clicked, in line with a click never unchecking it.
            if (radio()->isEnabled() && !radio()->isChecked())
                radio()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    // The factory creates this only for a RadioButton, which makes the static_cast hold.
    RadioButton* radio() const { return static_cast<RadioButton*>(widget()); }
};

QAccessibleInterface* radioAccessibleFactory(const QString& key, QObject* object) {
    // The key is the class name Qt passes to factories; any other object gets nullptr and Qt's own
    // interfaces.
    if (key == QLatin1String("velkoran::skin::RadioButton")) {
        if (auto* radio = qobject_cast<RadioButton*>(object))
            return new RadioAccessible(radio);
    }
    return nullptr;
}

} // namespace

// --- Button --------------------------------------------------------------------

Button::Button(QWidget* parent) : QPushButton(parent) {
    ensureResources();
    setFocusPolicy(Qt::StrongFocus);
    // Auto-default off, so it does not turn into a dialog's default button on focus.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
}

Button::Button(const QString& text, QWidget* parent) : Button(parent) {
    setText(text);
}

QSize Button::sizeHint() const {
    // Short captions ("OK") still get a button of a comfortable width.
    constexpr int kPreferredWidth = 80;
    QSize size = QPushButton::sizeHint();
    // A hint of 50 px wide becomes 80; one of 120 stays 120.
    size.setWidth(std::max(size.width(), kPreferredWidth));
    return size;
}

QSize Button::minimumSizeHint() const {
    // Qt's push button hint: the caption with the stylesheet's padding.
    return QPushButton::sizeHint();
}

void Button::setAccent(bool accent) {
    // An unchanged value returns early, avoiding a needless re-polish.
    if (accent_ == accent)
        return;
    accent_ = accent;
    // The dynamic property is matched by the stylesheet; unpolish and polish make the style apply
    // it again, since setting a property alone does not re-evaluate selectors.
    setProperty("accent", accent);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void Button::keyPressEvent(QKeyEvent* event) {
    if (isEnterKey(event)) {
        // Clicks like Space does, emitting clicked and toggling checkable buttons.
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// --- PictureButton ---------------------------------------------------------------

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    ensureResources();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

PictureButton::PictureButton(const QString& picture, QWidget* parent) : PictureButton(parent) {
    picture_ = picture;
}

void PictureButton::setPicture(const QString& picture) {
    picture_ = picture;
    // The main picture takes part in the size hint (an empty one changes it), so geometry is
    // refreshed; pressed and hover pictures only repaint.
    updateGeometry();
    update();
}

void PictureButton::setPressedPicture(const QString& picture) {
    pressedPicture_ = picture;
    update();
}

void PictureButton::setHoverPicture(const QString& picture) {
    hoverPicture_ = picture;
    update();
}

void PictureButton::setPictureSize(const QSize& size) {
    pictureSize_ = size;
    updateGeometry();
    update();
}

void PictureButton::setFrame(bool frame) {
    // The frame does not affect the size hint, so only a repaint is needed.
    frame_ = frame;
    update();
}

void PictureButton::setTextPosition(TextPosition position) {
    textPosition_ = position;
    updateGeometry();
    update();
}

bool PictureButton::showsPressed() const {
    // Checked counts as pressed, so a StateButton stays drawn pressed between clicks.
    return isDown() || isChecked();
}

QSize PictureButton::sizeHint() const {
    // Without a picture size 20x20 is assumed: an icon-only button hints 28x28; a text-only one
    // gets its text plus 20 by 10, at least 40x24.
    const QSize picture = pictureSize_.isValid() ? pictureSize_ : QSize(20, 20);
    if (text().isEmpty())
        return picture + QSize(8, 8);
    const QFontMetrics metrics(font());
    const QSize textSize(metrics.horizontalAdvance(text()) + 20, metrics.height() + 10);
    if (picture_.isEmpty())
        return textSize.expandedTo(QSize(40, 24));
    switch (textPosition_) {
    case TextPosition::Right:
        return QSize(picture.width() + 6 + textSize.width(),
                     std::max(picture.height() + 8, textSize.height()));
    case TextPosition::Below:
        return QSize(std::max(picture.width() + 8, textSize.width()),
                     picture.height() + 4 + textSize.height());
    case TextPosition::Over:
        break;
    }
    // Over: the text box grown to fit the picture plus an 8-px margin.
    return textSize.expandedTo(picture + QSize(8, 8));
}

QSize PictureButton::minimumSizeHint() const {
    return QSize(16, 16);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = showsPressed();
    // The half-pixel inset puts a 1-px pen on pixel centres for a crisp border.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (!isEnabled())
        painter.setOpacity(0.4);

    if (frame_) {
        QColor fill = hovered_ ? colors::surfaceHover : colors::surface;
        // Darker while held down than when only checked.
        if (pressed)
            fill = isDown() ? colors::accent.darker(130) : colors::accent.darker(115);
        painter.setPen(QPen(pressed ? colors::accentBright : colors::border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 3, 3);
    } else if (pressed || hovered_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(pressed ? colors::accent : colors::surfaceHover);
        painter.drawRoundedRect(box, 3, 3);
    }

    // Picture and text areas.
    QRectF pictureArea = QRectF(rect()).adjusted(4, 4, -4, -4);
    QRectF textArea = QRectF(rect()).adjusted(6, 0, -6, 0);
    const QSizeF pictureSize = pictureSize_.isValid() ? QSizeF(pictureSize_) : pictureArea.size();
    if (!picture_.isEmpty() && !text().isEmpty()) {
        if (textPosition_ == TextPosition::Right) {
            pictureArea = QRectF(4, (height() - pictureSize.height()) / 2, pictureSize.width(),
                                 pictureSize.height());
            textArea =
                QRectF(pictureArea.right() + 6, 0, width() - pictureArea.right() - 10, height());
        } else if (textPosition_ == TextPosition::Below) {
            pictureArea = QRectF((width() - pictureSize.width()) / 2, 4, pictureSize.width(),
                                 pictureSize.height());
            textArea =
                QRectF(0, pictureArea.bottom() + 2, width(), height() - pictureArea.bottom() - 2);
        }
    }
    if (!picture_.isEmpty()) {
        // The picture never exceeds its area and is centred in it.
        QRectF target(QPointF(), pictureSize.boundedTo(pictureArea.size()));
        target.moveCenter(pictureArea.center());
        QString shown = picture_;
        // The pressed picture wins over the hover picture; empty alternatives fall back to the
        // normal one.
        if (pressed && !pressedPicture_.isEmpty())
            shown = pressedPicture_;
        else if (hovered_ && !hoverPicture_.isEmpty())
            shown = hoverPicture_;
        paintPicture(painter, target, shown);
    }
    if (!text().isEmpty()) {
        // White text stands out on the accent fill of the pressed look.
        painter.setPen(pressed ? QColor(Qt::white) : colors::text);
        painter.setFont(font());
        const int align =
            (textPosition_ == TextPosition::Right ? Qt::AlignLeft : Qt::AlignHCenter) |
            Qt::AlignVCenter;
        painter.drawText(textArea, align | Qt::TextSingleLine, text());
    }
    if (showsFocus(this)) {
        // Full opacity so the focus outline shows even when disabled.
        painter.setOpacity(1.0);
        painter.setPen(QPen(colors::focus, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    }
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
    if (isEnterKey(event)) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PictureButton::enterEvent(QEnterEvent* event) {
    // hovered_ drives the hover look in paintEvent and isHovered.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- StateButton -----------------------------------------------------------------

StateButton::StateButton(QWidget* parent) : PictureButton(parent) {
    setCheckable(true);
    // The serial places this button in its group's creation order.
    setProperty(kSerialProperty, nextSerial());
}

StateButton::StateButton(const QString& picture, QWidget* parent) : StateButton(parent) {
    setPicture(picture);
}

StateButton::~StateButton() = default;

void StateButton::setGroupName(const QString& name) {
    groupName_ = name;
    // Joining a group while checked releases the group's other checked buttons.
    releaseOthers(this);
}

void StateButton::checkStateSet() {
    PictureButton::checkStateSet();
    // Runs on every setChecked, before toggled is emitted.
    releaseOthers(this);
}

void StateButton::nextCheckState() {
    // The pressed button of a toggle group stays pressed until another
    // button of the group is pressed.
    if (isChecked() && !groupName_.isEmpty())
        return;
    if (!isChecked()) {
        // Without a group name uncheckOthers stops after switching exclusivity off, so this is a
        // plain check.
        setCheckedFromClick(this);
        return;
    }
    // Only an ungrouped checked button reaches here, so it toggles off.
    setChecked(false);
}

// --- RadioButton -------------------------------------------------------------------

RadioButton::RadioButton(QWidget* parent) : QRadioButton(parent) {
    ensureResources();
    // The static initialiser installs the factory once, on the first RadioButton made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(radioAccessibleFactory);
        return true;
    }();
    (void)accessibleInstalled;
    // Our groups go by name across parents, not by siblings.
    setAutoExclusive(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setProperty(kSerialProperty, nextSerial());
}

RadioButton::RadioButton(const QString& text, QWidget* parent) : RadioButton(parent) {
    setText(text);
}

RadioButton::~RadioButton() = default;

void RadioButton::setAutoExclusive(bool) {
    // The argument is discarded. This hides rather than overrides Qt's setter, so a call through
    // QAbstractButton still reaches Qt; uncheckOthers switches it off again on the next check.
    QAbstractButton::setAutoExclusive(false);
}

void RadioButton::setGroupName(const QString& name) {
    groupName_ = name;
    releaseOthers(this);
}

QList<RadioButton*> RadioButton::group(const QWidget* anyMember, const QString& name) {
    return groupMembers<RadioButton>(anyMember, name);
}

RadioButton* RadioButton::checkedIn(const QWidget* anyMember, const QString& name) {
    // The first checked member in creation order.
    for (RadioButton* member : group(anyMember, name)) {
        if (member->isChecked())
            return member;
    }
    return nullptr;
}

namespace {
constexpr int kIndicator = 16;
constexpr int kSpacing = 6;
} // namespace

QSize RadioButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : kSpacing + metrics.horizontalAdvance(text());
    // Indicator 16 + gap 6 + text width + 4; height at least 20.
    return QSize(kIndicator + textWidth + 4, std::max(kIndicator + 4, metrics.height() + 4));
}

bool RadioButton::hitButton(const QPoint& pos) const {
    // The whole widget counts as the button, text and spacing included.
    return rect().contains(pos);
}

void RadioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const bool hovered = underMouse();
    // A 15-px ring centred vertically, half a pixel in for the 1.5-px pen.
    const QRectF ring(1.5, (height() - kIndicator) / 2.0 + 0.5, kIndicator - 1, kIndicator - 1);
    painter.setPen(QPen(
        isChecked() ? colors::accentBright : (hovered ? colors::mutedText : colors::border), 1.5));
    painter.setBrush(isDown() ? colors::surfaceHover : colors::surface);
    painter.drawEllipse(ring);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors::accent);
        // The checked dot has a radius of 4 px.
        painter.drawEllipse(ring.center(), 4.0, 4.0);
    }
    if (!text().isEmpty()) {
        const QRectF textArea(kIndicator + kSpacing, 0, width() - kIndicator - kSpacing, height());
        painter.setPen(isChecked() ? QColor(Qt::white) : colors::text);
        painter.setFont(font());
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    if (showsFocus(this)) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(colors::focus, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void RadioButton::keyPressEvent(QKeyEvent* event) {
    if (isEnterKey(event)) {
        // Enter only checks; on a checked radio it does nothing but is still consumed.
        if (!isChecked())
            click();
        event->accept();
        return;
    }
    int direction = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        direction = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        direction = 1;
        break;
    default:
        break;
    }
    // Other keys, and arrows on an ungrouped radio, get QRadioButton's own handling.
    if (direction == 0 || groupName_.isEmpty()) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    const QList<RadioButton*> members = group(this, groupName_);
    const auto count = members.size();
    const auto self = members.indexOf(this);
    // With 4 members, self 0 and direction -1, step 1 gives ((0 - 1) % 4 + 4) % 4 = 3, wrapping to
    // the last; disabled or hidden members are skipped, and at most count - 1 steps never reach
    // self.
    for (qsizetype step = 1; self >= 0 && step < count; ++step) {
        RadioButton* candidate = members[((self + direction * step) % count + count) % count];
        if (candidate->isEnabled() && candidate->isVisibleTo(window())) {
            candidate->setFocus(Qt::TabFocusReason);
            // click() checks through nextCheckState, so the old radio reports unchecked before
            // this one reports checked.
            candidate->click();
            break;
        }
    }
    // Accepted even when no other member can take the check, so the arrow is not handled further.
    event->accept();
}

void RadioButton::checkStateSet() {
    QRadioButton::checkStateSet();
    releaseOthers(this);
}

void RadioButton::nextCheckState() {
    // A click checks; only another radio of the group unchecks.
    if (!isChecked())
        setCheckedFromClick(this);
}

} // namespace velkoran::skin
