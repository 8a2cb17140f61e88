// Lines to words: the edge cases of the line assembler as one table, and the round trip from words
// through their text back to words.

#include "tools/Zephas/C30Assembler.h"
#include "tools/Zephas/C30Disassembler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace zephas;

namespace {

constexpr std::uint32_t REFUSED = 0;

std::uint32_t assemble(const char* text, std::uint32_t address) {
    std::uint32_t word = 0;
    return assembleLine(text, address, word) ? word : REFUSED;
}

} // namespace

TEST(ZephasAssemblerTest, AssemblesOrRefusesEachLine) {
    struct Case {
        const char* line;
        std::uint32_t address;
        std::uint32_t word; // REFUSED: the line gives 0
    };
    const Case cases[] = {
        // The alternatives of one row: register, signed immediate, short float.
        {"ADDI R1,R2", 0, 0x02020001},
        {"ADDI 5,R2", 0, 0x02620005},
        {"ADDI 1.5,R2", 0, 0x02620400},
        {"  addi   r1 , r2 ", 0, 0x02020001},
        {"ADDI 0x10,R2", 0, 0x02620010},
        {"ADDI -32768,R2", 0, 0x02628000},
        {"ADDI -1,R2", 0, 0x0262FFFF},
        // A number its 16-bit field cannot hold is refused rather than cut: 0FFFFh in a signed field would
        // read as -1. An unsigned field takes it, and a negative number as its two's complement.
        {"ADDI 0FFFFh,R2", 0, REFUSED},
        {"ADDI 32768,R2", 0, REFUSED},
        {"AND 0FFFFh,R0", 0, 0x02E0FFFF},
        {"AND -1,R0", 0, 0x02E0FFFF},
        {"LSH 65535,R1", 0, 0x09E1FFFF},
        {"ADDI 70000,R2", 0, REFUSED},
        {"ADDI -32769,R2", 0, REFUSED},
        {"AND 65536,R0", 0, REFUSED},
        {"ADDI 1G,R2", 0, REFUSED},
        {"ADDI 99999999999,R2", 0, REFUSED},
        {"LDI R16,R0", 0, 0x08000010},
        {"LDI R28,R0", 0, REFUSED},
        {"LDI RC,R0", 0, 0x0800001B},
        // Direct addresses keep their low 16 bits; the data page holds the rest.
        {"LDI @809800h,R0", 0, 0x08209800},
        {"LDF 0.0,R0", 0, 0x07608000},
        {"LDF -1.0,R0", 0, 0x0760F800},
        {"LDF 256.0,R0", 0, REFUSED},
        {"ABSF AR1,R0", 0, REFUSED},
        // Indirect forms.
        {"LDI *+AR3(5),R0", 0, 0x08400305},
        {"LDI *AR2++(0Ah)%,R0", 0, 0x0840320A},
        {"LDI *AR1--(IR1),R0", 0, 0x0840A900},
        {"LDI *AR0++(IR0)B,R0", 0, 0x0840C800},
        {"LDI *ar5,r0", 0, 0x0840C500},
        {"LDI *+AR1(255),R0", 0, 0x084001FF},
        {"LDI *+AR1(300),R0", 0, REFUSED},
        {"LDI *+AR1(-1),R0", 0, REFUSED},
        {"LDI *+AR0(IR0)B,R0", 0, REFUSED},
        {"LDI *+AR1(5)x,R0", 0, REFUSED},
        {"LDI *AR8,R0", 0, REFUSED},
        {"LDI *AR1++,R0", 0, REFUSED},
        // Parallel pairs: the short form takes a displacement of 0 or 1, the ADDF3 destination R2 or R3.
        {"MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2", 0, 0x802E20C1},
        {"MPYF3 *+AR0(2),*AR1,R0 || ADDF3 R5,R6,R2", 0, REFUSED},
        {"MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R1", 0, REFUSED},
        {"ADDF3 R5,R6,R2 || MPYF3 *AR0++(1),*AR1,R0", 0, 0x802E20C1},
        {"ADDF3 *AR0,R1,R2 || STF R3,*AR1", 0, 0xCC8BC1C0},
        {"SUBF3 R1,*AR0,R2 || STF R3,*AR1", 0, 0xEA8BC1C0},
        {"SUBF3 *AR0,R1,R2 || STF R3,*AR1", 0, REFUSED},
        {"STF R3,*AR1 || ADDF3 *AR0,R1,R2", 0, 0xCC8BC1C0},
        {"STF R3,*AR1||ADDF3 *AR0,R1,R2", 0, 0xCC8BC1C0},
        {"LDI *+AR4(0),R0 || STI R1,*AR0", 0, 0xDA01C0C4},
        {"ADDF3 *AR0,R1,R2 | STF R3,*AR1", 0, REFUSED},
        // PC-relative targets must lie within a signed 16-bit offset of the next word.
        {"BU 1000h", 0xFFF, 0x6A000000},
        {"BU 1000h", 0x9000, REFUSED},
        {"BUD 0101h", 0x100, 0x6A20FFFE},
        {"BC 0111h", 0x100, 0x6A010010},
        {"BU R3", 0, 0x68000003},
        {"DBNZ AR3,0100h", 0x100, 0x6EC6FFFF},
        {"DBNZ R3,0100h", 0x100, REFUSED},
        {"BR 0123456h", 0, 0x60123456},
        {"BR 1000000h", 0, REFUSED},
        {"TRAPU 31", 0, 0x7480003F},
        {"TRAPU 32", 0, REFUSED},
        {"LDP 809800h,DP", 0, 0x08700080},
        {"LDP 809800h", 0, REFUSED},
        {"LDP @809800h,DP", 0, REFUSED},
        {"RPTS 10", 0, 0x13FB000A},
        {"NOP", 0, 0x0C800000},
        {"NOP *AR0", 0, 0x0CC0C000},
        {"RETSEQ", 0, 0x78850000},
        // Lines that name nothing in the table or carry too much.
        {"FOO R1", 0, REFUSED},
        {"", 0, REFUSED},
        {"ADDI R1,R2,R3,R4,R5,R6,R7,R0", 0, REFUSED},
        {"ADDI R1,R2,R3,R4,R5,R6,R7", 0, REFUSED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assemble(c.line, c.address), c.word) << c.line << std::hex << " at " << c.address;
}

TEST(ZephasAssemblerTest, ARefusalSaysWhatStandsInTheWay) {
    const struct {
        const char* line;
        std::uint32_t address;
        const char* why;
    } cases[] = {
        {"LDI 32768,R1", 0, "LDI: operand 1 (32768) must be a signed 16-bit integer, -32768 to 32767"},
        {"ldiu 65535,r1", 0, "ldiu: operand 1 (65535) must be a signed 16-bit integer, -32768 to 32767"},
        {"AND 65536,R0", 0, "AND: operand 1 (65536) must be a 16-bit integer, 0 to 65535 (or -32768 to -1)"},
        {"BU 1000h", 0x9000,
         "BU: operand 1 (1000h) must be a target -32768 to 32767 words from the word after "
         "the branch"},
        {"TRAPU 32", 0, "TRAPU: operand 1 (32) must be a number from 0 to 31"},
        {"BR 1000000h", 0, "BR: operand 1 (1000000h) must be a 24-bit address, 0 to 0FFFFFFh"},
        {"LDF 256.0,R0", 0, "LDF: operand 1 (256.0) must be a short float, -256.0 to 255.94"},
        {"ABSF AR1,R0", 0, "ABSF: operand 1 (AR1) must be one of R0-R7"},
        {"LDI R1,@5", 0, "LDI: operand 2 (@5) must be a register"},
        {"MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R1", 0, "MPYF3 || ADDF3: operand 7 (R1) must be R2 or R3"},
        {"LDI R1", 0, "LDI takes 2 operands, not 1"},
        {"NOP R1,R2", 0, "NOP takes 0 or 1 operands, not 2"},
        {"FOO R1", 0, "FOO is no TMS320C30 instruction"},
        {"", 0, "no instruction"},
        {"LDI *+AR1(300),R0", 0,
         "operand 1 (*+AR1(300)) is no indirect operand (*ARn with a displacement of 0 to 255, IR0 or IR1)"},
        {"LDI R1,XYZ", 0, "operand 2 (XYZ) is no register"},
        {"LDI 1G,R0", 0, "operand 1 (1G) is no number of 32 bits"},
        {"ADDI R1,R2,R3,R4,R5,R6,R7,R0", 0, "more than 7 operands"},
        {"ADDF3 *AR0,R1,R2 | STF R3,*AR1", 0, "a single \"|\" (two instructions are joined by \"||\")"},
    };
    for (const auto& c : cases) {
        std::uint32_t word = 0;
        std::string why;
        EXPECT_FALSE(assembleLine(c.line, c.address, word, &why)) << c.line;
        EXPECT_EQ(why, c.why) << c.line;
    }
}

TEST(ZephasAssemblerTest, SplitsALineIntoNamesAndSevenTokensAtMost) {
    SplitLine line = splitLine("  mpyf3 *AR0++(1) , *AR1,R0||  addf3 R5 ,R6,R2");
    EXPECT_EQ(line.mnemonic, "mpyf3");
    EXPECT_EQ(line.second, "addf3");
    ASSERT_EQ(line.tokens.size(), 7u);
    EXPECT_EQ(line.tokens[3].kind, OperandToken::Separator);
    EXPECT_FALSE(line.tooMany);
    EXPECT_TRUE(splitLine("X 1,2,3,4,5,6,7,8").tooMany);

    struct Case {
        const char* text;
        OperandToken::Kind kind;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"AR3", OperandToken::Register, 11},
        {"ioF", OperandToken::Register, 24},
        {"r7", OperandToken::Register, 7},
        {"@0A5h", OperandToken::Direct, 0xA5},
        {"-12", OperandToken::Integer, 0xFFFFFFF4},
        {"0ABh", OperandToken::Integer, 0xAB},
        {"1.5", OperandToken::Float, 0x3FC00000},
        {"FFh", OperandToken::Invalid, 0},
        {"*AR0++(IR0)B", OperandToken::Indirect, 25u << 11},
        {"1.5.5", OperandToken::Invalid, 0},
        {"@", OperandToken::Invalid, 0},
    };
    for (const Case& c : cases) {
        OperandToken token = classifyOperand(c.text);
        EXPECT_EQ(token.kind, c.kind) << c.text;
        if (c.kind != OperandToken::Invalid) {
            EXPECT_EQ(token.value, c.value) << c.text;
        }
    }
}

// Every text the disassembler prints for a decodable word assembles again to a word of the same text;
// where the text names every bit (no indirect operand, whose unused displacement bits are not printed,
// and no short float, printed to six places) it is the same word.
TEST(ZephasAssemblerTest, PrintedWordsAssembleBackToThemselves) {
    std::mt19937 random(20261215);
    constexpr std::uint32_t ADDRESS = 0x400000;
    int checked = 0, exact = 0;
    for (int tries = 0; tries < 4000000 && checked < 20000; ++tries) {
        std::uint32_t word = random();
        char text[DISASSEMBLY_SIZE];
        if (!disassembleWord(word, ADDRESS, text))
            continue;
        std::string printed = text;
        // Fields outside what an instruction allows print as "??(...)" and "R???", which no line names.
        if (printed.find("??") != std::string::npos)
            continue;
        ++checked;
        std::uint32_t again = 0;
        ASSERT_TRUE(assembleLine(text, ADDRESS, again)) << printed << std::hex << " from " << word;
        char reprinted[DISASSEMBLY_SIZE];
        disassembleWord(again, ADDRESS, reprinted);
        ASSERT_EQ(printed, reprinted) << std::hex << word << " gave " << again;
        if (printed.find('*') == std::string::npos && printed.find('.') == std::string::npos) {
            ASSERT_EQ(again, word) << printed;
            ++exact;
        }
    }
    EXPECT_EQ(checked, 20000);
    EXPECT_GT(exact, 1000);
}
