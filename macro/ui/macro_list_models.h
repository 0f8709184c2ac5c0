// The two lists of the macro editor as item models: the macros of the
// profile, and the actions of the current macro.
#pragma once

#include "profile/records.h"

#include <QAbstractListModel>
#include <QIcon>

#include <vector>

class TuiMacroClass;

namespace velkoran::macro_ui {

// Roles beyond Qt's.
enum MacroListRole {
    // The template row a row is made from: "ListItemMacro" in the macro list;
    // "ListItemDelay", "ListItemKeyDown", "ListItemKeyUp" or "ListItemMouse"
    // in the action list.
    RowTemplateRole = Qt::UserRole + 1,
    // Macro list: whether the row's "ErrorIcon" shows.
    ErrorIconRole,
    // Action list: the position of the row's action in the macro, -1 for a
    // live row of a running recording.
    ActionIndexRole,
};

// One row per macro of the model, its text the macro's name; the error icon
// shows when the macro's last check found problems.
class MacroListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MacroListModel(const TuiMacroClass& macros, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The macros were added, removed, renamed or moved.
    void reload();
    // The error state of the macros changed.
    void refreshErrors();

private:
    const TuiMacroClass& macros_;
    int rows_ = 0;
    QIcon errorIcon_;
};

// The listed actions of one macro. Rows stand in action order, but not every
// action has a row: delays are listed only for macros recorded with delays,
// and pointer moves, wheel steps and media keys are never listed. Each row
// therefore carries the position of its action, and the editor goes through
// actionOfRow / rowOfAction whenever it turns a selected row into an action
// position and back.
class MacroActionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Delay, KeyDown, KeyUp, Mouse };

    explicit MacroActionListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Rows for the first MacroListCount actions: delays only when
    // `listDelays`, keyboard and mouse-button actions always.
    void showActions(const TMACROKEYINFO& macro, bool listDelays);
    void clear();
    // A row of a running recording (no action yet), put at `row` (clamped
    // to the rows there are). Returns the row it went to.
    int insertLiveRow(int row, Kind kind, const QString& text);

    int actionOfRow(int row) const;
    // The row of an action; for an action without a row the row of the next
    // listed action after it, else the last row; -1 when the list is empty.
    int rowOfAction(int action) const;
    Kind kindOfRow(int row) const;

private:
    struct Row {
        Kind kind;
        QString text;
        int action;
    };
    std::vector<Row> rows_;
    QIcon icons_[4];
};

} // namespace velkoran::macro_ui
