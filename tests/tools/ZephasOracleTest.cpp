// The C30 assembler module against GNU as and objdump for the TMS320C30 (tools/tic30-binutils.sh builds
// them): the words of a line corpus, and random words, which objdump must name as the module does and
// whose printed text GNU as must assemble to the word the module assembles from it. Where the two
// readings differ on purpose, the row says so.

#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "tools/Zephas/C30Assembler.h"
#include "tools/Zephas/C30Disassembler.h"

#include <gtest/gtest.h>

#include "Regex.h"
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

using namespace zephas;

namespace {

const std::string AS = "/usr/local/bin/tic30-coff-as";
const std::string OBJDUMP = "/usr/local/bin/tic30-coff-objdump";

bool toolsPresent() {
    return std::filesystem::exists(AS) && std::filesystem::exists(OBJDUMP);
}

// GNU as wants the second instruction of a pair on a line of its own.
std::string gasSyntax(const std::string& line) {
    std::string text = line;
    auto bars = text.find("||");
    if (bars != std::string::npos)
        text = text.substr(0, bars) + "\n\t" + text.substr(bars);
    // GNU as reads no "h" suffix: hexadecimal numbers go over as decimal.
    Regex hex(R"(\b0([0-9A-F]+)h\b)");
    std::string out;
    std::size_t last = 0;
    for (const RegexMatch& found : regexAll(text, hex)) {
        out += text.substr(last, found.position() - last);
        out += std::to_string(std::stoul(found[1].str(), nullptr, 16));
        last = found.position() + found.length();
    }
    return out + text.substr(last);
}

struct Listing {
    std::uint32_t word = 0;
    std::string mnemonic; // with the second one after " || " for a pair
};

// Assembles the lines with GNU as and lists the words objdump finds, one per 32-bit word.
std::vector<Listing> gasWords(const TempFolder& temp, const std::vector<std::string>& lines, bool* ok) {
    std::ofstream source(temp.file("in.s"));
    for (const std::string& line : lines)
        source << '\t' << line << '\n';
    source.close();
    std::vector<Listing> words;
    *ok = false;
    captureOutput({AS, temp.file("in.s"), "-o", temp.file("in.o")}, ok);
    if (!*ok)
        return words;
    std::string dump = captureOutput({OBJDUMP, "-d", temp.file("in.o")}, ok);
    std::istringstream in(dump);
    std::string row;
    Regex instruction(
        R"(^\s*[0-9a-f]+:\t([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2}) \t\s*(\S*))");
    Regex second(R"(^\t+\|\| (\S+))");
    RegexMatch m;
    while (std::getline(in, row)) {
        if (regexSearch(row, m, instruction)) {
            Listing listing;
            for (int i = 1; i <= 4; ++i)
                listing.word =
                    listing.word << 8 | static_cast<std::uint32_t>(std::stoul(m[i].str(), nullptr, 16));
            listing.mnemonic = m[5].str();
            words.push_back(listing);
        } else if (regexSearch(row, m, second) && !words.empty()) {
            words.back().mnemonic += " || " + m[1].str();
        }
    }
    return words;
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(ZephasOracle, LinesAssembleAsGnuAsAssemblesThem) {
    if (!toolsPresent())
        KIV_TOOL_MISSING() << "GNU as and objdump for tic30-coff (tools/tic30-binutils.sh)";
    struct Case {
        const char* line;
        const char* gas = nullptr; // GNU as's spelling where it differs
    };
    // The branches come first, at word addresses 0 to 4: GNU as reads their number as the displacement,
    // the module as the target (target - address - 1, or - 3 for delayed forms).
    const Case cases[] = {
        {"BU 0x1001", "BU 4096"},
        {"BUD 0x1004", "BUD 4096"},
        {"DBNZ AR3,0x10", "DBNZ AR3,13"},
        {"CALLNE 0x10", "CALLNE 12"},
        {"BLTD 0x20", "BLTD 25"},
        {"ADDI R1,R2"},
        {"ADDI 5,R2"},
        {"ADDI -32768,R2"},
        {"AND 65535,R0"},
        {"ADDI3 R1,R2,R3"},
        {"ADDI3 *AR0,R2,R3"},
        {"ADDI3 R1,*AR1,R3"},
        {"ADDI3 *AR0,*AR1,R2"},
        {"CMPI3 R1,R2"},
        {"TSTB3 *AR0,R1"},
        {"AND3 R1,R2,R3"},
        {"ADDF3 *AR0,R1,R2 || STF R3,*AR1"},
        {"SUBF3 R1,*AR0,R2 || STF R3,*AR1"},
        {"ASH3 R1,*AR0,R2 || STI R3,*AR1"},
        {"SUBI3 R1,*AR0,R2 || STI R3,*AR1"},
        {"MPYI3 *AR2,R1,R0 || STI R3,*AR1"},
        {"STF R2,*AR0 || STF R1,*AR1"},
        {"STI R1,*AR0 || STI R2,*AR1"},
        {"ABSF *AR0,R1 || STF R2,*AR1"},
        {"NOT *AR0,R1 || STI R2,*AR1"},
        {"LDF *AR0,R1 || STF R2,*AR1"},
        {"MPYF3 *AR0++(1),*AR1,R0 || ADDF3 R5,R6,R2"},
        {"MPYF3 R1,R2,R0 || SUBF3 *AR0,*AR1,R3"},
        {"LDP 0x809800,DP"},
        {"LDI @0x809800,R0"},
        {"TRAPU 31"},
        {"TRAPNZ 5"},
        {"RPTS 10"},
        {"LDF 1.5,R0"},
        {"LDF 0.0,R0"},
        {"LDFU 1.5,R2"},
        {"LDFEQ R1,R2"},
        {"LDIZ 5,R2"},
        {"NOP"},
        {"ROL R3"},
        {"CALL 0x123456"},
        {"BR 0x123456"},
        {"RPTB 0x1234"},
        {"CALLNE R3"},
        {"BU R3"},
        {"BZD R2"},
        {"DBU AR0,R5"},
        {"LDI *AR2++(10)%,R0"},
        {"LDI *AR0++(IR0)B,R0"},
        {"LDI *+AR3(5),R0"},
        {"LDI *-AR1(IR0),R0"},
        {"LDI *AR5,R0"},
        {"LDI *--AR7(255),R0"},
        {"IACK *AR1"},
        {"LOPOWER"},
        {"IDLE"},
        {"IDLE2"},
        {"MAXSPEED"},
        {"SIGI"},
        {"SWI"},
        {"STI R0,*AR0"},
        {"STII R1,@0x12"},
        {"LDFI *AR0,R1"},
        {"POP R3"},
        {"PUSHF R3"},
        {"RETSEQ"},
        {"RETINZ"},
        {"NORM R1,R2"},
        {"FIX R1,AR2"},
        {"FLOAT AR1,R2"},
        {"LDE R1,R2"},
        {"SUBRB 5,R1"},
        {"NEGB R1,R2"},
    };
    TempFolder temp;
    std::vector<std::string> gasLines;
    for (const Case& c : cases)
        gasLines.push_back(gasSyntax(c.gas ? c.gas : c.line));
    bool ok = false;
    std::vector<Listing> words = gasWords(temp, gasLines, &ok);
    ASSERT_TRUE(ok) << "GNU as refused a line of the corpus";
    ASSERT_EQ(words.size(), std::size(cases));
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t ours = 0;
        ASSERT_TRUE(assembleLine(cases[i].line, static_cast<std::uint32_t>(i), ours)) << cases[i].line;
        EXPECT_EQ(ours, words[i].word)
            << cases[i].line << std::hex << ": ours " << ours << ", GNU as " << words[i].word;
    }
}

// Known differences, each pinned to both tools' words so a change on either side shows.
TEST(ZephasOracle, KnownDifferencesFromGnuAs) {
    if (!toolsPresent())
        KIV_TOOL_MISSING() << "GNU as and objdump for tic30-coff (tools/tic30-binutils.sh)";
    struct Case {
        const char* line;
        std::uint32_t ours;
        std::uint32_t gas;
        const char* why;
    };
    const Case cases[] = {
        // The first load of the pair writes the register in bits 21-19, as the parallel load format
        // has it; GNU as puts it in bits 24-22.
        {"LDF *AR0,R1 || LDF *AR1,R3", 0xC4C8C1C0, 0xC458C1C0, "the pair's destinations"},
        {"LDI *AR0,R1 || LDI *AR1,R3", 0xC6C8C1C0, 0xC658C1C0, "the pair's destinations"},
        // -1.0 is -2.0 times 2 to the -1; GNU as writes the exponent 7, which is -256.0.
        {"LDF -1.0,R0", 0x0760F800, 0x07607800, "negative short floats"},
        // 0.5 is 1.0 times 2 to the -1; GNU as writes the largest short float for every value below 1.0.
        {"LDF 0.5,R0", 0x0760F000, 0x076077FF, "short floats below 1.0"},
        // An integer instruction takes a short float in its immediate field when it is written as one;
        // GNU as rounds it to an integer.
        {"ADDI 1.5,R2", 0x02620400, 0x02620001, "a short float for an integer immediate"},
    };
    TempFolder temp;
    for (const Case& c : cases) {
        std::uint32_t ours = 0;
        ASSERT_TRUE(assembleLine(c.line, 0, ours)) << c.line;
        EXPECT_EQ(ours, c.ours) << c.line;
        bool ok = false;
        std::vector<Listing> words = gasWords(temp, {gasSyntax(c.line)}, &ok);
        ASSERT_TRUE(ok && words.size() == 1) << c.line;
        EXPECT_EQ(words[0].word, c.gas) << c.line << " (" << c.why << ")";
    }
}

// Random words that decode: objdump names the same instruction, and GNU as assembles the module's text
// to the word the module assembles from it.
TEST(ZephasOracle, RandomWordsReadAsObjdumpReadsThem) {
    if (!toolsPresent())
        KIV_TOOL_MISSING() << "GNU as and objdump for tic30-coff (tools/tic30-binutils.sh)";
    std::mt19937 random(31);
    std::vector<std::uint32_t> words;
    std::vector<std::string> texts;
    while (words.size() < 1500) {
        std::uint32_t word = random();
        Decoded decoded = decodeWord(word);
        if (!decoded)
            continue;
        char text[DISASSEMBLY_SIZE];
        disassembleWord(word, 0, text);
        std::string printed = text;
        bool skip = printed.find("??") != std::string::npos;
        for (const OperandField& field : decoded.leaf->operands) {
            // The PC-relative forms are compared in the corpus, where the displacement is written out.
            skip =
                skip || field.kind == OperandKind::PcRelative || field.kind == OperandKind::DelayedPcRelative;
            // Negative short floats and those below 1.0 (a negative exponent): see the known differences.
            skip = skip || (field.kind == OperandKind::ShortFloat && (field.extract(word) & 0x8800));
        }
        const std::string pair = decoded.row->mnemonic + "|" + decoded.row->second;
        skip = skip || pair == "LDF|LDF" || pair == "LDI|LDI";
        if (skip)
            continue;
        words.push_back(word);
        texts.push_back(printed);
    }

    TempFolder temp;
    std::vector<std::string> dataLines;
    for (std::uint32_t word : words) {
        char line[32];
        std::snprintf(line, sizeof line, ".int 0x%08X", word);
        dataLines.push_back(line);
    }
    bool ok = false;
    std::vector<Listing> dumped = gasWords(temp, dataLines, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(dumped.size(), words.size());
    // objdump leaves the condition "U" out of the unconditional names.
    const std::map<std::string, std::string> unconditional = {
        {"bu", "b"},       {"bud", "bd"},     {"callu", "call"}, {"dbu", "db"}, {"dbud", "dbd"},
        {"trapu", "trap"}, {"retsu", "rets"}, {"retiu", "reti"}, {"ldp", "ldp"}};
    int named = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        Decoded decoded = decodeWord(words[i]);
        std::string ours = lower(decoded.row->mnemonic);
        if (auto it = unconditional.find(ours); it != unconditional.end())
            ours = it->second;
        if (!decoded.row->second.empty())
            ours += " || " + lower(decoded.row->second);
        EXPECT_EQ(ours, dumped[i].mnemonic) << std::hex << words[i] << ": " << texts[i];
        named += ours == dumped[i].mnemonic;
    }
    EXPECT_EQ(named, static_cast<int>(words.size()));

    for (std::size_t first = 0; first < texts.size(); first += 20) {
        std::vector<std::string> chunk;
        for (std::size_t i = first; i < texts.size() && i < first + 20; ++i)
            chunk.push_back(gasSyntax(texts[i]));
        std::vector<Listing> assembled = gasWords(temp, chunk, &ok);
        // GNU as now and then leaves a pair unjoined deep in a file (a word too many); such a chunk goes
        // over line by line.
        if (ok && assembled.size() != chunk.size()) {
            assembled.clear();
            for (const std::string& line : chunk) {
                std::vector<Listing> one = gasWords(temp, {line}, &ok);
                if (!ok || one.size() != 1)
                    break;
                assembled.push_back(one[0]);
            }
        }
        ASSERT_TRUE(ok) << "GNU as refused a text the module printed, one of:\n"
                        << ::testing::PrintToString(chunk);
        ASSERT_EQ(assembled.size(), chunk.size());
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const std::string& text = texts[first + i];
            std::uint32_t ours = 0;
            ASSERT_TRUE(assembleLine(text.c_str(), 0, ours)) << text;
            EXPECT_EQ(assembled[i].word, ours) << text << std::hex << " from " << words[first + i];
        }
    }
}
