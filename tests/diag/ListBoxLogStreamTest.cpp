/*
 * Drives a log stream that cuts written text into lines for a list view, and checks the resulting
 * list, the open-line flag, the selection and the horizontal extent. In all tests but one the view
 * is null, so the checks read the stream's own record of the lines. Text enters that record at a
 * newline, at a carriage return, when the line buffer fills or on a flush, which is why the tests
 * place flushes and line ends so deliberately. A mirror stream, when set, receives the same text
 * with its line ends kept.
 */
#include "diag/Sondrel/ListBoxLogStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

using namespace sondrel;
using Lines = std::vector<std::string>;

namespace {

TEST(ListBoxLogStream, FlushedTextStaysOpenAndTheNextTextCompletesIt) {
    ListBoxLogStream log(nullptr, 10000);
    log << "ab" << std::flush;
    EXPECT_EQ(log.lines(), Lines{"ab"});
    EXPECT_TRUE(log.lineOpen());
    log << "cd\n";
    EXPECT_EQ(log.lines(), Lines{"abcd"});
    EXPECT_FALSE(log.lineOpen());
    log << "ef\n" << std::flush;
    EXPECT_EQ(log.lines(), (Lines{"abcd", "ef"}));
}

TEST(ListBoxLogStream, ALongLineIsPassedOnInFullBuffersAndLosesNothing) {
    ListBoxLogStream log(nullptr, 10000);
    const std::string text(1030, 'x');
    log << text;
    ASSERT_EQ(log.lines().size(), 1u);
    // One full buffer has been handed over here; the rest of the 1030 characters waits for the
    // flush, which adds it to the same open line.
    EXPECT_EQ(log.lines()[0].size(), ListBoxLogStream::kLineBufferSize);
    EXPECT_TRUE(log.lineOpen());
    log << std::flush;
    EXPECT_EQ(log.lines(), Lines{text});
    log << "y\n";
    EXPECT_EQ(log.lines(), Lines{text + "y"});
}

TEST(ListBoxLogStream, ACarriageReturnEmptiesTheOpenLineForTheNextState) {
    ListBoxLogStream log(nullptr, 10000);
    log << "first\n"
        << "10%" << std::flush;
    // No flush follows the carriage return: it acts at once, and the emptied line stays in the
    // list as an open entry.
    log << "\r";
    EXPECT_EQ(log.lines(), (Lines{"first", ""}));
    EXPECT_TRUE(log.lineOpen());
    log << "20%" << std::flush;
    EXPECT_EQ(log.lines(), (Lines{"first", "20%"}));
}

TEST(ListBoxLogStream, ACarriageReturnAndLineFeedEndOneLine) {
    std::ostringstream mirror;
    ListBoxLogStream log(nullptr, 10000);
    log.setMirror(&mirror);
    // The flush falls inside the second line end, after its carriage return, yet "second" must
    // survive. The closing "\n\r\n" ends "third" and then adds one empty line.
    log << "first\r\nsecond\r" << std::flush << "\nthird\n\r\n";
    EXPECT_EQ(log.lines(), (Lines{"first", "second", "third", ""}));
    EXPECT_FALSE(log.lineOpen());
    EXPECT_EQ(mirror.str(), "first\r\nsecond\r\nthird\n\r\n");
}

// Lines ended by CR-LF, however the writes and flushes cut them: the list shows every line the mirror
// file holds, including one whose text was flushed before its CR-LF.
TEST(ListBoxLogStream, EveryLineEndedByCarriageReturnAndLineFeedIsListed) {
    const std::string text = "abc\r\ndef\r\n\r\nghi\r\n";
    const Lines expected = {"abc", "def", "", "ghi"};
    // Equal cuts give an empty middle piece, and cuts at 0 or at the end give empty outer ones.
    // With both cuts at 4, two flushes fall between the first carriage return and its line feed.
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        for (std::size_t second = cut; second <= text.size(); ++second) {
            std::ostringstream mirror;
            ListBoxLogStream log(nullptr, 10000);
            log.setMirror(&mirror);
            log << text.substr(0, cut) << std::flush << text.substr(cut, second - cut) << std::flush
                << text.substr(second);
            EXPECT_EQ(log.lines(), expected) << "flushed at " << cut << " and " << second;
            EXPECT_FALSE(log.lineOpen()) << "flushed at " << cut << " and " << second;
            EXPECT_EQ(mirror.str(), text) << "flushed at " << cut << " and " << second;
        }
    // Written as the bug report has it: "abc", a flush, then the line end.
    ListBoxLogStream log(nullptr, 10000);
    log << "abc" << std::flush << "\r\n";
    EXPECT_EQ(log.lines(), Lines{"abc"});
    // A lone carriage return still starts the line over; only a line feed right behind it gives it back.
    log << "10%" << std::flush << "\r" << std::flush << "20%" << std::flush << "\r\n";
    EXPECT_EQ(log.lines(), (Lines{"abc", "20%"}));
    // What follows the carriage return is "x", so "30%" is lost and the line feed ends "x" alone.
    log << "30%" << std::flush << "\r" << std::flush << "x\n";
    EXPECT_EQ(log.lines(), (Lines{"abc", "20%", "x"}));
}

TEST(ListBoxLogStream, TheLineAfterTheLastKeptOneDropsTheFirst) {
    ListBoxLogStream log(nullptr, 10000);
    for (int i = 0; i < 10001; ++i)
        log << "line " << i << '\n';
    Lines lines = log.lines();
    ASSERT_EQ(lines.size(), 10000u);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line 10000");
    EXPECT_EQ(log.selectedLine(), 9999);
}

TEST(ListBoxLogStream, MirrorGetsEveryChunkWithItsLineEnds) {
    ListBoxLogStream log(nullptr, 10000);
    std::ostringstream mirror;
    log.setMirror(&mirror);
    log << "ab" << std::flush << "cd\n"
        << "e\n";
    log.setMirror(nullptr);
    log << "not copied\n";
    EXPECT_EQ(mirror.str(), "abcd\ne\n");
}

TEST(ListBoxLogStream, ExtentFollowsTheWidestLine) {
    ListBoxLogStream log(nullptr, 10000);
    log << "abcdef\n";
    const int wide = log.horizontalExtent();
    EXPECT_GT(wide, 0);
    log << "a\n";
    // A narrower line must not shrink the extent.
    EXPECT_EQ(log.horizontalExtent(), wide);
}

TEST(ListBoxLogStream, TheExtentIsTheLineAndFourCharactersMore) {
    // A fixed character width of 7 makes the result computable: (6 + 4) * 7 = 70. The -1 in extent
    // shows whether the stream reported a width at all.
    struct WidthView : LogListView {
        int characterWidth() override { return 7; }
        void removeAllLines() override {}
        void removeLastLine() override {}
        void addLine(const std::string&) override {}
        void deleteFirstLine() override {}
        void setHorizontalExtent(int pixels) override { extent = pixels; }
        void selectLine(int) override {}
        int extent = -1;
    } view;
    ListBoxLogStream log(&view, 10000);
    log << "abcdef\n";
    EXPECT_EQ(view.extent, (6 + 4) * 7);
    EXPECT_EQ(log.horizontalExtent(), (6 + 4) * 7);
}

TEST(ListBoxLogStream, OutputOfASecondThreadIsListedWithoutMovingTheSelection) {
    ListBoxLogStream log(nullptr, 10000);
    log << "main\n";
    ASSERT_EQ(log.selectedLine(), 0);
    // Each worker line takes three separate inserts while this thread writes too, yet no listed
    // line may mix text of both. The total is 1 + 100 + 100 = 201.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            log << "worker " << i << '\n';
    });
    for (int i = 0; i < 100; ++i)
        log << "more\n";
    worker.join();
    Lines lines = log.lines();
    EXPECT_EQ(lines.size(), 201u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "more"), 100);
    for (const std::string& line : lines)
        EXPECT_TRUE(line == "main" || line == "more" || line.starts_with("worker ")) << line;

    // This stream is created here but written to from the other thread alone, so its line is
    // listed and the selection stays at -1, meaning none.
    ListBoxLogStream quiet(nullptr, 10000);
    std::thread([&] { quiet << "from a worker\n"; }).join();
    EXPECT_EQ(quiet.lines(), Lines{"from a worker"});
    EXPECT_EQ(quiet.selectedLine(), -1);
}

} // namespace
