// A frameless popup shown beside a control.
#pragma once

#include <QFrame>
#include <QPointer>

namespace velkoran::skin {

// A frameless popup container: put the content in with a layout (or
// setContent), then showBeside() a target control. It closes on a click
// outside it and on Escape (closed() reports it), like a menu.
//
// Placement: Right puts its left edge at the target's right edge,
// vertically centred on the target; Left the mirror; Above its bottom edge
// at the target's top, left edges aligned; Below likewise under it. Near the
// right screen edge it is moved inward: when the target's left edge plus
// the target's width plus the popup's width reach the screen's right edge,
// it moves left by the target's width and down by 20 pixels. It is then
// kept within the screen's available area.
class Popup : public QFrame {
    Q_OBJECT
public:
    enum class Placement { Right, Left, Above, Below };
    Q_ENUM(Placement)

    explicit Popup(QWidget* parent = nullptr);

    // Replaces the content by `content` (the popup takes it over) in a
    // layout without margins.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Where the popup goes for `target` (global coordinates), for its
    // current size, on the target's screen.
    QPoint placementFor(const QWidget* target, Placement placement) const;

    // Shows the popup beside `target` (it becomes the target).
    void showBeside(QWidget* target, Placement placement);
    QWidget* target() const { return target_; }

signals:
    void aboutToShow();
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* content_ = nullptr;
    QPointer<QWidget> target_;
};

} // namespace velkoran::skin
