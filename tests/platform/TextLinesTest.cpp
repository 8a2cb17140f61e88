/*
 * Checks readBoundedLine, which keeps a line only up to a limit but counts its full length, and
 * isRegularFile. The table test collects whole inputs through readAll. The huge file shows that
 * the limit holds for a line that never ends, and the last test tries paths of several kinds.
 */
#include "platform/TextLines.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

// One line as returned: the text kept, and the length before cutting, without the line end.
struct Read {
    std::string text;
    std::size_t length;
};

std::vector<Read> readAll(const std::string& input, std::size_t limit) {
    std::istringstream in(input);
    std::vector<Read> lines;
    std::string text;
    std::size_t length = 0;
    while (platform::readBoundedLine(in, limit, text, length))
        lines.push_back({text, length});
    return lines;
}

TEST(TextLines, LinesAreKeptUpToTheLimitAndCountedToTheirEnd) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::pair<std::string, std::size_t>> lines;
    } cases[] = {
        {"LF and CR LF ends, the last line without one",
         "one\r\ntwo\nsix",
         {{"one", 3}, {"two", 3}, {"six", 3}}},
        {"empty lines", "\n\r\n", {{"", 0}, {"", 0}}},
        {"a CR inside a line stays", "a\rb\n", {{"a\rb", 3}}},
        {"a CR at the very end ends the line", "abc\r", {{"abc", 3}}},
        {"a longer line is cut and counted", "abcdefgh\nij\n", {{"abcd", 8}, {"ij", 2}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        // With a limit of 4, "abcdefgh" gives "abcd" and length 8, and the next read starts at
        // "ij", not at "efgh".
        const std::vector<Read> read = readAll(c.input, 4);
        ASSERT_EQ(read.size(), c.lines.size()) << c.what;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].text, c.lines[i].first) << c.what;
            EXPECT_EQ(read[i].length, c.lines[i].second) << c.what;
        }
    }
}

// A line of 64 MiB without an end is read within a memory bound far below its size.
TEST(TextLines, AnUnterminatedHugeLineIsNeverHeldWhole) {
    TempFolder folder;
    const std::string path = folder.file("huge.txt");
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            out << block;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    std::size_t length = 0;
    ASSERT_TRUE(platform::readBoundedLine(in, 998, text, length));
    EXPECT_EQ(text.size(), 998u);
    // 64 blocks of 1 MiB make 67108864 bytes, all counted though only 998 are kept.
    EXPECT_EQ(length, 64u << 20);
    EXPECT_FALSE(platform::readBoundedLine(in, 998, text, length));
}

TEST(TextLines, OnlyRegularFilesAreRead) {
    TempFolder folder;
    std::ofstream(folder.file("plain.txt")) << "x\n";
    // A plain open of a FIFO for reading blocks while it has no writer, so the check must answer
    // without one.
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    EXPECT_TRUE(platform::isRegularFile(folder.file("plain.txt")));
    EXPECT_FALSE(platform::isRegularFile(folder.file("fifo")));
    EXPECT_FALSE(platform::isRegularFile("/dev/zero"));
    EXPECT_FALSE(platform::isRegularFile(folder.path().string()));
    EXPECT_FALSE(platform::isRegularFile(folder.file("missing")));
}

} // namespace
