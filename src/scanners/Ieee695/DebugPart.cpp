/*
 * Walks the blocks of a debug part and turns scope and assembler blocks into FST modules.
 * read_debug_part seeks to the part, read_blocks hands each BB record to a reader chosen by its
 * type byte, and the source is put back where it was. Types and assembler blocks set the name that
 * a later scope block must repeat. The current module goes to the handlers of the later blocks and
 * is what the caller gets back. The handlers in DebugBlocks read the contents; a block without a
 * handler must be empty.
 */
#include "DebugPart.h"

#include "Decoding.h"
#include "Records.h"

#include <algorithm>
#include <iterator>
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
    // ieee_name takes lengths below 0x80 only, so 256 bytes hold the longest name uncut. Where no
    // name starts, the result is empty and the byte stays unread.
    char name[256];
    ieee_name(c.in, name, sizeof name);
    return name;
}

// The blocks of one debug part and the module the latest of them made.
class DebugPart {
public:
    DebugPart(PartContext& c, const DebugBlocks& blocks)
        : c_(c), blocks_(blocks), plc_(c.dialect == Dialect::Plc) {}

    void begin(uint32_t offset);
    void read_blocks();
    void end();
    int module() const { return module_; }

private:
    // Each reads one block after its BB record and its type.
    void types_block();
    void tasking_types_block();
    void scope_block();
    void lines_block();
    void assembler_block();

    PartContext& c_;
    const DebugBlocks& blocks_;
    const bool plc_;
    // The name a scope block must carry: the latest types block's, or an assembler block's module name.
    std::string moduleBlock_;
    bool haveModuleBlock_ = false;
    int module_ = -1;
    // The modules this part made, by name.
    std::vector<std::pair<std::string, int>> added_;
};

void DebugPart::begin(uint32_t offset) {
    if (c_.verbose()) {
        if (plc_)
            c_.tables.print("Begin of Debug Info\n");
        else
            c_.tables.print("Begin of Debug Info, fpos=%lx\n", static_cast<unsigned long>(offset));
    }
}

void DebugPart::read_blocks() {
    static constexpr std::pair<uint8_t, void (DebugPart::*)()> kReaders[] = {
        {1, &DebugPart::types_block}, {2, &DebugPart::tasking_types_block}, {3, &DebugPart::scope_block},
        {5, &DebugPart::lines_block}, {10, &DebugPart::assembler_block},
    };
    for (int records = 0;; ++records) {
        c_.in.begin_record();
        if (c_.in.peek() != kBB) {
            // A byte other than BB ends the part and stays unread, but as the very first byte it
            // is an error unless the input has ended.
            if (records > 0 || c_.in.peek() < 0)
                break;
            // Taken first because unexpected() names the byte before the current offset.
            c_.in.get();
            c_.unexpected();
        }
        c_.in.get();
        uint8_t type = c_.in.get();
        auto reader = std::find_if(std::begin(kReaders), std::end(kReaders),
                                   [&](const auto& r) { return r.first == type; });
        if (reader == std::end(kReaders))
            c_.unexpected();
        (this->*reader->second)();
    }
}

void DebugPart::tasking_types_block() {
    // Block type 2 exists for the TASKING dialect only, where it is read exactly like type 1.
    if (plc_)
        c_.unexpected();
    types_block();
}

void DebugPart::types_block() {
    c_.required_number();
    moduleBlock_ = read_name(c_);
    haveModuleBlock_ = true;
    blocks_.types ? blocks_.types(moduleBlock_) : empty_block(c_);
}

void DebugPart::scope_block() {
    c_.required_number();
    std::string name = read_name(c_);
    // A scope block needs an earlier types or assembler block. After a types block the full names
    // are compared; after an assembler block the name must equal the one already cut by
    // module_name.
    if (!haveModuleBlock_ || name != moduleBlock_)
        c_.unexpected();
    // The text may stand anywhere in the name, so main.cpp counts as C as well, while main.src
    // counts as assembler.
    bool isC = name.find(".c") != std::string::npos || name.find(".C") != std::string::npos;
    module_ = add_block_module(c_, name, isC ? kLanguageC : kLanguageAssembler);
    added_.emplace_back(module_name(name), module_);
    blocks_.scopes ? blocks_.scopes(module_, added_.back().first) : empty_block(c_);
}

void DebugPart::lines_block() {
    c_.required_number();
    // Makes no module itself: the lines go to the latest one, and module_ is still -1 when no
    // scope or assembler block came before.
    blocks_.lines ? blocks_.lines(module_, moduleBlock_) : empty_block(c_);
}

void DebugPart::assembler_block() {
    c_.required_number();
    std::string name = read_name(c_);
    read_name(c_);
    uint32_t ignored = 0;
    ieee_number(c_.in, c_.tables, ignored);
    read_name(c_);
    // Results are not checked, so absent fields are allowed; the calls only move past the numbers
    // that are there.
    for (int i = 0; i < 6; ++i)
        ieee_number(c_.in, c_.tables, ignored);
    moduleBlock_ = module_name(name);
    haveModuleBlock_ = true;
    if (!plc_ && c_.verbose())
        c_.tables.print("BB10:%s\n", name.c_str());
    // The TASKING tools describe a C module's startup code again as an assembler block of the
    // same name; its symbols belong to the module already made.
    auto same =
        std::find_if(added_.begin(), added_.end(), [&](const auto& m) { return m.first == moduleBlock_; });
    // The PLC reader adds a module here even for a name it has already made.
    if (!plc_ && same != added_.end()) {
        if (c_.verbose())
            c_.tables.print("Module \"%s\" already added, now ignoring\n", moduleBlock_.c_str());
    } else {
        module_ = add_block_module(c_, name, kLanguageAssembler);
        added_.emplace_back(moduleBlock_, module_);
    }
    if (!plc_ && c_.verbose())
        c_.tables.print("AsmModule %ld = \"%s\"\n", static_cast<long>(module_), moduleBlock_.c_str());
    blocks_.assembler ? blocks_.assembler(module_) : empty_block(c_);
}

void DebugPart::end() {
    if (c_.verbose()) {
        int first = c_.in.peek();
        int second = 0;
        if (first >= 0) {
            uint32_t at = c_.in.offset();
            c_.in.get();
            second = c_.in.peek() < 0 ? 0 : c_.in.peek();
            // Reading the second byte moved the source; the message must not change where reading
            // stands.
            c_.in.seek(at);
        }
        // The first byte is the low one: E1 followed by 05 prints as 5e1.
        c_.tables.print("End of Debug Info part, rec=%x\n", (first < 0 ? 0 : first) | second << 8);
    }
}

} // namespace

std::string module_name(const std::string& blockName) {
    // The first '.' of the whole name, folders included, as the tool chains' own debuggers cut it.
    std::string name = blockName.substr(0, blockName.find('.'));
    // Folders go after the cut at the dot: lib\main.c gives main, but v1.2\main.c gives v1.
    size_t folder = name.find_last_of("\\/");
    if (folder != std::string::npos)
        name.erase(0, folder + 1);
    if (name.size() > 31)
        name.resize(31);
    return name;
}

int read_debug_part(PartContext& c, uint32_t offset, const DebugBlocks& blocks) {
    DebugPart part(c, blocks);
    auto saved = c.in.offset();
    c.in.seek(offset);
    part.begin(offset);
    part.read_blocks();
    part.end();
    // The caller goes on from where it was, wherever the blocks ended.
    c.in.seek(saved);
    return part.module();
}

} // namespace ieee695
