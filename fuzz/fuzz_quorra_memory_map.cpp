// The memory map of a target's flash options, as the user typed it: read on its own, in a buffer of
// exactly its length, then configured against the flash programmer stand-in and written through where
// it configured. Every refusal must come with its message.

#include "FlashProgrammerSim.h"
#include "core/OrvTerminalBuf.h"
#include "tools/Quorra/FlashProgrammerDriver.h"
#include "tools/Quorra/MemoryMapSyntax.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No terminating zero: a reader that looks past the text is caught.
    std::unique_ptr<char[]> text(new char[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(text.get(), data, size);
    const MemoryMapParse map = parseMemoryMap(std::string_view(text.get(), size));
    if (map.regions.size() > static_cast<std::size_t>(MemoryMapParse::maxRegions))
        std::abort();

    FlashProgrammerState state;
    state.defineType("AM29", 0x400000, {{8, 0x1000, 0}});
    state.defineType("BOOT", 0x10000, {{4, 0x100, 0}, {1, 0x400, 0x400}});
    state.defineType("TINY", 0, {{2, 16, 0}});
    OrvFlashDll programmer(state);
    OrvTerminalBuf<1 << 16> errors;
    FlashProgrammerDriver driver;
    driver.memoryMap.assign(text.get(), size);
    driver.programmer = &programmer;
    driver.errorStream.attach(&errors);
    if (!driver.configure()) {
        if (errors.length() == 0)
            std::abort(); // refused without saying why
        return 0;
    }
    if (!map.dropped.empty())
        std::abort(); // a map that left a region out was used
    // A few bytes into the second sector of each group, then everything written back.
    const std::uint8_t bytes[3] = {1, 2, 3};
    for (std::size_t g = 0; g < driver.groups().size() && g < 4; ++g) {
        const SectorGroup& group = driver.groups()[g];
        if (group.count > 1)
            driver.flashWrite(g, group.start + group.size + 1, 2, bytes);
    }
    driver.flush();
    return 0;
}
