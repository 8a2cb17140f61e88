#pragma once
// The debug information part as a sequence of blocks: the framing both readers share and the modules
// that scope and assembler blocks create. What the blocks hold is the reader's.

#include "Parts.h"

#include <functional>
#include <string>

namespace ieee695 {

// Each handler is called after its block's BB record and consumes the block's records up to and
// including its matching BE. A handler left empty takes a block that holds nothing else.
struct DebugBlocks {
    std::function<void(const std::string& name)> types; // BB1, and BB2 for the TASKING reader
    std::function<void(int module)> scopes;             // BB3
    std::function<void(int module)> lines;              // BB5
    std::function<void(int module)> assembler;          // BB10
};

// The FST module name of a block name: cut at its first '.', without its folders, at most 31 characters.
std::string module_name(const std::string& blockName);

// The current module after the part, -1 when no block made one.
int read_debug_part(PartContext& c, uint32_t offset, const DebugBlocks& blocks);

} // namespace ieee695
