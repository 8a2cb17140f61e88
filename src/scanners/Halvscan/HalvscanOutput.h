#pragma once
// The IEEE-695 scanner's FST tables, which write each record to the OXF file as it is added: modules,
// blocks, symbols and lines at once, types in one pass after the reader's last part, code when the
// output closes. Record numbers are the add operations' own, so references need no second pass.

#include "FstTables.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace halvscan {

// Where a variable lives over one address range of its function; 16 bytes in the FST image.
struct LocationEntry {
    static constexpr size_t kSize = 16;
    uint32_t value = 0;
    uint8_t storageClass = 0;
    int8_t memType = 0;
    uint8_t execMemType = 0;
    int8_t fill = 0;
    uint32_t begin = 0;
    uint32_t end = 0;
    void encode(uint8_t* p) const;
};

// Storage classes of the symbol records.
enum : uint8_t { kGlobal = 0, kStatic = 1, kAuto = 2, kRegister = 3 };

// The text a type field carries for a basic type number below 100.
const char* basic_type_name(uint32_t type);

class HalvscanTables : public fst::FstTables {
public:
    HalvscanTables();

    void setOutputName(const std::string& name) { outputName_ = name; }
    // Opens the OXF file and writes its first records; false when the file cannot be created.
    bool outHeader(unsigned version);
    // The CPU attribute; "C166" also switches on that family's register names and start symbol.
    void outCpu(const char* name);
    // Writes the code and closes the file; false when a write or the close failed.
    bool outFinish();

    int add_module(fst::FstModule& module, std::string& name, const char* source) override;
    int add_block(fst::FstBlock& block) override;
    void add_symbol(fst::FstSymbol& symbol, std::string& name) override;
    void add_symbol_with_locations(fst::FstSymbol& symbol, std::string& name,
                                   const std::vector<LocationEntry>& entries);
    void add_line(const fst::FstLine& line) override;
    void add_code(uint8_t kind, const uint8_t* bytes, uint32_t address, uint16_t count,
                  int32_t module) override;
    // Reading is never interrupted: the abort flag counts only while the tables are finished.
    void show_progress() override {}

    // A source file assigned to a module names the module a second time.
    void outSourceModule(const std::string& path, int module, int language);
    // The address range of a block the reader has closed.
    void outBlockRange(int block, uint32_t first, uint32_t last);
    // A location range of a block-local symbol that was left open ends with its block: its last Range
    // record, when one was written, gets the block's end.
    void outRangeEnd(uint32_t local, uint32_t end);
    // One type record of this library's layout at its position in the type table, its members first.
    void outTypes(uint32_t position, const uint8_t* record);
    void tk_enter_source() { ++sourceDepth_; }
    void tk_leave_source() {
        if (sourceDepth_ > 0)
            --sourceDepth_;
    }
    void tk_set_stack_adjust(int32_t value) { stackAdjust_ = value; }

    // True when a global symbol of exactly this name was added.
    bool tk_is_public(const std::string& name) const { return globals_.count(name) != 0; }
    bool c166() const { return c166_; }

private:
    void outModule(int n, const std::string& name, int language);
    void outSymbols(const std::string& name, const fst::FstSymbol& s,
                    const std::vector<LocationEntry>& entries);
    void outStartPc(const std::string& name, const fst::FstSymbol& s);
    void dumpSymbol(const fst::FstSymbol& s, const std::vector<LocationEntry>& entries);
    bool rejectedSymbol(const std::string& name, const fst::FstSymbol& s);
    // A symbol that lives in one place takes that place; one that moves gets its Range records.
    void locateSymbol(fst::FstSymbol& s, const std::vector<LocationEntry>& entries);
    void outSymbolRecord(const std::string& name, const fst::FstSymbol& s,
                         const std::vector<LocationEntry>& entries);
    // Writes the address field; the storage class number where no name stands for it.
    std::string outSymbolAddress(const std::string& name, const fst::FstSymbol& s);
    void outRanges(const std::vector<LocationEntry>& entries);
    void outField(uint32_t count, uint32_t offset);
    void outFunctionType(uint32_t position, const uint8_t* record);
    void outPointerType(uint32_t position, const uint8_t* record);
    void outAttributeType(uint32_t position, const uint8_t* record);
    void outCompoundType(uint32_t position, const uint8_t* record);
    void outEnumType(uint32_t position, const uint8_t* record);
    void outBitfieldType(uint32_t position, const uint8_t* record);
    void outArrayType(uint32_t position, const uint8_t* record);
    std::string type_name(uint32_t offset);
    void member_info(uint32_t count);
    std::string image_name(uint32_t offset, const char* failure);
    std::string type_text(uint32_t type) const;
    void dump(const char* field, uint32_t value);
    void comment(const std::string& text);

    std::string outputName_;
    bool c166_ = false;
    int sourceDepth_ = 0;
    int32_t stackAdjust_ = 0;
    int source_ = -1;
    int symbol_ = 0;
    int range_ = 0;
    int member_ = 0;
    // Attribute types by position and the type each qualifies: later references skip the attribute.
    std::vector<std::pair<uint32_t, uint32_t>> aliases_;
    std::unordered_set<std::string> globals_;
    // The last Range record written for each block-local symbol that has Range records.
    std::unordered_map<uint32_t, int> lastRangeOfLocal_;
    int lastRange_ = -1;
};

} // namespace halvscan
