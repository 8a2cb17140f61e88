// A trace file: loaded, browsed sample by sample as the trace window does, saved and loaded again.

#include "FuzzSupport.h"

#include "KivTrace/TraceFileIO.h"
#include "core/LittleEndian.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// The header's sample size times its capacity, as the reader takes them.
std::uint64_t claimedRoom(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t sizeAt = 72, capacityAt = 76;
    if (size < capacityAt + 4)
        return 0;
    const std::uint64_t sampleSize = data[sizeAt] | std::uint64_t{data[sizeAt + 1]} << 8;
    return sampleSize * static_cast<std::uint32_t>(getLe32(data + capacityAt));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A header may claim room for up to a gigabyte of samples, which the reader reserves without
    // touching it; under the address sanitizer each such reservation and its release cost seconds of
    // shadow memory, so those claims are left out (larger ones, which the reader refuses, are not).
    const std::uint64_t room = claimedRoom(data, size);
    if (room > (std::uint64_t{64} << 20) && room <= TraceMem::MAX_BUFFER_BYTES)
        return 0;
    const std::string path = fuzz::writeInput("input.trc", data, size);
    char error[TraceFileIO::ERROR_TEXT_SIZE] = {};
    TraceFileIO trace;
    if (trace.Read(path.c_str(), error) != 1)
        return 0;
    trace.GetName();
    trace.GetFormat();
    trace.MaxCount();
    std::uint32_t count = 0;
    trace.Status(&count);
    const std::uint16_t sampleSize = trace.Size();
    std::vector<std::uint8_t> samples(std::size_t{sampleSize} * 16);
    for (std::uint32_t first = 0; first < std::min<std::uint32_t>(count + 1, 256); first += 16)
        trace.GetSamples(first, 16, samples.data());
    trace.GetSamples(count, 1, samples.data());

    const std::string again = fuzz::scratchFile("again.trc");
    if (trace.Save(again.c_str(), error) != 1)
        return 0;
    TraceFileIO reloaded;
    std::uint32_t reloadedCount = 0;
    if (reloaded.Read(again.c_str(), error) != 1 || (reloaded.Status(&reloadedCount), reloadedCount) != count)
        std::abort(); // a loaded trace saved again must load with the same samples
    return 0;
}
