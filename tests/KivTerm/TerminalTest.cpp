/*
 * Tests the path between streams and a terminal in both directions: output collected by
 * KivTermStreamBuf and passed to puts, and input that putInput queues and a reader fetches with
 * gets. Readers run on a second thread where the behaviour depends on somebody waiting, and the
 * tests hold back until readerWaiting() is true before they go on. The last tests cover how the
 * text written after a line was taken becomes that line's answer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "KivTerm/KivTermNull.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "ShellFakes.h"
#include "core/KivGate.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"

namespace {

using namespace std::chrono_literals;

// Gates wait for their keys only with locking on, as the program switches it on at start-up.
class GateLocking : public testing::Environment {
public:
    void SetUp() override { KivGateManager::setLocking(true); }
    void TearDown() override { KivGateManager::setLocking(false); }
};
// GoogleTest takes ownership of the environment, so the new has no matching delete here.
// Registering it while globals are initialised puts it in place before the tests start.
[[maybe_unused]] testing::Environment* const gateLocking = testing::AddGlobalTestEnvironment(new GateLocking);

TEST(KivTermStreamBuf, OutputReachesTheTerminalALineAtATime) {
    RecordingTerm term;
    KivTermStreamBuf buffer;
    buffer.attachTerm(&term);
    EXPECT_EQ(term.useCount.load(), 1);
    KivOStream out(&buffer, "Batch.out");

    out << 'a' << 'b';
    EXPECT_TRUE(term.putsTexts().empty());
    // The line end is what sends the collected text, and it goes out as \r\n. Until then "ab"
    // stays in the buffer.
    out << "c\n";
    ASSERT_EQ(term.putsTexts(), (std::vector<std::string>{"abc\r\n"}));

    out << "ab" << std::flush;
    EXPECT_EQ(term.putsTexts().back(), "ab");

    // 300 characters without a line end overflow the buffer: 255 go out at once as the third text
    // and the other 45 wait for the flush.
    out << std::string(300, 'x');
    ASSERT_EQ(term.putsTexts().size(), 3u);
    EXPECT_EQ(term.putsTexts().back(), std::string(255, 'x'));
    out.flush();
    EXPECT_EQ(term.putsTexts().back(), std::string(45, 'x'));

    buffer.detachTerm();
    EXPECT_EQ(term.useCount.load(), 0);
    out << "dropped\n";
    EXPECT_EQ(term.putsTexts().size(), 4u);
}

TEST(KivTermStreamBuf, WithoutTerminalReadingEndsAtOnce) {
    KivTermStreamBuf buffer;
    KivIStream in(&buffer, "NoTerm.in");
    std::string line;
    EXPECT_FALSE(std::getline(in, line));
    EXPECT_TRUE(in.eof());
}

// A terminal that ignores the size it is given up to the buffer's end, as a window with a long line
// might: the stream must cut the line, not run past its buffer.
class FullBufferTerm : public KivTerm {
public:
    // shutdown() is called here because the override of gets is gone once the base class
    // destructor runs.
    ~FullBufferTerm() { shutdown(); }
    // Fills all of the given size and leaves no terminating zero.
    void gets(char* buffer, std::int32_t size) override {
        std::memset(buffer, 'y', static_cast<std::size_t>(size));
    }
};

TEST(KivTermStreamBuf, OverlongLineIsCutWithATerminator) {
    FullBufferTerm term;
    KivTermStreamBuf buffer;
    buffer.attachTerm(&term);
    KivIStream in(&buffer, "Long.in");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    // A further read would deliver more y's, so a line of exactly 255 shows that the cut text also
    // ends the line.
    EXPECT_EQ(line, std::string(255, 'y'));
}

TEST(KivTermNull, PutInputLimitsAndBreakRequest) {
    KivTermNull term;
    // The longest line accepted is 254 characters. putInput returns the accepted length, -1 for a
    // line that is too long and 0 while an earlier line is still unread.
    EXPECT_EQ(term.putInput(std::string(255, 'a').c_str()), -1);
    EXPECT_EQ(term.intBus.key.load(), 1) << "no reader waits: a break is requested even for a refused line";
    term.intBus.key.store(0);
    EXPECT_EQ(term.putInput(std::string(254, 'a').c_str()), 254);
    EXPECT_EQ(term.intBus.key.load(), 1);
    EXPECT_EQ(term.putInput("second"), 0) << "the first line is not read yet";

    char buffer[KivTermNull::lineSize];
    term.gets(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string(254, 'a'));
    EXPECT_EQ(term.intBus.key.load(), 0)
        << "the reader that takes the line withdraws the break raised for it";
    EXPECT_EQ(term.putInput("third"), 5);
}

struct TermStreams {
    // The creator's order: buffer first, streams after, so the streams go first.
    explicit TermStreams(KivTermNull& term) {
        auto* buffer = new KivTermStreamBuf;
        buffer->attachTerm(&term);
        // The terminal's slave list owns the buffer and both streams, so in and out are borrowed
        // pointers that end with the terminal.
        term.slaves.add(new KivSlave<KivTermStreamBuf>(buffer));
        in = new KivIStream(buffer, "Null.in");
        term.slaves.add(new KivSlave<KivIStream>(in));
        out = new KivOStream(buffer, "Null.out");
        term.slaves.add(new KivSlave<KivOStream>(out));
    }
    KivIStream* in;
    KivOStream* out;
};

TEST(KivTermNull, ReaderGetsTheQueuedLineThroughTheStream) {
    KivTermNull term;
    TermStreams streams(term);
    KivGate<KivIStream> gate("Reader.insGate");
    gate.connect(streams.in);
    auto read = std::async(std::launch::async, [&] {
        KivKey<KivIStream> in(gate);
        std::string line;
        std::getline(*in, line);
        return line;
    });
    // Without this wait the line could arrive before the reader does, and putInput would then
    // request a break.
    ASSERT_TRUE(eventually([&] { return term.readerWaiting(); }));
    EXPECT_EQ(term.putInput(std::string(254, 'q').c_str()), 254);
    EXPECT_EQ(term.intBus.key.load(), 0) << "a waiting reader needs no break";
    EXPECT_EQ(read.get(), std::string(254, 'q'));
}

TEST(KivTermNull, DestroyedWhileAReaderWaitsGivesEndOfFile) {
    auto term = std::make_unique<KivTermNull>();
    TermStreams streams(*term);
    KivGate<KivIStream> gate("Waiting.insGate");
    gate.connect(streams.in);
    auto read = std::async(std::launch::async, [&] {
        KivKey<KivIStream> in(gate);
        std::string line;
        const bool got = static_cast<bool>(std::getline(*in, line));
        // The stream is still used after getline has failed, so it must live until the reader
        // gives its key back, even though term.reset() is destroying it meanwhile.
        return got || !in->eof() ? std::string("line") : std::string("eof");
    });
    ASSERT_TRUE(eventually([&] { return term->readerWaiting(); }));
    term.reset();
    EXPECT_EQ(read.get(), "eof");
    EXPECT_EQ(gate.connectedServer(), nullptr);
}

TEST(KivTermNull, InactiveTerminalGivesAnEmptyLine) {
    KivTermNull term;
    // With its flags at zero the terminal returns from gets and getkey at once; otherwise this
    // test would hang, as no line is queued.
    term.flags.store(0);
    char buffer[8] = "x";
    term.gets(buffer, sizeof buffer);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(term.getkey(), 0);
}

// The status bar shows one line of an answer: the first that says something, as plain text.
TEST(KivTermNull, TheFirstAnswerLineIsTheFirstThatHoldsText) {
    // Lines of blanks and tabs are passed over and escape sequences are removed, so the framed
    // "<BREAK>" in the third line is the first that counts.
    const std::pair<const char*, const char*> cases[] = {
        {"ERROR: CPU execution not started\r\nERROR: Command execution failed!\r\n",
         "ERROR: CPU execution not started"},
        {"\r\n  \r\n\033[4m<BREAK>\033[24m\r\n", "<BREAK>"},
        {"last line without end", "last line without end"},
        {"", ""},
        {" \r\n\t\n", ""},
    };
    for (const auto& [answer, line] : cases)
        EXPECT_EQ(KivTermNull::firstAnswerLine(answer), line) << testing::PrintToString(std::string(answer));
}

// Only what the shell writes after it took a queued line belongs to that line's answer, which goes to the
// sink when the shell comes back to read; a line queued before it came back breaks the earlier answer off
// rather than letting it stand late.
TEST(KivTermNull, AnAnswerIsWhatFollowsTheTakenLineUntilTheNextRead) {
    std::vector<std::string> answers;
    // The sink keeps a reference to answers, so it is replaced by an empty one before answers goes
    // out of scope.
    KivTermNull::setAnswerSink([&](const std::string& answer) { answers.push_back(answer); });
    {
        KivTermNull term;
        char buffer[KivTermNull::lineSize];
        term.puts("written before any line\r\n");
        ASSERT_EQ(term.putInput("first"), 5);
        term.gets(buffer, sizeof buffer);
        term.puts("cut ");
        term.puts("in two\r\n>");
        auto reader = std::async(std::launch::async, [&] { term.gets(buffer, sizeof buffer); });
        // The shell must be back at its read before "second" is queued, or the first answer would
        // be broken off like the one to "second".
        ASSERT_TRUE(eventually([&] { return term.readerWaiting(); }));
        ASSERT_EQ(term.putInput("second"), 6);
        reader.get();
        term.puts("broken off\r\n");
        ASSERT_EQ(term.putInput("third"), 5);
        term.gets(buffer, sizeof buffer);
        term.puts("answer of the third\r\n>");
        // Lets the last read return without another queued line; coming back to read is still
        // enough to deliver the answer.
        term.flags.store(0);
        term.gets(buffer, sizeof buffer);
    }
    KivTermNull::setAnswerSink({});
    // The three empty texts go with the three queued lines, and the two others with the reads that
    // close an answer. The prompt ">" after the last line end is left out, and so is the text
    // written before any line.
    EXPECT_EQ(answers, (std::vector<std::string>{"", "cut in two\r\n", "", "", "answer of the third\r\n"}));
}

} // namespace
