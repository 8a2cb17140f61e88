// The flash module's speed goals (release build): a 1 MB image written in 256-byte pieces through the
// sector cache into the in-process programmer stand-in at least 100 MB/s, and a 64 KB sector committed
// after scattered one-byte writes at least 500 MB/s of state map scanned.

#include "FlashProgrammerSim.h"
#include "tools/Quorra/FlashProgrammerDriver.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::uint32_t sectorSize = 0x10000;
constexpr std::uint32_t imageSize = 1u << 20;
constexpr std::uint32_t flashStart = 0x400000;

struct Rig {
    Rig() {
        state.defineType("BIG", flashStart, {{imageSize / sectorSize, sectorSize, 0}});
        driver.programmer = &programmer;
        driver.memoryMap = "flash=BIG";
        configured = driver.configure();
    }
    FlashProgrammerState state;
    OrvFlashDll programmer{state};
    FlashProgrammerDriver driver;
    bool configured = false;
};

void ImageIn256BytePieces(benchmark::State& state) {
    Rig rig;
    if (!rig.configured) {
        state.SkipWithError("configuration failed");
        return;
    }
    std::vector<std::uint8_t> image(imageSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state) {
        for (std::uint32_t at = 0; at < imageSize; at += 256)
            // A piece that starts a sector is held too: only whole sectors bypass the cache.
            rig.driver.flashWrite(0, flashStart + at + (at % sectorSize == 0 ? 1 : 0), 255,
                                  image.data() + at);
        rig.driver.flush();
        rig.state.calls.clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * imageSize);
}
BENCHMARK(ImageIn256BytePieces)->Unit(benchmark::kMillisecond);

void CommitAfterScatteredBytes(benchmark::State& state) {
    Rig rig;
    if (!rig.configured) {
        state.SkipWithError("configuration failed");
        return;
    }
    const std::uint8_t byte = 0x5A;
    for (auto _ : state) {
        for (std::uint32_t at = 3; at < sectorSize; at += 4099)
            rig.driver.flashWrite(0, flashStart + at, 1, &byte);
        rig.driver.flush();
        rig.state.calls.clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sectorSize);
}
BENCHMARK(CommitAfterScatteredBytes);

} // namespace

BENCHMARK_MAIN();
