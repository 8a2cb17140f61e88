// Scrolls the source window's mixed listing of a generated 1 MB program from its end to its start, one
// page of 50 rows per step, through the ARM and Thumb-2 test assembler module: the model's work of one
// step is moving the cursor up a page and filling the rows. Goal: under 2 ms per step, well inside a
// 16 ms frame.

#include <benchmark/benchmark.h>

#include "GeneratedProgram.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivCode/KivCodeViewModel.h"

namespace {

using benchprogram::Base;
using benchprogram::ImageSize;

void BM_ScrollMixedListingAPage(benchmark::State& state) {
    benchprogram::Program program;
    if (program.opened != 0) {
        state.SkipWithError("the symbols could not be converted");
        return;
    }
    KivAsmOrvEmu assembler("testmod_armasm.dll", 0, KIV_TESTLIB_DIR);
    if (!assembler.module) {
        state.SkipWithError("no test assembler module");
        return;
    }
    assembler.module->ParamSet("Mode", "THUMB");
    CpuAddressUniverse universe("Bench.universe");
    KivCodeViewModel model;
    model.code.symServer.connect(&program.symbols);
    model.code.dataSrc.connect(&program.memory);
    model.code.asmServer.connect(&assembler);
    model.code.addrUniv.connect(&universe);
    model.cursor.setMode(KivCodeCursor::ModeMixed);
    model.visibleRows = 50;
    const CpuAddress end{Base + ImageSize - 2, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
    model.cursor.gotoAddress(end);
    std::int64_t steps = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            if (model.cursor.move(-50) != -50) {
                state.PauseTiming();
                model.cursor.gotoAddress(end);
                state.ResumeTiming();
            }
            model.fillRows();
        }
        steps += 200;
    }
    state.counters["per_step"] = benchmark::Counter(
        static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    model.code.symServer.disconnect();
}

BENCHMARK(BM_ScrollMixedListingAPage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
