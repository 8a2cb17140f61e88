// Conversion time of a large generated TI COFF file (100,000 symbol-table entries, 4 MiB of section
// contents) into OXF text on disk. The goal is below 2 s in a release build.

#include "Filverto/coff/TiCoffConverter.h"

#include "CoffImageBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> largeImage() {
    CoffImageBuilder b;
    b.entry = 0x8000;
    for (int s = 0; s < 4; ++s) {
        std::vector<std::uint8_t> data(1 << 20);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(i * 7 + s);
        b.addSection(".sect" + std::to_string(s), 0x10000u * std::uint32_t(s), std::move(data),
                     s ? 0x40 : 0x20, s ? 1 : 0);
    }
    // 1,000 source files, each followed by 49 externals, every entry with an auxiliary entry: 100,000.
    std::array<std::uint8_t, 18> aux{};
    for (int f = 0; f < 1000; ++f) {
        b.addFile("src\\file" + std::to_string(f) + ".c");
        for (int k = 0; k < 49; ++k) {
            b.addSymbol("external_" + std::to_string(f * 49 + k), 2, std::uint32_t(k * 4), 1, 4)
                .aux.push_back(aux);
        }
    }
    return b.build();
}

void TiCoffToOxf(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("filverto_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string input = (folder / "large.out").string();
    const std::string output = (folder / "large.out.oxf").string();
    const std::vector<std::uint8_t> image = largeImage();
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    for (auto _ : state) {
        TiCoffConverter converter;
        if (const char* error = converter.convert(input, output, 0)) {
            state.SkipWithError(error);
            break;
        }
    }
    state.counters["oxf_bytes"] = double(fs::file_size(output));
    fs::remove_all(folder);
}

} // namespace

BENCHMARK(TiCoffToOxf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
