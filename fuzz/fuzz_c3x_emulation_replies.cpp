// What a Strovik pod answers to the TMS320C3x emulation layer, read as identification, status,
// register fields and loaded words: each reply a length byte and that many bytes.

#include "C3xEmulationLayer.h"
#include "StrovikScanPath.h"

#include "JtagReplyScript.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReplyScript script(data, size);
    fuzz::ScriptedLink pod(script);
    StrovikLink link;
    link.setLink(&pod);
    StrovikScanPath path(link);
    C3xEmulationLayer emu(path);
    if (emu.start(0x240, 0, 0, {}, 0) != 0)
        return 0;
    std::uint32_t words[44] = {};
    TargetCommand r;
    r.data = words;
    emu.call(EMUOP_STATUS, &r);
    r.regIndex = 43;
    emu.call(EMUOP_REG_READ, &r);
    r.address = 0x809800;
    r.bitLength = 32 * 5;
    r.flags = 0x200;
    emu.call(EMUOP_BLOCK_READ, &r);
    std::uintptr_t identity[6] = {};
    r.data = identity;
    emu.call(EMUOP_IDENTIFY, &r);
    emu.call(EMUOP_RESET, &r);
    return 0;
}
