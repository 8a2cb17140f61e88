#include "shell/KivFrameFit.h"

#include <gtest/gtest.h>

namespace {

struct KeepInsideCase {
    const char* what;
    QRect rect;
    QSize least;
    QRect expected;
};

class KivFrameFitKeepInside : public ::testing::TestWithParam<KeepInsideCase> {};

// A client of 1000 x 600 pixels.
TEST_P(KivFrameFitKeepInside, MovesAndGrowsTheWindowIntoTheClient) {
    const KeepInsideCase& c = GetParam();
    EXPECT_EQ(frameFit::keepInside(c.rect, c.least, QSize(1000, 600)), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KivFrameFitKeepInside,
    ::testing::Values(
        KeepInsideCase{
            "inside and large enough: unchanged", {10, 20, 300, 200}, {100, 50}, {10, 20, 300, 200}},
        KeepInsideCase{"too small: grows right and down", {10, 20, 40, 30}, {200, 120}, {10, 20, 200, 120}},
        KeepInsideCase{
            "grown past the right edge: grows left", {900, 0, 60, 100}, {250, 100}, {710, 0, 250, 100}},
        KeepInsideCase{"beyond the bottom: moves up", {100, 550, 300, 200}, {50, 50}, {100, 400, 300, 200}},
        KeepInsideCase{
            "left of and above the client: moves in", {-40, -10, 300, 200}, {50, 50}, {0, 0, 300, 200}},
        KeepInsideCase{
            "wider than the client: shrinks to it", {200, 0, 1500, 200}, {400, 50}, {0, 0, 1000, 200}},
        KeepInsideCase{"least size wider than the client: kept at the corner",
                       {200, 0, 300, 200},
                       {1200, 50},
                       {0, 0, 1200, 200}}));

TEST(KivFrameFit, TheCascadeStandsRightOfTheCommandColumnUnlessTheWindowNeedsTheWholeClient) {
    EXPECT_EQ(frameFit::cascadeRoom(QSize(1000, 600), 400), QRect(330, 0, 670, 600));
    EXPECT_EQ(frameFit::cascadeRoom(QSize(1000, 600), 700), QRect(0, 0, 1000, 600));
}

TEST(KivFrameFit, AWindowWithoutAPlaceTakesHalfTheRoomOrWhatItsContentAsks) {
    const QRect room(330, 0, 670, 600);
    EXPECT_EQ(frameFit::cascadeSize(QSize(400, 200), QSize(100, 50), room), QSize(400, 300));
    EXPECT_EQ(frameFit::cascadeSize(QSize(900, 250), QSize(100, 50), room), QSize(670, 300));
    EXPECT_EQ(frameFit::cascadeSize(QSize(400, 200), QSize(800, 50), room), QSize(800, 300));
}

TEST(KivFrameFit, EachNewWindowTakesTheNextFreeStepOfTheCascade) {
    const QRect room(330, 0, 670, 600);
    const QSize size(400, 300);
    EXPECT_EQ(frameFit::cascadeSlot(size, room, 25, {}), QPoint(330, 0));
    EXPECT_EQ(frameFit::cascadeSlot(size, room, 25, {{330, 0}, {355, 25}}), QPoint(380, 50));
    // A step taken by a window that was closed since is taken again.
    EXPECT_EQ(frameFit::cascadeSlot(size, room, 25, {{355, 25}}), QPoint(330, 0));
    // Once the window would end beyond the room, the cascade starts again at the room's corner.
    std::vector<QPoint> all;
    for (int i = 0; i <= 11; ++i)
        all.push_back(QPoint(330 + 25 * i, 25 * i));
    EXPECT_EQ(frameFit::cascadeSlot(size, room, 25, all), QPoint(330, 0));
}

// The register window of the left column at 1280 x 800: the source and memory windows right of it, the system
// log above and the command window below; it grows towards what its rows and columns ask, into the free room
// only.
TEST(KivFrameFit, AWindowGrowsIntoTheFreeRoomBesideItAndNeverOverAnother) {
    const QSize client(1280, 580);
    const std::vector<QRect> others = {
        {0, 0, 422, 116}, {422, 0, 510, 170}, {422, 174, 510, 116}, {0, 348, 422, 209}};
    const QRect registers(0, 232, 422, 116);
    struct Case {
        const char* what;
        QSize wanted;
        QRect expected;
    };
    for (const Case& c : {
             Case{"smaller than it is: unchanged", {300, 80}, registers},
             Case{"taller: up to the system log, never over the command window",
                  {422, 300},
                  {0, 116, 422, 232}},
             Case{"a little taller: up by as much", {422, 150}, {0, 198, 422, 150}},
             Case{"wider: not over the memory window beside it", {500, 116}, registers},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frameFit::growInto(registers, c.wanted, client, others), c.expected);
    }
    // Alone in the client it grows right and down as far as the client goes, then left and up.
    EXPECT_EQ(frameFit::growInto({1000, 500, 100, 50}, {400, 200}, client, {}), QRect(880, 380, 400, 200));
}

} // namespace
