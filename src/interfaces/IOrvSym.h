#pragma once
// Symbols and the loaded program image, as the virtual-I/O module and the call-stack unwinder ask for them.

#include <cstdint>

#include "interfaces/IOrvInterface.h"

constexpr const char* IORV_SYM_NAME = "IOrvSym";
constexpr int IORV_SYM_VERSION = 112;

// The size of the name buffer FindSymbolName fills, terminator included; longer names are cut.
constexpr int ORV_SYM_NAME_SIZE = 256;

// Kinds asked of FindSymbolName and bits of its answer.
enum : std::uint32_t {
    ORV_SYM_FUNCTION = 0x100,
    ORV_SYM_DATA = 0x200,
    ORV_SYM_REGISTER = 0x400,
    ORV_SYM_EXACT = 0x1000, // asked: only a symbol that starts at the address; answered: it does
};

class IOrvSym : public IOrvInterface {
public:
    // 7: 0 found, 1 not found. The class is 0 for a core register, 1 for a peripheral (SFR) register, 2
    // for memory; for memory the address is linear and the space word is the attribute word (read, write,
    // volatile, ...) of the unit there, 0 where no source serves it.
    virtual int GetSymbolInfo(const char* name, std::uint32_t* spaceClass, std::uint32_t* spaceWord,
                              std::uint32_t* size, std::uint32_t* address) = 0;
    virtual int LoadProgram(const char* file, std::uint32_t options, void* reserved) = 0; // 8: 1, not offered
    virtual int GetStartPc(std::uint32_t* pc) = 0;                   // 9: 0, or 4 without one
    virtual int Reserved10(std::uint32_t, std::uint32_t, void*) = 0; // 10: 1
    virtual int Reserved11(std::uint32_t) = 0;                       // 11: 1
    virtual int GetCodeBlockCount(std::uint32_t* count) = 0;         // 12: 0
    // 13: 0, 2 no such block, 4 the block cannot be read; copies what lies in the block from `offset` on.
    virtual int ReadCodeBlock(std::uint32_t index, std::uint32_t offset, std::uint32_t length,
                              std::uint8_t* buffer, std::uint32_t* zero, std::uint32_t* start,
                              std::uint32_t* blockLength, std::uint32_t* one) = 0;
    virtual int Reserved14(std::uint32_t, std::uint32_t, void*) = 0; // 14: 1
    // 15: the answer bits (0 when nothing was found); `name` holds ORV_SYM_NAME_SIZE bytes.
    virtual std::uint32_t FindSymbolName(std::uint32_t address, std::uint32_t kinds, std::uint32_t* start,
                                         std::uint32_t ignored, char* name) = 0;
    // 16: the block's bytes from `offset` on, null for a missing block.
    virtual const std::uint8_t* GetCodeBlock(std::uint32_t index, std::uint32_t offset, std::uint32_t* zero,
                                             std::uint32_t* start, std::uint32_t* length,
                                             std::uint32_t* one) = 0;

protected:
    ~IOrvSym() = default;
};
