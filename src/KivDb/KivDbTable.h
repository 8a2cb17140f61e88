#pragma once
// One numbered table of a symbol database: fixed records of 32-bit columns, or variable byte records.
// A table is either built (in memory, writable, saved into a database file in one write) or loaded
// (its data inside the owner's file image, read-only).

#include "KivDb/ByteBuffer.h"
#include "KivDb/KivDbFile.h"
#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbSortedKeys.h"

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class KivDb;
class KivDbScratch;

struct KivDbColumnDesc {
    bool hasIndex = false;
    bool hasMap = false;
    std::uint32_t secondColumn = 0; // second sort key of the index; the column itself for a one-key index
    std::uint32_t indexTable = 0;
    std::uint32_t mapTable = 0;
    // The loaded hash map of the column (HASHMAP_SIZE bytes), or none. Stored as 0 in the file.
    std::unique_ptr<std::uint8_t[]> map;
    // The column's values in index order; made on the first search of a loaded table. Never stored.
    std::unique_ptr<KivDbSortedKeys> keys;
};

struct KivDbTableHeader {
    std::uint32_t magic = KIVDB_TABLE_MAGIC;
    // Fixed table: number of records. Variable table: total byte size of its data.
    std::uint32_t nofRecords = 0;
    bool isVar = false;
    std::uint32_t nofColumns = 0;
    KivDbColumnDesc columns[KIVDB_MAX_COLUMNS];
};

class KivDbTable {
public:
    KivDbTable(KivDb* owner, int number);
    ~KivDbTable();
    KivDbTable(const KivDbTable&) = delete;
    KivDbTable& operator=(const KivDbTable&) = delete;

    int number() const { return number_; }
    KivDb* owner() const { return owner_; }

    // Storage.
    int open(int nofColumns);  // an empty table in memory; below 1 makes a variable table
    int open(KivDbFile& file); // the table whose header starts at the file's current position
    int get(int record, std::uint32_t* buffer);
    int get(int record, int column, std::uint32_t* value);
    int getVar(int offset, void* buffer, std::uint32_t bufferSize, std::uint32_t* length);
    int put(int record, const std::uint32_t* buffer);
    int append(const std::uint32_t* buffer);
    int appendVar(const void* bytes, std::uint32_t length);
    std::uint8_t* getPtr(int i);
    int mapToMemory();
    int unmapFromMemory(bool writeBack);
    int save(KivDbFile* target);
    // For a database written in two steps. Whether the table's data is built in memory, where it then
    // stays as it is to be written (as save, it ends the pointers getPtr handed out); its data of the
    // given size at a place in the file, on any one thread while the data does not change; its header at
    // a place in the file.
    bool holdForSaving() {
        if (building_)
            mapped_ = false;
        return building_;
    }
    bool saveData(const KivDbFile& target, std::uint64_t position, std::uint64_t size) const;
    bool saveHeader(const KivDbFile& target, std::uint64_t position) const;
    // Rows of a built table are all written: pages made present ahead of rows that never came are given
    // back, so that they do not weigh on the memory its finishing needs.
    void rowsWritten();
    // The most records (fixed table) or bytes (variable table) the table takes, KIVDB_TABLE_LIMIT unless
    // lowered; a write beyond it fails and marks the table full.
    std::uint64_t limit() const { return limit_; }
    void setLimit(std::uint64_t limit) { limit_ = std::min(limit, KIVDB_TABLE_LIMIT); }
    bool full() const { return full_; }
    // Whether a fixed table may hold that many records; when not, the table is marked full.
    bool holds(std::uint64_t records) {
        if (records <= limit_)
            return true;
        full_ = true;
        return false;
    }
    // Whether a variable record of that many bytes still fits; when not, the table is marked full.
    bool takes(std::uint64_t bytes) {
        if (header.nofRecords + 4 + bytes <= limit_)
            return true;
        full_ = true;
        return false;
    }

    // Search.
    int find(int column, std::uint32_t value, int mode);
    int findByIndex(int column, std::uint32_t value, int mode, int* indexPosition = nullptr);
    int findLinear(int column, std::uint32_t value, int mode);
    int findByIndex2(int column1, std::uint32_t value1, int column2 = -1, std::uint32_t value2 = 0,
                     int column3 = -1, std::uint32_t value3 = 0);
    int findString(const void* bytes, std::uint32_t length);

    // Indexes and hash maps, appended to the owner as new tables. what: 1 index, 2 map, 3 both.
    int createIndexMap(int column, int what);
    int createIndex(int column) { return createIndexMap(column, 1); }
    int createMap(int column) { return createIndexMap(column, 2); }
    int createIndexAndMap(int column) { return createIndexMap(column, 3); }
    int createIndex2(int column, int secondColumn);
    // The same in two steps, so that the indexes of several tables are sorted side by side and attached
    // after, in the order that numbers their tables. The index table's data: the rows of the table in
    // the order of its index by column and then secondColumn (a one-key index when both are the same),
    // rows of equal keys in their order, as 32-bit words; false when the table has no such column or
    // the memory cannot be had. The table is only read, on up to `threads` threads. The keys are sorted
    // in the scratch area when one is given.
    bool indexOrder(int column, int secondColumn, ByteBuffer& rows, unsigned threads = 1,
                    KivDbScratch* scratch = nullptr);
    // The hash map of the column's values (HASHMAP_SIZE bytes); false as indexOrder.
    bool columnMap(int column, std::vector<std::uint8_t>& map);
    // Appends the index table of those rows to the owner, as createIndex2 does; it takes their memory.
    int addIndex(int column, int secondColumn, ByteBuffer rows);
    // Appends the map table, as createMap does.
    int addMap(int column, const std::vector<std::uint8_t>& map);

    void dump(std::ostream& out);

    KivDbTableHeader header;

private:
    friend class KivDb;
    friend class KivDbQuery;
    friend class KivDbIndexIter;

    std::uint64_t dataSize() const;
    bool inMemory() const { return data_ != nullptr; }
    // Whole data of a fixed table as bytes, from memory or read from the table's file.
    bool readAllData(std::vector<std::uint8_t>& bytes, const std::uint8_t*& view);
    // The index table of an indexed column, checked against this table; none when it does not fit.
    KivDbTable* indexOf(int column);
    // The column's values in the order of its index table, or none while the table can still change
    // (built or writable). Call with the database lock held; the view lives as long as the table.
    const KivDbSortedKeys* sortedKeys(int column, KivDbTable* index);
    // The data lives in a loaded database's image, which nothing writes.
    bool sealed() const { return data_ != nullptr && !ownsData_ && !building_ && !file_.isOpen(); }
    bool mapRejects(int column, std::uint32_t value) const;
    // A new index table holding the rows (records in index order, one word each, as many as this table
    // has), marked as the column's index sorted next by secondColumn (the column itself for a plain
    // index); false when it cannot be made.
    bool attachIndex(int column, int secondColumn, ByteBuffer&& rows);
    void destroy();
    // The place of size bytes at a data offset of the table's own buffer, grown to hold them; none when
    // the memory cannot be had.
    std::uint8_t* placeAt(std::uint64_t at, std::size_t size);
    // Whether the bytes lie in the table's own buffer, which growing it may move: such bytes are copied
    // out before it grows.
    bool inOwnData(const void* bytes) const;
    // Stores bytes at a data offset of a table being built or mapped, growing it as needed.
    bool storeAt(std::uint64_t at, const void* bytes, std::size_t size);
    bool writable() const { return building_ || file_.isOpen(); }
    // The pages of the own buffer up to a little beyond the given offset asked to be made present ahead
    // of the writes; and that asking taken back before the buffer moves or goes.
    void askAhead(std::uint64_t end);
    void dropAhead();
    // Room for at least the given bytes, twice the room there was where that is more; what was asked
    // ahead is taken back first, as the buffer may move. Throws std::bad_alloc.
    void growTo(std::uint64_t bytes);

    KivDb* owner_;
    int number_;
    KivDbFile file_;
    std::string tempName_;
    std::uint64_t dataStart_ = 0;
    std::uint8_t* data_ = nullptr; // in memory: into the owner's image, or ownedData_
    ByteBuffer ownedData_;
    std::uint64_t askedTo_ = 0; // the own buffer's pages up to here were asked to be made present
    bool ownsData_ = false;
    // Built in memory: the data lives only in ownedData_, which stays until the table goes.
    bool building_ = false;
    bool mapped_ = false; // of a built table: getPtr may hand out pointers into its data
    bool open_ = false;
    std::uint64_t limit_ = KIVDB_TABLE_LIMIT;
    bool full_ = false; // a write was refused for the limit
};
