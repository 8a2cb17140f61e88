/*
 * Adapts word-level C30 routines to an interface that passes byte buffers. Four code bytes become
 * one little-endian word, a decode, assemble or flow routine does the work, and the result is
 * copied out to the caller. Lengths count 4-byte units, so an assembled instruction returns 1, not
 * 4.
 */
#include "tools/Zephas/Zephas.h"

#include "tools/Zephas/C30Assembler.h"

#include <string>

namespace zephas {

namespace {

std::uint32_t readWord(const unsigned char* code) {
    return static_cast<std::uint32_t>(code[0]) | static_cast<std::uint32_t>(code[1]) << 8 |
           static_cast<std::uint32_t>(code[2]) << 16 | static_cast<std::uint32_t>(code[3]) << 24;
}

void writeWord(std::uint32_t word, unsigned char* code) {
    for (int i = 0; i < 4; ++i)
        code[i] = static_cast<unsigned char>(word >> (8 * i));
}

} // namespace

Zephas::Zephas() {
    setName("Zephas");
    setVersion(200);
    maxInstrLength_ = 1;
    unitSize_ = 4;
}

int Zephas::Disassemble(const unsigned char* code, char* text, std::uint32_t address, OrvAsmIF*) {
    // Without a caller's buffer the text goes into the member text_, which the next such call
    // overwrites.
    char* out = text ? text : text_;
    if (!code) {
        out[0] = '\0';
        return 0;
    }
    return disassembleWord(readWord(code), address, out);
}

int Zephas::DisasLength(std::uint32_t word, std::uint32_t) {
    return decodeWord(word) ? 1 : 0;
}

int Zephas::Assemble(const char* text, unsigned char* code, std::uint32_t address, OrvAsmIF* host) {
    std::uint32_t word = 0;
    std::string why;
    if (!assembleLine(text, address, word, &why)) {
        // The host gets a pointer into a local string, valid only until this function returns.
        if (host != nullptr)
            host->AssembleRefused(reinterpret_cast<std::intptr_t>(why.c_str()), 0);
        return 0;
    }
    // A null code still gives the length, so a line can be tried without storing it.
    if (code)
        writeWord(word, code);
    return 1;
}

int Zephas::GetInfo(const unsigned char* code, std::uint32_t address, std::uint32_t* info, OrvAsmIF*) {
    FlowInfo flow;
    if (!code || !info || !flowInfo(readWord(code), address, flow))
        return 0;
    // The caller's array needs room for six words in this order; on failure it is left untouched.
    const std::uint32_t words[6] = {flow.kind, flow.length, flow.flags, flow.number, flow.next, flow.target};
    for (int i = 0; i < 6; ++i)
        info[i] = words[i];
    return 1;
}

} // namespace zephas
