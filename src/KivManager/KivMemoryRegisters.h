#pragma once
// The registers a CPU definition places in a memory (the peripherals' and the I/O ports'), loaded by
// every target family at its activation: the core registers are the CPU layer's, these the register
// manager's, each defined as a symbol too. The families differ only in the address space a memory's name
// selects.

#include <cstdint>
#include <functional>

#include "core/DefTree.h"

class KivRegManager;
class KivSymAccWithWrite;

// The space of the memory a "Register" record's "Memory" field names.
using MemorySpaceOf = std::function<std::uint32_t(const char* memory)>;

// Every "Register" record of the definition's root with a "Memory" field and no "Class" goes into the
// register manager, in the file's order, and is defined in `symbols`. A record without a name opens a
// group: the registers behind it take its "Group" unless their own names one.
void loadMemoryRegisters(const DefTree& cpu, KivRegManager& registers, KivSymAccWithWrite& symbols,
                         const MemorySpaceOf& spaceOf);
