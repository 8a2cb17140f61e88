/*
 * Checks the column formats of the trace window from the bottom up: format words and menu
 * commands, header texts and widths, the view model's cells, and the list behind the column
 * dialog. A format word holds the radix in its low byte, a sign bit 0x800, the time mode in 0x300
 * and the time unit in 0xF000. A menu command is a mask of bits to clear and a value to set, so it
 * can change one part and keep the others. The first tests need no trace; those on TraceView run
 * on the fixture's samples and paint the model to read its cells.
 */
#include "KivTrace/KivTraceColumns.h"
#include "KivTrace/KivTraceFieldList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TraceWindowFixture.h"

namespace {

using tracewindow::TraceView;

constexpr std::uint32_t sampleKind = KivTraceField::SampleNumber;
constexpr std::uint32_t numberKind = KivTraceField::Hex;
constexpr std::uint32_t enumKind = KivTraceField::Enumeration;
constexpr std::uint32_t timeKind = KivTraceField::TimeStamp;
// The kind of a text column, whose bits count is its number of characters.
constexpr std::uint32_t textKind = KivTraceField::Nothing;

// The fixture's columns: "#", Addr (16 bits), Ind (8 bits), Time (32 bits).
constexpr std::int32_t addrColumn = 1;
constexpr std::int32_t timeColumn = 3;

std::vector<std::string> column(KivTraceViewModel& model, std::size_t c) {
    std::vector<std::string> cells;
    // Paints afresh on each call, so the cells show the model as it is now. The number c counts
    // the cells drawn, and at() throws if there is no such cell.
    for (const auto& row : model.paint().rows)
        cells.push_back(row.cells.at(c));
    return cells;
}

} // namespace

TEST(TraceColumnFormat, MenuCommandsChangeEnableAndCheckByKind) {
    struct Case {
        int id;
        std::uint32_t kind;
        // The bits the command clears, and the bits it then sets.
        std::uint32_t mask, value;
        bool enabled;
        std::uint32_t format; // a format word that shows the check mark
        bool checked;
    };
    // The sign bit belongs to the radix mask 0x8FF, so 0x080A counts as signed and not as
    // unsigned. Relative also sets signed decimal, 0x90A, yet its mark shows for 0x010A, so the
    // mark does not depend on the sign bit. A command's mask and value are given even for a kind
    // that it is disabled for.
    const Case cases[] = {
        {traceColumnDefault, numberKind, 0x8FF, 0, true, 0x0000, true},
        {traceColumnDefault, timeKind, 0x8FF, 10, false, 0x0000, false},
        {traceColumnDefault, sampleKind, 0x8FF, 0, true, 0x0000, false},
        {traceColumnBinary, numberKind, 0x8FF, 2, true, 0x0002, true},
        {traceColumnBinary, sampleKind, 0x8FF, 2, true, 0x0002, false},
        {traceColumnUnsigned, sampleKind, 0x8FF, 10, true, 0x000A, true},
        {traceColumnUnsigned, numberKind, 0x8FF, 10, true, 0x080A, false},
        {traceColumnSigned, numberKind, 0x8FF, 0x80A, true, 0x080A, true},
        {traceColumnHex, numberKind, 0x8FF, 16, true, 0x0010, true},
        {traceColumnHex, enumKind, 0x8FF, 16, false, 0x0010, false},
        {traceColumnHex, timeKind, 0x8FF, 16, false, 0x0010, false},
        {traceColumnAbsolute, timeKind, 0x300, 0, true, 0x200A, true},
        {traceColumnAbsolute, numberKind, 0x300, 0, false, 0x0000, false},
        {traceColumnRelative, timeKind, 0xBFF, 0x90A, true, 0x010A, true},
        {traceColumnDelta, timeKind, 0x300, 0x200, true, 0x0200, true},
        {traceColumnDelta, timeKind, 0x300, 0x200, true, 0x0100, false},
        {traceColumnCycles, timeKind, 0xF000, 0, true, 0x030A, true},
        {traceColumnNsec, timeKind, 0xF000, 0x1000, true, 0x1000, true},
        {traceColumnUsec, timeKind, 0xF000, 0x2000, true, 0x2000, true},
        {traceColumnMsec, timeKind, 0xF000, 0x3000, true, 0x3000, true},
        {traceColumnSec, timeKind, 0xF000, 0x4000, true, 0x4000, true},
        {traceColumnSec, textKind, 0xF000, 0x4000, false, 0x4000, false},
    };
    // The kind is in the messages because the same command appears with several kinds.
    for (const Case& c : cases) {
        KivTraceFormatChange change;
        ASSERT_TRUE(traceFormatChange(c.id, c.kind, change)) << c.id;
        EXPECT_EQ(change.mask, c.mask) << c.id << " kind " << c.kind;
        EXPECT_EQ(change.value, c.value) << c.id << " kind " << c.kind;
        EXPECT_EQ(traceFormatEnabled(c.id, c.kind), c.enabled) << c.id << " kind " << c.kind;
        EXPECT_EQ(traceFormatChecked(c.id, c.kind, c.format), c.checked) << c.id << " kind " << c.kind;
    }
    KivTraceFormatChange change;
    // An unknown command is reported by the return value, not by an empty change.
    EXPECT_FALSE(traceFormatChange(32942, numberKind, change)); // the tag and filter items are not formats
    EXPECT_FALSE(traceFormatEnabled(1, numberKind));
}

TEST(TraceColumnFormat, DoubleClickCyclesTheTimeModeRoundAgain) {
    // Decimal microseconds in absolute mode: unit 0x2000, mode 0, radix 10.
    std::uint32_t format = 0x200A;
    std::vector<std::uint32_t> modes;
    for (int i = 0; i < 3; ++i) {
        const KivTraceFormatChange change = traceNextTimeMode(format);
        // Clearing the mask first is needed to step from 0x100 to 0x200; setting bits alone would
        // leave both, 0x300.
        format = (format & ~change.mask) | change.value;
        modes.push_back(format & 0x300);
    }
    EXPECT_EQ(modes, (std::vector<std::uint32_t>{0x100, 0x200, 0}));
    EXPECT_EQ(format & 0xF000, 0x2000u); // the unit stays
}

TEST(TraceColumnHeader, WidthsFollowKindFormatAndName) {
    // 7 is the width of a cell character and 8 that of a header character, different so that each
    // expected width tells which of the two decided it.
    const KivTraceColumnMetrics metrics{7, 8};
    struct Case {
        KivTraceField field;
        std::uint32_t format;
        std::string text;
        std::int32_t width;
    };
    const auto field = [](const char* name, std::uint32_t kind, std::uint32_t bits) {
        KivTraceField f;
        f.name = name;
        f.kind = kind;
        f.bits = bits;
        return f;
    };
    // A width is the larger of the cell's characters times 7 and the header text plus two times 8.
    // "Adr" with 32 bits needs 8 * 7 = 56 against 5 * 8 = 40, with 8 bits only 2 * 7 = 14, so the
    // name wins. For a time stamp the mode and unit count as header text: "T (dt) [us]" has 11
    // characters and gets 13 * 8 = 104.
    const Case cases[] = {
        // A number's own text: a character per nibble, at least the name's room ((3 + 2) * 8).
        {field("Adr", numberKind, 32), 0, "Adr", 8 * 7},
        {field("Adr", numberKind, 8), 0, "Adr", 5 * 8},
        // Binary: a character per bit plus one.
        {field("A", numberKind, 16), 2, "A", 17 * 7},
        {field("A", numberKind, 16), 0x80A, "A", 7 * 7}, // "+32767" and one
        {field("#", sampleKind, 32), 0, "#", 6 * 7},
        {field("#", sampleKind, 8), 0, "#", 3 * 8},
        {field("#", sampleKind, 16), 16, "#", 5 * 7},
        {field("T", timeKind, 32), 10, "T (abs) [cyc]", 15 * 8},
        {field("Time", timeKind, 40), 0x110A, "Time (rel) [ns]", 17 * 8},
        {field("T", timeKind, 32), 0x220A, "T (dt) [us]", std::max(12 * 7, 13 * 8)},
        {field("T", timeKind, 32), 0x3000, "T (abs) [ms]", std::max(12 * 7, 14 * 8)},
        {field("T", timeKind, 32), 0x4000, "T (abs) [s]", std::max(12 * 7, 13 * 8)},
        // Enumerations and texts keep the width the column started with.
        {field("Cycle", enumKind, 3), 16, "Cycle", 7 * 8},
        {field("Text", textKind, 20), 16, "Text", 20 * 7},
    };
    for (const Case& c : cases) {
        // The item is built first with its starting width and then given the format. An
        // enumeration or text must come through the second step with its width unchanged.
        KivTraceHeaderItem item = traceHeaderItem(c.field, 3, metrics);
        EXPECT_EQ(item.field, 3);
        traceApplyFormat(item, c.field, c.format, metrics);
        EXPECT_EQ(item.text, c.text) << c.field.name << " " << c.format;
        EXPECT_EQ(item.width, c.width) << c.field.name << " " << c.format;
    }
}

TEST_F(TraceView, TimeColumnStartsDecimalAndTheMenuReformatsIt) {
    // Fixed metrics make the expected widths independent of the font.
    model.setMetrics({7, 8});
    ASSERT_EQ(model.header.size(), 4u);
    EXPECT_EQ(model.columnFormat[timeColumn], 10u);
    EXPECT_EQ(model.header[timeColumn].text, "Time (abs) [cyc]");
    // The header text has 16 characters and gets room for two more.
    EXPECT_EQ(model.header[timeColumn].width, 18 * 8);

    model.clickedColumn = timeColumn;
    bool enabled = false, checked = false;
    ASSERT_TRUE(model.columnCommandState(traceColumnCycles, enabled, checked));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(checked);
    ASSERT_TRUE(model.columnCommandState(traceColumnHex, enabled, checked));
    EXPECT_FALSE(enabled);

    ASSERT_TRUE(model.columnCommand(traceColumnNsec));
    EXPECT_EQ(model.header[timeColumn].text, "Time (abs) [ns]");
    EXPECT_EQ(model.header[timeColumn].width, 17 * 8); // the header text needs more than 12 characters
    // 20 MHz without a clock from the target: 50 ns a cycle.
    EXPECT_EQ(column(model, timeColumn)[0], "        50000.0");

    ASSERT_TRUE(model.columnCommand(traceColumnCycles));
    ASSERT_TRUE(model.columnCommand(traceColumnRelative));
    // Relative mode, 0x100, together with signed decimal, 0x80A, as a difference can be negative.
    EXPECT_EQ(model.columnFormat[timeColumn], 0x90Au);
    model.click(2, timeColumn); // sample 2 becomes the reference
    // The samples lie 10 cycles apart, so counted from sample 2 the first row is at -20.
    EXPECT_EQ(column(model, timeColumn),
              (std::vector<std::string>{"       -20", "       -10", "        +0", "       +10"}));

    ASSERT_TRUE(model.columnCommand(traceColumnDelta));
    // The window has four rows, so these are samples 6 to 9. Delta changes only the mode bits, and
    // the signed format left by the relative mode still writes the plus.
    model.topIndex = 6;
    EXPECT_EQ(column(model, timeColumn),
              (std::vector<std::string>{"       +10", "       +10", "       +10", "        +0"}));
}

TEST_F(TraceView, NumberColumnsShowEachRadix) {
    model.clickedColumn = addrColumn;
    ASSERT_TRUE(model.columnCommand(traceColumnBinary));
    // Row 1 is sample 1 with the address 0x0102, which is 258 in decimal.
    EXPECT_EQ(column(model, addrColumn)[1], "0000000100000010");
    EXPECT_EQ(model.header[addrColumn].width, 17 * model.metrics.charWidth);
    ASSERT_TRUE(model.columnCommand(traceColumnUnsigned));
    EXPECT_EQ(column(model, addrColumn)[1], "  258");
    ASSERT_TRUE(model.columnCommand(traceColumnHex));
    // Chosen hexadecimal pads with blanks, while the default text further down keeps the leading
    // zero.
    EXPECT_EQ(column(model, addrColumn)[1], " 102");
    ASSERT_TRUE(model.columnCommand(traceColumnDefault));
    EXPECT_EQ(model.columnFormat[addrColumn], 0u);
    EXPECT_EQ(column(model, addrColumn)[1], "0102");

    // The sample number's own text is left-aligned, a formatted one centred.
    EXPECT_EQ(model.paint().rows[0].align[0], KivTraceCellAlign::Left);
    // Column 0 is the sample number.
    model.clickedColumn = 0;
    ASSERT_TRUE(model.columnCommand(traceColumnHex));
    EXPECT_EQ(model.paint().rows[0].align[0], KivTraceCellAlign::Centre);

    // Without a clicked column nothing changes.
    model.clickedColumn = -1;
    const std::vector<std::uint32_t> before = model.columnFormat;
    // The command still counts as handled, although there is no column to change.
    EXPECT_TRUE(model.columnCommand(traceColumnBinary));
    EXPECT_EQ(model.columnFormat, before);
}

TEST_F(TraceView, StoredColumnListsResetFormatsAndSkipMissingFields) {
    model.clickedColumn = addrColumn;
    // A format other than the default, so that the reset by the new list can be seen.
    ASSERT_TRUE(model.columnCommand(traceColumnBinary));
    // A field twice, and one the record does not have.
    model.setColumns({1, 1, 42, 4}, true);
    // The stored list keeps field 42 although the record lacks it; only the header leaves it out.
    EXPECT_EQ(model.columnField, (std::vector<std::int32_t>{1, 1, 42, 4}));
    ASSERT_EQ(model.header.size(), 3u);
    // The third header item stands for the fourth entry of the list, so its column number and its
    // place in the header differ.
    EXPECT_EQ(model.header[2].column, 3);
    // Formats run parallel to the stored list, with a place for the skipped field too; the time
    // stamp starts at decimal.
    EXPECT_EQ(model.columnFormat, (std::vector<std::uint32_t>{0, 0, 0, 10}));
    const auto row = model.paint().rows.at(0);
    // Cells follow the header, hence three of them for four entries.
    EXPECT_EQ(row.cells, (std::vector<std::string>{"0100", "0100", "      1000"}));

    // A list longer than the window keeps ends at its limit.
    model.setColumns(std::vector<std::int32_t>(150, 1), true);
    EXPECT_EQ(model.columnField.size(), 100u);
    EXPECT_EQ(model.header.size(), 100u);
}

TEST_F(TraceView, FieldListOffersEveryFieldAndEditsTheChosenOnes) {
    using Line = KivTraceFieldList::Line;
    KivTraceFieldList list;
    // Without a cursor there are no fields to offer, and the header's columns are not taken as
    // chosen either.
    list.load(nullptr, model.header);
    EXPECT_TRUE(list.available.empty());
    EXPECT_TRUE(list.chosen.empty());

    list.load(&cursor, model.header);
    ASSERT_EQ(list.available.size(), 5u);
    EXPECT_EQ(list.available[3], (Line{"_Raw", 3}));
    // Column 3 of the header shows field 4, as the hidden "_Raw" takes number 3.
    EXPECT_EQ(list.fields(), (std::vector<std::int32_t>{0, 1, 2, 4}));

    list.add(3);
    list.add(3);
    list.add(9); // no such row
    // A field may be chosen more than once, and a row outside the offered ones adds nothing.
    EXPECT_EQ(list.fields(), (std::vector<std::int32_t>{0, 1, 2, 4, 3, 3}));
    list.selected = 0;
    list.moveUp(); // the first stays
    EXPECT_EQ(list.selected, 0);
    list.moveDown();
    EXPECT_EQ(list.selected, 1);
    EXPECT_EQ(list.fields(), (std::vector<std::int32_t>{1, 0, 2, 4, 3, 3}));
    list.selected = 5;
    list.moveDown(); // the last stays
    EXPECT_EQ(list.selected, 5);
    list.remove();
    // With the last line gone, the selection steps back onto the new last line.
    EXPECT_EQ(list.selected, 4);
    list.selected = 1;
    list.remove();
    // In the middle the selection keeps its number and so falls on the line that moved up, field
    // 2.
    EXPECT_EQ(list.selected, 1);
    EXPECT_EQ(list.fields(), (std::vector<std::int32_t>{1, 2, 4, 3}));
    // No selection: remove() must leave the list as it is.
    list.selected = -1;
    list.remove();
    EXPECT_EQ(list.fields().size(), 4u);
}
