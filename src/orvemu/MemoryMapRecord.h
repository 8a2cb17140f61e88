#pragma once
// How one memory of a module-family CPU is laid out: its address range, unit width, byte order, access
// width and banking, the sub-ranges with their own access width, and the attribute bits the emulator's
// mapper serves for it. Read from a "Memory" record of the CPU definition, where the target's own
// configuration may override single fields of it.

#include <cstdint>
#include <string>
#include <vector>

#include "KivDataSrc/KivDataSrcBase.h"
#include "core/DefTree.h"

struct MemoryMapRecord {
    struct Block {
        std::uint32_t min = 0;
        std::uint32_t max = 0xFFFFFFFF;
        std::uint8_t accessSize = 0;
    };
    std::string name;
    std::uint32_t elemSize = 8;
    std::uint32_t swap = 0;
    std::uint32_t min = 0;
    std::uint32_t max = 0xFFFFFFFF;
    std::uint32_t addrIncr = 1;
    std::uint8_t accessSize = 0;
    std::uint32_t bankSize = 0, bankBase = 0, bankMax = 0, bankStyle = 0;
    std::vector<Block> blocks;
    // Attribute bits the emulator's mapper serves, and those it maps for this memory.
    std::uint16_t servicedMapping = 0;
    std::uint16_t mapping = 0;
};

// The record at memory in the definition; the "Mapper" record is looked for at the top of the same
// definition. The override, when given, is a "Memory" record of the target configuration's tree whose
// fields other than "Name" and "Block" take precedence.
MemoryMapRecord readMemoryMapRecord(const DefTree& definition, DefHandle memory,
                                    const DefTree* overrideTree = nullptr, DefHandle override = 0);
