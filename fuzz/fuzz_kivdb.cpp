// The symbol database file: opened as the debugger opens it, then dumped and searched through every
// table, index and variable record it claims to have.

#include "FuzzSupport.h"
#include "QuietKivDb.h"

#include "KivDb/KivDb.h"
#include "KivDb/KivDbIndexIter.h"
#include "KivDb/KivDbQuery.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace {

// Enough to reach every kind of record without making a large table a slow input.
constexpr std::uint32_t RECORDS_VISITED = 256;

// Reads rows by number, then searches each column in four ways: direct finds, two-column finds, an
// index cursor and a query.
void searchFixed(KivDb& db, KivDbTable& table) {
    // The column count comes from the file and row has only KIVDB_MAX_COLUMNS places. The minimum
    // is taken unsigned, so a claimed 0xFFFFFFFF becomes the maximum and not -1.
    const int columns = static_cast<int>(std::min<std::uint32_t>(table.header.nofColumns, KIVDB_MAX_COLUMNS));
    std::uint32_t row[KIVDB_MAX_COLUMNS] = {};
    const std::uint32_t records = std::min(table.header.nofRecords, RECORDS_VISITED);
    for (std::uint32_t r = 0; r < records; ++r)
        table.get(static_cast<int>(r), row);
    // The first field of record 0 serves as the key for every column; it starts at 0 so that it is
    // defined for an empty table too.
    std::uint32_t value = 0;
    table.get(0, 0, &value);
    for (int column = 0; column < columns; ++column) {
        for (int mode :
             {int(KIVDB_EQUAL), KIVDB_GREATER | KIVDB_EQUAL, int(KIVDB_LESS), KIVDB_EQUAL | KIVDB_LOWEST})
            table.find(column, value, mode);
        // A table with one column has no column 1: this call and the query then get -1 as the
        // second column, while find2 gets column 0 again.
        table.findByIndex2(column, value, columns > 1 ? 1 : -1, 0);
        db.find2(&table, column, value, columns > 1 ? 1 : 0, 0, row);

        KivDbIndexIter cursor(&table, column);
        cursor.seek(value);
        for (int step = 0; step < 4 && cursor.valid; ++step)
            cursor.next();
        // Seeking again puts the cursor back at the key, so prev starts there and not where the
        // steps ended. It is called even when nothing was found.
        cursor.seek(value);
        cursor.prev();

        KivDbQuery query(&table);
        query.setConditions(column, KIVDB_EQUAL, value, columns > 1 ? 1 : -1, KIVDB_GREATER, 0);
        int found = 0;
        // The limit of 16 ends the loop even if a damaged index keeps yielding matches.
        for (int more = query.first(); more && found < 16; more = query.next(), ++found)
            query.getRecord(row);
    }
}

// Walks the records by byte offset, since each one's place depends on the lengths before it.
void readVariable(KivDbTable& table) {
    std::uint8_t bytes[64];
    std::uint32_t length = 0;
    std::uint32_t offset = 0;
    for (std::uint32_t seen = 0; seen < RECORDS_VISITED; ++seen) {
        if (table.getVar(static_cast<int>(offset), bytes, sizeof bytes, &length) < 0)
            break;
        // Each record takes 4 bytes besides its data: after one of length 10 at offset 0, the next
        // is read at 14. A huge length can wrap the offset back, so the loop also counts records.
        offset += 4 + length;
    }
    table.findString("main", 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietKivDb();

    const std::string path = fuzz::writeInput("input.kdb", data, size);
    // The second pass opens the file afresh without maps; it runs only if the first could open it.
    for (bool loadMaps : {true, false}) {
        KivDb db;
        if (db.open(path, loadMaps) != 0)
            return 0;
        std::ostringstream out;
        // The setting is static and outlasts db, so each pass sets it before dumping.
        KivDb::setDetailedDump(loadMaps);
        db.dump(out);
        db.getExtraData();
        for (std::uint32_t i = 0; i < db.header.nofTables; ++i) {
            KivDbTable* table = db.getTable(static_cast<int>(i));
            if (!table)
                continue;
            if (table->header.isVar)
                readVariable(*table);
            else
                searchFixed(db, *table);
        }
    }
    return 0;
}
