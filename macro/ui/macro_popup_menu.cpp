/*
 * Wraps a QMenu built from a list of captions. Each QAction's triggered signal is relayed as
 * itemClicked with the item's 1-based position. clickItem triggers the same QAction, so
 * programmatic clicks reach listeners by the same path. The QMenu is parented to the given widget,
 * which deletes it; the default destructor does not.
 */
#include "macro/ui/macro_popup_menu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace velkoran::macro_ui {

MacroPopupMenu::MacroPopupMenu(const QString& objectName, const QStringList& captions,
                               QWidget* parent)
    : QObject(parent), captions_(captions), menu_(new QMenu(parent)) {
    setObjectName(objectName);
    menu_->setObjectName(objectName);
    // Pre-incremented, so the first caption gets ID 1, matching clickItem's itemId - 1 lookup.
    int id = 0;
    for (const QString& caption : captions) {
        QAction* action = menu_->addAction(caption);
        action->setData(++id);
        action->setObjectName(QStringLiteral("Item%1").arg(id));
        connect(action, &QAction::triggered, this, [this, id] { emit itemClicked(id); });
    }
}

MacroPopupMenu::~MacroPopupMenu() = default;

void MacroPopupMenu::popup(const QPoint& globalPos) {
    menu_->popup(globalPos);
}

bool MacroPopupMenu::isOpen() const {
    return menu_->isVisible();
}

void MacroPopupMenu::close() {
    menu_->close();
}

void MacroPopupMenu::clickItem(int itemId) {
    const QList<QAction*> actions = menu_->actions();
    if (itemId >= 1 && itemId <= actions.size()) {
        // The menu is closed before triggering, so it is no longer open when itemClicked handlers
        // run.
        menu_->close();
        actions[itemId - 1]->trigger();
    }
}

} // namespace velkoran::macro_ui
