// The listing cursor over a program the cross compiler made: the lines of one address in each mode,
// moves at the ends of the listing, mode changes where there is no source, the texts of instruction
// lines and what a cursor without servers answers.

#include <gtest/gtest.h>

#include <fstream>

#include "CodeListingRig.h"
#include "KivCode/KivCodeCursor.h"

namespace {

// Lines count from 1, as in the line records. The file is read from its start on each call, and
// one that cannot be opened gives an empty string.
std::string sourceLine(const std::string& path, int number) {
    std::ifstream in(path);
    std::string text;
    for (int i = 0; i < number && std::getline(in, text); ++i) {
    }
    return text;
}

class KivCodeCursorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test walks the listing
    // without symbols or the assembler module.
    void SetUp() override {
        ASSERT_EQ(rig.symbols.opened, 0);
        ASSERT_TRUE(rig.assembler.module);
    }
    struct Line {
        int kind;
        std::string text;
    };
    // The text is copied into a string, so a Line can still be compared after the cursor has moved
    // on.
    Line current() {
        const int kind = cursor.getLineKind();
        return {kind, cursor.getLineText()};
    }

    CodeListingRig rig;
    // Built from rig.code, so it has to be declared after rig.
    KivCodeCursor cursor{rig.code};
};

TEST_F(KivCodeCursorTest, AnAddressWithLineLabelAndInstructionListsThemInThatOrder) {
    const std::uint32_t mix = rig.addressOf("mix");
    ASSERT_NE(mix, 0u);
    std::uint32_t record[kivdb::line::COLUMNS] = {};
    ASSERT_GE(rig.symbols.server.getLineAt(mix, record), 0);
    // The record has to begin exactly at mix, since the test expects a source line as the first
    // line of this address.
    ASSERT_EQ(record[kivdb::line::address], mix);
    const int number = int(record[kivdb::line::number]);

    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), 0);
    ASSERT_EQ(cursor.gotoAddress(codeAt(mix)), 0);
    const Line source = current();
    EXPECT_EQ(source.kind, LineSource);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%4d: ", number);
    EXPECT_EQ(source.text,
              prefix + sourceLine(std::string(KIV_SOURCE_DIR) + "/tests/data/kivcode/listing.c", number));
    ASSERT_EQ(cursor.move(1), 1);
    EXPECT_EQ(current().kind, LineLabel);
    EXPECT_EQ(current().text, "mix:");
    ASSERT_EQ(cursor.move(1), 1);
    const Line instruction = current();
    EXPECT_EQ(instruction.kind, LineInstruction);
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X ", mix);
    // Colour codes take two characters each. The address with its blank is 11 long, so the next
    // code stands at 2 + 11 = 13.
    EXPECT_EQ(instruction.text.substr(0, 2), "\x7F\x84");
    EXPECT_EQ(instruction.text.substr(2, 11), address);
    EXPECT_EQ(instruction.text.substr(13, 2), "\x7F\x82");
    // Back up over all three, and a fourth move lands on the instruction before.
    EXPECT_EQ(cursor.move(-2), -2);
    EXPECT_EQ(current().kind, LineSource);
    EXPECT_EQ(cursor.move(-1), -1);
    CpuAddress before;
    ASSERT_EQ(cursor.getAddress(before), 1);
    EXPECT_LT(before.value, mix);
    // Forward and back again pass the same lines.
    std::vector<std::pair<int, std::uint32_t>> down;
    // The walk starts on the line before mix. Each line is noted before the move, so entry i is
    // the line reached after i moves and the way back must end at entry 0.
    for (int i = 0; i < 40; ++i) {
        CpuAddress at;
        cursor.getAddress(at);
        down.emplace_back(cursor.getLineKind(), at.value);
        ASSERT_EQ(cursor.move(1), 1);
    }
    for (int i = 39; i >= 0; --i) {
        ASSERT_EQ(cursor.move(-1), -1);
        CpuAddress at;
        cursor.getAddress(at);
        EXPECT_EQ(std::make_pair(cursor.getLineKind(), at.value), down[std::size_t(i)]) << i;
    }

    // Without source lines the same address begins with its label, and the position is the address
    // itself with -1 for the file.
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeDisassembly), 0);
    cursor.gotoAddress(codeAt(mix));
    EXPECT_EQ(current().kind, LineLabel);
    EXPECT_EQ(cursor.move(1), 1);
    EXPECT_EQ(current().kind, LineInstruction);
    EXPECT_EQ(cursor.move(-1), -1);
    EXPECT_EQ(current().kind, LineLabel);
    int file = 0;
    EXPECT_EQ(cursor.getPosition(file), mix);
    EXPECT_EQ(file, -1);
}

TEST_F(KivCodeCursorTest, SourceModeMovesStopAtTheEndsOfTheFile) {
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), 0);
    // Source mode takes its file from the address the cursor stands on, so a mode with addresses
    // and a position come first.
    cursor.gotoAddress(codeAt(rig.addressOf("mix")));
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeSource), 0);
    int file = -1;
    cursor.getPosition(file);
    EXPECT_GE(file, 0);
    EXPECT_NE(std::string(cursor.getFileName()).find("listing.c"), std::string::npos);
    std::uint32_t min = 0, max = 0;
    cursor.getRange(min, max);
    EXPECT_EQ(min, 1u);
    EXPECT_EQ(max, 89u);

    cursor.gotoLine(max);
    EXPECT_EQ(cursor.move(1), 0);
    int unused = 0;
    // gotoLine counts from 1 but getPosition from 0: the last line, 89, is position 88.
    EXPECT_EQ(cursor.getPosition(unused), max - 1);
    cursor.gotoLine(3);
    EXPECT_EQ(cursor.move(-5), -2);
    EXPECT_EQ(cursor.getPosition(unused), 0u);
    EXPECT_EQ(withoutColourCodes(cursor.getLineText()),
              "   1: " + sourceLine(std::string(KIV_SOURCE_DIR) + "/tests/data/kivcode/listing.c", 1));
}

TEST_F(KivCodeCursorTest, SourceTextCarriesItsSyntaxClassesAsColourCodes) {
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), 0);
    cursor.gotoAddress(codeAt(rig.addressOf("mix")));
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeSource), 0);
    cursor.gotoLine(4); // "volatile int counter;"
    const std::string text = cursor.getLineText();
    EXPECT_EQ(withoutColourCodes(text), "   4: volatile int counter;");
    // The prefix has class 0 and gets no code; every code names a class the window has a colour for.
    EXPECT_EQ(text.rfind("   4: \x7F", 0), 0u) << text;
    // The search resumes two characters on, behind the code byte, so that byte is not itself taken
    // for the start of a code.
    for (std::size_t at = text.find('\x7F'); at != std::string::npos; at = text.find('\x7F', at + 2)) {
        // at() throws if the text ends in the middle of a code. The cast is needed because char
        // may be signed, and 0x80 would then compare as a negative number.
        const auto code = std::uint8_t(text.at(at + 1));
        EXPECT_TRUE(code == 0x80 || (code >= 0x92 && code <= 0x97)) << int(code);
    }
}

TEST_F(KivCodeCursorTest, SourceModeIsRefusedWhereThereIsNoLineInformation) {
    // Code beyond the program, where no line record reaches.
    rig.memory.load(0x40000, std::vector<std::uint8_t>(64, 0));
    const CpuAddress outside = codeAt(0x40010);
    // -1 rejects a number that is no mode, while -3 below means a known mode that has nothing to
    // show here. Both leave the current mode as it was.
    EXPECT_EQ(cursor.setMode(1), -1);
    EXPECT_EQ(cursor.getMode(), KivCodeCursor::ModeNone);
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), 0);
    cursor.gotoAddress(outside);
    EXPECT_EQ(cursor.setMode(KivCodeCursor::ModeSource), -3);
    EXPECT_EQ(cursor.getMode(), KivCodeCursor::ModeMixed);
    EXPECT_EQ(cursor.setMode(1), -1);
    EXPECT_EQ(cursor.getMode(), KivCodeCursor::ModeMixed);

    cursor.gotoAddress(codeAt(rig.addressOf("mix")));
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeSource), 0);
    // Leaving the source by address is not an error: the cursor falls back to mixed mode and
    // stands on the address asked for.
    EXPECT_EQ(cursor.gotoAddress(outside), 0);
    EXPECT_EQ(cursor.getMode(), KivCodeCursor::ModeMixed);
    CpuAddress at;
    ASSERT_EQ(cursor.getAddress(at), 1);
    EXPECT_EQ(at.value, outside.value);
}

TEST_F(KivCodeCursorTest, SourceLineAddressIsTheFirstAddressOfItsLineRecord) {
    const std::uint32_t mix = rig.addressOf("mix");
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), 0);
    cursor.gotoAddress(codeAt(mix));
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeSource), 0);
    CpuAddress at;
    ASSERT_EQ(cursor.getAddress(at), 1);
    EXPECT_EQ(at.value, mix);
    cursor.gotoLine(1); // a comment: no code
    // The variable still holds mix from the call before, so this also shows that a line without
    // code overwrites it with the empty address.
    EXPECT_EQ(cursor.getAddress(at), 0);
    EXPECT_EQ(at, KivCodeCursor::emptyAddress);
}

TEST_F(KivCodeCursorTest, AnInstructionLineWithoutAddressUniverseShowsQuestionMarks) {
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeDisassembly), 0);
    cursor.gotoAddress(codeAt(rig.addressOf("mix")));
    // Steps from the label to the instruction line while the universe is still connected; only the
    // making of the text then goes without it.
    cursor.move(1);
    rig.code.addrUniv.disconnect();
    EXPECT_EQ(std::string(cursor.getLineText()).substr(0, 12), "\x7F\x84????:???? ");
}

// The opcode column for a table assembler of unit 1 and longest instruction 4.
TEST(KivCodeCursorOpcodes, TheColumnHasFourSlotsOfOneByteEach) {
    ImageDataSrc memory("Opcodes.memory");
    memory.load(0x100, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    // One unreadable byte at the start of an instruction is enough to make its line show question
    // marks and count as no code.
    memory.unreadable = {0x104};
    TableAsm assembler("Opcodes.asm");
    CpuAddressUniverse universe("Opcodes.universe");
    KivCode code("Opcodes.kivCode");
    code.dataSrc.connect(&memory);
    code.asmServer.connect(&assembler);
    code.addrUniv.connect(&universe);
    KivCodeCursor cursor(code);
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeDisassembly), 0);
    cursor.gotoAddress(codeAt(0x100));
    const std::string first = cursor.getLineText();
    // The literals are split because a hex escape takes every hex digit that follows, so "\x84"
    // and "0x" cannot share one. The byte column is 11 wide, four slots of two digits and three
    // blanks between them; this instruction of two bytes fills two slots.
    EXPECT_EQ(first, "\x7F\x84"
                     "0x00000100 \x7F\x82"
                     "12 34      \x7F\x80 op 100");
    EXPECT_EQ(cursor.getLineKind(), LineInstruction);
    cursor.gotoAddress(codeAt(0x104));
    const std::string unreadable = cursor.getLineText();
    EXPECT_EQ(unreadable.substr(13, 13), "\x7F\x82??         ") << unreadable;
    EXPECT_EQ(cursor.getLineKind(), LineNoCode);
}

// Memory that changes while a line's text is made, as a running target's does: the change makes the
// disassembler read its lines again, and the text still shows the bytes of its own instruction,
// whichever of the questions for that text first sees the change.
TEST(KivCodeCursorOpcodes, TheColumnKeepsItsBytesWhenTheMemoryChangesBetweenQuestions) {
    // The bytes stay the same and only the age rises, on the one question whose number is
    // changeAt. The count starts at 1, so a changeAt of 0 changes nothing.
    struct ChangingMemory : ImageDataSrc {
        using ImageDataSrc::ImageDataSrc;
        std::uint32_t getDataKivAsk(std::uint32_t, std::uint32_t) override {
            if (++asks == changeAt)
                ++age;
            return age;
        }
        int asks = 0, changeAt = 0;
    };
    ChangingMemory memory("Changing.memory");
    // Sixteen bytes of filler come before the instruction at 0x100. At two bytes each they make
    // eight instructions, which the move by 8 below passes.
    memory.load(0xF0, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
                       0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0x12, 0x34, 0x56, 0x78});
    TableAsm assembler("Changing.asm");
    CpuAddressUniverse universe("Changing.universe");
    KivCode code("Changing.kivCode");
    code.dataSrc.connect(&memory);
    code.asmServer.connect(&assembler);
    code.addrUniv.connect(&universe);
    KivCodeCursor cursor(code);
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeDisassembly), 0);
    // Each round puts the change one question later, so it falls into a different step of making
    // the text.
    for (int question = 1; question <= 12; ++question) {
        // Walked to, as a window's rows are, so that the line is not the first the disassembler keeps.
        cursor.gotoAddress(codeAt(0xF0));
        ASSERT_EQ(cursor.move(8), 8);
        // Set only after the walk, so that the questions asked while moving do not use up the
        // change before the text is made.
        memory.changeAt = memory.asks + question;
        EXPECT_EQ(std::string(cursor.getLineText()), "\x7F\x84"
                                                     "0x00000100 \x7F\x82"
                                                     "12 34      \x7F\x80 op 100")
            << "memory changed at question " << question;
    }
}

// Nothing is connected at first, so each call has to give its empty answer: no text, no movement,
// position 0 and file -1.
TEST(KivCodeCursorWithoutServers, AnswersNeutrally) {
    KivCode code("Bare.kivCode");
    KivCodeCursor cursor(code);
    EXPECT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), -3);
    EXPECT_EQ(cursor.getMode(), KivCodeCursor::ModeNone);
    EXPECT_STREQ(cursor.getLineText(), "");
    EXPECT_EQ(cursor.getLineKind(), LineNone);
    EXPECT_EQ(cursor.move(5), 0);
    EXPECT_EQ(cursor.gotoAddress(codeAt(0x100)), -1);
    CpuAddress at;
    EXPECT_EQ(cursor.getAddress(at), 0);
    int file = 0;
    EXPECT_EQ(cursor.getPosition(file), 0u);
    EXPECT_EQ(file, -1);
    EXPECT_EQ(cursor.getAge(), 0u);
    EXPECT_EQ(cursor.getFileName(), nullptr);
    EXPECT_EQ(cursor.lineFind(codeAt(0x100), -1), -1);

    // With an address universe only: every line is a data line without symbols or source.
    CpuAddressUniverse universe("Bare.universe");
    // The universe alone is enough for mixed mode to be accepted, while source mode is still
    // refused with -3.
    code.addrUniv.connect(&universe);
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), 0);
    cursor.gotoAddress(codeAt(0x100));
    EXPECT_EQ(cursor.getLineKind(), LineNoCode);
    EXPECT_EQ(cursor.setMode(KivCodeCursor::ModeSource), -3);
}

TEST(KivCodeCursorSource, TextsWithoutSourceServer) {
    CodeListingRig rig("NoSource.kivCode");
    ASSERT_EQ(rig.symbols.opened, 0);
    // Symbols stay connected, so line records can still be found and only the text of the source
    // is out of reach.
    rig.code.srcServer.disconnect();
    KivCodeCursor cursor(rig.code);
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeMixed), 0);
    cursor.gotoAddress(codeAt(rig.addressOf("mix")));
    // In mixed mode the line record still names the line.
    std::uint32_t record[kivdb::line::COLUMNS] = {};
    rig.symbols.server.getLineAt(rig.addressOf("mix"), record);
    // File and line number are taken from the record itself, so the expected text does not depend
    // on how the converter numbers its files.
    char fileLine[64];
    std::snprintf(fileLine, sizeof fileLine, "         FILE %u LINE %u", record[kivdb::line::source],
                  record[kivdb::line::number]);
    EXPECT_EQ(std::string(cursor.getLineText()), fileLine);
    // The mode is accepted because the line record exists; the lack of a source server shows only
    // in the line's text.
    ASSERT_EQ(cursor.setMode(KivCodeCursor::ModeSource), 0);
    EXPECT_STREQ(cursor.getLineText(), "Cannot access source");
}

} // namespace
