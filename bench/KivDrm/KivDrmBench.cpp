// Breakpoint lookups as the status poll and the source and disassembly views make them, in a set of
// 1,000 breakpoints: lookups of addresses without a breakpoint (the common case; goal: under 20 ns each),
// and an ascending walk over every line of a code range that hits each breakpoint on the way.

#include "KivDrm/KivBreakList.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t BREAKPOINTS = 1000;
constexpr std::uint32_t CODE = 0x08000000;
constexpr std::uint32_t SPACING = 0x40; // one breakpoint every 64 bytes of code

KivBreakList& breakpoints() {
    static KivBreakList* list = [] {
        auto* made = new KivBreakList;
        for (std::uint32_t i = 0; i < BREAKPOINTS; ++i)
            made->set(CODE + i * SPACING, 1, "bp");
        return made;
    }();
    return *list;
}

// Random addresses of the code range that hold no breakpoint; some share a filter bit with one.
void BM_FindMiss(benchmark::State& state) {
    KivBreakList& list = breakpoints();
    std::mt19937 random(4108);
    std::vector<std::uint32_t> probes(4096);
    for (std::uint32_t& probe : probes) {
        do
            probe = CODE + 2 * (random() % (BREAKPOINTS * SPACING / 2));
        while (probe % SPACING == 0);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.find(probes[i]));
        i = (i + 1) & (probes.size() - 1);
    }
}
BENCHMARK(BM_FindMiss);

// Every 2-byte instruction address of the range in ascending order, as a view paints its lines.
void BM_AscendingWalk(benchmark::State& state) {
    KivBreakList& list = breakpoints();
    std::uint32_t found = 0;
    for (auto _ : state) {
        for (std::uint32_t address = CODE; address < CODE + BREAKPOINTS * SPACING; address += 2)
            found += list.find(address) != 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * BREAKPOINTS * SPACING / 2);
}
BENCHMARK(BM_AscendingWalk);

// findNext from each breakpoint to the next, as the debug-resource layer lists them.
void BM_FindNextWalk(benchmark::State& state) {
    KivBreakList& list = breakpoints();
    for (auto _ : state) {
        std::uint32_t address = 0;
        std::uint32_t count = 0;
        while (list.findNext(&address) != 0) {
            ++address;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * BREAKPOINTS);
}
BENCHMARK(BM_FindNextWalk);

} // namespace

BENCHMARK_MAIN();
