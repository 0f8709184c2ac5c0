// TuiCommandSetting: a list of named settings commands run in one call. The
// main window holds one as the single switch that refreshes every control
// from the profile data after the data were replaced as a whole.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum class TuiGetSet { uiGet = 0, uiSet = 1 };

// A command's handler: the direction, the buffer and its size.
using TOnGetAndSetSetting = std::function<void(TuiGetSet AType, void* Buffer, uint32_t BufferSize)>;

class TuiCommandSetting;
class TuiCommands;

class TuiCommand {
public:
    QString Name;
    QString Description;
    TOnGetAndSetSetting OnExecute; // may be unset

    TuiCommands* Collection() const { return FCollection; }

private:
    friend class TuiCommands;
    TuiCommands* FCollection = nullptr;
};

class TuiCommands {
public:
    explicit TuiCommands(TuiCommandSetting* AOwner) : FOwner(AOwner) {}
    TuiCommands(const TuiCommands&) = delete;
    TuiCommands& operator=(const TuiCommands&) = delete;

    // Adds an item at the end. An empty name becomes "Command%d" with the
    // smallest N >= 1 that no item bears yet (compared without case).
    TuiCommand& Add(const QString& Name = {}, TOnGetAndSetSetting OnExecute = {},
                    const QString& Description = {});
    // Replaces the items by copies of another collection's items.
    void Assign(const TuiCommands& Source);
    void Clear() { FItems.clear(); }

    int Count() const { return int(FItems.size()); }
    TuiCommand& Items(int Index) { return *FItems.at(size_t(Index)); }
    const TuiCommand& Items(int Index) const { return *FItems.at(size_t(Index)); }
    // The item of a name (compared without case), or nullptr.
    TuiCommand* Find(const QString& Name) const;
    TuiCommandSetting* Owner() const { return FOwner; }

private:
    QString UniqueName() const;

    TuiCommandSetting* FOwner;
    std::vector<std::unique_ptr<TuiCommand>> FItems;
};

class TuiCommandSetting : public QObject {
    Q_OBJECT
public:
    explicit TuiCommandSetting(QObject* AOwner = nullptr);

    TuiCommands& Commands() { return FCommands; }
    const TuiCommands& Commands() const { return FCommands; }
    void SetCommands(const TuiCommands& Value) { FCommands.Assign(Value); }

    // Runs every command with a handler, in collection order, with uiGet
    // (GetData) or uiSet (SetData). Always true.
    bool GetData(void* Buffer, int Size);
    bool SetData(void* Buffer, int Size);

private:
    void Run(TuiGetSet AType, void* Buffer, int Size);

    TuiCommands FCommands;
};
