// Loading a user register file as LOADREG does: the definition file compiled, each `Register` record read
// into the register-definition manager and made a symbol of the peripheral-register accessor. Files of
// 12,500 to 100,000 registers (each with two fields, a fifth of them in groups). Goal: reading the
// compiled records grows linearly with the registers (ReadCompiledRegisters, Google Benchmark's fitted
// complexity "N"); the whole load, whose compiler sorts the file's names, no faster than N log N
// (LoadUserRegisters); 100,000 registers under a second in a release build.
#include <benchmark/benchmark.h>

#include "KivSym/KivSymAccWithWrite.h"
#include "core/DefComp.h"
#include "core/KivRegManager.h"
#include "core/TxtScan.h"

#include <string>

namespace {

std::string registerFile(int count) {
    std::string text = "Ident = \"DefCpu\";\n";
    for (int i = 0; i < count; ++i) {
        text += "Register { Name = \"PERI" + std::to_string(i) +
                "\"; Addr = " + std::to_string(0x40000000 + 4 * i) +
                "; Size = 32;\n  Field { Name = \"LO\"; Bits = \"7-0\"; }\n  Field { Name = \"HI\"; Bits = "
                "\"31-8\"; }\n";
        if (i % 5 == 0)
            text += "  Group = \"Block" + std::to_string(i / 1000) + "\";\n";
        text += "}\n";
    }
    return text;
}

// Every record of the compiled file into the manager and the accessor; the number read.
int readRegisters(const DefTree& tree) {
    KivRegManager registers;
    KivSymAccWithWrite peripherals("UserRegistersBench.acc", 0);
    int loaded = 0;
    for (DefHandle record = tree.findField(tree.getRoot(), "Register"); record != 0;
         record = tree.getNextSame(record)) {
        const int index = registers.loadRegister(tree, record, 6, "");
        if (index >= 0 && peripherals.defineRegister(&registers, static_cast<std::uint32_t>(index), false))
            ++loaded;
    }
    return loaded;
}

bool compile(const std::string& text, DefComp& tree, benchmark::State& state) {
    TxtScan scan(text.data(), static_cast<std::int32_t>(text.size()));
    if (const char* error = tree.Compile(&scan)) {
        state.SkipWithError(error);
        return false;
    }
    return true;
}

void report(benchmark::State& state, int count) {
    state.SetComplexityN(count);
    state.counters["registers_per_second"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void LoadUserRegisters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = registerFile(count);
    for (auto _ : state) {
        DefComp tree;
        if (!compile(text, tree, state))
            return;
        if (readRegisters(tree) != count)
            state.SkipWithError("not every register was loaded");
    }
    report(state, count);
}
// The file sizes of both benchmarks, and the complexity fitted over them.
void registerCounts(benchmark::internal::Benchmark* run) {
    for (const int count : {12500, 25000, 50000, 100000})
        run->Arg(count);
    run->Unit(benchmark::kMillisecond)->Complexity();
}
BENCHMARK(LoadUserRegisters)->Apply(registerCounts);

void ReadCompiledRegisters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DefComp tree;
    if (!compile(registerFile(count), tree, state))
        return;
    for (auto _ : state)
        if (readRegisters(tree) != count)
            state.SkipWithError("not every register was loaded");
    report(state, count);
}
BENCHMARK(ReadCompiledRegisters)->Apply(registerCounts);

} // namespace

BENCHMARK_MAIN();
