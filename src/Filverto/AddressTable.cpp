/*
 * Finds rows by binary search in a vector sorted by key. findFirst places a cursor on the first
 * match and findNext moves it on, so an insert between the two can shift the rows under the
 * cursor.
 */
#include "Filverto/AddressTable.h"

#include <algorithm>

void AddressTable::insert(std::int32_t value, std::uint32_t key) {
    if (entries_.size() == entries_.capacity())
        entries_.reserve(entries_.size() + 10000);
    // The upper bound lies behind all equal keys, which keeps their insertion order.
    auto at = std::upper_bound(entries_.begin(), entries_.end(), key,
                               [](std::uint32_t k, const Entry& e) { return k < e.key; });
    entries_.insert(at, Entry{key, value});
}

std::int32_t AddressTable::findFirst(std::uint32_t key) {
    searchKey_ = key;
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::uint32_t k) { return e.key < k; });
    if (at == entries_.end() || at->key != key) {
        cursor_ = entries_.size();
        return -1;
    }
    cursor_ = std::size_t(at - entries_.begin());
    return at->value;
}

std::int32_t AddressTable::findNext() {
    // A finished or failed search parks the cursor at the end, so further calls keep returning -1.
    if (cursor_ >= entries_.size() || entries_[cursor_].key != searchKey_) {
        cursor_ = entries_.size();
        return -1;
    }
    ++cursor_;
    if (cursor_ >= entries_.size() || entries_[cursor_].key != searchKey_) {
        cursor_ = entries_.size();
        return -1;
    }
    return entries_[cursor_].value;
}
