/*
 * Carries the scan path's operations to the packet link and passes its result codes back. A scan
 * picks its lead byte and its capturing or plain packet form, and a translation also reports every
 * bit it wrote.
 */
#include "StrovikScanPath.h"

int StrovikScanPath::open(std::uint16_t port, std::uint32_t& handle) {
    handle = 0;
    // One link per driver: a second open keeps the scan buffer of the first.
    if (opened_)
        return -102;
    const int rc = link_.open(port, 0);
    opened_ = rc == 0;
    return rc;
}

// Nothing is reserved: `base` is 0 for every caller, and only a request larger than the link's
// working words fails, with -120.
int StrovikScanPath::allocate(std::uint32_t words, std::uint32_t& base) {
    base = 0;
    return words <= link_.workingWords() ? 0 : -120;
}

int StrovikScanPath::scan(bool instruction, bool capture, std::uint32_t bits, std::uint32_t address,
                          int endState) {
    const std::uint8_t lead = instruction ? StrovikLink::INSTRUCTION_SCAN : StrovikLink::DATA_SCAN;
    return capture ? link_.captureScan(lead, bits, address, endState)
                   : link_.scanPacket(lead, bits, address, endState);
}

int StrovikScanPath::execute(int kind, std::uint32_t length, int endState) {
    if (kind == 8)
        return link_.run(endState);
    // Kinds other than 8 and 2 send nothing and still answer 0.
    if (kind == 2)
        return link_.step(int(length), endState);
    return 0;
}

int StrovikScanPath::translate(std::uint32_t count, std::uint32_t from, std::uint32_t to,
                               std::uint32_t fromList, std::uint32_t toList) {
    const int rc = link_.translate(count, from, to, fromList, toList);
    // Reported positions are absolute bits: `to` counts 16-bit words, so to = 600 with a list
    // entry of 5 reports bit 9605. A failed translation reports nothing.
    if (rc == 0 && onWritten)
        for (std::uint32_t i = 0; i < count; ++i)
            onWritten(to * 16 + link_.buffer()[toList + i]);
    return rc;
}
