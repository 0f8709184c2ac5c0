// The monitor's own pictures: the suite's icon and the about picture, drawn
// as vectors and rendered for the exact size and pixel ratio they are shown
// at, so the notification area never scales a bitmap.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace velkoran::monitor {

inline const QString kIconPicture = QStringLiteral(":/velkoran/monitor/pictures/nexil.svg");
inline const QString kSmallIconPicture =
    QStringLiteral(":/velkoran/monitor/pictures/nexil-small.svg");
inline const QString kAboutPicture = QStringLiteral(":/velkoran/monitor/pictures/about.svg");

// Registers the pictures of the monitor library (a static library).
void ensureMonitorResources();

// The icon with a pixmap for every size notification areas and menus ask
// for (16 to 128 px). Below 32 px the drawing made for small sizes is used.
QIcon nexilIcon();

// Renders an SVG picture at `logicalSize` for pixel ratio `dpr`; a null
// pixmap when the picture cannot be read.
QPixmap renderSvg(const QString& path, const QSize& logicalSize, qreal dpr);

} // namespace velkoran::monitor
