// The VC33 driver's block transfers: 65536 words read and written through the function interface, the
// command layer and the emulation layer to the simulated VC33 in this process, with real polling and
// with the fast-access counts. Goal: 65536 words read in under 2 s with "rw0" (release build).

#include "UrdoFunctions.h"
#include "Vc33EmulationLayer.h"
#include "Vc33ModelController.h"
#include "Vc33Target.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t WORDS = 65536;

struct Bench {
    Vc33ModelController sc;
    Vc33TargetLibrary library;
    UrdoFunctions urdo{library};
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(WORDS, 0x5A5A0000u);

    explicit Bench(const char* memFast) {
        TRG_setEmulationFactory([this] { return std::make_unique<Vc33EmulationLayer>(sc); });
        // The board file is not this benchmark's business: the library starts on a one-processor file.
        std::FILE* f = std::fopen("/tmp/c3xdrivers_bench.dat", "wb");
        const unsigned char board[] = {8, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 'C', 'P', 'U', '_', 'A', 0, 0, 0};
        std::fwrite(board, 1, sizeof board, f);
        std::fclose(f);
        urdo.Init(0, "CPU_A", "/tmp/c3xdrivers_bench.dat", nullptr);
        urdo.ParamSet("MemFast", memFast);
    }
    ~Bench() {
        urdo.Quit();
        TRG_setEmulationFactory(nullptr);
        std::remove("/tmp/c3xdrivers_bench.dat");
    }
};

void BlockRead(benchmark::State& state, const char* memFast) {
    Bench bench(memFast);
    for (auto _ : state)
        if (!bench.urdo.CmdMBlockRead(0, 0x800000, 4 * WORDS, bench.words.data()))
            state.SkipWithError("block read failed");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * WORDS);
}

void BlockWrite(benchmark::State& state, const char* memFast) {
    Bench bench(memFast);
    for (auto _ : state)
        if (!bench.urdo.CmdMBlockWrite(0, 0x800000, 4 * WORDS, bench.words.data()))
            state.SkipWithError("block write failed");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * WORDS);
}

BENCHMARK_CAPTURE(BlockRead, polling, "")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BlockRead, rw0, "rw0")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BlockWrite, polling, "")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BlockWrite, rw0, "rw0")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
