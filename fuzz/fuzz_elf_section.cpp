// The ELF section reader over arbitrary file contents, in whole and selective mode.

#include "KivCode/OrvElfReader/OrvElfReader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The reader takes a path: every input is written to one file of this process.
const std::string& inputFile() {
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzz-elf-XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd >= 0)
            ::close(fd);
        return std::string(pattern);
    }();
    return path;
}

struct RemoveInput {
    ~RemoveInput() { std::remove(inputFile().c_str()); }
} removeInput;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(inputFile().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (const char* options : {static_cast<const char*>(nullptr), "sect=.debug_frame,sect=.text"}) {
        OrvElfReader reader;
        if (reader.open(inputFile().c_str(), options))
            continue;
        for (const char* name : {".debug_frame", ".text", ".shstrtab", ""}) {
            std::uint32_t length = 0;
            const std::uint8_t* bytes = reader.getSection(name, &length);
            volatile std::uint8_t sink = 0;
            for (std::uint32_t i = 0; bytes && i < length; ++i)
                sink = sink + bytes[i];
        }
        (void)reader.isBigEndian(0);
    }
    return 0;
}
