// A soft halo around a control, switched on and off.
#pragma once

#include <QColor>
#include <QGraphicsEffect>

namespace velkoran::skin {

// Paints a blurred halo of the accent colour around the opaque parts of the
// widget it is set on (QWidget::setGraphicsEffect), then the widget itself.
// Switch it with setGlowing(); while off, the widget is drawn unchanged.
// glowingChanged(bool) reports each switch.
class GlowEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(bool glowing READ isGlowing WRITE setGlowing NOTIFY glowingChanged)
public:
    explicit GlowEffect(QObject* parent = nullptr);

    bool isGlowing() const { return glowing_; }
    void setGlowing(bool glowing);
    void toggle() { setGlowing(!glowing_); }

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // Width of the halo in logical pixels (default 10).
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);

    QRectF boundingRectFor(const QRectF& rect) const override;

signals:
    void glowingChanged(bool glowing);

protected:
    void draw(QPainter* painter) override;

private:
    bool glowing_ = false;
    QColor color_;
    qreal radius_ = 10;
};

} // namespace velkoran::skin
