#include "monitor/monitor_pictures.h"

#include "skin/style.h"

#include <QPainter>

#include <initializer_list>

static void initMonitorResources() {
    Q_INIT_RESOURCE(monitor);
}

namespace velkoran::monitor {

void ensureMonitorResources() {
    static const bool done = [] {
        initMonitorResources();
        return true;
    }();
    (void)done;
}

QPixmap renderSvg(const QString& path, const QSize& logicalSize, qreal dpr) {
    ensureMonitorResources();
    return skin::renderPicture(path, logicalSize, dpr);
}

QIcon nexilIcon() {
    QIcon icon;
    for (const int size : {16, 20, 22, 24, 32, 40, 48, 64, 96, 128}) {
        // One pixmap per pixel size, so a host that asks for 22 px gets one
        // made for 22 px and never a scaled one.
        if (size >= 32) {
            icon.addPixmap(renderSvg(kIconPicture, QSize(size, size), 1.0));
            continue;
        }
        // Below 32 px the 16 px drawing, at a whole multiple and centred:
        // its edges then stay on pixel boundaries.
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        const int drawn = 16 * (size / 16);
        QPainter painter(&pixmap);
        const int margin = (size - drawn) / 2;
        painter.drawPixmap(margin, margin, renderSvg(kSmallIconPicture, QSize(drawn, drawn), 1.0));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace velkoran::monitor
