// A PLC symbol file and its linker map: any bytes, the symbol file up to the first NUL byte and the map
// after it.
#include "FerrowFuzz.h"

#include "SymbolFileReaders.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t symbols = split ? static_cast<size_t>(split - data) : size;
    const size_t mapStart = split ? symbols + 1 : size;
    convertBytes(data, symbols, [&](ferrow::Ferrow& f) {
        if (size > mapStart)
            f.tables.map.transfer(1, const_cast<uint8_t*>(data + mapStart),
                                  static_cast<uint32_t>(size - mapStart), 0);
        ferrow::compile_plc(f);
    });
    return 0;
}
