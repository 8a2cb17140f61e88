/*
 * Finds a line of horizontal and vertical runs between two points and measures how far a click is
 * from it. startRoute() loads the state, and each stepRoute() makes one run from current_ and
 * chooses the heading_ of the next. Horizontal steps may also narrow entry_ to one side, which
 * later steps keep to. cutCorners() turns the points into the drawn line that routeDistance()
 * measures against.
 */
#include "KivManager/eventsetup/KivSetupRouting.h"

#include <algorithm>
#include <cstdlib>

// The height is divided before it is multiplied, so vy is ten times qy: base units 8 by 15 give hx
// 4, qx 2, vy 10 and qy 1.
KivRouteUnits KivRouteUnits::fromBaseUnits(int baseWidth, int baseHeight) {
    return {baseWidth / 2, baseWidth / 4, (baseHeight / 8) * 10, baseHeight / 8};
}

void KivRoute::startRoute(KivPoint start, std::uint32_t heading, KivPoint end, std::uint32_t entry) {
    current_ = start;
    heading_ = heading;
    target_ = end;
    entry_ = entry;
}

// Heading right, or its mirror heading left.
KivPoint KivRoute::stepHorizontal(bool right) {
    const int x = current_.x;
    const int y = current_.y;
    const int tx = target_.x;
    const int ty = target_.y;
    const std::uint32_t near = right ? DirLeft : DirRight; // the side that faces the line
    const std::uint32_t far = right ? DirRight : DirLeft;
    heading_ = y > ty ? DirUp : DirDown;
    const bool beyond = right ? x >= tx : x <= tx;
    if (beyond)
        return {right ? x + 5 * units_.hx : x - 5 * units_.hx, y};
    // Two fifths of the way, divided first: from x 0 to 100 the line turns at 40, and a gap under
    // 5 does not move it.
    const KivPoint split{x + 2 * ((tx - x) / 5), y};
    // The order of these tests is the preference when the sink accepts several sides: the facing
    // side, then the top or bottom the line comes to first, then the far side by going round.
    if ((entry_ & near) != 0) {
        entry_ = near;
        return y == ty ? KivPoint{tx, y} : split;
    }
    if (heading_ == DirDown && (entry_ & DirUp) != 0) {
        entry_ = DirUp;
        return {tx, y};
    }
    if (heading_ == DirUp && (entry_ & DirDown) != 0) {
        entry_ = DirDown;
        return {tx, y};
    }
    if ((entry_ & far) != 0) {
        entry_ = far;
        return {right ? tx + 5 * units_.hx : tx - 5 * units_.hx, y};
    }
    entry_ = heading_;
    return split;
}

// Heading down, or up.
KivPoint KivRoute::stepVertical(bool down) {
    const int x = current_.x;
    const int y = current_.y;
    const int tx = target_.x;
    const int ty = target_.y;
    heading_ = x > tx ? DirLeft : DirRight;
    const bool beyond = down ? y >= ty : y <= ty;
    if (beyond)
        return {x, down ? y + units_.vy : y - units_.vy};
    // Down goes on by its own step; up turns one step below the end point.
    const int turn = down ? y + units_.vy : ty + units_.vy;
    const std::uint32_t leftSides = down ? (DirLeft | DirUp) : DirLeft;
    if (x > tx && (entry_ & leftSides) != 0) {
        heading_ = DirLeft;
        return {x, turn};
    }
    if (x < tx && (entry_ & DirRight) != 0) {
        heading_ = DirRight;
        return {x, turn};
    }
    const std::uint32_t facing = down ? DirUp : DirDown;
    // The sink is entered from above or below but lies to the side, so the line stops halfway,
    // from y 0 to 50 at 25, and a horizontal step follows.
    if ((entry_ & facing) != 0 && x != tx)
        return {x, (ty + y) / 2};
    return {x, ty};
}

bool KivRoute::stepRoute() {
    if ((heading_ & DirRight) != 0)
        current_ = stepHorizontal(true);
    else if ((heading_ & DirDown) != 0)
        current_ = stepVertical(true);
    else if ((heading_ & DirUp) != 0)
        current_ = stepVertical(false);
    else if ((heading_ & DirLeft) != 0)
        current_ = stepHorizontal(false);
    return !(current_ == target_);
}

std::vector<KivPoint> KivRoute::route(KivPoint start, std::uint32_t heading, KivPoint end,
                                      std::uint32_t entry) {
    startRoute(start, heading, end, entry);
    std::vector<KivPoint> points{start};
    // A route that does not arrive is cut off where its buffer ends.
    while (points.size() < maxPoints) {
        const bool more = stepRoute();
        points.push_back(current_);
        if (!more)
            break;
    }
    return points;
}

std::vector<KivPoint> KivRoute::cutCorners(const std::vector<KivPoint>& points) const {
    if (points.size() < 3)
        return points;
    std::vector<KivPoint> cut{points.front()};
    // Cuts only where a run is at least four quarters long. With qx and qy 2, the corner (40,0)
    // between (0,0) and (40,50) becomes (36,0) and (40,4); a run of 7 leaves its side of the
    // corner in place.
    const auto shift = [](int delta, int quarter) {
        return delta >= 4 * quarter ? 2 * quarter : delta <= -4 * quarter ? -2 * quarter : 0;
    };
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const KivPoint a = points[i - 1];
        const KivPoint p = points[i];
        const KivPoint b = points[i + 1];
        cut.push_back({p.x - shift(p.x - a.x, units_.qx), p.y - shift(p.y - a.y, units_.qy)});
        cut.push_back({p.x + shift(b.x - p.x, units_.qx), p.y + shift(b.y - p.y, units_.qy)});
    }
    cut.push_back(points.back());
    return cut;
}

std::vector<KivPoint> KivRoute::cutRoute(KivPoint start, std::uint32_t heading, KivPoint end,
                                         std::uint32_t entry) {
    return cutCorners(route(start, heading, end, entry));
}

int KivRoute::routeDistance(KivPoint point, const std::vector<KivPoint>& cut) {
    int d = noDistance;
    if (cut.size() < 2)
        return d;
    const int x = point.x;
    const int y = point.y;
    for (std::size_t i = 0; i + 1 < cut.size(); ++i) {
        const KivPoint a = cut[i];
        const KivPoint b = cut[i + 1];
        // Within the span of a run the straight offset counts, elsewhere the sum of both offsets
        // to an end. For the run (0,0) to (36,0), point (10,7) is 7 away and (40,3) is 4 + 3 = 7.
        if (x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x))
            d = std::min(d, std::abs(y - a.y));
        if (y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y))
            d = std::min(d, std::abs(x - a.x));
        d = std::min({d, std::abs(x - a.x) + std::abs(y - a.y), std::abs(x - b.x) + std::abs(y - b.y)});
    }
    return d;
}
