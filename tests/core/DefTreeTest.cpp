/*
 * Compiles a ten-line definition text into a tree and checks what the accessors return for right
 * and wrong handles. The fixture builds the tree before each test. One test walks it with valid
 * handles and expects nothing printed; the next passes handles of the wrong kind, range or type
 * and expects an empty result plus one printed line per call. Output is checked by capturing
 * stdout around the call. A last test asks the same of a tree that was never compiled.
 */
#include "core/DefComp.h"
#include "core/TxtScan.h"

#include <gtest/gtest.h>

#include "Regex.h"
#include <functional>
#include <set>
#include <string>

namespace {

// The tests depend on this layout: ten root fields, counting each Bank, with Cpu on the seventh
// line. The Bank records stand in the order 3, 1, 2 so that a walk giving 1, 2, 3 shows ordering
// by index and not by position.
const char* const Text = "Ident = \"DefBoard\";\n"
                         "Modes = Fast Slow;\n"
                         "Pair = 1 2;\n"
                         "Size = 4K;\n"
                         "Count = 7;\n"
                         "Scale = 0.5;\n"
                         "Cpu = ARM7;\n"
                         "Bank.3 { Size = 1; }\n"
                         "Bank.1 { Size = 2; }\n"
                         "Bank.2 { Size = 3; }\n";

class DefTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        scan.Init(Text, -1);
        // Compile returns null on success. A fatal failure here makes gtest skip the test body, so
        // no test runs on a half-built tree.
        ASSERT_EQ(tree.Compile(&scan), nullptr);
        root = tree.getRoot();
    }

    // Runs an accessor and returns what it printed.
    static std::string printed(const std::function<void()>& call) {
        ::testing::internal::CaptureStdout();
        // gtest allows one stdout capture at a time, so calls to printed must not be nested. A
        // failed EXPECT inside the call also writes to stdout and so ends up in the returned text.
        call();
        return ::testing::internal::GetCapturedStdout();
    }

    TxtScan scan;
    DefComp tree;
    // 0 is the handle that stands for no node.
    DefHandle root = 0;
};

TEST_F(DefTreeTest, AccessorsOnAGoodTree) {
    EXPECT_EQ(printed([&] {
                  EXPECT_EQ(tree.getFieldCount(root), 10);
                  DefHandle bank = tree.findField(root, "Bank");
                  EXPECT_EQ(tree.getRecordIndex(bank), 1);
                  EXPECT_EQ(tree.getRecordIndex(tree.getNextSame(bank)), 2);
                  EXPECT_EQ(tree.getRecordIndex(tree.getNextSame(tree.getNextSame(bank))), 3);
                  // Running off the end of the chain is a normal result: 0 and no message, unlike
                  // passing 0 in.
                  EXPECT_EQ(tree.getNextSame(tree.getNextSame(tree.getNextSame(bank))), 0u);
                  EXPECT_EQ(tree.findField(root, "Missing"), 0u);
                  // In alphabetical order "A" comes before every field name, "Zzz" after them and
                  // "Missing" between Ident and Modes, so a failed search is tried at both ends
                  // and in the middle.
                  EXPECT_EQ(tree.findField(root, "A"), 0u);
                  EXPECT_EQ(tree.findField(root, "Zzz"), 0u);
                  EXPECT_EQ(tree.getNext(root), 0u);

                  DefHandle modes = tree.findField(root, "Modes");
                  EXPECT_EQ(tree.getValueCount(modes), 2);
                  EXPECT_STREQ(tree.getFieldName(modes), "Modes");
                  EXPECT_EQ(tree.getValue(modes, 1) & DefFlagMask, DefValueBit);

                  // A single-valued field is its own value handle.
                  DefHandle cpu = tree.findField(root, "Cpu");
                  // The value handle keeps the field's index and carries only the value flag, so
                  // the field flag has to be masked off before comparing.
                  EXPECT_EQ(tree.getValue(cpu, 0), (cpu & DefIndexMask) | DefValueBit);
                  EXPECT_STREQ(tree.getIdent(tree.getValue(cpu, 0)), "ARM7");

                  EXPECT_STREQ(defGetText(tree, root, "Ident", "none"), "DefBoard");
                  // Cpu holds an identifier, not a string, so the text helper falls back to the
                  // default instead of converting it.
                  EXPECT_STREQ(defGetText(tree, root, "Cpu", "none"), "none");
                  EXPECT_STREQ(defGetIdent(tree, root, "Cpu", "none"), "ARM7");
                  EXPECT_STREQ(defGetIdent(tree, root, "Missing", "none"), "none");
                  // 4K is 4 * 1024 = 4096. Both number helpers accept the radix form and the plain
                  // decimal 7, while the raw getNumber and getInteger each refuse one of them, as
                  // the next test shows.
                  EXPECT_EQ(defGetNumber(tree, root, "Size", -1), 4096);
                  EXPECT_EQ(defGetNumber(tree, root, "Count", -1), 7);
                  EXPECT_EQ(defGetInteger(tree, root, "Count", -1), 7);
                  EXPECT_EQ(defGetInteger(tree, root, "Size", -1), 4096);
                  // A field with two values, a real and a record each give the default, and
                  // without a message, since the enclosing capture must stay empty.
                  EXPECT_EQ(defGetNumber(tree, root, "Pair", -1), -1);
                  EXPECT_EQ(defGetNumber(tree, root, "Scale", -1), -1);
                  EXPECT_EQ(defGetNumber(tree, root, "Bank", -1), -1);
              }),
              "");
}

TEST_F(DefTreeTest, WrongHandlesPrintOneLineAndGiveEmptyResults) {
    const DefHandle modes = tree.findField(root, "Modes");
    const DefHandle cpu = tree.findField(root, "Cpu");
    const DefHandle bank = tree.findField(root, "Bank");
    // With all three kind flags set, this handle passes any check of kind, so the index check is
    // what stops it: 0x00FFFFFF is the 16777215 in the expected lines.
    const DefHandle farAway = DefRecordBit | DefFieldBit | DefValueBit | 0x00FFFFFF;
    // In the expected lines the first hex digit of a handle shows its flags: 1 for a value, 2 for
    // a list field, 3 for a single-valued field, which is also a value, and 4 for a record.
    const struct {
        const char* what;
        std::function<bool()> call; // true when the result is the empty one
        const char* line;           // pattern of the printed line
    } cases[] = {
        {"findField on 0", [&] { return tree.findField(0, "Modes") == 0; }, "Wrong selection  0x00000000"},
        {"getRecordName on a field", [&] { return *tree.getRecordName(modes) == 0; }, "Wrong selection  0x2"},
        {"getRecordIndex out of range", [&] { return tree.getRecordIndex(farAway) == 0; },
         "Wrong index      16777215"},
        {"getFieldCount on a field", [&] { return tree.getFieldCount(cpu) == 0; }, "Wrong selection  0x3"},
        {"getField past the end", [&] { return tree.getField(root, 10) == 0; }, "Wrong index      10"},
        {"getField below zero", [&] { return tree.getField(root, -1) == 0; }, "Wrong index      -1"},
        {"getNext on a value", [&] { return tree.getNext(tree.getValue(modes, 0)) == 0; },
         "Wrong selection  0x1"},
        {"getNextSame on 0", [&] { return tree.getNextSame(0) == 0; }, "Wrong selection  0x00000000"},
        {"getFieldName on a record", [&] { return *tree.getFieldName(bank) == 0; }, "Wrong selection  0x4"},
        {"getValueCount on a record", [&] { return tree.getValueCount(bank) == 0; }, "Wrong selection  0x4"},
        {"getValue 1 of a single value", [&] { return tree.getValue(cpu, 1) == 0; }, "Wrong index      1"},
        {"getValue 2 of a pair", [&] { return tree.getValue(modes, 2) == 0; }, "Wrong index      2"},
        {"getValueType on a list field", [&] { return tree.getValueType(modes) == 0; },
         "Wrong selection  0x2"},
        {"getText on an identifier", [&] { return *tree.getText(cpu) == 0; }, "Wrong type class [0-9]+"},
        {"getIdent on a string", [&] { return *tree.getIdent(tree.findField(root, "Ident")) == 0; },
         "Wrong type class [0-9]+"},
        {"getNumber on a decimal", [&] { return tree.getNumber(tree.findField(root, "Count")) == 0; },
         "Wrong type class [0-9]+"},
        {"getInteger on a radix number", [&] { return tree.getInteger(tree.findField(root, "Size")) == 0; },
         "Wrong type class [0-9]+"},
        {"getReal on an identifier", [&] { return tree.getReal(cpu) == 0.0; }, "Wrong type class [0-9]+"},
        {"getText past the nodes", [&] { return *tree.getText(farAway) == 0; }, "Wrong index      16777215"},
    };
    // Collects the distinct line numbers printed by the checks. Repeats collapse in the set, so
    // the final comparison requires at least nine different places to have reported.
    std::set<std::string> checks;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool empty = false;
        // The result comes back through the captured variable because printed returns only the
        // text.
        std::string out = printed([&] { empty = c.call(); });
        EXPECT_TRUE(empty);
        RegexMatch match;
        EXPECT_TRUE(regexMatch(out, match, Regex(std::string(c.line) + "[0-9a-f]* in line ([0-9]+)\n")))
            << out;
        // EXPECT_TRUE does not stop the loop, so the group is read only if the match produced one.
        if (match.size() > 1)
            checks.insert(match[1]);
    }
    EXPECT_GT(checks.size(), 8u) << "each check names itself";
    // The line of a handle is read without a check, but never past the tree.
    EXPECT_EQ(printed([&] { EXPECT_EQ(tree.getLine(farAway), 0); }), "");
    EXPECT_EQ(tree.getLine(cpu), 7);
}

// Covers both refusals on a tree without nodes: handle 0 fails as a selection, while a bare record
// flag has the right kind but index 0, which is already out of range here.
TEST(DefTreeEmptyTest, AnEmptyTreeHasNoRoot) {
    DefTree tree;
    EXPECT_EQ(tree.getRoot(), 0u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(tree.findField(tree.getRoot(), "Ident"), 0u);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(regexMatch(out, Regex("Wrong selection  0x00000000 in line [0-9]+\n"))) << out;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(tree.getFieldCount(DefRecordBit), 0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(regexMatch(out, Regex("Wrong index      0 in line [0-9]+\n"))) << out;
}

} // namespace
