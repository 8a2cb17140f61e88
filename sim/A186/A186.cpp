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
    const bool segmented = address > 0xFFFFF;
    const std::uint32_t base = segmented ? (address >> 16) * 16 : 0;
    const std::uint32_t offset = segmented ? address & 0xFFFF : address;
    const auto reach = [&](std::int32_t displacement) {
        const std::uint32_t to = offset + std::uint32_t(length) + std::uint32_t(displacement);
        return segmented ? base + (to & 0xFFFF) : to & 0xFFFFF;
    };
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
