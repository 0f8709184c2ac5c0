// A skinned integer number box.
#pragma once

#include <QSpinBox>

namespace velkoran::skin {

// An integer number box with minimum, maximum and increment (single step).
// Up/Down keys and the wheel change it by the increment; the up/down buttons
// can be hidden (setButtonsVisible(false)), leaving a plain editable box.
// Besides QSpinBox's signals it reports leaving the box and released keys,
// which our windows use to snap and store what was typed.
class NumberBox : public QSpinBox {
    Q_OBJECT
public:
    explicit NumberBox(QWidget* parent = nullptr);

    bool buttonsVisible() const;
    void setButtonsVisible(bool visible);

    // With snapping on, values typed or stepped are put on the grid
    // minimum + k x singleStep when editing ends (Enter or leaving the box).
    // Default off: the value is kept as typed, within the range.
    bool isSnapping() const { return snapping_; }
    void setSnapping(bool snapping) { snapping_ = snapping; }

signals:
    // The box lost the keyboard focus (after editing was finished).
    void focusLeft();
    // A key was released in the box (Qt::Key), after the box handled it.
    void keyReleased(int key);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void snapNow();

    bool snapping_ = false;
};

} // namespace velkoran::skin
