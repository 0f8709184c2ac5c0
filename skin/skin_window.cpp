/*
 * Supplies borderless top-level windows and modal dialogs that paint a tiled background and are
 * moved by WindowDragger, an event filter on the window. The filter sees only mouse events that
 * reach the window itself, so presses taken by child controls never start a drag. A left press
 * records the pointer's offset from the frame's top-left, each move with the left button held
 * places the frame at the pointer minus that offset, and the release emits moved() once if the
 * window went anywhere. On Wayland the press hands the move to the window system instead. The
 * caption-button factories return unconnected picture buttons with translated names.
 */
#include "skin/skin_window.h"

#include "skin/buttons.h"
#include "skin/style.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace velkoran::skin {

void paintTiledBackground(QPainter& painter, const QRect& area, const QString& tile,
                          const QSize& tileSize) {
    // The window colour goes down first, so an empty or unknown tile, or a tile with transparent
    // parts, still covers every pixel, as WA_OpaquePaintEvent in the constructors promises.
    painter.fillRect(area, colors::window);
    if (tile.isEmpty() || tileSize.isEmpty())
        return;
    // A 64×64 tile at ratio 2 becomes a 128×128 pixmap carrying that ratio, drawn over 64×64
    // logical pixels.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = renderPicture(tile, tileSize, dpr);
    if (!pixmap.isNull())
        painter.drawTiledPixmap(area, pixmap);
}

// --- WindowDragger ---------------------------------------------------------

WindowDragger::WindowDragger(QWidget* window) : QObject(window), window_(window) {
    window_->installEventFilter(this);
}

void WindowDragger::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Clearing dragging_ keeps a later move from carrying on a drag that began while the dragger
    // was enabled.
    if (!enabled)
        dragging_ = false;
}

bool WindowDragger::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || !enabled_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press that reaches the window itself landed on its background or
        // on a child that does not take the mouse.
        grabOffset_ = mouse->globalPosition().toPoint() - window_->frameGeometry().topLeft();
        movedWhileDragging_ = false;
        // Where the window system moves windows itself (e.g. Wayland), it
        // must; elsewhere the window is moved here as the pointer moves.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
            window_->windowHandle() && window_->windowHandle()->startSystemMove()) {
            // The press is consumed but dragging_ stays false, so the following moves and the
            // release pass through untouched.
            return true;
        }
        dragging_ = true;
        return true;
    }
    case QEvent::MouseMove: {
        if (!dragging_)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move without the left button means the release was never seen here, so the drag ends
        // rather than following the pointer.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            dragging_ = false;
            return false;
        }
        const QPoint topLeft = mouse->globalPosition().toPoint() - grabOffset_;
        // Only a real change moves the window and marks it, so a press and release in place emit
        // no moved().
        if (topLeft != window_->frameGeometry().topLeft()) {
            window_->move(topLeft);
            movedWhileDragging_ = true;
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragging_ || mouse->button() != Qt::LeftButton)
            return false;
        dragging_ = false;
        if (movedWhileDragging_)
            emit moved(window_->pos());
        return true;
    }
    default:
        return false;
    }
}

// --- SkinWindow --------------------------------------------------------------

SkinWindow::SkinWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), tile_(QStringLiteral("background")),
      tileSize_(64, 64), dragger_(new WindowDragger(this)) {
    ensureResources();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinWindow::setBackgroundTile(const QString& tile, const QSize& tileSize) {
    tile_ = tile;
    tileSize_ = tileSize;
    update();
}

void SkinWindow::setClientSize(const QSize& size) {
    // setFixedSize sets both the minimum and the maximum size, which is what keeps the user from
    // resizing the window.
    setFixedSize(size);
}

void SkinWindow::centreOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void SkinWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTiledBackground(painter, rect(), tile_, tileSize_);
}

// --- SkinDialog --------------------------------------------------------------

SkinDialog::SkinDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), tile_(QStringLiteral("background")),
      tileSize_(64, 64), dragger_(new WindowDragger(this)) {
    ensureResources();
    setModal(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinDialog::setBackgroundTile(const QString& tile, const QSize& tileSize) {
    tile_ = tile;
    tileSize_ = tileSize;
    update();
}

void SkinDialog::setClientSize(const QSize& size) {
    setFixedSize(size);
}

void SkinDialog::centreOn(QWidget* widget) {
    QRect area;
    // window() makes the dialog centre on the whole top-level window of a child widget, frame
    // included.
    if (widget)
        area = widget->window()->frameGeometry();
    else if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no widget and no screen, the area stays empty and the dialog stays where it is.
    if (area.isEmpty())
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void SkinDialog::reject() {
    // QDialog sends Escape and a window close through reject(), so both end here; with a
    // closeResult of 0, exec() returns 0.
    done(closeResult_);
}

void SkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTiledBackground(painter, rect(), tile_, tileSize_);
    painter.setPen(QPen(colors::border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void SkinDialog::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
}

// --- caption buttons -----------------------------------------------------------

namespace {

PictureButton* captionButton(QWidget* parent, const char* picture, const char* name) {
    auto* button = new PictureButton(QString::fromLatin1(picture), parent);
    // The context matches the one QT_TRANSLATE_NOOP marks the names with, so the translation found
    // at run time is the marked one.
    const QString text = QCoreApplication::translate("velkoran::skin::SkinWindow", name);
    button->setFrame(false);
    button->setAccessibleName(text);
    button->setToolTip(text);
    button->setFixedSize(28, 24);
    button->setPictureSize(QSize(18, 18));
    return button;
}

} // namespace

PictureButton* createCloseButton(QWidget* parent) {
    return captionButton(parent, "close", QT_TRANSLATE_NOOP("velkoran::skin::SkinWindow", "Close"));
}

PictureButton* createMinimizeButton(QWidget* parent) {
    return captionButton(parent, "minimize",
                         QT_TRANSLATE_NOOP("velkoran::skin::SkinWindow", "Minimise"));
}

} // namespace velkoran::skin
