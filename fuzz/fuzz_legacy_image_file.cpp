// The older units' image file as a user would hand it: header keys, ranges and the blocks read through
// to the end, in small and large buffers.

#include "FuzzInputFile.h"
#include "diag/Sondrel/legacy/LegacyImageFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile file("legacy-image");
    const char* path = file.write(data, size);
    if (!path)
        return 0;
    sondrel::LegacyImageFile image;
    if (image.open(path) != 0)
        return 0;
    // The buffer size comes from the input so that both whole and split blocks are reached.
    const std::size_t bufferSize = size > 256 ? 1 + data[size - 1] * 64u : 16384;
    std::vector<std::uint8_t> buffer(bufferSize);
    std::uint32_t start = 0;
    (void)image.readIdArea(buffer.data(), buffer.size(), &start);
    if (image.readBootBlock(buffer.data(), buffer.size(), &start) < 0)
        return 0;
    std::uint64_t total = 0;
    for (;;) {
        bool last = false;
        const int got = image.readNextBlock(buffer.data(), buffer.size(), &start, &last);
        if (got <= 0 || last)
            break;
        total += std::uint64_t(got);
        // Every byte read came out of the file once; more would mean blocks overlap or repeat.
        if (total > image.dataSize())
            __builtin_trap();
    }
    return 0;
}
