#pragma once
// The IEEE-695 readers of the converter, binary and text.

namespace ferrow {

class Ferrow;

// Reads the PLC tool chain's absolute IEEE-695 file in the input buffer into the FST tables.
void compile_plc_ieee695(Ferrow& ferrow);
// Reads the MUFOM text object file in the input buffer into the FST tables.
void compile_mufom(Ferrow& ferrow);

} // namespace ferrow
