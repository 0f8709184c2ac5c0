/*
 * Draws and drives one open level of the skinned menu: TuiMenuModel holds the level's rows as
 * plain structs, TuiMenuBox is a list view over that model whose rows a private delegate paints,
 * and TuiMenuPopup is the window around the list. Pointer events that reach either widget are not
 * handled where they land; they go by screen position to TuiMenuEx::RoutePointer, which calls the
 * Pointer methods of the level under the pointer. Hover, press, selection and keyboard state live
 * in the box and in its rows' flags. Each change is followed by touch on the affected row so the
 * delegate repaints it. The box reports its current row to its TuiMenuItemsEx collection through
 * setItemIndexFromBox.
 */
#include "config/menu/ui_menu_box.h"

#include "config/menu/ui_menu_ex.h"

#include "skin/style.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

using velkoran::skin::colors::accent;
using velkoran::skin::colors::accentBright;
using velkoran::skin::colors::focus;

// The built-in look (no custom parameters): a light, frosted panel with
// dark text, the accent under the pointer.
QBrush builtinFill(const QColor& top, const QColor& bottom) {
    // ObjectMode with the line from 0 to 1 stretches the gradient over the height of whatever
    // rectangle is filled, so one brush serves rows of any height and the whole popup.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return QBrush(gradient);
}

const QBrush& builtinNormal() {
    // Function-local statics build each brush once, on first use, and return the same object
    // afterwards, so the returned references stay valid for the rest of the program.
    static const QBrush brush = builtinFill(QColor(0xf4, 0xf4, 0xf6), QColor(0xe2, 0xe3, 0xe7));
    return brush;
}
const QBrush& builtinOver() {
    static const QBrush brush = builtinFill(accentBright, accent);
    return brush;
}
const QBrush& builtinDown() {
    static const QBrush brush = builtinFill(accent, accent.darker(140));
    return brush;
}

constexpr int kIconBox = 34;  // left part of a row: icon or check mark
constexpr int kExtender = 30; // right part of a row: the arrow of a submenu

// Paints each row from the box's model instead of the view's default drawing. It reads hover,
// press and keyboard state from the box and the look from the menu's parameters on every paint, so
// a change to UseCustomMenuParams shows on the next repaint.
class TuiMenuDelegate : public QStyledItemDelegate {
public:
    TuiMenuDelegate(TuiMenuEx* menu, TuiMenuBox* box)
        : QStyledItemDelegate(box), menu_(menu), box_(box) {}

    // Height comes from the row's Height field, or 0 for an index past the rows; the width follows
    // the view but is at least 1.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& rows = box_->Model().rows();
        const int height = index.row() < int(rows.size()) ? rows[size_t(index.row())].Height : 0;
        return QSize(std::max(1, option.rect.width()), height);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto& rows = box_->Model().rows();
        if (index.row() >= int(rows.size()))
            return;
        const TuiMenuBoxItem& row = rows[size_t(index.row())];
        TuiMenuItemsEx* items = box_->MenuItems();
        const TuiMenuItemEx* item =
            items && index.row() < items->Count() ? &items->Items(index.row()) : nullptr;
        const bool custom = menu_->UseCustomMenuParams;
        const TMenuParams& params = menu_->Parameters();
        const QRect rect = option.rect;
        const bool pressed = box_->PressedRow() == index.row();
        const bool hovered = box_->HoveredRow() == index.row();
        const bool selectedLook = row.IsSelected && !row.IsExtender && box_->ShowSelectedState;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Priority is pressed, then hovered, then the selected look, then normal, and the selected
        // look reuses the hover fill. A row with subitems never gets the selected look, only
        // hover.
        const QBrush& fill = pressed        ? (custom ? params.ItemDownFill : builtinDown())
                             : hovered      ? (custom ? params.ItemOverFill : builtinOver())
                             : selectedLook ? (custom ? params.ItemOverFill : builtinOver())
                                            : (custom ? params.ItemNormalFill : builtinNormal());
        painter->fillRect(rect, fill);
        // The built-in look separates rows with a faint line along each row's bottom edge.
        if (!custom) {
            painter->setPen(QColor(0, 0, 0, 28));
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        }

        // Icon box: the item's picture, or the check mark.
        const QRect iconBox(rect.left(), rect.top(), std::min(kIconBox, rect.height() + 14),
                            rect.height());
        // The pressed or hovered picture is used only when it is not null; otherwise the normal
        // Bitmap is used. A row with no matching item gets a null pixmap and so no icon.
        const QPixmap& icon = item ? (pressed && !item->BitmapDown.isNull()   ? item->BitmapDown
                                      : hovered && !item->BitmapOver.isNull() ? item->BitmapOver
                                                                              : item->Bitmap)
                                   : QPixmap();
        // A checked row always earns the mark. A selected row earns it in the built-in look, and
        // in the custom look only when MenuShowSelectedCheckMark is set. An icon, when present, is
        // drawn in place of the mark.
        const bool showMark =
            row.IsChecked || (row.IsSelected && (!custom || params.MenuShowSelectedCheckMark));
        if (!icon.isNull()) {
            // With a 40-pixel row the icon box is 34 wide (the smaller of 34 and 40+14), so the
            // icon is scaled to fit 26 by 32 with its aspect kept, then centred in the box. A
            // 16-pixel row gives a box 30 wide.
            const QSize size =
                icon.size().scaled(iconBox.size() - QSize(8, 8), Qt::KeepAspectRatio);
            painter->drawPixmap(
                QRect(QPoint(0, 0), size)
                    .translated(iconBox.center() - QPoint(size.width() / 2, size.height() / 2)),
                icon);
        } else if (showMark) {
            // In the built-in look the mark takes the text's fill, or black when the box has no
            // items, so it matches the caption.
            const QBrush markFill = custom ? params.ItemCheckFill
                                           : (items ? items->DefaultFontFill : QBrush(Qt::black));
            // A custom check image is scaled to fit 16 by 16 with its aspect kept, then centred.
            // Without one the mark is drawn as a path, and not at all when its fill is NoBrush.
            if (custom && !params.ItemCheckImage.isNull()) {
                const QSize size =
                    params.ItemCheckImage.size().scaled(QSize(16, 16), Qt::KeepAspectRatio);
                painter->drawPixmap(
                    QRect(iconBox.center() - QPoint(size.width() / 2, size.height() / 2), size),
                    params.ItemCheckImage);
            } else if (markFill.style() != Qt::NoBrush) {
                // A two-segment tick about 10.5 pixels wide, centred on the icon box and stroked
                // with round ends.
                const QPointF c = iconBox.center();
                QPainterPath mark;
                mark.moveTo(c + QPointF(-5, 0));
                mark.lineTo(c + QPointF(-1.5, 4));
                mark.lineTo(c + QPointF(5.5, -4.5));
                painter->setPen(QPen(markFill, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(mark);
            }
        }

        // Text, near-aligned, never wrapped.
        const QFont font = custom ? params.ItemFont : (items ? items->DefaultFont : QFont());
        const QBrush fontFill =
            custom ? params.ItemFontFill : (items ? items->DefaultFontFill : QBrush(Qt::black));
        // A solid brush becomes a plain colour. Any other brush leaves the colour invalid, so the
        // pen below strokes the text with the brush itself, such as a gradient.
        QColor textColor = fontFill.style() == Qt::SolidPattern ? fontFill.color() : QColor();
        // In the built-in look hovered and pressed rows sit on the accent gradient, so their text
        // turns white.
        if (!custom && (hovered || pressed))
            textColor = Qt::white;
        painter->setFont(font);
        QPen textPen = textColor.isValid() ? QPen(textColor) : QPen(fontFill, 1);
        painter->setPen(textPen);
        // Disabled rows are drawn at 45% opacity. Opacity returns to full right after the text, so
        // the arrow and the focus outline are not faded.
        if (!row.Enabled)
            painter->setOpacity(0.45);
        // Text lies between the icon box and the arrow area: with a 34-pixel box it starts 34
        // pixels in and stops 30 pixels short of the right edge. Captions that do not fit end in
        // an ellipsis.
        const QRect textRect = rect.adjusted(iconBox.width(), 0, -kExtender, 0);
        painter->drawText(
            textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(font).elidedText(row.Text, Qt::ElideRight, textRect.width()));
        painter->setOpacity(1.0);

        // The arrow of a row with subitems.
        if (row.IsExtender) {
            // The built-in arrow is accent-coloured, and white on a hovered or pressed row, which
            // is filled with the accent.
            const QBrush arrowFill = custom
                                         ? params.ItemExtenderFill
                                         : QBrush(hovered || pressed ? QColor(Qt::white) : accent);
            const QPointF c(rect.right() - kExtender / 2.0, rect.center().y() + 0.5);
            // The triangle's half-height is a quarter of the row height, at most 5: a 40-pixel row
            // gives 5 and a 12-pixel row gives 3. It points right and is centred 15 pixels in from
            // the right edge.
            const qreal h = std::min(5.0, rect.height() / 4.0);
            QPainterPath arrow;
            arrow.moveTo(c + QPointF(-h * 0.6, -h));
            arrow.lineTo(c + QPointF(h * 0.8, 0));
            arrow.lineTo(c + QPointF(-h * 0.6, h));
            arrow.closeSubpath();
            painter->setPen(Qt::NoPen);
            painter->setBrush(arrowFill);
            painter->drawPath(arrow);
        }

        // The row the keyboard is on.
        if (box_->KeyboardActive() && box_->hasFocus() && box_->ItemIndex() == index.row()) {
            painter->setPen(QPen(focus, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
        }
        painter->restore();
    }

private:
    TuiMenuEx* menu_;
    TuiMenuBox* box_;
};

} // namespace

// ---------------------------------------------------------------- model

int TuiMenuModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: only the invisible root has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

// Out-of-range indexes and unlisted roles give an empty QVariant, which the view treats as no
// data.
QVariant TuiMenuModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const TuiMenuBoxItem& row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.Text;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Rows with subitems always describe themselves as opening a submenu, with the hint in
        // front when there is one. Other rows report a hint only when it is non-empty.
        if (row.IsExtender)
            return row.Hint.isEmpty() ? tr("Opens a submenu")
                                      : tr("%1 (opens a submenu)").arg(row.Hint);
        return row.Hint.isEmpty() ? QVariant() : QVariant(row.Hint);
    case Qt::AccessibleTextRole:
        return row.IsChecked ? tr("%1, checked").arg(row.Text) : row.Text;
    case Qt::SizeHintRole:
        // Width -1 leaves the width to the view; the height matches the delegate's sizeHint.
        return QSize(-1, row.Height);
    default:
        return {};
    }
}

Qt::ItemFlags TuiMenuModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return Qt::NoItemFlags;
    // A disabled row reports no flags at all, so the view treats it as neither enabled nor
    // selectable.
    return rows_[size_t(index.row())].Enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                              : Qt::NoItemFlags;
}

// Returns a pointer into rows_, which stays valid only until setRows changes the vector. Negative
// or too-large indexes give null, and SetItemIndex relies on that for -1.
TuiMenuBoxItem* TuiMenuModel::row(int index) {
    if (index < 0 || index >= int(rows_.size()))
        return nullptr;
    return &rows_[size_t(index)];
}

// Reports the change in row count first and then the contents. With 5 old rows and 3 new, rows 3
// and 4 are removed and rows 0 to 2 are overwritten. With 2 old rows and 4 new, new rows 2 and 3
// are appended as copies and rows 0 and 1 are overwritten.
void TuiMenuModel::setRows(std::vector<TuiMenuBoxItem> rows) {
    const int oldCount = int(rows_.size());
    const int newCount = int(rows.size());
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        rows_.resize(size_t(newCount));
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        rows_.insert(rows_.end(), rows.begin() + oldCount, rows.end());
        endInsertRows();
    }
    // Rows present both before and after are overwritten in place and reported as one dataChanged
    // range; nothing is reported when no rows were kept.
    const int kept = std::min(oldCount, newCount);
    for (int i = 0; i < kept; ++i)
        rows_[size_t(i)] = rows[size_t(i)];
    if (kept > 0)
        emit dataChanged(index(0), index(kept - 1));
    // Rows may have changed height.
    emit layoutChanged();
}

// Out-of-range numbers, including -1 for no row, are ignored, so callers can pass a stale hover or
// press index without checking it.
void TuiMenuModel::touch(int i) {
    if (i >= 0 && i < int(rows_.size()))
        emit dataChanged(index(i), index(i));
}

// ---------------------------------------------------------------- list

TuiMenuBox::TuiMenuBox(TuiMenuEx* menu, QWidget* parent) : QListView(parent), menu_(menu) {
    setObjectName(QStringLiteral("TuiMenuBox"));
    // The model is a member of the box, so it lives exactly as long as the view that shows it.
    setModel(&model_);
    setItemDelegate(new TuiMenuDelegate(menu, this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Selection is kept in each row's IsSelected flag, not in the view's selection model, so the
    // view's own selection is switched off.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setSpacing(0);
    setFlow(QListView::TopToBottom);
    // Mouse tracking sends move events even when no button is held, which hover needs.
    setMouseTracking(true);
    // Backgrounds are left unpainted so the popup's own background shows through behind the rows.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    // The list takes the keyboard focus of its popup: keys select rows and
    // screen readers follow the current row.
    setFocusPolicy(Qt::StrongFocus);
}

// The accessible name is the owner item's translated caption. The top level, or an owner with an
// empty caption, gets Menu instead.
void TuiMenuBox::SetMenuItems(TuiMenuItemsEx* items) {
    items_ = items;
    const QString caption = items && items->OwnerItem() ? items->OwnerItem()->Caption : QString();
    setAccessibleName(caption.isEmpty()
                          ? tr("Menu")
                          : QCoreApplication::translate("TuiMenuEx", caption.toUtf8().constData()));
}

// Indexes outside -1..Count()-1 become -1; with 4 rows, SetItemIndex(7) acts like
// SetItemIndex(-1). The old row loses its selected flag and the new row gains it, and both are
// repainted. The index is always passed to the collection, but itemIndexChanged fires only when
// the index differs from before.
void TuiMenuBox::SetItemIndex(int index) {
    if (index < -1 || index >= Count())
        index = -1;
    const bool changed = index != itemIndex_;
    if (auto* old = model_.row(itemIndex_)) {
        old->IsSelected = false;
        model_.touch(itemIndex_);
    }
    itemIndex_ = index;
    if (auto* row = model_.row(index)) {
        // A row with subitems does not keep the selected look.
        row->IsSelected = !row->IsExtender;
        model_.touch(index);
        const QModelIndex at = model_.index(index);
        scrollTo(at);
        // NoUpdate moves only the current index and selects nothing; screen readers follow that
        // current index.
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    }
    if (items_)
        items_->setItemIndexFromBox(index);
    if (changed)
        emit itemIndexChanged(index);
}

// Points outside the viewport give -1 even if indexAt would find a row there.
int TuiMenuBox::ItemByPoint(int x, int y) const {
    if (!viewport()->rect().contains(x, y))
        return -1;
    const QModelIndex at = indexAt(QPoint(x, y));
    return at.isValid() ? at.row() : -1;
}

TuiMenuBoxItem* TuiMenuBox::ItemByIndex(int index) {
    return model_.row(index);
}

bool TuiMenuBox::Selected(int index) const {
    const auto& rows = model_.rows();
    return index >= 0 && index < int(rows.size()) && rows[size_t(index)].IsSelected;
}

int TuiMenuBox::Count() const {
    return int(model_.rows().size());
}

// The indexes are reset directly, not through SetItemIndex, so neither the collection nor
// itemIndexChanged learns of the change.
void TuiMenuBox::Clear() {
    model_.setRows({});
    itemIndex_ = -1;
    hovered_ = -1;
    pressed_ = -1;
}

void TuiMenuBox::SelectAll() {
    // With no rows the range is 0 to -1, so nothing is selected.
    SelectRange(0, Count() - 1);
}

void TuiMenuBox::ClearSelection() {
    for (int i = 0; i < Count(); ++i) {
        model_.row(i)->IsSelected = false;
        model_.touch(i);
    }
}

// The range is clamped to the existing rows and includes both ends; an empty or reversed range
// selects nothing.
void TuiMenuBox::SelectRange(int first, int last) {
    first = std::max(0, first);
    last = std::min(Count() - 1, last);
    for (int i = first; i <= last; ++i) {
        model_.row(i)->IsSelected = true;
        model_.touch(i);
    }
}

// visualRect is in viewport coordinates, so its top-left corner is mapped through the viewport to
// global coordinates, which submenus are placed in.
QRect TuiMenuBox::RowOnScreen(int row) const {
    const QRect rect = visualRect(model_.index(row));
    return QRect(viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

// Both the old and the new row are repainted; touch ignores -1 on either side.
void TuiMenuBox::setHovered(int row) {
    const int old = hovered_;
    hovered_ = row;
    model_.touch(old);
    model_.touch(row);
}

// Any pointer movement ends keyboard mode and so removes the focus outline. Moves within the same
// row return early, so a submenu is not closed and reopened on every move. On reaching a new row,
// deeper levels close. An enabled row with subitems opens its submenu beside it; any other row, or
// a spot with no row, takes activation and focus back to this level so keys act here.
void TuiMenuBox::PointerMove(const QPoint& pos) {
    keyboardActive_ = false;
    const int row = ItemByPoint(pos.x(), pos.y());
    if (row == hovered_)
        return;
    setHovered(row);
    if (!items_)
        return;
    menu_->CloseLevelsAbove(*items_);
    if (row >= 0 && items_->Items(row).HasSubItems() && items_->Items(row).Enabled) {
        menu_->ShowSubLevel(items_->Items(row).SubItems(), RowOnScreen(row));
    } else {
        window()->activateWindow();
        setFocus(Qt::MouseFocusReason);
    }
}

// Only the left button counts, and a press on no row changes nothing. The pressed row also becomes
// the current row.
void TuiMenuBox::PointerPress(const QPoint& pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton)
        return;
    const int row = ItemByPoint(pos.x(), pos.y());
    if (row < 0)
        return;
    pressed_ = row;
    SetItemIndex(row);
    model_.touch(row);
}

// Every left release clears the pressed look. A click runs only when the release lands on the
// pressed row, that row has no subitems, and the level's current row is enabled. The collection is
// read into a local before the menu closes. ResetItemIndexesExcept clears the current row of every
// other level but keeps this one, so ItemIndex still names the clicked row.
void TuiMenuBox::PointerRelease(const QPoint& pos, Qt::MouseButton button) {
    if (button != Qt::LeftButton)
        return;
    const int wasPressed = pressed_;
    pressed_ = -1;
    model_.touch(wasPressed);
    const int row = ItemByPoint(pos.x(), pos.y());
    if (row < 0 || !items_ || row >= items_->Count() || items_->Items(row).HasSubItems())
        return;
    // Let the pressed look and pending paints settle before the levels go.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    TuiMenuItemsEx* items = items_;
    menu_->CloseMenu();
    menu_->ResetItemIndexesExcept(*items);
    if (row == wasPressed && items->ItemIndex() >= 0 && items->ItemIndex() < items->Count() &&
        items->Items(items->ItemIndex()).Enabled)
        menu_->RunItemClick(items->Items(items->ItemIndex()));
}

void TuiMenuBox::PointerLeave() {
    if (hovered_ >= 0)
        setHovered(-1);
}

// Disabled, missing or out-of-range rows do nothing. A row with subitems opens its submenu, makes
// that level's first row current if it has none, and gives that level the keyboard. Any other row
// closes the whole menu, clears the current row of every other level and runs the item.
void TuiMenuBox::activateRow(int row) {
    if (!items_ || row < 0 || row >= items_->Count() || !items_->Items(row).Enabled)
        return;
    TuiMenuItemEx& item = items_->Items(row);
    if (item.HasSubItems()) {
        menu_->CloseLevelsAbove(*items_);
        TuiMenuItemsEx& sub = item.SubItems();
        menu_->ShowSubLevel(sub, RowOnScreen(row));
        if (TuiMenuBox* subBox = sub.Box()) {
            if (subBox->ItemIndex() < 0)
                subBox->SetItemIndex(0);
            subBox->keyboardActive_ = true;
            subBox->setFocus(Qt::PopupFocusReason);
        }
        return;
    }
    TuiMenuItemsEx* items = items_;
    menu_->CloseMenu();
    menu_->ResetItemIndexesExcept(*items);
    menu_->RunItemClick(item);
}

// Presses are not handled here: the global position goes to the menu, which picks the open level
// under the pointer, and that may be another popup.
void TuiMenuBox::mousePressEvent(QMouseEvent* event) {
    menu_->RoutePointer(TuiMenuEx::Pointer::Press, event->globalPosition().toPoint(),
                        event->button());
    event->accept();
}

void TuiMenuBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click counts as another press.
    mousePressEvent(event);
}

void TuiMenuBox::mouseMoveEvent(QMouseEvent* event) {
    menu_->RoutePointer(TuiMenuEx::Pointer::Move, event->globalPosition().toPoint(), Qt::NoButton);
    event->accept();
}

void TuiMenuBox::mouseReleaseEvent(QMouseEvent* event) {
    menu_->RoutePointer(TuiMenuEx::Pointer::Release, event->globalPosition().toPoint(),
                        event->button());
    event->accept();
}

// Columns() is 1, so Up and Down move by one row and End goes to the last row. Every target is
// clamped to the rows before use: Left on row 0 gives -1 and stays at 0, and Down or Up with no
// current row gives 0. On row 2 of 5, Down gives 3 and End gives 4.
void TuiMenuBox::keyPressEvent(QKeyEvent* event) {
    const int count = Count();
    const int columns = Columns();
    int target = itemIndex_;
    switch (event->key()) {
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - columns;
        break;
    case Qt::Key_Left:
        target = itemIndex_ - 1;
        break;
    case Qt::Key_Right:
        target = itemIndex_ + 1;
        break;
    case Qt::Key_Up:
        target = itemIndex_ < 0 ? 0 : itemIndex_ - columns;
        break;
    case Qt::Key_Down:
        target = itemIndex_ + columns;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter picks nothing in this menu.
        event->accept();
        return;
    case Qt::Key_Space:
        keyboardActive_ = true;
        activateRow(itemIndex_);
        event->accept();
        return;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore(); // the popup closes on Escape
        return;
    default: {
        // Other keys jump to the first row whose caption starts with the typed character, compared
        // in upper case, so typing o on rows Open and Options always selects Open. Non-printing
        // keys and space go on to the parent.
        const QString text = event->text();
        if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()) {
            event->ignore();
            return;
        }
        const QString wanted = text.left(1).toUpper();
        // -2 marks no match. It is kept apart from -1, which would be clamped to row 0, and an
        // unmatched letter is accepted without moving anything.
        target = -2;
        for (int i = 0; i < count; ++i) {
            if (model_.rows()[size_t(i)].Text.toUpper().startsWith(wanted)) {
                target = i;
                break;
            }
        }
        if (target == -2) {
            event->accept();
            return;
        }
        break;
    }
    }
    event->accept();
    if (count == 0)
        return;
    // Keyboard mode is set before SetItemIndex so the outline appears on the new row, and the
    // viewport is repainted to draw it.
    keyboardActive_ = true;
    SetItemIndex(std::clamp(target, 0, count - 1));
    viewport()->update();
}

void TuiMenuBox::focusOutEvent(QFocusEvent* event) {
    // The delegate draws the focus outline only while the list has focus, so the viewport is
    // repainted to remove it.
    QListView::focusOutEvent(event);
    viewport()->update();
}

// ---------------------------------------------------------------- popup

TuiMenuPopup::TuiMenuPopup(TuiMenuEx* menu, TuiMenuItemsEx* items, QWidget* parent)
    : velkoran::skin::Popup(parent), menu_(menu), items_(items),
      box_(new TuiMenuBox(menu, nullptr)) {
    setObjectName(QStringLiteral("TuiMenuPopup"));
    setMouseTracking(true);
    setContent(box_);
    layout()->setContentsMargins(0, 0, 0, 0);
    // Focus given to the popup goes to the list, which handles the keys.
    setFocusProxy(box_);
    box_->SetMenuItems(items);
    // When the kit's popup reports closed, the hover is cleared so no row stays lit next time. The
    // menu then drops this level, and the levels inside it, from its open levels.
    connect(this, &velkoran::skin::Popup::closed, this, [this] {
        box_->PointerLeave();
        menu_->LevelHidden(items_);
    });
}

// The built-in look uses the same gradient as normal rows plus a 1-pixel border. The custom look
// fills BGFill over the whole popup, then draws BGImage inside BGMargins, or the BGResource
// picture when there is no image.
void TuiMenuPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TMenuParams& params = menu_->Parameters();
    if (!menu_->UseCustomMenuParams) {
        painter.fillRect(rect(), builtinNormal());
        painter.setPen(QColor(0, 0, 0, 60));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    painter.fillRect(rect(), params.BGFill);
    const QRect inner = rect().marginsRemoved(params.BGMargins);
    if (!params.BGImage.isNull())
        painter.drawPixmap(inner, params.BGImage);
    else if (!params.BGResource.isEmpty())
        velkoran::skin::paintPicture(painter, inner, params.BGResource);
}

// Presses on the popup outside the list go the same way as the list's, so a press that hits no
// open level closes the menu.
void TuiMenuPopup::mousePressEvent(QMouseEvent* event) {
    menu_->RoutePointer(TuiMenuEx::Pointer::Press, event->globalPosition().toPoint(),
                        event->button());
    event->accept();
}

void TuiMenuPopup::mouseMoveEvent(QMouseEvent* event) {
    menu_->RoutePointer(TuiMenuEx::Pointer::Move, event->globalPosition().toPoint(), Qt::NoButton);
    event->accept();
}

void TuiMenuPopup::mouseReleaseEvent(QMouseEvent* event) {
    menu_->RoutePointer(TuiMenuEx::Pointer::Release, event->globalPosition().toPoint(),
                        event->button());
    event->accept();
}
