// The trace board's time-stamp records and a search query from the host, decoded and compiled: the
// first byte picks which, the rest is the data.

#include "modules/emu_c3x/TraceDecode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    if (data[0] & 1) {
        HardwareQuery out{};
        compileTraceQuery(body, length, out);
        return 0;
    }
    if (length < 12)
        return 0;
    TimeStampDescr d;
    d.length = std::uint16_t(body[0] | body[1] << 8);
    d.start = std::uint32_t(body[2] | body[3] << 8);
    d.total = std::uint32_t(body[4] | body[5] << 8 | body[6] << 16);
    d.lastSample = std::uint32_t(body[7] | body[8] << 8);
    d.lastTime = body[9];
    d.records = std::uint16_t(body[10] | body[11] << 8);
    TimeStampIndex index;
    index.Init(d, body + 12, length - 12);
    index.Build();
    std::vector<std::uint8_t> samples(4 * 26, 0x5A);
    widenSamples(samples.data(), 4, 16, d.lastSample > 2 ? d.lastSample - 2 : 0, index, true);
    return 0;
}
