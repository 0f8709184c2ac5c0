// A round knob set by angle.
#pragma once

#include <QDial>

namespace velkoran::skin {

// A round knob whose value is its angle in degrees: 0 points up, positive
// angles turn counter-clockwise (to the left), negative ones clockwise. The
// range is -150..+150 by default, with a dead zone at the bottom between
// the two end stops; the angle snaps to 10 degrees (setSnap).
//
// Mouse: dragging turns the knob to the pointer's direction, snapped; a
// drag never jumps through the dead zone from one end stop to the other
// (it stays at the end stop it reached). Keys: Right and Up turn clockwise
// by the snap step, Left and Down counter-clockwise, PageUp/PageDown by
// three steps, Home to the counter-clockwise end (maximum angle), End to
// the clockwise end (minimum angle). The wheel turns it one step.
//
// valueChanged(int) reports every new angle (dragging included);
// valueCommitted(int) reports the angle when the user is done with it: at
// the mouse release and after each key or wheel step.
class AngleKnob : public QDial {
    Q_OBJECT
    Q_PROPERTY(int snap READ snap WRITE setSnap)
public:
    explicit AngleKnob(QWidget* parent = nullptr);

    int angle() const { return value(); }
    // Sets the angle as given (within the range, not snapped: code may place
    // the knob between the snap steps).
    void setAngle(int angle) { setValue(angle); }

    // Snap step in degrees (at least 1, default 10).
    int snap() const { return snap_; }
    void setSnap(int degrees);

    // The snapped angle the pointer at `pos` (widget coordinates) points to,
    // before the end stops are applied: -180..180.
    int angleAt(const QPointF& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueCommitted(int angle);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void dragTo(const QPointF& pos, bool fromPress);
    void stepBy(int steps); // positive: clockwise

    int snap_ = 10;
    bool dragging_ = false;
};

} // namespace velkoran::skin
