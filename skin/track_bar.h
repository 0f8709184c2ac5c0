// A skinned track bar with a step grid the value snaps to.
#pragma once

#include <QSlider>

namespace velkoran::skin {

// A horizontal (or vertical) track bar. The value stays within
// minimum..maximum and on the grid minimum + k x step: dragging, clicking the
// groove, the keys (arrows one step, PageUp/PageDown ten steps, Home/End the
// ends) and setValue() all snap to it. valueChanged(int) reports every new
// value, also while dragging when tracking is on (the default);
// sliderReleased() ends a drag.
class TrackBar : public QSlider {
    Q_OBJECT
    Q_PROPERTY(int step READ step WRITE setStep)
public:
    explicit TrackBar(QWidget* parent = nullptr);
    explicit TrackBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The grid (at least 1). Sets the single step to it and the page step
    // to ten of it.
    int step() const { return step_; }
    void setStep(int step);

    // The value on the grid nearest to `value`, within the range.
    int snapped(int value) const;

public slots:
    // Snaps to the grid, then sets (QAbstractSlider::setValue, reached
    // through a base pointer, does not snap).
    void setValue(int value);

public:
    // Centre of the thumb along the groove for the current value, in the
    // track bar's coordinates (to move a value label along with the thumb).
    int thumbCentre() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int valueAt(const QPoint& pos) const;
    QRect grooveRect() const;

    int step_ = 1;
};

} // namespace velkoran::skin
