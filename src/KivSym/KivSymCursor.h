#pragma once
// A cursor over one indexed column of a loaded database, for nearest-address lookups. It reads the
// database image directly: a loaded database does not change until the next open or clear, which run
// alone, so no record read needs the database lock.
//
// The index holds record numbers, so a halving search through it reads a row of the table at every
// step, each in another place of the image: on a real program (thousands of lines, in the order the
// compiler wrote them) that is a miss of the processor's cache per step. The first lookup therefore lays
// the column's values and records out side by side in index order and adds a table of buckets over the
// address range that says where each bucket's values begin, so a lookup narrows to a few neighbouring
// values at once. Nothing of this is made while the database is opened.

#include "KivDb/KivDb.h"

#include <cstdint>
#include <vector>

class KivSymCursor {
public:
    KivSymCursor() = default;
    // Empty unless the table is fixed, in memory, and the column has a one-column index of its length.
    // A second and third column, when given, are laid out beside the first (a block's end beside its
    // begin, a line's source and number beside its address), so that a lookup needs no row for them.
    KivSymCursor(KivDb& db, KivDbTable* table, int column, int second = -1, int third = -1);

    std::int64_t size() const { return count_; }
    // The column value and record number at an index position; false outside the index or for a record
    // the table does not have.
    bool entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record);
    // The same with the second (and third) column's value of the record.
    bool entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record, std::uint32_t& second);
    bool entry(std::int64_t position, std::uint32_t& value, std::uint32_t& record, std::uint32_t& second,
               std::uint32_t& third);
    // The record's columns, or null for a record the table does not have.
    const std::uint8_t* row(std::uint32_t record) const;
    // The position of the last entry whose value is not above the key (the last of equal ones), -1 when
    // every value is above it.
    std::int64_t lastNotAbove(std::uint32_t key);
    // The position of the first entry whose value is not below the key (the first of equal ones), the
    // size when every value is below it.
    std::int64_t firstNotBelow(std::uint32_t key);
    // The position a halving search of the whole index for an equal value meets first: of several equal
    // values the one the table's own search answers with, so both give the same record. With orBelow,
    // when no value is equal, the last value below the key. -1 when none.
    std::int64_t findEqual(std::uint32_t key, bool orBelow);

private:
    // A record number the table does not have: its value reads as the largest, so searches pass over it.
    static constexpr std::uint32_t DAMAGED = 0xFFFFFFFF;

    void layOut();
    // The first position in [lo, hi) whose value is above the key (or not below it), hi when none.
    std::int64_t firstAbove(std::int64_t lo, std::int64_t hi, std::uint32_t key) const;
    std::int64_t firstNotBelowIn(std::int64_t lo, std::int64_t hi, std::uint32_t key) const;
    // The positions between which the values of the key's bucket lie, when the buckets are there.
    bool bucketOf(std::uint32_t key, std::int64_t& lo, std::int64_t& hi) const;

    const std::uint8_t* index_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::uint32_t columns_ = 0;
    std::uint32_t column_ = 0;
    std::int64_t second_ = -1;
    std::int64_t third_ = -1;
    std::uint32_t records_ = 0;
    std::int64_t count_ = 0;
    bool laidOut_ = false;
    // Value and record side by side: a lookup's last step reads both from one line of the cache, and
    // at sixteen bytes no entry straddles two lines.
    struct Entry {
        std::uint32_t value, record, second, third;
    };
    std::vector<Entry> entries_;
    // Bucket b holds the keys from base_ + (b << shift_) on; bucketStart_[b] is the first position whose
    // value is not below that. Empty when the values are not in order (a damaged index).
    std::vector<std::uint32_t> bucketStart_;
    std::uint32_t base_ = 0;
    unsigned shift_ = 0;
};
