// Answers of a Strovik pod as the C3x driver's packet link reads them: the first bytes choose the
// scans' lengths and places, the rest are the pod's replies, each a length byte and that many bytes.

#include "StrovikLink.h"

#include "JtagReplyScript.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6)
        return 0;
    fuzz::ReplyScript script(data + 6, size - 6);
    fuzz::ScriptedLink pod(script);
    StrovikLink link;
    if (link.open(0x240, 0) != 0)
        return 0;
    link.setLink(&pod);
    const std::uint32_t bits = std::uint32_t(data[0] << 8 | data[1]);
    const std::uint32_t address = std::uint32_t(data[2] << 8 | data[3]) * 2;
    std::uint16_t word = 0;
    link.captureScan(StrovikLink::DATA_SCAN, bits, address, data[4] & 3);
    link.captureScan(StrovikLink::INSTRUCTION_SCAN, bits / 7, StrovikLink::BUFFER_WORDS - 1 - (data[5] & 7),
                     2);
    link.status(word);
    link.setState(2, word);
    link.run(0);
    link.step(1, 0);
    link.scanPacket(StrovikLink::DATA_SCAN, bits, address, 2);
    return 0;
}
