/*
 * Drives the performance analysis engine PrfAnl against an emulated trace unit, a table evaluator
 * and a scripted target, so no hardware is needed. A typical test adds ranges as text expressions,
 * lets activate() evaluate them again and hand the enabled ones to the emulator, then feeds a list
 * of sampled addresses and checks what readResults() computes. Refusals are compared by their
 * exact error text. Tests written with TEST_F share one ready world per test, while table-driven
 * tests build a new world or engine for each row, so no row sees another's ranges.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KivTrace/perf/PrfAnl.h"
#include "PrfAnlWorld.h"
#include "platform/MessageSink.h"

namespace {

// Inheriting the world lets a test body use engine, emu, eval, target, add() and item()
// unqualified. gtest constructs a new fixture for each test, so ranges and the message sink start
// afresh.
struct PrfAnlFixture : ::testing::Test, PrfAnlWorld {};

TEST(PrfAnlConnect, ReadsTheHardwareLimitsAndStaysUnconnectedWhenAnyAnswerIsMissing) {
    // A non-zero failQuery makes one of the emulator's queries fail. Failing any of 1, 2 or 3 must
    // be enough to leave the engine unconnected.
    struct Case {
        bool implemented;
        int failQuery;
        bool connected;
    };
    for (const Case c : {Case{true, 0, true}, Case{false, 0, false}, Case{true, 1, false},
                         Case{true, 2, false}, Case{true, 3, false}}) {
        PerfTraceEmu emu;
        emu.implemented = c.implemented;
        emu.failQuery = c.failQuery;
        // The three limits get different values, so an engine that mixed up the answers would fail
        // the checks on gap, size and count below.
        emu.limits[1] = 4;
        emu.limits[2] = 16;
        emu.limits[3] = 3;
        TableEval eval;
        PrfAnl engine;
        engine.setEvaluator(&eval);
        EXPECT_EQ(engine.connect(&emu), c.connected) << c.implemented << c.failQuery;
        EXPECT_EQ(engine.isConnected(), c.connected);
        if (c.connected) {
            EXPECT_EQ(engine.minGap(), 4u);
            EXPECT_EQ(engine.minRangeSize(), 16u);
            EXPECT_EQ(engine.maxRanges(), 3u);
        }
        // An evaluator is set in every row, so the refusal comes from the missing connection and
        // not from the expressions. The span 1 to 100 is well above the minimum size of 16.
        std::string error;
        EXPECT_EQ(engine.addRange("main", "1", "100", true, error), c.connected);
        if (!c.connected) {
            EXPECT_EQ(error, "Target does not support Performance Analysis");
        }
    }
    // Connecting to null returns false and also drops the connection that was working before.
    PrfAnl engine;
    PerfTraceEmu emu;
    ASSERT_TRUE(engine.connect(&emu));
    EXPECT_FALSE(engine.connect(nullptr));
    EXPECT_FALSE(engine.isConnected());
}

TEST(PrfAnlRanges, ChecksOfTheSettingsDialog) {
    // An empty error means the range is accepted.
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
        const char* error;
    };
    // Against "first" [0x1000, 0x1FFF], with the minimum gap 1 and the minimum size 2.
    const Case cases[] = {
        {"second", 0x1800, 0x27FF, "Ranges \"second\" and \"first\" overlap."},
        {"before", 0x0800, 0x17FF, "Ranges \"before\" and \"first\" overlap."},
        {"inner", 0x1400, 0x17FF, ""},
        {"outer", 0x0800, 0x2800, ""},
        {"next", 0x2000, 0x2100,
         "A gap between ranges \"next\" and \"first\" is too small.\nMin gap size is 1 Bytes."},
        {"touching", 0x0F00, 0x0FFF,
         "A gap between ranges \"touching\" and \"first\" is too small.\nMin gap size is 1 Bytes."},
        {"far", 0x2001, 0x2100, ""},
        {"tiny", 0x5000, 0x5001, "Range \"tiny\" is too small or have incorrect address boundaries"},
        {"small", 0x5000, 0x5002, ""},
        {"reversed", 0x6000, 0x5000, "Range \"reversed\" is too small or have incorrect address boundaries"},
        {"FIRST", 0x7000, 0x7100, "Range with name \"FIRST\" is already defined"},
    };
    // Only partial overlap is refused: "inner" and "outer" nest with "first" and pass. For the
    // gap, 0x2000 follows 0x1FFF directly and leaves no free byte, while 0x2001 leaves one. For
    // the size, end minus start must reach 2, so 0x5000 to 0x5001 fails with 1 and 0x5000 to
    // 0x5002 passes.
    for (const Case& c : cases) {
        PrfAnlWorld w;
        ASSERT_EQ(w.add("first", 0x1000, 0x1FFF), "");
        EXPECT_EQ(w.add(c.name, c.start, c.end), c.error) << c.name;
        // The count shows that a refused range was not stored in spite of the error: one range
        // stays, against two after success.
        EXPECT_EQ(w.engine.rangeCount(), *c.error == '\0' ? 2u : 1u) << c.name;
    }
}

TEST_F(PrfAnlFixture, NamesAreCutToThirtyAndUniqueInAnyCaseAlsoWithoutTheCheck) {
    const std::string longName(40, 'n');
    EXPECT_EQ(add(longName, 0x100, 0x1FF), "");
    EXPECT_EQ(item(0).name, std::string(30, 'n'));
    std::string error;
    // The 31 characters are cut to 30 before the comparison, which ignores case, so the name
    // collides with the stored one. Passing false skips the address checks but not this one, and
    // the message shows the cut name.
    EXPECT_FALSE(engine.addRange(std::string(30, 'N') + "x", "0x800", "0x8FF", false, error));
    EXPECT_EQ(error, "Range with name \"" + std::string(30, 'N') + "\" is already defined");
    EXPECT_FALSE(engine.addRange("", "1", "2", true, error));
    EXPECT_EQ(error, "Invalid range parameters");
    EXPECT_FALSE(engine.addRange("x", "nosuch", "0x2000", true, error));
    EXPECT_EQ(error, "Error evaluating nosuch");
    // Unchecked (a file being read), a range that does not evaluate yet is kept.
    EXPECT_TRUE(engine.addRange("later", "nosuch", "0x2000", false, error));
    // The two are the cut long name and "later"; the refused calls in between added nothing.
    EXPECT_EQ(engine.rangeCount(), 2u);
    EXPECT_TRUE(engine.isModified());
}

TEST_F(PrfAnlFixture, ChangingARangeComparesOnlyWithTheRangesBeforeIt) {
    ASSERT_EQ(add("a", 0x1000, 0x1FFF), "");
    ASSERT_EQ(add("b", 0x3000, 0x3FFF), "");
    std::string error;
    // The later "b" is not looked at when "a" changes.
    EXPECT_TRUE(engine.modifyRange("a", "A2", "0x2800", "0x37FF", true, error)) << error;
    EXPECT_EQ(item(0).name, "A2");
    EXPECT_EQ(item(0).start, 0x2800u);
    // These are b's own old addresses, yet they are refused now: "A2" stands before "b" and
    // reaches 0x37FF, past b's start at 0x3000. The same overlap passed a moment ago because the
    // range being changed came first.
    EXPECT_FALSE(engine.modifyRange("b", "b", "0x3000", "0x3FFF", true, error));
    EXPECT_EQ(error, "Ranges \"b\" and \"A2\" overlap.");
    EXPECT_FALSE(engine.modifyRange("b", "a2", "0x5000", "0x5FFF", true, error));
    EXPECT_EQ(error, "Range with name \"a2\" is already defined");
    EXPECT_FALSE(engine.modifyRange("zz", "zz", "0x5000", "0x5FFF", true, error));
    EXPECT_EQ(error, "Range \"zz\" cannot be found");
    // End minus start is 1, below the minimum of 2. The refused changes leave "b" as it was, so it
    // can still be found by that name further down.
    EXPECT_FALSE(engine.modifyRange("b", "b", "0x5000", "0x5001", true, error));
    EXPECT_EQ(error, "Range \"b\" is too small or have incorrect address boundaries");

    // A disabled range comes back enabled, with its results gone.
    target.running = false;
    // Two samples in a row at one address are a single stay, hence one call below.
    emu.trace = {0x5000, 0x5000};
    ASSERT_TRUE(engine.modifyRange("b", "b", "0x5000", "0x5FFF", true, error));
    ASSERT_TRUE(engine.activate(error)) << error;
    ASSERT_TRUE(engine.readResults());
    EXPECT_EQ(item(1).calls, 1u);
    ASSERT_TRUE(engine.disableRange("B"));
    EXPECT_EQ(engine.enabledCount(), 1u);
    // The change must undo the disabling, taking the enabled count from 1 to 2, and clear the call
    // counted above, since it was measured at the old addresses.
    ASSERT_TRUE(engine.modifyRange("b", "b", "0x6000", "0x6FFF", true, error));
    EXPECT_EQ(engine.enabledCount(), 2u);
    EXPECT_EQ(item(1).enabled, 1);
    EXPECT_EQ(item(1).calls, 0u);
    EXPECT_EQ(item(1).total, 0.0);
}

TEST_F(PrfAnlFixture, EnableDisableAndRemoveCountAndMarkOnlyRealChanges) {
    ASSERT_EQ(add("a", 0x1000, 0x1FFF), "");
    ASSERT_EQ(add("b", 0x3000, 0x3FFF), "");
    std::string error;
    // Adding ranges marks the engine modified, and a successful save clears that mark. The null
    // device gives a save that leaves no file behind.
    ASSERT_TRUE(engine.save("/dev/null", error)) << error;
    // Enabling a range that is already enabled succeeds but changes nothing, so the mark must stay
    // clear.
    EXPECT_TRUE(engine.enableRange("A"));
    EXPECT_FALSE(engine.isModified());
    EXPECT_TRUE(engine.disableRange("a"));
    EXPECT_TRUE(engine.isModified());
    EXPECT_EQ(engine.enabledCount(), 1u);
    EXPECT_FALSE(engine.disableRange("nosuch"));
    EXPECT_FALSE(engine.removeRange(""));
    EXPECT_TRUE(engine.removeRange("a"));
    EXPECT_EQ(engine.rangeCount(), 1u);
    // "a" was disabled already, so removing it must not lower the enabled count a second time.
    // Removing the enabled "b" then takes it from 1 to 0.
    EXPECT_EQ(engine.enabledCount(), 1u);
    EXPECT_TRUE(engine.removeRange("B"));
    EXPECT_EQ(engine.enabledCount(), 0u);
    // A value other than the default, so that the return to 1 shows clearAll() resets the passes
    // as well as the ranges.
    engine.setPasses(3);
    engine.clearAll();
    EXPECT_EQ(engine.passes(), 1u);
    EXPECT_EQ(engine.rangeCount(), 0u);
}

TEST(PrfAnlActivation, Refusals) {
    // Each setUp spoils one condition after a valid range "a" has been added, so activation is the
    // step that has to notice it.
    struct Case {
        const char* what;
        std::function<void(PrfAnlWorld&)> setUp;
        const char* error;
    };
    const Case cases[] = {
        {"no state", [](PrfAnlWorld& f) { f.target.established = false; },
         "Cannot establish processor state"},
        {"no power", [](PrfAnlWorld& f) { f.target.power = false; }, "Processor has no power"},
        {"reset", [](PrfAnlWorld& f) { f.target.reset = true; }, "Processor in RESET state"},
        {"running", [](PrfAnlWorld& f) { f.target.running = true; }, "Processor is running"},
        {"nothing enabled", [](PrfAnlWorld& f) { f.engine.disableRange("a"); }, "No ranges to analyze"},
        {"too many",
         [](PrfAnlWorld& f) {
             // Eight ranges join "a" and make nine, one over the limit of 8. They lie 0x10000
             // apart, so none is refused for overlap or gap when added.
             for (std::uint32_t i = 1; i < 9; ++i)
                 f.add("r" + std::to_string(i), 0x10000 * i, 0x10000 * i + 0xFF);
         },
         "Too many ranges to analyze, max allowed is 8"},
        {"symbol gone", [](PrfAnlWorld& f) { f.eval.symbols.erase("main"); }, "Error evaluating main"},
        {"symbol shrank", [](PrfAnlWorld& f) { f.eval.symbols["main_end"] = 0x1001; },
         "Range \"a\" is too small or have incorrect address boundaries"},
        {"symbols moved together",
         [](PrfAnlWorld& f) {
             // "b" is valid when added, as "a" still ends at 0x1FFF. Moving the symbols puts "a"
             // at 0x2800 to 0x37FF, across b's start, so activation has to repeat the comparison
             // between ranges with the new values.
             f.add("b", 0x3000, 0x3FFF);
             f.eval.symbols["main"] = 0x2800;
             f.eval.symbols["main_end"] = 0x37FF;
         },
         "Ranges \"b\" and \"a\" overlap."},
        {"ranges refused", [](PrfAnlWorld& f) { f.emu.failSetRanges = ORV_EMU_REFUSED; },
         "Activation rejected by OrvEmu layer"},
        {"enable refused", [](PrfAnlWorld& f) { f.emu.failEnable = ORV_EMU_REFUSED; },
         "Activation rejected by OrvEmu layer"},
    };
    for (const Case& c : cases) {
        PrfAnlWorld f;
        // The bounds are symbols rather than numbers, so a row can change what they evaluate to
        // between adding and activating.
        f.eval.symbols = {{"main", 0x1000}, {"main_end", 0x1FFF}};
        std::string error;
        ASSERT_TRUE(f.engine.addRange("a", "main", "main_end", true, error));
        c.setUp(f);
        EXPECT_FALSE(f.engine.activate(error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // With no connection activation fails with a text, unlike an engine that is connected but has
    // no target, where it returns true.
    PrfAnl unconnected;
    std::string error;
    EXPECT_FALSE(unconnected.activate(error));
    EXPECT_EQ(error, "Target does not support Performance Analysis");
}

TEST_F(PrfAnlFixture, ActivationHandsEveryEnabledRangeUpToTheHardwaresLimit) {
    // Twelve slots instead of the usual eight show that the limit is taken from the connected
    // hardware and is not fixed in the engine.
    PerfTraceEmu wide;
    wide.limits[3] = 12;
    ASSERT_TRUE(engine.connect(&wide));
    for (std::uint32_t i = 0; i < 11; ++i)
        ASSERT_EQ(add("r" + std::to_string(i), 0x1000 * (i + 1), 0x1000 * (i + 1) + 0xFF), "");
    engine.disableRange("r3");
    std::string error;
    ASSERT_TRUE(engine.activate(error)) << error;
    ASSERT_EQ(wide.starts.size(), 10u);
    // Slots are filled without holes: with r3 disabled, slot 3 holds r4, which starts at 0x5000,
    // and slot 9 holds r10, which ends at 0xB0FF.
    EXPECT_EQ(wide.starts[3], 0x5000u);
    EXPECT_EQ(wide.ends[9], 0xB0FFu);
    // The ranges go over in one call, and before the trace is enabled.
    EXPECT_EQ(wide.calls, (std::vector<std::string>{"PerfSetRanges 10", "PerfEnable"}));

    // The ninth and later ranges show what their own slots measured.
    wide.trace = {0xA000, 0xA000, 0xA000, 0xB000};
    // Results must be mapped back from slots to ranges: r9 was measured in slot 8 and r10 in slot
    // 9, because the disabled r3 took no slot.
    ASSERT_TRUE(engine.readResults());
    EXPECT_EQ(item(9).calls, 1u);
    EXPECT_EQ(item(9).total, 3.0);
    EXPECT_EQ(item(10).calls, 1u);
    EXPECT_EQ(item(10).total, 1.0);
}

TEST_F(PrfAnlFixture, ActivationSendsTheValuesOfNowAndWithoutATargetDoesNothing) {
    eval.symbols = {{"main", 0x1000}, {"main_end", 0x1FFF}};
    std::string error;
    ASSERT_TRUE(engine.addRange("a", "main", "main_end", true, error));
    // Both symbols move after the range was added. Activation must send 0x4000 rather than the
    // 0x1000 found earlier, and store it in the range too.
    eval.symbols = {{"main", 0x4000}, {"main_end", 0x4FFF}};
    ASSERT_TRUE(engine.activate(error)) << error;
    EXPECT_EQ(emu.starts, std::vector<std::uint32_t>{0x4000});
    EXPECT_EQ(item(0).start, 0x4000u);

    // With no target set, activation reports success but makes no call to the emulator.
    PrfAnl alone;
    PerfTraceEmu other;
    ASSERT_TRUE(alone.connect(&other));
    EXPECT_TRUE(alone.activate(error));
    EXPECT_TRUE(other.calls.empty());
}

// main [0x100, 0x1FF] is entered twice (stays of 3 and 1 ticks), isr [0x300, 0x30F] once for 2 ticks,
// out of 10 ticks; the clock is 1 MHz, so ticks are microseconds.
TEST_F(PrfAnlFixture, ResultsOfARecordedTrace) {
    ASSERT_EQ(add("main", 0x100, 0x1FF), "");
    ASSERT_EQ(add("idle", 0x800, 0x8FF), "");
    ASSERT_EQ(add("isr", 0x300, 0x30F), "");
    // Disabling the middle range puts "isr" in the second slot while it stays the third item, so a
    // mix-up of slot and item would show.
    engine.disableRange("idle");
    std::string error;
    ASSERT_TRUE(engine.activate(error)) << error;
    // One address per tick: three in main, one outside, two in isr, one outside, one at 0x1FF, two
    // outside. The sample at 0x1FF counts for main because the end address belongs to the range.
    // That makes 3 + 1 = 4 ticks for main, 40 percent of 10.
    emu.trace = {0x100, 0x104, 0x108, 0x400, 0x300, 0x302, 0x400, 0x1FF, 0x400, 0x400};
    ASSERT_TRUE(engine.readResults());
    EXPECT_EQ(engine.totalTime(), 10.0);
    const PrfAnlItem main = item(0);
    EXPECT_EQ(main.calls, 2u);
    EXPECT_EQ(main.total, 4.0);
    EXPECT_EQ(main.min, 1.0);
    EXPECT_EQ(main.max, 3.0);
    EXPECT_EQ(main.avg, 2.0);
    EXPECT_EQ(main.share, 40.0);
    const PrfAnlItem isr = item(2);
    EXPECT_EQ(isr.calls, 1u);
    EXPECT_EQ(isr.total, 2.0);
    EXPECT_EQ(isr.share, 20.0);
    EXPECT_EQ(item(1).calls, 0u);
    // Here 6 is main's 4 ticks plus isr's 2; the four samples at 0x400 are not in it.
    EXPECT_EQ(engine.auxTicks(), 6u);

    // Shares are whole percent, cut rather than rounded; averages are whole ticks.
    emu.trace = {0x100, 0x300, 0x300};
    // One tick of three is 33.3 percent and two of three 66.7, shown as 33 and 66. Each read
    // replaces the earlier results instead of adding to them.
    ASSERT_TRUE(engine.readResults());
    EXPECT_EQ(item(0).share, 33.0);
    EXPECT_EQ(item(2).share, 66.0);
    // Stays of 1 and 2 ticks give 3 over 2 calls, 1.5 cut to 1. The share is 3 of 5 ticks.
    emu.trace = {0x100, 0x400, 0x100, 0x100, 0x400};
    ASSERT_TRUE(engine.readResults());
    EXPECT_EQ(item(0).avg, 1.0);
    EXPECT_EQ(item(0).share, 60.0);

    emu.failResults = ORV_EMU_LINK_FAILED;
    // A failed read keeps the figures of the last good one and opens no message box.
    EXPECT_FALSE(engine.readResults());
    EXPECT_EQ(item(0).share, 60.0);
    EXPECT_TRUE(boxes.empty());
}

TEST(PrfAnlClock, ComesFromTheTraceClockElseTheCpuClockElseTenMegahertzWithOneWarning) {
    // Properties are in kHz, so 50000 becomes 50.0 MHz. A property of 0 counts as missing and the
    // next source is tried.
    struct Case {
        std::map<std::string, std::uint32_t> properties;
        double clockMHz;
        bool warned;
    };
    const Case cases[] = {
        {{{"TRCFREQ", 50000}, {"CLKFREQ", 20000}}, 50.0, false},
        {{{"CLKFREQ", 20000}}, 20.0, false},
        {{{"TRCFREQ", 0}, {"CLKFREQ", 20000}}, 20.0, false},
        {{{"TRCFREQ", 0}, {"CLKFREQ", 0}}, 10.0, true},
        {{}, 10.0, true},
    };
    for (const Case& c : cases) {
        int warnings = 0;
        std::string text;
        // The sink captures this row's locals by reference, so the previous sink has to be put
        // back before they go out of scope.
        const auto previous = platform::setMessageSink([&](const platform::MessageRequest& r) {
            ++warnings;
            text = r.text;
            EXPECT_EQ(r.icon, platform::MessageIcon::Warning);
            return int{platform::AnswerOk};
        });
        PerfTraceEmu emu;
        ScriptedTarget target;
        target.properties = c.properties;
        PrfAnl engine;
        engine.setTarget(&target);
        ASSERT_TRUE(engine.connect(&emu));
        // A hundred ticks, which take 2 microseconds at 50 MHz and 10 at the default 10 MHz.
        emu.trace.assign(100, 0);
        ASSERT_TRUE(engine.readResults());
        // The clock is settled at the first read and kept: this later 1 MHz must change neither
        // the frequency nor the time. The second read also shows that the warning is not repeated.
        target.properties["TRCFREQ"] = 1000;
        ASSERT_TRUE(engine.readResults());
        EXPECT_EQ(engine.clockMHz(), c.clockMHz);
        EXPECT_EQ(engine.totalTime(), 100 / c.clockMHz);
        EXPECT_EQ(warnings, c.warned ? 1 : 0);
        if (c.warned) {
            EXPECT_EQ(
                text,
                "Cannot get clock frequency !\nUsing default 10.0 MHz frequency for timing evaluations.");
        }
        platform::setMessageSink(previous);
    }
}

TEST_F(PrfAnlFixture, UpdatingRangesEvaluatesAgainAndPostsToRegisteredWindows) {
    eval.symbols = {{"main", 0x1000}, {"main_end", 0x1FFF}, {"isr", 0x3000}, {"isr_end", 0x30FF}};
    std::string error;
    ASSERT_TRUE(engine.addRange("main", "main", "main_end", true, error));
    ASSERT_TRUE(engine.addRange("isr", "isr", "isr_end", true, error));
    RecordingWindow one, two;
    engine.registerWindow(&one);
    // Registering the same window twice must not make it hear each update twice; one message is
    // expected below.
    engine.registerWindow(&one);
    engine.registerWindow(&two);
    eval.symbols["main"] = 0x1100;
    eval.symbols.erase("isr");
    // One range that fails does not stop the others: "main" moves to 0x1100, "isr" keeps its last
    // good start, and the windows are told even though the result is false.
    EXPECT_FALSE(engine.updateRanges());
    EXPECT_EQ(item(0).start, 0x1100u);
    EXPECT_EQ(item(1).start, 0x3000u);
    ASSERT_EQ(one.posted.size(), 1u);
    EXPECT_EQ(one.posted[0].message, 0x2400u);
    EXPECT_EQ(one.posted[0].wParam, 0x12345678u);
    EXPECT_EQ(one.posted[0].lParam, 0);
    EXPECT_EQ(two.posted.size(), 1u);
    engine.unregisterWindow(&one);
    eval.symbols["isr"] = 0x3100;
    EXPECT_TRUE(engine.updateRanges());
    EXPECT_EQ(item(1).start, 0x3100u);
    EXPECT_EQ(one.posted.size(), 1u);
    EXPECT_EQ(two.posted.size(), 2u);
    // The windows are locals of the test and end before the fixture's engine, so they must be off
    // its list by then.
    engine.unregisterWindow(&two);
    {
        PrfAnl going;
        going.registerWindow(&one);
        going.registerWindow(&two);
        // Only "two" is still registered when this engine is destroyed at the end of the block, so
        // it alone is told.
        going.unregisterWindow(&one);
    }
    EXPECT_EQ(one.gone, 0) << "a window that left is not told";
    EXPECT_EQ(two.gone, 1) << "a window still there forgets the engine that goes";
    engine.connect(nullptr);
    EXPECT_FALSE(engine.updateRanges());
    EXPECT_EQ(two.posted.size(), 2u);
}

TEST_F(PrfAnlFixture, RangesUpdatedFromALoadWhileTheWindowEditsThemStayWhole) {
    eval.symbols = {{"main", 0x1000}, {"main_end", 0x1FFF}};
    RecordingWindow window;
    engine.registerWindow(&window);
    std::atomic<bool> done{false};
    std::atomic<int> updates{0};
    // The load of symbols on its own thread, as the load worker and the command thread call it.
    std::thread load([&] {
        // Runs without a pause, so that updates fall between and during the edits of the main
        // thread.
        while (!done.load()) {
            engine.updateRanges();
            ++updates;
        }
    });
    std::string error;
    // At least 2000 rounds, and longer if needed until 50 updates have run, so a load thread that
    // starts late still overlaps with the edits.
    for (int round = 0; round < 2000 || updates.load() < 50; ++round) {
        // Texts too long to live inside their string objects: a range removed before them moves them,
        // and a reader without the lock would read freed text.
        const std::string name = "range number " + std::to_string(round % 16) + " of the load test";
        // The decimal digits are read after the 0x prefix: round 1 gives digits 10100 and 10180.
        // The start stays below the end for each of the 16 names, which the check on the items
        // relies on.
        const std::string start = "0x00000000000000" + std::to_string(10000 + 100 * (round % 16));
        const std::string end = "0x00000000000000" + std::to_string(10000 + 100 * (round % 16) + 80);
        // Names repeat every 16 rounds. When the name is still there the add is refused, and the
        // range is changed instead.
        if (!engine.addRange(name, start, end, false, error))
            engine.modifyRange(name, name, start, end, false, error);
        if (round % 3 == 0)
            engine.removeRange("range number " + std::to_string((round / 3) % 16) + " of the load test");
        PrfAnlItem item;
        // Ranges are added and removed on this thread only, so the count cannot change between
        // asking for it and reading the items.
        for (std::uint32_t i = 0; i < engine.rangeCount(); ++i)
            if (engine.getItem(i, item)) {
                EXPECT_LT(item.start, item.end) << item.name;
            }
    }
    // The thread has to be stopped and joined before the window's list and the counter are
    // compared, as it writes both.
    done = true;
    load.join();
    EXPECT_EQ(window.posted.size(), std::size_t(updates.load())) << "each update was heard once";
    engine.unregisterWindow(&window);
}

TEST_F(PrfAnlFixture, StoppingAndThePassStatus) {
    std::string error;
    // Stopping succeeds even though nothing was activated.
    EXPECT_TRUE(engine.disable(error));
    emu.failDisable = ORV_EMU_REFUSED;
    EXPECT_FALSE(engine.disable(error));
    EXPECT_EQ(error, "Disable rejected by OrvEmu layer");
    std::uint8_t status = 0;
    emu.passStatus = 1;
    ASSERT_TRUE(engine.queryStatus(status));
    EXPECT_EQ(status, 1);
    // Query 4 is the one behind queryStatus(); 1 to 3 are those that connect() needs.
    emu.failQuery = 4;
    EXPECT_FALSE(engine.queryStatus(status));
    engine.connect(nullptr);
    // Clears the earlier refusal, so the empty text below shows that stopping without a connection
    // fails silently.
    error.clear();
    EXPECT_FALSE(engine.disable(error));
    EXPECT_EQ(error, "");
}

} // namespace
