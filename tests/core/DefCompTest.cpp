/*
 * Compiles definition texts and fixture files and looks at the tree they give, both through the
 * accessors and in its raw node and text storage. Compile takes a scanner and returns null on
 * success or an error text. A handle combines a node index with flag bits for record, field, value
 * and last child, so the tests mask it before comparing indexes. The rest covers the wording and
 * place of syntax errors, the 32-bit limit on numbers, and the limits on nesting and token length.
 */
#include "core/DefComp.h"
#include "core/DefManager.h"
#include "core/TxtScan.h"
#include "core/TxtScanFile.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testfiles::defData;

// Opens the compiled tree's storage to the tests.
struct OpenDefComp : DefComp {
    using DefTree::nodes;
    using DefTree::pool;
};

// Returns null on success. As all calls share one scanner, an error text has to be read before the
// next call.
const char* compileText(DefComp& comp, const std::string& text) {
    static TxtScan scan; // outlives the call: a tokenizer error text lives in its buffer
    scan.Init(text.data(), static_cast<int32_t>(text.size()));
    return comp.Compile(&scan);
}

TEST(DefCompTest, FixtureCompilesToTheSortedTree) {
    TxtScanFile scan;
    // Nothing can be compiled if the file did not open, so the test ends here in that case.
    ASSERT_EQ(scan.open(defData("tree.def").c_str()), TxtReadOk);
    OpenDefComp tree;
    ASSERT_EQ(tree.Compile(&scan), nullptr);

    // The root counts as a node, and so does each value of a list; a single value is stored in its
    // field and adds none.
    EXPECT_EQ(tree.getNodeCount(), 33);
    const DefHandle root = tree.getRoot();
    // The root is node 0, so its handle is the record flag with no index bits.
    ASSERT_EQ(root, DefRecordBit);
    EXPECT_STREQ(tree.getRecordName(root), "");
    // An index of -1 means that the record was written without one.
    EXPECT_EQ(tree.getRecordIndex(root), -1);

    // Children by name; a field before records of its name; records by index, those without last.
    const struct {
        const char* name;
        bool record;
        // Compared for records only; the 0 in the rows for fields is a filler.
        int32_t index;
        int line;
    } order[] = {{"Bank", false, 0, 28}, {"Bank", true, 1, 18},   {"Bank", true, 2, 15},
                 {"Bank", true, -1, 25}, {"Base", false, 0, 6},   {"Char", false, 0, 12},
                 {"Clock", false, 0, 5}, {"Count", false, 0, 7},  {"Cpu", false, 0, 4},
                 {"Ident", false, 0, 2}, {"Mixed", false, 0, 14}, {"Modes", false, 0, 13},
                 {"Name", false, 0, 3},  {"Offset", false, 0, 8}, {"Plus", false, 0, 9},
                 {"Ref", false, 0, 11},  {"Scale", false, 0, 10}};
    ASSERT_EQ(tree.getFieldCount(root), 17);
    DefHandle item = tree.getField(root, 0);
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(item, 0u);
        // The flag bits are masked off to get the node index. The root takes node 0, so child 0 is
        // node 1 and child 16 is node 17.
        EXPECT_EQ(item & DefIndexMask, static_cast<uint32_t>(i + 1))
            << "children are consecutive from node 1";
        EXPECT_EQ(DefTree::isRecord(item), order[i].record);
        EXPECT_EQ(tree.getLine(item), order[i].line);
        if (order[i].record) {
            EXPECT_STREQ(tree.getRecordName(item), order[i].name);
            EXPECT_EQ(tree.getRecordIndex(item), order[i].index);
        } else {
            EXPECT_STREQ(tree.getFieldName(item), order[i].name);
        }
        // Only the last of the 17 children carries the flag, and getNext on it gives 0, which the
        // check after the loop relies on.
        EXPECT_EQ((item & DefLastChild) != 0, i == 16);
        item = tree.getNext(item);
    }
    EXPECT_EQ(item, 0u);

    // Single values live in the field; every class and form.
    const struct {
        const char* field;
        // The class selects the accessor: 3 is read with getNumber and 4 with getInteger.
        int32_t valueClass;
        int32_t number;
    } singles[] = {{"Clock", 3, 20 << 20}, {"Base", 3, 0x8000}, {"Count", 4, 12},   {"Offset", 4, -4},
                   {"Plus", 4, 7},         {"Ref", 4, 5},       {"Char", 3, 0x4142}};
    for (const auto& s : singles) {
        SCOPED_TRACE(s.field);
        DefHandle field = tree.findField(root, s.field);
        // The handle of a single-value field is field and value at once, so it goes straight to
        // the value accessors without getValue.
        ASSERT_TRUE(DefTree::isField(field) && DefTree::isValue(field));
        EXPECT_EQ(tree.getValueCount(field), 1);
        EXPECT_EQ(tree.getValueType(field), s.valueClass);
        EXPECT_EQ(s.valueClass == 3 ? tree.getNumber(field) : tree.getInteger(field), s.number);
    }
    EXPECT_STREQ(tree.getText(tree.findField(root, "Name")), "Demo board");
    EXPECT_STREQ(tree.getIdent(tree.findField(root, "Cpu")), "ARM7");
    EXPECT_DOUBLE_EQ(tree.getReal(tree.findField(root, "Scale")), 1.5);

    // Lists keep the written order.
    DefHandle modes = tree.findField(root, "Modes");
    // The count is asserted first, as the lines below index the list up to its last value.
    ASSERT_EQ(tree.getValueCount(modes), 3);
    EXPECT_STREQ(tree.getIdent(tree.getValue(modes, 0)), "Fast");
    EXPECT_STREQ(tree.getIdent(tree.getValue(modes, 1)), "Slow");
    EXPECT_STREQ(tree.getIdent(tree.getValue(modes, 2)), "Auto");
    DefHandle mixed = tree.findField(root, "Mixed");
    ASSERT_EQ(tree.getValueCount(mixed), 6);
    const int32_t classes[] = {1, 2, 3, 4, 5, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tree.getValueType(tree.getValue(mixed, i)), classes[i]) << i;
    EXPECT_STREQ(tree.getText(tree.getValue(mixed, 0)), "text");
    EXPECT_EQ(tree.getNumber(tree.getValue(mixed, 2)), 16);
    EXPECT_EQ(tree.getInteger(tree.getValue(mixed, 5)), -3);
    EXPECT_EQ(tree.getLine(tree.getValue(mixed, 4)), 14);

    // Nesting.
    DefHandle bank1 = tree.getNext(tree.findField(root, "Bank"));
    ASSERT_EQ(tree.getRecordIndex(bank1), 1);
    EXPECT_EQ(defGetNumber(tree, bank1, "Size", 0), 32768);
    DefHandle region = tree.findField(bank1, "Region");
    ASSERT_TRUE(DefTree::isRecord(region));
    // Start is 0 in the file, so the fallback is -1; with a fallback of 0 a missing field would
    // pass unnoticed.
    EXPECT_EQ(defGetNumber(tree, region, "Start", -1), 0);
    EXPECT_EQ(defGetNumber(tree, region, "End", -1), 0xFFFF);

    // Every text once, in byte order, the empty text first; names compare as offsets.
    ASSERT_FALSE(tree.pool.empty());
    EXPECT_EQ(tree.pool[0], '\0');
    std::vector<std::string> texts;
    // Each step skips a text and its terminator. The walk starts at 1, behind the empty text at 0,
    // so a two-letter text there would put the next one at 4.
    for (size_t at = 1; at < tree.pool.size(); at += texts.back().size() + 1)
        texts.emplace_back(tree.pool.data() + at);
    // Strictly smaller proves both the order and that no text occurs twice.
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_LT(texts[i - 1], texts[i]);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Size"), 1);
    // Nodes 1 and 2 are the field Bank and the record with index 1. Word 3 is the offset of the
    // name, and since each text is stored once, equal names have equal offsets.
    EXPECT_EQ(tree.nodes[1].word[3], tree.nodes[2].word[3]);
}

TEST(DefCompTest, SmallTextsCompileAsDescribed) {
    {
        OpenDefComp tree;
        ASSERT_EQ(compileText(tree, "Ident = \"x\";"), nullptr);
        ASSERT_EQ(tree.getNodeCount(), 2) << "a single value makes no node of its own";
        EXPECT_EQ(tree.getFieldCount(tree.getRoot()), 1);
        // The only child is also the last one, so that flag is removed before the comparison. What
        // remains says field, single value, class 1 for text.
        EXPECT_EQ(tree.nodes[1].word[0] & ~DefLastChild, DefFieldBit | DefValueBit | (1u << DefClassShift));
    }
    {
        DefComp tree;
        ASSERT_EQ(compileText(tree, "A = x y z;"), nullptr);
        DefHandle a = tree.findField(tree.getRoot(), "A");
        EXPECT_STREQ(tree.getIdent(tree.getValue(a, 0)), "x");
        EXPECT_STREQ(tree.getIdent(tree.getValue(a, 2)), "z");
    }
    {
        // Equal names: field first, then records by index, unindexed last; equal keys by line.
        DefComp tree;
        ASSERT_EQ(compileText(tree, "R.2 { a = 2; }\nR.1 { a = 1; }\nR { a = 3; }\nR = 0;\nR { a = 4; }"),
                  nullptr);
        DefHandle r = tree.findField(tree.getRoot(), "R");
        ASSERT_TRUE(DefTree::isField(r));
        const int expected[] = {1, 2, 3, 4};
        for (int want : expected) {
            r = tree.getNextSame(r);
            ASSERT_TRUE(DefTree::isRecord(r));
            EXPECT_EQ(defGetInteger(tree, r, "a", 0), want);
        }
        EXPECT_EQ(tree.getNextSame(r), 0u);
    }
    {
        DefComp tree;
        // An empty text is valid and gives a root without children; only a missing scanner is an
        // error.
        EXPECT_EQ(compileText(tree, ""), nullptr);
        EXPECT_EQ(tree.getRoot(), DefRecordBit);
        EXPECT_EQ(tree.getFieldCount(tree.getRoot()), 0);
        EXPECT_STREQ(tree.Compile(nullptr), "Incorrect calling of Compile");
    }
    {
        // A compiler object compiles again from scratch.
        DefComp tree;
        // The failed compile must leave nothing behind: afterwards there are just the root and B,
        // and the old error is gone.
        ASSERT_NE(compileText(tree, "A = ;"), nullptr);
        ASSERT_EQ(compileText(tree, "B = 1;"), nullptr);
        EXPECT_EQ(tree.getNodeCount(), 2);
        EXPECT_EQ(tree.getError(), nullptr);
    }
}

TEST(DefCompTest, ErrorsNameFileLineColumnAndText) {
    const struct {
        const char* file;
        int line;
        int column;
        // Where the text begins with a line number it is the same as the line field. The four
        // texts without one get their line only from the prefix that the manager adds.
        const char* text;
    } cases[] = {
        {"ident_expected.def", 2, 2, "2: Identifier expected"},
        {"index_expected.def", 3, 7, "3: Record index expected"},
        {"brace_expected.def", 2, 7, "2: { symbol expected"},
        {"empty_list.def", 2, 10, "2: Empty list of values not allowed"},
        {"invalid_value.def", 2, 12, "2: Invalid value"},
        {"at_identifier.def", 2, 9, "2: Identifier expected"},
        {"at_dot.def", 2, 14, "2: . expected"},
        {"at_number.def", 2, 14, "2: number expected"},
        {"sign_number.def", 2, 15, "2: Number expected"},
        {"string_unterminated.def", 2, 8, "String not terminated"},
        {"bad_hex.def", 2, 8, "Invalid hex number"},
        {"bad_binary.def", 2, 8, "Invalid binary number"},
        {"long_character.def", 2, 8, "Too long character constant"},
        {"ends_in_record.def", 4, 1, "4: Identifier expected"},
        {"ends_in_field.def", 2, 18, "2: Invalid value"},
        {"extra_brace.def", 5, 2, "5: Identifier expected"},
    };
    DefManager manager(defData("errors"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = defData("errors/") + c.file;
        // The preset text shows that load really writes the error.
        std::string error = "unchanged";
        EXPECT_EQ(manager.load(path.c_str(), &error), nullptr);
        // For brace_expected.def this gives the path, then (2): (col=7), two spaces, and - syntax
        // error: 2: { symbol expected.
        EXPECT_EQ(error, path + "(" + std::to_string(c.line) + "): (col=" + std::to_string(c.column) +
                             ")  - syntax error: " + c.text);
    }
}

// A number is a 32-bit word of the tree: one that does not fit is refused where it stands, never cut to
// its low bits (an address past 4 GiB would name one below it).
TEST(DefCompTest, ANumberThatDoesNotFitThirtyTwoBitsIsRefusedWithItsLine) {
    const struct {
        // Unsigned values reach 4294967295 and negative ones -2147483648. M multiplies by 1048576,
        // so 4095M is 4293918720 and fits, while 4096M is exactly 2 to the power 32 and does not.
        const char* value;
        bool fits;
    } cases[] = {
        {"0FFFFFFFFh", true},   {"100000010h", false},  {"0x100000000", false},
        {"4294967295", true},   {"4294967296", false},  {"-2147483648", true},
        {"-2147483649", false}, {"+4294967296", false}, {"99999999999999999999999", false},
        {"4095M", true},        {"4096M", false},       {"@x.4294967296", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        DefComp comp;
        const char* error = compileText(comp, std::string("A = 1;\nAddr = ") + c.value + ";\n");
        if (c.fits)
            EXPECT_EQ(error, nullptr) << error;
        else
            EXPECT_STREQ(error, "2: Number does not fit in 32 bits");
    }
}

TEST(DefCompTest, NestingAndLongTokensEndInErrors) {
    DefComp tree;
    std::string deep;
    for (int i = 0; i < DefComp::MaxDepth; ++i)
        deep += "A{";
    // Exactly MaxDepth open records are accepted; the next line adds one more at the deepest point
    // and must fail.
    EXPECT_EQ(compileText(tree, deep + std::string(DefComp::MaxDepth, '}')), nullptr);
    EXPECT_STREQ(compileText(tree, deep + "A{}" + std::string(DefComp::MaxDepth, '}')),
                 "1: Records nested too deeply");
    std::string deeper;
    for (int i = 0; i < 100000; ++i)
        deeper += "A{\n";
    // Each record opens on its own line, so the 257th is the first one refused. The number 257 in
    // the text therefore has to follow MaxDepth if that changes.
    EXPECT_STREQ(compileText(tree, deeper), "257: Records nested too deeply");

    // The limit holds for names and quoted strings alike, and the error has no line number in
    // front.
    EXPECT_STREQ(compileText(tree, std::string(3000, 'N') + " = 1;"), "Token too long");
    EXPECT_STREQ(compileText(tree, "N = \"" + std::string(3000, 's') + "\";"), "Token too long");
}

} // namespace
