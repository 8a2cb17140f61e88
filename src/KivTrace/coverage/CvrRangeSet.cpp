#include "KivTrace/coverage/CvrRangeSet.h"

#include <algorithm>
#include <cstring>

void CvrRangeSet::grow() {
    const std::int32_t next = capacity_ == 0 ? static_cast<std::int32_t>(initialCapacity_)
                                             : capacity_ + static_cast<std::int32_t>(growBy_);
    auto bigger = std::make_unique<Entry[]>(next);
    if (count_ > 0)
        std::memcpy(bigger.get(), entries_.get(), sizeof(Entry) * count_);
    entries_ = std::move(bigger);
    capacity_ = next;
}

int CvrRangeSet::insert(std::uint32_t a, std::uint32_t b) {
    if (b < a)
        b = a;
    int result = 0;
    std::int32_t i = 0;
    // Ranges usually arrive in address order: start at the entry touched last when it lies below.
    if (lastIndex_ >= 0 && lastIndex_ < count_ && entries_[lastIndex_].end <= a) {
        const Entry& last = entries_[lastIndex_];
        if (a >= last.start && b <= last.end)
            return 0;
        i = lastIndex_;
    }
    // The first entry that reaches a, found by halving: entries are ascending and disjoint, so this is
    // the entry a forward scan would stop at, and ranges that arrive out of order cost no walk.
    const Entry* first = entries_.get() + i;
    const Entry* last = entries_.get() + count_;
    i = static_cast<std::int32_t>(
        std::lower_bound(first, last, a,
                         [](const Entry& entry, std::uint32_t at) { return entry.end < at; }) -
        entries_.get());
    // The entry before it may end right below a: touching joins.
    if (i > 0 && entries_[i - 1].end + 1 == a) {
        --i;
        a = entries_[i].start;
        result = 1;
    }
    if (i == count_) {
        if (count_ == capacity_)
            grow();
        entries_[count_] = {a, b};
        lastIndex_ = count_++;
        return 1;
    }
    if (entries_[i].start > 0 && b < entries_[i].start - 1) {
        if (count_ == capacity_)
            grow();
        std::memmove(&entries_[i + 1], &entries_[i], sizeof(Entry) * (count_ - i));
        entries_[i] = {a, b};
        ++count_;
        lastIndex_ = i;
        return 1;
    }
    if (entries_[i].start > 0 && b == entries_[i].start - 1) {
        b = entries_[i].end;
        result = 1;
    }
    // Swallow every entry that [a, b] reaches, and the one right after it when it touches b.
    std::int32_t j = i;
    while (j + 1 < count_ && entries_[j + 1].end <= b)
        ++j;
    if (j + 1 < count_ && b != 0xFFFFFFFFu && entries_[j + 1].start <= b + 1)
        ++j;
    b = std::max(b, entries_[j].end);
    if (j > i) {
        std::memmove(&entries_[i + 1], &entries_[j + 1], sizeof(Entry) * (count_ - j - 1));
        count_ -= j - i;
    }
    entries_[i].start = std::min(a, entries_[i].start);
    entries_[i].end = b;
    lastIndex_ = i;
    return result;
}
