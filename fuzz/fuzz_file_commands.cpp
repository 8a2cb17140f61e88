// The code-image commands come from the terminal and from macros, and read image files that anyone may
// have written: any bytes. The first line is the command, where '@' stands for the image file; the bytes
// after it are the file. Memory is 16 KB of one unit size and byte order, chosen by the first byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/KivCommand/MemoryFakes.h"
#include "FuzzInputFile.h"
#include "KivCommand/KivComParserFileIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static FuzzInputFile image("kiv-fuzz-image");
    size_t end = 1;
    while (end < size && data[end] != '\n')
        ++end;
    const char* imageName = image.write(data + end + (end < size ? 1 : 0), size - end - (end < size ? 1 : 0));
    if (imageName == nullptr)
        return 0;
    std::string line;
    for (size_t i = 1; i < end; ++i) {
        if (data[i] == '@')
            line += (line.starts_with("SAVE") || line.starts_with("save")) ? std::string("/tmp/kiv-fuzz-out")
                                                                           : std::string(imageName);
        else if (data[i] != 0)
            line.push_back(static_cast<char>(data[i]));
    }
    const std::uint32_t units[] = {1, 2, 4};
    MemoryRig rig(units[data[0] % 3], (data[0] >> 2) & 1, 0, 0x3FFF);
    KivComParserFileIO set("Fuzz.KivComParserFileIO");
    set.evalGate.connect(&rig.eval);
    set.addrUnivGate.connect(&rig.universe);
    std::ostringstream out;
    const std::int32_t result = set.execute(line.c_str(), nullptr, &out);
    set.evalGate.disconnect();
    set.addrUnivGate.disconnect();
    std::remove("/tmp/kiv-fuzz-out");
    if (result > 1)
        __builtin_trap();
    return 0;
}
