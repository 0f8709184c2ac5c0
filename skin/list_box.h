// A skinned list on an item model.
#pragma once

#include <QListView>

namespace velkoran::skin {

// A one-column list of the rows of a model (setModel; the view does not own
// it). A click on a row or Enter/Return on the current row reports
// rowActivated(row); the current row is reported by currentRowChanged(row)
// (-1: none). Up/Down/Home/End/PageUp/PageDown move the current row.
// Screen readers see a list with the rows' display texts.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    int rowCount() const;
    int currentRow() const;
    void setCurrentRow(int row);

    // Height of every row in logical pixels (default 24).
    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height);

    // The row at `pos` (viewport coordinates), or -1.
    int rowAt(const QPoint& pos) const;

signals:
    void rowActivated(int row);
    void currentRowChanged(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int rowHeight_ = 24;
};

} // namespace velkoran::skin
