/*
 * Keeps the visible address range with its limits, history and scale, and turns a map of
 * program-counter samples into strokes and texts. Zooming, scrolling, undo and the automatic range
 * change the visible range; bin then fills the counts, the scale and the shown total, so it has to
 * run before strokes and statusText can give current results. Ranges include both ends, so the
 * whole address space has 2^32 addresses, one more than 32 bits can express. That is why sizes are
 * worked out in double or 64 bits, or with the full span as a separate case.
 */
#include "KivCode/KivCodeScopeModel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "KivDrm/KivDrmCntMap.h"

namespace {

// The map's sums take 32-bit lengths; a single column over the whole space is split in two.
std::uint32_t sumOf(const KivDrmCntMap& map, std::uint64_t address, std::uint64_t length) {
    std::uint32_t sum = 0;
    while (length > 0) {
        // A length of 2^32 runs twice, from 0 and from 0x80000000. A length of 0 gives 0 without
        // asking the map.
        const std::uint64_t part = std::min<std::uint64_t>(length, 0x80000000u);
        sum += map.sum(std::uint32_t(address), std::uint32_t(part));
        address += part;
        length -= part;
    }
    return sum;
}

// The arguments go to snprintf unchecked, so they must be plain values that match the pattern.
// Text beyond 127 characters is cut off.
template <class... Args> std::string format(const char* pattern, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

} // namespace

// Leaves the scroll values as they were; clear calls setRange afterwards to bring them into line.
void KivCodeScopeModel::resetRange() {
    rangeMinAddr = visibleMinAddr = 0;
    rangeMaxAddr = visibleMaxAddr = 0xFFFFFFFF;
}

void KivCodeScopeModel::setRange(std::uint32_t min, std::uint32_t max, bool setLimits) {
    if (setLimits) {
        rangeMinAddr = min;
        rangeMaxAddr = max;
    }
    visibleMinAddr = min;
    visibleMaxAddr = max;
    scrollMin = rangeMinAddr / granularity;
    scrollMax = rangeMaxAddr / granularity;
    // For the whole address space max - min + 1 would wrap to 0 and give an empty page, so that
    // span gets a fixed large page instead. 0x1000 to 0x1FFF gives 0x1000 divided by the
    // granularity.
    scrollPage = max - min < 0xFFFFFFFF ? (max - min + 1) / granularity : 0x80000000u;
    scrollPos = min / granularity;
}

// Moves the visible range to start and keeps its width; false when nothing changes or start lies
// outside the limits.
bool KivCodeScopeModel::scrollTo(std::uint32_t start) {
    if (start == visibleMinAddr || start < rangeMinAddr || start > rangeMaxAddr)
        return false;
    const std::uint32_t width = visibleMaxAddr - visibleMinAddr;
    if (start < visibleMinAddr) {
        visibleMinAddr = start;
        visibleMaxAddr = start + width;
        return true;
    }
    // Compares distances, as start + width could overflow. With limits 0 to 0xFFFF and 0 to 0xFFF
    // on show, a start of 0xF800 is more than the 0xF000 of room, so the range stops at 0xF000 to
    // 0xFFFF.
    if (start - visibleMinAddr <= rangeMaxAddr - visibleMaxAddr) {
        visibleMinAddr = start;
        visibleMaxAddr = start + width;
        return true;
    }
    if (visibleMaxAddr == rangeMaxAddr)
        return false;
    visibleMaxAddr = rangeMaxAddr;
    visibleMinAddr = rangeMaxAddr - width;
    return true;
}

// Mode 0 gives the first address of the column, mode 1 the first address of the next one, modes 2
// and 3 one near its middle. With 0 to 0xFFF over 256 columns, column 10 gives 160, 176 and 168.
// Where a column covers less than one address, the added part truncates to 0.
std::uint32_t KivCodeScopeModel::addressAt(int x, int mode, const KivCodeScopeRect& viewport) const {
    assert(x >= viewport.left && x < viewport.right);
    const double n = shownAddresses();
    const double w = std::max(1, viewport.width());
    // Keeps the column inside the viewport also in builds without asserts.
    const double column = std::clamp(x - viewport.left, 0, std::max(0, viewport.width() - 1));
    double address = double(visibleMinAddr) + std::trunc(n * column / w);
    if (mode == 1)
        address += std::trunc(n / w);
    else if (mode == 2 || mode == 3)
        address += std::trunc((n / w + 0.5) * 0.5);
    // The first address of the next column lies past the range at the last column; at the top of the
    // address space it would wrap to 0 and turn a zoom upside down.
    return std::uint32_t(std::min(address, double(visibleMaxAddr)));
}

// Returns q and r with q * w + r equal to the number of visible addresses and r below w. w must
// not be 0; bin sees to that.
std::pair<std::uint64_t, std::uint32_t> KivCodeScopeModel::addressesPerColumn(std::uint32_t w) const {
    if (visibleMaxAddr - visibleMinAddr != 0xFFFFFFFF) {
        const std::uint32_t n = visibleMaxAddr - visibleMinAddr + 1;
        return {n / w, n % w};
    }
    // The full span of 2^32 is divided as two halves of 2^31. For w = 1000 a half gives 2147483
    // remainder 648; doubled, that is 4294966 and 1296, and the carry makes it 4294967 and 296.
    // One carry is enough, since a doubled remainder stays below 2 * w.
    std::uint64_t q = std::uint64_t{0x80000000u / w} * 2;
    std::uint32_t r = 0x80000000u % w * 2;
    if (r >= w) {
        ++q;
        r -= w;
    }
    return {q, r};
}

void KivCodeScopeModel::bin(const KivDrmCntMap& map, int width) {
    if (width <= 0)
        return;
    const auto w = std::uint32_t(width);
    const double n = shownAddresses();
    // With no more addresses than columns, each address gets a bar of its own; otherwise each
    // column sums several addresses.
    barMode = n <= double(w);
    shownSamples = 0;
    std::uint32_t maximum = 0;
    if (barMode) {
        counts.resize(std::size_t(n));
        // The index has 64 bits because visibleMaxAddr may be 0xFFFFFFFF: a 32-bit one would wrap
        // to 0 and the loop would never end.
        for (std::uint64_t a = visibleMinAddr; a <= visibleMaxAddr; ++a)
            counts[std::size_t(a - visibleMinAddr)] = map.count(std::uint32_t(a));
    } else {
        counts.resize(w);
        const auto [q, r] = addressesPerColumn(w);
        // Ten addresses over 4 columns give q = 2 and r = 2, and the columns take 2, 3, 2 and 3
        // addresses. The remainder grows by r per column and pays for an extra address when it
        // reaches w.
        std::uint64_t remainder = r;
        std::uint64_t address = visibleMinAddr;
        for (std::uint32_t i = 0; i < w; ++i) {
            // The q + 1 columns are spread evenly across the width.
            std::uint64_t taken = q;
            if (remainder >= w) {
                ++taken;
                remainder -= w;
            }
            assert(remainder < w);
            counts[i] = sumOf(map, address, taken);
            address += taken;
            remainder += r;
        }
        // The columns together cover the visible range exactly, with no address left out or
        // counted twice.
        assert(address == std::uint64_t(visibleMaxAddr) + 1);
    }
    for (std::uint32_t c : counts) {
        shownSamples += c;
        maximum = std::max(maximum, c);
    }
    // Otherwise the old scale stays, so that heights remain comparable from one paint to the next;
    // higher counts are cut off in strokes. A scale of 0 means that no sample has been seen yet,
    // and the first ones set it.
    if (autoRange || rescalePending || scaleMax == 0) {
        scaleMax = maximum;
        rescalePending = false;
    }
}

std::vector<KivCodeScopeModel::Stroke> KivCodeScopeModel::strokes(const KivCodeScopeRect& viewport) const {
    std::vector<Stroke> out;
    const int h = viewport.height();
    const int w = viewport.width();
    // A scale of 0 would be divided by below.
    if (scaleMax == 0 || w <= 0 || h <= 0)
        return out;
    const double n = double(counts.size());
    // Rounded down, so bars do not overlap: 3 addresses over 100 pixels give bars of 33 at 0, 33
    // and 66. The viewport must have the width given to bin, or the counts no longer fit it.
    const int barWidth = barMode ? int(w / n) : 1;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0)
            continue;
        const std::uint32_t c = std::min(counts[i], scaleMax);
        // Computed in double, as count times height can exceed 32 bits, and rounded to the nearest
        // pixel: 30 of 100 at height 50 is 15.
        const int height = int(double(c) * h / scaleMax + 0.5);
        if (barMode) {
            const int x = viewport.left + int(double(i) / n * w);
            out.push_back({x, viewport.bottom - height, x + barWidth, viewport.bottom});
        } else {
            const int x = viewport.left + int(i);
            // A count too small to reach a pixel still shows one.
            out.push_back({x, viewport.bottom - 1, x, viewport.bottom - std::max(height, 1)});
        }
    }
    return out;
}

// lastUndo_ is the index of the current entry; entries after it are what redo can return to. A
// range equal to the current entry is not stored twice.
void KivCodeScopeModel::pushUndo(Range range) {
    if (undoList_.empty()) {
        undoList_.push_back(range);
        lastUndo_ = 0;
        return;
    }
    if (lastUndo_ + 1 == undoList_.size()) {
        if (undoList_[lastUndo_] != range) {
            undoList_.push_back(range);
            lastUndo_ = undoList_.size() - 1;
        }
        return;
    }
    // The user went back: the new range replaces what followed.
    if (undoList_[lastUndo_] != range)
        undoList_[++lastUndo_] = range;
    // With A, B, C stored and A current, pushing D leaves A, D. Pushing A again leaves A alone:
    // the entries for redo go in both cases.
    undoList_.resize(lastUndo_ + 1);
}

bool KivCodeScopeModel::undo() {
    if (!canUndo())
        return false;
    --lastUndo_;
    // Left on, the automatic range would replace the restored one at the next timer tick. The
    // scale is not part of the history, so the next paint finds it anew.
    autoRange = false;
    rescalePending = true;
    setRange(undoList_[lastUndo_].first, undoList_[lastUndo_].second, false);
    return true;
}

bool KivCodeScopeModel::redo() {
    if (!canRedo())
        return false;
    autoRange = false;
    ++lastUndo_;
    rescalePending = true;
    setRange(undoList_[lastUndo_].first, undoList_[lastUndo_].second, false);
    return true;
}

// Shifts both ends by the same amount, so the width stays. The clamp stops at whichever limit
// comes first and needs the visible range to lie within the limits. With the upper end already at
// its limit, a move to the right becomes 0 and returns false.
bool KivCodeScopeModel::moveBy(std::int64_t delta) {
    delta = std::clamp<std::int64_t>(delta, std::int64_t(rangeMinAddr) - visibleMinAddr,
                                     std::int64_t(rangeMaxAddr) - visibleMaxAddr);
    if (delta == 0)
        return false;
    visibleMinAddr = std::uint32_t(visibleMinAddr + delta);
    visibleMaxAddr = std::uint32_t(visibleMaxAddr + delta);
    return true;
}

// Scrolling by hand switches the automatic range off, even when nothing moves.
bool KivCodeScopeModel::scroll(ScrollCode code, std::uint32_t position, int width) {
    autoRange = false;
    const double n = shownAddresses();
    const double w = std::max(1, width);
    // One column's worth of addresses, at least 1: 4096 addresses over 600 columns give 7.
    const std::int64_t step = n < w ? 1 : std::int64_t(n / w + 0.5);
    const std::int64_t page = std::int64_t(granularity) * scrollPage;
    bool moved = false;
    switch (code) {
    case LineLeft:
        moved = moveBy(-step);
        break;
    case LineRight:
        moved = moveBy(step);
        break;
    case PageLeft:
        moved = moveBy(-page);
        break;
    case PageRight:
        moved = moveBy(page);
        break;
    case ThumbPosition:
        moved = scrollTo(granularity * position);
        // Recorded without regard to moved: the ThumbTrack calls of the drag have usually brought
        // the range here already, so scrollTo reports no change. Line and page steps leave no
        // entry.
        pushUndo();
        break;
    case ThumbTrack:
        moved = scrollTo(granularity * position);
        break;
    case LeftEnd:
        moved = moveBy(std::int64_t(rangeMinAddr) - visibleMinAddr);
        break;
    case RightEnd:
        moved = moveBy(std::int64_t(rangeMaxAddr) - visibleMaxAddr);
        break;
    }
    // scrollTo and moveBy change only the addresses, so the scroll position has to follow here.
    if (moved)
        scrollPos = visibleMinAddr / granularity;
    return moved;
}

bool KivCodeScopeModel::zoom(int x1, int x2, int y, const KivCodeScopeRect& viewport) {
    // A release up to 12 pixels beyond the left or right edge still counts and is pulled back to
    // the edge column, which makes the ends of the range easy to reach.
    if (x2 < viewport.left - 12 || x2 >= viewport.right + 12 || y < viewport.top || y >= viewport.bottom)
        return false;
    const int low = std::clamp(std::min(x1, x2), viewport.left, viewport.right - 1);
    const int high = std::clamp(std::max(x1, x2), viewport.left, viewport.right - 1);
    if (high - low < 4)
        return false;
    autoRange = false;
    // Line and page steps may have moved the range since the last entry. Storing it first lets
    // undo return to exactly what was on show before the zoom.
    pushUndo();
    rescalePending = true;
    const std::uint32_t min = addressAt(low, 0, viewport);
    // Mode 1 takes in the whole last column and the address after it: with 0 to 0xFFF over 256
    // columns, columns 10 to 19 give 160 to 320.
    const std::uint32_t max = addressAt(high, 1, viewport);
    setRange(min, max, false);
    pushUndo();
    return true;
}

// Needs more than 50 samples, so that a few early ones do not set the range. Leaves the history
// alone; setAutoRange adds the entry.
bool KivCodeScopeModel::applyAutoRange(const KivCodeScopeSamples& samples) {
    if (!samples.usable() || samples.map->total() <= 50)
        return false;
    // Every sampled address counts, however often it was hit: the hottest loop is what the range must
    // not lose.
    std::uint32_t low = 0, high = 0;
    if (!samples.map->find(1, 0xFFFFFFFF, false, &low) || !samples.map->find(1, 0xFFFFFFFF, true, &high))
        return false;
    // The limits shrink along with the visible range, so the scroll bar then spans just the
    // sampled addresses.
    setRange(low, high, true);
    return true;
}

// The history starts again with the full range as its only entry, so undo has nothing to go back
// to.
void KivCodeScopeModel::clear() {
    resetRange();
    setRange(rangeMinAddr, rangeMaxAddr, false);
    clearUndo();
    pushUndo();
}

std::string KivCodeScopeModel::statusText(bool active, std::uint32_t sampleCount, int width,
                                          const KivCodeScopeSamples& samples) const {
    const std::string collecting = active ? format("Collecting: %u samples.", sampleCount) : "Not active.";
    const double n = shownAddresses();
    const double w = std::max(1, width);
    // 4096 addresses over 600 columns read "7 B/pixel.", rounded; 16 addresses read "37
    // pixels/B.", cut down from 37.5.
    const std::string density = n < w ? format("%lld pixels/B.", (long long)(w / n))
                                      : format("%lld B/pixel.", (long long)(n / w + 0.5));
    double share = 100.0;
    // With the whole range on show the share is 100 by definition, and the map is not asked.
    // Otherwise the total is read now, while shownSamples comes from the last bin.
    if (visibleMinAddr > rangeMinAddr || visibleMaxAddr < rangeMaxAddr) {
        share = 0.0;
        if (samples.usable()) {
            const std::uint32_t total = samples.map->total();
            share = total != 0 ? double(shownSamples) * 100.0 / total : 100.0;
        }
    }
    std::string shown;
    // Tested before the share, which is 100 by default and would claim that all samples are shown
    // when there are none.
    if (shownSamples == 0)
        shown = "No samples shown.";
    else if (share < 0.1)
        shown = "Less then 0.1% samples shown.";
    else
        shown = format("%3.1lf%% samples shown.", share);
    return collecting + " " + density + " " + shown;
}

std::string KivCodeScopeModel::pointerText(int x, const KivCodeScopeRect& viewport,
                                           const KivCodeScopeSamples& samples) const {
    const std::uint32_t address = addressAt(x, 2, viewport);
    const int column = x - viewport.left;
    if (!samples.usable())
        return format("%d => 0x%.8x", column, address);
    // Sums the pair of addresses that starts at the even one: for 0x1235 the counts of 0x1234 and
    // 0x1235, while the text keeps 0x1235.
    return format("%d => 0x%.8x %u samples", column, address, samples.map->sum(address & ~1u, 2));
}
