// COFF images of CR16, CR32, ARM and Z8 programs as outside input: the second COFF converter's whole
// run, with its symbol walk, types, line tables, sections and stabs.
#include "Filverto/coff/CoffConverter.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CoffConverter converter;
    if (size & 1)
        converter.setBankFileName("banks.def");
    converter.convertImage(std::vector<std::uint8_t>(data, data + size), int(size & 2));
    return 0;
}
