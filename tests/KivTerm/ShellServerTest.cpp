#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Eventually.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/KivTermNull.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "ShellFakes.h"

namespace {

using namespace std::chrono_literals;

std::string underlined(const std::string& text) {
    return "\033[4m" + text + "\033[24m\r\n";
}

std::string blinking(const std::string& text) {
    return "\033[5m" + text + "\033[25m\r\n";
}

// A command window's shell over a recording terminal, with its start-up list, a target whose files
// lie in a temporary folder, and a host that records the system log and the window restores.
class ShellServer : public testing::Test {
protected:
    void SetUp() override {
        folder = makeTestFolder("kivterm-server-");
        target = std::make_unique<FakeTarget>("T1", folder);
        buffer.attachTerm(&term);
        host = std::make_shared<FakeHost>();
        setShellHost(host);
    }
    void TearDown() override {
        term.close();
        shell.reset();
        setShellHost(nullptr);
        std::filesystem::remove_all(folder);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }
    std::string path(const std::string& name) { return (folder / name).string(); }

    void start(std::vector<std::string> items, bool connectOutput = true, bool connectTarget = true) {
        shell = std::make_unique<KivShell1>("T1:Command.1.command", std::move(items));
        // The streams last, as a command window connects them: a run starts once both are there and
        // takes the break bus it has then.
        shell->commandHandler.connect(&chain);
        shell->breakGate.connect(&bus);
        if (connectTarget)
            shell->targetGate.connect(target.get());
        shell->stateGate.connect(&state);
        if (connectOutput)
            shell->outsGate.connect(&out);
        shell->insGate.connect(&in);
    }
    std::vector<std::string> sysLog() {
        std::lock_guard lock(host->mutex);
        return host->sysLog;
    }
    std::vector<std::string> restored() {
        std::lock_guard lock(host->mutex);
        return host->restored;
    }
    bool contains(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::filesystem::path folder;
    RecordingTerm term;
    KivTermStreamBuf buffer;
    KivIStream in{&buffer, "T1:Command.1.in"};
    KivOStream out{&buffer, "T1:Command.1.out"};
    KivIntBus bus;
    FakeChain chain;
    std::unique_ptr<FakeTarget> target;
    FakeState state;
    std::shared_ptr<FakeHost> host;
    std::unique_ptr<KivShell1> shell;
};

TEST_F(ShellServer, StartupMacroRunsThenWindowsAreRestoredThenTheTerminal) {
    write("T1.mac", "echo hi\n");
    start({"/init"});
    const std::string expected = blinking("Executing startup macro " + path("T1.mac") + " ... ") +
                                 ">echo hi\r\nhi\r\n" + blinking("Restoring windows ...") + ">";
    ASSERT_TRUE(term.waitShown(expected));
    EXPECT_EQ(term.shown(), expected);
    EXPECT_TRUE(contains(sysLog(), "T1: Executing startup macro " + path("T1.mac") + " ..."));
    EXPECT_EQ(restored(), (std::vector<std::string>{"T1"}));
    EXPECT_EQ(target->vars["FirstMacroExecuted"], "T1.mac");
    EXPECT_EQ(shell->firstMacro(), "T1.mac");
    EXPECT_EQ(host->macros, (std::vector<std::string>{"T1.mac@T1 top -1"}));
    term.type("ok");
    EXPECT_TRUE(chain.waitFor("ok"));
}

TEST_F(ShellServer, ConfigMacroIsTheStartupMacroWhenSelected) {
    target->vars = {{"ConfigSelect", "2"}, {"ConfigMacro", "setup"}};
    write("setup.mac", "-ok\n");
    start({"/init"});
    ASSERT_TRUE(term.waitShown(blinking("Restoring windows ...")));
    EXPECT_EQ(shell->firstMacro(), "setup");
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"ok"}));
}

TEST_F(ShellServer, ConfigurationFileRunsFromItsCommandSectionAndRestoresItsOwnWindows) {
    target->vars = {{"ConfigSelect", "0"}, {"ConfigFile", "board"}};
    write("board.cfg", "header\n;@@Cmd@@:\necho cfg\n; dropped\n;@@Window@@:\n;window 1\n");
    start({"/init"});
    const std::string expected = blinking("Restoring configuration from  " + path("board.cfg") + " ... ") +
                                 ">\033[7mecho cfg\033[27m\r\ncfg\r\n>";
    ASSERT_TRUE(term.waitShown(expected));
    EXPECT_EQ(term.shown(), expected);
    EXPECT_TRUE(contains(sysLog(), "T1: Restoring configuration from " + path("board.cfg") + " ..."));
    EXPECT_TRUE(restored().empty());
    EXPECT_TRUE(chain.lines().empty()) << "echo is the shell's own word";
    EXPECT_EQ(shell->restoring.load(), 0);
}

TEST_F(ShellServer, ResetSectionAlsoStartsTheCommands) {
    target->vars = {{"ConfigSelect", "0"}, {"ConfigFile", "board.cfg"}};
    write("board.cfg", "ok skipped\n;@@Reset@@:\nok 1\n");
    start({"/init"});
    ASSERT_TRUE(term.waitShown(blinking("Restoring windows ...")));
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"ok 1"}));
}

TEST_F(ShellServer, WindowsOnlySelectionSkipsTheRestOfTheList) {
    target->vars = {{"ConfigSelect", "4"}};
    write("cmd.mac", "ok from macro\n");
    start({"/init", "cmd"});
    ASSERT_TRUE(term.waitShown(blinking("Restoring windows ...") + ">"));
    EXPECT_EQ(restored(), (std::vector<std::string>{"T1"}));
    term.type("ok typed");
    EXPECT_TRUE(chain.waitFor("ok typed"));
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"ok typed"}));
}

TEST_F(ShellServer, MissingFilesAreReportedAndTheListGoesOn) {
    target->vars = {{"ConfigSelect", "0"}, {"ConfigFile", "gone"}};
    write("cmd.mac", "ok\n");
    start({"/init", "nomac", "cmd"});
    const std::string expected =
        underlined("Startup macro gone not found - continuing ...") + blinking("Restoring windows ...") +
        underlined("Command line macro nomac not found - continuing ...") +
        blinking("Executing command line macro " + path("cmd.mac") + " ... ") + ">ok\r\n>";
    ASSERT_TRUE(term.waitShown(expected));
    EXPECT_EQ(term.shown(), expected);
    const std::vector<std::string> log = sysLog();
    EXPECT_TRUE(contains(log, "T1: Configuration file gone not found - continuing ..."));
    EXPECT_TRUE(contains(log, "T1: Command line macro nomac not found - continuing ..."));
    EXPECT_TRUE(contains(log, "T1: Executing command line macro " + path("cmd.mac") + " ..."));
}

TEST_F(ShellServer, MissingStartupMacroIsNamedAfterTheTarget) {
    start({"/init"});
    ASSERT_TRUE(term.waitShown(blinking("Restoring windows ...")));
    EXPECT_TRUE(contains(sysLog(), "T1: Startup macro T1.mac not found - continuing ..."));
    EXPECT_NE(term.shown().find(underlined("Startup macro T1.mac not found - continuing ...")),
              std::string::npos);
}

TEST_F(ShellServer, FailedStartupDropsTheListAndTheWindowRestore) {
    write("T1.mac", "bogus\nok\n");
    write("cmd.mac", "ok from macro\n");
    start({"/init", "cmd"});
    ASSERT_TRUE(term.waitShown(
        underlined("Startup macro " + path("T1.mac") + " failed - windows not restored") + ">"));
    EXPECT_TRUE(restored().empty());
    EXPECT_TRUE(chain.lines().size() == 1u && chain.lines()[0] == "bogus");
}

TEST_F(ShellServer, FailedConfigurationStops) {
    target->vars = {{"ConfigSelect", "0"}, {"ConfigFile", "board"}};
    write("board.cfg", ";@@Cmd@@:\nfail\nok\n");
    start({"/init"});
    ASSERT_TRUE(term.waitShown(
        underlined("Configuration restoring from " + path("board.cfg") + " failed - stopped")));
    EXPECT_TRUE(restored().empty());
}

TEST_F(ShellServer, WithoutOutputNothingIsReadAndNothingRuns) {
    write("T1.mac", "ok\n");
    start({"/init"}, false);
    term.type("ok typed");
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(chain.lines().empty());
    EXPECT_TRUE(sysLog().empty());
    EXPECT_EQ(term.shown(), "");
}

TEST_F(ShellServer, WithoutTargetTheStartupListIsSkipped) {
    write("T1.mac", "ok startup\n");
    start({"/init"}, true, false);
    ASSERT_TRUE(term.waitShown(">"));
    term.type("ok typed");
    EXPECT_TRUE(chain.waitFor("ok typed"));
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"ok typed"}));
}

TEST_F(ShellServer, SuspendedStateIsResumedAfterEachRun) {
    start({});
    ASSERT_TRUE(term.waitShown(">"));
    state.suspended.store(1);
    term.type("bogus");
    ASSERT_TRUE(term.waitShown(underlined("ERROR: Unrecognized command!") + ">"));
    EXPECT_EQ(state.suspended.load(), 0);
    EXPECT_EQ(state.changes.load(), 1);
}

TEST_F(ShellServer, BreakEndsTheRunWithANoticeAndStopsRecording) {
    start({});
    ASSERT_TRUE(term.waitShown(">"));
    shell->macroRecording.store(1);
    shell->testMode.store(2);
    chain.onLine = [this](const std::string&) {
        if (chain.lines().size() == 3)
            bus.key.store(KivIntBus::breakRequest);
    };
    term.type("repeat ok");
    ASSERT_TRUE(term.waitShown(underlined("<BREAK>") + ">"));
    EXPECT_EQ(chain.lines().size(), 3u);
    EXPECT_EQ(bus.key.load(), 0);
    EXPECT_EQ(shell->macroRecording.load(), 0);
    EXPECT_EQ(shell->testMode.load(), 0);
}

// A shell that goes while its run still writes to the session log closes the log after the run's last
// line: the closing line is the log's last and whole, whatever the run was writing at that moment.
TEST_F(ShellServer, TheSessionLogsClosingLineComesAfterEverythingTheRunWrote) {
    const std::filesystem::path log = folder / "session.log";
    start({});
    ASSERT_TRUE(term.waitShown(">"));
    term.type("log " + log.string());
    ASSERT_TRUE(term.waitShown("log file " + log.string() + " active "));
    term.type("repeat echo a line the run writes while the shell goes");
    const auto written = [&log] {
        std::error_code error;
        const auto size = std::filesystem::file_size(log, error);
        return error ? 0 : size;
    };
    ASSERT_TRUE(eventually([&] { return written() >= 50000; })) << "the run wrote too little";
    shell.reset();
    const std::string text = readWholeFile(log);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    const std::size_t last = text.rfind('\n', text.size() - 2);
    const std::string closing = text.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(closing.rfind("log file " + log.string() + " AUTO closed ", 0), 0u) << closing;
    EXPECT_EQ(text.find(" AUTO closed "), last + 1 + closing.find(" AUTO closed ")) << "written twice";
}

// Holds the reader on its way into the terminal's gets, at the call given: where a shell (or a word of it
// that reads input) stands once past its break check and not yet waiting for the line.
class ReaderHold {
public:
    explicit ReaderHold(int at) : at_(at) {}

    void pass() {
        std::unique_lock lock(lock_);
        if (++calls_ != at_)
            return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    bool waitHeld() {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 3s, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    const int at_;
    std::mutex lock_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool held_ = false;
    bool released_ = false;
};

class HeldTermNull : public KivTermNull {
public:
    explicit HeldTermNull(ReaderHold& hold) : hold_(hold) {}
    void gets(char* buffer, std::int32_t size) override {
        hold_.pass();
        KivTermNull::gets(buffer, size);
    }

private:
    ReaderHold& hold_;
};

// A target's window-less terminal and internal shell, wired as a target's activation wires them, over a
// chain that records the lines it runs. With holdAt, the reader is held before that call of gets.
struct NullTerminalShell {
    explicit NullTerminalShell(int holdAt = 0) : hold(holdAt) {
        if (holdAt > 0)
            term = std::make_shared<HeldTermNull>(hold);
        else
            term = std::make_shared<KivTermNull>();
        auto* buffer = new KivTermStreamBuf;
        buffer->attachTerm(term.get());
        term->slaves.add(new KivSlave<KivTermStreamBuf>(buffer));
        auto* in = new KivIStream(buffer, "T9.term-in");
        term->slaves.add(new KivSlave<KivIStream>(in));
        auto* out = new KivOStream(buffer, "T9.term-out");
        term->slaves.add(new KivSlave<KivOStream>(out));
        shell = std::make_unique<KivShell1>("T9.command");
        // A run takes the break bus when it starts, which is as soon as both streams are connected, so the
        // bus and the chain come first.
        shell->breakGate.connect(&term->intBus);
        shell->commandHandler.connect(&chain);
        shell->insGate.connect(in);
        shell->outsGate.connect(out);
    }
    ~NullTerminalShell() {
        hold.release();
        term.reset();
        shell.reset();
    }
    bool waitForReader() const {
        return eventually([&] { return term->readerWaiting(); });
    }

    ReaderHold hold;
    // Shared: it deletes the terminal as the type it was made, which has no virtual destructor.
    std::shared_ptr<KivTermNull> term;
    FakeChain chain;
    std::unique_ptr<KivShell1> shell;
};

TEST(ShellOnNullTerminal, CommandsDuringAMacroAbortItRunTheFirstAndRefuseTheSecond) {
    NullTerminalShell session;
    FakeChain& chain = session.chain;
    KivTermNull& term = *session.term;

    // The macro's command holds the shell until both lines have been offered.
    std::atomic<bool> release{false};
    chain.onLine = [&](const std::string& line) {
        while (line == "ok hold" && !release.load())
            std::this_thread::sleep_for(1ms);
    };
    // Offered before the shell reads, the line would raise a break and be taken for an interruption.
    ASSERT_TRUE(session.waitForReader());
    ASSERT_EQ(term.putInput("repeat ok hold"), 14);
    ASSERT_TRUE(chain.waitFor("ok hold"));
    EXPECT_EQ(term.putInput("ok first"), 8);
    EXPECT_EQ(term.putInput("ok second"), 0);
    release.store(true);
    ASSERT_TRUE(chain.waitFor("ok first"));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(chain.lines(), (std::vector<std::string>{"ok hold", "ok first"}))
        << "the endless repeat was aborted";
}

// A line offered while the shell is on its way to read raises a break, as no reader waits yet; the shell
// that then takes the line is not busy, and the line it was told is queued must run.
TEST(ShellOnNullTerminal, LineOfferedWhileTheShellGoesToReadRuns) {
    struct Case {
        const char* name;
        const char* before;  // typed while the shell waits, before the held read
        int holdAt;          // the call of gets that is held
        const char* offered; // offered while the shell is held
        std::function<bool(NullTerminalShell&)> ran;
    };
    const Case cases[] = {
        {"AtThePrompt", nullptr, 1, "ok typed",
         [](NullTerminalShell& session) { return session.chain.waitFor("ok typed"); }},
        {"ToAGetline", "getline $$answer", 2, "yes",
         [](NullTerminalShell& session) {
             return eventually([&] {
                 std::string value;
                 return session.shell->globals.get("$$answer", value) != 0 && value == "yes";
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NullTerminalShell session(c.holdAt);
        if (c.before != nullptr) {
            ASSERT_TRUE(session.waitForReader());
            ASSERT_GT(session.term->putInput(c.before), 0);
        }
        ASSERT_TRUE(session.hold.waitHeld());
        EXPECT_EQ(session.term->putInput(c.offered), static_cast<std::int32_t>(std::strlen(c.offered)));
        ASSERT_EQ(session.term->intBus.key.load(), KivIntBus::breakRequest) << "no reader waited";
        session.hold.release();
        EXPECT_TRUE(c.ran(session)) << testing::PrintToString(session.chain.lines());
        EXPECT_EQ(session.term->intBus.key.load(), 0);
    }
}

// A line queued to the window-less terminal has no window to answer in: what the shell writes for it goes
// to the answer sink once the shell is back for the next line, without the prompt it then writes; each
// queued line first clears what the one before answered.
TEST(ShellOnNullTerminal, EachQueuedLinesAnswerReachesTheAnswerSink) {
    std::mutex lock;
    std::vector<std::string> answers;
    KivTermNull::setAnswerSink([&](const std::string& answer) {
        std::lock_guard guard(lock);
        answers.push_back(answer);
    });
    const auto answered = [&](std::size_t count) {
        return eventually([&] {
            std::lock_guard guard(lock);
            return answers.size() >= count;
        });
    };
    {
        NullTerminalShell session;
        for (const char* line : {"echo first line", "ok", "fail"}) {
            SCOPED_TRACE(line);
            ASSERT_TRUE(session.waitForReader());
            const std::size_t before = answers.size();
            ASSERT_GT(session.term->putInput(line), 0);
            ASSERT_TRUE(answered(before + 2));
        }
    }
    KivTermNull::setAnswerSink({});
    ASSERT_EQ(answers.size(), 6u);
    const std::vector<std::string> cleared = {answers[0], answers[2], answers[4]};
    EXPECT_EQ(cleared, std::vector<std::string>(3, ""));
    EXPECT_EQ(answers[1], "first line\r\n");
    EXPECT_EQ(answers[3], "") << "a command that writes nothing answers nothing";
    EXPECT_EQ(KivTermNull::firstAnswerLine(answers[5]), "ERROR: Command execution failed!") << answers[5];
}

} // namespace
