// Answers of a Strovik pod as the C3x driver's packet link reads them, used as the target library uses
// them: a scan image is put into the scan buffer, captured over, read back, its words taken as bit
// indices to move bits with, and sent again. The first bytes choose the lengths and places, the rest
// are the pod's replies, each a length byte and that many bytes.

#include "StrovikLink.h"

#include "JtagReplyScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t header = 12;

std::uint32_t word16(const std::uint8_t* at) {
    return std::uint32_t(at[0] << 8 | at[1]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header)
        return 0;
    fuzz::ReplyScript script(data + header, size - header);
    fuzz::ScriptedLink pod(script);
    StrovikLink link;
    if (link.open(0x240, 0) != 0)
        return 0;
    link.setLink(&pod);
    const std::uint32_t bits = word16(data) & 0x3FFF;
    const std::uint32_t address = word16(data + 2) % (StrovikLink::BUFFER_WORDS + 64);
    const std::uint32_t lists = word16(data + 4) % (StrovikLink::BUFFER_WORDS + 64);
    const std::uint32_t count = data[6];
    const int endState = data[7] & 3;
    const std::uint32_t words = (bits + 15) / 16 + 1;

    // The image goes in; what is read back before any scan is what went in.
    std::vector<std::uint16_t> image(words), back(words);
    for (std::uint32_t i = 0; i < words; ++i)
        image[i] = std::uint16_t(word16(data + 8) * (i + 1));
    if (link.memoryWrite(2 * words, address, image.data(), 2) == 0) {
        if (link.memoryRead(2 * words, address, back.data(), 2) != 0 || back != image)
            std::abort();
    }

    if (link.captureScan(StrovikLink::DATA_SCAN, bits, address, endState) == 0) {
        // A capture that took its replies lies inside the buffer: its words can be read.
        if (link.memoryRead(2 * ((bits + 15) / 16), address, back.data(), 2) != 0)
            std::abort();
        // The captured words as the bit indices of a translation, in both directions.
        link.translate(count, data[10], data[11], address, lists);
        link.translate(count, data[11], data[10], lists, address);
    }
    link.captureScan(StrovikLink::INSTRUCTION_SCAN, bits / 7, StrovikLink::BUFFER_WORDS - 1 - (data[9] & 7),
                     2);
    const std::uint32_t fill = word16(data + 10);
    link.memoryFill(2 * count, lists, &fill, data[9] & 1 ? 4 : 2);

    std::uint16_t status = 0;
    link.status(status);
    link.setState(2, status);
    link.run(0);
    link.step(1, 0);
    link.scanPacket(StrovikLink::DATA_SCAN, bits, address, endState);
    return 0;
}
