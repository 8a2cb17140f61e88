#pragma once
// The TMS320C30 instruction table that drives both the disassembler and the line assembler. Rows are
// searched in order and the first whose decode tree matches a word wins; the assembler walks the same
// trees backwards, so a form that several rows can print (condition aliases, the swapped parallel
// pairs) is found by the first row and only assembled through the others.

#include <cstdint>
#include <string>
#include <vector>

namespace zephas {

// How an operand field is printed and what the assembler lets into it.
enum class OperandKind : std::uint32_t {
    ExtendedRegister = 1, // R0-R7
    AnyRegister = 2,      // R0-R7, AR0-AR7, DP ... RC
    DataPageRegister = 3, // DP, nothing placed
    R0OrR1 = 4,
    R2OrR3 = 5,
    Direct = 6,
    ShortFloat = 7,
    SignedImmediate = 8,
    UnsignedImmediate = 9,
    IndirectLong = 10,
    IndirectShort = 11,
    ParallelSeparator = 12,
    PcRelative = 13,
    DelayedPcRelative = 14,
    Address24 = 15,
    DataPage = 16,
    AuxiliaryRegister = 17,
    Number5 = 18,
};

// A field's value is (word AND mask) shifted right by shift.
struct OperandField {
    OperandKind kind;
    std::uint32_t shift;
    std::uint32_t mask;
    std::uint32_t extract(std::uint32_t word) const { return (word & mask) >> shift; }
};

// A node matches when (word AND mask) equals value, or, without a rule, when the word equals value. It
// either leads to the nodes below it or ends in an operand list.
struct DecodeNode {
    bool hasRule = true;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    std::vector<DecodeNode> subTree;
    std::vector<OperandField> operands;

    bool matches(std::uint32_t word) const { return hasRule ? (word & mask) == value : word == value; }
    bool isLeaf() const { return subTree.empty(); }
    // The word with this node's fixed bits set.
    std::uint32_t place(std::uint32_t word) const {
        return hasRule ? (word & ~mask) | (mask & value) : value;
    }
};

// What GetInfo makes of a row.
enum InstructionClass : std::uint32_t {
    ClassOrdinary = 0,
    ClassCall = 0x1,
    ClassBranch = 0x2,
    ClassReturnFromSubroutine = 0x8,
    ClassReturnFromInterrupt = 0x10,
    ClassTrap = 0x20,
    ClassConditional = 0x80,
    ClassConditionalCall = 0x81,
    ClassConditionalBranch = 0x82,
    ClassConditionalReturnFromSubroutine = 0x88,
    ClassConditionalReturnFromInterrupt = 0x90,
    ClassConditionalTrap = 0xA0,
    ClassParallel = 0x100,
};

struct InstructionRow {
    std::string mnemonic;
    std::string second; // the parallel instruction's second name, empty for the others
    std::vector<DecodeNode> tree;
    std::uint32_t instructionClass = ClassOrdinary;
};

class C30Table {
public:
    // The one table, built on first use.
    static const C30Table& instance();

    const std::vector<InstructionRow>& rows() const { return rows_; }
    // The rows that can match a word with these top nine bits, in table order.
    const std::vector<std::uint16_t>& candidates(std::uint32_t word) const { return index_[word >> 23]; }

private:
    C30Table();
    std::vector<InstructionRow> rows_;
    std::vector<std::vector<std::uint16_t>> index_;
};

} // namespace zephas
