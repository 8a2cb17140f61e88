// Loads a 1 MB Intel HEX image into target memory through the file pump, as a load command does.
// Goal: under 0.5 s for the whole load.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KivDataSrc/KivDataSrcBase.h"
#include "KivDataSrc/KivFileDataPump.h"

namespace {

// Times the loading of a generated Intel HEX file into a plain byte array. writeImage produces the
// file once before the timing starts; in each iteration the pump parses it again and delivers the
// bytes through ImageMemory::writeData. ImageSize sets both the array's size and the address range
// of the file, which keeps the two in step.
constexpr std::uint32_t ImageSize = 0x100000;

class ImageMemory : public KivDataSrcBase {
public:
    ImageMemory() : KivDataSrcBase(1, 0), bytes_(ImageSize) {}
    std::int32_t writeData(std::uint32_t address, std::uint32_t count, const void* buffer, std::uint32_t,
                           std::uint32_t, std::uint32_t) override {
        // memcpy must not be given a null pointer even for zero bytes, so an empty write is
        // skipped.
        if (count)
            std::memcpy(bytes_.data() + address, buffer, count);
        return 0;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// 32-byte data records with an extended linear address record every 64 KB.
std::string writeImage() {
    std::string name = (std::filesystem::temp_directory_path() / "kiv-bench-image.hex").string();
    std::ofstream out(name);
    char line[80];
    auto record = [&](int type, std::uint32_t address, const std::uint8_t* data, int count) {
        unsigned sum = count + (address >> 8 & 0xFF) + (address & 0xFF) + type;
        int at = std::snprintf(line, sizeof line, ":%02X%04X%02X", count, address & 0xFFFF, type);
        for (int i = 0; i < count; ++i) {
            at += std::snprintf(line + at, sizeof line - at, "%02X", data[i]);
            sum += data[i];
        }
        // The checksum makes all bytes of a record add up to 0 modulo 256: the end record sums to
        // 1 and gets FF. The outer mask turns 0x100 into 00 when the sum is already a multiple of
        // 256.
        std::snprintf(line + at, sizeof line - at, "%02X\n", (0x100 - sum % 0x100) & 0xFF);
        out << line;
    };
    std::uint8_t data[32];
    for (std::uint32_t address = 0; address < ImageSize; address += sizeof data) {
        // A data record carries only 16 address bits, so the upper half must be announced before
        // the first record of each 64 KB: 0x30000 sends 00 03.
        if (address % 0x10000 == 0) {
            std::uint8_t upper[2] = {static_cast<std::uint8_t>(address >> 24),
                                     static_cast<std::uint8_t>(address >> 16)};
            record(4, 0, upper, 2);
        }
        for (std::uint32_t i = 0; i < sizeof data; ++i)
            data[i] = static_cast<std::uint8_t>(address + i * 13);
        record(0, address, data, sizeof data);
    }
    record(1, 0, nullptr, 0);
    // Leaving the function destroys the stream, which flushes and closes the file before it is
    // loaded.
    return name;
}

void LoadHexImage(benchmark::State& state) {
    const std::string name = writeImage();
    ImageMemory memory;
    KivFileDataPump pump;
    for (auto _ : state) {
        if (pump.load(2, name.c_str(), &memory) != 0)
            state.SkipWithError("load failed");
    }
    // Counts the bytes of the image, not the longer hex text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ImageSize);
    std::filesystem::remove(name);
}
BENCHMARK(LoadHexImage)->Unit(benchmark::kMillisecond);

} // namespace
