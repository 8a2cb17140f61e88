// Widening a full read of trace samples with their time stamps: 1,000,000 samples of 16 bytes are
// meant to take under half a second in a release build.

#include "modules/emu_c3x/TraceDecode.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::uint32_t SAMPLES = 1000000;
constexpr std::size_t RAW = 16;

// One record per 16 samples, two-byte numbers, as a long recording leaves them.
std::vector<std::uint8_t> records(TimeStampDescr& d) {
    std::vector<std::uint8_t> bytes;
    const std::uint32_t count = SAMPLES / 16;
    bytes.reserve(count * 4);
    for (std::uint32_t r = 0; r < count; ++r) {
        // Written oldest first, so the newest record ends up at the top.
        bytes.push_back(16), bytes.push_back(0x40);                                // N = 16
        bytes.push_back(std::uint8_t(r)), bytes.push_back(0x40 | (r >> 8 & 0x3F)); // T
    }
    d.total = SAMPLES;
    d.length = 0xFFFF; // the board's word is 16 bits; the index reads what it covers
    d.start = 0;
    d.lastSample = SAMPLES;
    d.lastTime = 0x7FFFFFFF;
    d.records = std::uint16_t(count);
    return bytes;
}

void WidenAndLookUp(benchmark::State& state) {
    TimeStampDescr d;
    const std::vector<std::uint8_t> bytes = records(d);
    TimeStampIndex index;
    index.Init(d, bytes.data(), bytes.size());
    index.Build();
    std::vector<std::uint8_t> raw(SAMPLES * RAW);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = std::uint8_t(i * 7);
    std::vector<std::uint8_t> buffer(SAMPLES * (RAW + 10));
    for (auto _ : state) {
        std::copy(raw.begin(), raw.end(), buffer.begin());
        widenSamples(buffer.data(), SAMPLES, RAW, 0, index, true);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * SAMPLES);
}
BENCHMARK(WidenAndLookUp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
