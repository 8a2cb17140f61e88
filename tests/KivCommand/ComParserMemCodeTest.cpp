// The memory set's disassembly listing with its window and refills, the assembler line by line and in
// one statement, and the choice of the assembler.

#include <gtest/gtest.h>

#include <algorithm>

#include "ArmTarget.h"
#include "MemoryFakes.h"
#include "ProgramLogCapture.h"

namespace {

// A listing line of the table assembler: bytes, the blanks of the bytes short of three, the text.
std::string listed(std::uint32_t address, const std::vector<std::uint8_t>& code, const std::string& text) {
    std::string rest;
    char hex[8];
    for (std::uint8_t byte : code) {
        // Two digits, a blank and the terminator take four of the eight characters.
        std::snprintf(hex, sizeof hex, "%02x ", byte);
        rest += hex;
    }
    // Pads to three bytes of three characters each, so the text column lines up: a NOP has one
    // byte and gets six blanks more.
    for (std::size_t i = code.size(); i < 3; ++i)
        rest += "   ";
    return row(address, rest + "  " + text);
}

std::string prompt(std::uint32_t address) {
    char text[32];
    // The escape codes switch reverse video on and off around the address. With eight digits the
    // text is 25 characters, which fits the buffer with its terminator.
    std::snprintf(text, sizeof text, "\033[7m[0x%08X]: \033[27m  ", address);
    return text;
}

// 0: NOP, 1: LD #55, 3: JMP 1234, 6: no instruction, then NOPs.
void program(MemoryRig& rig) {
    // Filling with 1 makes every address outside the short program a NOP, so a listing can run on
    // past it.
    std::fill(rig.memory.memory.begin(), rig.memory.memory.end(), 1);
    const std::uint8_t code[] = {1, 2, 0x55, 3, 0x34, 0x12, 0xFF};
    std::memcpy(rig.memory.at(0), code, sizeof code);
}

TEST(ComParserMemListing, ListsTenFromZeroAndGoesOn) {
    MemoryRig rig(1, 0);
    program(rig);
    std::string expected = listed(0, {1}, "NOP") + listed(1, {2, 0x55}, "LD #55") +
                           listed(3, {3, 0x34, 0x12}, "JMP 1234") + listed(6, {0xFF}, "???");
    // Four lines are built above, and addresses 7 to 12 add six, which makes the default of ten.
    for (std::uint32_t a = 7; a < 13; ++a)
        expected += listed(a, {1}, "NOP");
    EXPECT_EQ(rig.run("L"), expected);
    EXPECT_EQ(rig.result, 1);
    EXPECT_EQ(rig.dispAddr().value, 13u);
    EXPECT_EQ(rig.run("L 3 L 1"), listed(3, {3, 0x34, 0x12}, "JMP 1234"));
    // The listing of one instruction at 3 left the remembered address at 6, so this command
    // without an address starts there. The unknown byte counts as one unit, and the next line is
    // at 7.
    EXPECT_EQ(rig.run("LDIS"), std::string(listed(6, {0xFF}, "???")) + listed(7, {1}, "NOP") +
                                   listed(8, {1}, "NOP") + listed(9, {1}, "NOP") + listed(10, {1}, "NOP") +
                                   listed(11, {1}, "NOP") + listed(12, {1}, "NOP") + listed(13, {1}, "NOP") +
                                   listed(14, {1}, "NOP") + listed(15, {1}, "NOP"));
}

TEST(ComParserMemListing, AListingByAddressIncludesTheInstructionAtTheEnd) {
    MemoryRig rig(1, 0);
    program(rig);
    // The end address is where the last instruction may start, not where its bytes must end: JMP
    // starts at 3 and takes 3 to 5, so the next address is 6.
    EXPECT_EQ(rig.run("L 0 TO 3"), listed(0, {1}, "NOP") + listed(1, {2, 0x55}, "LD #55") +
                                       listed(3, {3, 0x34, 0x12}, "JMP 1234"));
    EXPECT_EQ(rig.dispAddr().value, 6u);
    // What was read reaches at most seven units past the end.
    for (const auto& read : rig.memory.take('r'))
        EXPECT_LE(read.address + read.count, 3u + 7 + 1);
    EXPECT_EQ(rig.run("L 0 TO 0"), listed(0, {1}, "NOP"));
}

TEST(ComParserMemListing, ACountCrossingTheWindowListsExactlyThatMany) {
    MemoryRig rig(1, 0);
    for (std::uint32_t a = 0; a < 0x1000; a += 2) {
        rig.memory.memory[a] = 2;
        // The operand is the instruction's number cut to a byte, so a skipped or repeated line
        // would show: address 510 gives FF, 512 wraps to 00, and 598 is number 299, or 0x12B,
        // giving 2B.
        rig.memory.memory[a + 1] = static_cast<std::uint8_t>(a / 2);
    }
    const std::string text = rig.run("L 0 L 300");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 300);
    EXPECT_NE(text.find(listed(510, {2, 0xFF}, "LD #FF")), std::string::npos);
    EXPECT_NE(text.find(listed(512, {2, 0x00}, "LD #00")), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - listed(598, {2, 0x2B}, "LD #2B").size()),
              listed(598, {2, 0x2B}, "LD #2B"));
    EXPECT_EQ(rig.dispAddr().value, 600u);
    const auto reads = rig.memory.take('r');
    // More than one read proves that the listing had to refill its window on the way.
    ASSERT_GE(reads.size(), 2u);
    for (const auto& read : reads)
        EXPECT_LE(read.address + read.count, 7u * 300 + 7);
}

TEST(ComParserMemListing, FailuresAndABreak) {
    ProgramLogCapture log;
    MemoryRig rig(1, 0);
    program(rig);
    EXPECT_EQ(rig.run("L 0x10000"), "ERROR: Address out of range, expected range: 0x0 - 0xffff\n");
    EXPECT_EQ(rig.run("L 0 L 0"), "ERROR: Incorrect length 0\n");
    rig.memory.unreadable = 0x20;
    EXPECT_EQ(rig.run("L 0x20"), "ERROR: Cannot read memory\n");
    EXPECT_EQ(rig.result, -1);
    // The start address is remembered even though nothing could be listed from it.
    EXPECT_EQ(rig.dispAddr().value, 0x20u);

    LinesInput input;
    input.breakAfter = 2;
    // Three lines still come out with the break set at 2, and the remembered address lies right
    // behind the last one printed, so a later listing leaves no gap.
    EXPECT_EQ(rig.run("L 0", &input), listed(0, {1}, "NOP") + listed(1, {2, 0x55}, "LD #55") +
                                          listed(3, {3, 0x34, 0x12}, "JMP 1234"));
    EXPECT_EQ(rig.dispAddr().value, 6u);

    rig.set.asmGate.disconnect();
    EXPECT_EQ(rig.run("L 0"), "ERROR: Cannot do disassembly in this configuration\n");
    EXPECT_TRUE(log.contains("No asmServer available"));
    rig.code.dataSrc().disconnect();
    // The assembler is still disconnected too, so this message shows that memory access is checked
    // first.
    EXPECT_EQ(rig.run("L 0"), "ERROR: Cannot access memory\n");
}

TEST(ComParserMemListing, WordsOfAWordAddressedMemoryThroughTheAssemblerModule) {
    MemoryRig rig(4, 1);
    // The test assembler module: whole 32-bit words, "WORD xxxxxxxx".
    ModuleAsm module("testmod_asm.dll", KIV_TESTLIB_DIR);
    ASSERT_TRUE(module.module.IsLoaded());
    rig.set.asmGate.disconnect();
    rig.set.asmGate.connect(&module);
    const std::uint8_t code[] = {0x08, 0x20, 0x00, 0x01, 0x0F, 0xAC, 0x00, 0x00};
    std::memcpy(rig.memory.at(0x809800 & 0xFFFF), code, sizeof code);
    // Big-endian words are turned before the module reads them least significant byte first.
    EXPECT_EQ(rig.run("L 0x9800 L 2"), row(0x9800, "08200001            WORD 08200001") +
                                           row(0x9801, "0fac0000            WORD 0fac0000"));
    // The module is declared after the rig and destroyed before it, so the gate must let go of it
    // first.
    rig.set.asmGate.disconnect();
}

TEST(ComParserMemListing, TheLookAheadStopsAtTheHighestAddress) {
    MemoryRig rig(1, 0, 0, 0xFFFF);
    std::fill(rig.memory.memory.begin(), rig.memory.memory.end(), 1);
    rig.memory.memory[0xFFFF] = 2;
    // Five instructions are asked for but only three fit. The opcode 2 at 0xFFFF lacks its operand
    // byte, so it is listed as one unknown byte instead of being read past the end.
    EXPECT_EQ(rig.run("L 0xFFFD L 5"),
              listed(0xFFFD, {1}, "NOP") + listed(0xFFFE, {1}, "NOP") + listed(0xFFFF, {2}, "???"));
    EXPECT_EQ(rig.result, 1);
    // Only lengths are compared, so address 0 can stand in for the real ones: 15 NOPs from 0xFFF0
    // and the unknown byte.
    EXPECT_EQ(rig.run("L 0xFFF0 TO 0xFFFF").size(),
              15 * listed(0, {1}, "NOP").size() + listed(0, {2}, "???").size());
}

TEST(ComParserMemListing, CodeUnitsFollowTheInstructionSetMode) {
    MemoryRig rig(1, 0);
    ArmTarget target("Mem.target");
    ArmLengthAsm arm("Mem.arm", target);
    rig.set.targetGate.connect(&target);
    rig.set.asmGate.disconnect();
    rig.set.asmGate.connect(&arm);
    const std::uint8_t code[] = {0x01, 0x00, 0xA0, 0xE3, 0x00, 0xF0, 0x00, 0xF8};
    std::memcpy(rig.memory.at(0x100), code, sizeof code);
    // Automatic selection is off: the listing takes the server's own units.
    EXPECT_EQ(rig.run("L 0x100 L 1"), row(0x100, "01 00 a0 e3   arm e3a00001"));
    EXPECT_EQ(rig.run("ASM SELECT auto"), "Auto ARM - 32-bit instructions\n");
    // With automatic selection on, the bytes 01 00 a0 e3 are shown as one 32-bit unit, lowest byte
    // first: e3a00001.
    EXPECT_EQ(rig.run("L 0x100 L 2"),
              row(0x100, "e3a00001   arm e3a00001") + row(0x104, "f800f000   arm f800f000"));
    // The mode is changed on the target alone, without another ASM SELECT. The same bytes now
    // split into 16-bit units, and the last instruction takes two of them, f000 and f800.
    target.mode = 2;
    EXPECT_EQ(rig.run("L 0x100 L 3"), row(0x100, "0001        thumb 0001") +
                                          row(0x102, "e3a0        thumb e3a0") +
                                          row(0x104, "f000 f800   thumb32 f000"));
    // Target and assembler are destroyed before the rig, so both gates are released here.
    rig.set.asmGate.disconnect();
    rig.set.targetGate.disconnect();
}

TEST(ComParserMemAssembler, LineByLineWithDirectives) {
    MemoryRig rig(1, 0);
    // LOOP becomes 0x101, the address after the first NOP. NEXT is set at 0x106 and so becomes
    // 0x10A. LOOP is later set again at 0x202 as *-2, which gives 0x200. The lone dot ends the
    // input, so the NOP behind it is not assembled.
    LinesInput input({"NOP", "   ; a comment", ".equ LOOP *", "LD #12 ; load", "JMP LOOP", "JMP LOOPX",
                      ".equ NEXT *+4", "JMP NEXT", ".equ BAD *x", ".equ", ".org bogus", ".foo", ".org 0x200",
                      "LD #LOOP", ".equ LOOP *-2", "JMP LOOP", "  .  ", "NOP"});
    const std::string out = rig.run("A 0x100", &input);
    EXPECT_EQ(rig.result, 1);
    // Symbols are replaced only as whole words, so LOOPX reaches the assembler untouched. The
    // comment is cut at the semicolon, but the blank before it stays in "LD #12 ".
    EXPECT_EQ(rig.assembler.statements, (std::vector<std::string>{"NOP", "LD #12 ", "JMP 0x101", "JMP LOOPX",
                                                                  "JMP 0x10a", "LD #0x101", "JMP 0x200"}));
    EXPECT_EQ(rig.memory.bytes(0x100, 9), (std::vector<std::uint8_t>{1, 2, 0x12, 3, 1, 1, 3, 0x0A, 1}));
    EXPECT_EQ(rig.memory.bytes(0x200, 5), (std::vector<std::uint8_t>{2, 1, 3, 0, 2}));
    // A line that yields no code, be it a comment, a directive or an error, repeats the prompt at
    // the same address. Only code and a valid .org move it.
    EXPECT_EQ(out, prompt(0x100) + prompt(0x101) + prompt(0x101) + prompt(0x101) + prompt(0x103) +
                       prompt(0x106) + "ERROR: - cannot assembly!\n  no such instruction\n" + prompt(0x106) +
                       prompt(0x106) + prompt(0x109) +
                       "ERROR: only * *+ or *- are allowed in .equ directive\n" + prompt(0x109) +
                       "ERROR: bad .equ directive\n" + prompt(0x109) +
                       "ERROR: bad address in .org bogus directive\n" + prompt(0x109) +
                       "ERROR: - wrong directive .foo\n" + prompt(0x109) + prompt(0x200) + prompt(0x202) +
                       prompt(0x202) + prompt(0x205));
    EXPECT_EQ(rig.dispAddr(), (CpuAddress{0x205, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT}));

    // Without an address it goes on from there; an empty line ends it.
    LinesInput more({"NOP", ""});
    EXPECT_EQ(rig.run("A", &more), prompt(0x205) + prompt(0x206));
    EXPECT_EQ(rig.dispAddr().value, 0x206u);
}

TEST(ComParserMemAssembler, AGrownLineIsPassedWhole) {
    MemoryRig rig(1, 0);
    std::string statement = "LD #V";
    // Stops at 197 characters, so the typed line is below 200 while its 97 symbols of ten
    // characters each grow it to 1070.
    while (statement.size() < 196)
        statement += " V";
    LinesInput input({".equ V 0x12345678", statement});
    rig.run("A 0x100", &input);
    std::string grown = "LD #0x12345678";
    for (std::size_t i = 5; i < statement.size(); i += 2)
        grown += " 0x12345678";
    // Stops before the index below if the statement never reached the assembler.
    ASSERT_EQ(rig.assembler.statements.size(), 1u);
    EXPECT_GT(grown.size(), 200u);
    EXPECT_EQ(rig.assembler.statements[0], grown);
}

TEST(ComParserMemAssembler, OneStatementAndItsFailures) {
    ProgramLogCapture log;
    MemoryRig rig(1, 0, 0, 0xFFFF);
    const struct {
        const char* line;
        std::string expected;
        std::int32_t result;
    } cases[] = {
        {"A", "ERROR: No previous address defined\n", -1},
        {"A bogus", "ERROR: unknown address bogus\n", -1},
        {"A 0x10000 \"NOP\"", "ERROR: Address out of range\n", -1},
        {"A 0x100 \"LD #7\"", "", 1},
        {"A \"NOP\"", "", 1},
        {"A 0x100 \"BOGUS\"", "ERROR: - cannot assembly!\n  no such instruction\n", -1},
        {"A 0x100 \"HUGE\"", "ERROR: - cannot assembly!\n  the assembler's code is longer than 16 bytes\n",
         -1},
        {"A 0x100 \".equ X 1\"", "ERROR: - directive .equ X 1 needs the line by line form\n", -1},
        {"A 0xFFFF \"LD #1\"", "ERROR: - end of memory reached!\n", -1},
        {"A 0xFFFE \"LD #1\"", "End of memory reached - end of assembly\n", 1},
    };
    // The order of the cases matters: the first needs a rig with no remembered address, and the
    // NOP without one goes to 0x102, right behind the LD at 0x100.
    for (const auto& c : cases) {
        EXPECT_EQ(rig.run(c.line), c.expected) << c.line;
        EXPECT_EQ(rig.result, c.result) << c.line;
    }
    EXPECT_EQ(rig.memory.bytes(0x100, 3), (std::vector<std::uint8_t>{2, 7, 1}));
    EXPECT_EQ(rig.memory.bytes(0xFFFE, 2), (std::vector<std::uint8_t>{2, 1}));
    // Only the three statements with an empty or end-of-memory message write. LD at 0xFFFF would
    // need a byte too many and writes nothing, while at 0xFFFE it just fits and succeeds.
    EXPECT_EQ(rig.memory.take('w').size(), 3u);

    // A failed write ends the command and leaves the remembered address.
    rig.run("DB 0x300 L 1");
    // Counted from the writes made so far, the second one fails: the NOP at 0x100 is stored, the
    // one at 0x101 is not, and the third is never asked for.
    rig.memory.failingWrite = rig.memory.writes + 2;
    LinesInput input({"NOP", "NOP", "NOP"});
    EXPECT_EQ(rig.run("A 0x100", &input), prompt(0x100) + prompt(0x101) + "ERROR: Cannot write memory\n");
    EXPECT_EQ(rig.result, -1);
    // Still the address that DB left, although one NOP was written before the failure.
    EXPECT_EQ(rig.dispAddr().value, 0x301u);

    rig.set.asmGate.disconnect();
    EXPECT_EQ(rig.run("A 0x100 \"NOP\""), "ERROR: Cannot do assembly in this configuration\n");
    EXPECT_TRUE(log.contains("No asmServer available"));
}

TEST(ComParserMemAssembler, SelectingTheAssembler) {
    MemoryRig rig(1, 0);
    EXPECT_EQ(rig.run("ASM SELECT"), "ERROR: Cannot access memory\n");
    {
        ArmTarget one("Mem.one", 1);
        rig.set.targetGate.connect(&one);
        EXPECT_EQ(rig.run("ASM SELECT"), "ERROR: Only one assembler allowed.\n");
        EXPECT_EQ(rig.result, -1);
        // The target ends with this block, so it must leave the gate before that.
        rig.set.targetGate.disconnect();
    }
    ArmTarget target("Mem.two");
    rig.set.targetGate.connect(&target);
    const struct {
        const char* line;
        std::string expected;
    } steps[] = {
        {"ASM SELECT", "ARM - 32-bit instructions\n"},
        {"A SELECT auto", "Auto ARM - 32-bit instructions\n"},
        {"ASM SELECT AUTO", "Auto ARM - 32-bit instructions\n"},
        {"ASM SELECT thumb", "Auto THUMB - 16-bit instructions\n"},
        {"ASM SELECT NoAuto", "THUMB - 16-bit instructions\n"},
        {"ASM SELECT noauto", "THUMB - 16-bit instructions\n"},
        {"ASM SELECT z80", "ERROR: Wrong assembler name z80 - allowed are:\n"
                           "Auto   - turn on automatic assembler selection\n"
                           "Noauto - turn off automatic assembler selection\n"
                           "ARM - 32-bit instructions\nTHUMB - 16-bit instructions\n"},
    };
    // Each step builds on the one before: naming an assembler keeps the automatic selection on,
    // and noauto keeps the assembler. Names are taken in either case.
    for (const auto& step : steps)
        EXPECT_EQ(rig.run(step.line), step.expected) << step.line;
    EXPECT_EQ(rig.result, -1);
    // The unknown name z80 fails but leaves THUMB, index 1, selected.
    EXPECT_EQ(target.getAsmSelected(), 1);
    rig.set.targetGate.disconnect();
}

} // namespace
