#pragma once
// ByteCraft COD files: 512-byte blocks of code, source file names, line numbers and short symbols.

namespace ferrow {

class Ferrow;

// Reads the COD file in the input buffer into the FST tables.
void compile_cod(Ferrow& ferrow);

} // namespace ferrow
