/*
 * Answers nearest-address and equal-value searches on one indexed column from a copy of its values
 * laid out in index order. The constructor only checks the table and keeps pointers into the
 * image; the first search or entry read runs layOut, which changes the cursor, so threads that
 * share one need a lock around it. Searches ask bucketOf for a narrow range and halve the whole
 * column when it has none. The copied values are not refreshed, so a cursor must be replaced
 * whenever its database is.
 */
#include "KivSym/KivSymCursor.h"

#include <new>

// A return before count_ is set leaves an empty cursor: entry answers false, lastNotAbove and
// findEqual −1, firstNotBelow 0.
KivSymCursor::KivSymCursor(KivDb& db, KivDbTable* table, int column, int second, int third) {
    if (!table || table->header.isVar || column < 0 || std::uint32_t(column) >= table->header.nofColumns)
        return;
    const KivDbColumnDesc& desc = table->header.columns[column];
    if (!desc.hasIndex || desc.indexTable >= db.header.nofTables || table->header.nofRecords == 0)
        return;
    KivDbTable* index = db.getTable(int(desc.indexTable));
    if (index->header.isVar || index->header.nofColumns != 1 ||
        index->header.nofRecords != table->header.nofRecords)
        return;
    index_ = index->getPtr(0);
    data_ = table->getPtr(0);
    if (!index_ || !data_)
        return;
    columns_ = table->header.nofColumns;
    column_ = std::uint32_t(column);
    // A column out of range stays at −1, and its value then reads as 0 in each entry.
    if (second >= 0 && std::uint32_t(second) < columns_)
        second_ = second;
    if (third >= 0 && std::uint32_t(third) < columns_)
        third_ = third;
    records_ = table->header.nofRecords;
    count_ = records_;
}

// A row is columns_ values of four bytes; the leading 4ull makes the product 64 bits wide, so it
// cannot wrap.
const std::uint8_t* KivSymCursor::row(std::uint32_t record) const {
    return record < records_ ? data_ + 4ull * record * columns_ : nullptr;
}

void KivSymCursor::layOut() {
    // Set before the allocations, so a layout that failed is not tried again.
    laidOut_ = true;
    try {
        entries_.resize(std::size_t(count_));
    } catch (const std::bad_alloc&) {
        count_ = 0; // nothing found rather than a half-made layout
        return;
    }
    bool ordered = true;
    for (std::int64_t p = 0; p < count_; ++p) {
        const std::uint32_t record = kivDbLoad32(index_ + 4 * p);
        const std::uint8_t* r = row(record);
        // A damaged record followed by a smaller value breaks the order, and then no buckets are
        // built.
        entries_[std::size_t(p)] = {r ? kivDbLoad32(r + 4 * column_) : DAMAGED, r ? record : DAMAGED,
                                    r && second_ >= 0 ? kivDbLoad32(r + 4 * second_) : 0,
                                    r && third_ >= 0 ? kivDbLoad32(r + 4 * third_) : 0};
        ordered = ordered && (p == 0 || entries_[std::size_t(p - 1)].value <= entries_[std::size_t(p)].value);
    }
    if (!ordered || count_ < 2)
        return;
    // About one bucket per value: most buckets then hold none or one or two.
    base_ = entries_.front().value;
    const std::uint64_t span = std::uint64_t(entries_.back().value) - base_;
    // Widens the buckets until there are no more of them than entries. Four values from 0x100 to
    // 0x140 have a span of 64; shift_ rises to 5, which gives (64 >> 5) + 1 = 3 buckets of 32
    // addresses each.
    while ((span >> shift_) + 1 > std::uint64_t(count_))
        ++shift_;
    const std::uint64_t buckets = (span >> shift_) + 1;
    try {
        bucketStart_.resize(std::size_t(buckets) + 1);
    } catch (const std::bad_alloc&) {
        return; // searched by halving alone
    }
    std::int64_t p = 0;
    for (std::uint64_t b = 0; b <= buckets; ++b) {
        // The bucket starts only rise, so p carries over and the fill is a single pass. The extra
        // last start lies above every value and gets count_, which closes the last real bucket.
        const std::uint64_t low = std::uint64_t(base_) + (b << shift_);
        while (p < count_ && entries_[std::size_t(p)].value < low)
            ++p;
        bucketStart_[std::size_t(b)] = std::uint32_t(p);
    }
}

bool KivSymCursor::entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record) {
    std::uint32_t second = 0;
    return entry(position, value, record, second);
}

bool KivSymCursor::entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record,
                         std::uint32_t& second) {
    std::uint32_t third = 0;
    return entry(position, value, record, second, third);
}

bool KivSymCursor::entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record,
                         std::uint32_t& second, std::uint32_t& third) {
    if (position < 0 || position >= count_)
        return false;
    if (!laidOut_)
        layOut();
    // layOut sets count_ to 0 when memory runs out, so the position is checked again before
    // entries_ is read.
    if (position >= count_ || entries_[std::size_t(position)].record == DAMAGED)
        return false;
    value = entries_[std::size_t(position)].value;
    record = entries_[std::size_t(position)].record;
    second = entries_[std::size_t(position)].second;
    third = entries_[std::size_t(position)].third;
    return true;
}

// On false, lo and hi keep the caller's whole range. That happens without buckets and for keys
// below the first value or past the last bucket.
bool KivSymCursor::bucketOf(std::uint32_t key, std::int64_t& lo, std::int64_t& hi) const {
    if (bucketStart_.empty() || key < base_)
        return false;
    const std::uint64_t b = std::uint64_t(key - base_) >> shift_;
    if (b + 1 >= bucketStart_.size())
        return false;
    lo = bucketStart_[std::size_t(b)];
    hi = bucketStart_[std::size_t(b + 1)];
    return true;
}

std::int64_t KivSymCursor::firstAbove(std::int64_t lo, std::int64_t hi, std::uint32_t key) const {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (entries_[std::size_t(mid)].value <= key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::int64_t KivSymCursor::firstNotBelowIn(std::int64_t lo, std::int64_t hi, std::uint32_t key) const {
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (entries_[std::size_t(mid)].value < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::int64_t KivSymCursor::lastNotAbove(std::uint32_t key) {
    if (!laidOut_)
        layOut();
    // Every value before the bucket's first position lies below the bucket, every value from the next
    // bucket's first position on above the key.
    std::int64_t lo = 0, hi = count_;
    bucketOf(key, lo, hi);
    // Of the values 10, 20, 20, 30 with key 20, firstAbove gives 3 and the answer is 2; with key 5
    // it gives 0 and the answer is −1.
    return firstAbove(lo, hi, key) - 1;
}

std::int64_t KivSymCursor::firstNotBelow(std::uint32_t key) {
    if (!laidOut_)
        layOut();
    // Read after layOut, which may have lowered count_.
    std::int64_t lo = 0, hi = count_;
    bucketOf(key, lo, hi);
    return firstNotBelowIn(lo, hi, key);
}

std::int64_t KivSymCursor::findEqual(std::uint32_t key, bool orBelow) {
    const std::int64_t first = firstNotBelow(key);
    if (first >= count_ || entries_[std::size_t(first)].value != key)
        return orBelow ? first - 1 : -1;
    const std::int64_t last = lastNotAbove(key);
    // The halving search's path depends only on where the run of equal values lies.
    std::int64_t lo = 0, hi = count_ - 1;
    while (lo <= hi) {
        // Among 8 entries with the equal run at 2 to 5, the first middle is 3, so 3 is the answer
        // and not the run's start at 2.
        const std::int64_t mid = (lo + hi) / 2;
        if (mid < first)
            lo = mid + 1;
        else if (mid > last)
            hi = mid - 1;
        else
            return mid;
    }
    // Reached only when the values are out of order and last lies before first.
    return first;
}
