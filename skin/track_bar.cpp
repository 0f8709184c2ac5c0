/*
 * Draws and drives a slider whose value is kept on the grid minimum + k × step. snapped() is the
 * one place that maps a number onto that grid, and setStep(), setValue() and the mouse handlers
 * all pass values through it before they reach QSlider. All geometry comes from grooveRect():
 * thumbCentre() turns the slider position into a pixel along the groove for painting, and
 * valueAt() turns a pixel back into a snapped value. Dragging goes through setSliderDown() and
 * setSliderPosition(), so QSlider's own tracking and sliderReleased() signalling still apply.
 */
#include "skin/track_bar.h"

#include "skin/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velkoran::skin {

namespace {
// The groove is inset by half of this at each end, so a thumb drawn at either end stays inside the
// widget.
constexpr int kThumb = 14; // thumb diameter
constexpr int kGroove = 4; // groove thickness
} // namespace

TrackBar::TrackBar(QWidget* parent) : TrackBar(Qt::Horizontal, parent) {}

TrackBar::TrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    ensureResources();
    setFocusPolicy(Qt::StrongFocus);
    setTracking(true);
    setAttribute(Qt::WA_Hover);
    // The single step (1) and page step (10) are set through the same path that later calls to
    // setStep() use.
    setStep(1);
}

// Values below 1 become 1, which keeps the division in snapped() defined. The current value is
// snapped again at once and set through QSlider::setValue, since it is already on the grid.
void TrackBar::setStep(int step) {
    step_ = std::max(1, step);
    setSingleStep(step_);
    setPageStep(step_ * 10);
    const int fitted = snapped(value());
    if (fitted != value())
        QSlider::setValue(fitted);
}

// Rounds to the nearest grid point, then steps back one if that lands above the maximum. Example:
// range 0..10, step 4, value 10 gives 10/4 = 2.5, rounded to 3, so 12, which is above 10 and
// becomes 8. A range whose maximum is below its minimum always yields the minimum.
int TrackBar::snapped(int value) const {
    const int low = minimum();
    const int high = maximum();
    const int bounded = std::clamp(value, low, std::max(low, high));
    const long long steps = std::llround(double(bounded - low) / step_);
    long long result = low + steps * step_;
    if (result > high)
        result -= step_;
    return int(std::max<long long>(result, low));
}

void TrackBar::setValue(int value) {
    QSlider::setValue(snapped(value));
}

QRect TrackBar::grooveRect() const {
    if (orientation() == Qt::Horizontal)
        return QRect(kThumb / 2, (height() - kGroove) / 2, std::max(1, width() - kThumb), kGroove);
    return QRect((width() - kGroove) / 2, kThumb / 2, kGroove, std::max(1, height() - kThumb));
}

// Uses sliderPosition() rather than value(), so the thumb follows a drag even with tracking off.
// Example: a groove starting at x 7 and 160 wide, with position 50 in 0..100, gives 7 + 80 = 87.
// An empty range puts the thumb at the minimum end.
int TrackBar::thumbCentre() const {
    const QRect groove = grooveRect();
    const int span = maximum() - minimum();
    const double fraction = span > 0 ? double(sliderPosition() - minimum()) / span : 0.0;
    if (orientation() == Qt::Horizontal)
        return groove.left() + int(std::lround(fraction * groove.width()));
    // Vertical: the minimum at the bottom.
    return groove.bottom() + 1 - int(std::lround(fraction * groove.height()));
}

// The inverse of thumbCentre(): points beyond the groove clamp to its ends, and the result is
// snapped, so a click never gives a value off the grid.
int TrackBar::valueAt(const QPoint& pos) const {
    const QRect groove = grooveRect();
    double fraction = 0;
    if (orientation() == Qt::Horizontal)
        fraction = double(pos.x() - groove.left()) / groove.width();
    else
        fraction = double(groove.bottom() + 1 - pos.y()) / groove.height();
    fraction = std::clamp(fraction, 0.0, 1.0);
    return snapped(minimum() + int(std::lround(fraction * (maximum() - minimum()))));
}

QSize TrackBar::sizeHint() const {
    return orientation() == Qt::Horizontal ? QSize(160, kThumb + 8) : QSize(kThumb + 8, 160);
}

QSize TrackBar::minimumSizeHint() const {
    return orientation() == Qt::Horizontal ? QSize(kThumb * 3, kThumb + 4)
                                           : QSize(kThumb + 4, kThumb * 3);
}

void TrackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fades the groove and thumb; the focus ring below sets full opacity again.
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF groove = grooveRect();
    const int centre = thumbCentre();

    painter.setPen(Qt::NoPen);
    painter.setBrush(colors::surface);
    painter.drawRoundedRect(groove, kGroove / 2.0, kGroove / 2.0);
    // The filled part, from the minimum to the thumb.
    QRectF filled = groove;
    if (orientation() == Qt::Horizontal)
        filled.setRight(centre);
    else
        filled.setTop(centre);
    painter.setBrush(colors::accent);
    painter.drawRoundedRect(filled, kGroove / 2.0, kGroove / 2.0);

    const QPointF thumbCentrePoint = orientation() == Qt::Horizontal
                                         ? QPointF(centre, groove.center().y())
                                         : QPointF(groove.center().x(), centre);
    const bool hot = isSliderDown() || underMouse();
    painter.setPen(QPen(hot ? colors::accentBright : colors::accent, 2));
    painter.setBrush(hot ? colors::surfaceHover : colors::window);
    painter.drawEllipse(thumbCentrePoint, kThumb / 2.0 - 1, kThumb / 2.0 - 1);
    // The ring is drawn only when focus arrived by keyboard, not after a mouse click.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(colors::focus, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(thumbCentrePoint, kThumb / 2.0 + 1.5, kThumb / 2.0 + 1.5);
    }
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
    // An empty range has no value to pick, so the press is left to the parent.
    if (event->button() != Qt::LeftButton || maximum() == minimum()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().toPoint()));
}

void TrackBar::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().toPoint()));
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // The last position is applied before the drag ends, so the release carries the final snapped
    // value.
    setSliderPosition(valueAt(event->position().toPoint()));
    setSliderDown(false);
}

} // namespace velkoran::skin
