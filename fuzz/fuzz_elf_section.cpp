// The ELF section reader over arbitrary file contents, in whole and selective mode.

#include "KivStack/OrvElfReader/OrvElfReader.h"

#include "FuzzInputFile.h"

#include <cstdint>

namespace {

FuzzInputFile input("fuzz-elf");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = input.write(data, size);
    if (!path)
        return 0;
    // Null options give the whole mode, the list the selective one, both over the same file.
    for (const char* options : {static_cast<const char*>(nullptr), "sect=.debug_frame,sect=.text"}) {
        OrvElfReader reader;
        // A failed open skips this mode only; the other is still tried.
        if (reader.open(path, options))
            continue;
        for (const char* name : {".debug_frame", ".text", ".shstrtab", ""}) {
            std::uint32_t length = 0;
            const std::uint8_t* bytes = reader.getSection(name, &length);
            // Volatile keeps the reads from being optimized away, so a length larger than the
            // section's bytes shows up under the sanitizer.
            volatile std::uint8_t sink = 0;
            for (std::uint32_t i = 0; bytes && i < length; ++i)
                sink = sink + bytes[i];
        }
        (void)reader.isBigEndian(0);
    }
    return 0;
}
