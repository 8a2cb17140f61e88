// The trace listing over record descriptions and samples as a trace file or an emulator may hand
// them: any field kinds and widths, any values, every time-stamp mode and unit, both file forms.
// Layout: flags byte, format byte, field count, then per field kind and a 16-bit width, then the
// samples' values, eight bytes each, field after field.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "../tests/KivCommand/TraceFakes.h"
#include "KivCommand/KivComParserTrace.h"

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint64_t next(int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t{at < size ? data[at++] : std::uint8_t{0}} << (8 * i);
        return value;
    }
    bool done() const { return at >= size; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const auto flags = static_cast<std::uint32_t>(in.next(1));
    const bool excel = (in.next(1) & 1) != 0;
    const auto fieldCount = static_cast<std::uint32_t>(in.next(1) % 64);
    FakeTraceCursor cursor("Fuzz.traceCursor");
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
        KivTraceField field;
        field.name = "f" + std::to_string(i);
        field.kind = static_cast<std::uint32_t>(in.next(1) % 7);
        field.bits = static_cast<std::uint32_t>(in.next(2) % 1100);
        field.enumNames = {"A", "B", "C"};
        cursor.fields.push_back(field);
    }
    while (!in.done() && cursor.samples.size() < 64) {
        std::vector<std::uint64_t> sample;
        for (std::uint32_t i = 0; i < fieldCount; ++i)
            sample.push_back(in.next(8));
        cursor.samples.push_back(sample);
    }
    KivComParserTrace set("Fuzz.KivComParserTrace");
    // Mode bits 0x300 and unit bits 0xF000 from the first byte, unknown values included.
    KivComParserTrace::setTimeStampFlags((flags & 0x3) << 8 | (flags >> 2 & 0xF) << 12);
    std::ostringstream out;
    set.listSamples(cursor, 0, static_cast<std::uint32_t>(cursor.samples.size()), nullptr, out,
                    excel ? "excel" : nullptr);
    return 0;
}
