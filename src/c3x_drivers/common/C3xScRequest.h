#pragma once
// The request the TMS320C3x target library hands the C3x form of the scan-controller layer, and a
// scan-list element. Both live only inside one process: the host pointer is pointer-sized.

#include <cstdint>

struct C3xScRequest {
    std::uint16_t port = 0;
    // Low 16 bits: scan flags (end state, instruction register). Bits 16-19: run kind of SC_execute,
    // also "move" (16) and "read" (17) of SC_state and the event controls (16-18). Bits 24-26: data
    // direction, shifted by 16 from the scan flags' place.
    std::uint32_t flags = 0;
    std::uint32_t length = 0; // bits, or words, or elements
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint32_t mask = 0;
    std::uint32_t second = 0;
    std::uint32_t sourceList = 0;
    std::uint32_t destinationList = 0;
    std::uint16_t sourceBit = 0;
    std::uint16_t destinationBit = 0;
    std::uint16_t index = 0; // register offset, event number or type, revision kind
    void* host = nullptr;    // host words, or the scan list
    std::uint32_t elementSize = 0;

    std::uint16_t scanFlags() const { return std::uint16_t(flags); }
    std::uint16_t direction() const { return std::uint16_t((flags >> 16) & 0x700); }
};

struct C3xScanElement {
    std::uint32_t flags = 0;
    std::uint32_t length = 0;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
};

namespace c3x {

constexpr int ERR_NO_FREE_PORT = -100;
constexpr int ERR_CLOSE = -101;
constexpr int ERR_ALREADY_OPEN = -102;
constexpr int ERR_BAD_FUNCTION = -110;
constexpr int ERR_UNASSIGNED = -111;
constexpr int ERR_MEMORY = -120;
constexpr int ERR_MFREE_FLAGS = -121;
constexpr int ERR_NOT_READY = -140;
constexpr int ERR_CARD_NOT_READY = -141;

constexpr int HANDLER_SLOTS = 28;
constexpr std::uint32_t SCAN_MEMORY_WORDS = 20000;

} // namespace c3x
