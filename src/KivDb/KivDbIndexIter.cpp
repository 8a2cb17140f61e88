/*
 * Walks a table's records in the order of one indexed column. An index entry gives a record
 * number, and the record gives the value; read joins the two, and seek, prev and next choose a
 * position and let stand publish what is there. Position, value and record mean an entry only
 * while valid is true.
 */
#include "KivDb/KivDbIndexIter.h"

#include "KivDb/KivDbLog.h"
#include "KivDb/KivDbTable.h"

#include <mutex>

// On an early return entries_ stays 0, and every move then ends in invalidate before the null
// table pointers are used.
KivDbIndexIter::KivDbIndexIter(KivDbTable* table, int column) {
    if (!table || table->header.isVar || column < 0 || std::uint32_t(column) >= table->header.nofColumns ||
        !table->header.columns[column].hasIndex)
        return;
    indexTable_ = table->indexOf(column);
    if (!indexTable_)
        return;
    table_ = table;
    column_ = column;
    entries_ = table->header.nofRecords;
}

bool KivDbIndexIter::read(std::int64_t at, std::uint32_t& entryValue, std::uint32_t& entryRecord) {
    // The lookup is done once, under the library's lock, and a null answer is remembered too: such
    // a cursor reads through get each time.
    if (!keysLooked_) {
        std::lock_guard<std::recursive_mutex> guard(kivDbLock());
        keys_ = table_->sortedKeys(column_, indexTable_);
        keysLooked_ = true;
    }
    if (keys_) {
        // A loaded table and its index never change: both are read in place.
        entryValue = keys_->first[std::size_t(at)];
        entryRecord = kivDbLoad32(indexTable_->data_ + 4 * std::size_t(at));
        return true;
    }
    return indexTable_->get(int(at), 0, &entryRecord) == 0 &&
           table_->get(int(entryRecord), column_, &entryValue) == 0;
}

// The position is left alone; callers that need it moved set it themselves.
void KivDbIndexIter::invalidate(std::uint32_t newValue) {
    valid = false;
    value = newValue;
    record = 0;
}

// Makes the entry at the position current; a record that cannot be read leaves the cursor invalid.
void KivDbIndexIter::stand(std::int64_t at) {
    position = at;
    std::uint32_t v = 0, r = 0;
    if (!read(at, v, r)) {
        invalidate(0);
        return;
    }
    value = v;
    record = r;
    valid = true;
}

// With values 10, 20, 20, 30 and key 25 the cursor lands on position 2; key 5 lies below them all
// and leaves it invalid.
void KivDbIndexIter::seek(std::uint32_t key) {
    if (entries_ == 0) {
        invalidate(0);
        return;
    }
    if (key == 0) {
        position = 0;
        invalidate(0);
        return;
    }
    std::int64_t lo = 0, hi = entries_ - 1;
    if (valid) {
        // The current entry halves the range to search.
        if (key < value) {
            if (position == 0) {
                invalidate(0);
                return;
            }
            hi = position - 1;
        } else {
            lo = position;
        }
    }
    std::uint32_t loValue = 0, hiValue = 0, r = 0;
    if (!read(lo, loValue, r) || !read(hi, hiValue, r)) {
        invalidate(0);
        return;
    }
    // From the first halving on, the value at lo is not above the key. Equality with the middle
    // moves hi, which ends the loop with key == hiValue.
    while (key < hiValue) {
        if (key < loValue) {
            if (lo > 0) {
                stand(lo - 1);
            } else {
                position = 0;
                invalidate(0);
            }
            return;
        }
        const std::int64_t mid = (lo + hi) / 2;
        // lo and hi are neighbours: the key lies between their values, so lo is the answer.
        if (mid == lo) {
            stand(lo);
            return;
        }
        std::uint32_t midValue = 0;
        if (!read(mid, midValue, r)) {
            invalidate(0);
            return;
        }
        if (key > midValue) {
            lo = mid;
            loValue = midValue;
        } else {
            hi = mid;
            hiValue = midValue;
        }
    }
    // The search may stop on any of several equal values; for key 20 above it stops at position 1,
    // and this walks on to 2.
    if (key == hiValue) {
        std::uint32_t following = 0;
        while (hi + 1 < entries_ && read(hi + 1, following, r) && following == key)
            ++hi;
    }
    stand(hi);
}

void KivDbIndexIter::prev() {
    if (position <= 0 || entries_ == 0) {
        position = 0;
        invalidate(0);
        return;
    }
    stand(position - 1);
    // An entry of value 0 counts as none here, as key 0 does in seek.
    valid = valid && value != 0;
}

void KivDbIndexIter::next() {
    // An invalid cursor starts over at the first entry, wherever its position stands.
    const std::int64_t to = valid ? position + 1 : 0;
    if (to >= entries_) {
        // One past the last entry, so that prev comes back to the last one.
        position = entries_;
        invalidate(0xFFFFFFFF);
        return;
    }
    stand(to);
}
