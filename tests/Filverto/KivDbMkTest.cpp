/*
 * Checks the database writer from single rows up to the finished file. The tests fill a KivDbMk
 * with names, symbols, lines and code, let sortNames or finish sort, renumber and remove
 * duplicates, and then look at its tables directly or reopen the written file through KivDb. Names
 * are referred to by number, and sorting changes the numbers, so rows are checked for following
 * the change. Larger seeded inputs compare the result with a plain model and with runs on other
 * thread counts, and two tests hold a table mapped to provoke failures.
 */
#include "Filverto/KivDbMk.h"
#include "Filverto/AddressTable.h"

#include "FilvertoTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Stands for no name and, in the block column, for a global symbol. As the greatest unsigned value
// it also sorts after every real number.
constexpr std::uint32_t None = 0xFFFFFFFFu;

// The buffer takes its size from the table's own column count, so the helper fits tables of
// differing width.
std::vector<std::uint32_t> row(KivDbTable* table, int r) {
    std::vector<std::uint32_t> words(table->header.nofColumns);
    EXPECT_EQ(table->get(r, words.data()), 0);
    return words;
}

// Appends a symbol whose address stands in both column 0 and column 9, with the name number in
// column 1 and the block in column 6. Returns what AddSymbol returns.
int addSymbol(KivDbMk& db, const std::string& name, std::uint32_t address, std::uint32_t block,
              std::uint32_t type = 0, std::uint32_t storageClass = 0) {
    const std::uint32_t symbol[SymbolColumns] = {
        address, std::uint32_t(db.addName(name)), type, storageClass, 0, None, block, None, 0, address, 0};
    return db.AddSymbol(symbol);
}

// addName hands out numbers without looking for an equal text, so "b", "a", "b" become 0, 1, 2.
// Sorting leaves "a" as 0 and "b" as 1, and the old numbers 0, 1, 2 must turn into 1, 0, 1
// wherever a row uses them.
TEST(KivDbMkTest, SortNamesMergesAndRenumbers) {
    KivDbMk db;
    EXPECT_EQ(db.addName("b"), 0);
    EXPECT_EQ(db.addName("a"), 1);
    EXPECT_EQ(db.addName("b"), 2);
    // One row for each old number, and one with None, which has to come through the renumbering
    // unchanged.
    for (std::uint32_t name : {0u, 1u, 2u, None}) {
        const std::uint32_t module[ModuleColumns] = {name, 0, None, 0};
        db.table(MkModule)->append(module);
        const std::uint32_t attrib[AttribColumns] = {name, name};
        db.table(MkAttrib)->append(attrib);
    }
    db.sortNames();
    // After sorting, nameCount is the number of the last name, not how many there are: two names
    // give 1.
    EXPECT_EQ(db.nameCount, 1);
    EXPECT_EQ(db.getName(0), "a");
    EXPECT_EQ(db.getName(1), "b");
    // The row freed by merging the two "b" remains in the index but holds no handle, and getName
    // answers with a fixed text for it.
    EXPECT_EQ(row(db.table(MkNameIndex), 2)[0], None);
    EXPECT_EQ(db.getName(2), "Undefined_name");
    const std::uint32_t renamed[] = {1, 0, 1, None};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(row(db.table(MkModule), r)[0], renamed[r]);
        EXPECT_EQ(row(db.table(MkAttrib), r), (std::vector<std::uint32_t>{renamed[r], renamed[r]}));
    }
}

// Within one block the later of two rows with the same name wins. Globals count as duplicates when
// name and address agree; then a row of type 13 gives way to the other, whichever came first. A
// global also goes when a symbol of a block has its name and address and storage class 0, but
// stays beside one of storage class 1.
TEST(KivDbMkTest, DuplicateSymbolsAreRemoved) {
    struct Sym {
        const char* name;
        std::uint32_t address, block, type, storageClass;
    };
    struct Case {
        const char* what;
        std::vector<Sym> symbols;
        std::vector<std::uint32_t> keptAddresses; // in row order; addresses tell the rows apart
    } cases[] = {
        {"later label at the same address goes",
         {{"f", 0x10, None, 0x39, 0}, {"f", 0x10, None, 13, 0}},
         {0x10}},
        {"earlier global goes before a typed one",
         {{"f", 0x10, None, 13, 0}, {"f", 0x10, None, 0x39, 1}},
         {0x10}},
        {"globals at other addresses stay", {{"f", 0x10, None, 0, 0}, {"f", 0x20, None, 0, 0}}, {0x10, 0x20}},
        {"a global twin further back is found",
         {{"f", 0x10, None, 0, 0}, {"f", 0x20, None, 0, 0}, {"f", 0x10, None, 13, 0}},
         {0x10, 0x20}},
        {"global beside a static of a block", {{"v", 0x40, 3, 0, 0}, {"v", 0x40, None, 0, 0}}, {0x40}},
        {"global beside an auto of a block stays",
         {{"v", 0x40, 3, 0, 1}, {"v", 0x40, None, 0, 0}},
         {0x40, 0x40}},
        {"same name in one block: the first goes", {{"x", 1, 2, 0, 0}, {"x", 2, 2, 0, 0}}, {2}},
        {"three in one block leave one", {{"x", 1, 2, 0, 0}, {"x", 2, 2, 0, 0}, {"x", 3, 2, 0, 0}}, {3}},
        {"other names stay", {{"x", 1, 2, 0, 0}, {"y", 1, 2, 0, 0}, {"x", 1, 5, 0, 0}}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        KivDbMk db;
        db.addName("");
        for (const Sym& s : c.symbols) {
            const std::uint32_t symbol[SymbolColumns] = {s.address, std::uint32_t(db.addName(s.name)),
                                                         s.type,    s.storageClass,
                                                         0,         None,
                                                         s.block,   None,
                                                         0,         s.address,
                                                         0};
            db.AddSymbol(symbol);
        }
        // The duplicates are still in the table up to here; finish removes them and closes the
        // gaps, so the kept rows are numbered from 0 in their old order.
        db.finish(0);
        KivDbTable* symbols = db.table(MkSymbol);
        ASSERT_EQ(symbols->header.nofRecords, c.keptAddresses.size()) << c.what;
        for (std::size_t r = 0; r < c.keptAddresses.size(); ++r)
            EXPECT_EQ(row(symbols, int(r))[0], c.keptAddresses[r]) << c.what;
    }
    // Which of the two at one address was kept shows in the type.
    KivDbMk db;
    // The label comes first this time, so the earlier row is the one to go.
    addSymbol(db, "f", 0x10, None, 13);
    addSymbol(db, "f", 0x10, None, 0x39);
    db.finish(0);
    EXPECT_EQ(row(db.table(MkSymbol), 0)[2], 0x39u);
}

// The twins of a global are looked up by address rather than searched for back through the run of its
// name. A plain backward search over the same sorted rows, on seeded runs of few names and addresses
// with every kind of entry mixed in, must keep exactly the rows the converter keeps.
TEST(KivDbMkTest, LongRunsOfOneNameKeepWhatABackwardSearchKeeps) {
    struct Sym {
        std::uint32_t name, address, block, type, storageClass;
    };
    // A fixed seed makes a failing round repeatable. The low bits of such a generator have short
    // periods, so the numbers are taken from the upper half of the state.
    std::uint32_t state = 12345;
    auto next = [&](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    for (int round = 0; round < 20; ++round) {
        // 200 to 599 symbols share three names and six addresses (0 to 0x50), which makes twins
        // frequent. About a quarter belong to one of three blocks, and about a third have type 13.
        std::vector<Sym> syms(200 + next(400));
        for (Sym& s : syms)
            s = {next(3), 0x10 * next(6), next(4) == 0 ? next(3) : None, next(3) == 0 ? 13u : 0x39u,
                 next(4) == 0};
        // What a backward search through the sorted rows keeps.
        std::vector<std::uint32_t> order(syms.size());
        for (std::uint32_t r = 0; r < order.size(); ++r)
            order[r] = r;
        // The name fills the upper 32 bits and the block the lower, so name 1 in block 2 gives
        // 0x100000002. With None as block, the globals come last in the run of their name.
        auto key = [&](std::uint32_t r) { return std::uint64_t(syms[r].name) << 32 | syms[r].block; };
        // Stability keeps rows with equal keys in the order they were added, which is what decides
        // between an earlier and a later duplicate.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
        std::vector<bool> dropped(syms.size(), false);
        // p is the last row kept so far. It moves to c whenever c is kept and stays put when c is
        // dropped, so it never names a dropped row.
        std::uint32_t p = order[0];
        for (std::size_t k = 1; k < order.size(); ++k) {
            const std::uint32_t c = order[k];
            const Sym &sc = syms[c], &sp = syms[p];
            if (sc.block == sp.block) {
                // Either the name changes or both rows lie in the same real block. In the second
                // case the earlier row goes if the names agree, so x at addresses 1, 2 and 3 in
                // one block leaves the one at 3.
                if (sc.name != sp.name || sc.block != None) {
                    if (sc.name == sp.name)
                        dropped[p] = true;
                    p = c;
                    continue;
                }
                // Both rows are globals of one name. The twin may lie further back than p: with
                // addresses 0x10, 0x20, 0x10 the third row finds the first. The search ends at the
                // first row that is in a block or has another name.
                std::uint32_t twin = None;
                for (std::size_t at = k; at > 0;) {
                    const std::uint32_t e = order[--at];
                    if (syms[e].block != None || syms[e].name != sc.name)
                        break;
                    if (!dropped[e] && syms[e].address == sc.address) {
                        twin = e;
                        break;
                    }
                }
                // Without a twin the row is kept. Otherwise a row of type 13 goes itself, and a
                // row of another type replaces its twin, even when both are typed.
                if (twin == None)
                    p = c;
                else if (sc.type == 13)
                    dropped[c] = true;
                else
                    dropped[twin] = true, p = c;
                continue;
            }
            // A global reaches this point as long as the last kept row of its name lies in a
            // block, so the rows searched are those of the blocks and globals already dropped. One
            // with storage class 0 at the same address is enough to drop the global.
            if (sc.name == sp.name && sc.block == None) {
                bool duplicate = false;
                for (std::size_t at = k; at > 0;) {
                    const std::uint32_t e = order[--at];
                    if (syms[e].name != sc.name)
                        break;
                    duplicate = duplicate ||
                                (!dropped[e] && syms[e].address == sc.address && syms[e].storageClass == 0);
                }
                if (duplicate) {
                    dropped[c] = true;
                    continue;
                }
            }
            p = c;
        }
        std::vector<std::uint32_t> expected; // the kept rows' addresses and types, in row order
        // dropped is indexed by the original row, not by the sorted position, so this walk gives
        // the order in which the converter keeps its rows.
        for (std::uint32_t r = 0; r < syms.size(); ++r)
            if (!dropped[r])
                expected.insert(expected.end(), {syms[r].address, syms[r].type, syms[r].block});

        KivDbMk db;
        db.addName("");
        const char* const names[] = {"f", "g", "h"};
        for (const Sym& s : syms) {
            const std::uint32_t symbol[SymbolColumns] = {s.address, std::uint32_t(db.addName(names[s.name])),
                                                         s.type,    s.storageClass,
                                                         0,         None,
                                                         s.block,   None,
                                                         0,         s.address,
                                                         0};
            db.AddSymbol(symbol);
        }
        db.finish(0);
        KivDbTable* symbols = db.table(MkSymbol);
        std::vector<std::uint32_t> kept;
        for (std::uint32_t r = 0; r < symbols->header.nofRecords; ++r) {
            const std::vector<std::uint32_t> words = row(symbols, int(r));
            // Address, type and block, in the same sequence as in expected; the type shows which
            // of two twins survived.
            kept.insert(kept.end(), {words[0], words[2], words[6]});
        }
        EXPECT_EQ(kept, expected) << "round " << round;
    }
}

TEST(KivDbMkTest, RowsLinesAndCode) {
    KivDbMk db;
    AddressTable addresses;
    // While a table is attached, adding or setting a symbol also enters its row there, under the
    // address in column 9 (0x500) and not the value in column 0 (1).
    db.addressTable = &addresses;
    const std::uint32_t first[SymbolColumns] = {1, 0, 0, 0, 0, None, None, None, 0, 0x500, 0};
    EXPECT_EQ(db.AddSymbol(first), 0);
    EXPECT_EQ(db.AddSymbol(first), 1);
    const std::uint32_t fifth[SymbolColumns] = {5, 0, 0, 0, 0, None, None, None, 0, 0x600, 0};
    // Setting a row beyond the end extends the table: with rows 0 and 1 present, setting row 5
    // makes six records, and the rows between are filled with zeros.
    EXPECT_EQ(db.SetSymbol(5, fifth), 5);
    EXPECT_EQ(db.table(MkSymbol)->header.nofRecords, 6u);
    EXPECT_EQ(row(db.table(MkSymbol), 3), std::vector<std::uint32_t>(SymbolColumns, 0));
    EXPECT_EQ(addresses.findFirst(0x500), 0);
    EXPECT_EQ(addresses.findNext(), 1);
    EXPECT_EQ(addresses.findFirst(0x600), 5);
    // addresses is declared after db and so destroyed before it; detaching keeps db from holding a
    // pointer to a table that is gone.
    db.addressTable = nullptr;

    const std::uint32_t line[LineColumns] = {0x12340010, 7, 0, 0, 0, 0};
    EXPECT_EQ(db.addLine(line), 0);
    // Column 0 goes in as segment and offset and is stored as a linear address: 0x1234 * 16 +
    // 0x0010 = 0x12350.
    EXPECT_EQ(row(db.table(MkLine), 0)[0], 0x12350u);
    EXPECT_EQ(db.setLine(0, line), 0);

    const std::uint8_t bytes[2] = {0xAB, 0xCD};
    // The last argument is a repeat count: two bytes stored three times make six, with the third
    // pair at offsets 4 and 5.
    const int handle = db.addData(bytes, 2, 3);
    std::uint8_t got[8] = {};
    std::uint32_t length = 0;
    ASSERT_EQ(db.table(MkCodeBytes)->getVar(handle, got, sizeof got, &length), 0);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(got[4], 0xAB);
    EXPECT_EQ(got[5], 0xCD);

    // The upper half of column 5 takes part in the sorting ahead of the address. The rows with 5
    // come first, 0x100 before 0x300, and 0x200 with its 6 comes last although its address is
    // lower than 0x300.
    const std::uint32_t codes[][CodeColumns] = {{0x200, 0, 16, 0, 0x200, 6u << 16},
                                                {0x300, 0, 32, 0, 0x300, 5u << 16},
                                                {0x100, 0, 2048, 0, 0x100, 5u << 16}};
    for (const auto& code : codes)
        db.table(MkCode)->append(code);
    testing::internal::CaptureStdout();
    // Besides printing, this call sorts the code table and adds up the sizes: 16 + 32 + 2048 =
    // 2096.
    db.dumpCode(2);
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(db.totalCodeSize, 2096u);
    EXPECT_EQ(row(db.table(MkCode), 0)[0], 0x100u);
    EXPECT_EQ(row(db.table(MkCode), 1)[0], 0x300u);
    EXPECT_EQ(row(db.table(MkCode), 2)[0], 0x200u);
    // The printed end is the last byte of the piece, 0x100 + 2048 - 1 = 0x8FF.
    EXPECT_NE(dump.find("  Code #0    : 0x00000100 .. 0x000008FF size=     2048 bytes (    2KB)\n"),
              std::string::npos)
        << dump;
}

TEST(KivDbMkTest, FinishedDatabaseOpensWithItsIndexes) {
    WorkFolder dir;
    // Far longer than the other names, to show that a long text survives both the sorting and the
    // file.
    const std::string longName(5000, 'L');
    {
        // The writer lives in a scope of its own, so it is gone before the file is opened for
        // reading.
        KivDbMk db;
        db.addName("");
        addSymbol(db, "zeta", 0x30, None);
        addSymbol(db, "alpha", 0x10, None, 0x39);
        addSymbol(db, "alpha", 0x10, None, 13); // a label twin: removed
        addSymbol(db, longName, 0x20, None);
        EXPECT_EQ(db.getName(std::int32_t(row(db.table(MkSymbol), 3)[1])), longName);
        const std::uint32_t line[LineColumns] = {0x10, 3, 0, 0, 0x10, 0};
        db.addLine(line);
        db.finish(0);
        ASSERT_EQ(db.write(dir.file("t.kdb")), 0);
    }
    KivDb kdb;
    ASSERT_EQ(kdb.open(dir.file("t.kdb"), true), 0);
    KivDbTable* directory = kdb.getTable(0);
    // Table 0 is the directory of the other tables: its row r describes table r + 1, hence 14 rows
    // ending with table 14.
    ASSERT_EQ(directory->header.nofRecords, 14u);
    EXPECT_EQ(row(directory, 0), (std::vector<std::uint32_t>{kivDbTag("SYMB"), 1}));
    EXPECT_EQ(row(directory, 13), (std::vector<std::uint32_t>{kivDbTag("CODB"), 14}));
    KivDbTable* symbols = kdb.getTable(1);
    // Four symbols went in and the label twin was removed, leaving zeta, alpha and the long name
    // as rows 0, 1 and 2.
    ASSERT_EQ(symbols->header.nofRecords, 3u);
    EXPECT_TRUE(symbols->header.columns[1].hasIndex);
    EXPECT_TRUE(symbols->header.columns[6].hasIndex);
    EXPECT_TRUE(symbols->header.columns[0].hasMap);
    // The name index describes the saved rows: a search by each name finds its own row.
    KivDbTable* nameIndex = kdb.getTable(13);
    KivDbTable* names = kdb.getTable(12);
    for (int r = 0; r < 3; ++r) {
        const std::vector<std::uint32_t> symbol = row(symbols, r);
        // Each remaining symbol has a name of its own, so the search must give exactly its row. An
        // index built before the renumbering or the removal would lead elsewhere.
        EXPECT_EQ(symbols->findByIndex(1, symbol[1], KIVDB_EQUAL), r);
        std::uint32_t handle = row(nameIndex, int(symbol[1]))[0];
        // Room for the 5000 characters, and the zeros behind them end the text.
        std::vector<char> text(6000);
        std::uint32_t length = 0;
        ASSERT_EQ(names->getVar(int(handle), text.data(), std::uint32_t(text.size()), &length), 0);
        const std::string expected = symbol[0] == 0x10 ? "alpha" : symbol[0] == 0x20 ? longName : "zeta";
        EXPECT_EQ(std::string(text.data()), expected);
    }
    // The long name was added as row 3 and moved up to row 2 when the twin before it went; the
    // search by address must know the new place.
    EXPECT_EQ(symbols->findByIndex(0, 0x20, KIVDB_EQUAL), 2);
    EXPECT_TRUE(kdb.getTable(5)->header.columns[0].hasIndex);
    EXPECT_TRUE(kdb.getTable(5)->header.columns[2].hasIndex);
}

// findFirst gives the earliest inserted row of a key and findNext the following ones, with -1 once
// there are no more, or when the table is empty.
TEST(KivDbMkTest, AddressTableKeepsInsertionOrderAmongEqualKeys) {
    AddressTable table;
    EXPECT_EQ(table.findFirst(0x100), -1);
    EXPECT_EQ(table.findNext(), -1);
    table.insert(7, 0x100);
    table.insert(8, 0x100);
    table.insert(9, 0x80);
    table.insert(10, 0x80000000);
    EXPECT_EQ(table.findFirst(0x100), 7);
    EXPECT_EQ(table.findNext(), 8);
    EXPECT_EQ(table.findNext(), -1);
    EXPECT_EQ(table.findFirst(0x80000000), 10);
    // Inserting goes on after lookups. Each address is given to two successive numbers, so 0x1003
    // belongs to 6 and 7; with the four earlier entries the count is 50005.
    for (int i = 0; i < 50001; ++i)
        table.insert(i, std::uint32_t(0x1000 + i / 2));
    EXPECT_EQ(table.count(), 50005u);
    EXPECT_EQ(table.findFirst(0x1003), 6);
    EXPECT_EQ(table.findNext(), 7);
    EXPECT_EQ(table.findNext(), -1);
    // The first entries must still be found, and in their order, after the table has grown.
    EXPECT_EQ(table.findFirst(0x100), 7);
}

} // namespace

// Finishing spreads its sorts over threads; the database must be the same bytes as one thread writes.
// The tables are large enough for every step to be cut into pieces: many names, a long run of names
// that share their first eight bytes (which are then compared as texts), names added more than once,
// duplicate symbols (nameless ones among them), and lines, blocks and types to index.
TEST(KivDbMkTest, FinishWritesTheSameDatabaseOnAnyNumberOfThreads) {
    WorkFolder work;
    const auto build = [&work](unsigned threads) {
        // The seed is set anew in each build, so every thread count starts from identical rows and
        // a difference can come from the finishing alone.
        std::uint32_t state = 2024;
        auto next = [&](std::uint32_t n) {
            state = state * 1103515245u + 12345u;
            return (state >> 8) % n;
        };
        KivDbMk db;
        db.threads = threads;
        for (int i = 0; i < 120000; ++i) {
            std::string name;
            switch (next(4)) {
            case 0:
                name = "unsigned_" + std::to_string(next(30000));
                break; // one long run of equal heads
            case 1:
                name = "v" + std::to_string(next(5000));
                break; // short, often repeated
            default:
                name = "function_" + std::to_string(next(40000)) + "_of_unit_" + std::to_string(next(48));
            }
            const std::uint32_t block = next(3) == 0 ? None : next(200);
            // The compiler may choose the order in which these arguments draw their numbers; all
            // builds run the same compiled lambda, so their data still agree.
            addSymbol(db, name, 0x100 * next(3000), block, next(5) == 0 ? 13 : 0x39, next(4) == 0);
            if (i % 97 == 0) {
                // Nameless globals, sorted after every name, a few of them at one address.
                const std::uint32_t address = 0x100 * next(8);
                const std::uint32_t nameless[SymbolColumns] = {
                    address, None, next(2) == 0 ? 13u : 0x39u, next(4) == 0, 0, None, None, None, 0,
                    address, 0};
                db.AddSymbol(nameless);
            }
            const std::uint32_t line[LineColumns] = {0x10 * next(50000), next(9000), next(60), 0, next(4), 0};
            db.table(MkLine)->append(line);
            // Every fourth round adds a block and a type, 30000 of each. The type adds the
            // symbol's name a second time, which gives the merging more to do.
            if (i % 4 == 0) {
                const std::uint32_t blockRow[BlockColumns] = {
                    0x10 * next(50000), 0x10 * next(50000), next(200), next(60), 0, 0};
                db.table(MkBlock)->append(blockRow);
                const std::uint32_t type[TypeColumns] = {
                    next(20), std::uint32_t(db.addName(name)), 4, 1, 0, 0, 0};
                db.table(MkType)->append(type);
            }
        }
        db.finish(0);
        // Each build writes to the same file name, so its content is read back before the next
        // build replaces it.
        const std::string file = work.file("threads.kdb");
        EXPECT_EQ(db.write(file), 0);
        return readText(file);
    };
    // The result of one thread is the reference; the size check makes sure that a database of
    // substance is being compared.
    const std::string one = build(1);
    ASSERT_GT(one.size(), 1000000u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both databases, each over a
    // million bytes.
    for (const unsigned threads : {2u, 3u, 6u})
        EXPECT_TRUE(build(threads) == one) << threads << " threads";
}

// A step of the finishing that cannot read a table says so and fails the whole: nothing after it runs, so
// that no database is written with its names, symbols or code out of order. A table held by another
// reader stands in for one the step could not have.
TEST(KivDbMkTest, AStepThatCannotReadItsTableFailsTheFinishing) {
    const struct {
        KivDbMkTable held;
        const char* said;
    } cases[] = {
        {MkNameIndex, "Cannot read nameindex array into memory\n"},
        {MkNames, "Cannot read names array into memory\n"},
        {MkModule, "KivDbMk::replace_names - cannot map array to memory\n"},
        {MkCode, "Cannot read code array into memory\n"},
    };
    for (const auto& c : cases) {
        KivDbMk db;
        // Symbol, module and code get a row each, so that the steps under test have something to
        // read.
        addSymbol(db, "main", 0x100, None);
        const std::uint32_t module[ModuleColumns] = {std::uint32_t(db.addName("demo")), 0, None, 0};
        db.table(MkModule)->append(module);
        const std::uint32_t code[CodeColumns] = {0x100, 0, 4, 0, 0, 0};
        db.table(MkCode)->append(code);
        // A table that is already mapped cannot be mapped again, which is how the step that needs
        // it is made to fail.
        ASSERT_EQ(db.table(c.held)->mapToMemory(), 0) << c.said;
        testing::internal::CaptureStdout();
        // The result alone would not tell the cases apart; the captured message shows which step
        // gave up.
        const int finished = db.finish(0);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(finished, -1) << c.said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Releases the test's own mapping before db is destroyed at the end of the round.
        db.table(c.held)->unmapFromMemory(false);
    }
}

TEST(KivDbMkTest, SortNamesSaysWhenTheNamesCannotBeRead) {
    KivDbMk db;
    db.addName("a");
    ASSERT_EQ(db.table(MkNames)->mapToMemory(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(db.sortNames(), -1);
    // Compared whole, so a second message from a later step would fail the test too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot read names array into memory\n");
    db.table(MkNames)->unmapFromMemory(false);
    // The failure is not lasting: once the table is released, the same call succeeds on the same
    // database.
    EXPECT_EQ(db.sortNames(), 0);
}
