// The watch window's refresh after a stop: 250 shown entries (a 200-element array expanded whole, an
// array of structures expanded through three levels, and plain variables), every one evaluated again
// through the evaluator over the emulator without hardware, the data-source cache stale from the stop.
// Goal: under 10 ms per refresh, inside a 16 ms frame.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KivDb/KivDbContent.h"
#include "KivExpr/KivEval.h"
#include "KivLo/KivState.h"
#include "KivSym/KivSymAccGlobals.h"
#include "KivSym/KivSymBase.h"
#include "KivView/KivWatchModel.h"
#include "SymDbBuilder.h"
#include "VoidrelDataSpace.h"

namespace {

using namespace kivdb;

constexpr int scalars = 16;

// int big[200]; struct point {short x, y}; struct inner {struct point at; int scale};
// struct node {int id; struct inner in; int weight} nodes[4]; int g0 ... g15.
SymDbBuilder program() {
    std::multiset<std::string> names = {"big", "nodes", "point", "inner", "node", "x",
                                        "y",   "at",    "scale", "id",    "in",   "weight"};
    for (int i = 0; i < scalars; ++i)
        names.insert("g" + std::to_string(i));
    SymDbBuilder db(names);
    constexpr std::uint32_t none = KIVDB_NONE;
    db.add(TYPE, {T_ARRAY, none, 800, 200, T_INT, none, 0});   // 100
    db.add(TYPE, {T_STRUCT, db.name("point"), 4, 2, 0, 0, 0}); // 101
    db.add(TYPE, {T_STRUCT, db.name("inner"), 8, 2, 0, 2, 0}); // 102
    db.add(TYPE, {T_STRUCT, db.name("node"), 16, 3, 0, 4, 0}); // 103
    db.add(TYPE, {T_ARRAY, none, 64, 4, 103, none, 0});        // 104
    db.add(MEMB, {db.name("x"), T_SHORT, 0, 0});
    db.add(MEMB, {db.name("y"), T_SHORT, 2, 0});
    db.add(MEMB, {db.name("at"), 101, 0, 0});
    db.add(MEMB, {db.name("scale"), T_INT, 4, 0});
    db.add(MEMB, {db.name("id"), T_INT, 0, 0});
    db.add(MEMB, {db.name("in"), 102, 4, 0});
    db.add(MEMB, {db.name("weight"), T_INT, 12, 0});
    const auto global = [&](const std::string& name, std::uint32_t address, std::uint32_t type) {
        db.add(SYMB, {address, db.name(name), type, SC_STATIC, 0, none, none, none, 0, address,
                      std::uint32_t(CPU_SPACE_DATA) << 16});
    };
    global("big", 0x1000, 100);
    global("nodes", 0x1400, 104);
    for (int i = 0; i < scalars; ++i)
        global("g" + std::to_string(i), 0x1500 + 4 * std::uint32_t(i), T_INT);
    return db;
}

void BM_RefreshAfterStop(benchmark::State& state) {
    VoidrelDataSpace space;
    if (!space.emulatorMissing().empty()) {
        state.SkipWithError(space.emulatorMissing().c_str());
        return;
    }
    const std::string database =
        (std::filesystem::temp_directory_path() / ("watch-bench-" + std::to_string(::getpid()) + ".kdb"))
            .string();
    if (!program().write(database)) {
        state.SkipWithError("the symbol database cannot be written");
        return;
    }
    KivSymBase server("bench.KivSym");
    KivSymAccGlobals acc("bench.acc", 11);
    KivEval eval("bench.eval");
    if (server.open(database) != 0)
        state.SkipWithError("the symbol database does not open");
    acc.symbolGate().connect(&server);
    acc.addressUniverse().connect(&space.universe);
    acc.memoryGate().connect(&space.cache);
    eval.symServer().connect(&server);
    eval.symAcc().connect(&acc);
    eval.addrUniv().connect(&space.universe);
    {
        struct WholeRange : KivWatchModel::Host {
            bool askRange(std::int32_t& from, std::int32_t& to) override {
                from = 0;
                to = 199;
                return true;
            }
        } host;
        KivWatchModel model(&host);
        model.evalGate.connect(&eval);
        model.insertExpression(0, "big", -1, 0);
        model.expandEntry(0);
        model.insertExpression(model.size(), "nodes", -1, 0);
        const int nodes = model.size() - 1;
        model.expandEntry(nodes);
        // Each node, then its "in", then its "at": from the last down, so the rows above keep their place.
        for (int n = model.size() - 1; n > nodes; --n) {
            model.expandEntry(n);
            model.expandEntry(n + 2);
            model.expandEntry(n + 3);
        }
        for (int i = 0; i < scalars; ++i)
            model.insertExpression(model.size(), "g" + std::to_string(i), -1, 0);
        state.counters["entries"] = model.size();
        for (auto _ : state) {
            space.runState.change(KivState::MEMORY_STATE | KivState::CPU_STATE);
            model.refresh();
            benchmark::DoNotOptimize(model.entry(model.size() - 1).readState);
        }
        model.evalGate.disconnect();
    }
    eval.symServer().disconnect();
    eval.symAcc().disconnect();
    eval.addrUniv().disconnect();
    acc.symbolGate().disconnect();
    acc.addressUniverse().disconnect();
    acc.memoryGate().disconnect();
    std::filesystem::remove(database);
}
BENCHMARK(BM_RefreshAfterStop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
