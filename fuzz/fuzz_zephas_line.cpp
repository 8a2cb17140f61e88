// The C30 line assembler over a line from the input, as a user types it into the debugger's assembler:
// the first four bytes give the word's address (low byte first), the rest is the text. A line that
// assembles is disassembled again, and that text must assemble to a word of the same text. The four
// address bytes are also disassembled as a word from target memory. A line that does not assemble must say
// why.

#include "tools/Zephas/C30Assembler.h"
#include "tools/Zephas/C30Disassembler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::uint32_t address = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                            static_cast<std::uint32_t>(data[2]) << 16 |
                            static_cast<std::uint32_t>(data[3]) << 24;
    std::string line(reinterpret_cast<const char*>(data + 4), size - 4);
    line = line.c_str(); // the module reads a C text

    char text[zephas::DISASSEMBLY_SIZE];
    zephas::disassembleWord(address, address, text);
    std::uint32_t word = 0;
    std::string why;
    if (!zephas::assembleLine(line.c_str(), address, word, &why)) {
        // Every refusal says why.
        if (why.empty())
            std::abort();
        return 0;
    }
    zephas::disassembleWord(word, address, text);
    std::uint32_t again = 0;
    if (std::strstr(text, "??") == nullptr) {
        char reprinted[zephas::DISASSEMBLY_SIZE];
        if (!zephas::assembleLine(text, address, again) ||
            !zephas::disassembleWord(again, address, reprinted) || std::strcmp(text, reprinted) != 0)
            std::abort();
    }
    return 0;
}
