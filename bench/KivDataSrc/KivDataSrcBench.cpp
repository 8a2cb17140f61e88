// Reads through the data-source cache with a warm cache, as a memory window repaints: 64 KB of byte
// memory (served by the line cache) and 16 KB of 16-bit memory (served by the window, which holds 20 KB)
// in 16-byte steps. Goal: at least 1 GB/s, with no allocation on a hit. Every read takes a key on the
// source's gate, which is measured alone as the floor under a hit.

#include "KivDataSrc/KivDataSrcCache.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t STEP = 16;

// Target memory that never changes: one data age for ever.
class Memory : public KivDataSrc {
public:
    Memory(std::uint32_t elementSize, std::uint32_t size)
        : KivDataSrc("bench.mem", elementSize, 0), bytes_(size, 0x5A) {}
    ~Memory() override { shutdown(); }
    std::int32_t readData(std::uint32_t address, std::uint32_t count, void* buffer, std::uint32_t) override {
        std::memcpy(buffer, bytes_.data() + std::size_t(address) * getElementSize(),
                    std::size_t(count) * getElementSize());
        return 0;
    }
    std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override { return 1; }

private:
    std::vector<std::uint8_t> bytes_;
};

void readAll(benchmark::State& state, std::uint32_t elementSize, std::uint32_t size) {
    Memory memory(elementSize, size);
    KivDataSrcCache cache("bench.cache", 0, elementSize, 0);
    cache.sourceGate().connect(&memory);
    const std::uint32_t units = size / elementSize;
    const std::uint32_t step = STEP / elementSize;
    std::uint8_t buffer[STEP];
    for (std::uint32_t address = 0; address < units; address += step)
        cache.readData(address, step, buffer, 0);
    for (auto _ : state) {
        for (std::uint32_t address = 0; address < units; address += step) {
            cache.readData(address, step, buffer, 0);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    cache.sourceGate().disconnect();
}

void BM_ByteMemory64K(benchmark::State& state) {
    readAll(state, 1, 64 * 1024);
}
BENCHMARK(BM_ByteMemory64K);

void BM_WordMemory16K(benchmark::State& state) {
    readAll(state, 2, 16 * 1024);
}
BENCHMARK(BM_WordMemory16K);

void BM_SourceKey(benchmark::State& state) {
    Memory memory(1, 16);
    KivGate<KivDataSrc> gate("bench-gate");
    gate.connect(&memory);
    for (auto _ : state) {
        KivKey<KivDataSrc> key{gate};
        benchmark::DoNotOptimize(key.get());
    }
    gate.disconnect();
}
BENCHMARK(BM_SourceKey);

} // namespace

BENCHMARK_MAIN();
