// The maintenance set's framework and plug-in commands over a stand-in target, its state, the settings
// store and a chain whose head the set reaches again through its command gate.

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "CommandFakes.h"
#include "KivCommand/KivComParserDebug.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "PlugInTestSupport.h"
#include "ProgramLogCapture.h"
#include "RecordingGuiRequests.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivIStream.h"
#include "core/KivProcessGates.h"
#include "platform/Profile.h"

namespace {

// Lines typed ahead for a command that reads further input.
class TypedInput : public KivCommandInput {
public:
    // The shell defaults to null, so input typed without one makes getShell return null, which is
    // how the TEXEC test tells a command run from a shell from one that is not.
    explicit TypedInput(std::deque<std::string> lines, KivShell1* shell = nullptr)
        : lines_(std::move(lines)), shell_(shell) {}
    void* getShell() override { return shell_; }
    std::int32_t atEnd() override { return lines_.empty() ? 1 : 0; }
    // Lines leave the queue from the front, one per call, so what remains afterwards shows how far
    // a command read. An empty queue returns 0 and leaves the buffer as it was; a line longer than
    // the buffer is cut by snprintf, which still terminates it.
    std::int32_t getLine(char* buffer, std::int32_t size) override {
        if (lines_.empty())
            return 0;
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", lines_.front().c_str());
        lines_.pop_front();
        return 1;
    }

private:
    std::deque<std::string> lines_;
    KivShell1* shell_;
};

// The null pointer ends the table. Its one entry gives the word GO the tag go, and that tag is
// what the panel reports in the Nyxel test.
const char* const panelTable[] = {"go: GO", nullptr};

// Commands enter at head, pass to set and from there to panel. The set's first link is head again,
// so a command that the set issues itself walks the same chain from the start. Tests may
// disconnect single gates to see what a command needs, as the fixture builds all links afresh for
// each test.
class DebugSetTest : public ::testing::Test {
protected:
    // All members except set are built before this body runs, so the objects that it connects
    // already exist. The set is made here because the configuration gate, which belongs to the
    // whole process, has to be connected first.
    DebugSetTest() {
        kivConfigGate.connect(&config);
        set = makeSet("T.KivComParserDebug");
        head.nextHandler.connect(set.get());
        set->nextHandler.connect(&panel);
    }
    // The set is shut down and destroyed while the configuration gate is still connected. Leaving
    // the reset to member destruction would let the set outlive that connection, because members
    // die only after this body has finished.
    ~DebugSetTest() override {
        set->shutdown();
        head.shutdown();
        set.reset();
        kivConfigGate.disconnect();
    }
    // The name becomes the prefix of the set's gate names, such as T.KivComParserDebug.kivTarget,
    // so a second set in a test takes a prefix of its own to stay distinguishable in lookups by
    // name.
    std::unique_ptr<KivComParserDebug> makeSet(const std::string& name) {
        auto made = std::make_unique<KivComParserDebug>(name);
        made->connectLinks({&head, &eval, nullptr, &target});
        return made;
    }
    // Lines go in at the head and not directly into the set, so the result is that of the whole
    // chain: 1 for success, a negative number for failure, and 0 when no handler knows the word,
    // as TRACEPLUG shows before it is registered.
    std::pair<std::int32_t, std::string> run(const std::string& line, KivCommandInput* input = nullptr) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), input, &out);
        return {result, out.str()};
    }
    // Compares the complete output, so an additional line or a missing newline fails as well. The
    // command line is attached to both checks because many callers loop over a table.
    void expect(const std::string& line, std::int32_t result, const std::string& output) {
        const auto [got, text] = run(line);
        EXPECT_EQ(got, result) << line;
        EXPECT_EQ(text, output) << line;
    }

    // Declared first, hence built before and destroyed after every other member that has gates.
    GateLocking locking;
    ProgramLogCapture log;
    TempFolder folder;
    platform::Profile profile{folder.file("test.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    StandInTarget target{nullptr, "T"};
    KivState state{"T.state"};
    FakeEval eval{"T.eval"};
    KivCommand head{"T.MainCommandHandler"};
    StandInSet panel{"T.panel", panelTable};
    // Stays empty until the constructor body fills it.
    std::unique_ptr<KivComParserDebug> set;
};

// Each of these lines would have an answer of its own with a target connected: TTY would say that
// it is not implemented, and the uninstall would call the plug-in name unknown. Getting the same
// refusal for all of them shows that the target is checked before the command is carried out.
TEST_F(DebugSetTest, WithoutTargetEveryCommandIsRefusedFirst) {
    set->targetGate.disconnect();
    for (const char* line : {"AGES", "CMDLOG", "PLUGIN UNINSTALL nobody", "TTY"})
        expect(line, -1, "No access to target\n");
}

TEST_F(DebugSetTest, HelpListsHiddenEntriesOnlyWithBang) {
    std::ostringstream plain, hidden;
    set->help(&plain, nullptr);
    set->help(&hidden, "!");
    EXPECT_NE(plain.str().find("UNINSTALL"), std::string::npos);
    EXPECT_EQ(plain.str().find("AGES"), std::string::npos);
    EXPECT_NE(hidden.str().find("AGES"), std::string::npos);
    EXPECT_NE(hidden.str().find("TERMTEST"), std::string::npos);

    // Hidden and visible entries each keep the order of the built-in table.
    const auto inOrder = [](std::string text, std::initializer_list<const char*> words) {
        // Inverse-video sequences are taken out first, because one standing inside an entry would
        // split its words and hide them from a plain search.
        for (const std::string video : {"\033[7m", "\033[27m"})
            for (std::size_t mark; (mark = text.find(video)) != std::string::npos;)
                text.erase(mark, video.size());
        std::size_t at = 0;
        for (const char* word : words) {
            // The search resumes at the start of the previous match, not behind it. An entry that
            // begins with the word before it, as EMU EXEC does after EMU, may therefore match at
            // the same position; an entry that occurs only earlier in the text is reported as
            // missing.
            at = text.find(word, at);
            if (at == std::string::npos)
                return ::testing::AssertionFailure() << word << " missing or out of order in\n" << text;
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(inOrder(hidden.str(), {"AGES",
                                       "GATES",
                                       "SERVERS",
                                       "CONNECT",
                                       "DISCONNECT",
                                       "TTY",
                                       "COM DUMP",
                                       "EMU DUMP",
                                       "EMU TEST",
                                       "EMU VAR",
                                       "DLOG",
                                       "CONFIG FULL",
                                       "NYXEL",
                                       "TEXEC",
                                       "VIOABORT",
                                       "ONEVENT",
                                       "ONREFRESH",
                                       "PLUGIN EXEC",
                                       "PRINTER STRETCH ON",
                                       "CMDLOG",
                                       "TERMTEST",
                                       "PROBE",
                                       "SWO",
                                       "A2D",
                                       "CHAN",
                                       "WPT",
                                       "VECT",
                                       "INIT",
                                       "LCNT"}));
    EXPECT_TRUE(inOrder(plain.str(), {"EMU", "EMU EXEC", "PLUGIN INSTALL ALL", "PLUGIN UNINSTALL",
                                      "PLUGIN LOG", "PLUGIN PARAMSET", "PLUGIN PARAMGET", "FLASH LOAD"}));
}

namespace {
// A terminal whose reader waits until its input is cancelled.
class WaitingTerm : public KivTerm {
public:
    // Shutting down here, in the most derived destructor, happens while the mutex and the
    // condition variable still exist; members are destroyed only after this body.
    ~WaitingTerm() { shutdown(); }
    // Waiting on the flag and not on the bare notification means that a cancel arriving before the
    // wait is not lost. The flag is never cleared, so after one cancel each later call returns an
    // empty line at once.
    void gets(char* buffer, std::int32_t) override {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return cancelled_; });
        buffer[0] = 0;
    }
    void cancelInput() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
};
} // namespace

// The reader thread blocks in std::getline, which goes through the stream and its buffer into the
// terminal's gets. VIOABORT has to reach that terminal from the command side, through the target's
// virtual-I/O gate, and release it.
TEST_F(DebugSetTest, VioAbortHandsTheWaitingReaderOfTheVirtualIoWindowAnEmptyLine) {
    // The target's virtual-I/O channel reads a terminal window's input stream.
    KivTargetOrvEmu orvTarget("V", KivTargetKind{});
    WaitingTerm screen;
    KivTermStreamBuf buffer("KivTermStreamBuf");
    buffer.attachTerm(&screen);
    KivIStream in(&buffer, "V:vio.in");
    orvTarget.vioInGate().connect(&in);
    auto vioSet = makeSet("V.KivComParserDebug");
    // Links the set a second time, because makeSet connected it to the fixture's plain target and
    // the command has to act on the one that owns the virtual-I/O gate.
    vioSet->connectLinks({&head, &eval, nullptr, &orvTarget});
    // Takes the fixture's set out of the chain for the duration of the test; otherwise VIOABORT
    // would go to the set with the other target.
    head.nextHandler.connect(vioSet.get());

    std::promise<std::string> read;
    std::thread reader([&] {
        // std::getline clears the string only if the stream was fit for reading, so the old text
        // would survive a broken stream. Receiving an empty string therefore proves that a line
        // was really read.
        std::string line = "unchanged";
        std::getline(in, line);
        read.set_value(line);
    });
    std::future<std::string> line = read.get_future();
    // A future that is ready this early would mean that the reader never blocked, and the abort
    // below would prove nothing.
    EXPECT_EQ(line.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "it waits for a line";
    expect("VIOABORT", 1, "");
    // Limits the wait, so an abort that does not arrive is reported as a failure of this check
    // instead of blocking in get.
    ASSERT_EQ(line.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(line.get(), "");
    reader.join();

    // The stream is declared after the target and so dies before it; the gate has to let go of it
    // first. Likewise the chain returns to the fixture's set before the local one shuts down.
    orvTarget.vioInGate().disconnect();
    head.nextHandler.connect(set.get());
    vioSet->shutdown();
}

TEST_F(DebugSetTest, AgesListsTenCategoriesOrSaysTheStateServerIsMissing) {
    // Changes one category beforehand, so that the memory row is compared after a real change and
    // not just in the initial state.
    state.change(KivState::MEMORY_STATE);
    const auto [result, text] = run("AGES");
    EXPECT_EQ(result, 1);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    ASSERT_EQ(all.size(), 10u);
    // Names are padded to 18 columns and followed by one blank: CPU_STATE has 9 letters and gets
    // 10 blanks, while CPU_SPECIFIC_STATE fills all 18 and gets one. The ages are read after the
    // command, which works only as long as AGES itself changes no state.
    EXPECT_EQ(all[0], "CPU_STATE          " + std::to_string(state.getAge(KivState::CPU_STATE)));
    EXPECT_EQ(all[2], "MEMORY_STATE       " + std::to_string(state.getAge(KivState::MEMORY_STATE)));
    EXPECT_EQ(all[8], "CPU_SPECIFIC_STATE " + std::to_string(state.getAge(KivState::CPU_SPECIFIC_STATE)));
    // The argument selects the state server by name. A server that does not exist yields a
    // message, yet the command still counts as successful.
    expect("AGES nowhere", 1, "Cannot access state server\n");
}

// The rows run in order on one set and build on each other: CMDLOG On must precede the row that
// reads ON, and the bare PARAM lists the two values stored by the rows above it. A negative
// TERMTEST count writes as many lines as its absolute value and a 1 after each, so -3 gives three
// lines and three ones.
TEST_F(DebugSetTest, FrameworkCommandsAnswerAsDocumented) {
    struct Case {
        const char* line;
        std::int32_t result;
        const char* output;
    } cases[] = {
        {"TTY", -1, "Command with tag tty defined but not implemented\n"},
        {"CMDLOG", 1, "CMDLOG OFF\n"},
        {"CMDLOG On", 1, ""},
        {"CMDLOG", 1, "CMDLOG ON\n"},
        {"CMDLOG all", 1, ""},
        {"CMDLOG", 1, "CMDLOG ALL\n"},
        {"CMDLOG maybe", -1, "Wrong parameter. Allowed are:  ON ALL OFF\n"},
        {"CMDLOG OFF", 1, ""},
        {"TERMTEST -3", 1, "Line 0\n1Line 1\n1Line 2\n1"},
        {"TERMTEST 2", 1, "Line 0\nLine 1\n"},
        {"TERMTEST 0", 1, ""},
        {"PRINTER STRETCH", 1, "off\n"},
        {"PRINTER STRETCH ON", 1, ""},
        {"PRINTER STRETCH", 1, "on\n"},
        {"PARAM CLKFREQ = 8000", 1, "CLKFREQ=8000\n"},
        {"PARAM CLKFREQ", 1, "CLKFREQ=8000\n"},
        {"PARAM Mode = fast", 1, "Mode=fast\n"},
        {"PARAM", 1, "CLKFREQ=8000\nMode=fast\n"},
        {"PARAM Missing", -1, "Cannot get value for Missing\n"},
        {"LCNT 0x20", 1, ""},
        {"VIOABORT", 1, ""},
    };
    for (const Case& c : cases)
        expect(c.line, c.result, c.output);
    EXPECT_EQ(KivComParserDebug::listViewSize, 0x20);
    KivComParserDebug::commandLogMode = 5;
    expect("CMDLOG", 1, "CMDLOG ??\n");
    KivComParserDebug::commandLogMode = 0;
}

TEST_F(DebugSetTest, GatesServersAndLogsOfTheFramework) {
    const auto [gatesResult, gates] = run("GATES");
    EXPECT_EQ(gatesResult, 1);
    EXPECT_NE(gates.find("T.KivComParserDebug.kivCommand"), std::string::npos);
    const auto [serversResult, servers] = run("SERVERS");
    EXPECT_EQ(serversResult, 1);
    EXPECT_NE(servers.find("T.state"), std::string::npos);
    // The module logs belong to module targets only.
    expect("DLOG", -1, "No access to target\n");
}

TEST_F(DebugSetTest, ConnectAndDisconnectFindGatesAndServersByName) {
    // A gate learns its server type from a typed connect; only then can it be reconnected by name.
    KivGate<KivCommandEval> spare("T.spare");
    spare.connect(&eval);
    spare.disconnect();
    // Both names are unknown here but only the gate is reported, so the gate is looked up before
    // the server.
    expect("CONNECT nogate noserver", -1, "gate nogate not found\n");
    expect("CONNECT T.spare noserver", -1, "server noserver not found\n");
    expect("CONNECT T.spare T.eval", 1, "gate T.spare connected to server T.eval\n");
    EXPECT_EQ(spare.server(), &eval);
    expect("DISCONNECT T.spare", 1, "gate T.spare disconnected\n");
    EXPECT_EQ(spare.server(), nullptr);
    expect("DISCONNECT nogate", -1, "gate nogate not found\n");
}

TEST_F(DebugSetTest, GatesThatTheRunningCommandHoldsAreNotPulledAway) {
    // The command itself holds a key on its target gate; waiting for it would never end.
    expect("DISCONNECT T.KivComParserDebug.kivTarget", -1, "gate T.KivComParserDebug.kivTarget is in use\n");
    expect("CONNECT T.KivComParserDebug.kivTarget T", -1, "gate T.KivComParserDebug.kivTarget is in use\n");
    EXPECT_EQ(set->targetGate.server(), &target);
    // Running one more command shows that the refused requests left the target gate usable, since
    // a set without a target would refuse CMDLOG.
    expect("CMDLOG", 1, "CMDLOG OFF\n");
}

// The quoted text reaches the shell as a single line, and the shell passes it to head, so the
// inner command runs while TEXEC is still active in the same chain.
TEST_F(DebugSetTest, TexecRunsItsLineThroughTheShellOfTheCommandInput) {
    KivShell1 shell("T.shell");
    shell.commandHandler.connect(&head);
    // No lines are queued; this input exists only to lead the command to the shell.
    TypedInput input({}, &shell);
    EXPECT_EQ(run("TEXEC \"CMDLOG all\"", &input), (std::pair<std::int32_t, std::string>{1, ""}));
    EXPECT_EQ(KivComParserDebug::commandLogMode, 2);
    // The failure of the inner command becomes the result of TEXEC: CMDLOG rejects the word never
    // with -1.
    EXPECT_EQ(run("TEXEC \"CMDLOG never\"", &input).first, -1);
    // Without a shell behind the input nothing runs.
    EXPECT_EQ(run("TEXEC CMDLOG").first, -1);
    KivComParserDebug::commandLogMode = 0;
    shell.commandHandler.disconnect();
}

// Without arguments NYXEL only asks whether the panel can be reached and prints 1 or 0. With
// arguments it sends them through the chain, where head and the set pass go on to the panel.
TEST_F(DebugSetTest, NyxelAsksForThePanelAndRunsItsWordsThroughTheChain) {
    expect("NYXEL", 1, "1\n");
    expect("NYXEL go", 1, "T.panel go\n");
    // A single tag is recorded, so the bare question before it did not run any panel command.
    EXPECT_EQ(panel.tags(), std::vector<std::string>{"go"});
    // The panel stays in the chain, but the set has lost its way back to head, and that alone is
    // enough for it to count as not installed.
    set->commandGate.disconnect();
    expect("NYXEL", 1, "0\n");
    expect("NYXEL go", -1, "Nyxel not installed\n");
}

// Both commands post the same request code and differ in the top bit of the mask. ONEVENT clears
// it, so 0x80000011 arrives as 0x11; ONREFRESH sets it, so 1 arrives as 0x80000001. The printed
// text shows the mask as typed, before that change.
TEST_F(DebugSetTest, PluginEventsPostRequestTwentyWithBit31ForRefresh) {
    RecordingGuiRequests gui;
    expect("PLUGIN ONEVENT 0x80000011", 1, "Calling OnEvent(0x80000011)\n");
    expect("PLUGIN ONREFRESH 1", 1, "Calling OnRefresh(0x1)\n");
    expect("PLUGIN ONEVENT bad-", -1, "Cannot calculate mask bad-\n");
    std::vector<std::uint32_t> masks;
    for (const auto& request : gui.ofCode(20))
        masks.push_back(request.mask);
    // Two entries for three commands: a mask that cannot be calculated posts nothing.
    EXPECT_EQ(masks, (std::vector<std::uint32_t>{0x11, 0x80000001u}));
    expect("PLUGIN LOG bad-", -1, "Cannot calculate mode bad-\n");
    expect("PLUGIN EXEC anything goes", 1, "");
}

TEST_F(DebugSetTest, PluginParametersAreKeptPerTarget) {
    expect("PLUGIN PARAMGET depth", 1, "????\n");
    expect("PLUGIN PARAMSET depth = 12", 1, "");
    expect("PLUGIN PARAMGET depth", 1, "12\n");
    expect("PLUGIN UNINSTALL nobody", -1, "Unknown plugin name nobody\n");
    expect("PLUGIN UNINSTALL ALL", 1, "Uninstalling all plugins\n");
}

// The result code tells the two situations apart: 0 means that the set does not know the word, -1
// that it knows the word but no plug-in carries it out. The list of words is shared by all sets,
// and the set passed in is the one whose command table takes the change.
TEST_F(DebugSetTest, PluginWordsAreRegisteredOnceAndRecompiledIntoTheSet) {
    EXPECT_EQ(run("TRACEPLUG").first, 0);
    KivComParserDebug::addPluginCommand("traceplug", set.get());
    KivComParserDebug::addPluginCommand("traceplug", set.get());
    EXPECT_EQ(KivComParserDebug::pluginCommandCount(), 1);
    std::ostringstream help;
    set->help(&help, nullptr);
    EXPECT_NE(help.str().find("traceplug"), std::string::npos) << help.str();
    // No installed plug-in serves the word: the host writes nothing and the command fails.
    expect("TRACEPLUG dump \"two words\" d", -1, "");

    // Removing a word that was never registered must leave the others in place.
    KivComParserDebug::removePluginCommand("nothere", set.get());
    EXPECT_EQ(KivComParserDebug::pluginCommandCount(), 1);
    KivComParserDebug::removePluginCommand("traceplug", set.get());
    EXPECT_EQ(run("TRACEPLUG dump").first, 0);
}

// The list holds 20 words, so word0 to word19 fit and word20 is turned away with an entry in the
// log. The exact count also requires that no words of an earlier test are left in the shared list.
TEST_F(DebugSetTest, ATwentyFirstPluginWordIsRefused) {
    for (int i = 0; i < 21; ++i)
        KivComParserDebug::addPluginCommand(("word" + std::to_string(i)).c_str(), set.get());
    EXPECT_EQ(KivComParserDebug::pluginCommandCount(), 20);
    EXPECT_EQ(run("WORD19 x").first, -1);
    EXPECT_EQ(run("WORD20 x").first, 0);
    EXPECT_NE(log.text().find("word20"), std::string::npos);
}

// Two sets register the same word and one of them goes away. The word has to stay as long as the
// other set uses it.
TEST_F(DebugSetTest, OneTargetGoingAwayLeavesThePluginWordsOfTheOthers) {
    KivComParserDebug::addPluginCommand("alpha", set.get());
    {
        auto other = makeSet("U.KivComParserDebug");
        KivComParserDebug::addPluginCommand("alpha", other.get());
        other->shutdown();
    }
    // Registering a further word renews the set's commands from the shared list, so alpha would be
    // lost here if the other set's shutdown had removed it.
    KivComParserDebug::addPluginCommand("beta", set.get());
    EXPECT_EQ(KivComParserDebug::pluginCommandCount(), 2);
    EXPECT_EQ(run("ALPHA go").first, -1);
    EXPECT_EQ(run("BETA go").first, -1);
}

// A registered word without arguments opens the sub-command mode. One prompt is written for each
// line read, which makes four: the comment, the blank line, mem and EXIT. The exit word is
// accepted in capitals, and the line behind it stays unread in the input.
TEST_F(DebugSetTest, SubCommandModeSkipsCommentsAndEndsAtExit) {
    KivComParserDebug::addPluginCommand("tp", set.get());
    TypedInput input({"   ; a comment", "", "mem 12 ; trailing", "EXIT", "never"});
    const auto [result, text] = run("TP", &input);
    EXPECT_EQ(result, 1);
    const std::string prompt = "\033[7mtp>\033[27m";
    EXPECT_EQ(text, "Enter \033[7mtp\033[27m sub-command. Type \033[7mexit\033[27m to return.\n" + prompt +
                        prompt + prompt + prompt);
    EXPECT_TRUE(input.atEnd() == 0);

    // Input that runs out without an exit ends the mode too, and with the same result.
    TypedInput ends({"mem"});
    EXPECT_EQ(run("TP", &ends).first, 1);
    EXPECT_EQ(ends.atEnd(), 1);
}

// A real plug-in library behind a registered word: its command, the words passed on, its errors.
class PluginWordTest : public PlugInFixture, public ::testing::Test {
protected:
    // The outcome of the installation is kept in a flag because Google Test's ASSERT macros cannot
    // be used in a constructor; each test checks the flag before anything else. The registered
    // word has to equal the Command entry of the definition, as that is what ties the typed word
    // to the library.
    PluginWordTest() {
        copyLibrary("testplugin_a");
        definition =
            writeDef("TestA.def", "Name = \"TestA\";\nDll = \"testplugin_a.dll\";\nCommand = \"ta\";\n");
        installed = KivPlugInServ::installFromDef(definition.c_str(), true) == 1;
        set.connectLinks({&head, &eval, nullptr, &target});
        head.nextHandler.connect(&set);
        KivComParserDebug::addPluginCommand("ta", &set);
    }
    // Runs before the plug-in fixture's destructor, since bases are destroyed after the derived
    // class and its members.
    ~PluginWordTest() override {
        set.shutdown();
        head.shutdown();
    }
    std::pair<std::int32_t, std::string> run(const std::string& line, KivCommandInput* input = nullptr) {
        std::ostringstream out;
        const std::int32_t result = head.execute(line.c_str(), input, &out);
        return {result, out.str()};
    }

    GateLocking locking;
    std::string definition;
    bool installed = false;
    StandInTarget target{nullptr, "P"};
    FakeEval eval{"P.eval"};
    KivCommand head{"P.MainCommandHandler"};
    KivComParserDebug set{"P.KivComParserDebug"};
};

// The first word after ta becomes the plug-in's command and the rest is passed as one string. For
// a "b c" d the rest is "b c" d: the word that contains a blank gets its quotes back, so the
// plug-in can still tell where it ends.
TEST_F(PluginWordTest, WordsReachThePluginWithBlanksQuotedAgain) {
    ASSERT_TRUE(installed) << logText();
    EXPECT_EQ(run("PLUGIN LOG 1"), (std::pair<std::int32_t, std::string>{1, ""}));
    EXPECT_EQ(run("TA result 0").first, 1);
    EXPECT_EQ(run("TA result 4"),
              (std::pair<std::int32_t, std::string>{-1, "\033[4mPLUGIN ERROR: Command failed.\033[24m\n"}));
    run("TA a \"b c\" d");
    EXPECT_NE(logText().find("Calling Execute(\"a\", \"\"b c\" d\")"), std::string::npos) << logText();

    // In sub-command mode the trailing comment is cut off before the call, so the plug-in receives
    // 7 and nothing of the text behind the semicolon.
    TypedInput input({"result 7 ; why", "exit"});
    EXPECT_EQ(run("TA", &input).first, 1);
    EXPECT_NE(logText().find("Calling Execute(\"result\", \"7\")"), std::string::npos);

    // The definition calls the plug-in TestA, so names are matched without regard to case, while
    // the message repeats the name as typed.
    EXPECT_EQ(run("PLUGIN UNINSTALL testa"),
              (std::pair<std::int32_t, std::string>{1, "Uninstalling plugin testa\n"}));
    EXPECT_EQ(KivPlugInServ::getCount(), 0);
    EXPECT_EQ(run("PLUGIN UNINSTALL testa"),
              (std::pair<std::int32_t, std::string>{-1, "Unknown plugin name testa\n"}));
}

// Break in the window of the shell that runs a plug-in's command stops the command: the plug-in's abort
// check takes the one pending request from the shell's break source.
TEST_F(PluginWordTest, BreakInTheShellsWindowStopsThePluginsCommand) {
    ASSERT_TRUE(installed) << logText();
    KivShell1 shell("P.shell");
    KivIntBus breakSource;
    shell.breakGate.connect(&breakSource);
    TypedInput input({}, &shell);
    EXPECT_EQ(run("TA wait", &input),
              (std::pair<std::int32_t, std::string>{-1, "\033[4mPLUGIN ERROR: Command failed.\033[24m\n"}))
        << "without a break the command runs to its end";
    breakSource.key.store(KivIntBus::breakRequest);
    EXPECT_EQ(run("TA wait", &input),
              (std::pair<std::int32_t, std::string>{-1, "\033[4mPLUGIN ERROR: COMMAND ABORTED.\033[24m\n"}));
    EXPECT_EQ(breakSource.key.load(), 0) << "the request was taken";
    // The break source is declared after the shell and is destroyed before it, so the gate must
    // release it first.
    shell.breakGate.disconnect();
}

TEST_F(PluginWordTest, InstallTakesADefinitionByNameOrEveryOneFound) {
    ASSERT_TRUE(installed) << logText();
    // The constructor has already installed the plug-in; removing it makes the count of 1 below
    // the work of the INSTALL command.
    run("PLUGIN UNINSTALL ALL");
    ASSERT_EQ(KivPlugInServ::getCount(), 0);
    EXPECT_EQ(run("PLUGIN INSTALL \"" + definition + "\"").first, 1);
    EXPECT_EQ(KivPlugInServ::getCount(), 1);
    // The host answers every installation as done and logs what it could not load.
    EXPECT_EQ(run("PLUGIN INSTALL nowhere.def").first, 1);
    EXPECT_EQ(KivPlugInServ::getCount(), 1);
}

} // namespace
