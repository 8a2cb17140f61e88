/*
 * Drives a KivTermScreen from both of its sides without a real window. Writers and readers call
 * puts and gets, while the test takes the window's part: onPutsMsg moves queued text into the
 * lines, and enterLine or addTyped supplies input. Text that was put stays queued until onPutsMsg
 * runs, so the checks of line text and attributes come after such a call. The last test lays the
 * stream classes over the same screen and sends text each way.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "Eventually.h"
#include "KivTerm/KivTermScreen.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"

namespace {

using namespace std::chrono_literals;

std::string lineText(ui::LineBuffer& lines, int line) {
    lines.seekLine(line);
    return std::string(lines.getCurrentText(), static_cast<std::size_t>(lines.getCurrentLength()));
}

// Writes one number per character with nothing between them, so "three" with its last two letters
// underlined gives "00022". The result can be split back into characters only while each attribute
// is a single digit.
std::string attributesOf(ui::LineBuffer& lines, int line) {
    lines.seekLine(line);
    std::string out;
    for (int i = 0; i < lines.getCurrentLength(); ++i)
        out += std::to_string(lines.getCurrentAttributes()[i]);
    return out;
}

// The window's thread stood in by the test: posts are counted and handled when the test says so.
struct ScreenFixture : testing::Test {
    ScreenFixture() {
        screen.postPuts = [this] { ++posts; };
        screen.enableInput = [this](bool on) { inputOn = on; };
    }
    KivTermScreen screen;
    // Atomic, like inputOn, because the screen may call the hooks on a writer's or a reader's
    // thread while the test's own thread looks at the values.
    std::atomic<int> posts{0};
    std::atomic<bool> inputOn{false};

    // The reader runs on a thread of its own, which a loaded machine may start late.
    bool waitInputOn() {
        return eventually([&] { return inputOn.load(); });
    }
};

TEST_F(ScreenFixture, WritersBeforeTheWindowRunsShareOneBatch) {
    std::thread writer([this] {
        screen.puts("one ");
        screen.puts("two\r\n");
        // The escape sequence takes no column: the line becomes the five characters "three", and
        // only the "ee" after the sequence carries attribute 2.
        screen.puts("thr\033[4mee");
    });
    writer.join();
    // The first write posts; the next two find that post still unhandled and only add to the
    // queue.
    EXPECT_EQ(posts.load(), 1);
    EXPECT_TRUE(screen.onPutsMsg());
    EXPECT_FALSE(screen.onPutsMsg()) << "nothing left";
    ASSERT_EQ(screen.lines.lineCount(), 2);
    EXPECT_EQ(lineText(screen.lines, 0), "one two");
    EXPECT_EQ(lineText(screen.lines, 1), "three");
    EXPECT_EQ(attributesOf(screen.lines, 1), "00022");
    EXPECT_EQ(screen.promptLength, 5) << "the incomplete last line is the prompt";
    EXPECT_EQ(screen.caretRow, 1);
}

TEST_F(ScreenFixture, OnlyMaxLinesAreKept) {
    screen.maxLines = 50;
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    screen.puts(text.c_str());
    screen.onPutsMsg();
    EXPECT_EQ(screen.trimmedLines, 10);
    EXPECT_EQ(screen.lines.lineCount(), 50);
    EXPECT_EQ(lineText(screen.lines, 0), "line 10");
    EXPECT_TRUE(screen.lines.lastLineComplete()) << "the input line goes on the row after";
}

TEST_F(ScreenFixture, PausedOutputIsShownInOneBatchLater) {
    screen.setPaused(true);
    screen.puts("a");
    // The paused handler leaves the text queued but uses up the pending post. That is why the next
    // write posts again instead of sharing the batch.
    EXPECT_FALSE(screen.onPutsMsg());
    screen.puts("b");
    EXPECT_EQ(screen.lines.lineCount(), 0);
    screen.setPaused(false);
    EXPECT_EQ(posts.load(), 3)
        << "each write posts while the handler returns at once, and the release once more";
    EXPECT_TRUE(screen.onPutsMsg());
    EXPECT_EQ(lineText(screen.lines, 0), "ab");
}

TEST_F(ScreenFixture, EraseKeepsTheTextBeforeTheCaret) {
    screen.puts("abcdef");
    screen.onPutsMsg();
    screen.caretCol = 2;
    screen.puts("\033[K");
    screen.onPutsMsg();
    EXPECT_EQ(lineText(screen.lines, 0), "ab");
}

// Modes 0, 1 and 2 erase from the caret on, before the caret, and the whole line. Erased text is
// removed, not blanked: mode 1 at column 2 turns "abcdef" into "cdef". A caret at 6, just after
// the text, still counts as on the line, so mode 1 empties it there; at 9, past the end, no mode
// changes anything. The unknown mode 3 is ignored.
TEST(KivTermScreenErase, EachModeByWhereTheCaretStands) {
    struct Case {
        const char* sequence;
        int caret;
        const char* left;
    };
    const Case cases[] = {
        {"\033[K", 2, "ab"},      {"\033[0K", 6, "abcdef"}, {"\033[0K", 9, "abcdef"}, {"\033[1K", 2, "cdef"},
        {"\033[1K", 6, ""},       {"\033[1K", 9, "abcdef"}, {"\033[2K", 2, ""},       {"\033[2K", 6, ""},
        {"\033[2K", 9, "abcdef"}, {"\033[1K", 0, "abcdef"}, {"\033[3K", 2, "abcdef"},
    };
    for (const Case& c : cases) {
        // Skipping the escape character keeps the trace printable, as in "[1K at column 2".
        SCOPED_TRACE(std::string(c.sequence + 1) + " at column " + std::to_string(c.caret));
        KivTermScreen screen;
        screen.postPuts = [] {};
        // The complete first row is there to show an erase that reaches beyond the caret's own
        // row.
        screen.puts("first\nabcdef");
        screen.onPutsMsg();
        screen.caretCol = c.caret;
        screen.puts(c.sequence);
        screen.onPutsMsg();
        EXPECT_EQ(lineText(screen.lines, 1), c.left);
        EXPECT_EQ(lineText(screen.lines, 0), "first");
    }
}

TEST_F(ScreenFixture, GetsWaitsForTheOutputThenForTheEnteredLine) {
    screen.puts(">");
    auto read = std::async(std::launch::async, [this] {
        char buffer[KivTermStreamBuf::lineSize];
        screen.gets(buffer, sizeof buffer);
        return std::string(buffer);
    });
    // Gives the reader time to reach gets. A reader that starts even later cannot fail the next
    // check, since input is then still off.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(inputOn.load()) << "the prompt is not on the screen yet";
    screen.onPutsMsg();
    ASSERT_TRUE(waitInputOn());
    screen.enterLine("go");
    EXPECT_EQ(read.get(), "go");
    EXPECT_FALSE(inputOn.load());
    EXPECT_EQ(lineText(screen.lines, 0), ">go");
    // The prompt keeps attribute 0 and each of the two entered characters gets 8.
    EXPECT_EQ(attributesOf(screen.lines, 0), "08"
                                             "8");
}

TEST_F(ScreenFixture, LineEnteredBeforeTheRequestIsReturnedAtOnceAndCut) {
    screen.enterLine(std::string(300, 'L'));
    char buffer[KivTermStreamBuf::lineSize];
    // Runs on the test's own thread, so a gets that waited for another line would hang here
    // instead of returning the queued one. Of the 300 characters 255 arrive, followed by the
    // terminator.
    screen.gets(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string(255, 'L'));
}

TEST_F(ScreenFixture, ClosingEndsWritersAndAWaitingReader) {
    auto read = std::async(std::launch::async, [this] {
        // The buffer starts as "x" so that the empty result proves gets wrote a terminator when it
        // was ended.
        char buffer[8] = "x";
        screen.gets(buffer, sizeof buffer);
        return std::string(buffer);
    });
    EXPECT_TRUE(waitInputOn()) << "the reader waits before the close";
    screen.deactivate();
    EXPECT_EQ(read.get(), "");
    screen.puts("late");
    // After the close a write is dropped without a post, so there is nothing for the handler
    // either.
    EXPECT_EQ(posts.load(), 0);
    EXPECT_FALSE(screen.onPutsMsg());
}

TEST_F(ScreenFixture, TypedCharactersAreTakenOldestFirst) {
    screen.addTyped('a');
    screen.addTyped('b');
    EXPECT_EQ(screen.getkey(), 'a');
    EXPECT_EQ(screen.getkey(), 'b');
    // With no typed character left, getkey returns 0 at once rather than waiting.
    EXPECT_EQ(screen.getkey(), 0);
}

TEST_F(ScreenFixture, StreamsOverTheScreenCarryLinesBothWays) {
    auto* buffer = new KivTermStreamBuf;
    buffer->attachTerm(&screen);
    screen.slaves.add(new KivSlave<KivTermStreamBuf>(buffer));
    auto* out = new KivOStream(buffer, "Screen.out");
    screen.slaves.add(new KivSlave<KivOStream>(out));
    auto* in = new KivIStream(buffer, "Screen.in");
    screen.slaves.add(new KivSlave<KivIStream>(in));
    *out << "ERROR\n>" << std::flush;
    screen.onPutsMsg();
    EXPECT_EQ(lineText(screen.lines, 0), "ERROR");
    EXPECT_EQ(screen.promptLength, 1);
    // The line is entered before getline asks for it; both run on this thread, so the other order
    // would block.
    screen.enterLine("dir");
    std::string line;
    std::getline(*in, line);
    EXPECT_EQ(line, "dir");
}

} // namespace
