// The board configuration compiler over a scan path of many devices, each name checked against those
// before it. Goal: the compile time grows with the number of devices, not with its square (60,000
// devices within a second).

#include "modules/link_c3x/BoardConfig.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

void BM_ParseManyDevices(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "\"d" + std::to_string(i) + "\" BYPASS01\n";
    for (auto _ : state) {
        std::istringstream in(text);
        urdo::BoardScanPath path;
        benchmark::DoNotOptimize(urdo::parseBoardConfig(in, path));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseManyDevices)->RangeMultiplier(4)->Range(1000, 64000)->Complexity();

} // namespace
