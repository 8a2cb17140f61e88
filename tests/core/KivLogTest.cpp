/*
 * Checks what three log writers put into their windows, using streams over string buffers in place
 * of real windows. Program log lines go through level flags to one stream, modules write through a
 * sink that copies their text to a second log gate, and the system log drops repeats, stamps
 * entries and passes fatal texts to a message box. The fixtures install a process-wide log
 * instance and message sink, and have to take them away again before the objects behind them are
 * destroyed.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "Regex.h"
#include <sstream>
#include <string>
#include <vector>

#include "core/KivAssert.h"
#include "core/KivSysLog.h"
#include "core/KivframeDebug.h"
#include "core/KivframeOrvLog.h"
#include "platform/MessageSink.h"

namespace {

// A stream server over a string buffer, as a log window would offer.
class TextStream {
public:
    // stream keeps using buffer, so buffer is declared first and thereby constructed before it and
    // destroyed after it.
    explicit TextStream(const char* name) : stream(&buffer, name) {}
    std::string text() const { return buffer.str(); }
    std::stringbuf buffer;
    KivOStream stream;
};

class KivLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        KivGateManager::setLocking(true);
        // KIV_LOG names no log object, so the instance set here is how its lines reach debug.
        KivframeDebug::setInstance(&debug);
        debug.connect(&window.stream);
    }
    void TearDown() override {
        // debug is destroyed with the fixture, so the global pointer to it is cleared first.
        KivframeDebug::setInstance(nullptr);
        KivGateManager::setLocking(false);
    }
    TextStream window{"Log.1"};
    KivframeDebug debug;
};

// Levels 1 and 2 are written by default, level 3 needs its flag, and 7 lies outside the levels and
// is dropped. File names lose their directories with either kind of slash. The traced call shares
// a source line with __LINE__ so that both give the same number.
TEST_F(KivLogTest, ProgramLogLinesFollowTheLevelFlags) {
    debug.log(2, "x", "C:\\src\\view.cpp", 7);
    debug.log(3, "hidden", "C:\\src\\view.cpp", 8);
    debug.log(1, "no such command", "/work/src/KivCommand.cpp", 12);
    debug.log(7, "out of range", "a.cpp", 1);
    debug.levelFlags[3] = 1;
    // clang-format off
    const int traceLine = __LINE__; KIV_LOG(3, "traced");
    // clang-format on
    EXPECT_EQ(window.text(), "view.cpp(7): x\n"
                             "KivCommand.cpp(12): NO_IMPLEMENTED no such command\n"
                             "KivLogTest.cpp(" +
                                 std::to_string(traceLine) + "): TRACE traced\n");
}

TEST_F(KivLogTest, LevelZeroWritesAndRaisesTheAssertion) {
    std::vector<std::string> failures;
    auto previous =
        kiv::setAssertHandler([&](const char* file, int, const char*) { failures.push_back(file); });
    // The line is written even though the level also raises an assertion. The failure names
    // KivframeDebug.cpp, where it is raised, and not the file passed in here.
    debug.log(0, "cannot read", "C:\\src\\view.cpp", 120);
    kiv::setAssertHandler(previous);
    EXPECT_EQ(window.text(), "view.cpp(120): ERROR cannot read\n");
    ASSERT_EQ(failures.size(), kiv::assertionsEnabled ? 1u : 0u);
    if (kiv::assertionsEnabled) {
        EXPECT_NE(failures[0].find("KivframeDebug.cpp"), std::string::npos);
    }
}

TEST_F(KivLogTest, UnconnectedLogDropsLinesOrOpensTheWindowWhenAsked) {
    debug.disconnect();
    debug.log(2, "dropped", "a.cpp", 1);
    int opened = 0;
    debug.setLogWindowOpener([&] { ++opened; });
    // 1 lets the level write and 4 asks for the window when the log is unconnected. The opener
    // above merely counts its calls, so it is debug itself that connects to the stream again
    // before writing.
    debug.levelFlags[2] = 1 | 4;
    debug.log(2, "found", "a.cpp", 2);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(window.text(), "a.cpp(2): found\n");
}

TEST_F(KivLogTest, ModuleSinkRegistersWritesAndFeedsTheOwnersLogGate) {
    KivServer* owner = &window.stream; // any server stands for the target
    TextStream commLog("commLog");
    // The sink below receives only the owner and never this gate. The gate's name ties them
    // together, here "Log.1.log".
    KivGate<KivOStream> ownerLog(owner->name() + ".log");
    ownerLog.connect(&commLog.stream);

    KivframeOrvLog sink(owner);
    OrvLogClient emu;
    OrvLogClient link;
    EXPECT_EQ(sink.AddModule(&emu, "EMU"), 0);
    // AddModule() returns the slot, which later identifies the module in Write(). The long name is
    // accepted but cut to 79 characters, as the status text below shows.
    EXPECT_EQ(sink.AddModule(&link, std::string(100, 'L').c_str()), 1);
    sink.Write("reset done", 3, 0);
    // Slots run from 0 to 39, so 40 is just past the end and -1 just before the start. Both lines
    // are dropped.
    sink.Write("ignored", 3, 40);
    sink.Write("ignored", 3, -1);
    EXPECT_EQ(window.text(), "EMU(3): reset done\n");
    EXPECT_EQ(commLog.text(), "Log.1: reset done\n");

    ownerLog.disconnect();
    sink.Write("no window", 2, 0);
    EXPECT_EQ(commLog.text(), "Log.1: reset done\n");

    std::ostringstream status;
    sink.command("", status);
    EXPECT_EQ(status.str(), "0: EMU level = 9999\n1: " + std::string(79, 'L') +
                                " level = 9999\nlevel == -1 == diabled\nUse ? for help\n");

    // Frees slot 0, which the next module then receives, while 99 is out of range and ignored.
    sink.RemoveModule(0);
    sink.RemoveModule(99);
    OrvLogClient again;
    EXPECT_EQ(sink.AddModule(&again, "again"), 0);
    // One module in slot 0, link in slot 1 and these 38 fill all 40 slots, so the next one gets
    // -1.
    std::vector<OrvLogClient> more(38);
    for (auto& client : more)
        EXPECT_GE(sink.AddModule(&client, "more"), 2);
    OrvLogClient fortyFirst;
    EXPECT_EQ(sink.AddModule(&fortyFirst, "full"), -1);
}

// The cases run in order on the same sink, so the levels expected in one row include what earlier
// rows set. After "level all = 5", for example, emu stays at 5 while link goes to 2.
TEST_F(KivLogTest, LogSubCommandSetsLevelsAndAnswersMistakes) {
    KivframeOrvLog sink;
    OrvLogClient emu;
    OrvLogClient link;
    sink.AddModule(&emu, "emu");
    sink.AddModule(&link, "link");
    struct Case {
        const char* arguments;
        const char* output;
        int emuLevel;
        int linkLevel;
    };
    const std::string help = "Sub-commands:\n"
                             "  <empty>              - display status\n"
                             "  off                  - disable all logs\n"
                             "  level <name>=<level> - set logging level for one module\n"
                             "  level all=<level>    - set logging level for all modules\n";
    // Names match without regard to case and are answered as registered. A blank is needed before
    // the equals sign: "link =2" works, but "all=3" is taken as one name. Without a value the
    // level is just shown.
    const Case cases[] = {
        {"level EMU = 3", "emu level = 3\n", 3, 9999},
        {"level all = 5", "emu level = 5\nlink level = 5\n", 5, 5},
        {"level link =2", "link level = 2\n", 5, 2},
        {"level nosuch = 1", "ERROR: Wrong name of log module nosuch\n", 5, 2},
        {"level all=3", "ERROR: Wrong name of log module all=3\n", 5, 2},
        {"level emu", "emu level = 5\n", 5, 2},
        {"off", "emu level = -1\nlink level = -1\n", -1, -1},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        sink.command(c.arguments, out);
        EXPECT_EQ(out.str(), c.output) << c.arguments;
        EXPECT_EQ(emu.level, c.emuLevel) << c.arguments;
        EXPECT_EQ(link.level, c.linkLevel) << c.arguments;
    }
    std::ostringstream question;
    sink.command("?", question);
    EXPECT_EQ(question.str(), help);
    std::ostringstream wrong;
    // The command is recognised by its first five letters, so the remaining "s" is looked up as a
    // module name.
    sink.command("levels", wrong);
    EXPECT_EQ(wrong.str(), "ERROR: Wrong name of log module s\n");
    std::ostringstream unknown;
    sink.command("on", unknown);
    EXPECT_EQ(unknown.str(), "ERROR: Incorrect subdommand on\n" + help);
}

// Adds a system log with its own window, and collects message boxes in a list instead of showing
// them.
class KivSysLogTest : public KivLogTest {
protected:
    void SetUp() override {
        KivLogTest::SetUp();
        sysLog.connect(&syslogWindow.stream);
        // The answer is given at once, so a fatal text cannot block the test waiting for someone
        // to press a button.
        previousSink = platform::setMessageSink([this](const platform::MessageRequest& request) {
            boxes.push_back(request);
            return platform::AnswerOk;
        });
    }
    void TearDown() override {
        // The installed sink captures this fixture, so the previous one must be back before the
        // fixture is destroyed.
        platform::setMessageSink(previousSink);
        KivLogTest::TearDown();
    }
    TextStream syslogWindow{"SYSLOG"};
    KivSysLog sysLog;
    platform::MessageSink previousSink;
    std::vector<platform::MessageRequest> boxes;
};

// Only a direct repeat is dropped, so "one" is written again after another text came between.
// Empty lines within a text vanish, and "b" follows without a stamp of its own.
TEST_F(KivSysLogTest, RepeatsAreWrittenOnceAndOnlyTheFirstLineIsStamped) {
    sysLog.write("one");
    sysLog.write("one");
    sysLog.write("a\n\nb\n");
    sysLog.write("one");
    const Regex expected("\\d\\d:\\d\\d:\\d\\d one\n"
                         "\\d\\d:\\d\\d:\\d\\d a\nb\n"
                         "\\d\\d:\\d\\d:\\d\\d one\n");
    EXPECT_TRUE(regexMatch(syslogWindow.text(), expected)) << syslogWindow.text();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KivSysLogTest, MainWindowGetsThePlainFirstLineAndFatalTextsABox) {
    std::vector<std::string> lines;
    sysLog.setMainWindowLine([&](const std::string& line) { lines.push_back(line); });
    // The main window receives the first line without its colour codes, and "second" goes to the
    // log window alone.
    sysLog.write("\x1b[31mRed\x1b[0m alert\nsecond");
    sysLog.write("Link: FATAL ERROR:   link lost");
    EXPECT_EQ(lines, (std::vector<std::string>{"Red alert", "Link: FATAL ERROR:   link lost"}));
    ASSERT_EQ(boxes.size(), 1u);
    // The box shows what follows "FATAL ERROR:", without the leading blanks and without the "Link:
    // " before it.
    EXPECT_EQ(boxes[0].text, "link lost");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
    // The window's stream keeps the escape sequences for the terminal to show.
    EXPECT_NE(syslogWindow.text().find("\x1b[31mRed"), std::string::npos);
}

// Lines written before the window opens, or while it was closed, show when it opens.
TEST_F(KivSysLogTest, AWindowOpenedLaterShowsTheLinesWrittenBefore) {
    sysLog.disconnect();
    sysLog.write("Restoring windows");
    sysLog.write("two\nlines");
    TextStream late{"SYSLOG-late"};
    // Unlike the plain connect() in the fixture, this is expected to replay the kept lines into
    // the new window.
    sysLog.connectWindow(&late.stream);
    sysLog.write("after");
    const Regex expected("\\d\\d:\\d\\d:\\d\\d Restoring windows\n"
                         "\\d\\d:\\d\\d:\\d\\d two\nlines\n"
                         "\\d\\d:\\d\\d:\\d\\d after\n");
    EXPECT_TRUE(regexMatch(late.text(), expected)) << late.text();
    EXPECT_EQ(syslogWindow.text(), "");

    // Only the newest lines are kept.
    for (std::size_t i = 0; i <= KivSysLog::keptLines; ++i)
        sysLog.write("line " + std::to_string(i));
    TextStream third{"SYSLOG-third"};
    sysLog.connectWindow(&third.stream);
    const std::string shown = third.text();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), static_cast<long>(KivSysLog::keptLines));
    EXPECT_EQ(shown.find("after"), std::string::npos);
    EXPECT_NE(shown.find(" line " + std::to_string(KivSysLog::keptLines) + "\n"), std::string::npos);
}

// In "1;31m" the digits end at the semicolon, which is the one further character removed, so "31m"
// stays. An escape without a bracket is left alone, and a text that ends among the digits simply
// stops there.
TEST(KivSysLogEscapeTest, EscapeSequencesLoseTheirDigitsAndOneMoreCharacter) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\x1b[31mRed", "Red"}, {"\x1b[1;31mRed", "31mRed"}, {"a\x1bxb", "a\x1bxb"},
        {"end\x1b[12", "end"},  {"\x1b[Kline", "line"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KivSysLog::removeEscapeSequences(c.in), c.out) << c.in;
}

} // namespace
