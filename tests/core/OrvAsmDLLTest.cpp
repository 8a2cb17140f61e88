/*
 * Checks the disassembler interface from two sides. BareAsm makes the OrvAsm base usable without a
 * module, which leaves its display parameters, comment text and symbol marks to be tested alone;
 * OrvAsmDLL passes the same interface on to a test library. A comment is built in a fixed order:
 * commentStart, then words and values, then commentFinish, which appends it to the line. Host
 * stands for the program that supplies symbol names during disassembly.
 */
#include "core/OrvAsmDLL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string asmTestlib = KIV_TESTLIB_DIR;

// OrvAsm with nothing of a module behind it, for the base's own behaviour.
class BareAsm : public OrvAsm {
public:
    int Disassemble(const unsigned char*, char*, std::uint32_t, OrvAsmIF*) override { return 0; }
    int DisasLength(std::uint32_t, std::uint32_t) override { return 0; }
    int Assemble(const char*, unsigned char*, std::uint32_t, OrvAsmIF*) override { return 0; }
    int GetInfo(const unsigned char*, std::uint32_t, std::uint32_t*, OrvAsmIF*) override { return 0; }
};

// A host that knows one symbol.
class Host : public OrvAsmIF {
public:
    int SymbolName(std::uint32_t address, char* buffer) override {
        // For an unknown address the answer is 0 and the buffer stays untouched, so just one
        // address gets a label in the disassembly below.
        if (address != 0x809800)
            return 0;
        std::strcpy(buffer, "main");
        return 1;
    }
};

} // namespace

TEST(OrvAsmDLLTest, TheBaseServesItsThreeDisplayParameters) {
    BareAsm assembler;
    IOrvAsm* asmInterface = assembler.asInterface();
    EXPECT_STREQ(asmInterface->InterfaceName(), "IOrvAsm");
    EXPECT_EQ(asmInterface->InterfaceVersion(), 100);
    EXPECT_STREQ(asmInterface->Name(), "OrvAsm");
    EXPECT_EQ(asmInterface->Version(), 100);
    EXPECT_EQ(asmInterface->GetUnitSize(), 1);
    EXPECT_EQ(asmInterface->GetMaxInstrLength(), 1);

    char text[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(asmInterface->ParamCount(), 3);
    const char* names[] = {"CommentPos", "SymDisp", "SymColor"};
    const char* values[] = {"30", "1", "1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(asmInterface->ParamGetName(i, text), 1);
        EXPECT_STREQ(text, names[i]);
        EXPECT_EQ(asmInterface->ParamGetValue(names[i], text), 1);
        EXPECT_STREQ(text, values[i]);
    }
    // Index 3 is one past the last parameter and answers 0, which is how a caller can find the end
    // of the list.
    EXPECT_EQ(asmInterface->ParamGetName(3, text), 0);
    EXPECT_EQ(asmInterface->ParamSet("symcolor", "0"), 1);
    EXPECT_EQ(assembler.symColor(), 0);
    EXPECT_EQ(asmInterface->ParamSet("COMMENTPOS", "12"), 1);
    EXPECT_EQ(assembler.commentPos(), 12);
    EXPECT_EQ(asmInterface->ParamSet("Radix", "16"), 0);
    // The base takes no "@" block: the call answers 0 and SymDisp keeps its 1.
    EXPECT_EQ(asmInterface->ParamSet("@", "SymDisp=0"), 0);
    EXPECT_EQ(assembler.symDisp(), 1);
}

TEST(OrvAsmDLLTest, CommentsAreAddedWhileTheyFitAndPlacedAtTheirColumn) {
    BareAsm assembler;
    assembler.commentStart();
    assembler.commentAddWord("loop");
    // The value goes through the printf-style format and is joined to its name with "=", so 0x2A
    // under "0x%X" becomes "AR0=0x2A".
    assembler.commentAddValue("AR0", "0x%X", 0x2A);
    EXPECT_STREQ(assembler.comment(), "; loop AR0=0x2A");

    // The comment holds 15 characters; a word of 143 would make it 159 + the blank = 160.
    std::string last(144, 'w');
    // 15 characters, a blank and 144 more would come to 160. The word is then left out whole, not
    // cut; one character less gives 159 and is taken.
    assembler.commentAddWord(last.c_str());
    EXPECT_STREQ(assembler.comment(), "; loop AR0=0x2A");
    last.pop_back();
    assembler.commentAddWord(last.c_str());
    EXPECT_EQ(std::strlen(assembler.comment()), 159u);

    struct Row {
        std::size_t length;
        std::size_t commentAt;
    } rows[] = {{10, 30}, {40, 41}, {29, 30}, {30, 31}};
    // With the default column of 30, a text of 10 is padded with 20 blanks. A text that already
    // reaches the column still gets one blank, so 30 leads to 31 and 40 to 41.
    for (const Row& row : rows) {
        BareAsm layout;
        layout.commentStart();
        layout.commentAddWord("x");
        char line[256];
        std::string text(row.length, 'a');
        std::strcpy(line, text.c_str());
        layout.commentFinish(line, sizeof line);
        EXPECT_EQ(std::string(line), text + std::string(row.commentAt - row.length, ' ') + "; x")
            << row.length;
    }

    // A bare ";" is not written, nor anything when comments are off.
    BareAsm empty;
    empty.commentStart();
    char line[64] = "LDI R0,R1";
    empty.commentFinish(line, sizeof line);
    EXPECT_STREQ(line, "LDI R0,R1");
    BareAsm off;
    // Column 0 switches comments off, and then not even the leading ";" is built.
    off.ParamSet("CommentPos", "0");
    off.commentStart();
    off.commentAddWord("x");
    EXPECT_STREQ(off.comment(), "");
}

TEST(OrvAsmDLLTest, SymbolsAreMarkedForColourWhenAsked) {
    BareAsm assembler;
    char out[32];
    // Eight bytes: two in front of the name, its four letters and two behind it.
    EXPECT_EQ(assembler.symbolMark(out, sizeof out, 5, "main"), 8);
    // Both strings are built with an explicit length, so no terminator is relied on. The escape
    // \x05 ends only because "m" is no hex digit; a name starting with a to f would be swallowed
    // by it.
    EXPECT_EQ(std::string(out, 8), std::string("\x7F\x05main\x7F\x80", 8));
    assembler.ParamSet("SymColor", "0");
    EXPECT_EQ(assembler.symbolMark(out, sizeof out, 5, "main"), 4);
    EXPECT_STREQ(out, "main");
}

TEST(OrvAsmDLLTest, TheClientCallsTheModulesExportsWithItsInstance) {
    OrvAsmDLL assembler("testmod_asm.dll", asmTestlib.c_str());
    ASSERT_TRUE(assembler.IsLoaded());
    IOrvAsm* asmInterface = assembler.asInterface();
    EXPECT_STREQ(asmInterface->InterfaceName(), "IOrvAsm");
    EXPECT_STREQ(asmInterface->Name(), "TestAsm");
    EXPECT_EQ(asmInterface->Version(), 3);
    EXPECT_EQ(asmInterface->GetUnitSize(), 4);
    EXPECT_EQ(asmInterface->GetMaxInstrLength(), 2);
    // One parameter, not the three of the base: the answers come from the module.
    EXPECT_EQ(asmInterface->ParamCount(), 1);
    char text[ORV_TEXT_BUFFER_SIZE] = {};
    EXPECT_EQ(asmInterface->ParamSet("Mode", "vc33"), 1);
    EXPECT_EQ(asmInterface->ParamGetValue("Mode", text), 1);
    EXPECT_STREQ(text, "vc33");

    // The bytes are read lowest first, so 01 00 80 08 becomes the word 08800001. Disassemble
    // answers 1, in units of the four bytes GetUnitSize reports, while Assemble below answers 4
    // for one word.
    const unsigned char code[4] = {0x01, 0x00, 0x80, 0x08};
    Host host;
    EXPECT_EQ(asmInterface->Disassemble(code, text, 0x809800, &host), 1);
    EXPECT_STREQ(text, "main: WORD 08800001");
    EXPECT_EQ(asmInterface->Disassemble(code, text, 0x809801, &host), 1);
    EXPECT_STREQ(text, "WORD 08800001");
    unsigned char assembled[4] = {};
    // Assembling stores the lowest byte first as well: 0x78 at index 0 and 0x12 at index 3.
    EXPECT_EQ(asmInterface->Assemble("WORD 0x12345678", assembled, 0x809800, &host), 4);
    EXPECT_EQ(assembled[0], 0x78);
    EXPECT_EQ(assembled[3], 0x12);

    // What the module does not export answers 0, and the rest still works.
    std::uint32_t info[6] = {};
    EXPECT_EQ(asmInterface->GetInfo(code, 0x809800, info, &host), 0);
    EXPECT_EQ(assembler.LinkAttach("ComLow", nullptr), 0);
    EXPECT_EQ(assembler.LinkGetName(0), nullptr);
    EXPECT_EQ(asmInterface->AcquireInterface("IOrvAsm"), nullptr);
    // A null host is allowed; the code is then disassembled without asking for a symbol.
    EXPECT_EQ(asmInterface->Disassemble(code, text, 0, nullptr), 1);

    // The client object outlives its library: after unloading, calls answer 0 or null instead of
    // reaching into it.
    assembler.UnloadDLL();
    EXPECT_EQ(asmInterface->Disassemble(code, text, 0, nullptr), 0);
    EXPECT_EQ(asmInterface->Name(), nullptr);
}

TEST(OrvAsmDLLTest, AMissingModuleLeavesEveryMethodAtZero) {
    OrvAsmDLL assembler("testmod_nowhere.dll", asmTestlib.c_str());
    EXPECT_FALSE(assembler.IsLoaded());
    EXPECT_EQ(assembler.GetUnitSize(), 0);
    EXPECT_EQ(assembler.ParamCount(), 0);
    // The text is filled beforehand to show that a call without a module leaves the caller's
    // buffer alone.
    unsigned char code[4] = {};
    char text[64] = "kept";
    EXPECT_EQ(assembler.Disassemble(code, text, 0, nullptr), 0);
    EXPECT_STREQ(text, "kept");
}

TEST(OrvAsmDLLTest, ViewsOnSeveralThreadsTakeTurnsInTheModule) {
    OrvAsmDLL assembler("testmod_asm.dll", asmTestlib.c_str());
    ASSERT_TRUE(assembler.IsLoaded());
    std::vector<std::thread> views;
    std::vector<int> done(4, 0);
    for (int v = 0; v < 4; ++v) {
        // The thread number is captured by value because the loop goes on changing it. Each thread
        // adds only to its own element of a vector that is already at full size, so the counts
        // need no lock.
        views.emplace_back([&, v] {
            const unsigned char code[4] = {static_cast<unsigned char>(v), 0, 0, 0};
            char text[64];
            for (int i = 0; i < 25; ++i)
                done[static_cast<std::size_t>(v)] += assembler.Disassemble(code, text, 0, nullptr);
        });
    }
    // All threads must have ended before the counts are read and before the assembler they refer
    // to goes away. Each made 25 calls answering 1, hence 25 apiece.
    for (std::thread& view : views)
        view.join();
    EXPECT_EQ(done, (std::vector<int>{25, 25, 25, 25}));
    EXPECT_EQ(assembler.DisasLength(0, 0), 1);
}
