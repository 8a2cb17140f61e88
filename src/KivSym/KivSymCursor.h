#pragma once
// A cursor over one indexed column of a loaded database, for nearest-address lookups. It reads the
// database image directly: a loaded database does not change until the next open or clear, which run
// alone, so no record read needs the database lock. The position found last is tried first, so lookups
// that walk addresses in order cost a few reads each.

#include "KivDb/KivDb.h"

#include <cstdint>

class KivSymCursor {
public:
    KivSymCursor() = default;
    // Empty unless the table is fixed, in memory, and the column has a one-column index of its length.
    KivSymCursor(KivDb& db, KivDbTable* table, int column);

    std::int64_t size() const { return count_; }
    // The column value and record number at an index position; false outside the index or for a record
    // the table does not have.
    bool entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record) const;
    // The record's columns, or null for a record the table does not have.
    const std::uint8_t* row(std::uint32_t record) const;
    // The position of the last entry whose value is not above the key (the last of equal ones), -1 when
    // every value is above it.
    std::int64_t lastNotAbove(std::uint32_t key);

private:
    std::uint32_t valueAt(std::int64_t position) const;

    const std::uint8_t* index_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::uint32_t columns_ = 0;
    std::uint32_t column_ = 0;
    std::uint32_t records_ = 0;
    std::int64_t count_ = 0;
    std::int64_t hint_ = -1;
};
