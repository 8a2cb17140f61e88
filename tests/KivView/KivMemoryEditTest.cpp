// Typing over values and writing them back, Escape, paste, the caret's way through the lines, the
// selection text, drops and the data focus.

#include <gtest/gtest.h>

#include "MemoryRig.h"

namespace {

// Tests editing in the memory model without a window: a test sets the caret, types, pastes or
// presses keys, then compares the shown line, the code of each character and the bytes in the rig.
// Typed text stays on the screen as pending until Return or a flush writes it, or Escape drops it.
// W is the length of the address at the start of a line, so values begin at column W + 1, and in
// 8-bit hexadecimal the next ones follow every three columns.
constexpr int W = 10;

// A rig of 4 lines of four bytes in hexadecimal, without the character part.
struct EditRig : MemoryRig {
    // The format is applied before the width is worked out, because the column width depends on
    // it. Hexadecimal bytes take 3 columns, so 10 + 3 * 4 = 22 characters hold exactly four. With
    // the character part each element needs one more and the parts a blank between them: 10 + 1 +
    // (3 + 1) * 4 = 27.
    explicit EditRig(int width = 8, int kind = KivFormat::Hexadecimal, int modifier = 0, bool split = false) {
        model.applyFormat(width, kind, modifier, split);
        const int F = model.columnWidth();
        open(split ? W + 1 + (F + width / 8) * 4 : W + F * 4, 4);
    }
    void type(const std::string& text) {
        for (char c : text)
            model.typeChar(c);
    }
};

TEST(KivMemoryEditTest, TypedCharactersMustFitTheRadix) {
    struct Case {
        int width, kind, modifier;
        std::string typed;
        std::string shown; // the first element afterwards
    };
    // A character outside the radix is dropped and the caret stays: of "G1" only the 1 arrives, in
    // the first digit. The minus sign is taken in decimal only with modifier 1, so "-9" without it
    // gives "900".
    const Case cases[] = {
        {8, KivFormat::Hexadecimal, 0, "G1", "10"},  {8, KivFormat::Octal, 0, "87", "700"},
        {8, KivFormat::Binary, 0, "21", "10000000"}, {8, KivFormat::Decimal, 0, "-9", "900"},
        {8, KivFormat::Decimal, 1, "-", "-000"},
    };
    for (const Case& c : cases) {
        EditRig rig(c.width, c.kind, c.modifier);
        rig.model.setCaret(W + 1, 0);
        rig.type(c.typed);
        const std::string& line = rig.line(0);
        EXPECT_EQ(line.substr(W + 1, c.shown.size()), c.shown) << c.typed;
        EXPECT_EQ(rig.code(0, W + 1), KivMemoryModel::CodeTyped) << c.typed;
        // Bit 0 of the flags marks a line that holds typed values not yet written.
        EXPECT_EQ(rig.model.lines()[0].flags & 1, 1u);
    }
}

TEST(KivMemoryEditTest, ReturnWritesTheTypedValuesAndShowsWhatIsReadBack) {
    EditRig rig;
    // Three columns past the first value is the second one, at 0x1001.
    rig.model.setCaret(W + 1 + 3, 0);
    rig.type("A5");
    // After the second digit the caret skips the blank and stands on the third value.
    EXPECT_EQ(rig.model.caretColumn(), W + 1 + 6);
    rig.model.typeChar('\r');
    ASSERT_EQ(rig.memory.writes.size(), 1u);
    EXPECT_EQ(rig.memory.writes[0].first, 0x1001u);
    EXPECT_EQ(rig.memory.bytes[0x1001], 0xA5);
    EXPECT_EQ(rig.line(0), "0x00001000 00 A5 00 00");
    // Read again over the same screen: the new value differs from what was read before.
    EXPECT_EQ(rig.codesOf(0, "A5"), (std::vector<std::uint8_t>(2, KivMemoryModel::CodeChanged)));
}

TEST(KivMemoryEditTest, EscapeRestoresTheShownValues) {
    EditRig rig;
    rig.model.setCaret(W + 1, 0);
    rig.type("FF");
    // 27 is the Escape character.
    rig.model.typeChar(27);
    EXPECT_EQ(rig.line(0), "0x00001000 00 00 00 00");
    EXPECT_TRUE(rig.memory.writes.empty());
}

// The typed value was shown as written although the write failed; now the memory's contents replace it.
TEST(KivMemoryEditTest, AFailedWriteShowsTheMemorysRealContentsAtOnce) {
    EditRig rig;
    rig.memory.refuseWrites = true;
    rig.model.setCaret(W + 1, 0);
    rig.type("77");
    // A second value is typed before the flush, so both refused writes have to give way to the
    // zeros in memory.
    rig.model.setCaret(W + 1 + 3, 0);
    rig.type("88");
    rig.model.flushUpdates(false);
    EXPECT_EQ(rig.line(0), "0x00001000 00 00 00 00");
    EXPECT_EQ(rig.model.lines()[0].flags & 1, 0u);
}

// Typed in the order the display reads it, the value reads back the same in a big-endian range of 16-bit
// units.
TEST(KivMemoryEditTest, WordsOfBigEndianSixteenBitUnitsReadBackAsTyped) {
    // The range counts units of two bytes, so address 0x100 is found at byte 0x200 of the rig's
    // memory.
    MemoryRig rig(2, 0x100, 0x1FF);
    rig.memory.attributes.setAttr(0x100, 0x1FF, KIV_ATTR_BIG_ENDIAN);
    rig.memory.poke(0x200, {0x12, 0x34});
    rig.model.applyFormat(16, KivFormat::Hexadecimal, 0, false);
    // Four digits and a blank make 5 columns per value, which leaves room for two values in a
    // line.
    rig.open(W + 5 * 2, 2);
    ASSERT_EQ(rig.line(0).substr(W + 1, 4), "1234");
    rig.model.setCaret(W + 1, 0);
    for (char c : std::string("ABCD"))
        rig.model.typeChar(c);
    rig.model.typeChar('\r');
    EXPECT_EQ(rig.memory.bytes[0x200], 0xAB);
    EXPECT_EQ(rig.memory.bytes[0x201], 0xCD);
    EXPECT_EQ(rig.line(0).substr(W + 1, 4), "ABCD");
}

TEST(KivMemoryEditTest, TheCaretWrapsToTheNextLineAndFromTheLastToTheFirst) {
    EditRig rig;
    rig.model.setCaret(W + 1 + 9, 0);
    rig.type("1");
    EXPECT_EQ(rig.model.caretColumn(), W + 1 + 10);
    rig.type("2");
    EXPECT_EQ(rig.model.caretColumn(), W + 1);
    EXPECT_EQ(rig.model.caretRow(), 1);
    // The last digit of the last line: typing there goes back to the first line and does not
    // scroll.
    rig.model.setCaret(W + 1 + 10, 3);
    rig.type("3");
    EXPECT_EQ(rig.model.caretColumn(), W + 1);
    EXPECT_EQ(rig.model.caretRow(), 0);
}

TEST(KivMemoryEditTest, InSplitViewTheCaretMovesBetweenTheTwoParts) {
    EditRig rig(8, KivFormat::Hexadecimal, 0, true);
    const int chars = rig.model.charColumn();
    rig.model.setCaret(W + 1 + 10, 0);
    rig.type("4");
    // The end of the values leads to the first value of the next line and not into the character
    // part, which likewise wraps within itself.
    EXPECT_EQ(rig.model.caretColumn(), W + 1);
    EXPECT_EQ(rig.model.caretRow(), 1);
    rig.model.setCaret(chars + 3, 0);
    rig.type("x");
    EXPECT_EQ(rig.model.caretColumn(), chars);
    EXPECT_EQ(rig.model.caretRow(), 1);
    // Any printable character goes into the character part; Return writes it as one unit.
    rig.model.typeChar('\r');
    // The digit 4 and the x were both typed over the byte at 0x1003, and the character is what
    // ends up in memory.
    EXPECT_EQ(rig.memory.bytes[0x1003], 'x');
}

TEST(KivMemoryEditTest, KeysMoveTheCaretWithinTheLineAndScrollAtTheEdges) {
    EditRig rig;
    rig.model.setCaret(W + 1, 0);
    rig.model.key(KivMemoryModel::KeyLeft);
    EXPECT_EQ(rig.model.caretColumn(), W + 1);
    rig.model.key(KivMemoryModel::KeyEnd);
    EXPECT_EQ(rig.model.caretColumn(), int(rig.line(0).size()));
    rig.model.key(KivMemoryModel::KeyRight);
    EXPECT_EQ(rig.model.caretColumn(), int(rig.line(0).size()));
    rig.model.key(KivMemoryModel::KeyUp);
    // The screen is already at the memory's first address, so Up on the first line cannot scroll.
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
    rig.model.setCaret(W + 1, 3);
    rig.model.key(KivMemoryModel::KeyDown);
    EXPECT_EQ(rig.model.topAddr(), 0x1004u);
    rig.model.key(KivMemoryModel::KeyPageDown);
    // A page is the screen's four lines of four bytes: 0x1004 + 0x10 = 0x1014.
    EXPECT_EQ(rig.model.topAddr(), 0x1014u);
    rig.model.key(KivMemoryModel::KeyPageUp);
    // The first page up reaches 0x1004; the second would pass the start of memory and stops at
    // 0x1000.
    rig.model.key(KivMemoryModel::KeyPageUp);
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
    // Two notches of 120 move two lines, or eight bytes.
    rig.model.wheel(-240, false);
    EXPECT_EQ(rig.model.topAddr(), 0x1008u);
    rig.model.wheel(130, false);
    // A delta of 130, a little over one notch, goes back both lines.
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
    rig.model.scrollToBottom();
    // The last screen ends with the memory at 0x2000 and holds 16 bytes.
    EXPECT_EQ(rig.model.topAddr(), 0x2000u - 16);
}

TEST(KivMemoryEditTest, APasteReplacesCharactersAndTakesALineFeedAsABlank) {
    EditRig rig;
    rig.model.setCaret(W + 1, 0);
    rig.model.paste("12\r\n34");
    EXPECT_EQ(rig.line(0), "0x00001000 12 34 00 00");
    // The carriage return takes no column and the line feed becomes the blank between the values,
    // which is marked as typed as well: five characters in all.
    EXPECT_EQ(rig.codesOf(0, "12 34"), (std::vector<std::uint8_t>(5, KivMemoryModel::CodeTyped)));
    EXPECT_EQ(rig.model.caretColumn(), W + 1 + 5);
    rig.model.typeChar('\r');
    EXPECT_EQ(rig.memory.bytes[0x1000], 0x12);
    EXPECT_EQ(rig.memory.bytes[0x1001], 0x34);
}

TEST(KivMemoryEditTest, APastePastTheLastLineWritesAndScrolls) {
    EditRig rig;
    // The first digit of the last value on the screen, at address 0x100F.
    rig.model.setCaret(W + 1 + 9, 3);
    rig.model.paste("AB11");
    EXPECT_EQ(rig.memory.bytes[0x100F], 0xAB);
    // AB fills the screen's last value, so it is written and the screen moves on one line; 11 then
    // lands in the first value of the new last line.
    EXPECT_EQ(rig.model.topAddr(), 0x1004u);
    EXPECT_EQ(rig.model.caretRow(), 3);
    EXPECT_EQ(rig.line(3).substr(W + 1, 2), "11");
}

TEST(KivMemoryEditTest, SelectionTextComesFromThePartItStartedIn) {
    EditRig rig(8, KivFormat::Hexadecimal, 0, true);
    rig.memory.poke(0x1000, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
    // The screen was read when the rig opened, so the bytes placed afterwards need another read to
    // show.
    rig.model.reRead();
    const int chars = rig.model.charColumn();
    // Columns count from the start of the part given first, and the end column is not included: 1
    // to 3 covers "BC".
    EXPECT_EQ(rig.model.selectionText(chars, 1, 0, 3, 0), "BC");
    EXPECT_EQ(rig.model.selectionText(chars, 2, 0, 2, 1), "CD\nEF");
    EXPECT_EQ(rig.model.selectionText(W + 1, 0, 0, 5, 0), "41 42");
    // Reversed ends, and an end below the last line.
    EXPECT_EQ(rig.model.selectionText(chars, 3, 0, 1, 0), "BC");
    // Row 9 is taken as the last line, row 3. Zero bytes show as dots: three from column 1 to the
    // end of row 2, then one before column 1 of row 3.
    EXPECT_EQ(rig.model.selectionText(chars, 1, 2, 1, 9), "...\n.");
}

TEST(KivMemoryEditTest, CellsNameTheAddressesOfTheirElements) {
    EditRig rig(8, KivFormat::Binary, 0, false);
    // Eight binary digits and a blank, so the third value starts 2 * 9 columns after the first.
    EXPECT_EQ(rig.model.columnWidth(), 9);
    EXPECT_EQ(rig.model.addressAt(W + 1 + 2 * 9, 0), 0x1002u);
    EXPECT_EQ(rig.model.addressAt(W + 1 + 2 * 9, 1), 0x1006u);
    // Column 3 lies within the address, which belongs to no element.
    EXPECT_FALSE(rig.model.addressAt(3, 0));
    EXPECT_EQ(rig.model.tipText(3, 0), "Click to change address");
    EXPECT_EQ(rig.model.tipText(W + 1, 0), "0x00001000");
    rig.memory.poke(0x1000, {0xA5});
    rig.model.reRead();
    rig.model.setTipFormat(1);
    EXPECT_EQ(rig.model.tipText(W + 1, 0), "0xA5=165=0b10100101");
}

TEST(KivMemoryEditTest, DropsShowTheAddressOfWhatWasDropped) {
    EditRig rig;
    rig.eval.addresses["&(table)"] = {0x1400, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
    // R0 has no address in memory, so the window goes to the value the register holds, 0x1600.
    rig.eval.addresses["&(R0)"] = {0, CPU_ADDR_REGISTER, CPU_SPACE_REG};
    rig.eval.values["R0"] = 0x1600;
    EXPECT_TRUE(rig.model.drop("table"));
    EXPECT_EQ(rig.model.topAddr(), 0x1400u);
    EXPECT_TRUE(rig.model.drop("R0"));
    EXPECT_EQ(rig.model.topAddr(), 0x1600u);
    EXPECT_TRUE(rig.model.drop("0x1200"));
    EXPECT_EQ(rig.model.topAddr(), 0x1200u);
    EXPECT_FALSE(rig.model.drop("nothing"));
    // A number alone is not enough: 0x9000 lies outside the rig's memory, which ends before
    // 0x2000.
    EXPECT_FALSE(rig.model.drop("0x9000"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Cannot jump to address nothing", "Address drop error"},
        {"Cannot jump to address 0x9000", "Address drop error"}};
    EXPECT_EQ(rig.host.messages, expected);
}

TEST(KivMemoryEditTest, TheDataFocusIsFollowedOnlyWhenAsked) {
    EditRig rig;
    rig.model.dataFocus(4, 0x1300);
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
    rig.model.toggleFollowDataFocus();
    // The first argument matters as well: even with following turned on, 1 leaves the screen in
    // place, while 4 moves it.
    rig.model.dataFocus(1, 0x1300);
    EXPECT_EQ(rig.model.topAddr(), 0x1000u);
    rig.model.dataFocus(4, 0x1300);
    EXPECT_EQ(rig.model.topAddr(), 0x1300u);
    // An address outside the memory is passed over and the screen stays at the last one followed.
    rig.model.dataFocus(4, 0x9000);
    EXPECT_EQ(rig.model.topAddr(), 0x1300u);
    EXPECT_EQ(rig.model.focusPattern(), "T:*");
}

} // namespace
