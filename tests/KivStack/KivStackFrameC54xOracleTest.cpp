// The C54x instruction words that the unwinder's prologue analysis recognises, and the words its tests
// build prologues from, checked against binutils' C54x disassembler.

#include <gtest/gtest.h>

#include "KivStack/KivStackFrameC50.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const objdump = "/usr/local/bin/tic54x-coff-objdump";

// The text objdump gives each word of a flat C54x program, by word address.
std::map<std::uint32_t, std::string> disassemble(const std::vector<std::uint16_t>& words) {
    TempFolder folder;
    const std::string file = folder.file("words.bin");
    {
        std::ofstream out(file, std::ios::binary);
        for (const std::uint16_t word : words) {
            const char bytes[2] = {char(word & 0xFF), char(word >> 8)};
            out.write(bytes, 2);
        }
    }
    std::map<std::uint32_t, std::string> texts;
    std::istringstream lines(captureOutput({objdump, "-b", "binary", "-m", "tic54x", "-D", file}));
    const Regex instruction(R"(^\s*([0-9a-f]+):\s+[0-9a-f]{4}(?:\s[0-9a-f]{4})*\s+(\S.*?)\s*$)");
    for (std::string line; std::getline(lines, line);) {
        RegexMatch match;
        if (regexMatch(line, match, instruction))
            texts[std::uint32_t(std::stoul(match[1], nullptr, 16))] = match[2];
    }
    return texts;
}

bool startsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

TEST(C54xWordsOracle, ThePrologueAnalysisReadsWhatTheDisassemblerDoes) {
    if (!std::filesystem::exists(objdump))
        KIV_TOOL_MISSING() << objdump << " is not installed (tools/tic54x-objdump.sh builds it)";
    using C50 = KivStackFrameC50;
    const struct {
        std::uint16_t word;
        const char* text;       // what the disassembler must begin the word's text with
        std::int32_t allocated; // the frame allocation's signed word count
    } words[] = {
        {0x4A11, "pshm", 0},   {0x4A16, "pshm", 0},   {0x4A17, "pshm", 0},  {0xEEFC, "frame", -4},
        {0xEEFE, "frame", -2}, {0xEEFF, "frame", -1}, {0xEE00, "frame", 0}, {0xEE01, "frame", 1},
        {0xF4E4, "fret", 0},   {0xF495, "nop", 0},
    };
    std::vector<std::uint16_t> program;
    for (const auto& w : words)
        program.push_back(w.word);
    const std::map<std::uint32_t, std::string> texts = disassemble(program);
    ASSERT_EQ(texts.size(), program.size());
    std::uint32_t address = 0;
    for (const auto& w : words) {
        const std::string& text = texts.at(address++);
        SCOPED_TRACE(text);
        EXPECT_TRUE(startsWith(text, w.text));
        EXPECT_EQ((w.word & C50::pushMask) == C50::pushWord, startsWith(text, "psh"));
        const bool allocation = (w.word & C50::allocationMask) == C50::allocationWord;
        EXPECT_EQ(allocation, startsWith(text, "frame"));
        if (allocation) {
            // The operand is the signed count the analysis takes from the low byte.
            RegexMatch operand;
            ASSERT_TRUE(regexSearch(text, operand, Regex(R"((-?[0-9]+)\s*$)")));
            EXPECT_EQ(std::stoi(operand[1]), w.allocated);
            EXPECT_EQ(std::int8_t(w.word & 0xFF), w.allocated);
        }
        EXPECT_EQ(w.word == C50::farReturnWord, startsWith(text, "fret"));
    }
}

} // namespace
