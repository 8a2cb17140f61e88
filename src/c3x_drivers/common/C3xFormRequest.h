#pragma once
// The request the TMS320C3x target library hands a C3x-form scan controller with a controller
// function number. It lives only inside one process; its host pointer is pointer-sized.

#include <cstdint>

struct C3xFormRequest {
    std::uint16_t port = 0;
    // Low 16 bits: end state (bits 0-2) and instruction register (bit 3); bits 16-19 the run kind of
    // SC_execute, or move (16) and read (17) of SC_state, or the event bits; bits 24-26 the direction.
    std::uint32_t flags = 0;
    std::uint32_t length = 0; // bits of a scan, words or elements otherwise
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint32_t mask = 0;
    std::uint32_t second = 0;
    std::uint32_t sourceList = 0;
    std::uint32_t destinationList = 0;
    std::uint16_t sourceBitOffset = 0;
    std::uint16_t destinationBitOffset = 0;
    std::uint16_t offset = 0; // register offset, event number or type
    void* host = nullptr;
    std::uint32_t elementSize = 0;
};

// Controller function numbers of the C3x form.
enum C3xFormFunction : int {
    C3XFN_RESET = 0,
    C3XFN_SCAN = 1,
    C3XFN_EXECUTE = 2,
    C3XFN_STATE = 3,
    C3XFN_MODIFY = 4,
    C3XFN_STATUS = 5,
    C3XFN_REGREAD = 6,
    C3XFN_REGWRITE = 7,
    C3XFN_MEMREAD = 8,
    C3XFN_MEMWRITE = 9,
    C3XFN_MEMFILL = 10,
    C3XFN_MEMCOPY = 11,
    C3XFN_MALLOC = 12,
    C3XFN_MFREE = 13,
    C3XFN_XLAT = 14,
    C3XFN_COMPARE = 15,
    C3XFN_SCAN_LIST = 17,
    C3XFN_EVTENBL = 18,
    C3XFN_EVTDSBL = 19,
    C3XFN_EVTCLR = 20,
    C3XFN_REVISION = 21,
    C3XFN_CNT2RW = 22,
    C3XFN_IR_STATUS = 23,
};

// Data directions, in the request's flags.
constexpr std::uint32_t C3XFORM_SEND = 0x03000000u;
constexpr std::uint32_t C3XFORM_RECEIVE = 0x06000000u;
