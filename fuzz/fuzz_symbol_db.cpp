// The symbol server over arbitrary database files: the open and every lookup by name and by address.

#include "KivSym/KivSymBase.h"

#include "FuzzInputFile.h"

#include <cstdint>

namespace {

FuzzInputFile input("fuzz-kdb");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The server is static and outlives the run, so each open after the first meets an object that
    // has already served an earlier input.
    static KivSymBase server("fuzz.KivSym");
    const char* path = input.write(data, size);
    if (!path)
        return 0;
    if (server.open(path) != 0)
        return 0;
    std::uint32_t record[11];
    char text[64];
    std::int32_t number = 0;
    for (const char* name : {"main", "counter", "_start", "STARTPC", "MULTI_CNT", ""}) {
        server.findNameCached(name);
        server.getAttribute(name, text, sizeof text);
        server.getAttributeNumber(name, &number);
    }
    for (std::uint32_t k = 0; k < 64; ++k)
        server.getName(k);
    // Both ends of the 32-bit range are in the list, so sums of an address and a length get the
    // chance to wrap.
    for (std::uint32_t address : {0u, 1u, 0x8000u, 0x8006u, 0x8020u, 0x9050u, 0xFFFFFFFFu}) {
        server.getBlockAt(address, record);
        server.getLineAt(address, record);
        server.findRange(address);
        server.findSymbolAt(address, true);
        // The fifth argument points at the record's own first word, so a write through either
        // pointer lands in the same array.
        server.findByAddress(address, record, text, sizeof text, &record[0], 0);
    }
    return 0;
}
