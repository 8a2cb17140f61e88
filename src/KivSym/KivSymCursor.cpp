#include "KivSym/KivSymCursor.h"

KivSymCursor::KivSymCursor(KivDb& db, KivDbTable* table, int column) {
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
    records_ = table->header.nofRecords;
    count_ = records_;
}

const std::uint8_t* KivSymCursor::row(std::uint32_t record) const {
    return record < records_ ? data_ + 4ull * record * columns_ : nullptr;
}

bool KivSymCursor::entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record) const {
    if (position < 0 || position >= count_)
        return false;
    record = kivDbLoad32(index_ + 4 * position);
    const std::uint8_t* r = row(record);
    if (!r)
        return false;
    value = kivDbLoad32(r + 4 * column_);
    return true;
}

// A damaged index entry reads as the largest value, so searches pass over it instead of failing.
std::uint32_t KivSymCursor::valueAt(std::int64_t position) const {
    std::uint32_t value = 0, record = 0;
    return entry(position, value, record) ? value : 0xFFFFFFFF;
}

std::int64_t KivSymCursor::lastNotAbove(std::uint32_t key) {
    if (count_ == 0)
        return -1;
    // The first position whose value is above the key lies in (lo, hi]; lo = -1 and hi = count_ bound it.
    std::int64_t lo = -1, hi = count_;
    if (hint_ >= 0 && hint_ < count_) {
        if (valueAt(hint_) <= key) {
            lo = hint_;
            // Gallop forwards: walks in order find their answer in the next few entries.
            std::int64_t step = 1;
            while (lo + step < count_ && valueAt(lo + step) <= key) {
                lo += step;
                step *= 2;
            }
            hi = lo + step < count_ ? lo + step : count_;
        } else {
            hi = hint_;
        }
    }
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (valueAt(mid) <= key)
            lo = mid;
        else
            hi = mid;
    }
    if (lo >= 0)
        hint_ = lo;
    return lo;
}
