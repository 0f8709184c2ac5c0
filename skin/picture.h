// Pictures: an image control that can be clicked and drawn into, and the
// round marker dots placed over it.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace velkoran::skin {

// Shows a picture (a kit picture name or a resource/file path of an SVG or
// bitmap) scaled into the widget, keeping its aspect ratio and staying sharp
// at every scale. It reports clicks and double clicks (the double click
// interval is the application's), and can be made keyboard reachable
// (setActivatable): then Space, Enter and Return report activated(), and
// screen readers see a button with the accessible name.
//
// Later windows draw into it: a subclass paints over the picture in
// paintOverlay(), and child widgets (e.g. MarkerDot) are placed with
// mapFromPicture() in the picture's own coordinates.
class Picture : public QWidget {
    Q_OBJECT
public:
    explicit Picture(QWidget* parent = nullptr);
    explicit Picture(const QString& picture, QWidget* parent = nullptr);

    QString picture() const { return picture_; }
    void setPicture(const QString& picture);

    // The picture's natural size (its SVG view box or bitmap size); empty
    // when none is loaded.
    QSizeF naturalSize() const { return naturalSize_; }

    // Where the picture is drawn inside the widget.
    QRectF pictureRect() const;
    // A point given in the picture's natural coordinates, in widget
    // coordinates.
    QPointF mapFromPicture(const QPointF& point) const;

    // Keyboard reachable and pressable (default off: a decoration).
    bool isActivatable() const { return activatable_; }
    void setActivatable(bool activatable);

    QSize sizeHint() const override;

signals:
    void clicked();
    void doubleClicked();
    // Space, Enter or Return while focused, or a screen reader's press.
    void activated();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints over the picture; `painter` is in widget coordinates.
    virtual void paintOverlay(QPainter& painter);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString picture_;
    QSizeF naturalSize_;
    bool activatable_ = false;
    bool pressed_ = false;
};

// A small round marker dot in the accent colour, hidden until shown. Place
// it with setCentre(); its size is its diameter.
class MarkerDot : public QWidget {
    Q_OBJECT
public:
    explicit MarkerDot(QWidget* parent = nullptr);

    void setCentre(const QPointF& centre);
    QPointF centre() const;
    void setDiameter(int diameter);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace velkoran::skin
