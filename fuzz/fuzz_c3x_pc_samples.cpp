// The emulator's program-counter samples as its reply carries them: the first byte is how many the
// caller has room for, the rest is the reply.

#include "modules/emu_c3x/OrvEmuUrdo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t room = data[0];
    // Exactly the room the caller gives, so that a value written beyond it is caught.
    std::uint32_t* values =
        room ? static_cast<std::uint32_t*>(std::malloc(room * sizeof(std::uint32_t))) : nullptr;
    std::uint8_t count = 0xEE;
    const bool ok = OrvEmuUrdo::takePcSamples(data + 1, int(size - 1), room, values, count);
    if (count > room || (!ok && count != 0))
        std::abort();
    std::free(values);
    return 0;
}
