/*
 * Picture draws a picture given by name or path, scaled to fit the widget with its aspect kept and
 * centred. It keeps the picture's natural size for sizeHint() and for mapping picture coordinates
 * onto the widget. Left clicks, double clicks and, when activatable, Space or Enter become
 * signals. An accessibility factory, installed once, lets screen readers press activatable
 * pictures. MarkerDot is a small round marker that ignores the mouse and is placed by its centre.
 */
#include "skin/picture.h"

#include "skin/style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace velkoran::skin {

namespace {

QString resolvePicture(const QString& nameOrPath) {
    // Strings that start with ':' or contain '/' are used as paths as they are; a bare name such
    // as "warning" goes through picturePath().
    if (nameOrPath.isEmpty() || nameOrPath.startsWith(u':') || nameOrPath.contains(u'/'))
        return nameOrPath;
    return picturePath(nameOrPath);
}

QSizeF naturalSizeOf(const QString& nameOrPath) {
    const QString path = resolvePicture(nameOrPath);
    if (path.isEmpty())
        return {};
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".svgz"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid())
            return {};
        // The SVG view box gives the size, and an empty view box falls back to the renderer's
        // default size; an invalid SVG gives an empty size.
        const QRectF box = renderer.viewBoxF();
        return box.isEmpty() ? QSizeF(renderer.defaultSize()) : box.size();
    }
    // An unreadable image gives an invalid size, which counts as empty, so painting fills the
    // whole widget and sizeHint falls back to 32 x 32.
    return QSizeF(QImageReader(path).size());
}

// What screen readers see of a picture: a graphic, or a button they can
// press when the picture is activatable.
class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        return picture()->isActivatable() ? QAccessible::Button : QAccessible::Graphic;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (picture()->isActivatable() && picture()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && picture()->isActivatable() && picture()->isEnabled()) {
            emit picture()->activated();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    Picture* picture() const { return static_cast<Picture*>(widget()); }
};

QAccessibleInterface* pictureAccessibleFactory(const QString& key, QObject* object) {
    // Only this class-name key gets the custom interface; any other key returns null and falls
    // through to the default interfaces.
    if (key == QLatin1String("velkoran::skin::Picture")) {
        if (auto* widget = qobject_cast<Picture*>(object))
            return new PictureAccessible(widget);
    }
    return nullptr;
}

void installPictureAccessible() {
    // The local static is initialised once, so the factory is installed a single time however many
    // pictures are made.
    static const bool installed = [] {
        QAccessible::installFactory(pictureAccessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

Picture::Picture(QWidget* parent) : QWidget(parent) {
    ensureResources();
    installPictureAccessible();
    setFocusPolicy(Qt::NoFocus);
}

Picture::Picture(const QString& picture, QWidget* parent) : Picture(parent) {
    setPicture(picture);
}

void Picture::setPicture(const QString& picture) {
    picture_ = picture;
    naturalSize_ = naturalSizeOf(picture);
    updateGeometry();
    update();
}

QRectF Picture::pictureRect() const {
    if (naturalSize_.isEmpty())
        return QRectF(rect());
    // Example: a 100 x 50 picture in a 40 x 40 widget fits as 40 x 20 and is centred between y =
    // 10 and y = 30.
    QSizeF fitted = naturalSize_.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    QRectF box(QPointF(), fitted);
    box.moveCenter(QRectF(rect()).center());
    return box;
}

QPointF Picture::mapFromPicture(const QPointF& point) const {
    const QRectF box = pictureRect();
    if (naturalSize_.isEmpty())
        return point;
    // Continuing that example, picture point (50, 25) maps to (0 + 50 * 40 / 100, 10 + 25 * 20 /
    // 50) = (20, 20).
    return {box.left() + point.x() * box.width() / naturalSize_.width(),
            box.top() + point.y() * box.height() / naturalSize_.height()};
}

void Picture::setActivatable(bool activatable) {
    activatable_ = activatable;
    // Only an activatable picture can take keyboard focus or show a hand cursor.
    setFocusPolicy(activatable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(activatable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize Picture::sizeHint() const {
    return naturalSize_.isEmpty() ? QSize(32, 32) : naturalSize_.toSize();
}

void Picture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(0.4);
    if (!picture_.isEmpty())
        paintPicture(painter, pictureRect(), picture_);
    // Opacity is restored so the overlay is drawn at full strength even when the picture is
    // disabled.
    painter.setOpacity(1.0);
    paintOverlay(painter);
    // The focus frame shows only after the window has seen focus move by keyboard, not after a
    // mouse click.
    if (activatable_ && hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(colors::focus, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

void Picture::paintOverlay(QPainter&) {}

void Picture::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Picture::mouseReleaseEvent(QMouseEvent* event) {
    // clicked is sent only for a release inside the widget after a left press here, so dragging
    // off cancels it; it does not depend on activatable.
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Picture::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The second press of a double click: its release follows.
        pressed_ = true;
        event->accept();
        // A double click thus reports clicked, then doubleClicked, then clicked again on its final
        // release.
        emit doubleClicked();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void Picture::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (activatable_ && !event->isAutoRepeat() &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- MarkerDot -------------------------------------------------------------------

MarkerDot::MarkerDot(QWidget* parent) : QWidget(parent), color_(colors::accent) {
    // Mouse events pass through to the widget underneath; the dot starts 10 x 10 and hidden.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(10, 10);
    hide();
}

void MarkerDot::setCentre(const QPointF& centre) {
    // Example: a 10 x 10 dot with centre (20.3, 7) moves to (15, 2).
    move(int(std::lround(centre.x() - width() / 2.0)),
         int(std::lround(centre.y() - height() / 2.0)));
}

QPointF MarkerDot::centre() const {
    return QRectF(geometry()).center();
}

void MarkerDot::setDiameter(int diameter) {
    // The centre is read before resizing, so the dot grows or shrinks around the same point.
    const QPointF keep = centre();
    resize(diameter, diameter);
    setCentre(keep);
}

void MarkerDot::setColor(const QColor& color) {
    color_ = color;
    update();
}

void MarkerDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 so the 1-pixel outline stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(color_.lighter(140), 1));
    painter.setBrush(color_);
    painter.drawEllipse(box);
}

} // namespace velkoran::skin
