#pragma once
// Machine words to text, and what a word does to the flow of control, by the instruction table.

#include "tools/Zephas/C30Table.h"

#include <cstddef>
#include <cstdint>

namespace zephas {

// The longest text a word can give, with its terminating zero.
constexpr std::size_t DISASSEMBLY_SIZE = 128;

// The row and operand list that decode a word.
struct Decoded {
    const InstructionRow* row = nullptr;
    const DecodeNode* leaf = nullptr;
    explicit operator bool() const { return row != nullptr; }
};

Decoded decodeWord(std::uint32_t word);

// Writes the text of `word` at `address` into `text` (DISASSEMBLY_SIZE bytes): 1, or 0 and an empty
// text when no row decodes it.
int disassembleWord(std::uint32_t word, std::uint32_t address, char* text);

// The six words of the flow record.
struct FlowInfo {
    enum Kind : std::uint32_t { Ordinary = 1, Jump = 2, Call = 3 };
    enum Flags : std::uint32_t { TargetInRegister = 1, Return = 2, Trap = 9, Delayed = 16 };
    std::uint32_t kind = Ordinary;
    std::uint32_t length = 1;
    std::uint32_t flags = 0;
    std::uint32_t number = 0; // register or trap number, 0xFFFFFFFF for SWI
    std::uint32_t next = 0;
    std::uint32_t target = 0;
};

// False when the word does not decode.
bool flowInfo(std::uint32_t word, std::uint32_t address, FlowInfo& info);

} // namespace zephas
