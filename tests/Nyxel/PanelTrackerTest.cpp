// The selected control's tracker without a window: which handle a point takes, and what a drag of each
// part makes of the control's rectangle on a panel.

#include "Nyxel/PanelTracker.h"

#include <gtest/gtest.h>

namespace {

using Hit = PanelTracker::Hit;

// The frame is 40 by 30 and the handles are 4 pixels square. The middle handle of the top side
// starts at (40 - 4) / 2 = 18, so it covers x 18 to 21, and the one on the right side starts at
// (30 - 4) / 2 = 13. The point {17, 0} falls just before the top handle and counts as Middle,
// while x = 40 and y = 30 are already outside.
TEST(PanelTrackerTest, HandlesSitInsideTheCornersAndTheMiddlesOfTheSides) {
    const PanelSize frame{40, 30};
    const struct {
        PanelPoint at;
        Hit hit;
    } cases[] = {
        {{0, 0}, PanelTracker::TopLeft},       {{3, 3}, PanelTracker::TopLeft},
        {{39, 0}, PanelTracker::TopRight},     {{39, 29}, PanelTracker::BottomRight},
        {{36, 26}, PanelTracker::BottomRight}, {{0, 29}, PanelTracker::BottomLeft},
        {{18, 0}, PanelTracker::Top},          {{21, 3}, PanelTracker::Top},
        {{39, 13}, PanelTracker::Right},       {{18, 29}, PanelTracker::Bottom},
        {{0, 16}, PanelTracker::Left},         {{4, 4}, PanelTracker::Middle},
        {{20, 15}, PanelTracker::Middle},      {{17, 0}, PanelTracker::Middle},
        {{40, 10}, PanelTracker::Nothing},     {{-1, 10}, PanelTracker::Nothing},
        {{10, 30}, PanelTracker::Nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelTracker::hitTest(frame, c.at), c.hit) << c.at.x << ", " << c.at.y;

    // A side too short to keep its middle handle apart from the corners has none.
    EXPECT_FALSE(PanelTracker::handle(PanelTracker::Top, {11, 30}));
    // The same frame still has a Left handle, because that one depends on the height of 30 and not
    // on the width of 11.
    EXPECT_TRUE(PanelTracker::handle(PanelTracker::Left, {11, 30}));
    // The corners take x 0 to 3 and 7 to 10, so x = 5 on the top row belongs to no handle and
    // moves the whole control.
    EXPECT_EQ(PanelTracker::hitTest({11, 11}, {5, 0}), PanelTracker::Middle);
    // Right and bottom are exclusive: the handle spans 36 to 39 and 26 to 29.
    EXPECT_EQ(PanelTracker::handle(PanelTracker::BottomRight, frame), (PanelRect{36, 26, 40, 30}));
}

TEST(PanelTrackerTest, ADragStaysOnThePanelAndKeepsTheLeastSize) {
    const PanelSize panel{200, 100}, least{16, 8};
    // The control is 40 wide and 30 high, which gives the clamped results below: a move far right
    // ends at left 200 - 40 = 160, and the left side dragged inwards stops at 80 - 16 = 64.
    const PanelRect start{40, 20, 80, 50};
    const struct {
        const char* what;
        Hit part;
        // A side ignores the movement along its own direction, so Right with dy = 7 leaves top and
        // bottom alone.
        int dx, dy;
        PanelRect start, result;
    } cases[] = {
        {"a move", PanelTracker::Middle, 10, 5, start, {50, 25, 90, 55}},
        {"a move past the right and bottom edges stops there",
         PanelTracker::Middle,
         500,
         500,
         start,
         {160, 70, 200, 100}},
        {"a move past the left and top edges stops there",
         PanelTracker::Middle,
         -500,
         -500,
         start,
         {0, 0, 40, 30}},
        {"the right side grows to the edge and no further",
         PanelTracker::Right,
         500,
         7,
         start,
         {40, 20, 200, 50}},
        {"the bottom side likewise", PanelTracker::Bottom, 3, 500, start, {40, 20, 80, 100}},
        {"the bottom-right corner moves both", PanelTracker::BottomRight, 20, 10, start, {40, 20, 100, 60}},
        {"the left side stops at the least width", PanelTracker::Left, 100, 0, start, {64, 20, 80, 50}},
        {"the top side stops at the least height", PanelTracker::Top, 0, 100, start, {40, 42, 80, 50}},
        {"the top-left corner stops at the panel's corner",
         PanelTracker::TopLeft,
         -500,
         -500,
         start,
         {0, 0, 80, 50}},
        {"the top-right corner", PanelTracker::TopRight, 30, -10, start, {40, 10, 110, 50}},
        {"the bottom-left corner", PanelTracker::BottomLeft, -30, 10, start, {10, 20, 80, 60}},
        {"a control already past the edge is not pulled back by its other side",
         PanelTracker::Left,
         -5,
         0,
         {180, 20, 260, 50},
         {175, 20, 260, 50}},
        {"nor by the side that lies beyond it",
         PanelTracker::Right,
         -10,
         0,
         {180, 20, 260, 50},
         {180, 20, 250, 50}},
    };
    // The last two rows start at right = 260 on a panel 200 wide. The edge limits growth there
    // without pulling the control in: moving Left by -5 gives 175 with the right still at 260, and
    // moving Right by -10 gives 250, not 200.
    for (const auto& c : cases)
        EXPECT_EQ(PanelTracker::track(c.part, c.start, c.dx, c.dy, panel, least), c.result) << c.what;
}

} // namespace
