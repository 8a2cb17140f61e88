// Lookups by name and by address on a database of 1,000,000 symbols, and the time to load such a file.
// The database is built once, written to a temporary file and opened the way the debugger opens it.
// And the sort of an index as a finishing database makes it.

#include "KivDb/KivDb.h"
#include "KivDb/KivDbIndexIter.h"
#include "KivDb/KivDbRadixSort.h"
#include "KivDb/KivDbScratch.h"
#include "KivDb/KivDbTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr std::uint32_t SYMBOLS = 1000000;
constexpr std::uint32_t BASE = 0x10000;

std::uint32_t addressOf(std::uint32_t i) {
    return BASE + 16 * i;
}

class SymbolFile {
public:
    SymbolFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ =
            std::string(dir && *dir ? dir : "/tmp") + "/kivdb-bench-" + std::to_string(::getpid()) + ".kdb";
        KivDb db;
        KivDbTable* directory = db.addTable(2);
        KivDbTable* symbols = db.addTable(11);
        KivDbTable* names = db.addTable(0);
        KivDbTable* nameIndex = db.addTable(1);
        std::uint32_t entry[2] = {kivDbTag("SYMB"), 1};
        directory->append(entry);
        entry[0] = kivDbTag("NAME");
        entry[1] = 2;
        directory->append(entry);
        entry[0] = kivDbTag("INAM");
        entry[1] = 3;
        directory->append(entry);
        // Names "s0000000" ... are already in byte order, so name k is symbol k's name.
        std::mt19937 random(1);
        for (std::uint32_t i = 0; i < SYMBOLS; ++i) {
            char text[16];
            int length = std::snprintf(text, sizeof text, "s%07u", i);
            std::uint32_t offset = std::uint32_t(names->appendVar(text, std::uint32_t(length + 1)));
            nameIndex->append(&offset);
            // Symbols stored in a scrambled order, as a linker's symbol table would give them.
            std::uint32_t k = (i * 7919u) % SYMBOLS;
            std::uint32_t row[11] = {addressOf(k), k, 13,           0, 0, 0, KIVDB_NONE,
                                     KIVDB_NONE,   0, addressOf(k), 0};
            symbols->append(row);
        }
        if (symbols->createIndex2(1, 6) < 0 || symbols->createMap(0) < 0 || symbols->createIndex2(0, 2) < 0 ||
            db.write(path_) < 0)
            throw std::runtime_error("cannot build the benchmark database");
        if (loaded_.open(path_, true) < 0)
            throw std::runtime_error("cannot open the benchmark database");
    }
    ~SymbolFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    KivDb& db() { return loaded_; }
    KivDbTable* symbols() { return loaded_.getTable(1); }

private:
    std::string path_;
    KivDb loaded_;
};

SymbolFile& symbolFile() {
    static SymbolFile file;
    return file;
}

void BM_LoadDatabase(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    for (auto _ : state) {
        KivDb db;
        if (db.open(file.path(), true) != 0)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(db.header.nofTables);
    }
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

// Opening, then the first search of a column, which lays out that column's keys in index order once.
void BM_LoadDatabaseAndFirstAddressLookup(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    for (auto _ : state) {
        KivDb db;
        if (db.open(file.path(), true) != 0)
            state.SkipWithError("open failed");
        benchmark::DoNotOptimize(db.getTable(1)->find(0, addressOf(SYMBOLS / 3), KIVDB_EQUAL));
    }
}
BENCHMARK(BM_LoadDatabaseAndFirstAddressLookup)->Unit(benchmark::kMillisecond);

void BM_FindGlobalByName(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    std::mt19937 random(2);
    std::uint32_t record[11];
    for (auto _ : state) {
        std::uint32_t name = random() % SYMBOLS;
        benchmark::DoNotOptimize(file.db().find2(file.symbols(), 1, name, 6, KIVDB_NONE, record));
    }
}
BENCHMARK(BM_FindGlobalByName);

void BM_FindByNameIndex(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    std::mt19937 random(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.symbols()->find(1, random() % SYMBOLS, KIVDB_EQUAL));
}
BENCHMARK(BM_FindByNameIndex);

void BM_FindExactAddress(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    std::mt19937 random(4);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.symbols()->find(0, addressOf(random() % SYMBOLS), KIVDB_EQUAL));
}
BENCHMARK(BM_FindExactAddress);

void BM_FindAbsentAddressRejectedByMap(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    std::mt19937 random(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.symbols()->find(0, addressOf(random() % SYMBOLS) + 3, KIVDB_EQUAL));
}
BENCHMARK(BM_FindAbsentAddressRejectedByMap);

void BM_FindNearestAddressBelow(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    std::mt19937 random(6);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.symbols()->find(0, addressOf(random() % SYMBOLS) + 5,
                                                      KIVDB_EQUAL | KIVDB_LESS | KIVDB_LOWEST));
}
BENCHMARK(BM_FindNearestAddressBelow);

void BM_IndexCursorSeekAddress(benchmark::State& state) {
    SymbolFile& file = symbolFile();
    KivDbIndexIter cursor(file.symbols(), 0);
    std::mt19937 random(7);
    for (auto _ : state) {
        cursor.seek(addressOf(random() % SYMBOLS) + 5);
        benchmark::DoNotOptimize(cursor.record);
    }
}
BENCHMARK(BM_IndexCursorSeekAddress);

} // namespace

// The order of an index of two keys over a line table's worth of rows (addresses spread over the code,
// a few columns to a row), on one thread and on every core: the sorts of a finishing database. Each sort
// works in a scratch area made present once, as a finishing's sorts share one.
void BM_IndexOrderTwoKeys(benchmark::State& state) {
    constexpr std::uint32_t rows = 1400000;
    KivDb db;
    KivDbTable* lines = db.addTable(3);
    std::mt19937 random(5);
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t row[3] = {0x08000000u + 4 * std::uint32_t(random() % 4000000),
                                      std::uint32_t(random() % 20000), std::uint32_t(random() % 400)};
        lines->append(row);
    }
    const unsigned threads = state.range(0) == 0 ? kivDbThreads() : unsigned(state.range(0));
    KivDbScratch scratch(threads);
    scratch.get(kivDbTwoKeysBytes(rows));
    for (auto _ : state) {
        ByteBuffer order;
        if (!lines->indexOrder(2, 1, order, threads, &scratch))
            state.SkipWithError("no index");
        benchmark::DoNotOptimize(order.data());
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_IndexOrderTwoKeys)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
