// The 80186 target's assembler module against objdump (i8086, Intel syntax): every instruction it
// decodes, with its operands, at a segmented address as the code window hands it over, reads as objdump
// reads the same bytes at the linear address; bytes it does not decode are refused. The module loaded by
// its name from the program folder answers the same.

#include "A186.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "core/OrvAsmDLL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Blanks made single.
std::string single(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST(A186Oracle, EveryDecodedInstructionReadsAsObjdumpReadsIt) {
    // One of each form, with operands that reach forwards and backwards; the segment 0x2001 does not
    // start at a multiple of 64 KB.
    std::vector<std::vector<std::uint8_t>> corpus;
    for (int opcode = 0; opcode < 256; ++opcode) {
        const std::uint8_t first = std::uint8_t(opcode);
        for (const std::vector<std::uint8_t>& rest :
             std::vector<std::vector<std::uint8_t>>{{}, {0x12}, {0xF0}, {0x34, 0x12}, {0x00, 0xFF}}) {
            std::vector<std::uint8_t> bytes{first};
            bytes.insert(bytes.end(), rest.begin(), rest.end());
            char text[a186::A186::TEXT_SIZE];
            if (a186::disassemble186(bytes.data(), bytes.size(), 0x20010100, text, sizeof text) ==
                int(bytes.size()))
                corpus.push_back(bytes);
        }
    }
    ASSERT_GT(corpus.size(), 100u);
    TempFolder temp;
    const std::uint32_t linear = 0x20010 + 0x100;
    for (const std::vector<std::uint8_t>& bytes : corpus) {
        const std::string file = temp.file("one.bin");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        bool ok = false;
        char vma[32];
        std::snprintf(vma, sizeof vma, "--adjust-vma=0x%x", linear);
        const std::string listing =
            captureOutput({"objdump", "-D", "-b", "binary", "-m", "i8086", "-M", "intel", vma, file}, &ok);
        ASSERT_TRUE(ok) << "objdump failed";
        const std::size_t at = listing.find(":\t", listing.rfind("<.data>:"));
        ASSERT_NE(at, std::string::npos) << listing;
        std::string line = listing.substr(at + 2, listing.find('\n', at) - at - 2);
        const std::string listed = single(line.substr(line.find('\t') + 1));
        char text[a186::A186::TEXT_SIZE];
        a186::disassemble186(bytes.data(), bytes.size(), 0x20010100, text, sizeof text);
        EXPECT_EQ(text, listed) << std::hex << int(bytes[0]);
        // The instruction's kind and successors as objdump's line names them: a branch or call goes
        // where its operand says, anything else on to the next instruction.
        std::uint32_t info[6] = {};
        ASSERT_TRUE(a186::instructionInfo186(bytes.data(), bytes.size(), 0x20010100, info)) << listed;
        const std::string mnemonic = listed.substr(0, listed.find(' '));
        const std::uint32_t kind = mnemonic == "call"                        ? 3
                                   : mnemonic[0] == 'j'                      ? 2
                                   : mnemonic == "ret" || mnemonic == "retf" ? 4
                                   : mnemonic.rfind("int", 0) == 0           ? 5
                                                                             : 1;
        const std::uint32_t next = linear + std::uint32_t(bytes.size());
        const std::uint32_t target =
            kind == 2 || kind == 3 ? std::uint32_t(std::stoul(listed.substr(listed.rfind("0x")), nullptr, 16))
                                   : next;
        EXPECT_EQ(std::vector<std::uint32_t>(info, info + 6),
                  (std::vector<std::uint32_t>{kind, std::uint32_t(bytes.size()), kind >= 4 ? 1u : 0u, 0, next,
                                              target}))
            << listed;
    }
    char text[a186::A186::TEXT_SIZE] = "unchanged";
    const std::uint8_t undecoded[3] = {0x0F, 0x00, 0x00};
    EXPECT_EQ(a186::disassemble186(undecoded, 3, 0x100, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    const std::uint8_t cut[1] = {0xB8};
    EXPECT_EQ(a186::disassemble186(cut, 1, 0x100, text, sizeof text), 0) << "an instruction cut short";
}

constexpr std::uint8_t undecodedByte[8] = {0x0F};

TEST(A186Oracle, TheModuleFromTheProgramFolderAnswersTheSame) {
    OrvAsmDLL module("WEX186\\A186", KIV_BIN_DIR);
    ASSERT_TRUE(module.IsLoaded());
    EXPECT_EQ(module.GetUnitSize(), 1);
    EXPECT_EQ(module.GetMaxInstrLength(), 3);
    const std::uint8_t code[8] = {0xB8, 0x34, 0x12};
    char text[a186::A186::TEXT_SIZE] = {};
    EXPECT_EQ(module.Disassemble(code, text, 0x20000012, nullptr), 3);
    EXPECT_STREQ(text, "mov ax,0x1234");
    EXPECT_EQ(module.DisasLength(0xB8, 0), 3);
    EXPECT_EQ(module.DisasLength(0x0F, 0), 1) << "an undecoded byte is passed over alone";
    std::uint32_t info[6] = {};
    const std::uint8_t call[8] = {0xE8, 0x10, 0x00};
    ASSERT_EQ(module.GetInfo(call, 0x20100, info, nullptr), 1);
    EXPECT_EQ(std::vector<std::uint32_t>(info, info + 6),
              (std::vector<std::uint32_t>{3, 3, 0, 0, 0x20103, 0x20113}));
    EXPECT_EQ(module.GetInfo(undecodedByte, 0x20100, info, nullptr), 0);
}

} // namespace
