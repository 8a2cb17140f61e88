#pragma once
// Symbol files without code: the binary ones of the 2500AD assembler and linker and of Microtek, which
// carry only global symbols, and the PLC tool chain's text file. Their code comes from the companion HEX
// file, which the entry reads afterwards.

#include <cstdint>
#include <string>

namespace fst {
class FstTables;
}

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
// Reads the PLC symbol file in the input buffer into the FST tables, with the linker's map file in the
// map buffer.
void compile_plc(Ferrow& ferrow);

// Where a section of a PLC module lies and in which memory space. Entries nobody filled are at 0 in
// space 6.
struct PlcSection {
    uint32_t base = 0;
    uint8_t space = 6;
};
// Fills the entry from the module's part of the map file in the map buffer; leaves it as it was when
// that part lists no such section.
void plc_map_section(fst::FstTables& tables, const std::string& module, const std::string& section,
                     PlcSection& entry);

} // namespace ferrow
