/*
 * Cuts the pictures of a control's state buttons out of three skin bitmaps. SetActiveUI(false)
 * runs Slice, which scales each button's rectangle by the ratio of bitmap width to control width
 * and copies that area from each bitmap. It saves each piece as a PNG in a temporary directory
 * this object keeps, then points the button at that file.
 */
#include "config/menu/ui_stream.h"

#include "skin/buttons.h"

#include <QApplication>
#include <QWidget>

TUIStream::TUIStream(QObject* parent) : QObject(parent) {}

TUIStream::~TUIStream() = default;

void TUIStream::SetActiveUI(bool active) {
    // Only a false value while activeUi_ is true slices. Because activeUi_ is set back to true
    // right after, each later call with false slices again.
    if (active || !activeUi_)
        return;
    Slice();
    activeUi_ = true;
}

QString TUIStream::StorePiece(const QPixmap& piece, const QString& name) {
    // The directory is created with the first piece. If it cannot be made, the piece gets no path
    // and its button keeps its old picture.
    if (!pieces_) {
        pieces_ = std::make_unique<QTemporaryDir>();
        if (!pieces_->isValid())
            return {};
    }
    // The counter makes every file name distinct, e.g. normal-1.png, then down-2.png.
    const QString path =
        pieces_->filePath(QStringLiteral("%1-%2.png").arg(name).arg(++pieceCount_));
    return piece.save(path, "PNG") ? path : QString();
}

void TUIStream::Slice() {
    // Overriding cursors nest: each call restores only its own.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    boundWidth_ = bound_ ? bound_->width() : 0;
    const QPixmap* first = !Bitmap.isNull()       ? &Bitmap
                           : !BitmapDown.isNull() ? &BitmapDown
                           : !BitmapHot.isNull()  ? &BitmapHot
                                                  : nullptr;
    bitmapWidth_ = first ? first->width() : 0;
    // Example: an 800 px wide bitmap over a 400 px control gives 2.0, so a button at (10,20,50,30)
    // is cut from (20,40,100,60). With no bitmap or no control the rate stays 1.
    rate_ = (bitmapWidth_ == 0 || boundWidth_ == 0) ? 1.0 : double(bitmapWidth_) / boundWidth_;
    bool changed = false;
    if (bound_) {
        const auto buttons = bound_->findChildren<velkoran::skin::StateButton*>(
            QString(), Qt::FindDirectChildrenOnly);
        for (auto* button : buttons) {
            const QRect geometry = button->geometry();
            const QRect cut(int(geometry.x() * rate_), int(geometry.y() * rate_),
                            int(geometry.width() * rate_), int(geometry.height() * rate_));
            const auto pieceOf = [&](const QPixmap& bitmap, const QString& kind) -> QString {
                if (bitmap.isNull())
                    return {};
                const QPixmap piece = bitmap.copy(cut);
                // Pieces one pixel or less across are skipped rather than stored, leaving that
                // picture of the button unchanged.
                if (piece.width() <= 1 || piece.height() <= 1)
                    return {};
                return StorePiece(piece, kind);
            };
            if (const QString normal = pieceOf(Bitmap, QStringLiteral("normal"));
                !normal.isEmpty()) {
                button->setPicture(normal);
                changed = true;
            }
            if (const QString down = pieceOf(BitmapDown, QStringLiteral("down")); !down.isEmpty()) {
                button->setPressedPicture(down);
                changed = true;
            }
            if (const QString hot = pieceOf(BitmapHot, QStringLiteral("hot")); !hot.isEmpty()) {
                button->setHoverPicture(hot);
                changed = true;
            }
        }
    }
    QApplication::restoreOverrideCursor();
    if (changed)
        emit sliced();
}
