/*
 * Registers the kit's resources once and turns picture names or paths into painted pictures. Plain
 * names resolve to SVG files in the kit's resource folder, and any other string is used as a path.
 * SVGs are rendered with QSvgRenderer and other formats are decoded by QImageReader at the wanted
 * size. Rasterised results are kept in the global QPixmapCache, keyed by path and pixel size.
 * applyStyle installs a palette built from the colors namespace together with the stylesheet read
 * from the resources.
 */
#include "skin/style.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSvgRenderer>

// The resource initialiser has to be called from outside any namespace.
static void initSkinResources() {
    Q_INIT_RESOURCE(skin);
}

namespace velkoran::skin {

namespace {

constexpr auto kPictureFolder = ":/velkoran/skin/pictures/";

QString resolve(const QString& nameOrPath) {
    if (nameOrPath.isEmpty())
        return {};
    // A name containing ':' or '/' is taken as a path as it stands; "close" becomes the kit's
    // close.svg, and an unknown name becomes an empty string.
    if (nameOrPath.startsWith(u':') || nameOrPath.contains(u'/'))
        return nameOrPath;
    return picturePath(nameOrPath);
}

bool isSvg(const QString& path) {
    return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive);
}

} // namespace

void ensureResources() {
    // A function-local static is initialised once, even when several threads reach it together, so
    // the resources are registered once.
    static const bool done = [] {
        initSkinResources();
        return true;
    }();
    (void)done;
}

QString styleSheet() {
    ensureResources();
    QFile file(QStringLiteral(":/velkoran/skin/skin.qss"));
    // An unreadable stylesheet resource yields an empty stylesheet, which leaves Qt's default
    // look.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void applyStyle(QApplication& app) {
    ensureResources();
    QPalette palette;
    palette.setColor(QPalette::Window, colors::window);
    palette.setColor(QPalette::WindowText, colors::text);
    palette.setColor(QPalette::Base, QColor(0x10, 0x11, 0x13));
    palette.setColor(QPalette::AlternateBase, colors::surface);
    palette.setColor(QPalette::Text, colors::text);
    palette.setColor(QPalette::Button, colors::surface);
    palette.setColor(QPalette::ButtonText, colors::text);
    palette.setColor(QPalette::Highlight, colors::accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, colors::surface);
    palette.setColor(QPalette::ToolTipText, colors::text);
    palette.setColor(QPalette::PlaceholderText, colors::mutedText);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, colors::mutedText.darker(140));
    app.setPalette(palette);
    app.setStyleSheet(styleSheet());
}

QString picturePath(const QString& name) {
    ensureResources();
    const QString path = QLatin1String(kPictureFolder) + name + QLatin1String(".svg");
    // The existence check is what makes an unknown name give an empty path instead of a path to a
    // missing file.
    return QFileInfo::exists(path) ? path : QString();
}

QIcon picture(const QString& name) {
    const QString path = picturePath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QPixmap renderPicture(const QString& nameOrPath, const QSize& logicalSize, qreal dpr) {
    ensureResources();
    const QString path = resolve(nameOrPath);
    if (path.isEmpty() || logicalSize.isEmpty())
        return {};
    // 24×24 logical pixels at ratio 2.0 give 48×48 device pixels.
    const QSize pixels = (QSizeF(logicalSize) * dpr).toSize();
    // The key holds the pixel size, not the ratio, so 48×48 at ratio 2 and 48×48 logical at ratio
    // 1 share one cache entry.
    const QString key =
        QStringLiteral("velkoran-skin:%1:%2x%3").arg(path).arg(pixels.width()).arg(pixels.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        // The copy is cached before its ratio is set, so each lookup sets the caller's ratio on
        // the copy it returns.
        pixmap.setDevicePixelRatio(dpr);
        return pixmap;
    }
    if (isSvg(path)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined bytes; filling it with transparency keeps the areas the SVG
        // does not cover clear.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Here the SVG is stretched over the whole pixel rectangle, so it keeps its aspect ratio
        // only when the requested size has it.
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        painter.end();
        pixmap = QPixmap::fromImage(image);
    } else {
        QImageReader reader(path);
        reader.setScaledSize(pixels);
        const QImage image = reader.read();
        if (image.isNull())
            return {};
        pixmap = QPixmap::fromImage(image);
    }
    QPixmapCache::insert(key, pixmap);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

bool paintPicture(QPainter& painter, const QRectF& target, const QString& nameOrPath) {
    const QString path = resolve(nameOrPath);
    if (path.isEmpty() || target.isEmpty())
        return false;
    if (isSvg(path)) {
        // Rendered straight onto the device: sharp at any scale.
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return false;
        // The picture is fitted into target and centred, at its own aspect ratio.
        renderer.setAspectRatioMode(Qt::KeepAspectRatio);
        renderer.render(&painter, target);
        return true;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = renderPicture(path, target.size().toSize(), dpr);
    if (pixmap.isNull())
        return false;
    painter.drawPixmap(target.topLeft(), pixmap);
    return true;
}

} // namespace velkoran::skin
