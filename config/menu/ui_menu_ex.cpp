/*
 * Holds a menu as a tree of item collections and opens it as stacked popup levels. Each
 * TuiMenuItemEx owns a TuiMenuItemsEx of subitems, and each collection owns its items and, once
 * shown, a TuiMenuPopup. TuiMenuEx owns the top collection and keeps openLevels_, a stack of open
 * collections from outermost to innermost. Showing a level first runs BuildLevel, which turns the
 * items into box rows and sizes the popup, then pushes the level and shows it. Closing pops levels
 * innermost first, and a chosen item runs through RunItemClick after the menu has closed.
 */
#include "config/menu/ui_menu_ex.h"

#include "config/menu/item_names.h"

#include "config/menu/function_manager.h"
#include "config/menu/ui_menu_box.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// One value for all menus of the program, as the callers expect: the item
// chosen last in any menu is the one shown selected next time.
qint64 gSelectedMenuId = 0;

// Captions are translated in the TuiMenuEx context, the same context the box uses for its
// accessible name.
QString translatedCaption(const QString& caption) {
    return QCoreApplication::translate("TuiMenuEx", caption.toUtf8().constData());
}

} // namespace

QFont TMenuParams::defaultItemFont() {
    QFont font;
    font.setPixelSize(13);
    return font;
}

// ---------------------------------------------------------------- items

TuiMenuItemEx::TuiMenuItemEx(TuiMenuItemsEx* collection)
    : collection_(collection),
      subItems_(std::make_unique<TuiMenuItemsEx>(collection->RootMenu(), this)) {}

TuiMenuItemEx::~TuiMenuItemEx() = default;

// Every item owns a subitem collection from construction, possibly empty, so having subitems means
// that collection is not empty.
bool TuiMenuItemEx::HasSubItems() const {
    return subItems_->Count() > 0;
}

TuiMenuEx* TuiMenuItemEx::RootMenu() const {
    return collection_->RootMenu();
}

// Searches the owning collection for this item's address; the result is -1 if the item is not
// there.
int TuiMenuItemEx::Index() const {
    for (int i = 0; i < collection_->Count(); ++i) {
        if (&collection_->Items(i) == this)
            return i;
    }
    return -1;
}

// Copies every field, including the ID, and copies the subitems recursively, but keeps this item's
// own collection. The copied subitems are new items owned by this item's subitem collection.
void TuiMenuItemEx::Assign(const TuiMenuItemEx& other) {
    if (&other == this)
        return;
    Name = other.Name;
    Caption = other.Caption;
    Hint = other.Hint;
    Data = other.Data;
    Description = other.Description;
    ShortDescription = other.ShortDescription;
    Bitmap = other.Bitmap;
    BitmapOver = other.BitmapOver;
    BitmapDown = other.BitmapDown;
    OnClick = other.OnClick;
    Enabled = other.Enabled;
    Visible = other.Visible;
    RadioItem = other.RadioItem;
    Default = other.Default;
    Checked = other.Checked;
    ShortCut = other.ShortCut;
    ImageIndex = other.ImageIndex;
    ItemHeight = other.ItemHeight;
    itemId_ = other.itemId_;
    subItems_->Assign(other.SubItems());
}

TuiMenuItemsEx::TuiMenuItemsEx(TuiMenuEx* rootMenu, TuiMenuItemEx* ownerItem)
    : rootMenu_(rootMenu), ownerItem_(ownerItem) {}

TuiMenuItemsEx::~TuiMenuItemsEx() {
    // Subitems go first, so no open level outlives its parent's popup.
    items_.clear();
    // LevelHidden drops this level from the open stack, unless the menu is closing, before the
    // popup is deleted.
    if (rootMenu_)
        rootMenu_->LevelHidden(this);
    delete popup_.data();
}

// Top-level numbers are used as IDs unchanged. A subitem's ID is its owner's ID times 100 plus its
// number: the second subitem of item 3 gets 302, and the fourth subitem of that one gets 30204.
quint32 TuiMenuItemsEx::idForNumber(int number) const {
    if (!ownerItem_)
        return quint32(number);
    return ownerItem_->ItemID() * 100u + quint32(number);
}

// The new item gets its number from FirstFreeItemNumber, a Name of Item followed by that number,
// and the ID from idForNumber; it is appended at the end.
TuiMenuItemEx& TuiMenuItemsEx::Add() {
    const int number = velkoran::menu::FirstFreeItemNumber(items_);
    auto item = std::make_unique<TuiMenuItemEx>(this);
    item->Name = QStringLiteral("Item%1").arg(number);
    item->itemId_ = idForNumber(number);
    items_.push_back(std::move(item));
    return *items_.back();
}

TuiMenuItemEx& TuiMenuItemsEx::Add(const QString& caption) {
    auto& item = Add();
    item.Caption = caption;
    return item;
}

// Out-of-range indexes are ignored. The current index becomes -1 only when it now lies past the
// last item; otherwise it keeps its value.
void TuiMenuItemsEx::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    items_.erase(items_.begin() + index);
    if (itemIndex_ >= Count())
        itemIndex_ = -1;
}

void TuiMenuItemsEx::Clear() {
    items_.clear();
    itemIndex_ = -1;
}

// Searches depth-first: each item is checked before its subitems, and the first match in that
// order wins.
TuiMenuItemEx* TuiMenuItemsEx::FindByID(quint32 id) {
    for (auto& item : items_) {
        if (item->ItemID() == id)
            return item.get();
        if (auto* found = item->SubItems().FindByID(id))
            return found;
    }
    return nullptr;
}

// Replaces all items with copies of the other collection's items and copies AutoSize and the
// default font and fill. The popup is not copied, and Clear leaves the current index at -1.
void TuiMenuItemsEx::Assign(const TuiMenuItemsEx& other) {
    if (&other == this)
        return;
    Clear();
    for (const auto& source : other.items_) {
        auto item = std::make_unique<TuiMenuItemEx>(this);
        item->Assign(*source);
        items_.push_back(std::move(item));
    }
    AutoSize = other.AutoSize;
    DefaultFont = other.DefaultFont;
    DefaultFontFill = other.DefaultFontFill;
}

// Counts owner items up to the top: the top collection is level 0 and its items' subitems are
// level 1.
int TuiMenuItemsEx::Level() const {
    int level = 0;
    for (auto* owner = ownerItem_; owner; owner = owner->Collection()->OwnerItem())
        ++level;
    return level;
}

// Out-of-range indexes become -1, and the open box, if any, is updated before the collection's own
// index.
void TuiMenuItemsEx::SetItemIndex(int index) {
    if (index < -1 || index >= Count())
        index = -1;
    if (auto* box = Box())
        box->SetItemIndex(index);
    itemIndex_ = index;
}

// The width only ever grows. Narrower widths are ignored, and a wider one also widens an existing
// popup, keeping its height.
void TuiMenuItemsEx::ItemSetMaxSize(int width) {
    if (width <= maxWidth_)
        return;
    maxWidth_ = width;
    if (popup_)
        popup_->resize(width, popup_->height());
}

void TuiMenuItemsEx::SetItemCheckedState(int itemIndex, bool state) {
    if (itemIndex >= 0 && itemIndex < Count())
        Items(itemIndex).Checked = state;
}

// Rows are rebuilt only while the level is showing; a closed level picks up changes the next time
// it is built.
void TuiMenuItemsEx::UpdateMenuState() {
    if (IsOpen() && rootMenu_)
        rootMenu_->BuildLevel(*this);
}

TuiMenuPopup* TuiMenuItemsEx::Popup() const {
    return popup_.data();
}

TuiMenuBox* TuiMenuItemsEx::Box() const {
    return popup_ ? popup_->Box() : nullptr;
}

bool TuiMenuItemsEx::IsOpen() const {
    return popup_ && popup_->isVisible();
}

QFont TuiMenuItemsEx::defaultRowFont() {
    QFont font(QStringLiteral("楷体_GB2312"));
    font.setPixelSize(18);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

// ---------------------------------------------------------------- menu

TuiMenuEx::TuiMenuEx(QObject* parent)
    : QObject(parent), items_(std::make_unique<TuiMenuItemsEx>(this, nullptr)) {}

// closing_ makes LevelHidden calls from collections being destroyed return at once. The open stack
// is emptied before the items it points into are destroyed.
TuiMenuEx::~TuiMenuEx() {
    closing_ = true;
    openLevels_.clear();
    items_.reset();
}

qint64 TuiMenuEx::SelectedMenuID() {
    return gSelectedMenuId;
}

void TuiMenuEx::SetSelectedMenuID(qint64 id) {
    gSelectedMenuId = id;
}

// Built-in rows are 40 pixels. Custom ones round ItemHeight to the nearest pixel with a floor of
// 20: 24.4 gives 24 and 12 gives 20.
int TuiMenuEx::RowHeight() const {
    if (!UseCustomMenuParams)
        return 40;
    return std::max(20, int(parameters_.ItemHeight + 0.5));
}

// Closes whatever is open, then makes the target's window the parent of popups built from now on.
void TuiMenuEx::ShowMainMenu(QWidget* target, Placement placement) {
    if (!target)
        return;
    CloseMenu();
    QWidget* window = target->window();
    if (popupParent_ != window)
        popupParent_ = window;
    ShowLevel(*items_, target, placement);
}

void TuiMenuEx::ShowMainMenu(qint64 selectedMenuId, QWidget* target, Placement placement) {
    SetSelectedMenuID(selectedMenuId);
    ShowMainMenu(target, placement);
}

// Places the top level at a screen point, clamped so the whole popup stays in the available area
// of the owner's screen. With an area from x 0 to 1919 and a popup 200 wide, x 1850 becomes 1720.
// A popup larger than the area is placed at the area's left or top edge.
void TuiMenuEx::PopupAt(QWidget* owner, const QPoint& globalPos) {
    if (!owner)
        return;
    CloseMenu();
    popupParent_ = owner->window();
    BuildLevel(*items_);
    const QSize size = items_->popup_->size();
    QPoint at = globalPos;
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), area.top(),
                           std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    OpenLevelAt(*items_, at, true);
}

// Creates the popup on first use, or moves it to the current popupParent_ when the menu is now
// shown over another window. Rows are rebuilt from the items on every call.
void TuiMenuEx::BuildLevel(TuiMenuItemsEx& level) {
    const int rowHeight = RowHeight();
    if (!level.popup_) {
        level.popup_ = new TuiMenuPopup(this, &level, popupParent_);
        level.popup_->resize(100, 0);
    } else if (level.popup_->parentWidget() != popupParent_.data()) {
        level.popup_->setParent(popupParent_, level.popup_->windowFlags());
    }
    TuiMenuPopup* popup = level.popup_;
    TuiMenuBox* box = popup->Box();
    box->ShowCheckBox = UseCustomMenuParams ? parameters_.MenuShowCheckbox : true;
    box->ShowSelectedState = UseCustomMenuParams ? parameters_.MenuShowSelectedState : true;
    box->ItemWidth = UseCustomMenuParams ? parameters_.ItemWidth : 0;

    std::vector<TuiMenuBoxItem> rows;
    rows.reserve(size_t(level.Count()));
    const qint64 selectedId = gSelectedMenuId;
    int selectedRow = -1;
    for (int i = 0; i < level.Count(); ++i) {
        const auto& item = level.Items(i);
        TuiMenuBoxItem row;
        // An item's own ItemHeight, rounded and at least 1, overrides the menu's row height; 0
        // means RowHeight is used.
        row.Height = item.ItemHeight != 0 ? std::max(1, int(item.ItemHeight + 0.5)) : rowHeight;
        row.IsChecked = item.Checked;
        row.IsSelected = item.IsSelected;
        row.Text = translatedCaption(item.Caption);
        row.Hint = item.Hint;
        row.IsExtender = item.HasSubItems();
        row.ItemID = item.ItemID();
        row.Enabled = item.Enabled;
        // The shared selected ID picks the first row with an equal ID. IDs are 32-bit, so a value
        // with any bit set above the low 32 matches no row. A match overrides the level's own
        // current index.
        if (selectedRow < 0 && (selectedId >> 32) == 0 && quint32(selectedId) == item.ItemID())
            selectedRow = i;
        rows.push_back(std::move(row));
    }
    box->Model().setRows(std::move(rows));
    box->SetItemIndex(selectedRow >= 0 ? selectedRow : level.ItemIndex());

    const QMargins margins = UseCustomMenuParams ? parameters_.BGMargins : QMargins();
    // The bottom margin is left out of the layout but counted in the height below.
    popup->layout()->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);

    // Height is 5, plus both margins, plus every row's height: three 40-pixel rows with no margins
    // give 125. The result is capped at the screen's full height.
    int height = 5 + margins.top() + margins.bottom();
    for (const auto& row : box->Model().rows())
        height += row.Height;
    const QScreen* screen = popupParent_ && popupParent_->screen()
                                ? popupParent_->screen()
                                : QGuiApplication::primaryScreen();
    if (screen)
        height = std::min(height, screen->geometry().height());

    // Width is kept unless AutoSize is on and the popup is hidden. Then it is the pixel advance of
    // the caption with the most characters, plus 100 and the side margins, so an open popup keeps
    // its width while it is rebuilt.
    int width = popup->width();
    if (level.AutoSize) {
        QString widest;
        for (const auto& row : box->Model().rows()) {
            if (row.Text.size() > widest.size())
                widest = row.Text;
        }
        const QFont font = UseCustomMenuParams ? parameters_.ItemFont : level.DefaultFont;
        if (!popup->isVisible())
            width = QFontMetrics(font).horizontalAdvance(widest) + 100 + margins.left() +
                    margins.right();
    }
    if (popup->size() != QSize(width, height))
        popup->resize(width, height);
}

// The kit places the top level beside the target. The level is pushed before it is shown, so it is
// already on the stack when the popup appears.
void TuiMenuEx::ShowLevel(TuiMenuItemsEx& level, QWidget* target, Placement placement) {
    BuildLevel(level);
    TuiMenuPopup* popup = level.popup_;
    openLevels_.push_back(&level);
    // The kit's popup places the level beside its target, moved inward near
    // the right screen edge.
    popup->showBeside(target, placement);
    popup->Box()->setFocus(Qt::PopupFocusReason);
    emit levelShown(level.Level());
}

// A row at x 1700 and 200 wide, with a popup 220 wide on an area 1920 wide: 1700+200+220 reaches
// the edge, so the level opens at x 1700 and 20 pixels lower. The clamp then leaves it at 1700,
// since 1920-220 is 1700.
void TuiMenuEx::ShowSubLevel(TuiMenuItemsEx& level, const QRect& row) {
    BuildLevel(level);
    TuiMenuPopup* popup = level.popup_;
    // Beside the row, top edges aligned; near the right screen edge the level
    // moves left by the row's width and 20 pixels down, then stays on screen.
    QPoint at(row.left() + row.width(), row.top());
    const QScreen* screen = popupParent_ && popupParent_->screen()
                                ? popupParent_->screen()
                                : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (row.left() + row.width() + popup->width() >= area.left() + area.width())
            at += QPoint(-row.width(), 20);
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() + 1 - popup->width())));
        at.setY(std::clamp(at.y(), area.top(),
                           std::max(area.top(), area.bottom() + 1 - popup->height())));
    }
    OpenLevelAt(level, at, false);
}

// Takes a popup that is already built. Focus goes to the list only when asked, so a submenu opened
// by hovering leaves the keyboard with its parent until activateRow hands it over.
void TuiMenuEx::OpenLevelAt(TuiMenuItemsEx& level, const QPoint& at, bool takeFocus) {
    TuiMenuPopup* popup = level.popup_;
    openLevels_.push_back(&level);
    popup->move(at);
    emit popup->aboutToShow();
    popup->show();
    popup->raise();
    popup->activateWindow();
    if (takeFocus)
        popup->Box()->setFocus(Qt::PopupFocusReason);
    emit levelShown(level.Level());
}

// Stops at the given level and leaves it and every outer level open; if that level is not on the
// stack, every level closes. Each level is popped before its popup hides, so a LevelHidden call
// for it no longer finds it.
void TuiMenuEx::CloseLevelsAbove(const TuiMenuItemsEx& level) {
    // Innermost first, so each hidden popup hands the pointer back to its
    // parent level.
    while (!openLevels_.empty() && openLevels_.back() != &level) {
        TuiMenuItemsEx* top = openLevels_.back();
        openLevels_.pop_back();
        if (top->popup_)
            top->popup_->hide();
    }
}

// closing_ keeps LevelHidden away from the stack while it is being emptied. menuClosed is emitted
// once at the end, and not at all when nothing was open.
void TuiMenuEx::CloseMenu() {
    if (openLevels_.empty())
        return;
    closing_ = true;
    while (!openLevels_.empty()) {
        TuiMenuItemsEx* top = openLevels_.back();
        openLevels_.pop_back();
        if (top->popup_)
            top->popup_->hide();
    }
    closing_ = false;
    emit menuClosed();
}

// Levels that are not on the stack are ignored. The innermost remaining level gets the keyboard
// back; when no level remains, menuClosed fires.
void TuiMenuEx::LevelHidden(TuiMenuItemsEx* level) {
    if (closing_)
        return;
    const auto at = std::find(openLevels_.begin(), openLevels_.end(), level);
    if (at == openLevels_.end())
        return;
    // Closed from outside (Escape, a click elsewhere): the levels inside it
    // go too.
    std::vector<TuiMenuItemsEx*> inner(at + 1, openLevels_.end());
    openLevels_.erase(at, openLevels_.end());
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
        if ((*it)->popup_)
            (*it)->popup_->hide();
    }
    if (openLevels_.empty()) {
        emit menuClosed();
    } else if (auto* box = openLevels_.back()->Box()) {
        box->setFocus(Qt::PopupFocusReason);
    }
}

// Walks the whole item tree from the top collection and sets every level's current index to -1
// except keep's own. The subitem levels under keep are still reset.
void TuiMenuEx::ResetItemIndexesExcept(const TuiMenuItemsEx& keep) {
    std::function<void(TuiMenuItemsEx&)> reset = [&](TuiMenuItemsEx& level) {
        if (&level != &keep)
            level.SetItemIndex(-1);
        for (int i = 0; i < level.Count(); ++i)
            reset(level.Items(i).SubItems());
    };
    reset(*items_);
}

// The buffer and its size come from the FunctionManager item at FunctionItemIndex when both are
// set and in range; otherwise they are null and 0. The item's own OnClick comes before the
// menu-wide OnItemsClick. itemClicked fires in either case, with the name and ID read before the
// callback ran.
void TuiMenuEx::RunItemClick(TuiMenuItemEx& item) {
    void* buffer = nullptr;
    int size = 0;
    if (FunctionManager && FunctionItemIndex >= 0 &&
        FunctionItemIndex < FunctionManager->Items().Count()) {
        auto& function = FunctionManager->Items().Items(FunctionItemIndex);
        buffer = function.BufferPointer();
        size = int(function.BufferSize());
    }
    const QString name = item.Name;
    const quint32 id = item.ItemID();
    if (item.OnClick)
        item.OnClick(&item, buffer, size);
    else if (OnItemsClick)
        OnItemsClick(this, name, id, buffer, size);
    emit itemClicked(name, id);
}

// Searches innermost first, so where a submenu overlaps its parent the submenu wins; hidden popups
// never match.
TuiMenuItemsEx* TuiMenuEx::LevelAt(const QPoint& globalPos) const {
    for (auto it = openLevels_.rbegin(); it != openLevels_.rend(); ++it) {
        const TuiMenuPopup* popup = (*it)->popup_;
        if (popup && popup->isVisible() && popup->frameGeometry().contains(globalPos))
            return *it;
    }
    return nullptr;
}

// Every open level except the one hit gets PointerLeave, so no two levels stay hovered at once. A
// press that hits no level closes the menu, while a move or release there only clears hovers.
// Otherwise the position is mapped into the hit level's list viewport for its Pointer methods.
void TuiMenuEx::RoutePointer(Pointer kind, const QPoint& globalPos, Qt::MouseButton button) {
    TuiMenuItemsEx* level = LevelAt(globalPos);
    // The pointer left every other level.
    for (auto* open : std::vector<TuiMenuItemsEx*>(openLevels_)) {
        if (open != level && open->Box())
            open->Box()->PointerLeave();
    }
    if (!level) {
        if (kind == Pointer::Press)
            CloseMenu();
        return;
    }
    TuiMenuBox* box = level->Box();
    const QPoint pos = box->viewport()->mapFromGlobal(globalPos);
    switch (kind) {
    case Pointer::Move:
        box->PointerMove(pos);
        break;
    case Pointer::Press:
        box->PointerPress(pos, button);
        break;
    case Pointer::Release:
        box->PointerRelease(pos, button);
        break;
    }
}
