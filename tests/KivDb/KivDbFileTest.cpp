// The container: byte layout, writing and reading back, refusal of damaged files, table storage.

#include "KivDbTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// Appends the lowest byte first whatever the host's byte order, so 0x11223344 becomes 44 33 22 11.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// Reads the same low-byte-first order. There is no bounds check: the caller must make sure that at
// + 3 is still inside the vector.
std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

// Overwrites four bytes and keeps the length, so offsets computed before the change still hold
// after it.
void setWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(v >> (8 * i));
}

// Table header offsets in the sample file, found by walking the layout as a reader would.
std::vector<std::size_t> tableOffsets(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> offsets;
    // The file header is five words, 20 bytes, with the table count in the last one at offset 16.
    // The first table header follows directly.
    std::size_t at = 20;
    for (std::uint32_t i = 0; i < word(bytes, 16); ++i) {
        offsets.push_back(at);
        // Bit 0 of the third header word marks a variable table, whose record count is already its
        // size in bytes. A fixed table takes four bytes per column and record: 4 records of 11
        // columns are 176 bytes. The 4ull makes the product 64 bits wide, so it cannot wrap at 32.
        std::uint64_t size = (word(bytes, at + 8) & 1) ? word(bytes, at + 4)
                                                       : 4ull * word(bytes, at + 4) * word(bytes, at + 12);
        // 336 is the four header words, 16 bytes, plus sixteen column descriptors of 20 bytes
        // each. The data follows without padding, and the next table follows the data.
        at += 336 + size;
    }
    return offsets;
}

} // namespace

// The expected bytes are spelled out by hand and not taken from the library's own constants, so a
// change of the format on both the writing and the reading side still fails here.
TEST(KivDbFileTest, WritesTheDocumentedLayoutByteForByte) {
    TempFolder folder;
    KivDb db;
    addRows(db, 2, {{0x11223344, kivDbTag("SYMB")}});
    KivDbTable* names = db.addTable(0);
    ASSERT_EQ(names->appendVar("ab", 2), 0);
    ASSERT_EQ(db.write(folder.file("a.kdb")), 0);

    std::vector<std::uint8_t> expected = {0x01, 0x6C, 0x6D, 0x24};
    put32(expected, 20);
    put32(expected, 1);
    put32(expected, 0);
    put32(expected, 2);
    // Table header of the fixed table: its magic, 1 record, flags 0, 2 columns.
    for (std::uint8_t b : {0x17, 0x6A, 0x48, 0x30, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0})
        expected.push_back(b);
    // All sixteen descriptors are written even though two columns are in use, and they stay zero
    // because no index or map was created.
    expected.resize(expected.size() + 320, 0);
    // The tag is a number like any other cell, with its first letter in the highest byte. Stored
    // low byte first, SYMB therefore reads B, M, Y, S in the file.
    for (std::uint8_t b : {0x44, 0x33, 0x22, 0x11, 0x42, 0x4D, 0x59, 0x53})
        expected.push_back(b);
    // For the variable table the record count is 6, the bytes used: a length word of 4 plus 2
    // characters. The flag is 1 and the column count 0.
    for (std::uint8_t b : {0x17, 0x6A, 0x48, 0x30, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})
        expected.push_back(b);
    expected.resize(expected.size() + 320, 0);
    // The text follows its length with no terminator and no padding.
    for (std::uint8_t b : {2, 0, 0, 0, 0x61, 0x62})
        expected.push_back(b);
    EXPECT_EQ(readBytes(folder.file("a.kdb")), expected);
}

// Index and map tables are appended as they are created, so the calls fix the numbers: table 1 is
// the index of column 1, table 2 its map, and table 3 the index of column 2.
TEST(KivDbFileTest, ColumnDescriptorsNameTheirIndexAndMapTables) {
    TempFolder folder;
    KivDb db;
    KivDbTable* table = addRows(db, 3, {{5, 7, 9}, {1, 7, 2}});
    ASSERT_EQ(table->createIndexAndMap(1), 0);
    ASSERT_EQ(table->createIndex2(2, 0), 0);
    ASSERT_EQ(db.write(folder.file("a.kdb")), 0);
    auto bytes = readBytes(folder.file("a.kdb"));
    // File header 20, table header 16 and the 20 bytes of column 0 put column 1 at 56 and column 2
    // at 76.
    const std::size_t column1 = 20 + 16 + 20, column2 = column1 + 20;
    // Flag 1 stands for an index and 2 for a map, so a column with both has 3. The next words are
    // the second key column, the index table and the map table.
    EXPECT_EQ(word(bytes, column1), 3u);
    // An index over a single column names that same column as its second key.
    EXPECT_EQ(word(bytes, column1 + 4), 1u);
    EXPECT_EQ(word(bytes, column1 + 8), 1u);
    EXPECT_EQ(word(bytes, column1 + 12), 2u);
    EXPECT_EQ(word(bytes, column1 + 16), 0u);
    EXPECT_EQ(word(bytes, column2), 1u);
    EXPECT_EQ(word(bytes, column2 + 4), 0u);
    EXPECT_EQ(word(bytes, column2 + 8), 3u);
    // Index of column 2 by (value, column 0): records 1 (2) then 0 (9); the map is one 8192-byte record.
    auto offsets = tableOffsets(bytes);
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_EQ(word(bytes, offsets[3] + 336), 1u);
    EXPECT_EQ(word(bytes, offsets[3] + 340), 0u);
    // The map table is one variable record: 4 bytes of length and 8192 bytes of bitmap.
    EXPECT_EQ(word(bytes, offsets[2] + 4), 8196u);
    EXPECT_EQ(word(bytes, offsets[2] + 336), 8192u);
    // Key 7 lands on bit 7 of byte 0. Both rows hold 7 in column 1, so they share that bit and the
    // byte is exactly 0x80.
    EXPECT_EQ(bytes[offsets[2] + 340 + (7 >> 3)], 1u << 7);
}

// Compares field by field first, so that a failure names the table and record, and then compares
// whole files.
TEST(KivDbFileTest, WrittenAndReadBackIsByteIdentical) {
    TempFolder folder;
    KivDb built;
    buildSymbolDb(built, true);
    static const char extra[] = "extra block";
    built.setExtraData(extra, sizeof extra);
    ASSERT_EQ(built.write(folder.file("a.kdb")), 0);

    KivDb loaded;
    ASSERT_EQ(loaded.open(folder.file("a.kdb"), true), 0);
    // The loop below asks both databases for the same table numbers, so the counts must agree
    // before it starts.
    ASSERT_EQ(loaded.header.nofTables, built.header.nofTables);
    ASSERT_NE(loaded.getExtraData(), nullptr);
    EXPECT_EQ(std::memcmp(loaded.getExtraData(), extra, sizeof extra), 0);
    for (std::uint32_t i = 0; i < built.header.nofTables; ++i) {
        KivDbTable* a = built.getTable(int(i));
        KivDbTable* b = loaded.getTable(int(i));
        ASSERT_EQ(a->header.nofRecords, b->header.nofRecords) << i;
        ASSERT_EQ(a->header.nofColumns, b->header.nofColumns) << i;
        ASSERT_EQ(a->header.isVar, b->header.isVar) << i;
        for (int c = 0; c < KIVDB_MAX_COLUMNS; ++c) {
            EXPECT_EQ(a->header.columns[c].hasIndex, b->header.columns[c].hasIndex);
            EXPECT_EQ(a->header.columns[c].hasMap, b->header.columns[c].hasMap);
            EXPECT_EQ(a->header.columns[c].secondColumn, b->header.columns[c].secondColumn);
            EXPECT_EQ(a->header.columns[c].indexTable, b->header.columns[c].indexTable);
            EXPECT_EQ(a->header.columns[c].mapTable, b->header.columns[c].mapTable);
        }
        // The contents of variable tables are not compared here; the comparison of the two files
        // at the end covers them.
        if (a->header.isVar)
            continue;
        std::uint32_t ra[16], rb[16];
        for (std::uint32_t r = 0; r < a->header.nofRecords; ++r) {
            ASSERT_EQ(a->get(int(r), ra), 0);
            ASSERT_EQ(b->get(int(r), rb), 0);
            // Only the words of existing columns are compared, since the rest of the two buffers
            // is never set.
            ASSERT_EQ(std::memcmp(ra, rb, 4 * a->header.nofColumns), 0) << i << ":" << r;
        }
    }
    // Rebuilt table by table from what was read, the database writes the same bytes again.
    KivDb copy;
    copyDatabase(loaded, copy);
    // The extra block is set on the copy separately, and the files can only match with the same
    // block in both.
    copy.setExtraData(extra, sizeof extra);
    ASSERT_EQ(copy.write(folder.file("b.kdb")), 0);
    EXPECT_EQ(readBytes(folder.file("a.kdb")), readBytes(folder.file("b.kdb")));
}

TEST(KivDbFileTest, LoadMapsFlagLoadsOrClearsTheHashMaps) {
    TempFolder folder;
    KivDb built;
    buildSymbolDb(built, true);
    ASSERT_EQ(built.write(folder.file("a.kdb")), 0);
    KivDb withMaps, withoutMaps;
    ASSERT_EQ(withMaps.open(folder.file("a.kdb"), true), 0);
    ASSERT_EQ(withoutMaps.open(folder.file("a.kdb"), false), 0);
    const KivDbColumnDesc& mapped = withMaps.getTable(1)->header.columns[0];
    ASSERT_TRUE(mapped.hasMap);
    ASSERT_NE(mapped.map, nullptr);
    EXPECT_TRUE(kivDbMapHas(mapped.map.get(), 0x20001000));
    // The map has 65536 bits for 32-bit keys, so different keys can share a bit and a hit does not
    // prove that a key is present. A clear bit does prove that it is absent, which is what this
    // neighbouring key shows.
    EXPECT_FALSE(kivDbMapHas(mapped.map.get(), 0x20001001));
    // After open, hasMap tells whether a map was loaded, not whether the file holds one. The index
    // does not depend on the flag.
    EXPECT_FALSE(withoutMaps.getTable(1)->header.columns[0].hasMap);
    EXPECT_TRUE(withoutMaps.getTable(1)->header.columns[0].hasIndex);
}

// Each case damages one thing in a good file and expects an exact result code and message: -1 when
// the file cannot be opened, -2 when it ends too early, -3 when its contents do not fit together.
TEST(KivDbFileTest, RefusesDamagedFiles) {
    TempFolder folder;
    KivDb built;
    buildSymbolDb(built, true);
    ASSERT_EQ(built.write(folder.file("good.kdb")), 0);
    const auto good = readBytes(folder.file("good.kdb"));
    const auto tables = tableOffsets(good);
    const std::size_t symbols = tables[1];
    const std::uint32_t symbolIndex = word(good, symbols + 16 + 20 + 8); // index of SYMB column 1
    const std::uint32_t symbolMap = word(good, symbols + 16 + 12);       // map of SYMB column 0

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        int result;
        const char* message;
    };
    // Many values sit just past a limit: 33 tables against 32, 17 columns against 16, and second
    // key 11 in a table whose columns run from 0 to 10. The two large record counts differ on
    // purpose: 0x01000000 is taken as a size and found to lie past the end (-2), while 0xFFFFFFF0
    // is refused as a header value (-3). Index table 2 is a valid table, but it has one record
    // where the symbols have four.
    const Case cases[] = {
        {"interrupted write", [](auto& b) { setWord(b, 0, 0); }, -3,
         "Format version is not correct in KivDb:open"},
        {"version 2", [](auto& b) { setWord(b, 8, 2); }, -3, "Format version is not correct in KivDb:open"},
        {"header size 24", [](auto& b) { setWord(b, 4, 24); }, -3,
         "Format version is not correct in KivDb:open"},
        {"short header", [](auto& b) { b.resize(12); }, -2, "Cannot read file in KivDb:open"},
        {"33 tables", [](auto& b) { setWord(b, 16, 33); }, -3, "Too many tables in KivDb:open"},
        {"more tables than present", [](auto& b) { setWord(b, 16, word(b, 16) + 1); }, -2,
         "Cannot read header in KivDbTable:open"},
        {"table magic", [&](auto& b) { setWord(b, tables[5], 0x30486A18); }, -3,
         "Format version is not correct in KivDbTable:open"},
        {"records past the end", [&](auto& b) { setWord(b, symbols + 4, 0x01000000); }, -2,
         "Cannot set position past data in KivDbTable:open"},
        {"huge record count", [&](auto& b) { setWord(b, symbols + 4, 0xFFFFFFF0); }, -3,
         "Wrong table header in KivDbTable:open"},
        {"17 columns", [&](auto& b) { setWord(b, symbols + 12, 17); }, -3,
         "Wrong table header in KivDbTable:open"},
        {"file cut short", [](auto& b) { b.resize(b.size() - 1); }, -2,
         "Cannot set position past data in KivDbTable:open"},
        {"index table out of range", [&](auto& b) { setWord(b, symbols + 16 + 20 + 8, 40); }, -3,
         "Index table does not fit its table in KivDb:open"},
        {"index of another length", [&](auto& b) { setWord(b, symbols + 16 + 20 + 8, 2); }, -3,
         "Index table does not fit its table in KivDb:open"},
        {"index is a variable table", [&](auto& b) { setWord(b, symbols + 16 + 20 + 8, 12); }, -3,
         "Index table does not fit its table in KivDb:open"},
        {"second key out of range", [&](auto& b) { setWord(b, symbols + 16 + 20 + 4, 11); }, -3,
         "Index table does not fit its table in KivDb:open"},
        {"map record not 8192 bytes", [&](auto& b) { setWord(b, tables[symbolMap] + 336, 8191); }, -3,
         "Hash map does not fit its table in KivDb:open"},
        {"map names a fixed table", [&](auto& b) { setWord(b, symbols + 16 + 12, symbolIndex); }, -3,
         "Hash map does not fit its table in KivDb:open"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that damage does not add up from one case to the next.
        auto bytes = good;
        c.damage(bytes);
        writeBytes(folder.file("bad.kdb"), bytes);
        // Made before the open, and new for each case, so a message from an earlier case cannot
        // satisfy the check.
        ReportCapture reports;
        KivDb db;
        EXPECT_EQ(db.open(folder.file("bad.kdb"), true), c.result) << c.name;
        EXPECT_TRUE(reports.logged(c.message)) << c.name;
        // A refused open must leave the database empty, even when the fault is found after some
        // tables were already read.
        EXPECT_EQ(db.header.nofTables, 0u) << c.name;
        // Bad input is an expected condition, reported through the log and not through an
        // assertion.
        EXPECT_TRUE(reports.assertions.empty()) << c.name;
    }
    KivDb db;
    EXPECT_EQ(db.open(folder.file("missing.kdb"), true), -1);
    // The object that just failed on a missing file can still open a good one. It also shows that
    // the undamaged file is accepted, so the refusals above come from the damage.
    EXPECT_EQ(db.open(folder.file("good.kdb"), true), 0);
}

// A variable record is addressed by its byte offset. The first takes 4 + 5 bytes, so the second
// starts at 9 and the count ends at 9 + 4 + 2 = 15.
TEST(KivDbFileTest, VariableRecordsReportTheirFullLength) {
    KivDb db;
    KivDbTable* table = db.addTable(0);
    ASSERT_EQ(table->appendVar("hello", 5), 0);
    ASSERT_EQ(table->appendVar("ab", 2), 9);
    EXPECT_EQ(table->header.nofRecords, 15u);
    // Zeroed so that the three characters copied by the short read below are followed by a
    // terminator when the buffer is read as a string.
    char buffer[8] = {};
    std::uint32_t length = 0;
    // With room for 3 bytes the text is cut to that size, but the length still reports the stored
    // 5, which lets a caller notice the cut.
    ASSERT_EQ(table->getVar(0, buffer, 3, &length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(buffer), "hel");
    ASSERT_EQ(table->getVar(9, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(table->findString("ab", 2), 9);
    // The whole length has to match; the beginning of a stored text is not a hit.
    EXPECT_EQ(table->findString("hell", 4), -1);
    // An empty record is refused and adds nothing, not even a length word.
    EXPECT_EQ(table->appendVar("x", 0), -1);
    EXPECT_EQ(table->header.nofRecords, 15u);
    // The length word would take bytes 13 to 16, but only 15 bytes are in use.
    EXPECT_EQ(table->getVar(13, buffer, sizeof buffer, &length), -1); // a length word past the end
}

TEST(KivDbFileTest, WritesRefuseTheWrongKindOfTable) {
    TempFolder folder;
    KivDb db;
    KivDbTable* fixed = addRows(db, 2, {{1, 2}});
    KivDbTable* variable = db.addTable(0);
    std::uint32_t row[2] = {3, 4};
    EXPECT_EQ(variable->append(row), -1);
    EXPECT_EQ(fixed->appendVar("ab", 2), -1);
    // Writing past the end extends the table: record 10 makes 11 records, and the skipped records
    // 1 to 9 read as zero.
    ASSERT_EQ(fixed->put(10, row), 0);
    EXPECT_EQ(fixed->header.nofRecords, 11u);
    // Starts as nines, so the zero checked below must come from the table.
    std::uint32_t back[2] = {9, 9};
    ASSERT_EQ(fixed->get(5, back), 0);
    EXPECT_EQ(back[0], 0u);
    ASSERT_EQ(db.write(folder.file("a.kdb")), 0);

    KivDb loaded;
    ASSERT_EQ(loaded.open(folder.file("a.kdb"), true), 0);
    // Tables read from a file cannot be changed by put, append or appendVar, while mapping them
    // and reading them still work.
    EXPECT_EQ(loaded.getTable(0)->put(0, row), -1);
    EXPECT_EQ(loaded.getTable(0)->append(row), -1);
    EXPECT_EQ(loaded.getTable(1)->appendVar("x", 1), -1);
    EXPECT_EQ(loaded.getTable(0)->mapToMemory(), 0);
    ASSERT_EQ(loaded.getTable(0)->get(10, back), 0);
    EXPECT_EQ(back[1], 4u);
}

TEST(KivDbFileTest, OutOfRangeReadsAndTablesAreReported) {
    ReportCapture reports;
    KivDb db;
    KivDbTable* table = addRows(db, 2, {{1, 2}});
    std::uint32_t row[2];
    EXPECT_EQ(table->get(1, row), -1);
    EXPECT_TRUE(reports.logged("Wrong index of record in KivDbTable:get"));
    // An out-of-range table number is a caller's mistake and raises an assertion as well as
    // returning null, whereas a wrong record number above is only logged.
    EXPECT_EQ(db.getTable(1), nullptr);
    EXPECT_TRUE(reports.asserted("i < (int)header.nofTables"));
    // One table exists already, so these 31 fill the limit of 32. The next addTable returns null
    // and leaves the count alone.
    for (int i = 1; i < KIVDB_MAX_TABLES; ++i)
        ASSERT_NE(db.addTable(1), nullptr);
    EXPECT_EQ(db.addTable(1), nullptr);
    EXPECT_EQ(db.header.nofTables, 32u);
}

TEST(KivDbFileTest, MappedTableKeepsWritesAndSavesThem) {
    TempFolder folder;
    ReportCapture reports;
    KivDb db;
    KivDbTable* table = addRows(db, 2, {{1, 2}, {3, 4}});
    EXPECT_EQ(table->getPtr(0), nullptr);
    EXPECT_TRUE(reports.logged("Not mapped in KivDbTable:getPtr"));
    ASSERT_EQ(table->mapToMemory(), 0);
    EXPECT_EQ(table->mapToMemory(), -1);
    EXPECT_TRUE(reports.logged("Already mapped in KivDbTable:mapToMemory"));
    // The pointer leads to the stored record itself: column 0 is at p and column 1 at p + 4. It
    // must not be used after an append, which may move the buffer.
    std::uint8_t* p = table->getPtr(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(kivDbLoad32(p), 3u);
    kivDbStore32(p + 4, 40);
    std::uint32_t row[2] = {5, 6};
    // A mapped table can still grow; append returns the number of the new record.
    ASSERT_EQ(table->append(row), 2);
    ASSERT_EQ(db.write(folder.file("a.kdb")), 0); // saving writes the mapped data back first

    KivDb loaded;
    ASSERT_EQ(loaded.open(folder.file("a.kdb"), false), 0);
    std::uint32_t value = 0;
    ASSERT_EQ(loaded.getTable(0)->get(1, 1, &value), 0);
    EXPECT_EQ(value, 40u);
    ASSERT_EQ(loaded.getTable(0)->get(2, 0, &value), 0);
    EXPECT_EQ(value, 5u);
}

// A record copied from the table itself while the table grows past its buffer, which then moves: the
// copy must hold the record as it was, not what the moved-away memory holds.
TEST(KivDbFileTest, RecordsCopiedWithinTheirOwnTableSurviveItsGrowth) {
    KivDb db;
    KivDbTable* rows = db.addTable(3);
    KivDbTable* texts = db.addTable(0);
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(texts, nullptr);
    const std::uint32_t first[3] = {0x11111111, 0x22222222, 0x33333333};
    ASSERT_EQ(rows->append(first), 0);
    const std::string text(100, 'n');
    ASSERT_EQ(texts->appendVar(text.data(), std::uint32_t(text.size())), 0);
    // getPtr returns null for an unmapped table, so both tables are mapped before the loop copies
    // from them.
    ASSERT_EQ(rows->mapToMemory(), 0);
    ASSERT_EQ(texts->mapToMemory(), 0);
    // Enough copies for both buffers to grow several times.
    for (int i = 1; i <= 20000; ++i) {
        // The words as stored, which are the host's on this little-endian machine.
        ASSERT_EQ(rows->append(reinterpret_cast<const std::uint32_t*>(rows->getPtr(0))), i);
        // Offset 4 skips the length word of the first record and points at its text. The pointer
        // is fetched again for each copy because the append before may have moved the buffer.
        ASSERT_GE(texts->appendVar(texts->getPtr(4), std::uint32_t(text.size())), 0);
    }
    // One early copy, one from the middle and the last one, so the data is checked across several
    // moves of the buffer.
    for (int i : {1, 777, 20000}) {
        std::uint32_t row[3] = {};
        ASSERT_EQ(rows->get(i, row), 0);
        EXPECT_EQ(row[0], first[0]);
        EXPECT_EQ(row[1], first[1]);
        EXPECT_EQ(row[2], first[2]);
    }
    char back[128] = {};
    std::uint32_t length = 0;
    // Every record takes 4 + 100 bytes, so the last of the 20000 copies starts at 2080000.
    ASSERT_EQ(texts->getVar(int(20000 * (4 + text.size())), back, sizeof back, &length), 0);
    EXPECT_EQ(std::string(back, length), text);
}

// A table without columns has no valid column number at all, yet the searches given column 0 must
// report not found instead of reading a descriptor or a row.
TEST(KivDbFileTest, PlaceholderTableFindsNothing) {
    TempFolder folder;
    KivDb db;
    KivDbTable* placeholder = db.addTable(KIVDB_PLACEHOLDER);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->header.nofColumns, 0u);
    EXPECT_EQ(placeholder->header.nofRecords, 0u);
    EXPECT_EQ(placeholder->find(0, 0, KIVDB_EQUAL), -1);
    EXPECT_EQ(placeholder->findLinear(0, 0, KIVDB_LESS), -1);
    EXPECT_EQ(placeholder->findByIndex2(0, 0), -1);
    EXPECT_EQ(db.find2(placeholder, 0, 0, 0, 0), -1);
    KivDbQuery query(placeholder);
    query.setConditions(0, KIVDB_EQUAL, 0);
    // The query returns 0 for no row, where the find functions return -1.
    EXPECT_EQ(query.first(), 0);
    KivDbIndexIter iter(placeholder, 0);
    iter.seek(5);
    EXPECT_FALSE(iter.valid);
    ASSERT_EQ(db.write(folder.file("a.kdb")), 0);
    KivDb loaded;
    // A column count of zero is valid in a file too, and such a table occupies only its header.
    EXPECT_EQ(loaded.open(folder.file("a.kdb"), true), 0);
}

// A debugger keeps a database open while the converter writes a new one under the same name: the open
// one still reads what it read before, the file afterwards holds the new one, and nothing else is left
// in the folder.
TEST(KivDbFileTest, WritingOverAnOpenDatabaseLeavesTheOpenOneWhole) {
    TempFolder folder;
    const std::string path = folder.file("prog.kdb");
    KivDb first;
    addRows(first, 2, {{1, 10}, {2, 20}, {3, 30}})->createIndex(0);
    ASSERT_EQ(first.write(path), 0);
    KivDb open;
    ASSERT_EQ(open.open(path, true), 0);

    KivDb second;
    addRows(second, 1, {{7}});
    ASSERT_EQ(second.write(path), 0);

    std::uint32_t row[2] = {};
    ASSERT_EQ(open.getTable(0)->get(2, row), 0);
    EXPECT_EQ(row[1], 30u);
    // The result is a record number: key 2 is in record 1. The search must work on the old rows
    // together with the old index.
    EXPECT_EQ(open.getTable(0)->find(0, 2, KIVDB_EQUAL), 1);
    KivDb reopened;
    ASSERT_EQ(reopened.open(path, true), 0);
    EXPECT_EQ(reopened.getTable(0)->header.nofRecords, 1u);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        ++files;
    // Only the database itself remains, so a file used during the write must be gone when write
    // returns.
    EXPECT_EQ(files, 1u);
}

// The converter writes into a file of its own that may hold a longer database already (a run that
// stopped short, or a name reused): written in place, the file holds the new database and nothing of the
// old one behind it, byte for byte what a write beside it gives.
TEST(KivDbFileTest, WrittenInPlaceOverALongerFileHoldsOnlyTheNewDatabase) {
    TempFolder folder;
    const std::string inPlace = folder.file("in.kdb"), beside = folder.file("beside.kdb");
    KivDb longer;
    addRows(longer, 2, {{1, 10}, {2, 20}, {3, 30}, {4, 40}})->createIndex(0);
    // Two tables, the rows and their index, make 20 + (336 + 32) + (336 + 16) = 740 bytes. The
    // shorter database takes 20 + 336 + 4 = 360, so the second write must also cut off the 380
    // bytes behind it.
    ASSERT_EQ(longer.write(inPlace, KivDb::Replace::InPlace), 0);
    KivDb shorter;
    addRows(shorter, 1, {{7}});
    ASSERT_EQ(shorter.write(inPlace, KivDb::Replace::InPlace), 0);
    ASSERT_EQ(shorter.write(beside), 0);
    EXPECT_EQ(readBytes(inPlace), readBytes(beside));
    KivDb reopened;
    ASSERT_EQ(reopened.open(inPlace, true), 0);
    EXPECT_EQ(reopened.getTable(0)->header.nofRecords, 1u);
}

// Written in two steps, the first tables' data while indexes, maps and an extra block are still added,
// the file is byte for byte what one write of the finished database gives, beside or in place; a write
// begun and dropped leaves nothing beside the name.
TEST(KivDbFileTest, WrittenInTwoStepsIsTheSameFile) {
    TempFolder folder;
    std::vector<std::vector<std::uint32_t>> many;
    // Column 0 takes only the values 0 to 999, each of them 30 times. An index over many equal
    // keys gives the same file only if their order is the same in both ways of writing.
    for (std::uint32_t r = 0; r < 30000; ++r)
        many.push_back({r * 7919 % 1000, r, r % 13});
    static const char extra[] = "extra block";
    const auto build = [&](KivDb& db) {
        addRows(db, 3, many);
        addRows(db, 2, {{5, 7}, {1, 7}, {3, 2}});
    };
    // Changes no row of the first two tables, only their descriptors, and appends three tables for
    // the indexes and the map. That is what may happen between the two steps, because the rows may
    // already be on their way to the file.
    const auto finish = [&](KivDb& db) {
        ASSERT_EQ(db.getTable(0)->createIndexAndMap(1), 0);
        ASSERT_EQ(db.getTable(1)->createIndex2(1, 0), 0);
        db.setExtraData(extra, sizeof extra);
    };
    KivDb whole;
    build(whole);
    finish(whole);
    ASSERT_EQ(whole.write(folder.file("whole.kdb")), 0);
    for (const KivDb::Replace replace : {KivDb::Replace::Beside, KivDb::Replace::InPlace}) {
        const std::string name = folder.file(replace == KivDb::Replace::Beside ? "beside.kdb" : "in.kdb");
        KivDb stepped;
        build(stepped);
        // The 2 is the number of leading tables whose rows are final. Their descriptors are not
        // final yet, as finish still fills them in.
        auto writing = stepped.beginWrite(name, replace, 2);
        finish(stepped);
        ASSERT_EQ(stepped.endWrite(std::move(writing)), 0);
        EXPECT_EQ(readBytes(name), readBytes(folder.file("whole.kdb")));
    }

    const auto filesIn = [](const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted to make two
        // listings comparable.
        std::sort(names.begin(), names.end());
        return names;
    };
    // The name x is only used to get the path of the folder; no such file is created.
    const std::string dir = std::filesystem::path(folder.file("x")).parent_path().string();
    const auto before = filesIn(dir);
    {
        KivDb dropped;
        build(dropped);
        // Destroyed at the end of the block without endWrite, and before the database it came
        // from, since locals go in reverse order.
        auto writing = dropped.beginWrite(folder.file("dropped.kdb"), KivDb::Replace::Beside, 2);
    }
    EXPECT_EQ(filesIn(dir), before);
    KivDb nowhere;
    build(nowhere);
    // The folder does not exist. beginWrite still hands back something that endWrite accepts, and
    // the failure comes out there as -1, so callers have one place to check.
    EXPECT_EQ(nowhere.endWrite(nowhere.beginWrite(folder.file("no/such/a.kdb"), KivDb::Replace::InPlace, 2)),
              -1);
}
