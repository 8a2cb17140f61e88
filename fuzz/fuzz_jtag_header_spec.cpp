// The header text comes from an emulator module's stored parameter: any bytes must parse within bounds,
// a refused text must leave the record as it was, and an accepted one must format to a text that reads
// back.
#include "JtagHeaderSpec.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool sameRecord(const JtagHeaderSpec& a, const JtagHeaderSpec& b) {
    return a.kind == b.kind && a.resetPin == b.resetPin && a.outputs == b.outputs && a.fixed == b.fixed &&
           a.level == b.level && a.selector0 == b.selector0 && a.selector1 == b.selector1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    JtagHeaderSpec pins;
    if (!text.empty() && text[0] == 'O')
        pins.parse("OCDS,BRKIN:s1,OCDSEN:s0");
    JtagHeaderSpec before = pins;
    if (pins.parse(text.c_str())) {
        if (!sameRecord(pins, before))
            std::abort();
        return 0;
    }
    std::string formatted = pins.format();
    JtagHeaderSpec again;
    if (again.parse(formatted.c_str()))
        std::abort();
    for (uint8_t bit : {0x01, 0x02, 0x04, 0x40})
        pins.pinStyle(bit);
    return 0;
}
