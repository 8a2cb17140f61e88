// Memory commands come from the terminal and from macro files, and the assembler reads its statements
// and directives from the lines that follow: any bytes. The first byte chooses the memory's unit size and
// byte order; every further line runs as a command, and an assembler command reads the lines after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/KivCommand/MemoryFakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::uint32_t units[] = {1, 2, 4};
    std::vector<std::string> lines(1);
    for (size_t i = 1; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n')
            lines.emplace_back();
        else if (c != 0)
            lines.back().push_back(c);
    }
    MemoryRig rig(units[data[0] % 3], (data[0] >> 2) & 1, 0, 0x3FFF);
    LinesInput input(lines);
    char line[512];
    while (input.atEnd() == 0 && input.getLine(line, sizeof line) != 0) {
        const std::string before = rig.run(line, &input);
        if (rig.result > 1)
            __builtin_trap();
    }
    return 0;
}
