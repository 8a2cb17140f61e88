// Request frames as the simulated 80186 emulator decodes them: any byte stream from the host.

#include <cstddef>
#include <cstdint>

#include "Ice186.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::Ice186 emulator;
    emulator.receive({data, size});
    return 0;
}
