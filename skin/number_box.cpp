/*
 * NumberBox is a right-aligned, accelerated spin box that can snap its value to a step grid when
 * editing finishes. It reports focus loss and key releases after the base class has handled them.
 */
#include "skin/number_box.h"

#include "skin/style.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <algorithm>

namespace velkoran::skin {

NumberBox::NumberBox(QWidget* parent) : QSpinBox(parent) {
    ensureResources();
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAccelerated(true);
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { snapNow(); });
}

bool NumberBox::buttonsVisible() const {
    return buttonSymbols() != QAbstractSpinBox::NoButtons;
}

void NumberBox::setButtonsVisible(bool visible) {
    setButtonSymbols(visible ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons);
}

void NumberBox::snapNow() {
    if (!snapping_ || singleStep() <= 1)
        return;
    const int step = singleStep();
    // Integer division rounds down from the minimum: minimum 3, step 4, value 12 gives 3 + 9 / 4 *
    // 4 = 11.
    int snapped = minimum() + (value() - minimum()) / step * step;
    snapped = std::clamp(snapped, minimum(), maximum());
    if (snapped != value())
        setValue(snapped);
}

void NumberBox::focusOutEvent(QFocusEvent* event) {
    // The base handler finishes editing first, so any snap has already happened when focusLeft is
    // sent.
    QSpinBox::focusOutEvent(event);
    emit focusLeft();
}

void NumberBox::keyPressEvent(QKeyEvent* event) {
    QSpinBox::keyPressEvent(event);
}

void NumberBox::keyReleaseEvent(QKeyEvent* event) {
    QSpinBox::keyReleaseEvent(event);
    emit keyReleased(event->key());
}

} // namespace velkoran::skin
