/*
 * Builds the main window's button function menu: ApplyButtonFunctionMenuParams sets its look
 * through custom parameters, and FillButtonFunctionMenu rebuilds its item tree from the caption
 * tables below. Each caption table is appended in order, so a row's position decides its name and
 * ID. The fill step hangs submenus under rows 13 and 14 by index, so "Macro Keys" and "Shortcuts"
 * must keep those places in kTopLevel.
 */
#include "config/menu/button_function_menu.h"

#include "config/menu/function_manager.h"
#include "config/menu/ui_menu_ex.h"

#include <QLinearGradient>
#include <QtGlobal>

namespace {

QBrush verticalGradient(const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(0, 0, 0, 1);
    // ObjectMode makes the coordinates relative to the bounding box of each painted row, so (0,0)
    // to (0,1) runs from a row's top edge to its bottom edge at any row size; in logical mode the
    // colour change would span a single pixel.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return QBrush(gradient);
}

// Captions are translated when the rows are drawn, in the menu's context.
const char* const kTopLevel[] = {
    QT_TRANSLATE_NOOP("TuiMenuEx", "Left Click"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Right Click"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Middle Click"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Back Button"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Forward Button"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "CPI Switching(Loop)"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "CPI +"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "CPI -"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Scroll Up"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Scroll Down"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Profile Switching"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Keyboard Key..."),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Combo Keyboard Key..."),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Macro Keys"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Shortcuts"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Fire Key..."),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Disabled"),
};

// Subitems of "Basic Command"; position gives the last two digits of the ID, e.g. "Cut" first is
// 150101 and "Copy" second is 150102.
const char* const kBasic[] = {
    QT_TRANSLATE_NOOP("TuiMenuEx", "Cut"),   QT_TRANSLATE_NOOP("TuiMenuEx", "Copy"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Paste"), QT_TRANSLATE_NOOP("TuiMenuEx", "Select All"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Find"),  QT_TRANSLATE_NOOP("TuiMenuEx", "New"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Print"), QT_TRANSLATE_NOOP("TuiMenuEx", "Save"),
};

// Subitems of "Advanced Command", e.g. "Show Desktop" in fifth place becomes 150205.
const char* const kAdvanced[] = {
    QT_TRANSLATE_NOOP("TuiMenuEx", "Switch Window"), QT_TRANSLATE_NOOP("TuiMenuEx", "Close Window"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Open Explorer"), QT_TRANSLATE_NOOP("TuiMenuEx", "Run"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Show Desktop"),  QT_TRANSLATE_NOOP("TuiMenuEx", "Lock PC"),
};

// Subitems of "Media Command", e.g. "Mute" in seventh place becomes 150307.
const char* const kMedia[] = {
    QT_TRANSLATE_NOOP("TuiMenuEx", "Play/Pause"), QT_TRANSLATE_NOOP("TuiMenuEx", "Stop"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Previous"),   QT_TRANSLATE_NOOP("TuiMenuEx", "Next"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Volume Up"),  QT_TRANSLATE_NOOP("TuiMenuEx", "Volume Down"),
    QT_TRANSLATE_NOOP("TuiMenuEx", "Mute"),
};

// The array is taken by reference so N is deduced and the loop covers exactly the table's entries;
// each caption is appended after the rows already in `items`.
template <size_t N> void addAll(TuiMenuItemsEx& items, const char* const (&captions)[N]) {
    for (const char* caption : captions)
        items.Add(QString::fromUtf8(caption));
}

} // namespace

void ApplyButtonFunctionMenuParams(TuiMenuEx& menu) {
    // The Parameters below only take effect with this flag; without it rows are 40 high whatever
    // ItemHeight holds.
    menu.UseCustomMenuParams = true;
    TMenuParams& p = menu.Parameters();
    p.ItemNormalFill = verticalGradient(QColor(0x16, 0x16, 0x16), QColor(0x02, 0x02, 0x02));
    p.ItemOverFill = verticalGradient(QColor(0xb1, 0x04, 0x04), QColor(0x00, 0x00, 0x00));
    // A pressed row keeps the same brush as a hovered one, so pressing does not change its look.
    p.ItemDownFill = p.ItemOverFill;
    p.ItemCheckFill = QBrush(Qt::NoBrush);
    p.ItemExtenderFill = QBrush(QColor(0xb0, 0x02, 0x02));
    p.ItemFontFill = QBrush(QColor(0xff, 0xff, 0xff));
    p.ItemHeight = 20;
    p.ItemWidth = 400;
    p.ItemShowCheck = false;
    p.ItemAutoSize = false;
    p.MenuShowCheckbox = false;
    p.MenuShowSelectedState = false;
    p.MenuShowSelectedCheckMark = true;
    // With no function manager, clicks report a null buffer and size 0, whatever the index is.
    menu.FunctionItemIndex = 0;
    menu.FunctionManager = nullptr;
}

void FillButtonFunctionMenu(TuiMenuEx& menu) {
    TuiMenuItemsEx& top = menu.Items();
    // Clearing first keeps a second call from adding the rows twice and lets numbering start again
    // from Item1.
    top.Clear();
    addAll(top, kTopLevel);
    // Row 13 is "Macro Keys", ID 14, so this first subitem gets ID 1401.
    top.Items(13).SubItems().Add(QStringLiteral(QT_TRANSLATE_NOOP("TuiMenuEx", "Macro Manager")));
    // Row 14 is "Shortcuts", ID 15.
    TuiMenuItemsEx& shortcuts = top.Items(14).SubItems();
    // Add returns the new item, so its SubItems are filled in place; the three groups become 1501,
    // 1502 and 1503 in the order they are added here.
    addAll(
        shortcuts.Add(QStringLiteral(QT_TRANSLATE_NOOP("TuiMenuEx", "Basic Command"))).SubItems(),
        kBasic);
    addAll(shortcuts.Add(QStringLiteral(QT_TRANSLATE_NOOP("TuiMenuEx", "Advanced Command")))
               .SubItems(),
           kAdvanced);
    addAll(
        shortcuts.Add(QStringLiteral(QT_TRANSLATE_NOOP("TuiMenuEx", "Media Command"))).SubItems(),
        kMedia);
}
