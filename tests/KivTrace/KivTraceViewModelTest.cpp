#include "KivTrace/KivTraceViewModel.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "TraceWindowFixture.h"
#include "core/KivConfig.h"
#include "platform/Profile.h"

namespace {

using tracewindow::TraceView;

using Indexes = std::vector<KivTraceIndex>;

} // namespace

TEST(TraceScrollMapping, ReachesBothEndsOfEveryTraceLength) {
    struct Case {
        KivTraceIndex first, last;
    };
    const Case cases[] = {{0, 0},           {0, 99},          {5, 1000},       {0, INT32_MAX},
                          {0, 0x80000000u}, {0, 0xFFFFFFFEu}, {7, 0xFFFFFFFEu}};
    for (const Case& c : cases) {
        const std::int32_t maximum = traceScrollMaximum(c.first, c.last);
        EXPECT_GE(maximum, 0);
        EXPECT_EQ(traceScrollValue(c.first, c.first, c.last), 0) << c.last;
        EXPECT_EQ(traceScrollValue(c.last, c.first, c.last), maximum) << c.last;
        EXPECT_EQ(traceScrollIndex(0, c.first, c.last), c.first) << c.last;
        EXPECT_EQ(traceScrollIndex(maximum, c.first, c.last), c.last) << c.last;
        // Positions grow with the index, and a value maps back onto the index it came from.
        const KivTraceIndex middle = c.first + (c.last - c.first) / 2;
        const std::int32_t value = traceScrollValue(middle, c.first, c.last);
        EXPECT_LE(value, maximum);
        EXPECT_EQ(traceScrollValue(traceScrollIndex(value, c.first, c.last), c.first, c.last), value);
        if (c.last - c.first <= static_cast<std::uint32_t>(INT32_MAX)) {
            EXPECT_EQ(traceScrollIndex(value, c.first, c.last), middle);
        }
    }
    // Out of the range clamps to its ends.
    EXPECT_EQ(traceScrollIndex(-5, 10, 20), 10u);
    EXPECT_EQ(traceScrollIndex(500, 10, 20), 20u);
    EXPECT_EQ(traceScrollValue(0xFFFFFFFFu, 10, 20), 10);
}

TEST(TraceFrameStatusText, WithoutCursorReadsNotConfigured) {
    const KivTraceFrameStatus status = traceFrameStatus(nullptr);
    EXPECT_EQ(status.pane, "Not configured");
    EXPECT_FALSE(status.activateEnabled);
    EXPECT_FALSE(status.deactivateEnabled);
}

TEST_F(TraceView, FrameStatusFollowsTheTraceState) {
    KivTraceFrameStatus status = traceFrameStatus(&cursor);
    EXPECT_EQ(status.pane, "samples 0 .. 9 in the buffer");
    EXPECT_EQ(status.stateText, "Inactive");
    EXPECT_TRUE(status.activateEnabled);
    EXPECT_FALSE(status.deactivateEnabled);

    source.recording = true;
    status = traceFrameStatus(&cursor);
    EXPECT_EQ(status.pane, "Collecting data");
    EXPECT_EQ(status.stateText, "Active");
    EXPECT_FALSE(status.activateEnabled);
    EXPECT_TRUE(status.deactivateEnabled);
    EXPECT_EQ(model.paint().message, "Trace is active");

    source.recording = false;
    setCount(0);
    EXPECT_EQ(traceFrameStatus(&cursor).pane, "Trace buffer empty");
    EXPECT_EQ(model.paint().message, "Trace buffer empty");
}

TEST_F(TraceView, RowsCarryTheColumnsGroupLinesAndFocus) {
    // Hidden fields stay out of the default columns.
    ASSERT_EQ(model.columnField.size(), 4u);
    EXPECT_EQ(model.groupField, 2);
    EXPECT_EQ(model.timeField, 4);
    EXPECT_EQ(model.timeBits, 32);

    model.focusIndex = 1;
    const KivTraceViewModel::Page page = model.paint();
    // A paint ends on the focus sample, which others sharing the cursor rely on.
    EXPECT_EQ(cursor.getIndex(), 1u);
    EXPECT_TRUE(page.message.empty());
    ASSERT_EQ(page.rows.size(), 4u);
    for (std::uint32_t r = 0; r < 4; ++r) {
        const auto& row = page.rows[r];
        EXPECT_EQ(row.index, r);
        EXPECT_EQ(row.focus, r == 1);
        EXPECT_EQ(row.groupLine, r == 3) << r; // samples 0-2 are group 0, sample 3 group 1
        EXPECT_FALSE(row.filterGap);
        ASSERT_EQ(row.cells.size(), 4u);
        char number[16], address[16], group[16], time[16];
        std::snprintf(number, sizeof number, "%6u", r);
        std::snprintf(address, sizeof address, "%04X", 0x100 + 2 * r);
        std::snprintf(group, sizeof group, "%02X", r / 3);
        std::snprintf(time, sizeof time, "%10u", 1000 + 10 * r);
        EXPECT_EQ(row.cells, (std::vector<std::string>{number, address, group, time}));
    }
    EXPECT_FALSE(page.endOfTrace);
    EXPECT_EQ(model.rowIndex, (Indexes{0, 1, 2, 3}));
}

TEST_F(TraceView, ShortTraceEndsWithTheEndRowAndExactFitHasNone) {
    setCount(3);
    KivTraceViewModel::Page page = model.paint();
    EXPECT_EQ(page.rows.size(), 3u);
    EXPECT_TRUE(page.endOfTrace);
    setCount(4);
    page = model.paint();
    EXPECT_EQ(page.rows.size(), 4u);
    EXPECT_FALSE(page.endOfTrace);
}

TEST_F(TraceView, FilterGapsAndAllFilteredOut) {
    ASSERT_EQ(cursor.addFilterRange(1, 0xFFFFFFFFu, 0x104, 0x10A), 1); // samples 2..5
    ASSERT_EQ(cursor.addFilterValue(1, 0x110), 1);                     // and sample 8
    model.topIndex = 2;
    const auto page = model.paint();
    ASSERT_EQ(page.rows.size(), 4u);
    EXPECT_EQ(model.rowIndex, (Indexes{2, 3, 4, 5}));
    EXPECT_TRUE(model.lineDown());
    EXPECT_EQ(shown(), (Indexes{3, 4, 5, 8}));
    EXPECT_EQ(model.paint().rows[3].filterGap, true);
    EXPECT_FALSE(model.paint().rows[0].filterGap);
    // Dropped at a hidden sample, the thumb shows the nearest one that passes.
    EXPECT_TRUE(model.thumbReleased(7));
    EXPECT_EQ(model.topIndex, 8u);

    cursor.clearFilter();
    ASSERT_EQ(cursor.addFilterValue(1, 0x999), 1);
    EXPECT_EQ(model.paint().message, "All samples filtered out");
    EXPECT_FALSE(model.pageDown());
    EXPECT_FALSE(model.lineUp());
}

TEST_F(TraceView, ScrollRequestsFollowTheIndexArithmetic) {
    using Request = bool (KivTraceViewModel::*)();
    struct Step {
        Request request;
        bool changed;
        KivTraceIndex top;
        KivTraceIndex focus;
    };
    using M = KivTraceViewModel;
    // Ten samples, four rows. Line up at the first sample and line down with the last one on screen
    // change nothing; page down keeps a whole page on screen at the end.
    const Step steps[] = {
        {&M::lineUp, false, 0, 0},   {&M::lineDown, true, 1, 0}, {&M::lineUp, true, 0, 0},
        {&M::pageDown, true, 3, 3},  {&M::pageDown, true, 6, 6}, {&M::pageDown, true, 6, 6},
        {&M::lineDown, false, 6, 6}, {&M::pageUp, true, 3, 3},   {&M::top, true, 0, 0},
        {&M::pageUp, false, 0, 0},   {&M::bottom, true, 6, 9},
    };
    int at = 0;
    for (const Step& step : steps) {
        EXPECT_EQ((model.*step.request)(), step.changed) << "step " << at;
        EXPECT_EQ(model.topIndex, step.top) << "step " << at;
        EXPECT_EQ(model.focusIndex, step.focus) << "step " << at;
        ++at;
    }
    EXPECT_EQ(model.scrollValue(), 6);
    EXPECT_EQ(model.scrollMaximum(), 9);
}

TEST_F(TraceView, FocusKeysMoveTheFocusAndBringItOnScreen) {
    EXPECT_FALSE(model.focusUp()); // Up at the first sample
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(model.focusDown());
    EXPECT_EQ(model.focusIndex, 4u);
    EXPECT_EQ(model.topIndex, 1u);
    EXPECT_TRUE(model.bottom());
    EXPECT_FALSE(model.focusDown()); // Down at the last
    EXPECT_EQ(model.focusIndex, 9u);
    model.focusIndex = 2;
    EXPECT_TRUE(model.focusUp());
    EXPECT_EQ(model.topIndex, 1u);
}

TEST_F(TraceView, ClickSetsFocusAndOnlyTheTimeColumnSetsTheReference) {
    model.click(2, 0);
    EXPECT_EQ(model.focusIndex, 2u);
    EXPECT_EQ(model.refTime, 0u);
    model.click(1, 3); // column 3 shows the time stamp
    EXPECT_EQ(model.focusIndex, 1u);
    EXPECT_EQ(model.refTime, 1010u);
    // Below the last row, stepping stops at the last sample.
    setCount(3);
    model.click(3, 0);
    EXPECT_EQ(model.focusIndex, 2u);
}

TEST_F(TraceView, GoToSampleEvaluatesOrLeavesEverything) {
    EXPECT_TRUE(model.goToSample("7"));
    EXPECT_EQ(model.topIndex, 7u);
    EXPECT_EQ(model.focusIndex, 7u);
    EXPECT_FALSE(model.goToSample("nowhere"));
    EXPECT_EQ(model.topIndex, 7u);
}

TEST_F(TraceView, FindNextAndPrevStopAtTheLastMatch) {
    ASSERT_EQ(cursor.addSearchValue(2, 1), 1); // group 1: samples 3..5
    model.focusIndex = 0;
    const bool found[] = {true, true, true, false};
    const KivTraceIndex focus[] = {3, 4, 5, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(model.findNext(), found[i]) << i;
        EXPECT_EQ(model.focusIndex, focus[i]) << i;
    }
    EXPECT_TRUE(model.findPrev());
    EXPECT_EQ(model.focusIndex, 4u);
    const auto page = model.paint();
    for (const auto& row : page.rows)
        EXPECT_EQ(row.tagged, row.index >= 3 && row.index <= 5) << row.index;
}

TEST_F(TraceView, RefreshFollowsANewAgeOnceAndAsksTheClockOnce) {
    callback.traceKHz = 50000;
    EXPECT_TRUE(model.refreshStep());
    EXPECT_EQ(model.focusIndex, 9u);
    EXPECT_EQ(model.topIndex, 6u);
    EXPECT_EQ(model.clockHz(), 50000000.0);
    model.top();
    EXPECT_FALSE(model.refreshStep()); // no new data: stays where the user left it
    EXPECT_EQ(model.topIndex, 0u);
    model.refreshOnBottom = false;
    model.pageDown();
    setCount(12);
    EXPECT_TRUE(model.refreshStep());
    EXPECT_EQ(model.topIndex, 0u);
    EXPECT_EQ(model.focusIndex, 0u);
    EXPECT_EQ(callback.propertyQuestions, 1);
}

TEST_F(TraceView, AResizeKeepsAFocusRowThatWasOnScreenThere) {
    // The first refresh places the end for the first size; the window then shrinks in its frame.
    model.setVisibleRows(8);
    EXPECT_TRUE(model.refreshStep());
    EXPECT_EQ(model.topIndex, 2u);
    model.resizeRows(3);
    EXPECT_EQ(model.topIndex, 7u);
    EXPECT_EQ(model.focusIndex, 9u);
    // Growing keeps the rows where they are.
    model.resizeRows(4);
    EXPECT_EQ(model.topIndex, 7u);
    // A focus the user scrolled away from stays where it is.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(model.lineUp());
    model.resizeRows(2);
    EXPECT_EQ(model.topIndex, 4u);
    EXPECT_EQ(model.focusIndex, 9u);
    EXPECT_EQ(model.visibleRows, 2);
}

TEST_F(TraceView, ClockFallsBackToTheCpuThenTwentyMegahertz) {
    model.refreshStep();
    EXPECT_EQ(model.clockHz(), 20000000.0);
    callback.cpuKHz = 8000;
    EXPECT_EQ(model.clockHz(), 8000000.0);
}

TEST_F(TraceView, SettingsRoundTripAndDamagedColumnsAreDropped) {
    TempFolder folder;
    platform::Profile profile{folder.file("trace.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    const std::string object = "T:TRACE";
    model.columnField = {3, 1, 1};
    model.columnFormat = {0, 0x10, 0};
    model.codeFocus = false;
    model.tabWidth = 8;
    model.refreshOnBottom = false;
    model.filterOn = true;
    model.storeSettings(config, object);

    KivTraceViewModel again{gate};
    again.loadSettings(config, object);
    EXPECT_EQ(again.columnField, (std::vector<std::int32_t>{3, 1, 1}));
    EXPECT_EQ(again.columnFormat, (std::vector<std::uint32_t>{0, 0x10, 0}));
    EXPECT_FALSE(again.codeFocus);
    EXPECT_TRUE(again.traceFocus);
    EXPECT_EQ(again.tabWidth, 8);
    EXPECT_FALSE(again.refreshOnBottom);
    EXPECT_FALSE(again.filterOn); // the filter always starts off

    // A damaged count and a column naming no field of the record.
    config.writeInt(1, object.c_str(), "Column#", 2000000000);
    config.writeInt(1, object.c_str(), "Column1", 77);
    KivTraceViewModel damaged{gate};
    damaged.loadSettings(config, object);
    EXPECT_EQ(damaged.columnField, (std::vector<std::int32_t>{3, 1}));
}

TEST(TraceFocusPattern, TargetNameBeforeTheFirstColonElseEveryWindow) {
    const std::pair<const char*, const char*> cases[] = {
        {"Demo:trace.1", "Demo:*"}, {"A:B:C", "A:*"}, {"trace.1", "*"}, {":trace", "*"}, {"", "*"},
    };
    for (const auto& [title, pattern] : cases)
        EXPECT_EQ(traceFocusPattern(title), pattern) << title;
}

TEST_F(TraceView, FocusPublicationSendsTheSampleAndTheAddressesItHas) {
    using Sent = std::vector<std::pair<std::int32_t, std::uint32_t>>;
    const auto published = [&](bool withSample) {
        Sent sent;
        for (const KivTraceFocus& focus : model.focusPublication(withSample))
            sent.emplace_back(focus.kind, focus.value);
        return sent;
    };
    model.focusIndex = 3; // odd raw byte: a data address too
    EXPECT_EQ(published(true), (Sent{{2, 3}, {1, 0x106}, {4, 0x2003}}));
    model.focusIndex = 2;
    EXPECT_EQ(published(true), (Sent{{2, 2}, {1, 0x104}}));
    // The keys publish the addresses alone, and nothing without Automatic Code Focus.
    EXPECT_EQ(published(false), (Sent{{1, 0x104}}));
    model.autoCodeFocus = false;
    EXPECT_EQ(published(false), Sent{});
    EXPECT_EQ(published(true).size(), 2u);
}

TEST_F(TraceView, FollowingAFocusMovesToTheSampleAndKeepsTheOwnSearch) {
    model.top();
    EXPECT_TRUE(model.followFocus(traceFocusSample, 8));
    EXPECT_EQ(model.focusIndex, 8u);
    EXPECT_EQ(model.topIndex, 5u); // brought on screen as the keys do
    // A code focus stands on the sample with that address; a data focus on the one with that byte.
    ASSERT_EQ(cursor.addSearchValue(2, 1), 1); // the window's own search: group 1, samples 3..5
    EXPECT_TRUE(model.followFocus(traceFocusCode, 0x10E));
    EXPECT_EQ(model.focusIndex, 7u);
    EXPECT_TRUE(model.followFocus(traceFocusData, 0x2001));
    EXPECT_EQ(model.focusIndex, 1u);
    // Unknown addresses, kinds nobody publishes and I/O this cursor lacks leave the focus where it was.
    EXPECT_FALSE(model.followFocus(traceFocusCode, 0x999));
    EXPECT_FALSE(model.followFocus(traceFocusIo, 0x10));
    EXPECT_FALSE(model.followFocus(16, 2));
    EXPECT_EQ(model.focusIndex, 1u);
    // Find next still searches with the window's own conditions.
    ASSERT_EQ(cursor.searchSet().conditions.size(), 1u);
    EXPECT_TRUE(model.findNext());
    EXPECT_EQ(model.focusIndex, 3u);
    // Switched off, the flags ignore their kinds.
    model.traceFocus = false;
    model.codeFocus = false;
    EXPECT_FALSE(model.followFocus(traceFocusSample, 9));
    EXPECT_FALSE(model.followFocus(traceFocusCode, 0x100));
    EXPECT_EQ(model.focusIndex, 3u);
    // Without a cursor nothing moves and nothing is published.
    gate.disconnect();
    model.traceFocus = true;
    EXPECT_FALSE(model.followFocus(traceFocusSample, 9));
    EXPECT_TRUE(model.focusPublication(true).empty());
}
