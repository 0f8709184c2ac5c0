#include "skin/glow_effect.h"

#include "skin/style.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velkoran::skin {

namespace {

// One box blur pass over a row or column of an 8-bit alpha image (running
// sum, so the cost does not grow with the radius).
void boxBlurLine(uchar* data, int count, int stride, int radius, std::vector<uchar>& scratch) {
    scratch.resize(std::size_t(count));
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += data[std::clamp(i, 0, count - 1) * stride];
    for (int i = 0; i < count; ++i) {
        scratch[std::size_t(i)] = uchar(sum / window);
        const int out = std::clamp(i - radius, 0, count - 1);
        const int in = std::clamp(i + radius + 1, 0, count - 1);
        sum += data[in * stride] - data[out * stride];
    }
    for (int i = 0; i < count; ++i)
        data[i * stride] = scratch[std::size_t(i)];
}

void blurAlpha(QImage& alpha, int radius) {
    if (radius < 1)
        return;
    std::vector<uchar> scratch;
    const int width = alpha.width();
    const int height = alpha.height();
    const int stride = int(alpha.bytesPerLine());
    uchar* bits = alpha.bits();
    // Two passes of a box blur come close enough to a gaussian halo.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < height; ++y)
            boxBlurLine(bits + y * stride, width, 1, radius, scratch);
        for (int x = 0; x < width; ++x)
            boxBlurLine(bits + x, height, stride, radius, scratch);
    }
}

} // namespace

GlowEffect::GlowEffect(QObject* parent) : QGraphicsEffect(parent), color_(colors::accentBright) {}

void GlowEffect::setGlowing(bool glowing) {
    if (glowing_ == glowing)
        return;
    glowing_ = glowing;
    updateBoundingRect();
    update();
    emit glowingChanged(glowing_);
}

void GlowEffect::setColor(const QColor& color) {
    color_ = color;
    update();
}

void GlowEffect::setRadius(qreal radius) {
    radius_ = std::max<qreal>(0, radius);
    updateBoundingRect();
    update();
}

QRectF GlowEffect::boundingRectFor(const QRectF& rect) const {
    if (!glowing_)
        return rect;
    return rect.adjusted(-radius_, -radius_, radius_, radius_);
}

void GlowEffect::draw(QPainter* painter) {
    if (!glowing_ || radius_ <= 0) {
        drawSource(painter);
        return;
    }
    // Worked in logical coordinates: the source comes at the device's pixel
    // ratio, and the halo is made at the same ratio, so both stay sharp.
    QPoint offset;
    const QPixmap source =
        sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull()) {
        drawSource(painter);
        return;
    }
    const qreal dpr = source.devicePixelRatio();
    QImage alpha = source.toImage().convertToFormat(QImage::Format_Alpha8);
    alpha.setDevicePixelRatio(1); // worked on pixel by pixel
    blurAlpha(alpha, int(std::lround(radius_ * dpr / 2)));

    QImage halo(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    halo.fill(Qt::transparent);
    {
        QPainter haloPainter(&halo);
        haloPainter.drawImage(0, 0, alpha);
        haloPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        haloPainter.fillRect(halo.rect(), color_);
    }
    halo.setDevicePixelRatio(dpr);

    // Twice for a brighter halo close to the edge.
    painter->drawImage(offset, halo);
    painter->drawImage(offset, halo);
    painter->drawPixmap(offset, source);
}

} // namespace velkoran::skin
