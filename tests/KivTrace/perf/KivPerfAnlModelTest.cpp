/*
 * Plays the performance window and its processor to the window's model by hand, then checks the
 * time text and the drawn picture. A recording host takes what the model sends to the window,
 * while the world underneath supplies the engine, a scripted emulator and scripted answers to
 * message boxes. Time passes only through explicit timer ticks: a test sets the processor's state
 * and the hardware's pass status, ticks once, and compares the run state, status texts and
 * emulator calls. The picture tests leave the model out: they load results from a settings file
 * into the engine and examine the shapes drawn from it.
 */
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "KivTrace/perf/KivPerfAnlModel.h"
#include "KivTrace/perf/KivPerfAnlPicture.h"
#include "KivTrace/perf/PrfAnlTimeText.h"
#include "PrfAnlWorld.h"
#include "TempFolder.h"

namespace {

// Stands in for the window: it stores what the model asks for, and its queued files and dialog
// flag are the user's side of the conversation.
class RecordingHost final : public KivPerfAnlHost {
public:
    std::vector<std::string> states;
    std::string totalField;
    bool timer = false;
    int redraws = 0;
    std::string title;
    // Paths the file chooser will hand out, in order. An empty queue acts as a cancelled chooser.
    std::deque<std::string> files;
    bool dialogOpen = false;
    int refills = 0;

    // Texts for field 1 are kept as a history because a single tick can set two of them, such as
    // "Finishing ..." and then "Finished". For the other field the last text is enough.
    void setStatusText(int index, const std::string& text) override {
        if (index == 1)
            states.push_back(text);
        else
            totalField = text;
    }
    void startTimer() override { timer = true; }
    void killTimer() override { timer = false; }
    void redraw() override { ++redraws; }
    void setTitle(const std::string& t) override { title = t; }
    // The flag is ignored, so opening and saving draw from the same queue. A test must queue paths
    // in the order the model will ask for them.
    bool chooseFile(bool, std::string& path) override {
        if (files.empty())
            return false;
        path = files.front();
        files.pop_front();
        return true;
    }
    bool isSettingsDialogOpen() override { return dialogOpen; }
    void closeSettingsDialog() override { dialogOpen = false; }
    void refillSettingsDialog() override { ++refills; }
};

// The view's model over an engine with one range and boxes answered from a script (Yes when it runs out).
struct ModelWorld : PrfAnlWorld {
    // Must stay declared before the model, whose initializer takes a reference to it; members are
    // constructed in declaration order.
    RecordingHost host;
    KivPerfAnlModel model{host, &engine, &target, "Demo:PerformanceAnalysis (1)"};

    // One of the two traced addresses, 0x100, lies in the range and the other, 0x400, outside it.
    // That is where the 50 percent share and the single call expected later come from.
    ModelWorld() {
        EXPECT_EQ(add("main", 0x100, 0x1FF), "");
        emu.trace = {0x100, 0x400};
    }
    // One timer tick with the processor running or stopped and the hardware's pass status.
    void step(bool running, std::uint8_t status = 0) {
        // The inputs are set before the tick, and the call list is emptied so that afterwards it
        // holds just what this tick caused.
        target.running = running;
        emu.passStatus = status;
        emu.calls.clear();
        model.timerStep();
    }
    std::string lastState() const { return host.states.empty() ? "" : host.states.back(); }
    // Counts result reads since the call list was last emptied, which after a step means the reads
    // of that one tick. To count over several steps, add them up.
    int reads() const {
        int n = 0;
        for (const std::string& call : emu.calls)
            n += call == "PerfGetResults" ? 1 : 0;
        return n;
    }
};

// The world is kept apart from the gtest fixture so that a test can also create fresh worlds of
// its own, as the table of stop cases does.
struct ModelFixture : ::testing::Test, ModelWorld {};

TEST_F(ModelFixture, ThreeStatisticalPassesThenStoppedAndArmedAgain) {
    engine.setPasses(3);
    model.onCommand(KivPerfAnlModel::Activate);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Armed);
    EXPECT_EQ(lastState(), "Analysis enabled");
    EXPECT_TRUE(host.timer);
    EXPECT_FALSE(model.isCommandEnabled(KivPerfAnlModel::Activate));
    EXPECT_TRUE(model.isCommandEnabled(KivPerfAnlModel::Stop));
    EXPECT_FALSE(model.isCommandEnabled(KivPerfAnlModel::SaveAs));

    // Activation only arms the analysis. A tick with the processor still stopped changes nothing;
    // the first tick that finds it running begins pass 1.
    step(false);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Armed);
    step(true);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Capturing);
    EXPECT_TRUE(model.isCapturing());
    EXPECT_EQ(lastState(), "Capturing data, pass 1 of 3");
    // Running with status 0 means the pass is not over, so no results are fetched.
    step(true, 0);
    EXPECT_EQ(reads(), 0);
    // Status 1 ends a pass. The same tick reads the results once and starts the next pass, so the
    // history is emptied first to catch both texts in their order.
    for (const char* next : {"Capturing data, pass 2 of 3", "Capturing data, pass 3 of 3"}) {
        host.states.clear();
        step(true, 1);
        EXPECT_EQ(host.states, (std::vector<std::string>{"Finishing ...", next}));
        EXPECT_EQ(reads(), 1);
        EXPECT_EQ(model.runState(), KivPerfAnlModel::Capturing);
    }
    // After pass 3 of 3 the results are read as before, but the hardware is then disabled instead
    // of being started again.
    step(true, 1);
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(emu.calls.back(), "PerfDisable");
    EXPECT_EQ(lastState(), "Finished");
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Finished);
    EXPECT_FALSE(model.isCapturing());
    // While the processor keeps running, a finished analysis stays finished even though the status
    // still says a pass has ended. Seeing the processor stopped is what arms it again.
    step(true, 1);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Finished);
    step(false);
    // Arming again sends the ranges before the enable and takes the pass number back to 1.
    EXPECT_EQ(emu.calls, (std::vector<std::string>{"PerfSetRanges 1", "PerfEnable"}));
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Armed);
    EXPECT_EQ(model.pass(), 1u);
    PrfAnlItem main = item(0);
    // Results were read three times, yet the count is 1 and not 3: passes do not add up. The share
    // is one traced address out of two, 50 percent.
    EXPECT_EQ(main.calls, 1u);
    EXPECT_EQ(main.share, 50.0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ModelFixture, APassInterruptedByAStopIsFinishedOrTakenUpAgain) {
    model.activate();
    step(true);
    // A stop before the pass has ended leaves the pass open: ticks with status 0 keep it
    // interrupted, and running again continues it without a new activation.
    step(false);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Interrupted);
    step(false, 0);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Interrupted);
    step(true, 0);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Capturing);
    EXPECT_EQ(lastState(), "Capturing data");
    step(false);
    host.states.clear();
    // The pass ends while the processor is already stopped, so this one tick both reads the
    // results and arms for the next run. There is no disable in between, and arming adds no status
    // text after "Finished".
    step(false, 1);
    EXPECT_EQ(host.states, (std::vector<std::string>{"Finishing ...", "Finished"}));
    EXPECT_EQ(emu.calls, (std::vector<std::string>{"PerfGetResults", "PerfSetRanges 1", "PerfEnable"}));
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Armed);
    EXPECT_FALSE(model.isCapturing());
}

// Stop during a capture does not end the analysis at once. It disables the hardware and waits in
// an aborting state for later ticks to settle whether results can still be read. The resting state
// then depends on the processor: IdleRunning if it runs, Idle if it is stopped.
TEST_F(ModelFixture, StoppingByState) {
    struct Case {
        const char* what;
        std::vector<std::pair<bool, int>> before; // steps: running, status
        std::vector<std::pair<bool, int>> after;
        std::int32_t stateAfterStop;
        bool disabled; // the engine's disable on the stop command
        std::int32_t end;
        // Whether the steps after the stop command fetch results, exactly once if so.
        bool read;
    };
    // The pass's end decides the read. In "capturing, pass ends" the tick with status 0 leaves the
    // abort waiting and the tick with status 1 reads once. In "interrupted, runs again" the
    // processor starts before the pass has ended, and the pass is dropped unread. "finished"
    // expects no disable, because the last pass already sent it.
    const Case cases[] = {
        {"armed", {}, {}, KivPerfAnlModel::Idle, true, KivPerfAnlModel::Idle, false},
        {"capturing, pass ends",
         {{true, 0}},
         {{true, 0}, {true, 1}},
         KivPerfAnlModel::Aborting,
         true,
         KivPerfAnlModel::IdleRunning,
         true},
        {"capturing, then stopped",
         {{true, 0}},
         {{false, 0}, {false, 1}},
         KivPerfAnlModel::Aborting,
         true,
         KivPerfAnlModel::Idle,
         true},
        {"interrupted, runs again",
         {{true, 0}, {false, 0}},
         {{true, 0}},
         KivPerfAnlModel::AbortingStopped,
         true,
         KivPerfAnlModel::IdleRunning,
         false},
        {"interrupted, pass ends",
         {{true, 0}, {false, 0}},
         {{false, 0}, {false, 1}},
         KivPerfAnlModel::AbortingStopped,
         true,
         KivPerfAnlModel::Idle,
         true},
        {"finished",
         {{true, 0}, {true, 1}},
         {},
         KivPerfAnlModel::IdleRunning,
         false,
         KivPerfAnlModel::IdleRunning,
         false},
    };
    for (const Case& c : cases) {
        // A new world for each row, so that no state, calls or texts carry over from the row
        // before.
        ModelWorld f;
        f.model.activate();
        for (const auto& [running, status] : c.before)
            f.step(running, static_cast<std::uint8_t>(status));
        // The armed row has no steps to empty the list, so calls made by the activation would
        // otherwise be compared as if Stop had made them.
        f.emu.calls.clear();
        f.model.onCommand(KivPerfAnlModel::Stop);
        EXPECT_EQ(f.model.runState(), c.stateAfterStop) << c.what;
        EXPECT_EQ(f.emu.calls,
                  c.disabled ? std::vector<std::string>{"PerfDisable"} : std::vector<std::string>{})
            << c.what;
        // A step empties the call list, so the reads have to be summed step by step.
        int reads = 0;
        for (const auto& [running, status] : c.after) {
            f.step(running, static_cast<std::uint8_t>(status));
            reads += f.reads();
        }
        EXPECT_EQ(f.model.runState(), c.end) << c.what;
        EXPECT_EQ(reads, c.read ? 1 : 0) << c.what;
        EXPECT_EQ(f.lastState(), "Analysis disabled") << c.what;
        EXPECT_FALSE(f.host.timer) << c.what;
        EXPECT_FALSE(f.model.isEnabled()) << c.what;
    }
}

// When the status cannot be queried, the model disables the hardware and ends the analysis by
// itself, with no stop command. The first half fails during a capture, the second during an
// interruption; they end in IdleRunning and Idle according to the processor.
TEST_F(ModelFixture, AFailedStatusQueryEndsTheAnalysis) {
    model.activate();
    step(true);
    emu.failQuery = 4;
    step(true);
    EXPECT_EQ(emu.calls, std::vector<std::string>{"PerfDisable"});
    EXPECT_EQ(model.runState(), KivPerfAnlModel::IdleRunning);
    EXPECT_EQ(lastState(), "Analysis disabled");
    EXPECT_FALSE(host.timer);

    emu.failQuery = 0;
    // The processor must be stopped again first, since activation is refused while it runs.
    target.running = false;
    model.activate();
    step(true);
    step(false);
    emu.failQuery = 4;
    step(false);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::Idle);
}

// Takes the obstacles one after another: a running processor, an open settings dialog, no enabled
// range. Each part removes the previous obstacle so that the next check is reached.
TEST_F(ModelFixture, ActivationRefusals) {
    target.running = true;
    model.onCommand(KivPerfAnlModel::Activate);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Cannot activate analysis when processor is running.\nStop processor and try once again");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Warning);
    EXPECT_EQ(model.runState(), KivPerfAnlModel::IdleRunning);
    EXPECT_FALSE(model.isEnabled());
    // The refusal comes before the hardware is touched.
    EXPECT_TRUE(emu.calls.empty());

    target.running = false;
    host.dialogOpen = true;
    answers = {platform::AnswerNo};
    model.activate();
    EXPECT_EQ(boxes.back().text,
              "SETTINGS dialog box should be closed before analysis is activated.\nDo you want "
              "to close the dialog box now ?");
    EXPECT_TRUE(host.dialogOpen);
    EXPECT_FALSE(model.isEnabled());
    // The one scripted No has been used up, so this time the question is answered Yes, the dialog
    // is closed and the activation goes through.
    model.activate();
    EXPECT_FALSE(host.dialogOpen);
    EXPECT_TRUE(model.isEnabled());
    model.stop();

    // The range still exists but is disabled, and disabled ranges do not count as something to
    // analyze.
    engine.disableRange("main");
    model.activate();
    EXPECT_EQ(boxes.back().text, "No ranges to analyze");
    EXPECT_FALSE(model.isEnabled());
}

TEST_F(ModelFixture, ResultsThatCannotBeReadAreReported) {
    model.activate();
    step(true);
    emu.failResults = ORV_EMU_LINK_FAILED;
    step(true, 1);
    EXPECT_EQ(boxes.back().text, "Error reading Performance Analysis results");
}

TEST_F(ModelFixture, ClearingAsksFirst) {
    answers = {platform::AnswerNo};
    model.onCommand(KivPerfAnlModel::Clear);
    EXPECT_EQ(boxes.back().text, "Clear all settings.\nAre you sure ?");
    EXPECT_EQ(boxes.back().icon, platform::MessageIcon::Question);
    EXPECT_EQ(engine.rangeCount(), 1u);
    host.dialogOpen = true;
    // The script has run out, so this clear is confirmed. With the dialog open, its contents are
    // refilled once to match the emptied engine.
    model.onCommand(KivPerfAnlModel::Clear);
    EXPECT_EQ(engine.rangeCount(), 0u);
    EXPECT_EQ(host.refills, 1);
}

TEST_F(ModelFixture, FilesAndTheTitle) {
    TempFolder folder;
    const std::string first = folder.file("first.prf");
    // The window number "(1)" given to the constructor is not part of the title.
    EXPECT_EQ(model.title(), "Demo:PerformanceAnalysis");

    // Save As from a new engine, then the title shows the file.
    host.files = {first};
    model.onCommand(KivPerfAnlModel::SaveAs);
    EXPECT_EQ(host.title, "Demo:PerformanceAnalysis - {" + first + "}");
    EXPECT_TRUE(boxes.empty());

    // Opening over changes asks to save them in their file.
    ASSERT_EQ(add("isr", 0x300, 0x3FF), "");
    const std::string bad = folder.file("bad.prf");
    std::ofstream(bad) << "[OrvaneSystemsPerformanceAnalysis]\n[Settings]\n";
    // Only the path to open is queued, so the Yes to saving must write to the current file without
    // asking for a name.
    host.files = {bad};
    answers = {platform::AnswerYes};
    model.onCommand(KivPerfAnlModel::OpenFile);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Would you like to save the changes made in \"" + first + "\" ?");
    EXPECT_EQ(boxes[1].text, "Invalid file format");
    EXPECT_EQ(host.title, "Demo:PerformanceAnalysis - {" + first + "}");

    // The saved file has both ranges; opening it restores them.
    host.files = {first};
    // No leaves the file as the earlier Yes wrote it, so finding two ranges after opening shows
    // that the save included "isr".
    answers = {platform::AnswerNo};
    boxes.clear();
    model.onCommand(KivPerfAnlModel::OpenFile);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(engine.rangeCount(), 2u);
    EXPECT_EQ(host.title, "Demo:PerformanceAnalysis - {" + first + "}");

    // A file that cannot be opened takes the file part off the title.
    host.files = {folder.file("none")};
    model.onCommand(KivPerfAnlModel::OpenFile);
    EXPECT_EQ(host.title, "Demo:PerformanceAnalysis");
    EXPECT_EQ(boxes.back().text,
              "Cannot open \"" + folder.file("none") + "\" file: No such file or directory");

    // Without a file name, changes are offered a new file.
    engine.setPasses(2);
    host.files = {folder.file("second.prf")};
    answers = {platform::AnswerYes};
    EXPECT_TRUE(model.canClose());
    EXPECT_EQ(boxes.back().text, "Would you like to save the changes made in a new file ?");
    EXPECT_FALSE(engine.isModified());
    EXPECT_TRUE(std::filesystem::exists(folder.file("second.prf")));
}

// Closing in mid-capture asks two separate questions: whether to abort, then whether to save the
// unsaved range. No to the first keeps the window and the capture; No to the second discards the
// changes and still lets the window close.
TEST_F(ModelFixture, ClosingDuringACapture) {
    model.activate();
    step(true);
    answers = {platform::AnswerNo};
    EXPECT_FALSE(model.canClose());
    EXPECT_EQ(
        boxes.back().text,
        "Performance Analysis is in progress.\nDo you really want to close the window and abort analysis "
        "session ?");
    EXPECT_TRUE(model.isCapturing());
    answers = {platform::AnswerYes, platform::AnswerNo};
    emu.calls.clear();
    EXPECT_TRUE(model.canClose());
    EXPECT_EQ(boxes.back().text, "Would you like to save the changes made in a new file ?");
    // Unlike the Stop command, closing does not wait for the pass to end: the hardware is disabled
    // and the timer stopped at once.
    EXPECT_EQ(emu.calls, std::vector<std::string>{"PerfDisable"});
    EXPECT_FALSE(host.timer);
    EXPECT_FALSE(model.isEnabled());
}

// Without an engine, never made or gone with its target, no command is offered; with one, all but Stop.
TEST_F(ModelFixture, CommandsNeedAnEngine) {
    constexpr KivPerfAnlModel::Command all[] = {KivPerfAnlModel::Activate, KivPerfAnlModel::Stop,
                                                KivPerfAnlModel::Settings, KivPerfAnlModel::Clear,
                                                KivPerfAnlModel::OpenFile, KivPerfAnlModel::SaveAs};
    for (KivPerfAnlModel::Command id : all)
        EXPECT_EQ(model.isCommandEnabled(id), id != KivPerfAnlModel::Stop) << id;

    RecordingHost other;
    KivPerfAnlModel never{other, nullptr, nullptr, "Demo:PerformanceAnalysis (2)"};
    // Activated first so that the loss of the engine is tested with an analysis under way, the
    // situation in which Stop would otherwise be offered.
    model.activate();
    model.engineGone();
    for (const KivPerfAnlModel* without : {&never, &model})
        for (KivPerfAnlModel::Command id : all)
            EXPECT_FALSE(without->isCommandEnabled(id)) << id;
}

TEST(PrfAnlTimeText, Formats) {
    struct Case {
        double t;
        const char* value;
        const char* unit;
    };
    // Input is in microseconds. Values other than zero fill five characters with up to four
    // digits, so decimals give way as the number grows: 1500 becomes "1.500" ms, 12340 "12.34" ms,
    // 123400 "123.4" ms. Zero gives neither a value nor a unit.
    for (const Case c : {Case{0, "", ""}, Case{5, "  5.0", "us"}, Case{999, "999.0", "us"},
                         Case{1500, "1.500", "ms"}, Case{12340, "12.34", "ms"}, Case{123400, "123.4", "ms"},
                         Case{2500000, "2.500", "s"}, Case{4321000000.0, " 4321", "s"}}) {
        const PrfAnlTimeText text = formatPrfAnlTime(c.t);
        EXPECT_EQ(text.value, c.value) << c.t;
        EXPECT_EQ(text.unit, c.unit) << c.t;
    }
}

// Supplies fixed character widths, 8 pixels for normal text and 5 for small, so that the expected
// positions can be worked out by hand without a font.
struct PictureFixture : ::testing::Test, PrfAnlWorld {
    TempFolder folder;
    KivPerfAnlMetrics metrics;

    PictureFixture() {
        metrics.textWidth = [](std::string_view s) { return 8 * static_cast<int>(s.size()); };
        metrics.smallTextWidth = [](std::string_view s) { return 5 * static_cast<int>(s.size()); };
    }
    // Writes a settings file with five ranges, the second of them disabled, appends the given
    // results and loads it. A failed assertion here returns from this helper only, not from the
    // calling test.
    void loadResults(const std::string& results, std::uint32_t passes = 1) {
        const std::string path = folder.file("p.prf");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the engine loads it.
        std::ofstream(path)
            << "[OrvaneSystemsPerformanceAnalysis]\n[Settings]\nNofPasses=" << passes
            << "\nNofRanges=5\nItem0=main, 0x100, 0x1FF\nItem1=idle, 0x400, 0x4FF, disabled\n"
               "Item2=isr_uart, 0x600, 0x6FF\nItem3=rare, 0x800, 0x8FF\nItem4=never, 0xA00, 0xAFF\n"
               "[Results]\n"
            << results;
        std::string error;
        ASSERT_TRUE(engine.load(path, error)) << error;
    }
    // Texts at exactly this height, in drawing order, which gives the columns of one row.
    static std::vector<std::string> texts(const KivPerfAnlPicture& p, int y) {
        std::vector<std::string> out;
        for (const KivPerfAnlShape& s : p.shapes)
            if (s.kind == KivPerfAnlShape::Text && s.y == y)
                out.push_back(s.text);
        return out;
    }
    static std::vector<int> bars(const KivPerfAnlPicture& p) {
        std::vector<int> out;
        for (const KivPerfAnlShape& s : p.shapes)
            if (s.kind == KivPerfAnlShape::Bar)
                out.push_back(s.width);
        return out;
    }
};

TEST_F(PictureFixture, RowsOfTheEnabledRanges) {
    // A result lists calls, total, shortest, longest, average and share, while a row shows share,
    // shortest, longest, average, total and calls. For "main", 1500000 over 3 calls is the average
    // of 500000. Result1 is left out because its range is disabled.
    loadResults(
        "TotalTime=2500000\nResult0=3, 1500000, 999, 1500, 500000, 60\nResult2=1, 3000000, 1, 1, 1, 33\n"
        "Result3=2, 0.5, 0.25, 0.25, 0.25, 0\nResult4=0, 0, 0, 0, 0, 0\n",
        3);
    const KivPerfAnlPicture p = drawPerfAnl(&engine, metrics);
    // 16-pixel characters: three lines of headings, then rows of 22.
    EXPECT_EQ(p.contentHeight, 48 + 4 * 22);
    // Row text sits 3 pixels below the top of its row: 48 + 3 = 51, then 22 more for each
    // following row. The disabled range takes up no row.
    EXPECT_EQ(texts(p, 51), (std::vector<std::string>{"main:", "  60.0 %", "999.0", " us", "1.500", " ms",
                                                      "500.0", " ms", "1.500", " s", "         3"}));
    // This range claims 3000000 out of a total of 2500000. The row keeps its call count but shows
    // no share or times.
    EXPECT_EQ(texts(p, 73),
              (std::vector<std::string>{"isr_uart:", "-- insufficient time data --", "         1"}));
    // A share of 0 with some time measured is written as "<0.1 %" rather than as zero.
    EXPECT_EQ(texts(p, 95), (std::vector<std::string>{"rare:", "  <0.1 %", "  0.2", " us", "  0.2", " us",
                                                      "  0.2", " us", "  0.5", " us", "         2"}));
    EXPECT_EQ(texts(p, 117), (std::vector<std::string>{"never:", "         0"}));
    // 60 percent is 90 pixels, or 1.5 per percent. "rare" still gets a bar one pixel wide, while
    // "isr_uart" and "never" get none.
    EXPECT_EQ(bars(p), (std::vector<int>{90, 1}));
    // The bar area starts after the widest name, "isr_uart:", and the share.
    const int barX = 9 * 8 + 9 * 8 + 6;
    // The scale box starts at the same x as the bars, 72 + 72 + 6 = 150, so that the scale can be
    // read against them.
    for (const KivPerfAnlShape& s : p.shapes)
        if (s.kind == KivPerfAnlShape::Bar || s.kind == KivPerfAnlShape::ScaleBox) {
            EXPECT_EQ(s.x, barX);
        }
    EXPECT_EQ(texts(p, 16)[0], "Name");
    EXPECT_EQ(p.totalTimeStatus, "Total analysis time: 2.500 s  (method: statistical, nof passes=3)");
}

TEST_F(PictureFixture, ScaleAndStatusWithoutTime) {
    loadResults("TotalTime=0\n");
    const KivPerfAnlPicture p = drawPerfAnl(&engine, metrics);
    EXPECT_EQ(p.totalTimeStatus, "Total analysis time: ");
    int ticks = 0;
    int tall = 0;
    std::vector<std::string> labels;
    for (const KivPerfAnlShape& s : p.shapes) {
        // A line of zero width is a vertical one, here a tick of the scale; the height tells the
        // tall ticks from the short.
        if (s.kind == KivPerfAnlShape::Line && s.width == 0) {
            ++ticks;
            tall += s.height == 8 ? 1 : 0;
        }
        if (s.kind == KivPerfAnlShape::SmallText)
            labels.push_back(s.text);
    }
    // Eleven ticks divide 0 to 100 percent into steps of ten.
    EXPECT_EQ(ticks, 11);
    EXPECT_EQ(tall, 3);
    EXPECT_EQ(labels, (std::vector<std::string>{"0%", "50%", "100%"}));

    // Without ranges nothing is drawn, not even the headings or the scale, and a missing engine
    // still yields the bare status label.
    engine.clearAll();
    const KivPerfAnlPicture empty = drawPerfAnl(&engine, metrics);
    EXPECT_EQ(empty.contentHeight, 0);
    EXPECT_TRUE(empty.shapes.empty());
    EXPECT_EQ(drawPerfAnl(nullptr, metrics).totalTimeStatus, "Total analysis time: ");
    // A single pass is named real-time, in contrast to the statistical method shown for three. The
    // extra blanks before 5.0 are the padding of the time text.
    loadResults("TotalTime=5\n");
    EXPECT_EQ(drawPerfAnl(&engine, metrics).totalTimeStatus,
              "Total analysis time:   5.0 us  (method: real-time)");
}

} // namespace
