/*
 * Positions and shows a frameless Qt::Popup frame next to a target widget. setContent puts a
 * single content widget, owned by the popup, into a freshly made vertical layout. placementFor
 * turns the target's global rectangle and the popup's current size into a global top-left, shifts
 * it inward near the right screen edge and clamps it into the screen's available area. showBeside
 * settles the size first, then moves, announces and shows the popup. Every hide, whether by Escape
 * or by the window system closing the popup, reaches hideEvent and is reported as closed().
 */
#include "skin/popup.h"

#include "skin/style.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace velkoran::skin {

Popup::Popup(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    ensureResources();
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground);
}

void Popup::setContent(QWidget* content) {
    if (content_ == content)
        return;
    // The old content is deleted, so at most one content widget lives in the popup; passing the
    // current content returned above and is not deleted.
    delete content_;
    content_ = content;
    // A widget holds one layout at a time, so the old one goes before QVBoxLayout(this) installs
    // itself.
    delete layout();
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(0);
    if (content_)
        box->addWidget(content_);
}

QPoint Popup::placementFor(const QWidget* target, Placement placement) const {
    if (!target)
        return pos();
    const QRect anchor(target->mapToGlobal(QPoint(0, 0)), target->size());
    const QSize popup = size();
    QPoint at;
    switch (placement) {
    case Placement::Right:
        // Integer division: a 22 px target and a 120 px popup give (22 - 120) / 2 = -49, so the
        // popup starts 49 px above the target's top.
        at = QPoint(anchor.left() + anchor.width(),
                    anchor.top() + (anchor.height() - popup.height()) / 2);
        break;
    case Placement::Left:
        at = QPoint(anchor.left() - popup.width(),
                    anchor.top() + (anchor.height() - popup.height()) / 2);
        break;
    case Placement::Above:
        at = QPoint(anchor.left(), anchor.top() - popup.height());
        break;
    case Placement::Below:
        at = QPoint(anchor.left(), anchor.top() + anchor.height());
        break;
    }
    const QScreen* screen = target->screen() ? target->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return at;
    const QRect area = screen->availableGeometry();
    // Near the right edge a popup beside its target goes inward, over the
    // target and a little lower, so the target's row stays readable.
    if (placement == Placement::Right &&
        anchor.left() + anchor.width() + popup.width() >= area.left() + area.width()) {
        at += QPoint(-anchor.width(), 20);
    }
    // std::max keeps the upper bound at or above the lower one, as std::clamp requires; a popup
    // wider than the area is pinned to the area's left edge.
    at.setX(
        std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - popup.width())));
    at.setY(
        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - popup.height())));
    return at;
}

void Popup::showBeside(QWidget* target, Placement placement) {
    target_ = target;
    ensurePolished();
    // WA_Resized is set once resize() has been called, so an explicit size is kept and otherwise
    // the content's size hint decides. Polishing first lets stylesheet fonts and margins count.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    move(placementFor(target, placement));
    emit aboutToShow();
    show();
    raise();
    activateWindow();
}

void Popup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

void Popup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace velkoran::skin
