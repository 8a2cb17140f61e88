#pragma once
// The bodies of the TASKING reader's scope, assembler-module and line blocks: functions and nested
// blocks, variables with the ranges over which they live, line numbers and the stack-pointer adjustments
// of functions.

#include "TaskingTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace halvscan {

// One lifetime record of a variable: where it starts or (class bit 3) stops living somewhere.
struct Lifetime {
    uint32_t pc = 0;
    uint32_t storageClass = 0;
    uint32_t address = 0;
    uint32_t memory = 0;
    bool is_end() const { return storageClass & 8; }
};

// The lifetime records of one variable as its location list. `openEnds` counts the entries left ending
// at 0xFFFFFFFF, for the enclosing block to close.
std::vector<LocationEntry> tk_location_list(fst::FstTables& t, const ieee695::ByteSource& in,
                                            std::vector<Lifetime> records, uint32_t& openEnds);

class TaskingScopes {
public:
    TaskingScopes(TaskingContext& x, TaskingTypes& types) : x_(x), types_(types) {}

    // The external part, for the values of public names that assembler variables take.
    void set_external_part(uint32_t offset) { external_ = offset; }

    void tk_scan_scope(int module);
    void tk_scan_asm_module(int module);
    void tk_scan_lines(int module);
    // Collects one stack adjustment of the function that holds pc; a stack type of -1 attaches what was
    // collected to its function.
    void AddStackInfo(uint32_t pc, uint32_t adjust, int32_t stackType);

private:
    struct OpenBlock {
        int number;
        fst::FstBlock record;
    };
    struct StackEntry {
        uint32_t adjust;
        uint32_t from;
        uint32_t to;
    };

    void enter_module(int module, bool assembler);
    void ScanFunctionBlock(uint32_t size, bool global, int depth);
    void tk_scan_variable(uint32_t& fakeEnds);
    // Reads the variables at the read position; the code of the first record that is none.
    int scope_variables();
    std::vector<Lifetime> read_lifetimes(uint32_t index, const std::string& name);
    bool tk_read_asn(uint32_t index, bool optional, uint32_t& value);
    bool tk_find_public_value(const std::string& name, uint32_t& value);
    bool tk_find_function_start(const std::string& name, uint32_t& value);
    void close_open_ends(const OpenBlock& block, uint32_t end);
    void scan_lines(int depth);
    void attach_stack_info();
    int find_function_block(uint32_t pc);
    [[noreturn]] void unexpected_record();

    TaskingContext& x_;
    TaskingTypes& types_;
    int module_ = -1;
    bool assembler_ = false;
    std::vector<OpenBlock> blocks_;
    uint32_t external_ = 0;
    bool publicsRead_ = false;
    std::map<std::string, uint32_t> publics_;

    std::vector<StackEntry> stack_;
    uint32_t closed_ = 0;
    uint32_t calls_ = 0;
    int function_ = -1;
};

} // namespace halvscan
