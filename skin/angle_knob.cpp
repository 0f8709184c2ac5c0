/*
 * Draws and drives a knob whose value is an angle in degrees. angleAt maps a pointer position to a
 * snapped angle, and dragTo turns it into a slider position while keeping to the end stops; keys
 * and the wheel go through stepBy, which moves along the snap grid. Drags emit valueCommitted only
 * at release, while each key or wheel step emits it at once. Painting converts the knob's angle
 * convention to Qt's arc angles.
 */
#include "skin/angle_knob.h"

#include "skin/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velkoran::skin {

namespace {

// Our angles: 0 up, positive counter-clockwise. Qt's arcs: 0 at three
// o'clock, positive counter-clockwise.
int toQtDegrees(double angle) {
    // Qt arcs count sixteenths of a degree: angle 0 (up) gives (90 + 0) * 16 = 1440, and angle
    // -150 gives -60 * 16 = -960.
    return int(std::lround((90.0 + angle) * 16));
}

QPointF pointAt(const QPointF& centre, double radius, double angle) {
    const double radians = angle * std::numbers::pi / 180.0;
    // Screen y grows downwards and positive angles turn left, so angle 90 gives the point one
    // radius to the left of the centre (sin 1, cos 0).
    return {centre.x() - radius * std::sin(radians), centre.y() - radius * std::cos(radians)};
}

} // namespace

AngleKnob::AngleKnob(QWidget* parent) : QDial(parent) {
    ensureResources();
    // Leaves a 60-degree dead zone at the bottom, between -150 and +150 through 180.
    setRange(-150, 150);
    setWrapping(false);
    setNotchesVisible(false);
    // Key and page steps follow the snap, so stepping stays on the grid; a page is three snaps.
    setSingleStep(snap_);
    setPageStep(snap_ * 3);
    setFocusPolicy(Qt::StrongFocus);
    setTracking(true);
    setAttribute(Qt::WA_Hover);
    setValue(0);
}

void AngleKnob::setSnap(int degrees) {
    // Values below 1 become 1, so angleAt and stepBy never divide by zero.
    snap_ = std::max(1, degrees);
    setSingleStep(snap_);
    setPageStep(snap_ * 3);
}

int AngleKnob::angleAt(const QPointF& pos) const {
    const QPointF centre = QRectF(rect()).center();
    const double dx = pos.x() - centre.x();
    const double dy = pos.y() - centre.y();
    // At the exact centre no direction exists, so the current value is kept.
    if (dx == 0 && dy == 0)
        return value();
    // atan2(-dx, -dy) is 0 for a pointer straight above and positive to the left: dx = -10, dy = 0
    // gives atan2(10, 0) = 90.
    const double angle = std::atan2(-dx, -dy) * 180.0 / std::numbers::pi;
    // Rounds to the nearest snap step; with snap 7, a pointer at 180 gives lround(25.7) = 26, i.e.
    // 182, which is why the result is clamped to ±180.
    const int snapped = int(std::lround(angle / snap_)) * snap_;
    return std::clamp(snapped, -180, 180);
}

QSize AngleKnob::sizeHint() const {
    return QSize(72, 72);
}

QSize AngleKnob::minimumSizeHint() const {
    return QSize(32, 32);
}

void AngleKnob::dragTo(const QPointF& pos, bool fromPress) {
    // The jump test catches a move across the dead zone between two events: from 150 straight to
    // -150 is a difference of 300, so the knob stays at 150 (current 150 is above the midpoint 0).
    const int current = value();
    int target = angleAt(pos);
    const bool outside = target > maximum() || target < minimum();
    if (fromPress) {
        // A press turns the knob to the pointer; in the dead zone to the
        // nearer end stop.
        if (outside)
            target = target > 0 ? maximum() : minimum();
    } else if (outside || std::abs(target - current) > 180) {
        // The pointer in the dead zone, or a jump through it: keep to the
        // end stop on the side the knob is on.
        target = current >= (minimum() + maximum()) / 2 ? maximum() : minimum();
    }
    // With tracking on, this also sets the value and emits valueChanged during the drag.
    setSliderPosition(target);
}

void AngleKnob::stepBy(int steps) {
    // Value measured in snap steps, possibly fractional when code placed the knob between steps.
    const double base = double(value()) / snap_;
    // Clockwise lowers the angle to the next snap step, counter-clockwise
    // raises it; a knob set between steps lands on the grid first.
    const long long grid =
        steps > 0 ? (long long)std::ceil(base) - steps : (long long)std::floor(base) - steps;
    // Snap 10, value 25: one step clockwise gives ceil(2.5) - 1 = 2, i.e. 20; one step
    // counter-clockwise gives floor(2.5) + 1 = 3, i.e. 30. The result is clamped to the range.
    setValue(std::clamp(int(grid * snap_), minimum(), maximum()));
}

void AngleKnob::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    // The shorter side keeps the knob round in a non-square widget; the track sits 4 px inside the
    // edge, the body 7 px inside the track.
    const double side = std::min(width(), height());
    const QPointF centre = QRectF(rect()).center();
    const double trackRadius = side / 2.0 - 4;
    const double bodyRadius = trackRadius - 7;
    const QRectF trackBox(centre.x() - trackRadius, centre.y() - trackRadius, trackRadius * 2,
                          trackRadius * 2);

    // The track between the end stops, and the part from the low end
    // (maximum angle) to the current angle in the accent colour.
    QPen track(colors::surface, 3, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    // The span from maximum to minimum is negative, so the arc runs clockwise from the left end
    // stop over the top: -960 - 3840 = -4800, i.e. 300 degrees.
    painter.drawArc(trackBox, toQtDegrees(maximum()),
                    toQtDegrees(minimum()) - toQtDegrees(maximum()));
    track.setColor(colors::accent);
    painter.setPen(track);
    // The accent arc starts at the maximum end, so at value = maximum its span is zero.
    painter.drawArc(trackBox, toQtDegrees(maximum()),
                    toQtDegrees(value()) - toQtDegrees(maximum()));

    // The body.
    const bool hot = isSliderDown() || underMouse();
    QRadialGradient body(centre - QPointF(bodyRadius / 3, bodyRadius / 3), bodyRadius * 1.6);
    body.setColorAt(0, hot ? colors::surfaceHover.lighter(130) : colors::surfaceHover);
    body.setColorAt(1, colors::window);
    painter.setPen(QPen(colors::border, 1));
    painter.setBrush(body);
    painter.drawEllipse(centre, bodyRadius, bodyRadius);

    // The marker.
    painter.setPen(QPen(colors::accentBright, 3, Qt::SolidLine, Qt::RoundCap));
    // The marker runs from 35% to 85% of the body radius along the current angle.
    painter.drawLine(pointAt(centre, bodyRadius * 0.35, value()),
                     pointAt(centre, bodyRadius * 0.85, value()));

    // The focus ring shows only when focus came by keyboard; opacity goes back to full so it stays
    // visible on a disabled knob.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(colors::focus, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, bodyRadius + 2, bodyRadius + 2);
    }
}

void AngleKnob::mousePressEvent(QMouseEvent* event) {
    // Other buttons are ignored so they reach the parent; no drag starts.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    dragging_ = true;
    // The slider-down state also drives the hot look in paintEvent.
    setSliderDown(true);
    dragTo(event->position(), true);
}

void AngleKnob::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        event->ignore();
        return;
    }
    event->accept();
    dragTo(event->position(), false);
}

void AngleKnob::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a drag in progress, or of another button, commits nothing.
    if (!dragging_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    dragTo(event->position(), false);
    dragging_ = false;
    setSliderDown(false);
    emit valueCommitted(value());
}

void AngleKnob::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        stepBy(1);
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        stepBy(-1);
        break;
    case Qt::Key_PageUp:
        stepBy(3);
        break;
    case Qt::Key_PageDown:
        stepBy(-3);
        break;
    case Qt::Key_Home:
        setValue(maximum());
        break;
    case Qt::Key_End:
        setValue(minimum());
        break;
    default:
        // Unhandled keys go to QWidget, bypassing QDial's own key stepping, and return before any
        // valueCommitted.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Emitted even if the value did not change, e.g. a step at an end stop.
    emit valueCommitted(value());
}

void AngleKnob::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    // One step per wheel event whatever the delta's size; a positive delta turns clockwise.
    stepBy(delta > 0 ? 1 : -1);
    emit valueCommitted(value());
}

} // namespace velkoran::skin
