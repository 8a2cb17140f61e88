#include "A186.h"

#include <cstdio>

namespace a186 {

namespace {

const char* const words16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const bytes8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const conditions[16] = {"jo", "jno", "jb", "jae", "je", "jne", "jbe", "ja",
                                    "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg"};

struct Simple {
    std::uint8_t opcode;
    const char* text;
};
constexpr Simple simples[] = {{0x90, "nop"},  {0xC3, "ret"},   {0xCB, "retf"}, {0xCC, "int3"},
                              {0xF4, "hlt"},  {0xF8, "clc"},   {0xF9, "stc"},  {0xFA, "cli"},
                              {0xFB, "sti"},  {0xFC, "cld"},   {0xFD, "std"},  {0x9C, "pushf"},
                              {0x9D, "popf"}, {0x60, "pusha"}, {0x61, "popa"}};

std::uint16_t word(const std::uint8_t* code) {
    return static_cast<std::uint16_t>(code[0] | code[1] << 8);
}

// The length of the instruction that begins with the byte; 0 when it is not decoded.
int lengthOf(std::uint8_t first) {
    for (const Simple& simple : simples)
        if (simple.opcode == first)
            return 1;
    if (first >= 0x40 && first <= 0x5F)
        return 1;
    if ((first >= 0x70 && first <= 0x7F) || first == 0xEB || first == 0xCD ||
        (first >= 0xB0 && first <= 0xB7))
        return 2;
    if (first == 0xE8 || first == 0xE9 || (first >= 0xB8 && first <= 0xBF))
        return 3;
    return 0;
}

// Where a branch of the instruction at address lands: within its segment for a segmented address (segment
// and offset in one word), and as a linear address either way.
std::uint32_t branchTarget(std::uint32_t address, int length, std::int32_t displacement) {
    const bool segmented = address > 0xFFFFF;
    const std::uint32_t base = segmented ? (address >> 16) * 16 : 0;
    const std::uint32_t offset = segmented ? address & 0xFFFF : address;
    const std::uint32_t to = offset + std::uint32_t(length) + std::uint32_t(displacement);
    return segmented ? base + (to & 0xFFFF) : to & 0xFFFFF;
}

} // namespace

int disassemble186(const std::uint8_t* code, std::size_t available, std::uint32_t address, char* text,
                   std::size_t size) {
    if (text == nullptr || size == 0)
        return 0;
    text[0] = '\0';
    if (code == nullptr || available == 0)
        return 0;
    const std::uint8_t first = code[0];
    const int length = lengthOf(first);
    if (length == 0 || std::size_t(length) > available)
        return 0;
    // The code window hands a segmented address over as segment and offset in one word; a branch stays
    // within its segment and is written as the linear address it reaches.
    const auto reach = [&](std::int32_t displacement) { return branchTarget(address, length, displacement); };
    if (length == 1) {
        for (const Simple& simple : simples)
            if (simple.opcode == first) {
                std::snprintf(text, size, "%s", simple.text);
                return 1;
            }
        static const char* const names[4] = {"inc", "dec", "push", "pop"};
        std::snprintf(text, size, "%s %s", names[(first - 0x40) / 8], words16[first & 7]);
        return 1;
    }
    if (first >= 0x70 && first <= 0x7F)
        std::snprintf(text, size, "%s 0x%x", conditions[first & 0x0F], reach(std::int8_t(code[1])));
    else if (first == 0xEB)
        std::snprintf(text, size, "jmp 0x%x", reach(std::int8_t(code[1])));
    else if (first == 0xCD)
        std::snprintf(text, size, "int 0x%x", code[1]);
    else if (first >= 0xB0 && first <= 0xB7)
        std::snprintf(text, size, "mov %s,0x%x", bytes8[first & 7], code[1]);
    else if (first >= 0xB8 && first <= 0xBF)
        std::snprintf(text, size, "mov %s,0x%x", words16[first & 7], word(code + 1));
    else
        std::snprintf(text, size, "%s 0x%x", first == 0xE8 ? "call" : "jmp",
                      reach(std::int16_t(word(code + 1))));
    return length;
}

bool instructionInfo186(const std::uint8_t* code, std::size_t available, std::uint32_t address,
                        std::uint32_t* info) {
    if (code == nullptr || info == nullptr || available == 0)
        return false;
    const std::uint8_t first = code[0];
    const int length = lengthOf(first);
    if (length == 0 || std::size_t(length) > available)
        return false;
    enum Kind : std::uint32_t { Linear = 1, Jump = 2, Call = 3, Return = 4, Special = 5 };
    std::uint32_t kind = Linear;
    std::uint32_t flags = 0;
    std::uint32_t target = 0;
    if ((first >= 0x70 && first <= 0x7F) || first == 0xEB) {
        kind = Jump;
        target = branchTarget(address, length, std::int8_t(code[1]));
    } else if (first == 0xE8 || first == 0xE9) {
        kind = first == 0xE8 ? Call : Jump;
        target = branchTarget(address, length, std::int16_t(word(code + 1)));
    } else if (first == 0xC3 || first == 0xCB) {
        kind = Return;
        flags = 1;
    } else if (first == 0xCC || first == 0xCD) {
        kind = Special;
        flags = 1;
    }
    // The next address as the CPU counts it: within the segment, as linear as the branches are.
    const std::uint32_t next = branchTarget(address, length, 0);
    info[0] = kind;
    info[1] = std::uint32_t(length);
    info[2] = flags;
    info[3] = 0;
    info[4] = next;
    info[5] = kind == Jump || kind == Call ? target : next;
    return true;
}

int A186::GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info, OrvAsmIF*) {
    return instructionInfo186(code, static_cast<std::size_t>(maxInstrLength_), address, info) ? 1 : 0;
}

A186::A186() {
    // Code is addressed in bytes; the longest instruction decoded has three.
    unitSize_ = 1;
    maxInstrLength_ = 3;
}

int A186::Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF*) {
    return disassemble186(code, static_cast<std::size_t>(maxInstrLength_), address, text ? text : text_,
                          TEXT_SIZE);
}

int A186::DisasLength(std::uint32_t first, std::uint32_t) {
    const int length = lengthOf(static_cast<std::uint8_t>(first));
    return length != 0 ? length : 1;
}

} // namespace a186
