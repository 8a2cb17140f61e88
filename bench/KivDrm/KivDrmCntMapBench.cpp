// The code scope's picture of the whole address space: 1,000 columns, each the sum of the program-counter
// samples of its slice of the 32-bit range, over a map of one million samples in about 5,000 pages
// (45 regions of code of 28 KB each, scattered over the space). Goal: under 2 ms per pass; the view
// paints once a second and a frame at 60 Hz is 16 ms.

#include "KivDrm/KivDrmCntMap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

constexpr int REGIONS = 45;
constexpr std::uint32_t REGION_BYTES = 110 * 256;
constexpr int SAMPLES = 1000000;
constexpr int COLUMNS = 1000;

const KivDrmCntMap& sampledMap() {
    static const KivDrmCntMap* map = [] {
        auto* made = new KivDrmCntMap;
        std::mt19937 random(2718);
        std::uint32_t regions[REGIONS];
        for (std::uint32_t& base : regions)
            base = static_cast<std::uint32_t>(random()) & ~0xFFu;
        for (int i = 0; i < SAMPLES; ++i)
            made->add(regions[random() % REGIONS] + static_cast<std::uint32_t>(random() % REGION_BYTES));
        return made;
    }();
    return *map;
}

std::uint32_t pages(const KivDrmCntMap::Node& node, int level) {
    std::uint32_t count = 1;
    if (level > KivDrmCntMap::leafLevel)
        for (const auto& child : node.child)
            if (child)
                count += pages(*child, level - 1);
    return count;
}

void BM_SumColumnsOfTheWholeRange(benchmark::State& state) {
    const KivDrmCntMap& map = sampledMap();
    std::uint32_t columns[COLUMNS];
    for (auto _ : state) {
        for (int c = 0; c < COLUMNS; ++c) {
            const std::uint64_t first = (std::uint64_t{1} << 32) * c / COLUMNS;
            const std::uint64_t end = (std::uint64_t{1} << 32) * (c + 1) / COLUMNS;
            columns[c] = map.sum(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end - first));
        }
        benchmark::DoNotOptimize(columns);
    }
    state.counters["pages"] = pages(map.root(), KivDrmCntMap::rootLevel);
    state.counters["samples"] = map.total();
}
BENCHMARK(BM_SumColumnsOfTheWholeRange)->Unit(benchmark::kMicrosecond);

} // namespace
