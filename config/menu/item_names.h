// The naming rule of the items of our components: an added item is called
// "Item" followed by the smallest number no item of its list carries yet
// (names compared without case), and that number is where its ID comes from.
#pragma once

#include <QString>

#include <algorithm>

namespace velkoran::menu {

template <typename Items> int FirstFreeItemNumber(const Items& items) {
    for (int number = 1;; ++number) {
        const QString name = QStringLiteral("Item%1").arg(number);
        const bool taken = std::any_of(items.begin(), items.end(), [&](const auto& item) {
            return item->Name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            return number;
    }
}

} // namespace velkoran::menu
