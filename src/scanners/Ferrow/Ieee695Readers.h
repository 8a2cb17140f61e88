#pragma once
// The IEEE-695 readers of the converter.

namespace ferrow {

class Ferrow;

// Reads the PLC tool chain's absolute IEEE-695 file in the input buffer into the FST tables.
void compile_plc_ieee695(Ferrow& ferrow);

} // namespace ferrow
