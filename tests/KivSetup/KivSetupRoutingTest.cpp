// The line between two connectors: its route, its cut corners and the distance of a click to it.

#include <gtest/gtest.h>

#include "KivManager/eventsetup/KivSetupRouting.h"

namespace {

using Points = std::vector<KivPoint>;

// Base units 8 by 16: hx 4, qx 2, vy 20, qy 2.
const KivRouteUnits units = KivRouteUnits::fromBaseUnits(8, 16);

// Each case fixes the whole list of points, so a change to any single step of the route shows up.
TEST(KivSetupRoutingTest, RoutesRunFromTheSourceHeadingIntoASideTheSinkAccepts) {
    struct Case {
        const char* what;
        KivPoint start;
        std::uint32_t heading;
        KivPoint end;
        std::uint32_t entry;
        Points expected;
    };
    // Two fifths are taken as a fifth, cut to a whole number, then doubled: 103 / 5 is 20, so the
    // turn is at 40. Leftwards -97 / 5 is -19, so it is at 100 - 38 = 62. In the last case 5 hx
    // are 20 pixels, which gives 120 on the way out and -20 beyond the sink, with a step of vy =
    // 20 down between them.
    const Case cases[] = {
        {"straight to a sink at the same height", {0, 0}, DirRight, {100, 0}, DirLeft, {{0, 0}, {100, 0}}},
        {"down at two fifths of the way",
         {0, 0},
         DirRight,
         {103, 50},
         DirLeft,
         {{0, 0}, {40, 0}, {40, 50}, {103, 50}}},
        {"two fifths truncated toward zero to the left",
         {100, 50},
         DirLeft,
         {3, 0},
         DirRight,
         {{100, 50}, {62, 50}, {62, 0}, {3, 0}}},
        {"right to the sink's x, then down into its top",
         {0, 0},
         DirRight,
         {100, 50},
         DirUp,
         {{0, 0}, {100, 0}, {100, 50}}},
        {"a sink to the left: first 5 hx further right",
         {100, 0},
         DirRight,
         {0, 50},
         DirLeft,
         {{100, 0}, {120, 0}, {120, 20}, {-20, 20}, {-20, 50}, {0, 50}}},
    };
    for (const Case& c : cases) {
        KivRoute route(units);
        EXPECT_EQ(route.route(c.start, c.heading, c.end, c.entry), c.expected) << c.what;
    }
}

TEST(KivSetupRoutingTest, ARouteThatDoesNotArriveIsCutOffAtTenPoints) {
    KivRoute route(units);
    // Heading 0 has no direction, so the route can never reach the sink. The limit on points is
    // what ends the loop, and cutCorners() must cope with the repeated points that result.
    const Points points = route.route({5, 5}, 0, {100, 50}, DirLeft);
    ASSERT_EQ(points.size(), KivRoute::maxPoints);
    EXPECT_EQ(points.back(), (KivPoint{5, 5})) << "no heading: it stays where it is";
    EXPECT_LE(route.cutCorners(points).size(), KivRoute::maxCutPoints);
}

TEST(KivSetupRoutingTest, LongSegmentsGetTheirCornersCutShortOnesStaySharp) {
    KivRoute route(units);
    // The corner at (40,0) becomes two points, each 4 pixels away from it: (36,0) and (40,4). In
    // the next check the segments of 7 are shorter than four quarters, 4 * 2 = 8, so both points
    // fall on the corner itself.
    EXPECT_EQ(route.cutCorners({{0, 0}, {40, 0}, {40, 50}, {103, 50}}),
              (Points{{0, 0}, {36, 0}, {40, 4}, {40, 46}, {44, 50}, {103, 50}}));
    // Below four quarters the corner keeps its place.
    EXPECT_EQ(route.cutCorners({{0, 0}, {7, 0}, {7, 7}}), (Points{{0, 0}, {7, 0}, {7, 0}, {7, 7}}));
    EXPECT_EQ(route.cutCorners({{1, 1}, {2, 2}}), (Points{{1, 1}, {2, 2}}));
}

TEST(KivSetupRoutingTest, TheDistanceOfAPointToALine) {
    const Points line{{0, 0}, {36, 0}, {40, 4}, {40, 46}, {44, 50}, {103, 50}};
    struct Case {
        KivPoint point;
        int distance;
    };
    // Horizontal and vertical offsets are added, not combined as a straight distance: (-5,-5) is 5
    // + 5 = 10 away from the start of the line.
    for (const Case& c : {Case{{20, 0}, 0}, Case{{20, 19}, 19}, Case{{20, 20}, 20}, Case{{60, 30}, 20},
                          Case{{-5, -5}, 10}, Case{{103, 60}, 10}}) {
        EXPECT_EQ(KivRoute::routeDistance(c.point, line), c.distance) << c.point.x << "," << c.point.y;
    }
    // A single point has no segment to measure against, so the answer is the special value
    // noDistance, although the click is exactly on the point.
    EXPECT_EQ(KivRoute::routeDistance({0, 0}, {{0, 0}}), KivRoute::noDistance);
}

} // namespace
