// The popup menus of the macro editor: a list of captions whose items carry
// the IDs 1, 2, 3 ... by position, opened at the mouse; a click on an item
// reports its ID.
#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>

class QMenu;
class QWidget;

namespace velkoran::macro_ui {

class MacroPopupMenu : public QObject {
    Q_OBJECT
public:
    // The captions go through the caller's tr.
    MacroPopupMenu(const QString& objectName, const QStringList& captions, QWidget* parent);
    ~MacroPopupMenu() override;

    void popup(const QPoint& globalPos);
    bool isOpen() const;
    void close();
    QStringList captions() const { return captions_; }
    // The menu widget while it exists (tests find its items through it).
    QMenu* menu() const { return menu_; }
    // Reports the item as a click on it would (keyboard and screen readers
    // come through here too).
    void clickItem(int itemId);

signals:
    void itemClicked(int itemId);

private:
    QStringList captions_;
    QMenu* menu_;
};

} // namespace velkoran::macro_ui
