/*
 * Damages real definition texts at random and feeds them to the compiler, which must give either a
 * tree or an error text that is not empty. Each tree that results is walked through the accessors,
 * its node count is compared with what the walk found, and the checker is run over it. The seed is
 * fixed, so each run tries the same texts in the same order.
 */
#include "core/DefCheck.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

#include "DefTreeVisit.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using testfiles::defData;

// Visits every node reachable from the root through the accessors; every value must have a class.
int walk(const DefTree& tree) {
    DefTreeVisit visit = visitDefTree(tree);
    EXPECT_EQ(visit.classless, 0) << "values without a class";
    return visit.nodes;
}

// Returning 0 keeps the checker going after each fault, so it gets through more of a damaged tree
// than the default report would allow.
int goOn(int, void*, DefCheck*) {
    return 0;
}

// Seeded mutations of real definition texts; the compiler must give a tree or an error, never crash
// or read outside its input (the sanitizers watch that).
TEST(DefFuzzTest, MutatedFilesCompileOrFailCleanly) {
    const std::vector<std::string> startTexts = {testfiles::readAll(defData("tree.def")),
                                                 testfiles::readAll(defData("check/DefBoard.def")),
                                                 testfiles::readAll(defData("check/DefSelf.def"))};
    // Symbols and beginnings of tokens that change what the scanner sees next. The zero byte is
    // built with a length, since a plain literal of it would give an empty string.
    const std::vector<std::string> pieces = {
        "{",  "}", "=",  ";",    "\"",   "'",  "@",  ".",
        "-",  "+", "0x", "0b",   "$",    "//", "\n", std::string(1, '\0'),
        "\\", "K", "1e", "\xff", "A.1 {"};
    std::mt19937 random(20240611u);
    const std::string folder = defData("check");
    int compiled = 0;
    ::testing::internal::CaptureStdout();
    for (int round = 0; round < 800; ++round) {
        std::string text = startTexts[random() % startTexts.size()];
        const int edits = 1 + static_cast<int>(random() % 6);
        // Erasing or cutting can empty the text, and the remainder by its size below would then
        // divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = random() % text.size();
            switch (random() % 5) {
            case 0:
                text[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                text.insert(at, pieces[random() % pieces.size()]);
                break;
            case 2:
                // Takes out 1 to 8 characters, or fewer at the end of the text.
                text.erase(at, 1 + random() % 8);
                break;
            case 3:
                text.resize(at);
                break; // ends anywhere, also inside a record
            default:
                // Repeats up to 39 characters in place, which can double a brace or a whole field.
                text.insert(at, text.substr(at, random() % 40));
                break;
            }
        }
        // The length is passed because a mutated text may contain zero bytes.
        TxtScan scan(text.data(), static_cast<int32_t>(text.size()));
        DefComp tree;
        const char* error = tree.Compile(&scan);
        if (error) {
            EXPECT_GT(std::string(error).size(), 0u);
            continue;
        }
        ++compiled;
        // The walk counts neither the root nor the values of lists, so both are taken off the
        // total. For Modes = Fast Auto; alone there are 4 nodes, and 4 - 1 - 2 leaves the one
        // field.
        EXPECT_EQ(
            walk(tree), tree.getNodeCount() - 1 - [&] {
                // Nodes of list values are not children of records.
                int values = 0;
                std::vector<DefHandle> records{tree.getRoot()};
                while (!records.empty()) {
                    DefHandle r = records.back();
                    records.pop_back();
                    // A record may have no children, so its count is tested before the first one
                    // is fetched.
                    for (DefHandle i = tree.getFieldCount(r) ? tree.getField(r, 0) : 0; i;
                         i = tree.getNext(i)) {
                        if (DefTree::isRecord(i))
                            records.push_back(i);
                        else if (!DefTree::isValue(i))
                            values += tree.getValueCount(i);
                    }
                }
                return values;
            }());
        DefCheck checker;
        checker.setReportFunction(&goOn, nullptr);
        // The result does not matter here; the checker only has to get through the tree.
        checker.check(&tree, "fuzz.def", folder.c_str());
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Wrong "), std::string::npos) << out;
    // If nearly every text failed to compile, the tree checks above would hardly run, so a minimum
    // is required.
    EXPECT_GT(compiled, 30);
}

} // namespace
