#pragma once
// Binary symbol files that carry only global symbols: the 2500AD assembler and linker's and Microtek's.
// Their code comes from the companion HEX file, which the entry reads afterwards.

#include <cstdint>

namespace ferrow {

class Ferrow;

// A symbol's type and memory space after a one-byte type code, which both formats share: the code
// sets what it names and leaves the rest as given.
struct TypeAndSpace {
    uint32_t type;
    uint8_t space;
};
TypeAndSpace apply_type_code(uint8_t code, uint32_t address, TypeAndSpace given);

// Reads the 2500AD symbol file in the input buffer into the FST tables.
void compile_2500ad(Ferrow& ferrow);
// Reads the plain or extended Microtek symbol file in the input buffer into the FST tables.
void compile_microtek(Ferrow& ferrow);

} // namespace ferrow
