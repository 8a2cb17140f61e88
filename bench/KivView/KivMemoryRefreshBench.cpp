// The memory window's refresh after a stop: a full screen of 64 lines of 16 bytes with their characters,
// read through the data-source cache over the emulator without hardware and laid out.
// Goal: under 2 ms per refresh, well inside a 16 ms frame.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "KivView/KivMemoryModel.h"
#include "VoidrelDataSpace.h"

namespace {

enum class Part { Refresh, Layout };

void refresh(benchmark::State& state, Part part) {
    VoidrelDataSpace space;
    if (!space.emulatorMissing().empty()) {
        state.SkipWithError(space.emulatorMissing().c_str());
        return;
    }
    KivMemoryModel model;
    model.addrUnivGate.connect(&space.universe);
    model.setAddress({0x1000, CPU_ADDR_LINEAR, CPU_SPACE_DATA});
    // 16 bytes and their characters on each of 64 lines.
    model.setClientCells(10 + 1 + 16 * 4, 64);
    model.recalcLayout(false);
    if (model.elemsPerLine() != 16 || model.lines().size() != 64)
        state.SkipWithError("the screen is not 64 lines of 16 bytes");
    for (auto _ : state) {
        if (part == Part::Refresh)
            model.reRead();
        else
            model.buildLines(false);
        benchmark::DoNotOptimize(model.lines().data());
    }
    model.addrUnivGate.disconnect();
}
void BM_RefreshAfterStop(benchmark::State& state) {
    refresh(state, Part::Refresh);
}
BENCHMARK(BM_RefreshAfterStop)->Unit(benchmark::kMicrosecond);

// The lines alone, from the screen already read: what a refresh costs besides the reading.
void BM_LayoutOfAScreen(benchmark::State& state) {
    refresh(state, Part::Layout);
}
BENCHMARK(BM_LayoutOfAScreen)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
