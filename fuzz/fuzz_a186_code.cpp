// The 80186 target's disassembler over code bytes read from the target or fetched in its trace: the text
// and the instruction information for every byte position of the input, at the address its first four
// bytes give (linear below 1 MB, a segment and an offset above). Neither may read past the bytes it is
// handed or write past its text; a length it gives fits the bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "A186.h"
#include "A186Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::uint32_t base = 0;
    std::memcpy(&base, data, 4);
    // The code on the heap, exactly as long as the input, so that a read beyond it is seen.
    const std::vector<std::uint8_t> code(data + 4, data + size);
    char text[24];
    for (std::size_t at = 0; at < code.size(); ++at) {
        const std::size_t available = code.size() - at;
        const std::uint32_t address = base + static_cast<std::uint32_t>(at);
        const int length = a186::disassemble186(code.data() + at, available, address, text, sizeof text);
        if (length < 0 || static_cast<std::size_t>(length) > available || std::strlen(text) >= sizeof text)
            __builtin_trap();
        std::uint32_t info[6] = {};
        const bool known = a186::instructionInfo186(code.data() + at, available, address, info);
        if (known != (length != 0) || (known && info[1] != static_cast<std::uint32_t>(length)))
            __builtin_trap();
        const a186::Instruction186 decoded = a186::decode186(code.data() + at, available, address);
        if (decoded.length > a186::maxInstruction186)
            __builtin_trap();
    }
    return 0;
}
