#include "DebugPart.h"

#include "Decoding.h"
#include "Records.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ieee695 {

namespace {

constexpr int kLanguageC = 0;
constexpr int kLanguageAssembler = 1;

void empty_block(PartContext& c) {
    if (c.in.get() != kBE)
        c.unexpected();
}

int add_block_module(PartContext& c, const std::string& blockName, int language) {
    fst::FstModule module;
    module.language = static_cast<int16_t>(language);
    std::string name = module_name(blockName);
    return c.tables.add_module(module, name, nullptr);
}

std::string read_name(PartContext& c) {
    char name[256];
    ieee_name(c.in, name, sizeof name);
    return name;
}

} // namespace

std::string module_name(const std::string& blockName) {
    // The first '.' of the whole name, folders included, as the tool chains' own debuggers cut it.
    std::string name = blockName.substr(0, blockName.find('.'));
    size_t folder = name.find_last_of("\\/");
    if (folder != std::string::npos)
        name.erase(0, folder + 1);
    if (name.size() > 31)
        name.resize(31);
    return name;
}

int read_debug_part(PartContext& c, uint32_t offset, const DebugBlocks& blocks) {
    bool plc = c.dialect == Dialect::Plc;
    auto saved = c.in.offset();
    c.in.seek(offset);
    if (c.verbose()) {
        if (plc)
            c.tables.print("Begin of Debug Info\n");
        else
            c.tables.print("Begin of Debug Info, fpos=%lx\n", static_cast<unsigned long>(offset));
    }
    // The name a scope block must carry: the latest types block's, or an assembler block's module name.
    std::string moduleBlock;
    bool haveModuleBlock = false;
    int module = -1;
    // The modules this part made, by name.
    std::vector<std::pair<std::string, int>> added;
    for (int records = 0;; ++records) {
        c.in.begin_record();
        if (c.in.peek() != kBB) {
            if (records > 0 || c.in.peek() < 0)
                break;
            c.in.get();
            c.unexpected();
        }
        c.in.get();
        uint8_t type = c.in.get();
        switch (type) {
        case 2:
            if (plc)
                c.unexpected();
            [[fallthrough]];
        case 1: {
            c.required_number();
            moduleBlock = read_name(c);
            haveModuleBlock = true;
            blocks.types ? blocks.types(moduleBlock) : empty_block(c);
            break;
        }
        case 3: {
            c.required_number();
            std::string name = read_name(c);
            if (!haveModuleBlock || name != moduleBlock)
                c.unexpected();
            bool isC = name.find(".c") != std::string::npos || name.find(".C") != std::string::npos;
            module = add_block_module(c, name, isC ? kLanguageC : kLanguageAssembler);
            added.emplace_back(module_name(name), module);
            blocks.scopes ? blocks.scopes(module, added.back().first) : empty_block(c);
            break;
        }
        case 5:
            c.required_number();
            blocks.lines ? blocks.lines(module, moduleBlock) : empty_block(c);
            break;
        case 10: {
            c.required_number();
            std::string name = read_name(c);
            read_name(c);
            uint32_t ignored = 0;
            ieee_number(c.in, c.tables, ignored);
            read_name(c);
            for (int i = 0; i < 6; ++i)
                ieee_number(c.in, c.tables, ignored);
            moduleBlock = module_name(name);
            haveModuleBlock = true;
            if (!plc && c.verbose())
                c.tables.print("BB10:%s\n", name.c_str());
            // The TASKING tools describe a C module's startup code again as an assembler block of the
            // same name; its symbols belong to the module already made.
            auto same = std::find_if(added.begin(), added.end(),
                                     [&](const auto& m) { return m.first == moduleBlock; });
            if (!plc && same != added.end()) {
                if (c.verbose())
                    c.tables.print("Module \"%s\" already added, now ignoring\n", moduleBlock.c_str());
            } else {
                module = add_block_module(c, name, kLanguageAssembler);
                added.emplace_back(moduleBlock, module);
            }
            if (!plc && c.verbose())
                c.tables.print("AsmModule %ld = \"%s\"\n", static_cast<long>(module), moduleBlock.c_str());
            blocks.assembler ? blocks.assembler(module) : empty_block(c);
            break;
        }
        default:
            c.unexpected();
        }
    }
    if (c.verbose()) {
        int first = c.in.peek();
        int second = 0;
        if (first >= 0) {
            uint32_t at = c.in.offset();
            c.in.get();
            second = c.in.peek() < 0 ? 0 : c.in.peek();
            c.in.seek(at);
        }
        c.tables.print("End of Debug Info part, rec=%x\n", (first < 0 ? 0 : first) | second << 8);
    }
    c.in.seek(saved);
    return module;
}

} // namespace ieee695
