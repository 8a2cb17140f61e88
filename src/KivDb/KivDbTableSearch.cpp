// Finding records: single-column search in the comparison modes, halving search through index tables,
// the three-condition and two-key searches, byte-string search, and building indexes and hash maps.

#include "KivDb/KivDb.h"
#include "KivDb/KivDbLog.h"
#include "KivDb/KivDbRadixSort.h"
#include "KivDb/KivDbTable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// The mode is a set of bits and one true relation is enough: with equal and less both set, field 5
// against key 7 matches. Values compare as unsigned words. Other bits, such as the lowest one,
// change nothing here, since the linear search takes the first match anyway.
bool matches(int mode, std::uint32_t field, std::uint32_t key) {
    return ((mode & KIVDB_EQUAL) && field == key) || ((mode & KIVDB_LESS) && field < key) ||
           ((mode & KIVDB_GREATER) && field > key);
}

// The sign is tested before the cast, as a column of -1 would otherwise become a huge unsigned
// number. A variable table has no columns to search, so it fails for each column number.
bool validColumn(const KivDbTableHeader& header, int column) {
    return !header.isVar && column >= 0 && std::uint32_t(column) < header.nofColumns;
}

} // namespace

// Only a loaded map that lacks the value rejects it. A column whose map is not in memory rejects
// nothing, and a value the map does have still has to be searched for.
bool KivDbTable::mapRejects(int column, std::uint32_t value) const {
    const KivDbColumnDesc& desc = header.columns[column];
    return desc.hasMap && desc.map && !kivDbMapHas(desc.map.get(), value);
}

// The searches walk index positions up to this table's record count, so the index table must have
// exactly as many records, one word each. After the report of a failed check the caller gets null,
// which the searches here turn into -1.
KivDbTable* KivDbTable::indexOf(int column) {
    if (!validColumn(header, column) || !header.columns[column].hasIndex) {
        kivDbAssertFailed("header.columns[col].hasIndex", __FILE__, __LINE__);
        return nullptr;
    }
    KivDbTable* it = owner_ ? owner_->tableAt(header.columns[column].indexTable) : nullptr;
    if (!it || it->header.isVar || it->header.nofColumns != 1) {
        kivDbAssertFailed("it->header.nofColumns == 1", __FILE__, __LINE__);
        return nullptr;
    }
    if (header.nofRecords != it->header.nofRecords) {
        kivDbAssertFailed("header.isVar || header.nofRecords == it->header.nofRecords", __FILE__, __LINE__);
        return nullptr;
    }
    return it;
}

// Copies both sort keys of each row into two arrays in index order, so a probe of the halving
// search reads one array element instead of an index entry and then a row. Null is no error: the
// callers then read through the tables.
const KivDbSortedKeys* KivDbTable::sortedKeys(int column, KivDbTable* index) {
    KivDbColumnDesc& desc = header.columns[column];
    if (desc.keys)
        return desc.keys.get();
    // The arrays are kept for later searches and never refreshed, so both tables must be
    // unchangeable. The second column comes from the table's header and is checked because the row
    // read below relies on it.
    if (!sealed() || !index->sealed() || desc.secondColumn >= header.nofColumns)
        return nullptr;
    const std::uint32_t n = header.nofRecords, stride = 4 * header.nofColumns;
    auto keys = std::make_unique<KivDbSortedKeys>();
    try {
        keys->first.resize(n);
        keys->second.resize(n);
    } catch (const std::bad_alloc&) {
        return nullptr; // searched the slow way
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t record = kivDbLoad32(index->data_ + 4ull * i);
        // An index entry past the table (a damaged file) leaves the slow way, which reports it.
        if (record >= n)
            return nullptr;
        const std::uint8_t* row = data_ + std::size_t(record) * stride;
        keys->first[i] = kivDbLoad32(row + 4 * column);
        keys->second[i] = kivDbLoad32(row + 4 * desc.secondColumn);
    }
    // Stored only once completely filled: the early returns above leave the column without keys
    // rather than with part of them.
    desc.keys = std::move(keys);
    return desc.keys.get();
}

// Picks the cheapest way that can answer. The map knows only whether a value occurs, so it can
// settle a purely equal search but not one where a smaller or larger value would do.
int KivDbTable::find(int column, std::uint32_t value, int mode) {
    if (!validColumn(header, column))
        return -1;
    if (mode == KIVDB_EQUAL && mapRejects(column, value))
        return -1;
    if (header.columns[column].hasIndex)
        return findByIndex(column, value, mode);
    return findLinear(column, value, mode);
}

// Returns the lowest matching record number. A failed read ends the search with -1, the same
// result as no match.
int KivDbTable::findLinear(int column, std::uint32_t value, int mode) {
    if (!validColumn(header, column))
        return -1;
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    for (std::uint32_t r = 0; r < header.nofRecords; ++r) {
        std::uint32_t field = 0;
        if (get(int(r), column, &field) < 0)
            return -1;
        if (matches(mode, field, value))
            return int(r);
    }
    return -1;
}

// Halving search over the index positions. Without the lowest bit, an equal search stops at
// whichever equal entry it meets first: for 7 in 5, 7, 7, 7, 9 that is position 2, not 1. The
// optional position lets a caller walk on through the index from there; it stays -1 on failure.
int KivDbTable::findByIndex(int column, std::uint32_t value, int mode, int* indexPosition) {
    if (indexPosition)
        *indexPosition = -1;
    KivDbTable* it = indexOf(column);
    if (!it)
        return -1;
    const std::int64_t n = header.nofRecords;
    if (n == 0)
        return -1;
    std::uint32_t key = value;
    if (mode == KIVDB_GREATER) {
        // Nothing lies above the largest word; the key must not wrap round to 0 and find the smallest.
        if (value == 0xFFFFFFFF)
            return -1;
        // Above a value means at or above the next one, so a search above 6 becomes one for 7 or
        // more.
        mode = KIVDB_EQUAL | KIVDB_GREATER;
        key = value + 1;
    }
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    const KivDbSortedKeys* keys = sortedKeys(column, it);
    // Reads the column's value at an index position, from the key arrays when there are some,
    // otherwise through the index entry to the row. False means a failed read and ends the search.
    auto valueAt = [&](std::int64_t position, std::uint32_t& field) {
        if (keys) {
            field = keys->first[std::size_t(position)];
            return true;
        }
        std::uint32_t record = 0;
        return it->get(int(position), 0, &record) == 0 && get(int(record), column, &field) == 0;
    };

    std::int64_t lo = 0, hi = n - 1, mid = -1, found = -1;
    std::uint32_t current = 0, previous = 0;
    bool havePrevious = false;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        if (!valueAt(mid, current))
            return -1;
        havePrevious = false;
        // The entry before matters only where this one is not below the key.
        if ((mode & (KIVDB_GREATER | KIVDB_LESS | KIVDB_LOWEST)) && mid > 0 && current >= key) {
            if (!valueAt(mid - 1, previous))
                return -1;
            havePrevious = true;
        }
        // True only when this entry is the first one not below the key, which is the border that
        // the lowest, greater and less modes look for.
        const bool previousBelow = havePrevious && previous < key;
        if ((mode & KIVDB_EQUAL) && current == key && (!(mode & KIVDB_LOWEST) || mid == 0 || previousBelow)) {
            found = mid;
            break;
        }
        if ((mode & KIVDB_GREATER) && current >= key && (mid == 0 || previousBelow)) {
            found = mid;
            break;
        }
        // The last entry below the key is the one just before the border. In 10, 20, 20, 30 a
        // search below 20 probes position 1, sees 10 before it and takes position 0.
        if ((mode & KIVDB_LESS) && current >= key && mid > 0 && previousBelow) {
            found = mid - 1;
            break;
        }
        if (current < key) {
            lo = mid + 1;
        } else {
            if (mid == 0)
                break;
            hi = mid - 1;
        }
    }
    // The loop finds a smaller value only by meeting an entry at or above the key. When all
    // entries are below it, as for less than 40 in 10, 20, 30, the last probe is the last entry,
    // and that is the answer.
    if (found < 0 && mid >= 0) {
        if ((mode & KIVDB_LESS) && current < key)
            found = mid;
        else if ((mode & KIVDB_LESS) && havePrevious && previous < key)
            found = mid - 1;
        else if ((mode & KIVDB_GREATER) && current > key)
            found = mid;
    }
    if (found < 0)
        return -1;
    // The key arrays hold values only, so the record number is still read from the index table.
    std::uint32_t record = 0;
    if (it->get(int(found), 0, &record) < 0)
        return -1;
    if (indexPosition)
        *indexPosition = int(found);
    return int(record);
}

// Finds a row that meets up to three equalities. One indexed condition narrows the rows and the
// full set is tested on each; without an index the rows are scanned. The scan gives the lowest
// matching record number, the index the first match in index order, which can be another row when
// the index is sorted next by a second column.
int KivDbTable::findByIndex2(int column1, std::uint32_t value1, int column2, std::uint32_t value2,
                             int column3, std::uint32_t value3) {
    if (!validColumn(header, column1) || header.nofRecords == 0)
        return -1;
    struct Condition {
        int column;
        std::uint32_t value;
    };
    Condition all[3] = {{column1, value1}, {column2, value2}, {column3, value3}};
    Condition present[3];
    int count = 0;
    for (const Condition& c : all) {
        // A negative column means the condition is not given. The first column was checked on
        // entry, so at least one condition is left.
        if (c.column < 0)
            continue;
        if (!validColumn(header, c.column))
            return -1;
        // All conditions must hold, so a single value missing from its column's map settles the
        // search before any row is read.
        if (mapRejects(c.column, c.value))
            return -1;
        present[count++] = c;
    }
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    std::uint32_t record[KIVDB_MAX_COLUMNS];
    auto holdsAll = [&]() {
        for (int i = 0; i < count; ++i)
            if (record[present[i].column] != present[i].value)
                return false;
        return true;
    };
    // The first indexed condition in argument order is taken, with no regard to how many rows
    // share its value.
    const Condition* indexed = nullptr;
    for (int i = 0; i < count && !indexed; ++i)
        if (header.columns[present[i].column].hasIndex)
            indexed = &present[i];
    if (!indexed) {
        // Rows before the first match of the first column cannot meet all conditions, so the full
        // test starts there.
        int start = findLinear(column1, value1, KIVDB_EQUAL);
        if (start < 0)
            return -1;
        for (std::uint32_t r = std::uint32_t(start); r < header.nofRecords; ++r) {
            if (get(int(r), record) < 0)
                return -1;
            if (holdsAll())
                return int(r);
        }
        return -1;
    }
    KivDbTable* it = indexOf(indexed->column);
    // The lowest bit is essential: the walk below only goes forward and would miss equal entries
    // before its start. For 5 in 3, 5, 5, 5, 8 it starts at position 1 and ends at the latest on
    // the 8.
    int position = -1;
    if (!it || findByIndex(indexed->column, indexed->value, KIVDB_EQUAL | KIVDB_LOWEST, &position) < 0)
        return -1;
    for (std::uint32_t p = std::uint32_t(position); p < header.nofRecords; ++p) {
        std::uint32_t r = 0;
        if (it->get(int(p), 0, &r) < 0) {
            KIVDB_LOG(2, "Cannot read found record from index table");
            return -1;
        }
        if (get(int(r), record) < 0) {
            KIVDB_LOG(2, "Cannot read record referenced in index table");
            return -1;
        }
        // Equal values lie next to each other in the index, so the first different one ends the
        // run.
        if (record[indexed->column] != indexed->value)
            return -1;
        if (holdsAll())
            return int(r);
    }
    return -1;
}

// Scans the records from the start and returns the byte offset of the first equal one, not its
// ordinal.
int KivDbTable::findString(const void* bytes, std::uint32_t length) {
    if (!header.isVar) {
        kivDbAssertFailed("header.isVar", __FILE__, __LINE__);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    std::vector<std::uint8_t> buffer(length);
    std::uint64_t offset = 0;
    // In a variable table the record count is the byte size of the data. Each record takes a
    // length word and its bytes, so records of 3 and 5 bytes start at 0 and 7, and the next at 16.
    // The offset is 64 bits wide so that the sum cannot wrap.
    while (offset + 4 <= header.nofRecords) {
        std::uint32_t stored = 0;
        if (getVar(int(offset), buffer.data(), length, &stored) < 0)
            return -1;
        if (stored == length && std::memcmp(buffer.data(), bytes, length) == 0)
            return int(offset);
        offset += std::uint64_t(stored) + 4;
    }
    return -1;
}

// Searches an index sorted by both columns for the first entry with the first value and a second
// value not below the given one. In (4,9), (5,2), (5,6), (6,1) a search for 5 and 3 gives the row
// of (5,6). The slow way, taken when the index has another second column, asks for equality in
// both. The row is copied out only when a buffer is given.
int KivDb::find2(KivDbTable* table, int column1, std::uint32_t value1, int column2, std::uint32_t value2,
                 std::uint32_t* record) {
    if (!table || !validColumn(table->header, column1) || !validColumn(table->header, column2))
        return -1;
    const KivDbColumnDesc& desc = table->header.columns[column1];
    if (!desc.hasIndex || desc.secondColumn != std::uint32_t(column2)) {
        KIVDB_LOG(2, "KivDb::find2 - wrong calling (searching in slow way)");
        int found = table->findByIndex2(column1, value1, column2, value2);
        if (found >= 0 && record && table->get(found, record) < 0)
            return -1;
        return found;
    }
    KivDbTable* it = table->indexOf(column1);
    if (!it)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(kivDbLock());
    const KivDbSortedKeys* keys = table->sortedKeys(column1, it);
    // With key arrays the record number is left unset; it is read from the index table once the
    // position is settled.
    auto keysAt = [&](std::int64_t position, std::uint32_t& r, std::uint32_t& a, std::uint32_t& b) {
        if (keys) {
            a = keys->first[std::size_t(position)];
            b = keys->second[std::size_t(position)];
            return true;
        }
        return it->get(int(position), 0, &r) == 0 && table->get(int(r), column1, &a) == 0 &&
               table->get(int(r), column2, &b) == 0;
    };
    std::int64_t lo = 0, hi = std::int64_t(table->header.nofRecords) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        std::uint32_t r = 0, a = 0, b = 0;
        if (!keysAt(mid, r, a, b))
            return -1;
        if (a < value1 || (a == value1 && b < value2)) {
            lo = mid + 1;
            continue;
        }
        if (a > value1) {
            hi = mid - 1;
            continue;
        }
        bool lowest = mid == 0;
        if (!lowest) {
            std::uint32_t pr = 0, pa = 0, pb = 0;
            if (!keysAt(mid - 1, pr, pa, pb))
                return -1;
            // This entry has the first value and a second value that is high enough. It is the
            // first such entry if the one before falls short in either key; otherwise the search
            // goes on to the left.
            lowest = pa < value1 || pb < value2;
        }
        if (!lowest) {
            hi = mid - 1;
            continue;
        }
        if (keys && it->get(int(mid), 0, &r) < 0)
            return -1;
        if (record && table->get(int(r), record) < 0)
            return -1;
        return int(r);
    }
    return -1;
}

// The column is marked as indexed last, after the new table is complete, so a failure leaves its
// description as it was.
bool KivDbTable::attachIndex(int column, int secondColumn, ByteBuffer&& rows) {
    const std::uint32_t n = header.nofRecords;
    if (rows.size() != 4 * std::size_t(n))
        return false;
    KivDbTable* index = owner_->addTable(1);
    if (!index)
        return false;
    // The rows were laid out as the index table holds them: the table takes their memory as it is.
    if (n > 0) {
        // The pages asked for ahead belong to the buffer about to be replaced, so that is taken
        // back first. The data pointer must then follow to the new buffer.
        index->dropAhead();
        index->ownedData_ = std::move(rows);
        index->data_ = index->ownedData_.data();
    }
    // Nothing was appended through the table's own calls, so its count is set by hand to match the
    // rows it took over.
    index->header.nofRecords = n;
    KivDbColumnDesc& desc = header.columns[column];
    desc.hasIndex = true;
    desc.secondColumn = std::uint32_t(secondColumn);
    desc.indexTable = std::uint32_t(index->number());
    return true;
}

// Changes nothing in the table; the result becomes an index only through addIndex. A one-key order
// is sorted here as packed words, a two-key order by kivDbOrderByTwoKeys.
bool KivDbTable::indexOrder(int column, int secondColumn, ByteBuffer& rows, unsigned threads,
                            KivDbScratch* scratch) {
    if (header.isVar) {
        KIVDB_LOG(1, "Creation of index/map for variable record");
        return false;
    }
    if (!owner_ || !validColumn(header, column) || !validColumn(header, secondColumn))
        return false;
    // Backs the data when it has to be read from the file, so it must live until the rows are
    // written.
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* data = nullptr;
    if (!readAllData(bytes, data))
        return false;
    const std::uint32_t n = header.nofRecords, stride = 4 * header.nofColumns;
    try {
        // Sized up front, so that the workers can each store into their own places without the
        // buffer moving.
        rows.resize(4 * std::size_t(n));
        if (secondColumn == column) {
            // The column's value sits in the high half and the record number in the low half:
            // value 7 in record 3 is 0x0000000700000003. One move in the sort thus carries both.
            struct Key {
                // Left unset when the list is sized: each is written once before it is read.
                Key() {}
                explicit Key(std::uint64_t k) : key(k) {}
                std::uint64_t key;
            };
            // Declared outside the branch that fills it, because the key lists and the workers
            // come from it until the end. A given scratch area brings its own workers, so the
            // thread count matters here only without one.
            std::unique_ptr<KivDbScratch> own;
            if (!scratch)
                scratch = (own = std::make_unique<KivDbScratch>(threads)).get();
            // Room for two lists of equal length: the keys and the second list the sort works
            // with.
            void* area = scratch->get(2 * std::size_t(n) * sizeof(Key));
            Key* const keys = KivDbScratch::at<Key>(area, 0, n);
            Key* const other = KivDbScratch::at<Key>(area, std::size_t(n) * sizeof(Key), n);
            KivDbWorkers& workers = scratch->workers();
            constexpr std::size_t perPiece = 1 << 14;
            workers.forRanges(n, perPiece, [&](std::size_t begin, std::size_t end) {
                for (std::uint32_t r = std::uint32_t(begin); r < end; ++r)
                    keys[r] = Key(
                        std::uint64_t(kivDbLoad32(data + std::size_t(r) * stride + 4 * column)) << 32 | r);
            });
            // Rows come in order, so rows of equal values stay in it.
            const auto keyOf = [](const Key& key) { return key.key >> 32; };
            kivDbRadix::sortRange(keys, other, n, keyOf, workers);
            workers.forRanges(n, perPiece, [&](std::size_t begin, std::size_t end) {
                // The cast keeps the low half, the record number, which is all an index entry
                // holds.
                for (std::size_t i = begin; i < end; ++i)
                    kivDbStore32(rows.data() + 4 * i, std::uint32_t(keys[i].key));
            });
            return true;
        }
        kivDbOrderByTwoKeys(
            n, threads,
            [&](std::uint32_t r) {
                const std::uint8_t* p = data + std::size_t(r) * stride;
                return std::pair(kivDbLoad32(p + 4 * column), kivDbLoad32(p + 4 * secondColumn));
            },
            [&](std::uint32_t i, std::uint32_t r) { kivDbStore32(rows.data() + 4 * std::size_t(i), r); },
            scratch);
    } catch (const std::bad_alloc&) {
        // Swapping with an empty buffer gives the memory back at once, which a mere resize need
        // not do.
        ByteBuffer().swap(rows);
        return false;
    }
    return true;
}

// An empty table gives a map of zeros.
bool KivDbTable::columnMap(int column, std::vector<std::uint8_t>& map) {
    if (header.isVar) {
        KIVDB_LOG(1, "Creation of index/map for variable record");
        return false;
    }
    if (!owner_ || !validColumn(header, column))
        return false;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* data = nullptr;
    if (!readAllData(bytes, data))
        return false;
    const std::uint32_t n = header.nofRecords, stride = 4 * header.nofColumns;
    try {
        map.assign(HASHMAP_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::uint32_t r = 0; r < n; ++r)
        kivDbMapSet(map.data(), kivDbLoad32(data + std::size_t(r) * stride + 4 * column));
    return true;
}

// The rows are taken by value, so a caller that moves them in has given them up even when this
// fails.
int KivDbTable::addIndex(int column, int secondColumn, ByteBuffer rows) {
    if (!owner_ || !validColumn(header, column) || !validColumn(header, secondColumn))
        return -1;
    return attachIndex(column, secondColumn, std::move(rows)) ? 0 : -1;
}

// The map becomes the single record of a new variable table, and the column keeps that table's
// number.
int KivDbTable::addMap(int column, const std::vector<std::uint8_t>& map) {
    if (!owner_ || !validColumn(header, column) || map.size() != HASHMAP_SIZE)
        return -1;
    KivDbTable* mapTable = owner_->addTable(0);
    if (!mapTable || mapTable->appendVar(map.data(), HASHMAP_SIZE) < 0)
        return -1;
    // The run-time map stays empty until the database is written and opened again with maps.
    header.columns[column].hasMap = true;
    header.columns[column].mapTable = std::uint32_t(mapTable->number());
    return 0;
}

int KivDbTable::createIndexMap(int column, int what) {
    if (header.isVar) {
        KIVDB_LOG(1, "Creation of index/map for variable record");
        return -1;
    }
    if (!owner_ || !validColumn(header, column))
        return -1;
    ByteBuffer rows;
    std::vector<std::uint8_t> map;
    // Both results are worked out before a table is appended, so a failure here leaves the
    // database unchanged. Bit 1 asks for the index and bit 2 for the map, hence 3 for both.
    if (((what & 1) && !indexOrder(column, column, rows)) || ((what & 2) && !columnMap(column, map)))
        return -1;
    // The index goes before the map, which fixes the order in which the new tables are numbered.
    if ((what & 1) && addIndex(column, column, std::move(rows)) < 0)
        return -1;
    if ((what & 2) && addMap(column, map) < 0)
        return -1;
    return 0;
}

// Makes the kind of index find2 needs for its fast way; giving the same column twice makes a plain
// one-key index.
int KivDbTable::createIndex2(int column, int secondColumn) {
    ByteBuffer rows;
    if (!indexOrder(column, secondColumn, rows))
        return -1;
    return addIndex(column, secondColumn, std::move(rows));
}
