#pragma once
// The request every scan-controller operation takes, the scan-list element, the flag word and the
// results. The request lives only inside one process; its host pointer is pointer-sized.

#include <cstdint>

struct ScRequest {
    std::uint32_t port = 0; // low 16 bits: port index (must be 0)
    std::uint32_t node = 0; // 1-based node handle; 0 = the whole chain
    std::uint16_t flags = 0;
    std::uint32_t length = 0; // bits of a scan, words of a memory operation, elements of a list
    std::uint32_t pre = 0;    // fill bits before the device
    std::uint32_t post = 0;   // fill bits after the device
    std::uint32_t source = 0; // scan-memory word address
    std::uint32_t destination = 0;
    std::uint32_t sourceList = 0; // scan-memory word address of a list of bit offsets
    std::uint32_t destinationList = 0;
    std::uint16_t index = 0; // device entry, resource mask, buffer owner id or query kind
    std::uint16_t kind = 0;
    std::uint32_t elementSize = 0;
    void* host = nullptr; // host data, result word or scan list
};

struct ScScanListEntry {
    std::uint16_t flags = 0;
    std::uint32_t length = 0;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
};

// Flag word.
constexpr std::uint16_t SC_END_STATE = 0x0007;
constexpr std::uint16_t SC_IR = 0x0008;
constexpr std::uint16_t SC_NODE_RELATIVE = 0x0010;
constexpr std::uint16_t SC_DIRECTION = 0x0700;
constexpr std::uint16_t SC_SHIFT_ZEROS = 0x0000;
constexpr std::uint16_t SC_SHIFT_ONES = 0x0100;
constexpr std::uint16_t SC_RECIRCULATE = 0x0200;
constexpr std::uint16_t SC_SEND = 0x0300;
constexpr std::uint16_t SC_INVALID_DIRECTION = 0x0400;
constexpr std::uint16_t SC_RECEIVE_ONES = 0x0500;
constexpr std::uint16_t SC_RECEIVE_RECIRCULATE = 0x0600;
constexpr std::uint16_t SC_SEND_RECEIVE = 0x0700;
constexpr std::uint16_t SC_SUB_OPERATION = 0x7000;
constexpr std::uint16_t SC_SHARED = 0x8000;

// Results.
constexpr int SC_ERR_PORT_OPEN = -110;
constexpr int SC_ERR_NO_PORT = -111;
constexpr int SC_ERR_CLOSE = -112;
constexpr int SC_ERR_NOT_READY = -114;
constexpr int SC_ERR_UNASSIGNED = -120;
constexpr int SC_ERR_BAD_PORT = -121;
constexpr int SC_ERR_BAD_NODE = -122;
constexpr int SC_ERR_MEMORY = -160;
constexpr int SC_ERR_MFREE_FLAGS = -161;
constexpr int SC_ERR_PORT_CHECK = -200;
constexpr int SC_ERR_NOT_ATTACHED = -210;
constexpr int SC_ERR_SEMAPHORE = -211;
constexpr int SC_ERR_NOT_HOLDER = -214;
constexpr int SC_ERR_OWNER_STUCK = -215;
constexpr int SC_ERR_SHARE = -220;
constexpr int SC_ERR_PATH_INVALID = -230;

// The scan memory of a port.
constexpr std::uint32_t SC_SCAN_MEMORY_WORDS = 20000;
