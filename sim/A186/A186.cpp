#include "A186.h"

#include <algorithm>
#include <cstdio>

#include "A186Decoder.h"

namespace a186 {

int disassemble186(const std::uint8_t* code, std::size_t available, std::uint32_t address, char* text,
                   std::size_t size) {
    if (text == nullptr || size == 0)
        return 0;
    text[0] = '\0';
    if (code == nullptr || available == 0)
        return 0;
    const Instruction186 instruction = decode186(code, available, address);
    if (instruction.length == 0)
        return 0;
    std::snprintf(text, size, "%s", instruction.text.c_str());
    return static_cast<int>(instruction.length);
}

bool instructionInfo186(const std::uint8_t* code, std::size_t available, std::uint32_t address,
                        std::uint32_t* info) {
    if (code == nullptr || info == nullptr || available == 0)
        return false;
    const Instruction186 instruction = decode186(code, available, address);
    if (instruction.length == 0)
        return false;
    // The next address as the CPU counts it: within the segment, as linear as the branches are.
    const std::uint32_t next = linearAfter186(address, instruction.length);
    info[0] = static_cast<std::uint32_t>(instruction.flow);
    info[1] = static_cast<std::uint32_t>(instruction.length);
    info[2] = instruction.successorUnknown ? 1 : 0;
    info[3] = 0;
    info[4] = next;
    info[5] = instruction.targetKnown ? instruction.target : next;
    return true;
}

A186::A186() {
    // Code is addressed in bytes. The hosts lay out a byte column for the longest instruction and hand
    // over that many bytes: the longest form (six bytes) behind two prefixes will do, where objdump's
    // syntax reads up to fifteen that no compiler writes.
    unitSize_ = 1;
    maxInstrLength_ = 8;
}

int A186::GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info, OrvAsmIF*) {
    return instructionInfo186(code, static_cast<std::size_t>(maxInstrLength_), address, info) ? 1 : 0;
}

int A186::Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF*) {
    return disassemble186(code, static_cast<std::size_t>(maxInstrLength_), address, text ? text : text_,
                          TEXT_SIZE);
}

int A186::DisasLength(std::uint32_t first, std::uint32_t address) {
    // The word holds the instruction's first bytes, the lowest first; its length follows from its
    // prefixes, its opcode and its ModRM byte alone.
    std::uint8_t code[maxInstruction186] = {};
    for (int i = 0; i < 4; ++i)
        code[i] = static_cast<std::uint8_t>(first >> (8 * i));
    const Instruction186 instruction = decode186(code, static_cast<std::size_t>(maxInstrLength_), address);
    return instruction.length != 0 ? static_cast<int>(instruction.length) : 1;
}

} // namespace a186
