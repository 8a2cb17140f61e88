#pragma once
// What the trace window shows and how it moves, without a window: the rows of a page read through the
// window's own trace cursor, the focus sample, the scroll requests with their index arithmetic, the
// refresh when new data arrives, Find next and previous, and the settings the window keeps. The Qt view
// only turns a page into pixels and user input into these calls. Every operation takes a key on the
// cursor gate for its own duration and does nothing without a cursor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivTrace/KivTraceColumns.h"
#include "KivTrace/KivTraceCursor.h"
#include "KivTrace/KivTraceQuery.h"
#include "core/KivGate.h"

class KivConfig;

// Qt's scroll bars hold signed ints while a position is a 32-bit sample index: a trace whose span does
// not fit is scaled onto 0 .. INT32_MAX so that both ends stay reachable.
std::int32_t traceScrollValue(KivTraceIndex index, KivTraceIndex first, KivTraceIndex last);
KivTraceIndex traceScrollIndex(std::int32_t value, KivTraceIndex first, KivTraceIndex last);
std::int32_t traceScrollMaximum(KivTraceIndex first, KivTraceIndex last);

// The focus kinds a trace window publishes and follows; they travel as bits in GuiFocus's first parameter.
enum KivTraceFocusKind : std::int32_t {
    traceFocusCode = 1,
    traceFocusSample = 2,
    traceFocusData = 4,
    traceFocusIo = 8,
};
struct KivTraceFocus {
    std::int32_t kind;
    std::uint32_t value;
};
// The windows a trace window's focus reaches: its target's ("name:*") when the title starts with a target
// name and a colon, else every window ("*").
std::string traceFocusPattern(const std::string& title);

// The frame's trace state: the status pane, the bar's state text and its two buttons.
struct KivTraceFrameStatus {
    std::string pane;
    std::string stateText;
    bool activateEnabled = false;
    bool deactivateEnabled = false;
};
// cursor null: the target has no trace.
KivTraceFrameStatus traceFrameStatus(KivTraceCursor* cursor);

class KivTraceViewModel {
public:
    static constexpr std::size_t maxRows = 400;

    struct Row {
        KivTraceIndex index = 0;
        bool focus = false;
        bool tagged = false;
        // A change of the "Ind" field from the row above, and samples hidden by the filter above it.
        bool groupLine = false;
        bool filterGap = false;
        std::vector<std::string> cells;
        std::vector<KivTraceCellAlign> align;
    };
    struct Page {
        // Set when the view shows only a message in place of rows.
        std::string message;
        std::vector<Row> rows;
        // The trace ended after the last row while rows were left on screen.
        bool endOfTrace = false;
        // The paint switched the filter off: the window must be painted again.
        bool repaint = false;
    };

    explicit KivTraceViewModel(KivTraceCursorGate& cursorGate) : gate_(cursorGate) {}
    ~KivTraceViewModel();

    // The default column list and the per-field bookkeeping from the cursor's record.
    void rebuild();
    // Whole rows that fit; the page length every scroll request works with.
    void setVisibleRows(std::int32_t rows) { visibleRows = rows < 0 ? 0 : rows; }
    // A new page length after the window changed its size: a focus row that was on screen stays there.
    void resizeRows(std::int32_t rows);
    Page paint();

    // Columns and their formats. setColumns with store makes fields the column list, every format 0;
    // without, only the header is built again. The header has an item per column whose field exists.
    void setColumns(const std::vector<std::int32_t>& fields, bool store);
    void setColumnFormat(std::int32_t column, std::uint32_t mask, std::uint32_t value);
    // The font's character width and the scroll bar's thumb change the header's widths.
    void setMetrics(const KivTraceColumnMetrics& metrics);
    // The column menu's format commands on clickedColumn: false for other ids.
    bool columnCommand(int id);
    bool columnCommandState(int id, bool& enabled, bool& checked);
    // A double-click on a cell of clickedColumn: the field kind it has in the focus sample, 0 when none.
    std::uint32_t clickedKind();

    // Timer 1 or a refresh message: asks "TRCFREQ" once and follows a new age of the trace. True when
    // the window must be repainted.
    bool refreshStep();
    // The trace clock in Hz for time stamps shown in seconds.
    double clockHz();

    // Vertical scroll requests; true when the view changed.
    bool lineUp();
    bool lineDown();
    bool pageUp();
    bool pageDown();
    bool thumbReleased(KivTraceIndex index);
    bool top();
    bool bottom();
    // Up and Down keys move the focus; true when it moved.
    bool focusUp() { return moveFocus(-1); }
    bool focusDown() { return moveFocus(1); }
    // A click on screen row row in column column (-1 outside the columns).
    void click(std::int32_t row, std::int32_t column);
    // "Go to sample...": false when the text does not evaluate, and nothing moves.
    bool goToSample(const std::string& text);
    // False with nothing moved when no matching sample lies that way.
    bool findNext() { return find(true); }
    bool findPrev() { return find(false); }

    // What a focus change tells the other windows, in the order it is sent: the sample (withSample, after
    // a click or a find), then the code, data and I/O addresses the focus sample has. The keys publish
    // only the addresses, and only with autoCodeFocus.
    std::vector<KivTraceFocus> focusPublication(bool withSample);
    // A focus another window published; true when the focus moved.
    bool followFocus(std::int32_t kind, std::uint32_t value);

    // The trace state commands; each answers false without a cursor or when the trace refused.
    bool isActive();
    bool setActive(bool on);
    // Whether the trace source can clear its buffer, and clearing it.
    bool canClear();
    bool clear();

    void loadSettings(const KivConfig& config, const std::string& object);
    void storeSettings(KivConfig& config, const std::string& object) const;

    // --- Filter, search and the cell commands ---
    // One condition entry per field that is neither "#" nor a time stamp, both lists in record order,
    // each with its stored condition when config is given; then the search list is loaded, so that tags
    // show at once. Failures stay silent here.
    void rebuildQueries(const KivConfig* config, const std::string& object);
    // The refresh step's rebuild: once the columns exist, only when the cursor gate was connected anew
    // since the last look; then the header, the field bookkeeping and both lists follow the cursor's
    // record (a filter that is on is loaded into the new cursor). True when it rebuilt.
    bool rebuildFromRecord(const KivConfig* config, const std::string& object);
    // Load a list into the cursor: 0, -1 when a condition does not compile, -2 without a cursor.
    std::int32_t applyFilter();
    std::int32_t applySearch();
    // "Filter": false when switching on failed, and the filter is off again.
    bool switchFilter();
    // OK of the query dialog on a copy of a list. False when loading it failed ("... setup failed").
    bool queriesEdited(bool filter, std::vector<KivTraceQuery> edited);
    // The cell commands on clickedColumn's field in the focus sample ("only" clears the other
    // conditions): 1 done, 0 nothing to do, -1 the list did not load.
    std::int32_t tagOrFilterByValue(bool filter, bool andMode);
    struct CellItem {
        bool enabled = false;
        // Nothing: the item keeps its text.
        std::optional<std::string> text;
    };
    CellItem tagFilterItem(bool filter, bool andMode);

    std::vector<KivTraceQuery> filterQuery;
    std::vector<KivTraceQuery> searchQuery;
    // The column last clicked in a row or in the header, -1 none.
    std::int32_t clickedColumn = -1;

    // Scroll bar values for topIndex.
    std::int32_t scrollValue();
    std::int32_t scrollMaximum();

    KivTraceIndex topIndex = 0;
    KivTraceIndex focusIndex = 0;
    std::int32_t visibleRows = 0;
    std::vector<std::int32_t> columnField;
    std::vector<std::uint32_t> columnFormat;
    std::vector<KivTraceHeaderItem> header;
    KivTraceColumnMetrics metrics;
    // Set when the user cancelled a long scan; the next paint switches the filter off.
    bool abortFlag = false;
    std::vector<KivTraceIndex> rowIndex;
    std::int32_t groupField = -1;
    std::int32_t disasField = -1;
    std::int32_t timeField = -1;
    std::int32_t timeBits = 0;
    std::int32_t tabWidth = 4;
    bool filterOn = false;
    bool tagOn = true;
    bool showSource = false;
    bool traceFocus = true;
    bool codeFocus = true;
    bool refreshOnBottom = true;
    bool autoCodeFocus = true;
    std::uint64_t refTime = 0;
    std::uint32_t lastAge = 0;
    double traceClockHz = 0.0;
    bool clockRead = false;

private:
    // Keeps topIndex on screen after the focus moved.
    void ensureFocusVisible(KivTraceCursor& cursor);
    bool focusOnScreen(KivTraceCursor& cursor);
    void scrollTo(KivTraceCursor& cursor) { topIndex = cursor.getIndex(); }
    bool usable(KivTraceCursor& cursor);
    bool moveFocus(std::int32_t by);
    // The first and last sample index of the whole trace; false without a cursor or samples.
    bool range(KivTraceIndex& first, KivTraceIndex& last);
    bool find(bool forward);
    void defaultColumns(KivTraceCursor& cursor);
    // After the filter changed: the focus moves to the nearest sample that passes it.
    void refocus(KivTraceCursor& cursor);
    void storeQueries(KivConfig& config, const std::string& object) const;
    void rebuildHeader(KivTraceCursor& cursor);
    static std::int32_t reportProgress(KivTraceIndex index, std::int32_t count, void* model);
    // The kind of the field clickedColumn shows, 0 without one.
    std::uint32_t clickedFieldKind(KivTraceCursor& cursor);

    KivTraceCursorGate& gate_;
};
