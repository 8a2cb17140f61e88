#pragma once
// The assembler module of the Cortex target ("A" and the CPU's name, as the targets look for it): it
// disassembles Thumb-2 code for the code window, the listing command and the trace. It stands in for the
// processor vendor's module, which is not part of this system; it does not assemble.

#include "core/OrvAsm.h"

namespace acortex {

class ACortex final : public OrvAsm {
public:
    static constexpr int TEXT_SIZE = 128;

    ACortex();

    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    // The instruction's length in bytes and its text (into an internal buffer without `text`); 0 and an
    // empty text when the bytes are not an instruction it decodes.
    int Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF* host) override;
    // The first argument is the instruction's first halfword: its length in bytes.
    int DisasLength(std::uint32_t first, std::uint32_t address) override;
    int Assemble(const char*, unsigned char*, std::uint32_t, OrvAsmIF*) override { return 0; }
    // Where the instruction goes, for the stepping: the six words of the instruction record.
    int GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info,
                OrvAsmIF* host) override;

private:
    char text_[TEXT_SIZE] = {};
};

} // namespace acortex
