#pragma once
// The debug output of the 2500AD C compiler: modules, functions, variables and structure types in the
// symbol file, code addresses with their source lines in the Debug Control File beside it.

namespace ferrow {

class Ferrow;

// Reads the 2500AD C symbol file in the input buffer and its Debug Control File into the FST tables.
void compile_2500ad_c(Ferrow& ferrow);

} // namespace ferrow
