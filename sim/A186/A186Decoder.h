#pragma once
// The instructions of the 80186 and of its numeric coprocessor (the 8087 to 80387 set the 80C187 runs),
// decoded from their bytes as GNU objdump reads them for the i8086 in Intel syntax: the same mnemonics,
// operands, prefixes by the names objdump gives them, and branch targets as it computes them. Bytes that
// begin an instruction of a later processor (0x0F opcodes, the operand- and address-size prefixes, FS and
// GS, the forms objdump takes for VEX, XOP and RTM) or none at all are not decoded.

#include <cstddef>
#include <cstdint>
#include <string>

namespace a186 {

// The kinds of control transfer the trace disassembly and the stepping tell apart, in GetInfo's numbers.
enum class Flow : std::uint32_t { Linear = 1, Jump = 2, Call = 3, Return = 4, Special = 5 };

struct Instruction186 {
    // The bytes the instruction takes; 0 when the bytes begin none or one longer than were given.
    std::size_t length = 0;
    std::string text;
    Flow flow = Flow::Linear;
    // A branch or call whose target the instruction names, and that target as a linear address.
    bool targetKnown = false;
    std::uint32_t target = 0;
    // Where the CPU goes on after it only the running CPU knows (a return, an interrupt, a target in a
    // register or in memory).
    bool successorUnknown = false;
};

// The objdump syntax can run to this many bytes: a 186 instruction of six behind its prefixes.
constexpr std::size_t maxInstruction186 = 15;

// The instruction at `address`: linear, or, above 0xFFFFF, a segment and an offset in one word as the
// code window hands it over. A branch at a segmented address stays within its segment, as the CPU
// counts; at a linear address it lands where objdump says. Targets are linear either way.
Instruction186 decode186(const std::uint8_t* code, std::size_t available, std::uint32_t address);

// The linear address length bytes after address (in the address styles of decode186).
std::uint32_t linearAfter186(std::uint32_t address, std::size_t length);

} // namespace a186
