#pragma once
// The assembler module of the 80186 target ("WEX186\A186", as the target looks for it): it disassembles
// the processor's code for the code window, the listing command and the trace. It stands in for the
// emulator vendor's module, which is not part of this system; it does not assemble, and it decodes the
// instructions of the processor and its numeric coprocessor in the Intel syntax GNU objdump writes.

#include <cstddef>
#include <cstdint>

#include "core/OrvAsm.h"

namespace a186 {

// Writes the instruction at `address` (linear, or segment and offset in one word as the code window
// gives it; code holds at least `available` bytes) into text (a buffer of `size`): its length in bytes,
// or 0 and an empty text when it is not decoded. Branch targets are linear addresses, as objdump gives
// them.
int disassemble186(const std::uint8_t* code, std::size_t available, std::uint32_t address, char* text,
                   std::size_t size);

// The instruction information the trace disassembly and the stepping ask for, in the six words of
// GetInfo (kind, length, flags, register, next address, target address), at the same addresses as
// disassemble186: true when the instruction is decoded. A branch's or call's target is the address it
// names; a return, or an interrupt, has a successor only the running CPU knows.
bool instructionInfo186(const std::uint8_t* code, std::size_t available, std::uint32_t address,
                        std::uint32_t* info);

class A186 final : public OrvAsm {
public:
    static constexpr int TEXT_SIZE = 128;

    A186();

    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    int Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF* host) override;
    // The first argument holds the instruction's first bytes, the lowest first (its first byte alone will
    // do): its length in bytes, 1 when it is not decoded.
    int DisasLength(std::uint32_t first, std::uint32_t address) override;
    int Assemble(const char*, unsigned char*, std::uint32_t, OrvAsmIF*) override { return 0; }
    int GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info, OrvAsmIF*) override;

private:
    char text_[TEXT_SIZE] = {};
};

} // namespace a186
