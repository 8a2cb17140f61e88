// Scrolls a code listing up a page at a time: 1,000 backward moves of 100 lines over a 1 MB Thumb-2
// image with a line record every few instructions and a label every 512 bytes, through the ARM and
// Thumb-2 test assembler module. Goal: under 1 ms per move, so a page scroll fits well inside a 16 ms
// frame.

#include <benchmark/benchmark.h>

#include "GeneratedProgram.h"
#include "KivAsm/KivAsmOrvEmu.h"
#include "KivCode/KivCodeDisas.h"

namespace {

using benchprogram::Base;
using benchprogram::ImageSize;
using benchprogram::Program;

void BM_ScrollUpAPage(benchmark::State& state) {
    Program program;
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
    KivCodeGates gates("Bench");
    gates.symServer.connect(&program.symbols);
    gates.dataSrc.connect(&program.memory);
    gates.asmServer.connect(&assembler);
    KivCodeDisas cache(gates);
    const CpuAddress end{Base + ImageSize - 2, CPU_ADDR_LINEAR, CPU_SPACE_CODE};
    cache.gotoAddress(end);
    std::int64_t moves = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            if (cache.move(-100) != -100) {
                state.PauseTiming();
                cache.gotoAddress(end);
                state.ResumeTiming();
            }
        }
        moves += 1000;
    }
    state.counters["per_move"] = benchmark::Counter(
        static_cast<double>(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    gates.symServer.disconnect();
}

BENCHMARK(BM_ScrollUpAPage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
