// Placement, link routes and hit testing on hand-made object tables, in canvas pixels.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "KivTrace/events/CevGeometry.h"

namespace {

// The default parent 0 is the canvas, which the tests keep at index 0 of their tables. Fields not
// passed here keep the defaults of CevObject.
CevObject make(std::uint32_t kind, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
               std::int32_t parent = 0, std::uint32_t direction = 0) {
    CevObject o;
    o.kind = kind;
    o.x = x;
    o.y = y;
    o.w = w;
    o.h = h;
    o.parent = parent;
    o.direction = direction;
    return o;
}

// With ax and ay left at 0 the canvas has no logical size, so positions of its children are plain
// pixels.
CevObject canvas(std::int32_t ax = 0, std::int32_t ay = 0) {
    CevObject c = make(CevCanvas, 0, 0, 400, 300);
    c.ax = ax;
    c.ay = ay;
    return c;
}

using Rect = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
Rect rect(const CevObject& o) {
    return {o.x, o.y, o.w, o.h};
}

// The three objects go into one table as canvas, parent and child, so the child must be made with
// parent 1 to land in the group.
struct PlaceCase {
    const char* what;
    CevObject canvas;
    CevObject parent; // index 1, on the canvas
    CevObject child;  // index 2, in the parent
    std::int32_t lineHeight;
    Rect expected;
};

// Here ax and ay are the logical size the children are measured in, against w and h in pixels.
CevObject group(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t ax,
                std::int32_t ay) {
    CevObject g = make(CevGroup, x, y, w, h);
    g.ax = ax;
    g.ay = ay;
    return g;
}

} // namespace

// The expected numbers work out with a margin of 4 on each side and the caption on top. In the
// second case the inner width is 100 - 8 = 92, so x is 10 + 4 + 1 * 92 / 10 + 1 = 24 and w is 3 *
// 92 / 10 - 2 = 25. The inner height is 80 - 16 - 8 = 56, so y is 20 + 16 + 4 + 11 + 1 = 52. For x
// = -3, -276 / 10 gives -27 and so -12; rounding down would give -13.
TEST(CevGeometryTest, PlacesChildrenInTheirParentsLogicalSpace) {
    const PlaceCase cases[] = {
        {"logical size equal to the pixel size: no margin, no caption",
         canvas(),
         group(100, 50, 40, 30, 40, 30),
         make(CevIn, 5, 6, 7, 8, 1),
         16,
         {105, 56, 7, 8}},
        {"margin, caption and the one-pixel inset",
         canvas(),
         group(10, 20, 100, 80, 10, 10),
         make(CevIn, 1, 2, 3, 4, 1),
         16,
         {24, 52, 25, 20}},
        {"negative positions divide toward zero",
         canvas(),
         group(10, 20, 100, 80, 10, 10),
         make(CevIn, -3, 2, 3, 4, 1),
         16,
         {-12, 52, 25, 20}},
        {"a parent without logical size leaves its children as given",
         canvas(),
         group(10, 20, 100, 80, 0, 10),
         make(CevIn, 1, 2, 3, 4, 1),
         16,
         {1, 2, 3, 4}},
        {"the line height current at loading is the caption",
         canvas(),
         group(10, 20, 100, 80, 10, 10),
         make(CevIn, 1, 2, 3, 4, 1),
         10,
         {24, 47, 25, 22}},
    };
    for (const PlaceCase& c : cases) {
        std::vector<CevObject> objects{c.canvas, c.parent, c.child};
        cevPlaceObjects(objects, c.lineHeight);
        // The canvas itself must come through placement unchanged.
        EXPECT_EQ(rect(objects[0]), Rect(0, 0, 400, 300)) << c.what;
        EXPECT_EQ(rect(objects[2]), c.expected) << c.what;
    }
}

// 400 pixels over 200 units doubles x and w, and 300 over 100 triples y and h. The line height of
// 16 leaves no trace in the result, so the canvas takes no caption either.
TEST(CevGeometryTest, TheCanvasScalesItsChildrenWithoutMargin) {
    std::vector<CevObject> objects{canvas(200, 100), make(CevOut, 10, 20, 30, 10)};
    cevPlaceObjects(objects, 16);
    EXPECT_EQ(rect(objects[1]), Rect(20, 60, 60, 30));
}

// The three copies start from the same rectangle; copyIndex alone moves them, by 10 pixels each:
// 40, 50, 60.
TEST(CevGeometryTest, CopiesStandOneHeightBelowEachOther) {
    std::vector<CevObject> objects{canvas()};
    for (std::int32_t i = 0; i < 3; ++i) {
        CevObject copy = make(CevIn, 5, 40, 20, 10);
        copy.copyCount = 3;
        copy.copyIndex = i;
        objects.push_back(copy);
    }
    cevPlaceObjects(objects, 16);
    EXPECT_EQ(rect(objects[1]), Rect(5, 40, 20, 10));
    EXPECT_EQ(rect(objects[2]), Rect(5, 50, 20, 10));
    EXPECT_EQ(rect(objects[3]), Rect(5, 60, 20, 10));
}

namespace {

using Route = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                         std::int32_t>;
// The order matches the expected tuples: start point, end point, the x of the first and second
// vertical segment, then the y of the horizontal run between them.
Route route(const CevLink& l) {
    return {l.x1, l.y1, l.x2, l.y2, l.midX1, l.midX2, l.midY};
}

struct RouteCase {
    const char* what;
    CevObject from;
    CevObject to;
    Route expected;
};

// Links object 1 to object 2, so callers put the canvas first and the two ends next; further
// objects can only act as obstacles.
CevLink routed(std::vector<CevObject> objects) {
    std::vector<CevLink> links(1);
    links[0].from = 1;
    links[0].to = 2;
    cevRouteLinks(objects, links);
    return links[0];
}

constexpr std::uint32_t Up = CevObject::DirectionUp, Down = CevObject::DirectionDown,
                        Left = CevObject::DirectionLeft;

} // namespace

TEST(CevGeometryTest, RoutesLinksByDirectionAndSide) {
    // In the first case the link leaves the last pixel column of the output, 10 + 20 - 1 = 29, at
    // mid height 20, and the turn is 29 + 71 * 2 / 5 = 57. In the close case 6 * 2 / 5 is only 2,
    // so the minimum of 12 gives 41. Backward, the start itself moves out to 119 + 12 = 131, the
    // second segment stands at 10 - 12 = -2 and the run lies at 60 + 22 = 82.
    const RouteCase cases[] = {
        {"forward: the turn two fifths of the way",
         make(CevOut, 10, 10, 20, 20),
         make(CevIn, 100, 50, 20, 20),
         {29, 20, 100, 60, 57, 57, 20}},
        {"forward but close: at least 12 pixels out",
         make(CevOut, 10, 10, 20, 20),
         make(CevIn, 35, 50, 20, 20),
         {29, 20, 35, 60, 41, 41, 20}},
        {"backward: 22 below the input's centre, entering 12 to its left",
         make(CevOut, 100, 10, 20, 20),
         make(CevIn, 10, 50, 20, 20),
         {131, 20, 10, 60, 131, -2, 82}},
        {"down into a Break enters from above",
         make(CevOut, 10, 10, 20, 20, 0, Down),
         make(CevBreak, 50, 60, 32, 32),
         {20, 29, 66, 60, 38, 38, 29}},
        {"into a Down input: straight over it",
         make(CevOut, 10, 10, 20, 20),
         make(CevIn, 100, 50, 20, 20, 0, Down),
         {29, 20, 110, 50, 110, 110, 20}},
        {"backward down into a Break: turns halfway",
         make(CevOut, 100, 10, 20, 20, 0, Down),
         make(CevBreak, 10, 60, 32, 32),
         {110, 29, 26, 60, 110, 26, 44}},
        {"backward into a Down input: 22 below the start",
         make(CevOut, 100, 10, 20, 20),
         make(CevIn, 10, 60, 20, 20, 0, Down),
         {131, 20, 20, 60, 131, 20, 42}},
        {"left side",
         make(CevOut, 100, 10, 20, 20, 0, Left),
         make(CevIn, 10, 10, 20, 20),
         {99, 20, 10, 20, 87, 87, 20}},
        {"up: leaves the top and turns at the input's height",
         make(CevOut, 10, 50, 20, 20, 0, Up),
         make(CevIn, 100, 10, 20, 20),
         {20, 51, 100, 20, 20, 20, 20}},
        {"directions count only for an Out",
         make(CevOr, 10, 10, 20, 20, 0, Up),
         make(CevIn, 100, 50, 20, 20),
         {29, 20, 100, 60, 57, 57, 20}},
    };
    for (const RouteCase& c : cases)
        EXPECT_EQ(route(routed({canvas(), c.from, c.to})), c.expected) << c.what;
}

// The shift needs copies at both ends and keeps parallel links apart. Copy index 2 gives 2 * 6 =
// 12, so 57 becomes 69; on the left side the shift goes the other way, away from the output.
TEST(CevGeometryTest, CopiesToCopiesShiftSixPixelsPerOutputCopy) {
    CevObject from = make(CevOut, 10, 10, 20, 20);
    from.copyCount = 3;
    from.copyIndex = 2;
    CevObject to = make(CevIn, 100, 50, 20, 20);
    EXPECT_EQ(routed({canvas(), from, to}).midX1, 57); // a single input: no shift
    to.copyCount = 2;
    EXPECT_EQ(routed({canvas(), from, to}).midX1, 69);
    from.direction = Left;
    from.x = 200;
    EXPECT_EQ(routed({canvas(), from, to}).midX1, 199 - 12 - 12);
}

// A blocked segment moves to one of two places: 12 right of the start, 29 + 12 = 41, or 12 left of
// the input, 100 - 12 = 88.
TEST(CevGeometryTest, VerticalSegmentsGoAroundTopLevelObjects) {
    // Out (10,10,20,20) to In (100,100,20,20): the segment stands at x 57 from y 20 to 110.
    struct Case {
        const char* what;
        CevObject obstacle;
        std::int32_t expected;
    };
    // The last case ends at 40 + 17 = 57, so its last column is 56 and the segment at 57 is free.
    const Case cases[] = {
        {"beside the output: just right of it", make(CevGroup, 50, 0, 20, 40), 41},
        {"beside the input: just left of it", make(CevGroup, 40, 100, 30, 30), 88},
        {"crossed top to bottom: left of the input", make(CevGroup, 50, 50, 20, 20), 88},
        {"out of the way", make(CevGroup, 200, 150, 10, 50), 57},
        {"at the input's height, anywhere right of the segment", make(CevGroup, 200, 0, 10, 200), 88},
        {"right edge exclusive", make(CevGroup, 40, 50, 17, 20), 57},
    };
    for (const Case& c : cases) {
        const CevLink link =
            routed({canvas(), make(CevOut, 10, 10, 20, 20), make(CevIn, 100, 100, 20, 20), c.obstacle});
        EXPECT_EQ(std::pair(link.midX1, link.midX2), std::pair(c.expected, c.expected)) << c.what;
    }
    // An object inside a group is not top level, and the ends' own parents never count.
    std::vector<CevObject> objects{canvas(), make(CevOut, 10, 10, 20, 20), make(CevIn, 100, 100, 20, 20),
                                   make(CevGroup, 300, 0, 10, 10), make(CevText, 50, 50, 20, 20, 3)};
    // The text has the same rectangle that pushed the segment to 88 above, but its parent is the
    // group at index 3, so the turn stays at 57.
    EXPECT_EQ(routed(objects).midX1, 57);
    // The group encloses the whole route and would block it if it counted. The output stands at
    // index 3 here, so the link is set up by hand instead of through routed().
    objects = {canvas(), make(CevGroup, 0, 0, 200, 200), make(CevIn, 100, 100, 20, 20, 1),
               make(CevOut, 10, 10, 20, 20, 1)};
    std::vector<CevLink> links(1);
    links[0].from = 3;
    links[0].to = 2;
    cevRouteLinks(objects, links);
    EXPECT_EQ(links[0].midX1, 57);
}

TEST(CevGeometryTest, PolylinesCutTheirCorners) {
    CevLink backward;
    std::tie(backward.x1, backward.y1, backward.x2, backward.y2, backward.midX1, backward.midX2,
             backward.midY) = Route{131, 20, 10, 60, 131, -2, 82};
    // Each corner becomes two points, 3 pixels away along x and 2 along y: the turn at (131, 82)
    // is cut from (131, 80) to (128, 82). The first turn coincides with the start, so there is no
    // horizontal stretch to cut and (131, 20) appears twice.
    const std::vector<CevPoint> expected{{131, 20}, {131, 20}, {131, 22}, {131, 80}, {128, 82},
                                         {1, 82},   {-2, 80},  {-2, 62},  {1, 60},   {10, 60}};
    EXPECT_EQ(cevLinkPolyline(backward, 3, 2), expected);

    CevLink straight;
    std::tie(straight.x1, straight.y1, straight.x2, straight.y2) = std::tuple(29, 20, 100, 20);
    straight.midX1 = straight.midX2 = 57;
    // With both ends at the same height the turn at 57 vanishes and only the end points remain.
    EXPECT_EQ(cevLinkPolyline(straight, 3, 2), (std::vector<CevPoint>{{29, 20}, {100, 20}}));

    // One turn; corners closer than twice the cut keep that axis.
    CevLink bend;
    // The vertical stretch is 3 pixels, less than twice the cut of 2, so y stays at 20 and 23
    // while x is still cut to 54 and 60.
    std::tie(bend.x1, bend.y1, bend.x2, bend.y2) = std::tuple(29, 20, 100, 23);
    bend.midX1 = bend.midX2 = 57;
    EXPECT_EQ(cevLinkPolyline(bend, 3, 2),
              (std::vector<CevPoint>{{29, 20}, {54, 20}, {57, 20}, {57, 23}, {60, 23}, {100, 23}}));
}

// The result is an index into the table, or -1. Groups and texts are passed over, even where they
// lie under the point, as at (5, 5) and (45, 15).
TEST(CevGeometryTest, HitTestFindsOnlyLinkEndsLeftTopInclusive) {
    const std::vector<CevObject> objects{canvas(),
                                         make(CevGroup, 0, 0, 100, 100),
                                         make(CevIn, 10, 10, 20, 20, 1),
                                         make(CevText, 40, 10, 20, 20, 1),
                                         make(CevOut, 30, 10, 10, 10, 1),
                                         make(CevMatch, 0, 200, 10, 10),
                                         make(CevAnd, 20, 200, 10, 10),
                                         make(CevBreak, 40, 200, 10, 10),
                                         make(CevOr, 60, 200, 10, 10)};
    // The input covers 10 to 29 in both directions, so (29, 29) still hits it while (30, 10)
    // belongs to the output next to it. Likewise (39, 19) is the output's last pixel and (39, 20)
    // misses.
    const std::tuple<std::int32_t, std::int32_t, std::int32_t> cases[] = {
        {10, 10, 2}, {29, 29, 2}, {30, 10, 4},  {39, 19, 4},  {39, 20, -1}, {45, 15, -1},
        {5, 5, -1},  {0, 200, 5}, {25, 205, 6}, {49, 209, 7}, {60, 200, 8}, {70, 200, -1},
    };
    for (const auto& [x, y, expected] : cases)
        EXPECT_EQ(cevHitTest(objects, x, y), expected) << x << "," << y;
}

TEST(CevGeometryTest, MetricsComeFromFiveWs) {
    // The metrics are shared by the whole program, so a copy is kept and put back at the end;
    // otherwise later tests that read the line height would see 13.
    const CevTextMetrics saved = cevTextMetrics();
    // The width is that of five characters: 54 / 5 is cut to 10.
    cevMeasured(54, 13);
    EXPECT_EQ(cevTextMetrics().charWidth, 10);
    EXPECT_EQ(cevTextMetrics().lineHeight, 13);
    cevTextMetrics() = saved;
}
