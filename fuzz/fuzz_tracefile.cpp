// A trace file: loaded, browsed sample by sample as the trace window does, saved and loaded again.

#include "FuzzSupport.h"

#include "KivTrace/TraceFileIO.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeInput("input.trc", data, size);
    char error[TraceFileIO::ERROR_TEXT_SIZE] = {};
    TraceFileIO trace;
    if (trace.Read(path.c_str(), error) != 1)
        return 0;
    trace.GetName();
    trace.GetFormat();
    // Whatever capacity the header claims is reported and saved again, never reserved.
    const std::uint32_t capacity = trace.MaxCount();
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
    if (reloaded.Read(again.c_str(), error) != 1 ||
        (reloaded.Status(&reloadedCount), reloadedCount) != count || reloaded.MaxCount() != capacity)
        std::abort(); // a loaded trace saved again must load with the same samples and capacity
    return 0;
}
