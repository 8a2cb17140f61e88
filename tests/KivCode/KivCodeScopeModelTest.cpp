// The code scope's model on sample maps the tests fill: the columns of a range, bars, zoom, the range
// history, paging at the limits, auto-range, the scale and the status texts.

#include <gtest/gtest.h>

#include "KivCode/KivCodeScopeModel.h"
#include "KivDrm/KivDrmCntMap.h"

namespace {

// Drives the model without a window. A test sets a range, has bin count a map's samples into
// counts, and reads back the counts, the scale, the strokes or the texts. Strokes are given only
// the viewport and draw what the last bin left, so bin has to run again after the map or the range
// changes; the texts and applyAutoRange are handed the samples themselves. The shared viewport
// excludes its right and bottom edge: its columns are 0 to 299 and its rows 0 to 99.
constexpr KivCodeScopeRect viewport{0, 0, 300, 100};

void addTimes(KivDrmCntMap& map, std::uint32_t address, int times) {
    for (int i = 0; i < times; ++i)
        map.add(address);
}

} // namespace

TEST(KivCodeScopeModelTest, ColumnsSpreadTheRemainderEvenlyAndCoverTheRangeExactly) {
    KivDrmCntMap map;
    // One sample at each of 1000 addresses, so a column's count equals the number of addresses it
    // covers.
    for (std::uint32_t a = 0x1000; a < 0x1000 + 1000; ++a)
        map.add(a);
    map.add(0x0FFF); // just outside on both sides
    map.add(0x1000 + 1000);
    KivCodeScopeModel model;
    model.setRange(0x1000, 0x1000 + 999, true);
    // The pair is the whole addresses per column and the remainder still to be spread: 1000 = 300
    // * 3 + 100. So 100 columns take 4 addresses and 200 take 3, which an address dropped or
    // counted twice at a column border would upset.
    EXPECT_EQ(model.addressesPerColumn(300), std::make_pair(std::uint64_t{3}, 100u));
    model.bin(map, 300);
    ASSERT_FALSE(model.barMode);
    ASSERT_EQ(model.counts.size(), 300u);
    EXPECT_EQ(std::count(model.counts.begin(), model.counts.end(), 4u), 100);
    EXPECT_EQ(std::count(model.counts.begin(), model.counts.end(), 3u), 200);
    EXPECT_EQ(model.counts[0], 3u);
    EXPECT_EQ(model.counts[2], 4u); // every third column takes one more
    EXPECT_EQ(model.counts[299], 4u);
    EXPECT_EQ(model.shownSamples, 1000u);

    // The whole space: 2^32 = 300 * 14316557 + 196, and a single column takes all of it.
    model.resetRange();
    EXPECT_EQ(model.addressesPerColumn(300), std::make_pair(std::uint64_t{14316557}, 196u));
    // The count has to be 64 bits wide, because 2^32 addresses in one column do not fit in 32.
    EXPECT_EQ(model.addressesPerColumn(1), std::make_pair(std::uint64_t{1} << 32, 0u));
    model.bin(map, 300);
    // The two samples just outside the earlier range now count too: 1000 + 2.
    EXPECT_EQ(model.shownSamples, 1002u);
    model.bin(map, 1);
    EXPECT_EQ(model.counts, std::vector<std::uint32_t>{1002u});
}

TEST(KivCodeScopeModelTest, SmallRangesAreDrawnAsBars) {
    KivDrmCntMap map;
    addTimes(map, 0x100, 2);
    addTimes(map, 0x101, 4);
    addTimes(map, 0x102, 1);
    KivCodeScopeModel model;
    // Three addresses on 300 columns give bars 100 pixels wide. Heights are shares of scaleMax,
    // here 4: a count of 2 becomes 2 / 4 * 100 = 50 pixels and a count of 1 becomes 25.
    model.setRange(0x100, 0x102, true);
    model.bin(map, 300);
    ASSERT_TRUE(model.barMode);
    EXPECT_EQ(model.counts, (std::vector<std::uint32_t>{2, 4, 1}));
    EXPECT_EQ(model.scaleMax, 4u);
    const auto bars = model.strokes(viewport);
    ASSERT_EQ(bars.size(), 3u);
    const int heights[] = {50, 100, 25};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bars[i].x1, 100 * i);
        EXPECT_EQ(bars[i].x2 - bars[i].x1, 100);
        EXPECT_EQ(bars[i].y2, 100);
        EXPECT_EQ(bars[i].y2 - bars[i].y1, heights[i]);
    }

    // Exactly as many addresses as columns: bars one pixel wide, one byte per pixel.
    model.setRange(0x100, 0x100 + 299, true);
    model.bin(map, 300);
    EXPECT_TRUE(model.barMode);
    EXPECT_EQ(model.strokes(viewport)[0].x2 - model.strokes(viewport)[0].x1, 1);
    EXPECT_EQ(model.statusText(false, 0, 300, {&map, true}), "Not active. 1 B/pixel. 100.0% samples shown.");
    // With fewer addresses than columns the unit turns round: 300 columns for 150 addresses are 2
    // pixels per byte.
    model.setRange(0x100, 0x100 + 149, true);
    EXPECT_EQ(model.statusText(false, 0, 300, {&map, true}), "Not active. 2 pixels/B. 100.0% samples shown.");
}

TEST(KivCodeScopeModelTest, DragZoomsOnlyOverFourColumnsAndNearTheViewport) {
    struct Case {
        int x1, x2, y;
        bool zooms;
    };
    const Case cases[] = {
        {10, 13, 50, false},  // fewer than 4 columns
        {10, 14, 50, true},   //
        {10, -12, 50, true},  // 12 pixels left of the viewport still counts, clamped to its edge
        {10, -13, 50, false}, // beyond: cancelled
        {10, 311, 50, true},  //
        {10, 312, 50, false}, //
        {10, 100, 100, false} // below the viewport
    };
    for (const Case& c : cases) {
        KivCodeScopeModel model;
        model.autoRange = true;
        // 3000 addresses on 300 columns make 10 addresses a column, which keeps the expected
        // ranges easy to work out.
        model.setRange(0, 2999, true);
        EXPECT_EQ(model.zoom(c.x1, c.x2, c.y, viewport), c.zooms) << c.x1 << " " << c.x2;
        // Only a zoom that happens switches auto-range off; a cancelled drag leaves both the flag
        // and the shown range alone.
        EXPECT_EQ(model.autoRange, !c.zooms);
        if (!c.zooms) {
            EXPECT_EQ(model.visibleMinAddr, 0u);
            continue;
        }
        // The drag may run in either direction, so its ends are ordered and clamped to real
        // columns first. From 10 to -12 becomes columns 0 to 10, and from 10 to 311 becomes 10 to
        // 299.
        const int low = std::clamp(std::min(c.x1, c.x2), 0, 299),
                  high = std::clamp(std::max(c.x1, c.x2), 0, 299);
        EXPECT_EQ(model.visibleMinAddr, std::uint32_t(10 * low));
        // The upper end is one column's step past the start of the last selected column: for 10 to
        // 14 that is 10 * 14 + 10 = 150. At column 299 the sum is 3000, so the limit 2999 holds it
        // back.
        EXPECT_EQ(model.visibleMaxAddr, std::min(std::uint32_t(10 * high + 10), 2999u));
        EXPECT_EQ(model.rangeMaxAddr, 2999u); // limits kept
        EXPECT_TRUE(model.canUndo());
    }
    // A selection ending at the last column of the whole space stays ordered.
    KivCodeScopeModel whole;
    // One step past column 299 would leave the 32-bit address space; a wrapped end would fall
    // below the start.
    ASSERT_TRUE(whole.zoom(200, 299, 10, viewport));
    EXPECT_LT(whole.visibleMinAddr, whole.visibleMaxAddr);
    EXPECT_EQ(whole.visibleMaxAddr, 0xFFFFFFFFu);
}

TEST(KivCodeScopeModelTest, UndoReturnsToTheMiddleRangeAndANewZoomDropsRedo) {
    KivCodeScopeModel model;
    model.setRange(0, 2999, true);
    model.pushUndo();
    EXPECT_FALSE(model.canUndo());
    ASSERT_TRUE(model.zoom(0, 150, 10, viewport)); // 0 .. 1509
    const KivCodeScopeModel::Range middle{model.visibleMinAddr, model.visibleMaxAddr};
    ASSERT_TRUE(model.zoom(0, 150, 10, viewport));
    // The starting range and two zooms. The list includes the range now shown, so a single entry
    // leaves nothing to undo.
    EXPECT_EQ(model.undoList().size(), 3u);
    model.autoRange = true;
    ASSERT_TRUE(model.undo());
    EXPECT_FALSE(model.autoRange);
    // The next bin has to take a new scale, since the old one belonged to the range just left.
    EXPECT_TRUE(model.rescalePending);
    EXPECT_EQ(std::make_pair(model.visibleMinAddr, model.visibleMaxAddr), middle);
    EXPECT_TRUE(model.canUndo());
    EXPECT_TRUE(model.canRedo());
    ASSERT_TRUE(model.zoom(150, 299, 10, viewport));
    EXPECT_FALSE(model.canRedo());
    // Start, middle and the new zoom: the range that was undone is replaced, not kept beside it.
    EXPECT_EQ(model.undoList().size(), 3u);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(std::make_pair(model.visibleMinAddr, model.visibleMaxAddr), middle);
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.visibleMaxAddr, 2999u);
    EXPECT_FALSE(model.undo());
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(std::make_pair(model.visibleMinAddr, model.visibleMaxAddr), middle);
}

TEST(KivCodeScopeModelTest, PagingStopsAtTheLimitsKeepingTheWidth) {
    using M = KivCodeScopeModel;
    struct Case {
        M::ScrollCode code;
        std::uint32_t min, max; // shown before
        std::uint32_t expectMin;
        bool moves;
    };
    // Limits 0x1000 .. 0x1FFF, 300 columns.
    const Case cases[] = {
        {M::LineRight, 0x1000, 0x11FF, 0x1002, true},  // one column: 512 / 300 rounds to 2
        {M::LineRight, 0x1E01, 0x1FFE, 0x1E02, true},  // less room than a step
        {M::LineRight, 0x1E00, 0x1FFF, 0x1E00, false}, // at the limit
        {M::LineLeft, 0x1001, 0x1200, 0x1000, true},
        {M::LineLeft, 0x1000, 0x11FF, 0x1000, false},
        {M::PageRight, 0x1000, 0x11FF, 0x1200, true},
        {M::PageRight, 0x1D00, 0x1EFF, 0x1E00, true}, // up to the limit, width kept
        {M::PageLeft, 0x1100, 0x12FF, 0x1000, true},
        {M::RightEnd, 0x1000, 0x11FF, 0x1E00, true},
        {M::LeftEnd, 0x1400, 0x15FF, 0x1000, true},
        {M::ThumbTrack, 0x1000, 0x11FF, 0x1800, true},
        {M::LineRight, 0x1000, 0x1063, 0x1001, true}, // 100 addresses: bar mode, one address a step
    };
    for (const Case& c : cases) {
        M model;
        model.setRange(0x1000, 0x1FFF, true);
        // With false as the last argument only the shown part changes and the limits set on the
        // line before stay; with true both are set.
        model.setRange(c.min, c.max, false);
        model.autoRange = true;
        // The position counts in units of granularity and matters to ThumbTrack, which lands on
        // 0x1800; the other cases expect starts that do not depend on it.
        EXPECT_EQ(model.scroll(c.code, 0x1800 / M::granularity, 300), c.moves) << c.code << " " << c.min;
        EXPECT_EQ(model.visibleMinAddr, c.expectMin) << c.code << " " << c.min;
        EXPECT_EQ(model.visibleMaxAddr - model.visibleMinAddr, c.max - c.min);
        // Unlike a cancelled zoom, a scroll that cannot move still switches auto-range off.
        EXPECT_FALSE(model.autoRange);
        EXPECT_EQ(model.scrollPos, model.visibleMinAddr / M::granularity);
    }
    M model;
    model.setRange(0x1000, 0x1FFF, true);
    model.setRange(0x1000, 0x11FF, false);
    EXPECT_FALSE(model.scrollTo(0x0FFF)); // below the limit
    EXPECT_FALSE(model.scrollTo(0x1000)); // where it is
    // The width of 0x200 addresses is kept, so the last possible start is 0x2000 - 0x200 = 0x1E00.
    // A start below the limit is refused, but one too far up is pulled back to this.
    EXPECT_TRUE(model.scrollTo(0x1F00));  // too far up: placed at the end
    EXPECT_EQ(model.visibleMaxAddr, 0x1FFFu);
    EXPECT_FALSE(model.scrollTo(0x1F80)); // already there
}

TEST(KivCodeScopeModelTest, AutoRangeFollowsTheSampledExtentOnceThereAreEnoughSamples) {
    KivDrmCntMap map;
    addTimes(map, 0x2000, 25);
    addTimes(map, 0x8000, 25);
    KivCodeScopeModel model;
    const KivCodeScopeSamples samples{&map, true};
    EXPECT_FALSE(model.applyAutoRange(samples)); // 50 samples
    EXPECT_EQ(model.rangeMaxAddr, 0xFFFFFFFFu);
    // The 51st sample passes the threshold. It lies between the other two addresses, so the
    // expected extent stays 0x2000 to 0x8000, and the two refusals that follow come from the
    // missing sampling or map, not from too few samples.
    map.add(0x4000);
    EXPECT_FALSE(model.applyAutoRange({&map, false})); // no sampling, nothing to follow
    EXPECT_FALSE(model.applyAutoRange({nullptr, true}));
    ASSERT_TRUE(model.applyAutoRange(samples));
    EXPECT_EQ(std::make_pair(model.rangeMinAddr, model.rangeMaxAddr), std::make_pair(0x2000u, 0x8000u));
    EXPECT_EQ(std::make_pair(model.visibleMinAddr, model.visibleMaxAddr), std::make_pair(0x2000u, 0x8000u));

    model.clear();
    EXPECT_EQ(std::make_pair(model.rangeMinAddr, model.rangeMaxAddr), std::make_pair(0u, 0xFFFFFFFFu));
    EXPECT_EQ(std::make_pair(model.visibleMinAddr, model.visibleMaxAddr), std::make_pair(0u, 0xFFFFFFFFu));
    // Clearing also drops the history down to the one entry for the whole space.
    EXPECT_EQ(model.undoList().size(), 1u);

    // The hottest address, sampled 100000 times and more, stays inside the range it bounds.
    KivDrmCntMap hot;
    addTimes(hot, 0x100, 150000);
    addTimes(hot, 0x180, 10);
    ASSERT_TRUE(model.applyAutoRange({&hot, true}));
    EXPECT_EQ(std::make_pair(model.rangeMinAddr, model.rangeMaxAddr), std::make_pair(0x100u, 0x180u));
}

TEST(KivCodeScopeModelTest, ScaleStaysUntilRescaleOrFollowsWithAutoRange) {
    KivDrmCntMap map;
    addTimes(map, 0x10, 4);
    KivCodeScopeModel model;
    model.setRange(0, 299, true);
    model.bin(map, 300);
    EXPECT_EQ(model.scaleMax, 4u);
    addTimes(map, 0x10, 4);
    // The count is now 8 against a scale of 4, which would be 200 pixels; the stroke is cut at the
    // viewport's 100.
    model.bin(map, 300);
    EXPECT_EQ(model.scaleMax, 4u); // clipped to full height
    auto strokes = model.strokes(viewport);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].y2 - strokes[0].y1, 100);
    model.rescalePending = true;
    model.bin(map, 300);
    EXPECT_EQ(model.scaleMax, 8u);
    addTimes(map, 0x20, 16);
    // Under auto-range bin follows the highest count without being asked to rescale. The 8 samples
    // at 0x10 against the new 16 then give 50 pixels, and addresses without samples get no stroke.
    model.autoRange = true;
    model.bin(map, 300);
    EXPECT_EQ(model.scaleMax, 16u);
    strokes = model.strokes(viewport);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].y2 - strokes[0].y1, 50);

    // Column mode: a count too small for a pixel still shows one.
    addTimes(map, 0x5000, 1000);
    map.add(0xF000);
    // 65536 addresses on 300 columns are about 218.45 each. 0x10 and 0x20 share column 0, 0x5000
    // has the peak of 1000, and 0xF000 falls in column 281. Its single sample would be 0.1 pixel
    // high, so it is raised to one, in the bottom row 99.
    model.setRange(0, 0xFFFF, true);
    model.bin(map, 300);
    strokes = model.strokes(viewport);
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes.back().x1, int(0xF000 / (0x10000 / 300.0)));
    EXPECT_EQ(strokes.back().y1, 99);
    EXPECT_EQ(strokes.back().y2, 99);
}

TEST(KivCodeScopeModelTest, StatusAndPointerTexts) {
    KivDrmCntMap map;
    KivCodeScopeModel model;
    const KivCodeScopeSamples samples{&map, true};
    model.bin(map, 300);
    // 2^32 / 300 = 14316557.65
    EXPECT_EQ(model.statusText(false, 0, 300, samples), "Not active. 14316558 B/pixel. No samples shown.");
    addTimes(map, 0x10, 3);
    addTimes(map, 0x80000000, 1);
    model.bin(map, 300);
    EXPECT_EQ(model.statusText(true, 4, 300, samples),
              "Collecting: 4 samples. 14316558 B/pixel. 100.0% samples shown.");
    // The sample at 0x80000000 drops out of view, leaving 3 of 4, which is 75.0%.
    model.setRange(0, 0xFFFF, false);
    model.bin(map, 300);
    EXPECT_EQ(model.statusText(true, 4, 300, samples),
              "Collecting: 4 samples. 218 B/pixel. 75.0% samples shown.");
    // Without a layer the share is 0.0.
    EXPECT_EQ(model.statusText(true, 4, 300, {nullptr, false}),
              "Collecting: 4 samples. 218 B/pixel. Less then 0.1% samples shown.");
    // No bin runs here: the total comes from the map at the call, so the 3 binned samples are now
    // 3 of 5004, about 0.06%.
    addTimes(map, 0x90000000, 5000);
    EXPECT_EQ(model.statusText(true, 4, 300, samples),
              "Collecting: 4 samples. 218 B/pixel. Less then 0.1% samples shown.");

    addTimes(map, 0x1a2c, 4);
    addTimes(map, 0x1a2d, 3);
    // One address per column, so column 12 is exactly 0x1a2c. The text still says 7 samples, 4
    // there and 3 at 0x1a2d, so the count reaches past the column's own address.
    model.setRange(0x1a2c - 12, 0x1a2c - 12 + 299, false);
    EXPECT_EQ(model.pointerText(12, viewport, samples), "12 => 0x00001a2c 7 samples");
    // Without a layer there is nothing to count, so the text ends after the address instead of
    // claiming 0 samples.
    EXPECT_EQ(model.pointerText(12, viewport, {nullptr, false}), "12 => 0x00001a2c");
}
