// The code scope's paint over a 16 MB range: the column sums of a 1,000-pixel-wide histogram, with the
// remainder spread over the columns, from a sample counter map of one million samples inside that range
// (the program's code with a few hot loops). Goal: under 5 ms per paint, inside a 16 ms frame.

#include "KivCode/KivCodeScopeModel.h"
#include "KivDrm/KivDrmCntMap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

constexpr std::uint32_t BASE = 0x20000000;
constexpr std::uint32_t RANGE = 16u << 20;
constexpr int SAMPLES = 1000000;

const KivDrmCntMap& sampledMap() {
    static const KivDrmCntMap* map = [] {
        auto* made = new KivDrmCntMap;
        std::mt19937 random(1618);
        // Half the samples anywhere in the range, half in a few loops of 256 bytes.
        std::uint32_t loops[16];
        for (std::uint32_t& loop : loops)
            loop = BASE + (static_cast<std::uint32_t>(random()) % RANGE & ~0xFFu);
        for (int i = 0; i < SAMPLES; ++i)
            made->add(i % 2 == 0 ? BASE + static_cast<std::uint32_t>(random()) % RANGE
                                 : loops[random() % 16] + static_cast<std::uint32_t>(random() % 256));
        return made;
    }();
    return *map;
}

void BM_PaintColumnsOf16MB(benchmark::State& state) {
    const KivDrmCntMap& map = sampledMap();
    KivCodeScopeModel model;
    model.setRange(BASE, BASE + RANGE - 1, true);
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        model.bin(map, width);
        benchmark::DoNotOptimize(model.counts.data());
    }
    state.counters["shown"] = model.shownSamples;
}
BENCHMARK(BM_PaintColumnsOf16MB)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
