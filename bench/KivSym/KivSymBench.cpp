// Symbol server lookups on a program of 1,000,000 symbols and as many lines: each benchmark runs
// 1,000,000 lookups, which should take well under a second. The database is built once, written to a
// temporary file and opened by the server as the debugger opens it.

#include "KivSym/KivSymBase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kivdb;

namespace {

constexpr std::uint32_t SYMBOLS = 1000000;
constexpr std::uint32_t BASE = 0x10000;
constexpr std::uint32_t FUNCTION_SIZE = 16;
constexpr std::uint32_t LOOKUPS = 1000000;

std::uint32_t addressOf(std::uint32_t i) {
    return BASE + FUNCTION_SIZE * i;
}

std::string nameOf(std::uint32_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "s%07u", i);
    return text;
}

class Program {
public:
    Program() {
        const char* dir = std::getenv("TMPDIR");
        path_ =
            std::string(dir && *dir ? dir : "/tmp") + "/kivsym-bench-" + std::to_string(::getpid()) + ".kdb";
        build();
        if (server_.open(path_) != 0)
            throw std::runtime_error("cannot open the benchmark database");
    }
    ~Program() { std::remove(path_.c_str()); }
    KivSymBase& server() { return server_; }

private:
    void build() {
        KivDb db;
        KivDbTable* directory = db.addTable(2);
        KivDbTable* t[CONTENT_COUNT];
        for (int c = 0; c < CONTENT_COUNT; ++c) {
            t[c] = db.addTable(CONTENT_COLUMNS[c]);
            const std::uint32_t entry[2] = {kivDbTag(CONTENT_TAGS[c]), std::uint32_t(t[c]->number())};
            directory->append(entry);
        }
        const std::uint32_t source[sorc::COLUMNS] = {0, 0, SYMBOLS};
        t[SORC]->append(source);
        // Names "s0000000" ... are in byte order, so name k is function k's name. Each function is a block
        // of its own with two lines.
        for (std::uint32_t i = 0; i < SYMBOLS; ++i) {
            const std::string text = nameOf(i);
            const std::uint32_t offset =
                std::uint32_t(t[NAME]->appendVar(text.c_str(), std::uint32_t(text.size() + 1)));
            t[INAM]->append(&offset);
            // Stored in a scrambled order, as a linker's symbol table would give them.
            const std::uint32_t k = (i * 7919u) % SYMBOLS;
            const std::uint32_t symbol[symb::COLUMNS] = {addressOf(k), k, T_LABEL,      0, 0, 0, KIVDB_NONE,
                                                         KIVDB_NONE,   0, addressOf(k), 0};
            t[SYMB]->append(symbol);
            const std::uint32_t block[bloc::COLUMNS] = {
                addressOf(i), addressOf(i) + FUNCTION_SIZE - 1, KIVDB_NONE, 0, KIVDB_NONE, 0};
            t[BLOC]->append(block);
            for (std::uint32_t half = 0; half < 2; ++half) {
                const std::uint32_t at = addressOf(i) + half * FUNCTION_SIZE / 2;
                const std::uint32_t row[line::COLUMNS] = {at, 10 + i + half, 0, 0, at, 0};
                t[LINE]->append(row);
            }
        }
        if (t[SYMB]->createIndex2(symb::name, symb::block) < 0 || t[SYMB]->createMap(symb::address) < 0 ||
            t[SYMB]->createIndex2(symb::address, symb::type) < 0 || t[LINE]->createIndex(line::address) < 0 ||
            t[BLOC]->createIndex(bloc::blkbegin) < 0 || t[BLOC]->createIndex(bloc::blkend) < 0 ||
            db.write(path_) < 0)
            throw std::runtime_error("cannot build the benchmark database");
    }

    std::string path_;
    KivSymBase server_{"KivSymBench.KivSym"};
};

Program& program() {
    static Program p;
    return p;
}

// Every name once, in a scattered order, so that the one-entry cache never answers.
std::vector<std::string> distinctNames() {
    std::vector<std::string> names;
    names.reserve(LOOKUPS);
    for (std::uint32_t i = 0; i < LOOKUPS; ++i)
        names.push_back(nameOf((i * 104729u) % SYMBOLS));
    return names;
}

void BM_FindNameCachedDistinct(benchmark::State& state) {
    KivSymBase& server = program().server();
    const std::vector<std::string> names = distinctNames();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(server.findNameCached(names[next].c_str()));
        next = next + 1 == names.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_FindNameCachedDistinct)->Iterations(LOOKUPS)->Unit(benchmark::kNanosecond);

// The name alone, without the symbol.
void BM_FindNameIndexDistinct(benchmark::State& state) {
    KivSymBase& server = program().server();
    const std::vector<std::string> names = distinctNames();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(server.findNameIndex(names[next].c_str()));
        next = next + 1 == names.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_FindNameIndexDistinct)->Iterations(LOOKUPS)->Unit(benchmark::kNanosecond);

// Ascending addresses, as a disassembly or trace view walks code.
void BM_GetLineAtAscending(benchmark::State& state) {
    KivSymBase& server = program().server();
    std::uint32_t line[line::COLUMNS];
    std::uint32_t address = BASE;
    for (auto _ : state) {
        benchmark::DoNotOptimize(server.getLineAt(address, line));
        address += 4;
        if (address >= addressOf(SYMBOLS))
            address = BASE;
    }
}
BENCHMARK(BM_GetLineAtAscending)->Iterations(LOOKUPS)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
