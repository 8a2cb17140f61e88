// The header of register-set files, read from a file in both dialog modes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInputFile.h"
#include "KivManager/RseFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzInputFile input("rse-header");
    const char* path = input.write(data, size);
    if (path == nullptr)
        return 0;
    for (bool load : {true, false}) {
        const std::string description = rseFileDescription(path, load);
        if (description.size() > rseHeaderLineLimit)
            std::abort();
    }
    return 0;
}
