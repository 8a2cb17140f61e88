// The instruction shapes the unwinder recognises, checked against arm-none-eabi-objdump on every
// instruction of the call-stack test program compiled for Thumb (Cortex-M3) and for ARM.

#include "KivStack/dwarf/ArmCodePatterns.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include "OracleTool.h"

#include "Regex.h"
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Takes objdump's text as the truth and holds four recognisers to it: return, save, restore and
// branch. The test compiles and links one C source under several flag sets, disassembles each
// result, and hands the listing to a checker that reads it line by line. From the mnemonic and
// operands the checker works out what each recogniser must answer for that encoding, refusals
// included. Counts add up per instruction set across the builds, so a run that met too few shapes
// fails at the end.
const std::string source = std::string(KIV_TEST_DATA_DIR) + "/unwind/stack.c";

// Names outside the table need an r followed by digits, so "r4" gives 4; an empty name or another
// first letter gives -1.
int registerNumber(const std::string& name) {
    static const std::map<std::string, int> special = {{"sb", 9},  {"sl", 10}, {"fp", 11}, {"ip", 12},
                                                       {"sp", 13}, {"lr", 14}, {"pc", 15}};
    if (const auto it = special.find(name); it != special.end())
        return it->second;
    return name.size() > 1 && name[0] == 'r' ? std::stoi(name.substr(1)) : -1;
}

// "{r4, r5, lr}" as a bit list; in a Thumb pop the program counter's bit counts as the link register's.
std::uint32_t registerList(const std::string& operands, bool thumbPop) {
    std::uint32_t list = 0;
    static const Regex name(R"([a-z]+[0-9]*)");
    const std::string inside =
        operands.substr(operands.find('{') + 1, operands.find('}') - operands.find('{') - 1);
    for (const RegexMatch& found : regexAll(inside, name)) {
        int r = registerNumber(found.str());
        // A Thumb "{r4, pc}" therefore gives 0x4010, bits 4 and 14, the same list as "{r4, lr}".
        if (thumbPop && r == 15)
            r = 14;
        list |= 1u << r;
    }
    return list;
}

struct Checked {
    int returns = 0, saves = 0, restores = 0, branches = 0, others = 0;
};

void checkListing(const std::string& listing, bool thumb, Checked& checked) {
    // The groups are the address, the first halfword or whole ARM word, the second halfword of a
    // wide Thumb instruction, the mnemonic and the operands. Labels and headings do not match and
    // are skipped.
    static const Regex line(
        R"(^\s*([0-9a-f]+):\t([0-9a-f]{4}|[0-9a-f]{8})( [0-9a-f]{4})?\s*\t(\S+)\t?(.*)$)");
    std::istringstream lines(listing);
    for (std::string text; std::getline(lines, text);) {
        RegexMatch m;
        if (!regexMatch(text, m, line) || m[4] == ".word" || m[4] == ".short")
            continue;
        SCOPED_TRACE(text);
        const auto address = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
        const auto word = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
        const std::string mnemonic = m[4];
        const std::string operands = m[5];
        // For a wide instruction every recogniser has to refuse, since each positive expectation
        // below requires !wide.
        const bool wide = thumb && m[3].matched; // a 32-bit Thumb instruction: its first halfword
        std::uint32_t list = 0, bytes = 0, target = 0;

        const int returned = armcode::returnRegister(word, thumb);
        if (!wide && mnemonic.rfind("bx", 0) == 0) {
            EXPECT_EQ(returned, registerNumber(operands.substr(0, operands.find_first_of(" \t"))));
            ++checked.returns;
        } else {
            EXPECT_EQ(returned, -1);
        }

        // objdump notes "(str" beside a one-register ARM push because its encoding is a single
        // store; the expected list is then 0. The pop check has no such exception.
        const bool pushes = !wide && mnemonic == "push" && operands.find("(str") == std::string::npos;
        EXPECT_EQ(armcode::savedRegisters(word, thumb), pushes ? registerList(operands, false) : 0u);
        checked.saves += pushes;

        const bool restores = armcode::restoredRegisters(word, thumb, list, bytes);
        // Matches both "sp, #8" and "sp, sp, #8"; the amount is group 2 either way.
        static const Regex release(R"(^sp, (sp, )?#(\d+))");
        RegexMatch r;
        if (!wide && mnemonic == "pop") {
            EXPECT_TRUE(restores);
            EXPECT_EQ(list, registerList(operands, thumb));
            EXPECT_EQ(bytes, 4u * static_cast<std::uint32_t>(__builtin_popcount(list)));
            ++checked.restores;
        } else if (!wide && mnemonic == "add" && regexSearch(operands, r, release)) {
            EXPECT_TRUE(restores);
            EXPECT_EQ(list, 0u);
            EXPECT_EQ(bytes, std::stoul(r[2]));
            ++checked.restores;
        } else {
            EXPECT_FALSE(restores);
        }

        const bool branches = armcode::branchTarget(word, thumb, address, target);
        // Thumb takes "b.n" and conditional forms such as "beq.n"; in ARM code only the
        // unconditional "b" counts, so "beq" must be refused.
        const bool expected =
            !wide && (thumb ? regexMatch(mnemonic, Regex(R"(b[a-z]{0,2}\.n)")) : mnemonic == "b");
        EXPECT_EQ(branches, expected);
        if (expected) {
            // stoul stops at the blank before the symbol, so "8010 <main+0x10>" reads as 0x8010.
            EXPECT_EQ(target, std::stoul(operands, nullptr, 16));
            ++checked.branches;
        }
        checked.others += !pushes && !restores && !branches && returned < 0;
    }
}

TEST(ArmCodePatternsOracle, ShapesMatchObjdumpOnThumbAndArmCode) {
    for (const char* tool : {"arm-none-eabi-gcc", "arm-none-eabi-objdump"}) {
        bool ok = false;
        captureOutput({tool, "--version"}, &ok);
        if (!ok)
            KIV_TOOL_MISSING() << tool << " is missing";
    }
    TempFolder folder;
    struct Build {
        std::vector<std::string> flags;
        bool thumb;
    } const builds[] = {
        {{"-mthumb", "-mcpu=cortex-m3", "-O0"}, true}, {{"-mthumb", "-mcpu=cortex-m3", "-O2"}, true},
        {{"-mthumb", "-mcpu=arm7tdmi", "-O2"}, true},  {{"-marm", "-mcpu=arm7tdmi", "-O0"}, false},
        {{"-marm", "-mcpu=arm7tdmi", "-O2"}, false},
    };
    // Indexed by the thumb flag: the two ARM builds add up in element 0, the three Thumb builds in
    // element 1.
    Checked checked[2];
    for (const Build& build : builds) {
        const std::string object = folder.file("code.elf");
        // Linked, so that every branch holds its target.
        std::vector<std::string> argv = {"arm-none-eabi-gcc",
                                         "-nostdlib",
                                         "-nostartfiles",
                                         "-T",
                                         std::string(KIV_TEST_DATA_DIR) + "/unwind/stack.ld",
                                         source,
                                         "-o",
                                         object};
        argv.insert(argv.begin() + 1, build.flags.begin(), build.flags.end());
        bool ok = false;
        captureOutput(argv, &ok);
        // Each build writes the same file name, so going on after a failed one could disassemble
        // the previous build's code.
        ASSERT_TRUE(ok);
        checkListing(captureOutput({"arm-none-eabi-objdump", "-d", object}), build.thumb,
                     checked[build.thumb]);
    }
    for (const Checked& c : checked) {
        EXPECT_GT(c.returns, 2);
        EXPECT_GT(c.saves, 2);
        EXPECT_GT(c.restores, 2);
        EXPECT_GT(c.others, 50);
    }
    EXPECT_GT(checked[1].branches, 0);
}

} // namespace
