// Text fields of the records: fixed arrays of UTF-16 code units, terminated by
// NUL when shorter than the array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// The text of a field: up to its terminator, or the whole array when it has none.
template <std::size_t N> std::u16string fieldText(const char16_t (&field)[N]) {
    const char16_t* end = std::find(field, field + N, u'\0');
    return std::u16string(field, end);
}

// How many code units a field holds: one less than the array for the
// terminator, unless the field may be full without one (macro names).
template <std::size_t N> constexpr std::size_t fieldCapacity(bool mayFill = false) {
    return mayFill ? N : N - 1;
}

// Writes text with its terminator (when there is room); code units after the
// terminator are left as they are. Text longer than the capacity is cut.
// Returns false when it had to cut.
template <std::size_t N>
bool setFieldText(char16_t (&field)[N], std::u16string_view text, bool mayFill = false) {
    const std::size_t capacity = fieldCapacity<N>(mayFill);
    const std::size_t count = std::min(text.size(), capacity);
    std::copy_n(text.data(), count, field);
    if (count < N)
        field[count] = u'\0';
    return count == text.size();
}
