// A watch expression parsed and calculated over symbols in target memory, as a watch window recomputes
// it after every step: 100,000 evaluations should take well under a second in an optimised build.

#include "KivExpr/ExprAnal.h"
#include "KivExpr/KivExprCalc.h"
#include "KivSym/KivSymAccGlobals.h"

#include "FlatTargetMemory.h"
#include "SymDbBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace kivdb;

namespace {

// Evaluates one C-like expression over three variables, going through scanner, parser, symbol
// lookup and memory read each time. Program writes and opens a small symbol database, fills a flat
// memory with the variables' values and connects both to the gates the calculator works with. The
// benchmark checks the result once and then times repeated evaluations on that one fixture.
constexpr const char* expression = "g_arr[g_i & 3] + g_s_count * 2 - 1";

class Program {
public:
    Program() {
        const char* dir = std::getenv("TMPDIR");
        path_ =
            std::string(dir && *dir ? dir : "/tmp") + "/kivexpr-bench-" + std::to_string(::getpid()) + ".kdb";
        SymDbBuilder db({"g_arr", "g_i", "g_s_count"});
        db.add(TYPE, {T_ARRAY, KIVDB_NONE, 16, 4, T_INT, KIVDB_NONE, 0});
        auto global = [&](const char* name, std::uint32_t address, std::uint32_t type) {
            db.add(SYMB, {address, db.name(name), type, SC_STATIC, 0, KIVDB_NONE, KIVDB_NONE, KIVDB_NONE, 0,
                          address, 6u << 16});
        };
        global("g_arr", 0x100, 100);
        global("g_i", 0x110, T_INT);
        global("g_s_count", 0x114, T_USHORT);
        if (!db.write(path_) || server_.open(path_) != 0)
            throw std::runtime_error("cannot build the benchmark database");
        memory_.put(0x100, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
        // One block fills two neighbours, lowest byte first: g_i at 0x110 is 6 in four bytes, and
        // g_s_count at 0x114 is 21 in two.
        memory_.put(0x110, {6, 0, 0, 0, 21, 0});
        acc_.symbolGate().connect(&server_);
        acc_.addressUniverse().connect(&memory_);
        universe_.connect(&memory_);
    }
    ~Program() {
        // Members are destroyed in reverse order, so memory_ goes before acc_; disconnecting first
        // leaves no gate attached to a destroyed object.
        acc_.symbolGate().disconnect();
        acc_.addressUniverse().disconnect();
        universe_.disconnect();
        std::remove(path_.c_str());
    }

    // Scanner and calculator are built anew for each call, so nothing parsed is carried over and
    // their setup is part of the measured time. A parse result of 0 means failure.
    std::int32_t evaluate() {
        KivExprCalc calc(&universe_, acc_, &server_);
        TxtScan scan(expression);
        scan.flags = TxtRawStrings;
        scan.GetToken();
        ExprOperand result;
        if (ExprAnal().parse(scan, calc, 0) == 0 || !calc.getResult(result))
            throw std::runtime_error(calc.errorText());
        return result.svalue;
    }

private:
    std::string path_;
    KivSymBase server_{"KivExprBench.KivSym"};
    KivSymAccGlobals acc_{"KivExprBench.acc", 11};
    FlatUniverse memory_{"KivExprBench.memory", 1, 0x200};
    KivGate<CpuAddressUniverse> universe_{"KivExprBench.universe"};
};

void BM_EvaluateWatchExpression(benchmark::State& state) {
    // Static, so the database is built once however often the library calls this function.
    static Program program;
    // 6 & 3 selects element 2, which holds 3, so the expected value is 3 + 42 - 1 = 44.
    if (program.evaluate() != 3 + 21 * 2 - 1)
        throw std::runtime_error("wrong value");
    for (auto _ : state)
        benchmark::DoNotOptimize(program.evaluate());
}
BENCHMARK(BM_EvaluateWatchExpression)->Iterations(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
