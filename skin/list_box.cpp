/*
 * ListBox shows one model column with single-row selection and no editing. A private delegate
 * gives every row the height from rowHeight(). setModel forwards the selection model's current-row
 * changes as plain row numbers. A left-click release on a row or Enter/Return on the current row
 * reports rowActivated. Rows are counted under rootIndex().
 */
#include "skin/list_box.h"

#include "skin/style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace velkoran::skin {

namespace {

// Rows of one height, set by the list box.
class RowDelegate : public QStyledItemDelegate {
public:
    // The delegate is parented to the list so the list frees it; a QObject parent must be
    // non-const, hence the cast.
    RowDelegate(const ListBox* list)
        : QStyledItemDelegate(const_cast<ListBox*>(list)), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The width still comes from the base measurement; only the height is forced.
        size.setHeight(list_->rowHeight());
        return size;
    }

private:
    const ListBox* list_;
};

} // namespace

ListBox::ListBox(QWidget* parent) : QListView(parent) {
    ensureResources();
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new RowDelegate(this));
}

void ListBox::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    // Connects to the selection model that exists once the base call has installed the model; an
    // invalid current index is sent as -1.
    if (QItemSelectionModel* selection = selectionModel()) {
        connect(selection, &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    emit currentRowChanged(current.isValid() ? current.row() : -1);
                });
    }
}

int ListBox::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int ListBox::currentRow() const {
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void ListBox::setCurrentRow(int row) {
    if (!model())
        return;
    // A row out of range, such as 5 in a list of 5, clears both the current row and the selection,
    // so currentRow() then returns -1.
    if (row < 0 || row >= rowCount()) {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void ListBox::setRowHeight(int height) {
    // Heights below 1, such as 0, become 1.
    rowHeight_ = std::max(1, height);
    // Uniform rows are measured once: make the view measure again.
    doItemsLayout();
}

int ListBox::rowAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        // Enter is consumed even with no current row, so it never reaches the base view;
        // auto-repeated presses from a held key go to the base instead.
        event->accept();
        if (currentRow() >= 0)
            emit rowActivated(currentRow());
        return;
    }
    QListView::keyPressEvent(event);
}

void ListBox::mouseReleaseEvent(QMouseEvent* event) {
    // The base runs first so the selection and current row are up to date before rowActivated; a
    // release over empty space gives -1 and no signal.
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position().toPoint());
    if (row >= 0)
        emit rowActivated(row);
}

} // namespace velkoran::skin
