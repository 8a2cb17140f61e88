#pragma once
// The registers of a CPU description, beyond what its definition's field types say.

#include <string>

#include "core/DefTree.h"

// Registers of a CPU description that no layer above could hold: a width of no bits or more than the
// widest value a register reaches (16 bytes), and a name given twice, of which one would be lost.
// Empty when every register is sound; otherwise the first problem, as "<path>(<line>): register ...".
std::string registerDefinitionProblem(const DefTree& cpu, const std::string& path);
