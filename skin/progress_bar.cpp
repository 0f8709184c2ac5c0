/*
 * Paints the progress bar itself rather than through the style. It draws an outlined rounded
 * groove in the surface colour, then either an accent gradient in proportion to the value or, when
 * minimum equals maximum, a thin centred line. The text is drawn last, and only when it is
 * visible.
 */
#include "skin/progress_bar.h"

#include "skin/style.h"

#include <QPainter>

namespace velkoran::skin {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
    ensureResources();
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

QSize ProgressBar::sizeHint() const {
    return isTextVisible() ? QSize(200, fontMetrics().height() + 6) : QSize(200, 8);
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres, so antialiasing does not
    // smear it over two pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal corner = std::min<qreal>(4, box.height() / 2);
    painter.setPen(QPen(colors::border, 1));
    painter.setBrush(colors::surface);
    painter.drawRoundedRect(box, corner, corner);

    const int span = maximum() - minimum();
    if (span > 0 && value() > minimum()) {
        // With the default 0..100 range, a value of 40 gives a fraction of 0.4 of the inner width.
        const qreal fraction = qreal(value() - minimum()) / span;
        QRectF filled = box.adjusted(1, 1, -1, -1);
        filled.setWidth(filled.width() * fraction);
        QLinearGradient fill(filled.topLeft(), filled.bottomLeft());
        fill.setColorAt(0, colors::accentBright);
        fill.setColorAt(1, colors::accent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(filled, corner, corner);
    } else if (span == 0) {
        // Busy without a known end: a quiet accent line.
        painter.setPen(QPen(colors::accent, 1));
        painter.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
    }
    if (isTextVisible()) {
        painter.setPen(colors::text);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

} // namespace velkoran::skin
