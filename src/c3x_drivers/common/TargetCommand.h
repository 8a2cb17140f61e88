#pragma once
// The command record and the error record that pass between a driver's function interface, its
// target library and the emulation layer below. Both live only inside the process: the record's
// `data` is pointer-sized, so the record is larger than the 40 bytes a 32-bit host gave it.

#include <cstdint>

struct TargetCommand {
    std::uint32_t address = 0;
    std::uint32_t bitOffset = 0;
    std::uint32_t bitLength = 0;
    std::uint32_t space = 0;
    std::uint32_t regNumber = 0;
    std::uint32_t regIndex = 0;
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    void* data = nullptr;
    std::uint32_t count = 0;
};

struct TargetError {
    std::int32_t code = 0;
    std::uint32_t errorClass = 0;
    std::int32_t command = 0;
    std::uint32_t address = 0;
    std::uint32_t extra = 0;
};

constexpr std::uint32_t ERROR_CLASS_FATAL = 0x80000000u;
constexpr std::uint32_t ERROR_CLASS_NOTICE = 0x40000000u;

// The start block a driver hands its target library. The names and the communication object are
// pointers here, pointer-sized in place of the 32-bit words of the original block.
struct TargetStartBlock {
    std::uint16_t port = 0;
    std::uint32_t boardWord = 0;
    std::uint32_t extraWord = 0;
    const char* cpuName = nullptr;
    const char* boardFile = nullptr;
    std::uint32_t reserved0 = 0;
    std::uint32_t reserved1 = 0;
};
