// Slices three skin bitmaps (normal, down, hot) into the pictures of the
// state buttons lying on one control.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

#include <QWidget>

// Give it the control that holds the buttons (BoundComponent) and the three
// bitmaps drawn at any scale over that control's whole face. Setting
// ActiveUI from true to false cuts each state button that is a direct child
// of the control out of the bitmaps (its rectangle scaled by UIRate) and
// gives it the pieces as its normal, pressed and hover pictures; ActiveUI is
// then true again. Setting it to true does nothing.
class TUIStream : public QObject {
    Q_OBJECT
public:
    explicit TUIStream(QObject* parent = nullptr);
    ~TUIStream() override;

    bool ActiveUI() const { return activeUi_; }
    void SetActiveUI(bool active);

    QWidget* BoundComponent() const { return bound_; }
    void SetBoundComponent(QWidget* component) { bound_ = component; }

    QPixmap Bitmap;
    QPixmap BitmapDown;
    QPixmap BitmapHot;

    int BoundComponentWidth() const { return boundWidth_; }
    int UIBackgroundBitmapWidth() const { return bitmapWidth_; }
    double UIRate() const { return rate_; }

signals:
    // The pictures of the buttons were replaced.
    void sliced();

private:
    void Slice();
    QString StorePiece(const QPixmap& piece, const QString& name);

    bool activeUi_ = true;
    QPointer<QWidget> bound_;
    int boundWidth_ = 0;
    int bitmapWidth_ = 0;
    double rate_ = 1.0;
    // The pieces are kept as files the buttons' pictures point at, for as
    // long as this component lives.
    std::unique_ptr<QTemporaryDir> pieces_;
    int pieceCount_ = 0;
};
