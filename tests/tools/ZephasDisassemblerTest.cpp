// Words hand-assembled from the TMS320C30 instruction formats, and the text and flow record the
// assembler module gives for them.

#include "tools/Zephas/C30Disassembler.h"
#include "tools/Zephas/C30Table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace zephas;

namespace {

// The default address 0x100 is what the relative targets in the operand table are worked out from.
// The buffer starts uninitialised and the return value is dropped, so this relies on
// disassembleWord terminating the text even for a word it cannot decode.
std::string disassemble(std::uint32_t word, std::uint32_t address = 0x100) {
    char text[DISASSEMBLY_SIZE];
    disassembleWord(word, address, text);
    return text;
}

} // namespace

// Other tests and users can find rows by position, so the count and a few fixed positions are
// pinned: a row added, lost or moved ahead of one of them shifts the name found there. Indices 349
// and 350 lie on either side of the step from XOR3 to the pair ABSF || STF.
TEST(ZephasTableTest, HoldsEveryRowOnceInItsOrder) {
    const auto& rows = C30Table::instance().rows();
    ASSERT_EQ(rows.size(), 402u);
    EXPECT_EQ(rows.front().mnemonic, "ABSF");
    EXPECT_EQ(rows[14].mnemonic, "BU");
    EXPECT_EQ(rows[41].mnemonic, "BUD");
    EXPECT_EQ(rows[349].mnemonic, "XOR3");
    EXPECT_EQ(rows[350].mnemonic + " || " + rows[350].second, "ABSF || STF");
    EXPECT_EQ(rows.back().mnemonic + " || " + rows.back().second, "STI || XOR3");
    // Both names form the key, because a first name such as ABSF occurs alone and again as the
    // first half of a pair; insert reports false for a repeated key.
    std::set<std::string> names;
    for (const auto& row : rows) {
        EXPECT_FALSE(row.tree.empty()) << row.mnemonic;
        EXPECT_TRUE(names.insert(row.mnemonic + "|" + row.second).second) << row.mnemonic << " twice";
        // This holds in both directions: a parallel row must have a second name, and a row of
        // another class must not.
        EXPECT_EQ(row.second.empty(), row.instructionClass != ClassParallel) << row.mnemonic;
    }
}

TEST(ZephasDisassemblerTest, PrintsEveryOperandKind) {
    struct Case {
        std::uint32_t word;
        const char* text;
    };
    // Relative targets count from 0x100: BU with FFFE gives 0x101 - 2 = 0FFh, while the delayed
    // BUD counts from 0x103 and gives 0101h. In a short float the top four bits are a signed
    // exponent, so 0400h is 1 + 1024/2048 = 1.5 and 77FFh is (1 + 2047/2048) * 128 = 255.9375. The
    // backslash in the second row keeps the two question marks and the parenthesis from forming a
    // trigraph.
    const Case cases[] = {
        // Registers by number, the extended-precision check and numbers past the register file.
        {0x00000000, "ABSF     R0,R0"},
        {0x00000009, "ABSF     ?\?(R9),R0"},
        {0x02020001, "ADDI     R1,R2"},
        {0x0800001B, "LDI      RC,R0"},
        {0x08110010, "LDI      DP,IR0"},
        {0x0800001E, "LDI      R???,R0"},
        // Direct addresses, signed and unsigned immediates, short floats.
        {0x082000A5, "LDI      @0A5h,R0"},
        {0x08200000, "LDI      @00h,R0"},
        {0x02620005, "ADDI     5,R2"},
        {0x0262FFFF, "ADDI     -1,R2"},
        {0x02E0FFFF, "AND      65535,R0"},
        {0x07608000, "LDF      0.000000,R0"},
        {0x07600400, "LDF      1.500000,R0"},
        {0x0760F800, "LDF      -1.000000,R0"},
        {0x076177FF, "LDF      255.937500,R1"},
        // Long indirect forms: displacements, index registers, circular and bit-reversed.
        {0x08400305, "LDI      *+AR3(5),R0"},
        {0x0840320A, "LDI      *AR2++(0Ah)%,R0"},
        {0x0840A900, "LDI      *AR1--(IR1),R0"},
        {0x0840C800, "LDI      *AR0++(IR0)B,R0"},
        {0x0840C500, "LDI      *AR5,R0"},
        {0x08404900, "LDI      *-AR1(IR0),R0"},
        {0x084019FF, "LDI      *--AR1(0FFh),R0"},
        {0x0840F800, "LDI      *AR0,R0"},
        // Three operands: registers and short indirect forms.
        {0x21030201, "ADDI3    R1,R2,R3"},
        {0x23000201, "CMPF3    R1,R2"},
        // Stores name the register first.
        {0x1540C000, "STI      R0,*AR0"},
        {0x14210123, "STF      R1,@0123h"},
        // PC-relative, delayed, 24-bit and data-page targets; the counter register of DBcond.
        {0x6A00FFFE, "BU       0FFh"},
        {0x6A20FFFE, "BUD      0101h"},
        {0x6A010010, "BLO      0111h"},
        {0x68000003, "BU       R3"},
        {0x6EC6FFFF, "DBNE     AR3,0100h"},
        {0x60123456, "BR       0123456h"},
        {0x62ABCDEF, "CALL     0ABCDEFh"},
        {0x08700080, "LDP      0800000h,DP"},
        {0x7480003F, "TRAPU    31"},
        {0x13FB000A, "RPTS     10"},
        // Words of one meaning.
        {0x0C800000, "NOP      "},
        {0x06000000, "IDLE     "},
        {0x66000000, "SWI      "},
        {0x78850000, "RETSEQ   "},
        // Parallel pairs, with their short indirect forms.
        {0xCC8BC1C0, "ADDF3    *AR0,R1,R2 || STF R3,*AR1"},
        {0xDA01C014, "LDI      *++AR4(1),R0 || STI R1,*AR0"},
        {0x802E20C1, "MPYF3    *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2"},
        {0xC4C8C1C0, "LDF      *AR0,R1 || LDF *AR1,R3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(disassemble(c.word), c.text) << std::hex << c.word;
}

TEST(ZephasDisassemblerTest, WordsNoRowMatchesGiveNothing) {
    // The last word differs from IDLE, 0x06000000, in a single bit, so a row has to match the
    // fixed low bits as well as the opcode at the top.
    for (std::uint32_t word : {0xFFFFFFFFu, 0x0800FFE0u /* register form with bits 15-5 set */,
                               0x68400000u /* a branch with bits 24-22 set */, 0x06000002u}) {
        // The buffer is filled beforehand so that the empty string below proves the call cleared
        // it, which the disassemble helper depends on.
        char text[DISASSEMBLY_SIZE] = "left over";
        EXPECT_EQ(disassembleWord(word, 0, text), 0) << std::hex << word;
        EXPECT_STREQ(text, "") << std::hex << word;
    }
}

TEST(ZephasDisassemblerTest, FlowRecordOfEachClass) {
    // For relative forms the target is A + 1 plus the displacement, or A + 3 plus it when delayed:
    // BLO with 10h gives 0x111 and BNED with 10h gives 0x113.
    constexpr std::uint32_t A = 0x100;
    // SWI carries no number of its own, and this value keeps it apart from the trap numbers, which
    // TRAPU shows reaching 31.
    constexpr std::uint32_t SWI_NUMBER = 0xFFFFFFFF;
    struct Case {
        const char* what;
        std::uint32_t word;
        // The rows fill this record by position, so a change in the order of FlowInfo's members
        // would put their numbers in the wrong fields.
        FlowInfo expected; // kind, length, flags, number, next, target
    };
    // In these rows kind 2 marks branches, 3 calls and traps, and 1 the rest, returns included.
    // Flag 16 marks delayed forms, 2 returns, and 1 a destination the word does not give as an
    // address; the TRAP rows add 8. An unconditional branch to a known address has next equal to
    // target, while a conditional one keeps A + 1 as next. With a register destination both stay
    // at A + 1 and number holds the register.
    const Case cases[] = {
        {"LDI", 0x08000001, {1, 1, 0, 0, A + 1, A + 1}},
        {"parallel", 0xCC8BC1C0, {1, 1, 0, 0, A + 1, A + 1}},
        {"BU relative", 0x6A00FFFE, {2, 1, 0, 0, 0xFF, 0xFF}},
        {"BUD relative", 0x6A20FFFE, {2, 1, 16, 0, 0x101, 0x101}},
        {"BU register", 0x68000003, {2, 1, 1, 3, A + 1, A + 1}},
        {"BUD register", 0x68200005, {2, 1, 17, 5, A + 1, A + 1}},
        {"BR", 0x60123456, {2, 1, 0, 0, 0x123456, 0x123456}},
        {"BRD", 0x61000400, {2, 1, 16, 0, 0x400, 0x400}},
        {"BLO relative", 0x6A010010, {2, 1, 0, 0, A + 1, 0x111}},
        {"BNED relative", 0x6A260010, {2, 1, 16, 0, A + 1, 0x113}},
        {"BZ register", 0x68050002, {2, 1, 1, 2, A + 1, A + 1}},
        {"DBNE relative", 0x6EC6FFFF, {2, 1, 0, 0, A + 1, 0x100}},
        {"DBUD register", 0x6C200004, {2, 1, 17, 4, A + 1, A + 1}},
        {"CALL", 0x62ABCDEF, {3, 1, 0, 0, A + 1, 0xABCDEF}},
        {"CALLU register", 0x70000001, {3, 1, 1, 1, A + 1, A + 1}},
        {"CALLU relative", 0x72000010, {3, 1, 0, 0, A + 1, 0x111}},
        {"CALLNE relative", 0x72060010, {3, 1, 0, 0, A + 1, 0x111}},
        {"CALLEQ register", 0x70050007, {3, 1, 1, 7, A + 1, A + 1}},
        {"TRAPU", 0x7480003F, {3, 1, 9, 31, A + 1, A + 1}},
        {"TRAPNZ", 0x74860025, {3, 1, 9, 5, A + 1, A + 1}},
        {"SWI", 0x66000000, {3, 1, 1, SWI_NUMBER, A + 1, A + 1}},
        {"RETSU", 0x78800000, {1, 1, 2, 0, A + 1, A + 1}},
        {"RETIU", 0x78000000, {1, 1, 2, 0, A + 1, A + 1}},
        {"RETSEQ", 0x78850000, {1, 1, 2, 0, A + 1, A + 1}},
        {"RETINZ", 0x78060000, {1, 1, 2, 0, A + 1, A + 1}},
    };
    for (const Case& c : cases) {
        FlowInfo info;
        // No row expects 99, so a call that returns true without setting the kind fails the
        // comparison.
        info.kind = 99;
        ASSERT_TRUE(flowInfo(c.word, A, info)) << c.what;
        const FlowInfo& e = c.expected;
        EXPECT_EQ(info.kind, e.kind) << c.what;
        EXPECT_EQ(info.length, e.length) << c.what;
        EXPECT_EQ(info.flags, e.flags) << c.what;
        EXPECT_EQ(info.number, e.number) << c.what;
        EXPECT_EQ(info.next, e.next) << c.what;
        EXPECT_EQ(info.target, e.target) << c.what;
    }
    FlowInfo info;
    EXPECT_FALSE(flowInfo(0xFFFFFFFF, A, info));
}
