// The EVT commands: the script lines the complex-events engine receives, its errors and confirmations,
// and the four requests an 80186 target hands to the main thread.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "CommandFakes.h"
#include "KivCommand/KivComParserHSetup.h"
#include "RecordingGuiRequests.h"

namespace {

// Runs EVT commands through a parser set and checks the line given to the engine, the printed text
// and whether a refresh followed. The recording engine logs what it receives, and its refused
// switch chooses between 0 with the failure text and 1 with the answer. A subclass of the set
// supplies that engine, or null for a target without one. The fixture connects the target before
// each test and shares one output stream, so checks must follow their own run directly. The 80186
// test uses no engine and reads the recorded GUI requests instead.
class RecordingEngine : public CevServ {
public:
    std::int32_t execute(const char* line, std::string& error, std::int32_t flag) override {
        EXPECT_EQ(flag, 1);
        lines.push_back(line);
        error = refused ? failure : answer;
        return refused ? 0 : 1;
    }
    void refresh() override { ++refreshes; }
    // Returns 0, yet EVT LIST is expected to give 1, so this value must not be taken for a refusal
    // as it is with execute.
    std::int32_t saveScript(std::ostream& out, std::int32_t) override {
        out << "EVT trig1= a\n";
        return 0;
    }
    bool isMatch(const char* name) override { return matches.count(name) != 0; }

    std::vector<std::string> lines;
    // A refused line answers false with the failure's text; a taken one true with the answer's.
    bool refused = false;
    std::string failure;
    std::string answer;
    int refreshes = 0;
    // Only m1 counts as a match object. That selects the form of a line: its keywords reach the
    // engine in lower case, while "other = 0x10 TO 0x20" keeps its capitals.
    std::set<std::string> matches{"m1"};
};

class EngineSet : public KivComParserHSetup {
public:
    using KivComParserHSetup::KivComParserHSetup;
    CevServ* engine = nullptr;

protected:
    CevServ* eventsEngine(KivTarget&) override { return engine; }
};

class HSetupTest : public ::testing::Test {
protected:
    void SetUp() override { set.targetGate.connect(&target); }
    std::int32_t run(KivComParser& on, const std::string& line) {
        // Emptied first, so that the text compared belongs to this command alone.
        out.str("");
        return on.execute(line.c_str(), nullptr, &out);
    }
    std::int32_t run(const std::string& line) { return run(set, line); }

    RecordingGuiRequests gui;
    StandInTarget target{nullptr, "Evt"};
    RecordingEngine engine;
    // Declared after the target and the engine it refers to, so it is destroyed before them.
    EngineSet set{"Evt.KivComParserHSetup"};
    std::ostringstream out;
};

// For names that are not match objects the blank before "=" goes. The one after it stays for "a b
// c" and "0x10 TO 0x20" but not for the lone number, hence "trig1=5".
TEST_F(HSetupTest, LinesForTheEngine) {
    set.engine = &engine;
    struct Case {
        const char* command;
        const char* line;
        const char* text;
        bool refreshed;
    } cases[] = {
        {"EVT trig1 = a b c", "trig1= a b c", "", true},
        {"EVT trig1 = 5", "trig1=5", "", true},
        {"EVT other = 0x10 TO 0x20", "other= 0x10 TO 0x20", "", true},
        {"EVT m1 INCLUDE 0x10 TO 0x20", "m1 include 0x10 to 0x20", "", true},
        {"EVT m1 EXCLUDE PATTERN x1x0", "m1 exclude pattern x1x0", "", true},
        {"EVT m1 INCLUDE 7", "m1 include 7", "", true},
        {"EVT m1 CLEAR", "m1 clear", "", true},
        {"EVT ACTIVATE", "activate", "", true},
        {"EVT SUSPEND", "suspend", "", true},
        {"EVT CLEAR", "clear", "", true},
        {"EVT CHECK", "check", "", true},
        {"EVT DELETE trig1", "delete trig1", "", true},
        {"EVT DESCR first try", "descr first try", "", true},
        {"EVT SAVE setup", "save setup", "Complex events saved\n", false},
        {"EVT LOAD setup", "load setup", "Complex events loaded\n", true},
        // A match object's "=" lines reach the match form.
        {"EVT m1 = 0x10 TO 0x20", "m1 = 0x10 to 0x20", "", true},
        {"EVT m1 = PATTERN x1x0", "m1 = pattern x1x0", "", true},
        {"EVT m1 = 9", "m1 = 9", "", true},
    };
    for (const Case& c : cases) {
        // Cleared for each case because the whole vector is compared: a command must send exactly
        // one line, neither none nor two.
        engine.lines.clear();
        engine.refreshes = 0;
        EXPECT_EQ(run(c.command), 1) << c.command;
        EXPECT_EQ(engine.lines, std::vector<std::string>{c.line}) << c.command;
        EXPECT_EQ(out.str(), c.text) << c.command;
        // SAVE is the one case without a refresh, as it leaves the events unchanged.
        EXPECT_EQ(engine.refreshes, c.refreshed ? 1 : 0) << c.command;
    }
}

TEST_F(HSetupTest, ListingAndErrors) {
    set.engine = &engine;
    EXPECT_EQ(run("EVT LIST"), 1);
    EXPECT_EQ(out.str(), "Current settings in form of commands:\nEVT trig1= a\nEnd of listing\n");
    // The listing comes from saveScript, so execute sees no line.
    EXPECT_TRUE(engine.lines.empty());
    EXPECT_EQ(engine.refreshes, 0);

    engine.refused = true;
    engine.failure = "unknown object trig9";
    EXPECT_EQ(run("EVT LOAD setup"), -1);
    EXPECT_EQ(out.str(), "ERROR: unknown object trig9\n");
    EXPECT_EQ(engine.refreshes, 0);
    // A refusal without a text is still a failure: a link the hardware would not take.
    engine.failure.clear();
    EXPECT_EQ(run("EVT trig1 = a"), -1);
    EXPECT_EQ(out.str(), "ERROR: The event hardware refused the change\n");
    engine.refused = false;

    set.engine = nullptr;
    EXPECT_EQ(run("EVT ACTIVATE"), -1);
    EXPECT_EQ(out.str(), "ERROR: Complex events are not available for this target\n");
    // The engine is still null here, so the changed message shows that the connection to the
    // target is checked before the engine.
    set.targetGate.disconnect();
    EXPECT_EQ(run("EVT ACTIVATE"), -1);
    EXPECT_EQ(out.str(), "ERROR: No access to target\n");
}

// The check and a delete of something that has no links take their line and hand back a text: it is
// their answer, not a failure.
TEST_F(HSetupTest, TextsOfTakenLinesArePrintedAsAnswersNotAsErrors) {
    set.engine = &engine;
    // The engine's check answers its findings in the error text, each after a line feed.
    engine.answer = "\nCounters.Cnt: heigth is 0\nTrig: heigth is 0, ID is 0";
    EXPECT_EQ(run("EVT CHECK"), 1);
    // The leading line feed of the answer is dropped and one is added at the end, which keeps the
    // output free of an empty first line.
    EXPECT_EQ(out.str(), "Counters.Cnt: heigth is 0\nTrig: heigth is 0, ID is 0\n");
    EXPECT_EQ(engine.refreshes, 1);
    engine.answer = "Object Hits cannot be deleted";
    EXPECT_EQ(run("EVT DELETE Hits"), 1);
    EXPECT_EQ(out.str(), "Object Hits cannot be deleted\n");
    engine.answer.clear();
    EXPECT_EQ(run("EVT CHECK"), 1);
    EXPECT_EQ(out.str(), "") << "nothing found, nothing said";
}

TEST_F(HSetupTest, AnEightyOneEightySixTargetHandsItsRequestsToTheMainThread) {
    target.kind().targetClass = "WEX186";
    EngineSet shortForm("Evt186.KivComParserHSetup", "WEX186");
    // The class name given to the constructor selects the short table of four commands; without it
    // the set has all 21, even on the same target.
    EXPECT_EQ(shortForm.descriptorCount(), 4u);
    EXPECT_EQ(set.descriptorCount(), 21u);
    shortForm.targetGate.connect(&target);
    struct Case {
        const char* command;
        const char* request;
        const char* text;
    } cases[] = {
        {"EVT ACTIVATE", "Evt|a", ""},
        {"EVT CLEAR", "Evt|c", ""},
        {"EVT SAVE setup", "Evt|ssetup.stp", "Complex events saved\n"},
        {"EVT SAVE setup.cfg", "Evt|ssetup.cfg", "Complex events saved\n"},
        {"EVT LOAD setup", "Evt|lsetup.stp", "Complex events loaded\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(shortForm, c.command), 1) << c.command;
        EXPECT_EQ(out.str(), c.text);
        // Requests pile up over the loop, so the last one belongs to the current command. Its text
        // is "Evt|", a letter for the action and, for s and l, the file name; "setup" becomes
        // "setup.stp" while "setup.cfg" keeps its own extension.
        const auto requests = gui.ofCode(21);
        // Calling back() on an empty list would be undefined, so the test stops here if no request
        // came.
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().text, c.request);
    }
    EXPECT_EQ(run("EVT LIST"), -1) << "the full table on an 80186 target has no engine to list";
    EXPECT_EQ(out.str(), "ERROR: Complex events are not available for this target\n");

    // What the main thread could not do is said in place of the confirmation.
    gui.request21Refusal = "Cannot load setup.stp: The setup file ends early";
    EXPECT_EQ(run(shortForm, "EVT LOAD setup"), -1);
    EXPECT_EQ(out.str(), "ERROR: Cannot load setup.stp: The setup file ends early\n");
    // The refusal set above is still in force, so ACTIVATE prints the same text; a command without
    // a confirmation reports failure too.
    EXPECT_EQ(run(shortForm, "EVT ACTIVATE"), -1);
    EXPECT_EQ(out.str(), "ERROR: Cannot load setup.stp: The setup file ends early\n");
}

} // namespace
