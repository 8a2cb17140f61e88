// Finishing a large program's tables: 200,000 staged globals, one in ten a duplicate of an earlier one,
// with their lines and code. The goal is under two seconds in the release build.

#include "FstTables.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void stage(fst::FstTables& t, uint32_t globals) {
    t.set_printer([](std::string_view) {});
    t.start_image();
    fst::FstModule module;
    std::string name = "main";
    t.add_module(module, name, "main.c");
    std::vector<uint8_t> code(4096, 0x90);
    for (uint32_t i = 0; i < globals; ++i) {
        // Every tenth symbol repeats one staged a little earlier.
        uint32_t n = i % 10 == 9 ? i - 5 : i;
        fst::FstSymbol s;
        s.value = n * 4;
        s.type = 7;
        s.space = 1;
        std::string symbol = "global_" + std::to_string(n);
        t.add_symbol(s, symbol);
        if (i % 8 == 0)
            t.add_line(fst::FstLine{n * 4, 0, static_cast<uint16_t>(i / 8)});
    }
    for (uint32_t a = 0; a < globals * 4; a += 4096)
        t.add_code(0, code.data(), a, 4096, 0);
}

void BM_FinishGlobals(benchmark::State& state) {
    const auto globals = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fst::FstTables tables;
        stage(tables, globals);
        state.ResumeTiming();
        tables.finish_tables();
        benchmark::DoNotOptimize(tables.header.globalCount);
        state.PauseTiming();
        if (tables.header.globalCount != globals - globals / 10)
            state.SkipWithError("wrong number of globals kept");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * globals);
}

} // namespace

BENCHMARK(BM_FinishGlobals)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
