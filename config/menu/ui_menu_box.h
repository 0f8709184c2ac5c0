// One level of the skinned menu on screen: its popup, its list of rows and
// the rows' model.
#pragma once

#include "skin/popup.h"

#include <QAbstractListModel>
#include <QListView>
#include <QString>

#include <vector>

class TuiMenuEx;
class TuiMenuItemsEx;

// One row of a level.
struct TuiMenuBoxItem {
    bool IsChecked = false;
    bool IsSelected = false;
    bool IsExtender = false; // the item has subitems
    bool Enabled = true;
    quint32 ItemID = 0;
    QString Text; // the caption, translated
    QString Hint;
    int Height = 0;
};

// The rows of a level as an item model (display text, hint, accessible
// text), so that the list and screen readers see them.
class TuiMenuModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<TuiMenuBoxItem>& rows() const { return rows_; }
    TuiMenuBoxItem* row(int index);
    // Takes new row contents: rows are added or removed to match, changed
    // rows are reported.
    void setRows(std::vector<TuiMenuBoxItem> rows);
    // Reports row `index` as changed (after its flags changed).
    void touch(int index);

private:
    std::vector<TuiMenuBoxItem> rows_;
};

// The list of one level. It never takes the pointer events itself: the menu
// routes them (by screen position) to the level under the pointer, so that
// hovering and releasing work across the open levels.
class TuiMenuBox : public QListView {
    Q_OBJECT
public:
    explicit TuiMenuBox(TuiMenuEx* menu, QWidget* parent = nullptr);

    void SetMenuItems(TuiMenuItemsEx* items);
    TuiMenuItemsEx* MenuItems() const { return items_; }
    TuiMenuModel& Model() { return model_; }

    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);
    int Columns() const { return 1; }
    int ItemWidth = 0;
    bool ShowCheckBox = true;
    bool ShowSelectedState = true;

    // The row at (x, y) of the list, or -1.
    int ItemByPoint(int x, int y) const;
    TuiMenuBoxItem* ItemByIndex(int index);
    bool Selected(int index) const;
    int Count() const;
    void Clear();
    void SelectAll();
    void ClearSelection();
    void SelectRange(int first, int last);

    int HoveredRow() const { return hovered_; }
    int PressedRow() const { return pressed_; }
    // The keyboard moved the selection since the pointer last moved: the
    // selected row is outlined.
    bool KeyboardActive() const { return keyboardActive_; }

    // Pointer events in list coordinates, routed here by the menu.
    void PointerMove(const QPoint& pos);
    void PointerPress(const QPoint& pos, Qt::MouseButton button);
    void PointerRelease(const QPoint& pos, Qt::MouseButton button);
    void PointerLeave();

    // The row's rectangle on screen.
    QRect RowOnScreen(int row) const;

signals:
    void itemIndexChanged(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHovered(int row);
    void activateRow(int row);

    TuiMenuEx* menu_;
    TuiMenuItemsEx* items_ = nullptr;
    TuiMenuModel model_;
    int itemIndex_ = -1;
    int hovered_ = -1;
    int pressed_ = -1;
    bool keyboardActive_ = false;
};

// The popup of one level: the kit's popup with the level's background; the
// pointer events that reach it (from anywhere on screen while it is the
// innermost open level) go to the menu.
class TuiMenuPopup : public velkoran::skin::Popup {
    Q_OBJECT
public:
    TuiMenuPopup(TuiMenuEx* menu, TuiMenuItemsEx* items, QWidget* parent);

    TuiMenuBox* Box() const { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TuiMenuEx* menu_;
    TuiMenuItemsEx* items_;
    TuiMenuBox* box_;
};
