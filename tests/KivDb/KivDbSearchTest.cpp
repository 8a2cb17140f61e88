// Finding records: modes, indexes, maps, two-key and three-condition searches, queries and the cursor.

#include "KivDbTestSupport.h"

#include "KivDb/KivDbFormat.h"
#include "KivDb/KivDbTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Column 0 holds 10, 20, 20, 20, 30 in index order; the records lie shuffled so that index positions and
// record numbers differ. Column 1 holds the value's position in index order.
struct RunTable {
    KivDb db;
    KivDbTable* table;
    RunTable(bool indexed) {
        // Appended as records 0 to 4. Index positions 0 to 4 are then records 3, 0, 2, 4 and 1,
        // since equal values keep the order in which they were appended. That is why column 1 can
        // state each record's position.
        table = addRows(db, 2, {{20, 1}, {30, 4}, {20, 2}, {10, 0}, {20, 3}});
        if (indexed)
            table->createIndex(0);
    }
};

// The values of the rows' first column, ascending: what an index on that column must agree with.
std::vector<std::uint32_t> sortedFirstColumn(const std::vector<std::vector<std::uint32_t>>& rows) {
    std::vector<std::uint32_t> sorted;
    for (auto& row : rows)
        sorted.push_back(row[0]);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

TEST(KivDbSearchTest, IndexedModesOnARunOfEqualValues) {
    RunTable t(true);
    struct Case {
        std::uint32_t key;
        int mode;
        int position; // index position expected, -1 for none
    };
    // A mode is a sum of bits, as the expected positions show: 1 accepts an equal value, 2 a
    // greater one, 4 a smaller one, and 8 asks for the first entry of an equal run. Without an
    // equal value the nearest accepted neighbour wins: key 25 gives position 3, the last 20, with
    // mode 13, but position 4, the 30, with mode 11.
    const Case cases[] = {
        {20, 9, 1},  {25, 13, 3}, {25, 11, 4},        {20, 4, 0},          {20, 2, 4},
        {5, 13, -1}, {20, 1, 2},  {25, 5, 3},         {35, 5, 4},          {35, 13, 4},
        {5, 11, 0},  {5, 3, 0},   {30, 2, -1},        {10, 4, -1},         {20, 13, 1},
        {20, 11, 1}, {15, 1, -1}, {0xFFFFFFFF, 5, 4}, {0xFFFFFFFF, 2, -1}, // nothing is greater than the
                                                                           // largest word
    };
    for (const Case& c : cases) {
        // 99 is neither a position in this table nor the -1 of a miss, so a search that left the
        // position unwritten would fail the comparison below.
        int position = 99;
        int record = t.table->findByIndex(0, c.key, c.mode, &position);
        EXPECT_EQ(position, c.position) << "key " << c.key << " mode " << c.mode;
        if (c.position < 0) {
            EXPECT_EQ(record, -1);
            continue;
        }
        // The records are shuffled, so a record number cannot be compared with a position
        // directly. Column 1 of the found record leads back to its position and checks the two
        // results against each other.
        std::uint32_t inOrder = 0;
        ASSERT_EQ(t.table->get(record, 1, &inOrder), 0);
        EXPECT_EQ(inOrder, std::uint32_t(c.position)) << "key " << c.key << " mode " << c.mode;
        EXPECT_EQ(t.table->find(0, c.key, c.mode), record);
    }
}

// Without an index the first match in storage order wins, which for the same run and key can be a
// different record than the indexed search gives.
TEST(KivDbSearchTest, LinearSearchReturnsFirstInStorageOrderWhereIndexedReturnsNearest) {
    RunTable linear(false), indexed(true);
    EXPECT_EQ(linear.table->find(0, 25, 13), 0);  // the first 20 stored
    EXPECT_EQ(indexed.table->find(0, 25, 13), 4); // the last 20 of the index
    EXPECT_EQ(linear.table->find(0, 25, 4), 0);
    EXPECT_EQ(indexed.table->find(0, 25, 4), 4);
    EXPECT_EQ(linear.table->find(0, 15, 2), 0);
    EXPECT_EQ(linear.table->find(0, 30, 2), -1);
    EXPECT_EQ(linear.table->find(0, 10, 4), -1);
    EXPECT_EQ(linear.table->find(0, 10, 1), 3);
}

TEST(KivDbSearchTest, IndexedSearchMeetsEachModesContractOnRandomData) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 40; ++round) {
        KivDb db;
        std::vector<std::vector<std::uint32_t>> rows;
        const int n = 1 + int(random() % 40);
        // The values are even numbers from 0 to 22, while the keys below run from 0 to 25. Odd
        // keys therefore fall into gaps or beyond the ends, and small tables leave wider gaps.
        for (int i = 0; i < n; ++i)
            rows.push_back({std::uint32_t(random() % 12) * 2});
        KivDbTable* table = addRows(db, 1, rows);
        table->createIndex(0);
        const std::vector<std::uint32_t> sorted = sortedFirstColumn(rows);
        for (std::uint32_t key = 0; key < 26; ++key) {
            // lower counts the entries below the key and upper those not above it, so the equal
            // run is [lower, upper). For 2, 4, 4, 8 and key 4 they are 1 and 3: the run is
            // positions 1 and 2, below is 0 and above is 3. For key 5 both are 3, which means
            // absent.
            auto lower = std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin();
            auto upper = std::upper_bound(sorted.begin(), sorted.end(), key) - sorted.begin();
            const bool present = lower != upper;
            auto at = [&](int mode) {
                int position = -1;
                table->findByIndex(0, key, mode, &position);
                return std::int64_t(position);
            };
            const std::int64_t below = lower - 1; // highest position below the key, -1 for none
            const std::int64_t above = upper < n ? upper : -1;
            EXPECT_EQ(at(9), present ? lower : -1);
            EXPECT_EQ(at(13), present ? lower : below);
            EXPECT_EQ(at(11), present ? lower : above);
            EXPECT_EQ(at(4), below);
            std::int64_t anyEqual = at(1);
            if (present)
                EXPECT_TRUE(anyEqual >= lower && anyEqual < upper);
            else
                EXPECT_EQ(anyEqual, -1);
            // Modes 2 and 5 are checked by value and not by position, so any entry of the
            // neighbouring run may be the answer. The miss is handled first because -1 must not be
            // used as a subscript.
            std::int64_t greater = at(2);
            if (above < 0)
                EXPECT_EQ(greater, -1);
            else
                EXPECT_EQ(sorted[greater], sorted[above]);
            std::int64_t equalOrBelow = at(5);
            EXPECT_EQ(equalOrBelow < 0 ? -1 : std::int64_t(sorted[equalOrBelow]),
                      present ? std::int64_t(key) : (below < 0 ? -1 : std::int64_t(sorted[below])));
        }
    }
}

TEST(KivDbSearchTest, HashMapRejectsOnlyEqualitySearches) {
    TempFolder folder;
    {
        KivDb db;
        KivDbTable* table = addRows(db, 2, {{7, 1}, {0x10007, 2}, {9, 3}});
        table->createMap(0);
        ASSERT_EQ(db.write(folder.file("a.kdb")), 0);
    }
    // Clear the bit of 9 in the stored map: an equality search must now trust the map and find nothing.
    auto bytes = readBytes(folder.file("a.kdb"));
    // The sum is 720, the first byte of the map's bits. 3 * 8 stands for three records of two
    // words, and the last 4 for the length word in front of a variable record. The value 9 falls
    // in byte 9 / 8 = 1 at bit 9 % 8 = 1, and the assertion confirms the offset before the byte is
    // changed.
    const std::size_t mapData = 20 + 336 + 3 * 8 + 336 + 4;
    ASSERT_EQ(bytes[mapData + 1], 1u << 1);
    bytes[mapData + 1] = 0;
    writeBytes(folder.file("a.kdb"), bytes);
    KivDb db;
    ASSERT_EQ(db.open(folder.file("a.kdb"), true), 0);
    KivDbTable* table = db.getTable(0);
    EXPECT_EQ(table->find(0, 9, KIVDB_EQUAL), -1);
    // A cleared bit speaks for equality alone. With KIVDB_LESS added the search has to look at the
    // records, and it stops at record 0, whose 7 is below 9.
    EXPECT_EQ(table->find(0, 9, KIVDB_EQUAL | KIVDB_LESS), 0);
    EXPECT_EQ(table->find(0, 0x10007, KIVDB_EQUAL), 1); // same low 16 bits as 7: the map proves nothing
    // The three-condition search and the query consult the map as well: the record with 9 is still
    // in the file, yet both report nothing.
    EXPECT_EQ(table->findByIndex2(0, 9), -1);
    KivDbQuery query(table);
    query.setConditions(0, KIVDB_EQUAL, 9);
    EXPECT_EQ(query.first(), 0);
    KivDb unmapped;
    ASSERT_EQ(unmapped.open(folder.file("a.kdb"), false), 0);
    EXPECT_EQ(unmapped.getTable(0)->find(0, 9, KIVDB_EQUAL), 2);
}

TEST(KivDbSearchTest, Find2IsALowerBoundThroughTheTwoKeyIndexAndEqualityWithout) {
    // LINE-like rows: address, number, source.
    const std::vector<std::vector<std::uint32_t>> rows = {
        {0x100, 12, 3}, {0x104, 10, 3}, {0x108, 5, 2}, {0x10C, 14, 3}, {0x110, 12, 4}};
    KivDb indexed;
    KivDbTable* table = addRows(indexed, 3, rows);
    // The index orders by column 2 and then by column 1: (2,5), (3,10), (3,12), (3,14), (4,12),
    // which are records 2, 1, 0, 3 and 4. A search for (3,11) therefore stops at (3,12), record 0.
    ASSERT_EQ(table->createIndex2(2, 1), 0);
    std::uint32_t record[3] = {};
    EXPECT_EQ(indexed.find2(table, 2, 3, 1, 11, record), 0);
    EXPECT_EQ(record[1], 12u);
    EXPECT_EQ(indexed.find2(table, 2, 3, 1, 10), 1);
    EXPECT_EQ(indexed.find2(table, 2, 3, 1, 13), 3);
    // The first key must match exactly and the bound applies to the second alone. After (3,14)
    // comes (4,12), which has another source, so 15 is a miss. Source 1 is a miss too, although
    // greater entries follow.
    EXPECT_EQ(indexed.find2(table, 2, 3, 1, 15), -1);
    EXPECT_EQ(indexed.find2(table, 2, 1, 1, 0), -1);
    EXPECT_EQ(indexed.find2(table, 2, 4, 1, 0), 4);

    ReportCapture reports;
    KivDb plain;
    KivDbTable* unindexed = addRows(plain, 3, rows);
    // Without the index the second key has to be equal as well: 11 is a miss where the indexed
    // search gave record 0, while 14 is found because record 3 holds exactly that.
    EXPECT_EQ(plain.find2(unindexed, 2, 3, 1, 11), -1);
    EXPECT_TRUE(reports.logged("KivDb::find2 - wrong calling (searching in slow way)"));
    EXPECT_EQ(plain.find2(unindexed, 2, 3, 1, 14, record), 3);
    EXPECT_EQ(record[0], 0x10Cu);
}

TEST(KivDbSearchTest, FindByIndex2WalksTheIndexedRunOrScans) {
    const std::vector<std::vector<std::uint32_t>> rows = {
        {1, 5, 9}, {2, 5, 8}, {1, 6, 9}, {1, 5, 7}, {1, 5, 9}};
    for (bool indexed : {false, true}) {
        KivDb db;
        KivDbTable* table = addRows(db, 3, rows);
        // Both passes expect the same records. The run of 5 in column 1 is records 0, 1, 3 and 4
        // in that order, so walking it meets matches in storage order, and record 0 wins over its
        // duplicate, record 4.
        if (indexed)
            table->createIndex(1);
        EXPECT_EQ(table->findByIndex2(0, 1, 1, 5, 2, 7), 3) << indexed;
        EXPECT_EQ(table->findByIndex2(0, 1, 1, 5, 2, 9), 0) << indexed;
        EXPECT_EQ(table->findByIndex2(0, 1, 1, 6), 2) << indexed;
        EXPECT_EQ(table->findByIndex2(0, 2, -1, 0, 2, 9), -1) << indexed;
        EXPECT_EQ(table->findByIndex2(0, 3), -1) << indexed;
    }
}

TEST(KivDbSearchTest, QueryWalksOnlyTheIndexedRun) {
    KivDb db;
    KivDbTable* table = addRows(db, 10,
                                {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                 {5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                 {7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                 {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    table->createIndex(0);
    // Records changed after the index was built are invisible to the index walk: record 3 now holds 0 in
    // column 0, but its index entry still stands behind the run of zeros.
    std::uint32_t changed[10] = {};
    ASSERT_EQ(table->put(3, changed), 0);
    KivDbQuery query(table);
    // The run of zeros in the index is records 0, 2 and 4. Record 2 fails the second condition
    // with its 1 in column 9, which leaves 0 and 4.
    ASSERT_EQ(query.setConditions(0, KIVDB_EQUAL, 0, 9, KIVDB_EQUAL, 0), 1);
    std::vector<int> found;
    for (int more = query.first(); more; more = query.next())
        found.push_back(query.getRecordIndex());
    EXPECT_EQ(found, (std::vector<int>{0, 4}));
    EXPECT_EQ(query.getRecordIndex(), -1);
    EXPECT_EQ(query.next(), 0);

    // A condition that is not an equality on an indexed column walks the records in order.
    query.setConditions(0, KIVDB_EQUAL | KIVDB_LESS, 6, 9, KIVDB_EQUAL, 0);
    found.clear();
    for (int more = query.first(); more; more = query.next())
        found.push_back(query.getRecordIndex());
    EXPECT_EQ(found, (std::vector<int>{0, 1, 3, 4}));

    query.setConditions(9, KIVDB_GREATER, 0);
    ASSERT_EQ(query.first(), 1);
    std::uint32_t record[10];
    ASSERT_EQ(query.getRecord(record), 0);
    EXPECT_EQ(record[9], 1u);
    query.reset();
    EXPECT_EQ(query.getRecordIndex(), -1);

    KivDbQuery empty;
    EXPECT_EQ(empty.setConditions(0, KIVDB_EQUAL, 0), 0);
    EXPECT_EQ(empty.first(), 0);
    EXPECT_EQ(empty.getRecordIndex(), -1);
}

TEST(KivDbSearchTest, IndexCursorSeeksTheLastEntryNotAboveTheKey) {
    // Values in index order: 10, 20, 20, 20, 30.
    RunTable t(true);
    KivDbIndexIter iter(t.table, 0);
    auto positionOf = [&](const KivDbIndexIter& i) {
        std::uint32_t inOrder = 0;
        t.table->get(int(i.record), 1, &inOrder);
        return int(inOrder);
    };
    iter.seek(0);
    EXPECT_FALSE(iter.valid);
    iter.seek(5);
    EXPECT_FALSE(iter.valid);
    iter.seek(99);
    ASSERT_TRUE(iter.valid);
    EXPECT_EQ(iter.value, 30u);
    // Going backwards from 30 the cursor meets position 3 first and must stop there, since that is
    // the last entry not above 20.
    iter.seek(20); // from the last entry backwards
    ASSERT_TRUE(iter.valid);
    EXPECT_EQ(positionOf(iter), 3);
    iter.seek(25); // forwards from a valid entry
    EXPECT_EQ(positionOf(iter), 3);
    iter.seek(15);
    EXPECT_EQ(iter.value, 10u);
    iter.seek(5); // below the first value from position 0
    EXPECT_FALSE(iter.valid);
    iter.next(); // an invalid cursor moves to the first entry
    ASSERT_TRUE(iter.valid);
    EXPECT_EQ(iter.value, 10u);
    // Past the end value is the largest word and before the start it is 0, while valid is false on
    // both sides. The cursor remembers which side it left by, so prev after the end comes back to
    // 30.
    iter.seek(30);
    iter.next();
    EXPECT_FALSE(iter.valid);
    EXPECT_EQ(iter.value, 0xFFFFFFFFu);
    iter.prev();
    ASSERT_TRUE(iter.valid);
    EXPECT_EQ(iter.value, 30u);
    iter.seek(10);
    iter.prev();
    EXPECT_FALSE(iter.valid);
    EXPECT_EQ(iter.value, 0u);

    RunTable plain(false);
    KivDbIndexIter unindexed(plain.table, 0);
    unindexed.seek(20);
    EXPECT_FALSE(unindexed.valid);
    unindexed.next();
    EXPECT_FALSE(unindexed.valid);
}

TEST(KivDbSearchTest, IndexCursorAgreesWithAReferenceOverRandomSeeks) {
    std::mt19937 random(77);
    KivDb db;
    std::vector<std::vector<std::uint32_t>> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({1 + std::uint32_t(random() % 200)});
    KivDbTable* table = addRows(db, 1, rows);
    table->createIndex(0);
    const std::vector<std::uint32_t> sorted = sortedFirstColumn(rows);
    KivDbIndexIter iter(table, 0);
    for (int i = 0; i < 2000; ++i) {
        std::uint32_t key = 1 + random() % 210;
        iter.seek(key); // each seek starts from where the previous one stood
        // upper is one past the last entry not above the key, so upper - 1 is where the cursor
        // must stand, also within equal values. With 3, 7, 7, 9 and key 7 upper is 3, hence
        // position 2.
        auto upper = std::upper_bound(sorted.begin(), sorted.end(), key) - sorted.begin();
        if (upper == 0) {
            EXPECT_FALSE(iter.valid) << key;
            continue;
        }
        ASSERT_TRUE(iter.valid) << key;
        EXPECT_EQ(iter.position, upper - 1) << key;
        EXPECT_EQ(iter.value, sorted[upper - 1]) << key;
    }
}

// An index's order is that of a stable sort of the rows by its keys, whatever the number of threads that
// sort them: keys spread wide and keys with many equal values (whose rows are too many to be sorted
// as one bucket), one-key and two-key indexes.
TEST(KivDbSearchTest, IndexOrderIsTheStableOrderOnAnyNumberOfThreads) {
    std::mt19937 random(99);
    KivDb db;
    std::vector<std::vector<std::uint32_t>> rows;
    for (std::uint32_t i = 0; i < 200003; ++i)
        rows.push_back(
            {std::uint32_t(random()), std::uint32_t(random() % 3), std::uint32_t(random() % 5000)});
    KivDbTable* table = addRows(db, 3, rows);
    // A pair that names one column twice stands for a one-key index: rows with equal first keys
    // compare equal again, and the stable sort leaves them in record order. Such ties are
    // plentiful in column 1, which has three values for 200003 rows.
    for (const auto& [column, second] :
         {std::pair(0, 0), std::pair(1, 1), std::pair(1, 2), std::pair(2, 0)}) {
        std::vector<std::uint32_t> expected(rows.size());
        for (std::uint32_t r = 0; r < expected.size(); ++r)
            expected[r] = r;
        std::stable_sort(
            expected.begin(), expected.end(), [&, c = column, s = second](std::uint32_t a, std::uint32_t b) {
                return rows[a][c] != rows[b][c] ? rows[a][c] < rows[b][c] : rows[a][s] < rows[b][s];
            });
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            ByteBuffer order;
            ASSERT_TRUE(table->indexOrder(column, second, order, threads));
            ASSERT_EQ(order.size(), 4 * expected.size());
            std::vector<std::uint32_t> got(expected.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                got[i] = kivDbLoad32(order.data() + 4 * i);
            EXPECT_TRUE(got == expected) << column << "/" << second << " on " << threads << " threads";
        }
    }
}

TEST(KivDbSearchTest, IndexAndMapOfAVariableTableAreRefused) {
    ReportCapture reports;
    KivDb db;
    KivDbTable* table = db.addTable(0);
    table->appendVar("a", 1);
    EXPECT_EQ(table->createIndexMap(0, 3), -1);
    EXPECT_TRUE(reports.logged("Creation of index/map for variable record", 1));
    EXPECT_EQ(table->createIndex2(0, 0), -1);
    EXPECT_EQ(table->find(0, 0, KIVDB_EQUAL), -1);
    // The refused calls must leave nothing behind: the variable table is still the only one, with
    // no table added for an index or map.
    EXPECT_EQ(db.header.nofTables, 1u);
}

// A loaded database searches through its keys laid out in index order; every search must answer as the
// database it was written from, which searches record by record.
TEST(KivDbSearchTest, LoadedDatabaseAnswersEverySearchAsTheBuiltOne) {
    TempFolder folder;
    std::mt19937 random(4711);
    for (int round = 0; round < 12; ++round) {
        KivDb built;
        std::vector<std::vector<std::uint32_t>> rows;
        const int n = 1 + int(random() % 300);
        // Column 0 has up to 40 different values and column 1 up to six, so pairs can repeat, and
        // column 2 tells apart the records that share one.
        for (int i = 0; i < n; ++i)
            rows.push_back({std::uint32_t(random() % 40) * 2, std::uint32_t(random() % 6), std::uint32_t(i)});
        KivDbTable* table = addRows(built, 3, rows);
        ASSERT_EQ(table->createIndex2(0, 1), 0);
        const std::string path = folder.file("round.kdb");
        ASSERT_EQ(built.write(path), 0);
        KivDb loaded;
        ASSERT_EQ(loaded.open(path, true), 0);
        KivDbTable* same = loaded.getTable(table->number());
        ASSERT_NE(same, nullptr);

        // The cursors live through all keys of a round, so each seek starts from where the last
        // one stood, and a difference in one could carry into the next.
        KivDbIndexIter builtCursor(table, 0), loadedCursor(same, 0);
        for (std::uint32_t key = 0; key < 84; ++key) {
            for (int mode : {1, 2, 3, 4, 5, 9, 11, 13}) {
                int builtPosition = -7, loadedPosition = -7;
                EXPECT_EQ(same->findByIndex(0, key, mode, &loadedPosition),
                          table->findByIndex(0, key, mode, &builtPosition))
                    << "key " << key << " mode " << mode;
                EXPECT_EQ(loadedPosition, builtPosition) << "key " << key << " mode " << mode;
            }
            // Second keys go up to 6, one above the largest stored, so the lower bound also runs
            // past the end of a key's run.
            for (std::uint32_t second = 0; second < 7; ++second) {
                std::uint32_t builtRecord[3] = {}, loadedRecord[3] = {};
                EXPECT_EQ(loaded.find2(same, 0, key, 1, second, loadedRecord),
                          built.find2(table, 0, key, 1, second, builtRecord))
                    << "key " << key << " second " << second;
                EXPECT_EQ(std::vector(loadedRecord, loadedRecord + 3),
                          std::vector(builtRecord, builtRecord + 3));
            }
            const std::uint32_t seekTo = random() % 84;
            builtCursor.seek(seekTo);
            loadedCursor.seek(seekTo);
            EXPECT_EQ(loadedCursor.valid, builtCursor.valid) << seekTo;
            EXPECT_EQ(loadedCursor.position, builtCursor.position) << seekTo;
            EXPECT_EQ(loadedCursor.value, builtCursor.value) << seekTo;
            EXPECT_EQ(loadedCursor.record, builtCursor.record) << seekTo;
        }
    }
}
