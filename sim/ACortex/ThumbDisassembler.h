#pragma once
// Thumb and Thumb-2 instructions of the Cortex-M3 as text, in the unified syntax GNU objdump writes: the
// mnemonic (with ".n" or ".w" where objdump adds it), the operands, branch and call targets as bare
// hexadecimal addresses. It covers what a C compiler makes of ordinary code; the rest is not decoded.

#include <cstddef>
#include <cstdint>

namespace acortex {

// The length in bytes of the instruction whose first halfword is given: 2 or 4.
int thumbLength(std::uint16_t first);

// Writes the instruction at `address` (code holds at least `available` bytes, low byte first) into text
// (a buffer of `size`): its length in bytes, or 0 and an empty text when it is not decoded.
int disassembleThumb(const std::uint8_t* code, std::size_t available, std::uint32_t address, char* text,
                     std::size_t size);

} // namespace acortex
