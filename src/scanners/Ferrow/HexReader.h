#pragma once
// Intel HEX text, with module lines ("$$name") and symbol lines (two blanks, then names and addresses).

namespace ferrow {

class Ferrow;

// Reads the HEX file in the input buffer into the FST tables; lines it cannot use are skipped.
void compile_hex(Ferrow& ferrow);

} // namespace ferrow
