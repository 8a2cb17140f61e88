// The memory set's listing and assembler over the C30 assembler module Zephas.so, loaded from the program
// folder by export names as the debugger loads it, on a word-addressed big-endian memory whose words were
// assembled by hand from the instruction formats; and the immediates of every instruction that takes one,
// assembled by ASM as GNU as for the TMS320C30 judges them (tools/tic30-binutils.sh builds it).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "MemoryFakes.h"
#include "OracleTool.h"
#include "Regex.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

void storeWords(MemoryRig& rig, std::uint32_t address, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words) {
        const std::uint8_t bytes[] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16),
                                      std::uint8_t(word >> 8), std::uint8_t(word)};
        std::memcpy(rig.memory.at(address++), bytes, sizeof bytes);
    }
}

std::uint32_t wordAt(MemoryRig& rig, std::uint32_t address) {
    const std::vector<std::uint8_t> bytes = rig.memory.bytes(address, 4);
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 |
           bytes[3];
}

// What GNU as makes of one line: the word, and its diagnostic ("Error: ...", "Warning: ...") or nothing.
struct GasVerdict {
    std::uint32_t word = 0;
    std::string message;
};

// One run of GNU as over the lines, read from its listing, which names each line's word and messages; -Z
// lists the lines it refuses as well.
std::vector<GasVerdict> gasVerdicts(const std::vector<std::string>& lines) {
    TempFolder temp;
    std::ofstream source(temp.file("in.s"));
    for (const std::string& line : lines)
        source << '\t' << line << '\n';
    source.close();
    captureOutput({"/usr/local/bin/tic30-coff-as", "-Z", "-al=" + temp.file("in.lst"), "-o",
                   temp.file("in.o"), temp.file("in.s")});
    std::ifstream listing(temp.file("in.lst"));
    std::vector<GasVerdict> verdicts;
    // A line GNU as refuses before it makes a word lists without one, its message only on the terminal.
    const Regex row(R"(^\s*[0-9]+ (\S+ ([0-9A-F]{8}) )?\s*\t)");
    const Regex message(R"(^\*\*\*\*\s+((Error|Warning): .*)$)");
    RegexMatch m;
    for (std::string text; std::getline(listing, text);) {
        if (regexSearch(text, m, row) && m[2].matched)
            verdicts.push_back({static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16)), {}});
        else if (regexSearch(text, m, row))
            verdicts.push_back({0, "Error: no word"});
        else if (regexSearch(text, m, message) && !verdicts.empty() && verdicts.back().message.empty())
            verdicts.back().message = m[1].str();
    }
    return verdicts;
}

} // namespace

TEST(ComParserMemZephas, ListsAndAssemblesC30Code) {
    MemoryRig rig(4, 1);
    ModuleAsm assembler("Zephas.so", KIV_BIN_DIR);
    ASSERT_TRUE(assembler.module.IsLoaded());
    rig.set.asmGate.disconnect();
    rig.set.asmGate.connect(&assembler);
    // LDP 809800h,DP; LDI *+AR3(5),R0; BU back to the first word; a word no instruction has.
    storeWords(rig, 0x9800, {0x08700080, 0x08400305, 0x6A00FFFD, 0xFFFFFFFF});
    EXPECT_EQ(rig.run("L 0x9800 L 3"), row(0x9800, "08700080   LDP      0800000h,DP") +
                                           row(0x9801, "08400305   LDI      *+AR3(5),R0") +
                                           row(0x9802, "6a00fffd   BU       09800h"));

    EXPECT_EQ(rig.run("A 0x9803 \"MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2\""), "");
    EXPECT_EQ(rig.result, 1);
    EXPECT_EQ(rig.memory.bytes(0x9803, 4), (std::vector<std::uint8_t>{0x80, 0x2E, 0x20, 0xC1}));
    // A branch out of the signed 16-bit reach, or an immediate its field cannot hold, is refused with the
    // module's reason, and nothing is written.
    EXPECT_EQ(
        rig.run("A 0x9804 \"BU 1000h\""),
        "ERROR: - cannot assembly!\n  BU: operand 1 (1000h) must be a target -32768 to 32767 words from "
        "the word after the branch\n");
    EXPECT_EQ(
        rig.run("A 0x9804 \"LDI 32768,R1\""),
        "ERROR: - cannot assembly!\n  LDI: operand 1 (32768) must be a signed 16-bit integer, -32768 to "
        "32767\n");
    EXPECT_EQ(rig.memory.bytes(0x9804, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(rig.run("A 0x9804 \"BU 9800h\""), "");
    EXPECT_EQ(rig.run("L 0x9803 L 2"),
              row(0x9803, "802e20c1   MPYF3    *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2") +
                  row(0x9804, "6a00fffb   BU       09800h"));
    rig.set.asmGate.disconnect();
}

// Every instruction with a 16-bit immediate field, and the other immediates (trap numbers, 24-bit addresses
// and data pages), at the edges of their fields. Where GNU as refuses a number, ASM refuses it too and says
// why; where GNU as takes it, ASM writes the same word. Where GNU as only warns that it keeps the low 16 bits
// (a negative number in an unsigned field) ASM takes the number as its two's complement, the same word, but a
// number with bits beyond the field, which GNU as would cut, ASM refuses.
TEST(ComParserMemZephasOracle, ImmediatesAreJudgedAsGnuAsJudgesThem) {
    if (!std::filesystem::exists("/usr/local/bin/tic30-coff-as"))
        KIV_TOOL_MISSING() << "GNU as for tic30-coff (tools/tic30-binutils.sh)";
    struct Line {
        std::string text;
        bool sixteenBits; // a 16-bit immediate field: the rule of the warnings above applies
        std::int64_t value;
    };
    std::vector<Line> lines;
    for (const char* mnemonic : {"ABSI", "ADDC", "ADDI", "ASH",  "CMPI", "FLOAT", "LDI",  "LDIU",  "LDIZ",
                                 "LSH",  "MPYI", "NEGB", "NEGI", "SUBB", "SUBC",  "SUBI", "SUBRB", "SUBRI",
                                 "AND",  "ANDN", "NOT",  "OR",   "TSTB", "XOR",   "RPTS"})
        for (const std::int64_t value : {-32769, -32768, -1, 0, 255, 32767, 32768, 65535, 65536})
            lines.push_back({std::string(mnemonic) + " " + std::to_string(value) +
                                 (std::string(mnemonic) == "RPTS" ? "" : ",R1"),
                             true, value});
    for (const auto& [mnemonic, values] :
         std::vector<std::pair<std::string, std::vector<std::int64_t>>>{{"TRAPU", {-1, 0, 31, 32}},
                                                                        {"LDP", {0, 16777215, 16777216}},
                                                                        {"BR", {0, 16777215, 16777216}},
                                                                        {"CALL", {16777215, 16777216}},
                                                                        {"RPTB", {16777215, 16777216}}})
        for (const std::int64_t value : values)
            lines.push_back(
                {mnemonic + " " + std::to_string(value) + (mnemonic == "LDP" ? ",DP" : ""), false, value});
    std::vector<std::string> texts;
    for (const Line& line : lines)
        texts.push_back(line.text);
    const std::vector<GasVerdict> gas = gasVerdicts(texts);
    ASSERT_EQ(gas.size(), lines.size()) << "GNU as listed another number of lines";

    MemoryRig rig(4, 1);
    ModuleAsm assembler("Zephas.so", KIV_BIN_DIR);
    ASSERT_TRUE(assembler.module.IsLoaded());
    rig.set.asmGate.disconnect();
    rig.set.asmGate.connect(&assembler);
    int refused = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const bool error = gas[i].message.rfind("Error:", 0) == 0;
        const bool cut = gas[i].message.rfind("Warning:", 0) == 0 &&
                         (!line.sixteenBits || line.value < -32768 || line.value > 65535);
        storeWords(rig, 0x9900, {0xDEADBEEF});
        const std::string out = rig.run("A 0x9900 \"" + line.text + "\"");
        if (error || cut) {
            ++refused;
            const std::string operand = "operand 1 (" + std::to_string(line.value) + ") must be ";
            EXPECT_EQ(out.rfind("ERROR: - cannot assembly!\n  ", 0), 0u) << line.text << ": " << out;
            EXPECT_NE(out.find(operand), std::string::npos) << line.text << ": " << out;
            EXPECT_EQ(wordAt(rig, 0x9900), 0xDEADBEEFu) << line.text;
        } else {
            EXPECT_EQ(out, "") << line.text << " (GNU as: " << gas[i].message << ")";
            EXPECT_EQ(wordAt(rig, 0x9900), gas[i].word)
                << line.text << std::hex << ": GNU as " << gas[i].word;
        }
    }
    // The 16-bit immediates GNU as refuses or cuts, and the addresses past 24 bits and trap numbers past 31.
    EXPECT_GT(refused, 60);
    rig.set.asmGate.disconnect();
}
