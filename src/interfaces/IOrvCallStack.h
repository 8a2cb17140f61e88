#pragma once
// The DWARF call-stack object of ARM and Cortex-M targets, which a target's stack unwinder creates on
// demand. It begins with the plug-in operations; the command language drives it through Execute alone
// ("validate init", "validate", "term" and the rest of its command words). The operations after them are
// the unwinder's: the registers of each level, its program counter and canonical frame address.

#include <cstdint>

#include "interfaces/IOrvPlugIn.h"

class IOrvCallStack : public IOrvPlugIn {
public:
    // Pseudo-registers of unwind(): the canonical frame address and the return address.
    static constexpr std::uint32_t cfaRegister = 0xCFA0CFA;
    static constexpr std::uint32_t returnAddressRegister = 0xEEE0EEE;

    virtual bool isEnabled() = 0;
    // The value register `reg` (0 to 15, or a pseudo-register) has in frame `level`, 0 the innermost.
    virtual bool unwind(int level, std::uint32_t reg, std::uint32_t* value) = 0;
    virtual std::uint32_t getFramePC(int level) = 0; // 0 when it cannot be unwound
    virtual std::uint32_t getReturnAddress(int level) = 0;
    virtual std::uint32_t getFrameCFA(int level) = 0; // 0 when unknown
    // Loads the frame information of the ELF file; no file releases it. Null, or "Cannot load symbols".
    virtual const char* loadSymbols(const char* fileName, std::uint32_t offset, const char* options) = 0;

protected:
    ~IOrvCallStack() = default;
};
