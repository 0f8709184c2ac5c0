/*
 * Keeps function items that each hold an ID, texts and their own copy of some bytes, and hands
 * those bytes to OnExecute when run. TuiFunctions::Add names a new item after the first free
 * "Item%d" number of its list and uses that number as its ID, so a number freed by Delete is given
 * out again.
 */
#include "config/menu/function_manager.h"

#include "config/menu/item_names.h"

#include <algorithm>
#include <cstring>

void TuiFunctionItem::SetBuffer(const void* buffer, std::uint32_t size) {
    if (size == 0 || !buffer)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    buffer_.assign(bytes, bytes + size);
}

bool TuiFunctionItem::GetBuffer(void* buffer) const {
    if (!buffer || buffer_.empty())
        return false;
    // Copies the full stored size, so the caller's buffer must hold at least GetBufferSize()
    // bytes.
    std::memcpy(buffer, buffer_.data(), buffer_.size());
    return true;
}

void TuiFunctionItem::RunIt() {
    if (OnExecute)
        OnExecute(itemId_, BufferPointer(), BufferSize());
}

TuiFunctionItem& TuiFunctions::Add() {
    const int number = velkoran::menu::FirstFreeItemNumber(items_);
    auto item = std::make_unique<TuiFunctionItem>(this);
    item->Name = QStringLiteral("Item%1").arg(number);
    item->itemId_ = number;
    items_.push_back(std::move(item));
    return *items_.back();
}

void TuiFunctions::Delete(int index) {
    if (index >= 0 && index < Count())
        items_.erase(items_.begin() + index);
}
