// Stepping through a trace one sample at a time through the sample cache, as a trace window does:
// 10,000,000 samples of 16 bytes from a trace in memory are meant to take under 1.5 s forwards and
// under 3 s backwards.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "KivTrace/KivTraceSrcCache.h"
#include "TraceMemSource.h"

namespace {

constexpr std::uint32_t samples = 10000000;
constexpr std::uint16_t sampleBytes = 16;

TraceMemSource& source() {
    static TraceMemSource trace("Bench.layer");
    static const bool filled = [] {
        trace.setSamples(samples, sampleBytes,
                         [](std::uint32_t i, std::uint16_t b) { return static_cast<std::uint8_t>(i + b); });
        return true;
    }();
    (void)filled;
    return trace;
}

void step(benchmark::State& state, bool forwards) {
    TraceMemSource& trace = source();
    // The target's cache lives as long as the target; its buffer is made once.
    KivTraceSrcCache cache("Bench.KivTraceSrcCache", "chunk=512");
    cache.sourceGate().connect(&trace);
    for (auto _ : state) {
        // A new age of the source: every chunk is fetched again.
        ++trace.age;
        trace.fetches.clear();
        std::uint8_t sample[sampleBytes];
        std::uint32_t sum = 0;
        for (std::uint32_t n = 0; n < samples; ++n) {
            const std::uint32_t at = forwards ? n : samples - 1 - n;
            if (!cache.getSamples(at, sample, 1)) {
                state.SkipWithError("a read failed");
                return;
            }
            sum += sample[0];
        }
        benchmark::DoNotOptimize(sum);
        state.counters["fetches"] = static_cast<double>(trace.fetches.size());
    }
    state.SetItemsProcessed(state.iterations() * samples);
}

void StepForwards(benchmark::State& state) {
    step(state, true);
}
void StepBackwards(benchmark::State& state) {
    step(state, false);
}

} // namespace

BENCHMARK(StepForwards)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StepBackwards)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
