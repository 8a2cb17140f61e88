#pragma once
// The TMS320C30 assembler module object: one instruction word per code unit of four bytes, low byte
// first in the caller's buffers.

#include "core/OrvAsm.h"
#include "tools/Zephas/C30Disassembler.h"

namespace zephas {

class Zephas final : public OrvAsm {
public:
    Zephas();

    IOrvInterface* AcquireInterface(const char*) override { return nullptr; }
    void ReleaseInterface(IOrvInterface*) override {}

    // 1 and the text (into an internal buffer without `text`), or 0 and an empty text.
    int Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF* host) override;
    // The interface passes 32-bit values only, so the first argument is the instruction word itself: 1
    // when it decodes, 0 when not.
    int DisasLength(std::uint32_t word, std::uint32_t address) override;
    // 1 and the word (when `code` is given), 0 when the line cannot be assembled.
    int Assemble(const char* text, unsigned char* code, std::uint32_t address, OrvAsmIF* host) override;
    // 1 and the six words of `info`, 0 when the word does not decode.
    int GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info,
                OrvAsmIF* host) override;

private:
    char text_[DISASSEMBLY_SIZE] = {};
};

} // namespace zephas
