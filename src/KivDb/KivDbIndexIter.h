#pragma once
// A cursor over one column's index in value order, for nearest-address lookups. After every move the
// user reads valid, value and record directly.

#include <cstdint>

class KivDbTable;
struct KivDbSortedKeys;

class KivDbIndexIter {
public:
    KivDbIndexIter() = default;
    // Empty (no entries) unless the table is fixed and the column exists and has an index.
    KivDbIndexIter(KivDbTable* table, int column);

    // The last entry whose value is not above the key: within a run of equal values the last one.
    void seek(std::uint32_t key);
    void prev();
    void next();

    bool valid = false;
    std::uint32_t value = 0;
    std::uint32_t record = 0;
    std::int64_t position = 0;

private:
    bool read(std::int64_t at, std::uint32_t& entryValue, std::uint32_t& entryRecord);
    void stand(std::int64_t at);
    void invalidate(std::uint32_t newValue);

    KivDbTable* table_ = nullptr;
    KivDbTable* indexTable_ = nullptr;
    int column_ = -1;
    std::int64_t entries_ = 0;
    // The column's values in index order when the table is a loaded one; looked up on the first read.
    const KivDbSortedKeys* keys_ = nullptr;
    bool keysLooked_ = false;
};
