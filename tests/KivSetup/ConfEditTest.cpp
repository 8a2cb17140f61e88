// The configuration editor over DEF descriptions in tests/data/confedit, with a value source in memory.

#include "ConfEditRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>

namespace {

using ConfEditTest = ConfEditRig;

std::vector<std::string> names(const ConfEdit& edit) {
    std::vector<std::string> result;
    for (int i = 0; i < edit.count(); ++i)
        result.push_back(edit.variable(i).name);
    return result;
}

// SectionTagId is left out on purpose: the cases append their own to pick a section, or none to
// test its absence.
const std::string BitFields =
    "DefFile = \"bits.def\"; Section = \"Board\"; SectionTag = \"Id\"; BitSection = \"Bit\"; "
    "BitTagname = \"Tag\"; BitName = \"Help\"; BitOffset = \"Offset\"; "
    "BitANDMask = \"And\"; BitORMask = \"Or\";";

TEST_F(ConfEditTest, DescriptionFieldsAndDefaults) {
    ConfEdit edit("C1 emulator configuration");
    std::string error;
    ASSERT_TRUE(start(edit, "emu.def", "Main", error)) << error;
    // The packed value goes behind every listed variable; its bits take its place.
    EXPECT_EQ(names(edit), (std::vector<std::string>{"Speed", "Count", "Board.Reset", "Board.Fast",
                                                     "Board.Low", "Serial", "Note", "Board"}));
    const ConfEditVariable& speed = edit.variable(0);
    EXPECT_EQ(speed.type, ConfEdit::Byte);
    EXPECT_EQ(speed.minimumCount, 1);
    EXPECT_EQ(speed.maximumCount, 4);
    EXPECT_EQ(speed.attributes, ConfEdit::Read | ConfEdit::Write);
    EXPECT_EQ(speed.help, "Clock bytes");
    EXPECT_EQ(speed.pattern, "xx xx");
    EXPECT_EQ(speed.errorMessage, "Up to four bytes expected");
    EXPECT_FALSE(speed.decimal);
    EXPECT_TRUE(edit.variable(1).decimal);
    EXPECT_EQ(edit.variable(1).type, ConfEdit::Byte); // the type word in any case
    EXPECT_EQ(edit.variable(1).defaultText, "12");
    EXPECT_EQ(edit.variable(5).attributes, ConfEdit::Read | ConfEdit::Write | ConfEdit::Required);
    EXPECT_EQ(edit.variable(6).type, ConfEdit::String);
    // A String variable gets a blank as separator and a count of one.
    EXPECT_EQ(edit.variable(6).separator, " ");
    EXPECT_EQ(edit.variable(6).maximumCount, 1);

    const ConfEditVariable& reset = edit.variable(2);
    EXPECT_EQ(reset.type, ConfEdit::Bit);
    // Each bit of the packed value has its own mask: 0x40000 is bit 18, 0x80000 is bit 19 and 0x20
    // is bit 5. The parent field names the packed variable that the bit is read from and written
    // to.
    EXPECT_EQ(reset.bitMask, 0x40000u);
    EXPECT_EQ(edit.variable(3).bitMask, 0x80000u);
    EXPECT_EQ(edit.variable(4).bitMask, 0x20u);
    EXPECT_EQ(reset.parent, "Board");
    EXPECT_EQ(reset.help, "Reset line");
    EXPECT_EQ(reset.attributes, ConfEdit::Read | ConfEdit::Write | ConfEdit::Required);
    EXPECT_EQ(reset.errorMessage, "Invalid value. \"Yes\" or \"No\" is expected.");
    // The packed value stays in the list so that its bits can find it, but at the hidden level it
    // gets no row.
    EXPECT_EQ(edit.variable(7).level, ConfEdit::HiddenLevel);
}

TEST_F(ConfEditTest, SizesAndAttributes) {
    ConfEdit edit;
    std::string error;
    ASSERT_TRUE(start(edit, "emu.def", "Sizes", error)) << error;
    ASSERT_EQ(edit.count(), 4);
    EXPECT_EQ(std::make_pair(edit.variable(0).minimumCount, edit.variable(0).maximumCount),
              std::make_pair(4, 4));
    EXPECT_EQ(std::make_pair(edit.variable(1).minimumCount, edit.variable(1).maximumCount),
              std::make_pair(2, 2));
    // A size not written in plain decimal reads as 0.
    EXPECT_EQ(std::make_pair(edit.variable(2).minimumCount, edit.variable(2).maximumCount),
              std::make_pair(0, 0));
    EXPECT_EQ(edit.variable(3).type, ConfEdit::String);
    EXPECT_EQ(edit.variable(3).attributes, ConfEdit::Write | ConfEdit::Append);
    EXPECT_FALSE(edit.variable(3).decimal); // an Edit that is a plain field is ignored
}

TEST_F(ConfEditTest, InitFailures) {
    std::string error;
    {
        // No setDefinition() call was made, so init has no description to work from.
        ConfEdit edit;
        EXPECT_FALSE(edit.init(error));
        EXPECT_EQ(error, "No DEF file provided for editor.");
    }
    {
        ConfEdit edit;
        EXPECT_FALSE(start(edit, "emu.def", "ReadOnly", error));
        EXPECT_EQ(error, "Error initializing editor.");
    }
    {
        ConfEdit edit;
        // A configuration without variables is not an error: init succeeds, and accepting gives an
        // empty result text.
        ASSERT_TRUE(start(edit, "emu.def", "Empty", error)) << error;
        EXPECT_EQ(edit.count(), 0);
        edit.loadRows();
        EXPECT_TRUE(edit.accept(error));
        EXPECT_EQ(edit.resultText(), "");
    }
}

TEST_F(ConfEditTest, BitDescriptions) {
    // The count includes the packed value itself, so B1 with three bits gives 4 and a section
    // without bits gives 1. A missing SectionTagId and an empty one fail alike, with a message
    // naming the variable; an id that matches no section gives the general error. A bit with a
    // broken description is named in the message.
    struct Case {
        std::string fields;
        bool initialised;
        const char* error;
        int count;
    } cases[] = {
        {BitFields + " SectionTagId = \"B1\";", true, "", 4},
        {BitFields + " SectionTagId = \"NoOffset\";", false, "Invalid description of bit variable \"Run\"",
         0},
        {BitFields + " SectionTagId = \"MasksDiffer\";", false, "Invalid description of bit variable \"Run\"",
         0},
        {BitFields + " SectionTagId = \"NoBits\";", true, "", 1},
        {BitFields + " SectionTagId = \"Unknown\";", false, "Error initializing editor.", 0},
        {BitFields + " SectionTagId = \"\";", false,
         "Cannot find DEF file descriptions for bit@DEFfile variable \"Board\"", 0},
        {BitFields, false, "Cannot find DEF file descriptions for bit@DEFfile variable \"Board\"", 0},
        // A bit description file that is not there leaves the packed value without bits.
        {"DefFile = \"absent.def\"; Section = \"Board\"; SectionTag = \"Id\"; SectionTagId = \"B1\"; "
         "BitSection = \"Bit\"; BitTagname = \"Tag\"; BitName = \"Help\"; BitOffset = \"Offset\"; "
         "BitANDMask = \"And\"; BitORMask = \"Or\";",
         true, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // A new editor and error text for each case, since start() replaces the tree the previous
        // editor pointed to.
        ConfEdit edit;
        std::string error;
        EXPECT_EQ(start(edit, bitVariable(c.fields), "One", error), c.initialised);
        EXPECT_EQ(error, c.error);
        // The count is compared just for a successful init; the 0 in the failing cases is a
        // filler.
        if (c.initialised) {
            EXPECT_EQ(edit.count(), c.count);
        }
    }
}

TEST_F(ConfEditTest, TypedValueCheck) {
    std::ofstream(folder.file("check.def"))
        << "Ident = \"DefEmu\";\nConfigurations { Configuration { ConfigName = \"Check\"; ConfigParam {\n"
           "Variable { Name = \"B\"; Type = byte; Size { Min = 1; Max = 4; } }\n"
           "Variable { Name = \"D\"; Type = byte; Edit { Format = dec; } }\n"
           "Variable { Name = \"W\"; Type = word; Size = 2; Edit { Separator = \",\"; } }\n"
           "Variable { Name = \"DW\"; Type = dword; Edit { Format = dec; } }\n"
           "Variable { Name = \"S\"; }\n"
           "Variable { Name = \"WD\"; Type = word; Edit { Format = dec; } }\n"
           "} } }\n";
    ConfEdit edit;
    std::string error;
    ASSERT_TRUE(start(edit, "check.def", "Check", error)) << error;
    // Variable 0 takes one to four hex bytes. With fewer than four, the last byte needs a
    // separator after it, so "01 02 " passes and "01 02" does not; with all four a trailing blank
    // is refused. Leading and repeated blanks are skipped, and more than two digits in a byte are
    // refused. Variable 2 needs exactly two words: "ffff," is one short, "ffff,,, 1" passes
    // because repeated commas count once, and a blank cannot replace the comma. Decimal values are
    // held to their type, so a byte stops at 255 and a word at 65535.
    struct Case {
        int variable;
        const char* text;
        bool accepted;
    } cases[] = {
        {0, "01 02 03 04", true},
        {0, "01 02 ", true},
        {0, "01 02", false},
        {0, "012", false},
        {0, "01 02 03 04 05", false},
        {0, "  \tab ", true},
        {0, "ab  cd ", true},
        {0, "", false},
        {0, "0x1 ", false},
        {0, "01 02 03 04 ", false},
        {0, "g1 ", false},
        {1, "255", true},
        {1, "256", false},
        {1, "65536", false},
        {1, "0", true},
        {2, "ffff,1234", true},
        {2, "ffff,", false},
        {2, "ffff,,, 1", true},
        {2, "12345,1", false},
        {2, "ffff 1234", false},
        {3, "4294967296", true},
        {4, "anything at all", true},
        {5, "65535", true},
        {5, "65536", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(edit.checkValue(c.variable, c.text), c.accepted)
            << edit.variable(c.variable).name << " '" << c.text << "'";
    // Variable B describes no message, so its text is empty; an index outside the list gets the
    // general wording.
    EXPECT_EQ(edit.refusalMessage(0), "");
    EXPECT_EQ(edit.refusalMessage(99), "Incorrect value");
}

TEST_F(ConfEditTest, BitValuesReadAndWrittenThroughThePackedValue) {
    ConfEdit edit;
    std::string error;
    ASSERT_TRUE(start(edit, "emu.def", "Main", error)) << error;
    std::string text;
    EXPECT_FALSE(edit.getValue(2, text)); // no packed value yet
    // 0xa0000 is 0x80000 plus 0x20000, so Fast, with mask 0x80000, is set and Reset, with mask
    // 0x40000, is clear.
    source.values["Board"] = "000a0000";
    ASSERT_TRUE(edit.getValue(3, text));
    EXPECT_EQ(text, "Yes"); // 0x80000
    ASSERT_TRUE(edit.getValue(2, text));
    EXPECT_EQ(text, "No"); // 0x40000
    // One letter or the whole word is accepted, in any case, but nothing in between.
    for (const char* word : {"y", "YES", "n", "No"})
        EXPECT_TRUE(edit.checkValue(2, word)) << word;
    for (const char* word : {"ye", "", "true", "1"})
        EXPECT_FALSE(edit.checkValue(2, word)) << word;

    // Setting Low ors 0x20 into 0x1f, which gives 0x3f; the other bits are kept, and the result is
    // written in hex without leading zeros. The next call starts from that stored value and clears
    // the bit again.
    source.values["Board"] = "0000001f";
    edit.setValue(4, "Yes");
    ASSERT_EQ(source.writes.size(), 1u);
    EXPECT_EQ(source.writes[0], std::make_pair(std::string("Board"), std::string("3f")));
    edit.setValue(4, "no");
    EXPECT_EQ(source.writes.back().second, "1f");
    edit.setValue(4, "No"); // already clear: nothing to write
    EXPECT_EQ(source.writes.size(), 2u);
    // A packed value that is not hex cannot be read, so its bits cannot be written either and the
    // number of writes stays at 2.
    source.values["Board"] = "zz";
    EXPECT_FALSE(edit.getValue(4, text));
    edit.setValue(4, "Yes");
    EXPECT_EQ(source.writes.size(), 2u);
}

TEST_F(ConfEditTest, RowsShowValueDefaultOrPattern) {
    ConfEdit edit;
    std::string error;
    ASSERT_TRUE(start(edit, "emu.def", "Main", error)) << error;
    // Speed is stored but empty, Count and Serial are absent, and Board has just the Fast bit set.
    // That covers the fallbacks: Speed and Serial show their patterns, Count shows its default,
    // and the bits show No, Yes, No.
    source.values = {{"Speed", ""}, {"Board", "00080000"}, {"Note", "hello"}};
    edit.loadRows();
    // Eight variables make seven rows, because the hidden Board has none; index 7 is therefore not
    // editable.
    ASSERT_EQ(edit.rowCount(), 7);
    const std::vector<std::string> shown = {"xx xx", "12", "No", "Yes", "No", "<serial>", "hello"};
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(edit.rowValue(row), shown[static_cast<std::size_t>(row)]) << row;
    EXPECT_EQ(edit.variable(0).state, ConfEdit::NotSet);
    // A default counts as a value, so Count is Unchanged, while a row that shows its pattern is
    // NotSet.
    EXPECT_EQ(edit.variable(1).state, ConfEdit::Unchanged);
    EXPECT_EQ(edit.variable(5).state, ConfEdit::NotSet);
    EXPECT_TRUE(edit.canEdit(0));
    EXPECT_FALSE(edit.canEdit(7));

    // A required value that is not set keeps the editor open and writes nothing.
    EXPECT_FALSE(edit.accept(error));
    EXPECT_EQ(error, "Required configuration parameter \"Serial\" is not set.");
    EXPECT_TRUE(source.writes.empty());
    EXPECT_FALSE(edit.changed());

    EXPECT_FALSE(edit.editRow(6, "hello")); // the same text is no change
    // This fills the one required value that made accept fail above.
    EXPECT_TRUE(edit.editRow(5, "SN-1"));
    EXPECT_TRUE(edit.editRow(2, "yes"));
    // The typed "yes" is stored in the standard spelling.
    EXPECT_EQ(edit.rowValue(2), "Yes");
    edit.toggleRow(3);
    EXPECT_EQ(edit.rowValue(3), "No");
    edit.toggleRow(6); // not a bit row
    EXPECT_EQ(edit.rowValue(6), "hello");
    EXPECT_TRUE(edit.changed());
    ASSERT_TRUE(edit.accept(error)) << error;
    // The result text lists every row as shown, including the pattern of Speed, although that
    // pattern is not written to the source.
    EXPECT_EQ(edit.resultText(), "Speed = xx xx\nCount = 12\nBoard.Reset = Yes\nBoard.Fast = No\n"
                                 "Board.Low = No\nSerial = SN-1\nNote = hello\n");
    // The pattern of a value that is not set is never written; an unchanged value is not written again.
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"Count", "12"}, {"Board", "c0000"}, {"Board", "40000"}, {"Serial", "SN-1"}};
    // Count is written because its default was never in the source. Board is written once for each
    // changed bit: 0x80000 with Reset set becomes 0xc0000, and clearing Fast then leaves 0x40000.
    // Note is unchanged and is left out.
    EXPECT_EQ(source.writes, writes);
    // A successful accept drops the rows, so loadRows() is needed before editing again.
    EXPECT_EQ(edit.rowCount(), 0);
}

TEST_F(ConfEditTest, CancelWritesNothing) {
    ConfEdit edit;
    std::string error;
    ASSERT_TRUE(start(edit, "emu.def", "Main", error)) << error;
    source.values = {{"Serial", "1"}, {"Board", "0"}};
    edit.loadRows();
    // The trailing blank matters: Speed takes up to four bytes, and a shorter list has to end with
    // a separator.
    EXPECT_TRUE(edit.editRow(0, "01 "));
    edit.cancel();
    // Cancel drops the rows together with the pending edit, so nothing is left for a later accept
    // to write.
    EXPECT_EQ(edit.rowCount(), 0);
    EXPECT_TRUE(source.writes.empty());
}

} // namespace
