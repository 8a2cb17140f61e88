#pragma once
// The code scope without windows: which address range is shown and within which limits it scrolls, the
// columns of the histogram summed from the debug-resource layer's sample map, the vertical scale, the
// ranges shown before (Undo and Redo), paging, zooming, auto-range and the texts of the status line.
// The window hands it the map under the layer's lock and draws what it computes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KivDrmCntMap;

struct KivCodeScopeRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// What the window's layer offers at the moment of a call: its map, or none without a layer, and
// whether it samples the program counter at all.
struct KivCodeScopeSamples {
    const KivDrmCntMap* map = nullptr;
    bool sampling = false;
    bool usable() const { return map != nullptr && sampling; }
};

class KivCodeScopeModel {
public:
    static constexpr std::uint32_t granularity = 2;

    using Range = std::pair<std::uint32_t, std::uint32_t>;

    std::uint32_t visibleMinAddr = 0;
    std::uint32_t visibleMaxAddr = 0xFFFFFFFF;
    std::uint32_t rangeMinAddr = 0;
    std::uint32_t rangeMaxAddr = 0xFFFFFFFF;
    bool autoRange = false;
    std::uint32_t scaleMax = 1;
    bool rescalePending = true;

    // The histogram of the last binning: one sum per column, or one count per address in bar mode.
    std::vector<std::uint32_t> counts;
    bool barMode = false;
    std::uint32_t shownSamples = 0;

    // The scroll bar as the last setRange left it, in units of granularity addresses.
    std::uint32_t scrollMin = 0, scrollMax = 0x7FFFFFFF, scrollPage = 0x80000000, scrollPos = 0;

    // Addresses shown; the whole space is 2^32.
    double shownAddresses() const { return double(visibleMaxAddr) - double(visibleMinAddr) + 1.0; }

    void resetRange();
    void setRange(std::uint32_t min, std::uint32_t max, bool setLimits);
    // Moves the shown window, keeping its width, to begin at start; false when nothing changed.
    bool scrollTo(std::uint32_t start);
    // The address of column x of the viewport: 0 its first, 1 the first of the next column (never past
    // the shown range), 2 and 3 its middle.
    std::uint32_t addressAt(int x, int mode, const KivCodeScopeRect& viewport) const;
    // n div w and n mod w for the shown range n, which may be the whole space (2^32 addresses in one
    // column when w is 1).
    std::pair<std::uint64_t, std::uint32_t> addressesPerColumn(std::uint32_t w) const;

    // Sums the map over the columns of a viewport w pixels wide and sets the scale.
    void bin(const KivDrmCntMap& map, int w);
    struct Stroke {
        int x1, y1, x2, y2; // a column's line, or a bar's rectangle
    };
    // What the paint draws after binning: a line per non-zero column, or a filled bar per address.
    std::vector<Stroke> strokes(const KivCodeScopeRect& viewport) const;

    // --- Ranges shown before -------------------------------------------------------------------------
    void pushUndo(Range range);
    void pushUndo() { pushUndo({visibleMinAddr, visibleMaxAddr}); }
    bool canUndo() const { return !undoList_.empty() && lastUndo_ != 0; }
    bool canRedo() const { return !undoList_.empty() && lastUndo_ + 1 < undoList_.size(); }
    bool undo();
    bool redo();
    void clearUndo() { undoList_.clear(), lastUndo_ = 0; }
    const std::vector<Range>& undoList() const { return undoList_; }

    // --- User actions -------------------------------------------------------------------------------
    enum ScrollCode {
        LineLeft,
        LineRight,
        PageLeft,
        PageRight,
        ThumbPosition,
        ThumbTrack,
        LeftEnd,
        RightEnd
    };
    // The scroll bar's request for a viewport w pixels wide; true when the range moved.
    bool scroll(ScrollCode code, std::uint32_t position, int w);
    // A left-button selection released at x2 after starting at x1 (y the release's row); true when it
    // zoomed into the columns between.
    bool zoom(int x1, int x2, int y, const KivCodeScopeRect& viewport);
    // Shrinks the limits to the sampled extent once the map holds more than 50 samples; true when it did.
    bool applyAutoRange(const KivCodeScopeSamples& samples);
    // The whole space again, the history emptied and the range recorded as its first entry.
    void clear();

    // --- Texts --------------------------------------------------------------------------------------
    std::string statusText(bool active, std::uint32_t sampleCount, int w,
                           const KivCodeScopeSamples& samples) const;
    std::string pointerText(int x, const KivCodeScopeRect& viewport,
                            const KivCodeScopeSamples& samples) const;

private:
    bool moveBy(std::int64_t delta);

    std::vector<Range> undoList_;
    std::size_t lastUndo_ = 0;
};
