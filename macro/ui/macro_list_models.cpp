/*
 * Two list models for the macro editor. MacroListModel reads names and error state live from the
 * macro collection, but caches the row count, so reload must follow any change in the number of
 * macros. MacroActionListModel keeps its own snapshot of rows built by showActions. Each row
 * stores the position of its action, so selections map back to actions even where actions have no
 * row. Rows added during a recording through insertLiveRow carry -1. Icons are built once in the
 * constructors; delays have none.
 */
#include "macro/ui/macro_list_models.h"

#include "device/key_code.h"
#include "macro/macro_model.h"
#include "skin/style.h"

#include <QPainter>
#include <QPixmap>

namespace velkoran::macro_ui {

namespace {

// Draws a 32×32 mouse outline: a rounded body 14 wide and 24 tall, and a line from the top centre
// down to y 13 that splits the buttons.
QIcon mouseIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(velkoran::skin::colors::text, 2.5));
    painter.drawRoundedRect(QRectF(9, 4, 14, 24), 7, 7);
    painter.drawLine(QPointF(16, 4), QPointF(16, 13));
    return QIcon(pixmap);
}

const char* templateName(MacroActionListModel::Kind kind) {
    switch (kind) {
    case MacroActionListModel::Kind::Delay:
        return "ListItemDelay";
    case MacroActionListModel::Kind::KeyDown:
        return "ListItemKeyDown";
    case MacroActionListModel::Kind::KeyUp:
        return "ListItemKeyUp";
    case MacroActionListModel::Kind::Mouse:
        return "ListItemMouse";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

} // namespace

// rows_ is a snapshot of the count at construction; it changes only in reload.
MacroListModel::MacroListModel(const TuiMacroClass& macros, QObject* parent)
    : QAbstractListModel(parent), macros_(macros), rows_(macros.MacroListCount()),
      errorIcon_(velkoran::skin::picture(QStringLiteral("error"))) {}

int MacroListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

QVariant MacroListModel::data(const QModelIndex& index, int role) const {
    // The second check covers a cached rows_ that is larger than the current number of macros
    // (after a removal, before reload), which would otherwise read past the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.row() >= macros_.MacroListCount())
        return {};
    const TMACROKEYINFO& macro = macros_.Macros()[static_cast<std::size_t>(index.row())];
    // Any HaveErrors value of 1 or more counts as an error.
    const bool error = macro.HaveErrors >= 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdU16String(MacroName(macro));
    case Qt::DecorationRole:
        return error ? QVariant(errorIcon_) : QVariant();
    case Qt::ToolTipRole:
        // %n takes ErrorCount, so the translation can pick the plural form, e.g. "This macro has 2
        // problem(s)."
        return error ? QVariant(tr("This macro has %n problem(s).", nullptr, macro.ErrorCount))
                     : QVariant();
    case Qt::AccessibleDescriptionRole:
        return error ? QVariant(tr("Has errors")) : QVariant();
    case RowTemplateRole:
        return QStringLiteral("ListItemMacro");
    case ErrorIconRole:
        return error;
    default:
        return {};
    }
}

Qt::ItemFlags MacroListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void MacroListModel::reload() {
    beginResetModel();
    rows_ = macros_.MacroListCount();
    endResetModel();
}

void MacroListModel::refreshErrors() {
    // With no rows, index(rows_ - 1) would be index(-1), so nothing is emitted. Only the error
    // roles are named, so views need not refetch the names.
    if (rows_ > 0)
        emit dataChanged(
            index(0), index(rows_ - 1),
            {Qt::DecorationRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole, ErrorIconRole});
}

MacroActionListModel::MacroActionListModel(QObject* parent) : QAbstractListModel(parent) {
    // icons_ is indexed by Kind. The Delay slot stays a null QIcon, which data turns into no
    // decoration.
    icons_[static_cast<int>(Kind::KeyDown)] = velkoran::skin::picture(QStringLiteral("arrow-down"));
    icons_[static_cast<int>(Kind::KeyUp)] = velkoran::skin::picture(QStringLiteral("arrow-up"));
    icons_[static_cast<int>(Kind::Mouse)] = mouseIcon();
}

int MacroActionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MacroActionListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case Qt::DecorationRole:
        return icons_[static_cast<int>(row.kind)].isNull()
                   ? QVariant()
                   : QVariant(icons_[static_cast<int>(row.kind)]);
    case Qt::TextAlignmentRole:
        // Delay rows are right-aligned; key and mouse rows are left-aligned.
        return row.kind == Kind::Delay ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                       : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::AccessibleTextRole:
        switch (row.kind) {
        case Kind::Delay:
            // trimmed drops the leading space that showActions puts before key and mouse texts.
            return tr("Delay %1 ms").arg(row.text.trimmed());
        case Kind::KeyDown:
            return tr("%1 down").arg(row.text.trimmed());
        case Kind::KeyUp:
            return tr("%1 up").arg(row.text.trimmed());
        case Kind::Mouse:
            return tr("%1").arg(row.text.trimmed());
        }
        return {};
    case RowTemplateRole:
        return QString::fromLatin1(templateName(row.kind));
    case ActionIndexRole:
        return row.action;
    default:
        return {};
    }
}

Qt::ItemFlags MacroActionListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void MacroActionListModel::showActions(const TMACROKEYINFO& macro, bool listDelays) {
    std::vector<Row> rows;
    // Clamped so a negative or oversized count in the record cannot index out of MacroList; e.g. a
    // count of -3 gives no rows.
    const int count = std::clamp(macro.MacroListCount, 0, kMaxMacroActions);
    for (int k = 0; k < count; ++k) {
        const TMACROKEY& action = macro.MacroList[k];
        switch (action.nKeyType) {
        case MacroKeyDelay:
            if (listDelays)
                rows.push_back({Kind::Delay, QString::number(MacroKeyValue(action)), k});
            break;
        case MacroKeyKeyboard:
            // An nKeyState of 1 is a key down; every other value is listed as a key up.
            rows.push_back({action.nKeyState == 1 ? Kind::KeyDown : Kind::KeyUp,
                            QStringLiteral(" ") + QString::fromStdU16String(VKToKeyDescription(
                                                      action.VALUE1, action.VALUE2)),
                            k});
            break;
        case MacroKeyMouseButton:
            rows.push_back({Kind::Mouse,
                            QStringLiteral(" ") + QString::fromStdU16String(VKToKeyDescription(
                                                      action.MouseKeyValue(), 0)),
                            k});
            break;
        // Unlisted types leave no row, but k still advances, so row numbers and action positions
        // diverge from here on.
        default:
            break;
        }
    }
    // The rows are built in a local vector first, so views see a single reset with the finished
    // list.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void MacroActionListModel::clear() {
    // An empty list skips the reset, so views are not reset for nothing.
    if (rows_.empty())
        return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

int MacroActionListModel::insertLiveRow(int row, Kind kind, const QString& text) {
    // Clamped into 0..size; e.g. row 9 with 4 rows goes to 4, an append.
    row = std::clamp(row, 0, static_cast<int>(rows_.size()));
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, Row{kind, text, -1});
    endInsertRows();
    return row;
}

int MacroActionListModel::actionOfRow(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return -1;
    return rows_[static_cast<std::size_t>(row)].action;
}

// Returns the first row whose action is at or past the given one. With rows for actions 1, 3 and
// 5: action 4 gives row 2 (action 5), and action 6 gives the last row, 2. Live rows carry -1 and
// so never match a non-negative action.
int MacroActionListModel::rowOfAction(int action) const {
    if (rows_.empty())
        return -1;
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].action >= action)
            return static_cast<int>(r);
    return static_cast<int>(rows_.size()) - 1;
}

MacroActionListModel::Kind MacroActionListModel::kindOfRow(int row) const {
    // at throws std::out_of_range for a bad row, whereas actionOfRow returns -1.
    return rows_.at(static_cast<std::size_t>(row)).kind;
}

} // namespace velkoran::macro_ui
