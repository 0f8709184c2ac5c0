// The skinned cascading popup menu: an item tree numbered by position, shown
// level by level in popups of the skin kit.
#pragma once

#include "config/menu/function_manager.h"
#include "skin/popup.h"

#include <QBrush>
#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class TuiMenuBox;
class TuiMenuEx;
class TuiMenuItemEx;
class TuiMenuItemsEx;
class TuiMenuPopup;

// OnClick of one item: (item, click data, size of the data).
using TuiMenuItemExEvent =
    std::function<void(TuiMenuItemEx* sender, void* bufferPointer, int size)>;
// OnItemsClick of the menu: (menu, item name, item ID, click data, size).
using TuiMenuItemsExEvent = std::function<void(TuiMenuEx* sender, const QString& menuItemName,
                                               quint32 menuItemId, void* bufferPointer, int size)>;

// The look of a menu when UseCustomMenuParams is on. Fills are brushes, so a
// gradient in object mode spreads over each row.
struct TMenuParams {
    QBrush BGFill{Qt::black};
    QBrush ItemNormalFill{Qt::black};
    QBrush ItemOverFill{Qt::black};
    QBrush ItemDownFill{Qt::black};
    QBrush ItemCheckFill{Qt::black};
    QBrush ItemExtenderFill{Qt::black};
    QBrush ItemFontFill{Qt::black};
    QFont ItemFont = defaultItemFont();
    double ItemHeight = 30;
    int ItemWidth = 0;
    bool ItemShowCheck = true;
    bool ItemAutoSize = true;
    QPixmap ItemCheckImage;
    bool MenuShowCheckbox = false;
    bool MenuShowSelectedState = true;
    bool MenuShowSelectedCheckMark = true;
    QPixmap BGImage;
    QMargins BGMargins;
    QString BGResource; // a picture of the kit or a resource path, drawn like BGImage

    static QFont defaultItemFont();
};

// One menu item. Items are created by their collection (Add) and live as long
// as it holds them.
class TuiMenuItemEx {
public:
    explicit TuiMenuItemEx(TuiMenuItemsEx* collection);
    ~TuiMenuItemEx();
    TuiMenuItemEx(const TuiMenuItemEx&) = delete;
    TuiMenuItemEx& operator=(const TuiMenuItemEx&) = delete;

    QString Name;
    QString Caption;
    QString Hint;
    QString Data;
    QString Description;
    QString ShortDescription;
    QPixmap Bitmap;
    QPixmap BitmapOver;
    QPixmap BitmapDown;
    TuiMenuItemExEvent OnClick;
    bool Enabled = true;
    bool Visible = true;
    bool RadioItem = false;
    bool Default = false;
    bool Checked = false;
    int ShortCut = 0;
    int ImageIndex = -1;
    // Height of this item's row; 0: the row height of its level.
    double ItemHeight = 0;
    bool IsSelected = false;

    // P x 100 + N for the N-th name of a subitem of the item with ID P; N for
    // a top-level item (N from the "Item%d" name given when it was added).
    quint32 ItemID() const { return itemId_; }
    TuiMenuItemsEx& SubItems() { return *subItems_; }
    const TuiMenuItemsEx& SubItems() const { return *subItems_; }
    bool HasSubItems() const;
    TuiMenuItemsEx* Collection() const { return collection_; }
    TuiMenuEx* RootMenu() const;
    int Index() const;

    // Copies the properties and the subitems of `other` (names, IDs and the
    // click event come along).
    void Assign(const TuiMenuItemEx& other);

private:
    friend class TuiMenuItemsEx;
    TuiMenuItemsEx* collection_;
    std::unique_ptr<TuiMenuItemsEx> subItems_;
    quint32 itemId_ = 0;
};

// The items of one level: the menu's top level or the subitems of an item.
// Once the level has been shown it also holds its popup and list.
class TuiMenuItemsEx {
public:
    TuiMenuItemsEx(TuiMenuEx* rootMenu, TuiMenuItemEx* ownerItem);
    ~TuiMenuItemsEx();
    TuiMenuItemsEx(const TuiMenuItemsEx&) = delete;
    TuiMenuItemsEx& operator=(const TuiMenuItemsEx&) = delete;

    // Adds an item at the end, named "Item%d" with the smallest free N of
    // this collection (names compared without regard to case); its ID comes
    // from N.
    TuiMenuItemEx& Add();
    TuiMenuItemEx& Add(const QString& caption);
    void Delete(int index);
    void Clear();
    int Count() const { return int(items_.size()); }
    TuiMenuItemEx& Items(int index) { return *items_.at(size_t(index)); }
    const TuiMenuItemEx& Items(int index) const { return *items_.at(size_t(index)); }
    TuiMenuItemEx& operator[](int index) { return Items(index); }
    TuiMenuItemEx* FindByID(quint32 id);
    // Replaces the items by copies of those of `other`.
    void Assign(const TuiMenuItemsEx& other);

    TuiMenuEx* RootMenu() const { return rootMenu_; }
    TuiMenuItemEx* OwnerItem() const { return ownerItem_; }
    // Depth of the level: 0 for the top level.
    int Level() const;

    int ItemIndex() const { return itemIndex_; }
    // Selects a row (-1: none); the open list follows.
    void SetItemIndex(int index);

    bool AutoSize = true;
    QFont DefaultFont = defaultRowFont();
    QBrush DefaultFontFill{Qt::black};
    int MaxWidth() const { return maxWidth_; }

    // When `width` exceeds the widest width so far, keeps it and gives the
    // popup that width.
    void ItemSetMaxSize(int width);
    void SetItemCheckedState(int itemIndex, bool state);
    // Refreshes the rows of an open level.
    void UpdateMenuState();

    TuiMenuPopup* Popup() const;
    TuiMenuBox* Box() const;
    bool IsOpen() const;

    static QFont defaultRowFont();

private:
    friend class TuiMenuEx;
    friend class TuiMenuBox;
    void setItemIndexFromBox(int index) { itemIndex_ = index; }
    quint32 idForNumber(int number) const;

    TuiMenuEx* rootMenu_;
    TuiMenuItemEx* ownerItem_;
    std::vector<std::unique_ptr<TuiMenuItemEx>> items_;
    int itemIndex_ = -1;
    int maxWidth_ = 0;
    QPointer<TuiMenuPopup> popup_;
};

// The menu component. Show it beside a control with ShowMainMenu; a click on
// a leaf row reports the item through its OnClick or the menu's OnItemsClick
// (and the signal itemClicked). Levels open on hover; keys move the selected
// row (first letter, Home, End, arrows), Space picks the selected row (a
// leaf is reported, a row with subitems opens them), Escape closes the
// innermost level. Enter does nothing.
class TuiMenuEx : public QObject {
    Q_OBJECT
public:
    using Placement = velkoran::skin::Popup::Placement;

    explicit TuiMenuEx(QObject* parent = nullptr);
    ~TuiMenuEx() override;

    TuiMenuItemsEx& Items() { return *items_; }
    const TuiMenuItemsEx& Items() const { return *items_; }
    void SetItems(const TuiMenuItemsEx& items) { items_->Assign(items); }
    TMenuParams& Parameters() { return parameters_; }
    const TMenuParams& Parameters() const { return parameters_; }

    bool UseCustomMenuParams = false;
    QPointer<TuiFunctionManager> FunctionManager;
    int FunctionItemIndex = 0;
    TuiMenuItemsExEvent OnItemsClick;
    // A value kept for the caller; showing the menu does not read it.
    quint32 SelectionID = 0;

    // Shows the top level beside `target` (a control of the window the menu
    // belongs to).
    void ShowMainMenu(QWidget* target, Placement placement);
    // Stores `selectedMenuId` as the program's selected menu ID first: rows
    // with that ID are selected when their level is built.
    void ShowMainMenu(qint64 selectedMenuId, QWidget* target, Placement placement);
    // Shows the top level with its top-left corner at `globalPos` (the mouse,
    // for a context menu), kept within the screen; the window of `owner`
    // becomes the popup parent.
    void PopupAt(QWidget* owner, const QPoint& globalPos);

    // The selected menu ID shared by all menus of the program (initially 0).
    static qint64 SelectedMenuID();
    static void SetSelectedMenuID(qint64 id);

    // Closes every open level.
    void CloseMenu();
    bool IsOpen() const { return !openLevels_.empty(); }
    // The open levels, top level first.
    const std::vector<TuiMenuItemsEx*>& OpenLevels() const { return openLevels_; }
    // The window in which the menu was last shown (parent of its popups).
    QWidget* PopupParent() const { return popupParent_; }

    // Height of a row of this menu that does not set its own.
    int RowHeight() const;

signals:
    // A level was shown (0: the top level).
    void levelShown(int level);
    // The last open level was closed.
    void menuClosed();
    // A leaf item was clicked (after its event ran).
    void itemClicked(const QString& name, quint32 id);

private:
    friend class TuiMenuBox;
    friend class TuiMenuPopup;
    friend class TuiMenuItemsEx;

    void BuildLevel(TuiMenuItemsEx& level);
    void ShowLevel(TuiMenuItemsEx& level, QWidget* target, Placement placement);
    void ShowSubLevel(TuiMenuItemsEx& level, const QRect& rowOnScreen);
    // Opens a built level at a screen position (already placed).
    void OpenLevelAt(TuiMenuItemsEx& level, const QPoint& at, bool takeFocus);
    void CloseLevelsAbove(const TuiMenuItemsEx& level);
    void LevelHidden(TuiMenuItemsEx* level);
    void ResetItemIndexesExcept(const TuiMenuItemsEx& keep);
    void RunItemClick(TuiMenuItemEx& item);
    // Pointer events of any level: the level under the pointer handles them.
    enum class Pointer { Move, Press, Release };
    void RoutePointer(Pointer kind, const QPoint& globalPos, Qt::MouseButton button);
    TuiMenuItemsEx* LevelAt(const QPoint& globalPos) const;

    std::unique_ptr<TuiMenuItemsEx> items_;
    TMenuParams parameters_;
    std::vector<TuiMenuItemsEx*> openLevels_;
    QPointer<QWidget> popupParent_;
    bool closing_ = false;
};
