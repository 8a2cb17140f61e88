// The Cortex target's Thumb decoders over code bytes read from the target: the instruction information the
// stepping asks and the disassembler module's text, for every halfword position of the input, at the
// address its first four bytes give. Neither may read past the bytes it is handed or write past its text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KivAsm/ThumbInstrInfo.h"
#include "ThumbDisassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::uint32_t base = 0;
    std::memcpy(&base, data, 4);
    base &= ~1u;
    // The code on the heap, exactly as long as the input, so that a read beyond it is seen.
    const std::vector<std::uint8_t> code(data + 4, data + size);
    char text[64];
    for (std::size_t at = 0; at + 2 <= code.size(); at += 2) {
        const std::size_t available = code.size() - at;
        const std::uint32_t address = base + static_cast<std::uint32_t>(at);
        const int length = acortex::disassembleThumb(code.data() + at, available, address, text, sizeof text);
        if (length != 0 && (length > static_cast<int>(available) || std::strlen(text) >= sizeof text))
            __builtin_trap();
        if (available >= 4) {
            KivInstrInfo info;
            thumbInstrInfo(code.data() + at, address, info);
        }
    }
    return 0;
}
