/*
 * Keeps an ordered list of owned commands, gives unnamed commands a unique name, and runs every
 * command that has a handler, in list order, in one GetData or SetData call with the caller's
 * buffer.
 */
#include "config/tui_command_setting.h"

TuiCommand& TuiCommands::Add(const QString& Name, TOnGetAndSetSetting OnExecute,
                             const QString& Description) {
    auto item = std::make_unique<TuiCommand>();
    item->Name = Name.isEmpty() ? UniqueName() : Name;
    item->Description = Description;
    item->OnExecute = std::move(OnExecute);
    item->FCollection = this;
    FItems.push_back(std::move(item));
    return *FItems.back();
}

// The self-check is needed because clearing FItems first would destroy the very items that are
// about to be copied.
void TuiCommands::Assign(const TuiCommands& Source) {
    if (&Source == this)
        return;
    FItems.clear();
    for (const auto& item : Source.FItems)
        Add(item->Name, item->OnExecute, item->Description);
}

// A linear search that lowers both names and compares them locale-aware, so "SETCPI" finds an item
// named "SetCPI"; the first match wins.
TuiCommand* TuiCommands::Find(const QString& Name) const {
    for (const auto& item : FItems) {
        if (QString::localeAwareCompare(item->Name.toLower(), Name.toLower()) == 0)
            return item.get();
    }
    return nullptr;
}

QString TuiCommands::UniqueName() const {
    // Counts up from 1 until a name is free; with Command1 and Command2 taken it returns Command3.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Command%1").arg(n);
        if (Find(name) == nullptr)
            return name;
    }
}

TuiCommandSetting::TuiCommandSetting(QObject* AOwner) : QObject(AOwner), FCommands(this) {}

bool TuiCommandSetting::GetData(void* Buffer, int Size) {
    Run(TuiGetSet::uiGet, Buffer, Size);
    return true;
}

bool TuiCommandSetting::SetData(void* Buffer, int Size) {
    Run(TuiGetSet::uiSet, Buffer, Size);
    return true;
}

void TuiCommandSetting::Run(TuiGetSet AType, void* Buffer, int Size) {
    // By index: a handler may add commands while the list runs.
    for (int i = 0; i < FCommands.Count(); ++i) {
        // Copying the handler keeps its function alive even if the running handler clears or
        // replaces the commands.
        const TOnGetAndSetSetting handler = FCommands.Items(i).OnExecute;
        if (handler)
            handler(AType, Buffer, uint32_t(Size < 0 ? 0 : Size));
    }
}
