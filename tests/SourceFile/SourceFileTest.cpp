// Source files: the line table, line texts, moving between lines and the syntax classes.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "SourceFile/SourceFile.h"
#include "TempFolder.h"

namespace {

// The classes of one line as a string of digits.
std::string classes(const char* line, int& state) {
    // The tokenizer writes one raw class byte per character here, and the loop below turns class 2
    // into the digit '2'. A position it left unwritten would come out as 'o' and fail the
    // comparison.
    std::string attributes(std::strlen(line), '?');
    state = tokenizeLine(state, line, reinterpret_cast<std::uint8_t*>(attributes.data()), nullptr);
    for (char& c : attributes)
        c = static_cast<char>('0' + c);
    return attributes;
}

TEST(SourceTokenizer, ClassesByLine) {
    const struct {
        int state;
        const char* line;
        const char* classes;
        int after;
    } cases[] = {
        {0, "int x; // a /* b", "1110000222222222", 0},
        {0, "if (a) /* open", "11050502222222", 2},
        {2, "still */ x = 1;", "222222220005040", 0},
        {2, "", "", 2},
        {0, "n = 0x1Fu + 1.5;", "0050444440504040", 0},
        {0, "#include <a.h>", "11111111050005", 0},
        {0, "# define X", "0000000000", 0},
        {0, "Int INT _asm asm", "0000000000000111", 0},
        {0, "c = '\\'';", "005066660", 0},
        {0, "s = \"a\\\"b\" + x", "00503333330500", 0},
        {0, "s = \"open", "005033333", 0},
        {0, "unsigned long protected", "11111111011110111111111", 0},
        {0, "a[i] ? b : ~c.d", "050505000505000", 0},
    };
    for (const auto& c : cases) {
        // A copy for this row, because classes overwrites it with the state after the line.
        int state = c.state;
        EXPECT_EQ(classes(c.line, state), c.classes) << c.line;
        EXPECT_EQ(state, c.after) << c.line;
    }
}

class SourceFileTest : public testing::Test {
protected:
    // Writes in binary mode so that \r\n reaches the reader as given, and returns the path ready
    // for open.
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    TempFolder folder;
};

TEST_F(SourceFileTest, LinesTextsAndMoves) {
    // A newline ends a line and does not start another, so "a\nb" and "a\nb\n" both have two
    // lines, "\n" has one empty line and an empty file has none.
    const struct {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb", {"a", "b"}}, {"a\nb\n", {"a", "b"}}, {"", {}}, {"x\r\ny\r\n\r\n", {"x", "y", ""}},
        {"\n", {""}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SourceFile file;
        ASSERT_EQ(file.open(write("f" + std::to_string(n++), c.bytes)), 0);
        ASSERT_EQ(file.getLineCount(), static_cast<int>(c.lines.size())) << c.bytes;
        // Reading from the last line up shows that a text can be fetched without the lines before
        // it having been read.
        for (int i = static_cast<int>(c.lines.size()) - 1; i >= 0; --i) {
            ASSERT_NE(file.lineText(i), nullptr);
            EXPECT_EQ(file.lineText(i), c.lines[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(file.lineText(static_cast<int>(c.lines.size())), nullptr);
    }

    SourceFile file;
    EXPECT_EQ(file.gotoLine(0), -1);
    EXPECT_EQ(file.getLineText(), nullptr);
    EXPECT_EQ(file.getPath(), nullptr);
    EXPECT_EQ(file.close(), -1);
    // A failed open leaves the object closed, so the open of m.c below can still succeed.
    EXPECT_EQ(file.open(folder.file("absent.c")), -2);
    const std::string path = write("m.c", "one\ntwo\nthree\n");
    ASSERT_EQ(file.open(path), 0);
    EXPECT_EQ(file.open(path), -1);
    EXPECT_STREQ(file.getPath(), path.c_str());
    EXPECT_EQ(file.gotoLine(-5), 1);
    EXPECT_EQ(file.getCurrentLine(), 0);
    EXPECT_EQ(file.gotoLine(3), 1);
    EXPECT_EQ(file.getCurrentLine(), 2);
    EXPECT_EQ(file.prevLine(), 0);
    EXPECT_STREQ(file.getLineText(), "two");
    EXPECT_EQ(file.moveLines(-1), 0);
    EXPECT_EQ(file.nextLine(), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.getLineCount(), 0);

    SourceFile empty;
    ASSERT_EQ(empty.open(write("e.c", "")), 0);
    // With no lines there is nothing to clamp to, so the result is -1 and not 1.
    EXPECT_EQ(empty.gotoLine(3), -1);
}

TEST_F(SourceFileTest, AttributesFlowFromTheTopAndStayAligned) {
    SourceFile file;
    ASSERT_EQ(file.open(write("c.c", "int a; /* one\r\ntwo */ b\n\"s\"")), 0);
    // Asking for a later line first still carries the comment down from line 0.
    const std::uint8_t* second = file.lineAttributes(1);
    ASSERT_NE(second, nullptr);
    // Asking for attributes also makes that line current, which the getLineText call below depends
    // on.
    EXPECT_EQ(file.getCurrentLine(), 1);
    const std::string text = file.getLineText();
    std::string seen;
    for (std::size_t i = 0; i < text.size(); ++i)
        seen += static_cast<char>('0' + second[i]);
    EXPECT_EQ(seen, "22222200");
    EXPECT_EQ(file.lineAttributes(2)[0], SourceString);
    EXPECT_EQ(file.lineAttributes(0)[0], SourceKeyword);
    EXPECT_EQ(file.lineAttributes(3), nullptr);
}

} // namespace
