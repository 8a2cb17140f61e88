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
    // BB3, with the module's name.
    std::function<void(int module, const std::string& name)> scopes;
    // BB5, with the name of the latest types or assembler block.
    std::function<void(int module, const std::string& blockName)> lines;
    // BB10; the TASKING reader makes no second module of a name it has made already.
    std::function<void(int module)> assembler;
};

// The FST module name of a block name: cut at its first '.', without its folders, at most 31 characters.
std::string module_name(const std::string& blockName);

// The current module after the part, -1 when no block made one.
int read_debug_part(PartContext& c, uint32_t offset, const DebugBlocks& blocks);

} // namespace ieee695
