// The trace commands over a trace cursor in memory: capture, files, visible fields, the filter, the
// time-stamp display and the 80186 recording mode.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "CommandFakes.h"
#include "KivCommand/KivComParserTrace.h"
#include "KivLo/KivLoTrace.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivTrace/KivTraceTime.h"
#include "TraceFakes.h"
#include "interfaces/IOrvTerminal.h"
#include "interfaces/IOrvXTrace.h"

namespace {

class TraceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        KivComParserTrace::setTimeStampFlags(0);
        set.evalGate.connect(&eval);
        set.cursorGate.connect(&cursor);
        cursor.fillStandard(4);
    }
    void TearDown() override { KivComParserTrace::setTimeStampFlags(0); }
    // Takes the command set as an argument because some tests run a second set beside the
    // fixture's own. The stream is emptied first, so out holds the text of the latest command
    // alone.
    std::int32_t run(KivComParser& on, const std::string& line) {
        out.str("");
        return on.execute(line.c_str(), nullptr, &out);
    }
    std::int32_t run(const std::string& line) { return run(set, line); }

    GateLocking locking;
    FakeEval eval;
    FakeTraceCursor cursor;
    KivComParserTrace set{"T.KivComParserTrace"};
    std::ostringstream out;
};

TEST_F(TraceCommandsTest, StatusCaptureAndClear) {
    struct Case {
        const char* line;
        // Both flags are put into the cursor before the row runs, so rows do not depend on each
        // other. Asking for the state the trace is already in is answered with 1; a refusal by the
        // cursor gives -1.
        bool activeBefore;
        bool refuse;
        std::int32_t result;
        const char* text;
    } cases[] = {
        {"TRACE", false, false, 1, "Trace status:\n  Trace is inactive.\n  Samples 0 .. 3\n"},
        {"TRACE", true, false, 1, "Trace status:\n  Trace is active.\n"},
        {"TRACE ON", true, false, 1, "Trace already active.\n"},
        {"TRON", false, false, 1, "Trace activated.\n"},
        {"TRACE ENABLE", false, true, -1, "ERROR: Cannot enable trace while CPU is running\n"},
        {"TRACE OFF", false, false, 1, "Trace already inactive.\n"},
        {"TROFF", true, false, 1, "Trace deactivated.\n"},
        {"TRACE DISABLE", true, true, -1, "ERROR: Cannot deactivate trace\n"},
    };
    for (const Case& c : cases) {
        cursor.active = c.activeBefore;
        cursor.refuseActive = c.refuse;
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_EQ(out.str(), c.text) << c.line;
    }
    cursor.active = false;
    // An inactive trace reports its sample range, or that it is empty; the active row above shows
    // neither line.
    cursor.samples.clear();
    EXPECT_EQ(run("TRACE"), 1);
    EXPECT_EQ(out.str(), "Trace status:\n  Trace is inactive.\n  Trace is empty.\n");

    set.cursorGate.disconnect();
    EXPECT_EQ(run("TRACE ON"), -1);
    EXPECT_EQ(out.str(), "ERROR: No trace in this configuration\n");
}

TEST_F(TraceCommandsTest, SaveSelectsAFormatByNameInAnyCaseAndRestoresThePrevious) {
    // The save records the file name with the format in force at that moment: "run.trc@1" shows
    // that TRC, number 1, was selected for the save, and the check after it that 0 came back.
    cursor.format = 0;
    EXPECT_EQ(run("TRACE SAVE run.trc FORMAT trc"), 1);
    EXPECT_EQ(out.str(), "Saving trace (format trc) to file run.trc\nDone.\n");
    EXPECT_EQ(cursor.saved.back(), "run.trc@1");
    EXPECT_EQ(cursor.format, 0);

    cursor.saveError = "disk full";
    EXPECT_EQ(run("TRACE SAVE run.trc FORMAT TRC"), -1);
    EXPECT_EQ(out.str(), "Saving trace (format TRC) to file run.trc\nERROR: disk full\n");
    EXPECT_EQ(cursor.format, 0) << "a failed save restores the format as well";

    EXPECT_EQ(run("TRACE SAVE run.trc FORMAT csv"), -1);
    EXPECT_EQ(out.str(), "ERROR: Wrong trace format. Allowed formats:  BIN TRC\n");
    // The two entries are the first save and the one that failed with "disk full". The unknown
    // format csv was turned down before the cursor was asked to save, and before the "Saving
    // trace" line.
    EXPECT_EQ(cursor.saved.size(), 2u);

    cursor.saveError.clear();
    EXPECT_EQ(run("TRACE SAVE plain.bin"), 1);
    EXPECT_EQ(out.str(), "Saving trace to file plain.bin\nDone.\n");

    EXPECT_EQ(run("TRACE LOAD old.trc"), 1);
    EXPECT_EQ(out.str(), "Loading trace from file old.trc\nDone.\n");
    cursor.loadOk = false;
    EXPECT_EQ(run("TRACE LOAD old.trc"), -1);
    EXPECT_EQ(out.str(), "Loading trace from file old.trc\nERROR: cannot read\n");
}

TEST_F(TraceCommandsTest, VisibleFields) {
    // The rows run in order on one set, and each starts from the visibility the last successful
    // one left. Plain names replace the selection, while + and - change it: "+cyc" after "nr ADDR"
    // gives nr,addr,cyc. A command with a bad word changes nothing, not even for the good names
    // before it, as the plain "TRACE FIELDS" after three errors shows. An empty name between
    // commas is skipped, and the answer follows the order of the fields, not of the words:
    // "cyc,,nr time" gives nr,cyc,time.
    struct Case {
        const char* line;
        std::int32_t result;
        const char* text;
    } cases[] = {
        {"TRACE FIELDS", 1, "Visible fields: nr,addr,cyc,time\n"},
        {"TRACE FIELDS nr ADDR", 1, "Visible fields: nr,addr\nHidden fields: cyc,time\n"},
        {"TRACE FIELDS +cyc", 1, "Visible fields: nr,addr,cyc\nHidden fields: time\n"},
        {"TRACE FIELDS nr all", -1, "ERROR: All allowed only as first paramerer\n"},
        {"TRACE FIELDS time bogus", -1, "ERROR: Unknown name of field: bogus specified.\n"},
        // Names joined by commas, as the answer lists them, are names each; the unknown one is named.
        {"TRACE FIELDS nr,bogus", -1, "ERROR: Unknown name of field: bogus specified.\n"},
        {"TRACE FIELDS", 1, "Visible fields: nr,addr,cyc\nHidden fields: time\n"},
        {"TRACE FIELDS cyc,,nr time", 1, "Visible fields: nr,cyc,time\nHidden fields: addr\n"},
        {"TRACE FIELDS nr,all", -1, "ERROR: All allowed only as first paramerer\n"},
        {"TRACE FIELDS nr,addr,+cyc", 1, "Visible fields: nr,addr,cyc\nHidden fields: time\n"},
        {"TRACE FIELDS all -cyc", 1, "Visible fields: nr,addr,time\nHidden fields: cyc\n"},
        {"TRACE FIELDS -nr -addr -time", 1, "No visible fields defined.\nHidden fields: nr,addr,cyc,time\n"},
        {"TRACE FIELDS ALL", 1, "Visible fields: nr,addr,cyc,time\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_EQ(out.str(), c.text) << c.line;
    }
    EXPECT_EQ(run("TRACE FIELDS addr time"), 1);
    EXPECT_EQ(run("LT 0 L 1"), 1);
    // Hidden fields take no room: with nr and cyc gone, the mode text moves to 5 characters in,
    // still under the time column.
    EXPECT_EQ(out.str(), "addr time       \n     [Abs:cyc]\n0100       1000 \n");
}

TEST_F(TraceCommandsTest, Filter) {
    EXPECT_EQ(run("TRACE FILTER addr = 0x104"), 1);
    EXPECT_EQ(out.str(), "Filtering field addr with value 0x104\n");
    // The old filter is cleared before the new value is set. The entry reads field index, then
    // value: addr is field 1, and 0x104 is 260.
    EXPECT_EQ(cursor.filter, (std::vector<std::string>{"clear", "value 1=260"}));

    cursor.filter.clear();
    EXPECT_EQ(run("TRACE FILTER cyc = write"), 1) << "an enumeration name in any case";
    EXPECT_EQ(cursor.filter, (std::vector<std::string>{"clear", "value 2=2"}));

    cursor.filter.clear();
    EXPECT_EQ(run("TRACE FILTER nosuch = 5"), -1);
    EXPECT_EQ(out.str(), "ERROR: Unknown name of field: nosuch specified.\n");
    // The field name is looked up before the old filter is cleared, so a wrong name leaves the
    // cursor untouched.
    EXPECT_TRUE(cursor.filter.empty()) << "the filter in force stays";

    cursor.filter.clear();
    EXPECT_EQ(run("TRACE FILTER cyc = SLEEP"), -1);
    EXPECT_EQ(out.str(), "Filtering field cyc with value SLEEP\nERROR: evalQuery FAILED: SLEEP\n");
    // The value is worked out after the clearing, so a value that cannot be read ends with no
    // filter in force. This is the difference from a wrong field name above.
    EXPECT_EQ(cursor.filter, (std::vector<std::string>{"clear"}));

    cursor.filter.clear();
    EXPECT_EQ(run("TRACE FILTER OFF"), 1);
    EXPECT_EQ(out.str(), "Clearing filter\n");
    EXPECT_EQ(cursor.filter, (std::vector<std::string>{"clear"}));
}

TEST_F(TraceCommandsTest, FilterOverManyFieldsNeedsNoFixedTable) {
    cursor.fields.clear();
    for (int i = 0; i < 30; ++i)
        cursor.fields.push_back({"f" + std::to_string(i), KivTraceField::Hex, 8, {}});
    EXPECT_EQ(run("TRACE FILTER f27 = 3"), 1);
    EXPECT_EQ(cursor.filter, (std::vector<std::string>{"clear", "value 27=3"}));
}

TEST_F(TraceCommandsTest, TimeStampModeWordsInEitherOrder) {
    const std::string idents = "ERROR: Valid <mode> idents are: Abs, Rel or Del\n"
                               "Valid <unit> idents are: Cyc, NSec, USec, MSec and Sec\n";
    // Mode and unit are kept apart, and a word changes just its own half: "usec" leaves Absolute
    // alone, and "Absolute" later keeps the nanoseconds set two commands before. An unknown first
    // word is an error and changes nothing, whereas an unknown word after a good one is ignored,
    // as "sec foo" shows. The rows build on each other and must stay in this order.
    struct Case {
        const char* line;
        std::int32_t result;
        std::string text;
    } cases[] = {
        {"TRACE TSTAMPMODE", 1, " mode=Absolute, units=CPU cycles\n"},
        {"TRACE TSTAMPMODE usec", 1, "TimeStamp mode set:\n mode=Absolute, units=microseconds\n"},
        {"TRACE TSTAMPMODE delta msec", 1, "TimeStamp mode set:\n mode=Delta, units=milliseconds\n"},
        {"TRACE TSTAMPMODE NANOSEC rel", 1, "TimeStamp mode set:\n mode=Relative, units=nanoseconds\n"},
        {"TRACE TSTAMPMODE foo", -1, idents},
        {"TRACE TSTAMPMODE Absolute", 1, "TimeStamp mode set:\n mode=Absolute, units=nanoseconds\n"},
        {"TRACE TSTAMPMODE sec foo", 1, "TimeStamp mode set:\n mode=Absolute, units=seconds\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_EQ(out.str(), c.text) << c.line;
    }
    // A second set without a cursor refuses even to show the shared setting; once connected, it
    // reports the seconds chosen through the first set.
    KivComParserTrace other("U.KivComParserTrace");
    EXPECT_EQ(run(other, "TRACE TSTAMPMODE"), -1);
    EXPECT_EQ(out.str(), "ERROR: No trace in this configuration\n");
    other.cursorGate.connect(&cursor);
    EXPECT_EQ(run(other, "TRACE TSTAMPMODE"), 1);
    EXPECT_EQ(out.str(), " mode=Absolute, units=seconds\n") << "every target shares the setting";
}

TEST_F(TraceCommandsTest, TheEightyOneEightySixCommandsBelongToEveryTraceSet) {
    EXPECT_EQ(run("TRACE CLEAR"), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(cursor.modeCalls.back(), "2:0");
    // A refused mode is reported by TRACE CLEAR but its result stays 1, unlike TRTIME ON below,
    // which returns -1 for the same refusal.
    cursor.refuseMode = true;
    EXPECT_EQ(run("TRACE CLEAR"), 1);
    EXPECT_EQ(out.str(), "ERROR: Cannot set trace mode\n");
    cursor.refuseMode = false;

    struct Case {
        const char* line;
        std::int32_t result;
        const char* text;
    } cases[] = {
        {"TSTAMP", 1, "Trace mode is OFF\n"},
        {"TRTIME ON", 1, "Trace mode is ON\n"},
        {"TSTAMP MIX", 1, "Trace mode is MIX\n"},
        {"TRTIME OFF", 1, "Trace mode is OFF\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.result) << c.line;
        EXPECT_EQ(out.str(), c.text) << c.line;
    }
    cursor.refuseMode = true;
    EXPECT_EQ(run("TRTIME ON"), -1);
    EXPECT_EQ(out.str(), "ERROR: Cannot set trace mode\nTrace mode is OFF\n");
    // The value 7 is none of OFF, ON and MIX, so it has no name to print. The refusal still
    // switched on does not cause this error: the command before it could read the mode and print
    // OFF.
    cursor.timeStampMode = 7;
    EXPECT_EQ(run("TSTAMP"), -1);
    EXPECT_EQ(out.str(), "ERROR: Cannot get trace mode\n");
}

TEST_F(TraceCommandsTest, OptionsNeedAModuleFamilyTraceLayer) {
    EXPECT_EQ(run("TRACE OPTION"), -1);
    EXPECT_EQ(out.str(), "ERROR: No access to target\n");
    // With a target connected the first error goes away, and the next one shows that this kind of
    // target has no trace layer that takes options.
    StandInTarget target(nullptr);
    set.targetGate.connect(&target);
    EXPECT_EQ(run("TRACE OPTION depth = 4"), -1);
    EXPECT_EQ(out.str(), "ERROR: No access to KivLoTraceOrvEmu\n");
}

// A module-family trace layer whose module answers the option escapes.
class OptionLayer : public KivLoTrace {
public:
    OptionLayer() : KivLoTrace("Opt.trace") {}
    // Called here, while this class's overrides are still in force; during the base destructor
    // virtual calls no longer reach them.
    ~OptionLayer() { shutdown(); }
    std::uint32_t getAge() override { return 0; }
    std::uint32_t getSampleSize() override { return 0; }
    std::uint32_t getCount(KivTraceIndex& count) override { return count = 0; }
    bool getSamples(KivTraceIndex, void*, std::uint32_t) override { return false; }
    bool isRecording() override { return false; }
    bool setRecording(bool) override { return false; }
    // Both option calls pass a pair of text pointers. To set an option they are its name and its
    // value; to read the options the first is null and the second is the buffer to fill. A result
    // of 0 means the module refused.
    std::int32_t escape(std::uint32_t code, std::uint16_t size, void* data) override {
        EXPECT_EQ(size, 2 * sizeof(char*)) << "two text pointers";
        auto** record = static_cast<char**>(data);
        if (code == 0xFF000000u) {
            // The texts are copied at once, so the record does not depend on how long the caller
            // keeps them.
            set.push_back(std::string(record[0]) + "=" + record[1]);
            return accept ? 1 : 0;
        }
        EXPECT_EQ(code, 0xFF000001u);
        EXPECT_EQ(record[0], nullptr);
        // A module that fills the whole buffer without a terminator.
        std::memset(record[1], 'x', 4096);
        return accept ? 1 : 0;
    }
    std::vector<std::string> set;
    bool accept = true;
};

TEST_F(TraceCommandsTest, OptionsGoToTheModuleThroughTheLayersEscape) {
    const KivTargetKind kind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};
    KivTargetOrvEmu target("Opt", kind);
    OptionLayer layer;
    target.parts().loTrace = &layer;
    set.targetGate.connect(&target);
    EXPECT_EQ(run("TRACE OPTION depth = 4"), 1);
    EXPECT_EQ(out.str(), "Setting option depth to 4\n");
    EXPECT_EQ(layer.set, std::vector<std::string>{"depth=4"});
    EXPECT_EQ(run("TRACE OPTION"), 1);
    // The module wrote 4096 characters and 4095 are printed: the last place is given up for the
    // terminator.
    EXPECT_EQ(out.str(), "Getting all options\nOptions:\n" + std::string(4095, 'x') + "\n")
        << "never read past the buffer";
    layer.accept = false;
    EXPECT_EQ(run("TRACE OPTION depth = 5"), -1);
    EXPECT_EQ(out.str(), "Setting option depth to 5\nERROR: Set option FAILED\n");
    EXPECT_EQ(run("TRACE OPTION"), -1);
    EXPECT_EQ(out.str(), "Getting all options\nERROR: Get option FAILED\n");
    // The target and the layer are locals, while the command set lives on until the fixture is
    // destroyed. Both links are cut here, with everything still alive; the layer would otherwise
    // be destroyed before the target that points to it.
    set.targetGate.disconnect();
    target.parts().loTrace = nullptr;
}

class RecordingXTrace : public XTraceStandIn {
public:
    // Prints through the terminal it is given and then returns the verdict: null for plain
    // success, a text starting with * for a message, other text for an error. The cast is
    // unchecked, so the caller must pass a terminal.
    const char* Execute(const char* command, IOrvInterface* output) override {
        commands.push_back(command);
        static_cast<IOrvTerminal*>(output)->Puts("listing\n");
        return answer;
    }
    std::vector<std::string> commands;
    const char* answer = nullptr;
};

class NewTraceSet : public KivComParserTrace {
public:
    using KivComParserTrace::KivComParserTrace;
    IOrvXTrace* module = nullptr;

protected:
    // Lets a test choose the module; the null default stands for a target that has none.
    IOrvXTrace* extendedTrace(KivTarget&) override { return module; }
};

TEST_F(TraceCommandsTest, TheNewTraceFormHandsItsTextToTheExtendedModule) {
    NewTraceSet fresh("T.NewTrace");
    EXPECT_EQ(fresh.descriptorCount(), 2u);
    // With neither a target nor a module the command is skipped with a note and result 1, so it
    // does not count as a failure.
    EXPECT_EQ(run(fresh, "TRACE"), 1);
    EXPECT_EQ(out.str(), "\033[5mTrace module not installed - command skipped\033[25m\n");

    StandInTarget target(nullptr);
    fresh.targetGate.connect(&target);
    EXPECT_EQ(run(fresh, "TRACE"), 1) << "a target without the module";
    RecordingXTrace module;
    fresh.module = &module;
    EXPECT_EQ(run(fresh, "TRACE start now"), 1);
    EXPECT_EQ(out.str(), "listing\n");
    module.answer = "*3 samples";
    EXPECT_EQ(run(fresh, "TRACE"), 1);
    // The star is a mark and is not printed; without it, as in the next answer, the text becomes
    // an error and the result -1.
    EXPECT_EQ(out.str(), "listing\n3 samples\n");
    module.answer = "bad word";
    EXPECT_EQ(run(fresh, "TRACE frob"), -1);
    EXPECT_EQ(out.str(), "listing\n\033[4mERROR: bad word\033[24m\n");
    // The module receives the text after the command word, which is empty for a plain TRACE. The
    // two calls made before it was installed left no entry.
    EXPECT_EQ(module.commands, (std::vector<std::string>{"start now", "", "frob"}));
}

TEST_F(TraceCommandsTest, TheUsualTableHasEveryRowAndTheHelpTitle) {
    EXPECT_EQ(set.title(), "TRACE access");
    EXPECT_EQ(set.descriptorCount(), 35u) << "38 texts less two comments and the filter line";
}

} // namespace
