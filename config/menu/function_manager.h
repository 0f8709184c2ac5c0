// Function items with data buffers, which a menu can attach to its clicks.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TuiFunctions;

// OnExecute of a function item: (its ID, its data, size of the data).
using TuiFunctionItemEvent =
    std::function<void(int functionId, void* bufferPointer, std::uint32_t size)>;

// One function item: a name, texts, an ID and an owned copy of some bytes.
class TuiFunctionItem {
public:
    explicit TuiFunctionItem(TuiFunctions* collection) : collection_(collection) {}
    TuiFunctionItem(const TuiFunctionItem&) = delete;
    TuiFunctionItem& operator=(const TuiFunctionItem&) = delete;

    QString Name;
    QString ShortDescription;
    QString Description;
    TuiFunctionItemEvent OnExecute;

    int ItemID() const { return itemId_; }
    void* BufferPointer() { return buffer_.empty() ? nullptr : buffer_.data(); }
    std::uint32_t BufferSize() const { return std::uint32_t(buffer_.size()); }
    std::uint32_t GetBufferSize() const { return BufferSize(); }

    // Keeps a copy of `size` bytes at `buffer` in place of the old data. A
    // size of 0 (or no buffer) leaves the data as it is.
    void SetBuffer(const void* buffer, std::uint32_t size);
    // Copies BufferSize() bytes into `buffer`; false when there is nothing
    // to copy or nowhere to copy it.
    bool GetBuffer(void* buffer) const;
    // Calls OnExecute(ItemID, data, size) when it is set.
    void RunIt();

    TuiFunctions* Collection() const { return collection_; }

private:
    friend class TuiFunctions;
    TuiFunctions* collection_;
    int itemId_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// The items of a function manager, named "Item%d" like menu items with
// ItemID N.
class TuiFunctions {
public:
    TuiFunctions() = default;
    TuiFunctions(const TuiFunctions&) = delete;
    TuiFunctions& operator=(const TuiFunctions&) = delete;

    TuiFunctionItem& Add();
    void Delete(int index);
    void Clear() { items_.clear(); }
    int Count() const { return int(items_.size()); }
    TuiFunctionItem& Items(int index) { return *items_.at(size_t(index)); }
    const TuiFunctionItem& Items(int index) const { return *items_.at(size_t(index)); }

private:
    std::vector<std::unique_ptr<TuiFunctionItem>> items_;
};

class TuiFunctionManager : public QObject {
    Q_OBJECT
public:
    explicit TuiFunctionManager(QObject* parent = nullptr) : QObject(parent) {}

    TuiFunctions& Items() { return items_; }
    const TuiFunctions& Items() const { return items_; }

private:
    TuiFunctions items_;
};
