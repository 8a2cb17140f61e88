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
    // What a function or nested block's BB record says of it.
    struct FunctionBlock {
        std::string name;
        bool global = false;
        uint32_t stack = 0;
        uint32_t typeIndex = 0;
        uint32_t start = 0;
    };
    FunctionBlock read_function_head(bool global);
    void open_function_block(FunctionBlock& f);
    // Reads the block's variables and nested blocks up to its BE; the count of ranges left open.
    uint32_t scan_block_body(int depth);
    void close_function_block(const FunctionBlock& f, uint32_t fakeEnds);
    void tk_scan_variable(uint32_t& fakeEnds);
    // What the records of one variable say of its symbol, as its attribute's reader finds it.
    struct Variable {
        uint32_t index = 0;
        std::string name;
        uint32_t typeIndex = 0;
        uint32_t attribute = 0;
        bool makes = true;
        uint8_t storageClass = kGlobal;
        uint8_t space = 6;
        uint32_t value = 0;
    };
    Variable read_variable_head();
    void read_variable_attribute(Variable& v);
    uint32_t required_asn(uint32_t index);
    void auto_variable(Variable& v);
    void living_register(Variable& v);
    void static_variable(Variable& v);
    void external_name(Variable& v);
    void assembler_line(Variable& v);
    void locked_register(Variable& v);
    void based_variable(Variable& v);
    void constant(Variable& v);
    void assembler_variable(Variable& v);
    void ignored_records(Variable& v);
    void valueless_variable(Variable& v);
    void add_variable_symbol(Variable& v, const std::vector<Lifetime>& lifetimes, uint32_t& fakeEnds);
    void find_assembler_value(Variable& v, uint32_t type);
    std::string symbol_name(const Variable& v) const;
    // Reads the variables at the read position; the code of the first record that is none.
    int scope_variables();
    std::vector<Lifetime> read_lifetimes(uint32_t index, const std::string& name);
    bool tk_read_asn(uint32_t index, bool optional, uint32_t& value);
    bool tk_find_public_value(const std::string& name, uint32_t& value);
    bool tk_find_function_start(const std::string& name, uint32_t& value);
    void close_open_ends(const OpenBlock& block, uint32_t end);
    void scan_lines(int depth);
    // Makes the line block's file its module's source file; false where the file belongs to no module.
    bool enter_source_file(const std::string& file);
    void assign_source_file(const std::string& file, fst::FstModule& m);
    // Each reads one record of a line block.
    void line_name();
    void line_attribute();
    void line_number(uint32_t index);
    void stack_adjustment(uint32_t index);
    void nested_file(int depth);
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
