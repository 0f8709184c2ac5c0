// Borderless windows of the kit: a top-level window and a modal dialog, both
// with a tiled background that moves the window when dragged.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace velkoran::skin {

class PictureButton;

// Paints `tile` (a kit picture name or a resource path) repeated over `area`,
// sharp at the painter's device pixel ratio. An empty or unknown tile paints
// the plain window colour.
void paintTiledBackground(QPainter& painter, const QRect& area, const QString& tile,
                          const QSize& tileSize);

// Moves its window while the left button is held on the window's
// background (a press that no child control takes). Used by SkinWindow and
// SkinDialog; any other top-level widget can use it through an event filter.
class WindowDragger : public QObject {
    Q_OBJECT
public:
    // Watches `window` (it becomes the parent of the dragger).
    explicit WindowDragger(QWidget* window);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // True between a press on the background and its release.
    bool isDragging() const { return dragging_; }

signals:
    // The window was moved by a drag (once per release that moved it).
    void moved(const QPoint& topLeft);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    bool enabled_ = true;
    bool dragging_ = false;
    bool movedWhileDragging_ = false;
    QPoint grabOffset_; // pointer position relative to the window's top-left
};

// A borderless top-level window with a tiled background picture, moved by
// dragging its background. The window caption (windowTitle) is kept even
// though no frame shows it: other programs find the window by it.
class SkinWindow : public QWidget {
    Q_OBJECT
public:
    explicit SkinWindow(QWidget* parent = nullptr);

    // The background tile: a kit picture name ("background") or a resource
    // path, painted at `tileSize` logical pixels. Default: the kit's tile.
    void setBackgroundTile(const QString& tile, const QSize& tileSize = QSize(64, 64));
    QString backgroundTile() const { return tile_; }

    // Fixed client size (the window is not resizable by the user).
    void setClientSize(const QSize& size);

    // Centres the window on the screen it is on (or the primary screen).
    void centreOnScreen();

    WindowDragger* dragger() const { return dragger_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tile_;
    QSize tileSize_;
    WindowDragger* dragger_;
};

// A borderless modal dialog with the same background and dragging. exec()
// returns the modal result: 1 is OK by the convention of our windows. Escape
// and the title bar's close button end it with closeResult().
class SkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit SkinDialog(QWidget* parent = nullptr);

    void setBackgroundTile(const QString& tile, const QSize& tileSize = QSize(64, 64));
    QString backgroundTile() const { return tile_; }

    void setClientSize(const QSize& size);

    // Centres the dialog on `widget`'s window, or on the screen when null.
    void centreOn(QWidget* widget);

    // The result of Escape and of closing without a button (default 2,
    // the same as CANCEL).
    int closeResult() const { return closeResult_; }
    void setCloseResult(int result) { closeResult_ = result; }

    WindowDragger* dragger() const { return dragger_; }

public slots:
    // Ends the dialog with closeResult().
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString tile_;
    QSize tileSize_;
    int closeResult_ = 2;
    WindowDragger* dragger_;
};

// The picture buttons of a window's top strip. They are not connected: the
// window decides what closing and minimising mean (closing a dialog, ending
// the program, minimising the main window). Their accessible names are
// "Close" and "Minimise"; the caller gives the form name.
PictureButton* createCloseButton(QWidget* parent);
PictureButton* createMinimizeButton(QWidget* parent);

} // namespace velkoran::skin
