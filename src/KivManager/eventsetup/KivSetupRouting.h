#pragma once
// The orthogonal line between two connectors of the setup form: it leaves the source in its output
// heading, runs in horizontal and vertical segments and enters the sink by a side the sink accepts.
// The same route draws stored connections, previews and the rubber band, and finds the connection
// nearest to a click. Lengths are pixels of the form.

#include <cstdint>
#include <vector>

struct KivPoint {
    int x = 0;
    int y = 0;
    bool operator==(const KivPoint&) const = default;
};

// Headings of a line and sides of a connector.
enum KivDirection : std::uint32_t { DirUp = 1, DirRight = 2, DirDown = 4, DirLeft = 8 };

// Lengths taken from the dialog base units.
struct KivRouteUnits {
    int hx = 0; // half the base width
    int qx = 0; // a quarter of the base width
    int vy = 0; // an eighth of the base height, times 10
    int qy = 0; // an eighth of the base height
    static KivRouteUnits fromBaseUnits(int baseWidth, int baseHeight);
};

class KivRoute {
public:
    static constexpr std::size_t maxPoints = 10;
    static constexpr std::size_t maxCutPoints = 20;
    // A click closer than this to a line hits it.
    static constexpr int hitDistance = 20;
    static constexpr int noDistance = 99999;

    explicit KivRoute(const KivRouteUnits& units) : units_(units) {}

    void startRoute(KivPoint start, std::uint32_t heading, KivPoint end, std::uint32_t entry);
    // Moves to the next point; whether it is not the end point yet.
    bool stepRoute();
    KivPoint current() const { return current_; }

    // The route's points, start and end included, cut off after maxPoints.
    std::vector<KivPoint> route(KivPoint start, std::uint32_t heading, KivPoint end, std::uint32_t entry);
    // The drawn line: corners of long segments cut short.
    std::vector<KivPoint> cutCorners(const std::vector<KivPoint>& points) const;
    // The line as drawn from start to end.
    std::vector<KivPoint> cutRoute(KivPoint start, std::uint32_t heading, KivPoint end, std::uint32_t entry);
    // The distance of a point to a drawn line, noDistance for a line of fewer than two points.
    static int routeDistance(KivPoint point, const std::vector<KivPoint>& cut);

private:
    KivPoint stepHorizontal(bool right);
    KivPoint stepVertical(bool down);

    KivRouteUnits units_;
    std::uint32_t heading_ = 0;
    std::uint32_t entry_ = 0;
    KivPoint target_;
    KivPoint current_;
};
