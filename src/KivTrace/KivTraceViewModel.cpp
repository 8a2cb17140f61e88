/*
 * Turns requests for scrolling, searching, column formats and painting into moves of one shared
 * cursor, and keeps the outcome as topIndex for the first row and focusIndex for the marked one.
 * An operation takes the cursor through gate_ with a KivKey and gives up when the key is empty.
 * The cursor has a single position that calls leave wherever they finish, so operations first seek
 * to a kept index or go to an end and only then step. paint reads the kept state to build a page.
 * The header and the field roles come from rebuild, which refreshStep runs while no columns are
 * set.
 */
#include "KivTrace/KivTraceViewModel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <strings.h>

#include "KivTrace/KivTraceProgress.h"
#include "core/KivConfig.h"

namespace {

constexpr int settingsScope = 1;
// Damaged settings can claim any number of columns; more than this is never a real window.
constexpr std::int32_t columnLimit = 100;
constexpr double defaultClockHz = 20000000.0;
// The trace source's option that empties its buffer.
constexpr std::int32_t clearOption = 2;

const char* const activeText = "Trace is active";
// Shared by paint and traceFrameStatus, so that page and frame use the same words.
const char* const emptyText = "Trace buffer empty";
const char* const filteredOutText = "All samples filtered out";

// The distance between the two ends, one less than the number of indexes; a reversed range counts
// as 0 instead of wrapping around.
std::uint32_t span(KivTraceIndex first, KivTraceIndex last) {
    return last >= first ? last - first : 0;
}

} // namespace

// A scroll bar position is a signed int, so a wider range is capped here and the two functions
// below scale to match.
std::int32_t traceScrollMaximum(KivTraceIndex first, KivTraceIndex last) {
    const std::uint32_t width = span(first, last);
    return width > static_cast<std::uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(width);
}

// Up to INT32_MAX the value is the plain offset: in a range of 100 to 500, index 250 gives 150 and
// index 600 is held at 400.
std::int32_t traceScrollValue(KivTraceIndex index, KivTraceIndex first, KivTraceIndex last) {
    const std::uint32_t width = span(first, last);
    if (index <= first)
        return 0;
    const std::uint32_t offset = std::min(index - first, width);
    if (width <= static_cast<std::uint32_t>(INT32_MAX))
        return static_cast<std::int32_t>(offset);
    // The product needs 64 bits, since a 32-bit offset times INT32_MAX overflows long before the
    // division brings it down again.
    return static_cast<std::int32_t>(std::uint64_t{offset} * INT32_MAX / width);
}

// The inverse of traceScrollValue, held within first and last. With a range of 0 to 4294967295,
// value 1 rounds up to index 3, which traceScrollValue turns back into 1; index 2 would have come
// back as 0.
KivTraceIndex traceScrollIndex(std::int32_t value, KivTraceIndex first, KivTraceIndex last) {
    const std::uint32_t width = span(first, last);
    if (value <= 0)
        return first;
    if (width <= static_cast<std::uint32_t>(INT32_MAX))
        return first + std::min(static_cast<std::uint32_t>(value), width);
    // Rounded up so that a value maps back to the index it came from.
    const std::uint64_t scaled =
        (std::uint64_t{static_cast<std::uint32_t>(value)} * width + INT32_MAX - 1) / INT32_MAX;
    return first + static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled, width));
}

// Activity is tested before the range, so a running trace is reported as collecting whatever its
// buffer holds. Without a cursor both enable flags keep their defaults.
KivTraceFrameStatus traceFrameStatus(KivTraceCursor* cursor) {
    KivTraceFrameStatus status;
    if (cursor == nullptr) {
        status.pane = "Not configured";
        status.stateText = "Inactive";
        return status;
    }
    const bool active = cursor->isActive() != 0;
    status.stateText = active ? "Active" : "Inactive";
    status.activateEnabled = !active;
    status.deactivateEnabled = active;
    KivTraceSampleIndex first = 0;
    KivTraceSampleIndex last = 0;
    if (active)
        status.pane = "Collecting data";
    else if (cursor->isEmpty() || !cursor->getRange(&first, &last))
        status.pane = emptyText;
    else {
        // The 26 fixed characters and two ints of at most 11 characters each fit with room to
        // spare.
        char text[64];
        std::snprintf(text, sizeof text, "samples %d .. %d in the buffer", static_cast<int>(first),
                      static_cast<int>(last));
        status.pane = text;
    }
    return status;
}

// Shows the fields in record order, except those whose name starts with an underscore. A column
// stores the field's number in the record, so skipped fields leave gaps in the numbers but none in
// the columns.
void KivTraceViewModel::defaultColumns(KivTraceCursor& cursor) {
    columnField.clear();
    columnFormat.clear();
    const std::uint32_t count = cursor.getFieldCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const KivTraceField* field = cursor.getField(i);
        if (field != nullptr && !field->name.starts_with("_")) {
            columnField.push_back(static_cast<std::int32_t>(i));
            columnFormat.push_back(0);
        }
    }
}

// The roles are looked up among all fields of the record and not just the shown columns, so group
// lines work even when the "Ind" column is hidden. They are reset before the key is tested, so
// that without a cursor no stale field number remains. If several fields fit a role, the last one
// wins.
void KivTraceViewModel::rebuild() {
    KivKey<KivTraceCursor> cursor{gate_};
    groupField = disasField = timeField = -1;
    if (!cursor)
        return;
    if (columnField.empty())
        defaultColumns(*cursor);
    const std::uint32_t count = cursor->getFieldCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const KivTraceField* field = cursor->getField(i);
        if (field == nullptr)
            continue;
        if (strcasecmp(field->name.c_str(), "Ind") == 0)
            groupField = static_cast<std::int32_t>(i);
        if (strcasecmp(field->name.c_str(), "Disas") == 0)
            disasField = static_cast<std::int32_t>(i);
        if (field->kind == KivTraceField::TimeStamp) {
            timeField = static_cast<std::int32_t>(i);
            timeBits = static_cast<std::int32_t>(field->bits);
        }
    }
    rebuildHeader(*cursor);
    // The cursor now holds a raw pointer to this model, so the model must stay at its address
    // until the destructor takes the callback back.
    cursor->setProgressCallback(&KivTraceViewModel::reportProgress, this);
}

// Withdraws the pointer registered by rebuild, which would dangle in a cursor that outlives the
// model.
KivTraceViewModel::~KivTraceViewModel() {
    if (KivKey<KivTraceCursor> cursor{gate_})
        cursor->setProgressCallback(nullptr, nullptr);
}

// A plain function pointer carries no object, so the model comes back through the void pointer.
// paint looks at abortFlag after its scan.
std::int32_t KivTraceViewModel::reportProgress(KivTraceIndex index, std::int32_t count, void* model) {
    return KivTraceProgress::instance().report(index, count,
                                               static_cast<KivTraceViewModel*>(model)->abortFlag);
}

// Columns whose field does not exist get no header item, so positions in header and in columnField
// can differ and item.column links the two. With 10 fields, columns {2, 99, 5} give two items,
// with column 0 and column 2.
void KivTraceViewModel::rebuildHeader(KivTraceCursor& cursor) {
    header.clear();
    // The loop and paint index columnFormat by column, so it must be as long as columnField; added
    // entries start at 0.
    columnFormat.resize(columnField.size(), 0);
    const std::uint32_t count = cursor.getFieldCount();
    for (std::size_t i = 0; i < columnField.size(); ++i) {
        const std::int32_t index = columnField[i];
        const KivTraceField* field =
            index < 0 || static_cast<std::uint32_t>(index) >= count ? nullptr : cursor.getField(index);
        if (field == nullptr)
            continue;
        KivTraceHeaderItem item = traceHeaderItem(*field, index, metrics);
        item.column = static_cast<std::int32_t>(i);
        // Time stamps start decimal: the raw text of a counter is hard to read.
        if (field->kind == KivTraceField::TimeStamp &&
            (columnFormat[i] & KivTraceColumnFormat::radixMask) == 0)
            columnFormat[i] = (columnFormat[i] & ~KivTraceColumnFormat::numberMask) | 10;
        traceApplyFormat(item, *field, columnFormat[i], metrics);
        header.push_back(std::move(item));
    }
}

// With store false the columns and formats stay and only the header is built anew. With store true
// all formats return to 0, and fields must not be columnField itself, since assign cannot read
// from the vector it overwrites.
void KivTraceViewModel::setColumns(const std::vector<std::int32_t>& fields, bool store) {
    if (store) {
        columnField.assign(fields.begin(),
                           fields.begin() + std::min<std::ptrdiff_t>(fields.size(), columnLimit));
        columnFormat.assign(columnField.size(), 0);
    }
    KivKey<KivTraceCursor> cursor{gate_};
    if (cursor)
        rebuildHeader(*cursor);
    else
        header.clear();
}

// Replaces just the bits under mask: with mask 0xFF and value 0x10, format 0x10A becomes 0x110.
// value is not masked, so it must lie within mask. The format is kept even without a cursor and
// then reaches the header at the next rebuild.
void KivTraceViewModel::setColumnFormat(std::int32_t column, std::uint32_t mask, std::uint32_t value) {
    if (column < 0 || static_cast<std::size_t>(column) >= columnFormat.size())
        return;
    columnFormat[column] = (columnFormat[column] & ~mask) | value;
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return;
    // Searched by item.column, because a dropped column shifts the positions in header.
    for (KivTraceHeaderItem& item : header)
        if (item.column == column)
            if (const KivTraceField* field = cursor->getField(static_cast<std::uint32_t>(item.field)))
                traceApplyFormat(item, *field, columnFormat[column], metrics);
}

void KivTraceViewModel::setMetrics(const KivTraceColumnMetrics& newMetrics) {
    metrics = newMetrics;
    setColumns(columnField, false);
}

// Returns 0 when no valid column was clicked or its field is gone.
std::uint32_t KivTraceViewModel::clickedFieldKind(KivTraceCursor& cursor) {
    if (clickedColumn < 0 || static_cast<std::size_t>(clickedColumn) >= columnField.size())
        return 0;
    const std::int32_t index = columnField[clickedColumn];
    const KivTraceField* field = index < 0 ? nullptr : cursor.getField(static_cast<std::uint32_t>(index));
    return field == nullptr ? 0 : field->kind;
}

// Returns true for a fitting command even if no column was clicked; nothing changes then.
bool KivTraceViewModel::columnCommand(int id) {
    KivTraceFormatChange change;
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !traceFormatChange(id, clickedFieldKind(*cursor), change))
        return false;
    if (clickedColumn >= 0)
        setColumnFormat(clickedColumn, change.mask, change.value);
    return true;
}

// Kind 0 in the first call serves only to learn whether the id is a format command; false leaves
// the id to the caller. A known command without a cursor or a valid column is reported as disabled
// and unchecked.
bool KivTraceViewModel::columnCommandState(int id, bool& enabled, bool& checked) {
    KivTraceFormatChange change;
    if (!traceFormatChange(id, 0, change))
        return false;
    enabled = checked = false;
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || clickedColumn < 0 || static_cast<std::size_t>(clickedColumn) >= columnFormat.size())
        return true;
    const std::uint32_t kind = clickedFieldKind(*cursor);
    enabled = traceFormatEnabled(id, kind);
    checked = traceFormatChecked(id, kind, columnFormat[clickedColumn]);
    return true;
}

// The kind of the clicked cell in the focused sample, or 0 if that sample lacks the field. This
// moves the cursor to the focus.
std::uint32_t KivTraceViewModel::clickedKind() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || cursor->seek(focusIndex) == kivTraceIndexInvalid)
        return 0;
    const std::uint32_t kind = clickedFieldKind(*cursor);
    // A kind other than 0 proves that clickedColumn is a valid index into columnField, so it has
    // to be tested first.
    return kind != 0 && cursor->isFieldPresent(static_cast<std::uint32_t>(columnField[clickedColumn])) ? kind
                                                                                                       : 0;
}

// More than a test: on success the cursor stands on topIndex, and lineUp, lineDown, pageUp and
// pageDown step from there without a seek of their own.
bool KivTraceViewModel::usable(KivTraceCursor& cursor) {
    return !cursor.isEmpty() && cursor.seek(topIndex) != kivTraceIndexInvalid;
}

// Walks the cursor down from topIndex, one row per sample, or returns a message in place of rows.
// The activity test comes first, so a running trace is not scanned.
KivTraceViewModel::Page KivTraceViewModel::paint() {
    Page page;
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return page;
    if (cursor->isActive()) {
        page.message = activeText;
        return page;
    }
    if (cursor->isEmpty()) {
        page.message = emptyText;
        return page;
    }
    if (cursor->seek(topIndex) == kivTraceIndexInvalid) {
        page.message = filteredOutText;
        return page;
    }
    rowIndex.assign(std::min<std::size_t>(maxRows, static_cast<std::size_t>(visibleRows)), 0);
    const KivTraceTimeContext time{timeBits, refTime, clockHz()};
    std::uint32_t previousGroup = 0;
    for (std::int32_t r = 0; r < visibleRows; ++r) {
        Row row;
        row.index = cursor->getIndex();
        // Rows past maxRows are still drawn but have no entry in rowIndex.
        if (static_cast<std::size_t>(r) < maxRows)
            rowIndex[r] = row.index;
        row.focus = row.index == focusIndex;
        row.tagged = tagOn && cursor->matchesSearch();
        for (const KivTraceHeaderItem& item : header) {
            KivTraceCell cell = traceCellText(*cursor, static_cast<std::uint32_t>(item.field),
                                              columnFormat[item.column], time);
            row.cells.push_back(std::move(cell.text));
            row.align.push_back(cell.align);
        }
        if (groupField >= 0) {
            const std::uint32_t group = cursor->getFieldValue(groupField);
            // Marks a change of group between neighbouring rows: groups 4, 4, 5 put the line on
            // the third row.
            row.groupLine = r > 0 && group != previousGroup;
            previousGroup = group;
        }
        // A jump in the indexes means samples in between were left out: after 10 and 11, index 15
        // sets the gap because 12 was due. The test r > 0 also guards back() on the empty list.
        row.filterGap = r > 0 && row.index != page.rows.back().index + 1;
        page.rows.push_back(std::move(row));
        if (cursor->step(1) < 1) {
            // The end mark needs a free row below the last sample. With 20 rows, 5 samples get it
            // and 20 samples do not.
            page.endOfTrace = r + 1 < visibleRows;
            break;
        }
    }
    // The walk left the cursor near the bottom of the page, so it goes back to the focus.
    cursor->seek(focusIndex);
    if (abortFlag) {
        // The user gave up on a long scan: the filter that made it long goes off, its conditions stay.
        if (filterOn) {
            filterOn = false;
            cursor->clearFilter();
            focusIndex = cursor->seek(focusIndex);
            ensureFocusVisible(*cursor);
            // The rows gathered above still come from the filtered trace, so the caller has to
            // paint once more.
            page.repaint = true;
        }
        // Cleared even when no filter was on; otherwise a later paint would switch off a filter
        // set in the meantime.
        abortFlag = false;
    }
    return page;
}

// Takes the first rate to be had: the trace's own, then the CPU clock, then the default. The CPU
// clock is given in kHz, so 16000 becomes 16000000. paint calls this while it holds a key to the
// same gate, so the keys nest.
double KivTraceViewModel::clockHz() {
    if (traceClockHz != 0.0)
        return traceClockHz;
    KivKey<KivTraceCursor> cursor{gate_};
    std::uint32_t kHz = 0;
    if (cursor && cursor->getCallback() != nullptr && cursor->getCallback()->GetCpuClock(&kHz))
        return kHz * 1000.0;
    return defaultClockHz;
}

// Returns true only if newer data moved the window. Age must grow past lastAge, so calls in
// between cost no repaint and leave the user's position alone.
bool KivTraceViewModel::refreshStep() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return false;
    if (!clockRead) {
        std::uint32_t kHz = 0;
        if (IOrvTraceCallback* callback = cursor->getCallback();
            callback != nullptr && callback->GetTargetProperty("TRCFREQ", &kHz))
            traceClockHz = kHz * 1000.0;
        // Set even if the property could not be read, so the target is asked once and clockHz
        // falls back from then on.
        clockRead = true;
    }
    if (columnField.empty())
        rebuild();
    const std::uint32_t age = cursor->getAge();
    if (age <= lastAge)
        return false;
    lastAge = age;
    if (refreshOnBottom) {
        cursor->last();
        focusIndex = cursor->getIndex();
        // Stepping back one less than the page puts the last sample on the bottom row: 19 steps
        // for 20 rows.
        cursor->step(-(visibleRows - 1));
        scrollTo(*cursor);
    } else {
        cursor->first();
        scrollTo(*cursor);
        focusIndex = topIndex;
    }
    return true;
}

// Moves the page but not the focus, which may leave the screen. step returns the number of samples
// moved, positive in both directions, so 1 means success.
bool KivTraceViewModel::lineUp() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !usable(*cursor) || cursor->step(-1) != 1)
        return false;
    scrollTo(*cursor);
    return true;
}

// Scrolls only if a sample exists just below the page. With 20 rows and the top at sample 0, the
// cursor goes 20 ahead and 19 back, to 1; if it cannot get that far, the last page stays full.
bool KivTraceViewModel::lineDown() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !usable(*cursor))
        return false;
    const std::int32_t moved = cursor->step(visibleRows);
    if (moved < visibleRows) {
        // Undoes the partial move, which puts the cursor back on the top row.
        cursor->step(-moved);
        return false;
    }
    cursor->step(-(visibleRows - 1));
    scrollTo(*cursor);
    return true;
}

// Moves one row less than a page, so the old top row stays in view at the bottom.
bool KivTraceViewModel::pageUp() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !usable(*cursor))
        return false;
    const std::int32_t moved = cursor->step(-(visibleRows - 1));
    scrollTo(*cursor);
    focusIndex = topIndex;
    return moved != 0;
}

// With 20 rows, samples 0 to 99 and the top at 70, the cursor goes to 89, then to 99 where it
// stops, then back 19 to 80, so the page shows 80 to 99.
bool KivTraceViewModel::pageDown() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !usable(*cursor))
        return false;
    const std::int32_t moved = cursor->step(visibleRows - 1);
    // Forward and back again, so that a full page stays on screen near the end.
    cursor->step(visibleRows - 1);
    cursor->step(-(visibleRows - 1));
    scrollTo(*cursor);
    focusIndex = topIndex;
    return moved != 0;
}

// Takes the index that seek reports as reached, which need not be the one asked for.
bool KivTraceViewModel::thumbReleased(KivTraceIndex index) {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !usable(*cursor))
        return false;
    const KivTraceIndex reached = cursor->seek(index);
    if (reached == kivTraceIndexInvalid)
        return false;
    topIndex = focusIndex = reached;
    return true;
}

bool KivTraceViewModel::top() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !usable(*cursor))
        return false;
    cursor->first();
    scrollTo(*cursor);
    focusIndex = topIndex;
    return true;
}

bool KivTraceViewModel::bottom() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || !usable(*cursor))
        return false;
    cursor->last();
    // Read before the step back, while the cursor still stands on the last sample.
    focusIndex = cursor->getIndex();
    cursor->step(-(visibleRows - 1));
    scrollTo(*cursor);
    return true;
}

// Finds the bottom row by stepping and not by adding to topIndex, because a filter leaves holes in
// the indexes. The cursor ends on that bottom row.
bool KivTraceViewModel::focusOnScreen(KivTraceCursor& cursor) {
    if (visibleRows <= 0 || focusIndex < topIndex || cursor.seek(topIndex) == kivTraceIndexInvalid)
        return false;
    cursor.step(visibleRows - 1);
    return cursor.getIndex() >= focusIndex;
}

void KivTraceViewModel::resizeRows(std::int32_t rows) {
    // The window takes its size in its frame only after the first refresh placed the end of the trace
    // with the focus on the last sample, for the page length of its first size: without this, a frame
    // smaller than that first size would open on rows above the focus.
    KivKey<KivTraceCursor> cursor{gate_};
    // Has to be asked before setVisibleRows, since it depends on the old row count. A focus that
    // the user had scrolled out of sight stays there.
    const bool shown = cursor && usable(*cursor) && focusOnScreen(*cursor);
    setVisibleRows(rows);
    if (shown)
        ensureFocusVisible(*cursor);
}

// Scrolls no further than needed: a focus above the page becomes its top row, one below becomes
// its bottom row. With 20 rows, no filter, the top at 0 and the focus at 25, the new top is 6.
void KivTraceViewModel::ensureFocusVisible(KivTraceCursor& cursor) {
    if (focusIndex < topIndex) {
        cursor.seek(focusIndex);
        scrollTo(cursor);
        return;
    }
    cursor.seek(topIndex);
    cursor.step(visibleRows - 1);
    if (cursor.getIndex() < focusIndex) {
        cursor.seek(focusIndex);
        cursor.step(-(visibleRows - 1));
        scrollTo(cursor);
    }
}

// by must be 1 or -1, because any move other than a single sample counts as failure.
bool KivTraceViewModel::moveFocus(std::int32_t by) {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || cursor->seek(focusIndex) == kivTraceIndexInvalid || cursor->step(by) != 1)
        return false;
    focusIndex = cursor->getIndex();
    ensureFocusVisible(*cursor);
    return true;
}

// The column is remembered before anything can fail, as the column commands act on it. A negative
// row changes nothing else.
void KivTraceViewModel::click(std::int32_t row, std::int32_t column) {
    clickedColumn = column;
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || row < 0 || cursor->seek(topIndex) == kivTraceIndexInvalid)
        return;
    cursor->step(row);
    focusIndex = cursor->getIndex();
    const bool timeColumn = column >= 0 && static_cast<std::size_t>(column) < columnField.size() &&
                            timeField >= 0 && columnField[column] == timeField;
    // A click on a time stamp makes it the reference time that paint hands to the cells.
    if (timeColumn && cursor->isFieldPresent(timeField)) {
        if (timeBits <= 32)
            refTime = cursor->getFieldValue(timeField);
        else {
            // The cursor copies (bits + 7) / 8 bytes, which may be more than the 8 a reference keeps.
            std::vector<std::uint8_t> bytes((static_cast<std::uint32_t>(timeBits) + 7) / 8);
            cursor->getFieldBytes(timeField, bytes.data());
            refTime = 0;
            // The lowest byte comes first: 0x34, 0x12 followed by zeros gives 0x1234.
            for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
                refTime |= std::uint64_t{bytes[i]} << (8 * i);
        }
    }
    ensureFocusVisible(*cursor);
}

// The text is evaluated as an expression by the callback. False means that it could not be
// evaluated; true is returned even if seek then finds no sample and the position stays as it was.
bool KivTraceViewModel::goToSample(const std::string& text) {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return false;
    IOrvTraceCallback* callback = cursor->getCallback();
    std::uint32_t value = 0;
    if (callback == nullptr || !callback->EvalExpression(text.c_str(), &value))
        return false;
    const KivTraceIndex reached = cursor->seek(value);
    if (reached != kivTraceIndexInvalid)
        topIndex = focusIndex = reached;
    return true;
}

// Steps off the focused sample before searching, or a focus that matches would be found again. On
// failure the cursor returns to the unchanged focus.
bool KivTraceViewModel::find(bool forward) {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || cursor->seek(focusIndex) == kivTraceIndexInvalid)
        return false;
    if (cursor->step(forward ? 1 : -1) != 1 || !cursor->find(cursor->getIndex(), forward ? 1 : 0)) {
        cursor->seek(focusIndex);
        return false;
    }
    focusIndex = cursor->getIndex();
    ensureFocusVisible(*cursor);
    return true;
}

// Keeps the part before the first colon: "A:Trace" gives "A:*", while "Trace" and ":Trace" give
// "*".
std::string traceFocusPattern(const std::string& title) {
    const std::size_t colon = title.find(':');
    return colon == std::string::npos || colon == 0 ? std::string("*") : title.substr(0, colon) + ":*";
}

// With withSample the addresses go out even if autoCodeFocus is off; without it that flag decides.
// The sample is listed before the seek, so it is sent even when the seek fails. One sample can add
// a code, a data and an I/O address.
std::vector<KivTraceFocus> KivTraceViewModel::focusPublication(bool withSample) {
    std::vector<KivTraceFocus> sent;
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor || (!withSample && !autoCodeFocus))
        return sent;
    if (withSample)
        sent.push_back({traceFocusSample, focusIndex});
    if (cursor->seek(focusIndex) == kivTraceIndexInvalid)
        return sent;
    std::uint32_t address = 0;
    if (cursor->getCodeAddr(&address))
        sent.push_back({traceFocusCode, address});
    if (cursor->getDataAddr(&address))
        sent.push_back({traceFocusData, address});
    if (cursor->getIoAddr(&address))
        sent.push_back({traceFocusIo, address});
    return sent;
}

// traceFocus governs sample numbers, codeFocus all three address kinds. Returns true only if the
// focus was set to a sample found here.
bool KivTraceViewModel::followFocus(std::int32_t kind, std::uint32_t value) {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return false;
    if (kind == traceFocusSample) {
        if (!traceFocus)
            return false;
        const KivTraceIndex reached = cursor->seek(value);
        if (reached == kivTraceIndexInvalid)
            return false;
        focusIndex = reached;
        ensureFocusVisible(*cursor);
        return true;
    }
    if (!codeFocus || (kind != traceFocusCode && kind != traceFocusData && kind != traceFocusIo))
        return false;
    // The finders search with the cursor's search set, which they replace: the window's own conditions
    // go back afterwards, found or not, so that Find next keeps working on them.
    const KivTraceConditionSet own = cursor->searchSet();
    const std::int32_t found = kind == traceFocusCode   ? cursor->findCodeAddr(value)
                               : kind == traceFocusData ? cursor->findDataAddr(value)
                                                        : cursor->findIoAddr(value);
    // The add calls extend the set, so the finder's own condition has to go first.
    cursor->clearSearch();
    for (const KivTraceCursorCondition& condition : own.conditions) {
        const auto field = static_cast<std::uint32_t>(condition.field);
        if (condition.kind == KivTraceCursorCondition::Text)
            cursor->addSearchText(field, condition.text.c_str());
        else
            cursor->addSearchRange(field, condition.mask, condition.lo, condition.hi);
    }
    if (!found) {
        cursor->seek(focusIndex);
        return false;
    }
    // The hit is read only now, so the calls that restore the conditions must leave the cursor
    // where the finder put it.
    focusIndex = cursor->getIndex();
    ensureFocusVisible(*cursor);
    return true;
}

bool KivTraceViewModel::range(KivTraceIndex& first, KivTraceIndex& last) {
    KivKey<KivTraceCursor> cursor{gate_};
    return cursor && cursor->getRange(&first, &last);
}

std::int32_t KivTraceViewModel::scrollValue() {
    KivTraceIndex first = 0;
    KivTraceIndex last = 0;
    return range(first, last) ? traceScrollValue(topIndex, first, last) : 0;
}

// Without a range both maximum and value are 0, which leaves the scroll bar nothing to move.
std::int32_t KivTraceViewModel::scrollMaximum() {
    KivTraceIndex first = 0;
    KivTraceIndex last = 0;
    return range(first, last) ? traceScrollMaximum(first, last) : 0;
}

bool KivTraceViewModel::isActive() {
    KivKey<KivTraceCursor> cursor{gate_};
    return cursor && cursor->isActive() != 0;
}

bool KivTraceViewModel::setActive(bool on) {
    KivKey<KivTraceCursor> cursor{gate_};
    return cursor && cursor->setActive(on ? 1 : 0) != 0;
}

// The buffer belongs to the source behind the cursor, so a second key is needed, taken while the
// cursor's is held.
bool KivTraceViewModel::canClear() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return false;
    KivKey<KivTraceSrc> source{cursor->sourceGate()};
    return source && source->getOption(clearOption) != 0;
}

// Takes the keys in the same order as canClear. topIndex and focusIndex are left alone;
// refreshStep sets them once the cursor's age has grown.
bool KivTraceViewModel::clear() {
    KivKey<KivTraceCursor> cursor{gate_};
    if (!cursor)
        return false;
    KivKey<KivTraceSrc> source{cursor->sourceGate()};
    return source && source->setOption(clearOption, 0) != 0;
}

// Needs the cursor for the field count: without one each stored column is dropped, and the empty
// list makes refreshStep fall back to the default columns. The header is not built here, so
// rebuild or setColumns has to follow.
void KivTraceViewModel::loadSettings(const KivConfig& config, const std::string& object) {
    const char* name = object.c_str();
    std::int32_t count = 0;
    std::uint32_t fieldCount = 0;
    if (KivKey<KivTraceCursor> cursor{gate_})
        fieldCount = cursor->getFieldCount();
    if (config.readInt(settingsScope, name, "Column#", count) && count >= 0) {
        std::vector<std::int32_t> fields;
        std::vector<std::uint32_t> formats;
        char key[32];
        for (std::int32_t i = 0; i < std::min(count, columnLimit); ++i) {
            std::int32_t field = -1;
            std::snprintf(key, sizeof key, "Column%d", static_cast<int>(i));
            // A stored column naming no field of this record is dropped, not shown as garbage.
            if (!config.readInt(settingsScope, name, key, field) || field < 0 ||
                static_cast<std::uint32_t>(field) >= fieldCount)
                continue;
            std::uint32_t format = 0;
            std::snprintf(key, sizeof key, "ColumnFormat%d", static_cast<int>(i));
            std::int32_t stored = 0;
            if (config.readInt(settingsScope, name, key, stored))
                format = static_cast<std::uint32_t>(stored);
            // Field and format are added together, so a dropped slot cannot shift the formats: if
            // slot 1 of 0 to 2 is bad, slot 2 becomes column 1 with its own format.
            fields.push_back(field);
            formats.push_back(format);
        }
        columnField = std::move(fields);
        columnFormat = std::move(formats);
    }
    // A missing key leaves the flag at its present value.
    const auto flag = [&](const char* key, bool& value) {
        std::int32_t stored = 0;
        if (config.readInt(settingsScope, name, key, stored))
            value = stored != 0;
    };
    flag("CodeFocus", codeFocus);
    flag("TraceFocus", traceFocus);
    config.readInt(settingsScope, name, "TabWidth", tabWidth);
    flag("RefreshOnBottom", refreshOnBottom);
    flag("AutoCodeFocus", autoCodeFocus);
    // The filter always starts off; only its conditions are kept.
    filterOn = false;
    tagOn = true;
}

// Keys of earlier, longer lists are not removed: after a change from 8 columns to 5, Column5 to
// Column7 may remain, but loadSettings reads no further than "Column#".
void KivTraceViewModel::storeSettings(KivConfig& config, const std::string& object) const {
    const char* name = object.c_str();
    config.writeInt(settingsScope, name, "Column#", static_cast<std::int32_t>(columnField.size()));
    char key[32];
    for (std::size_t i = 0; i < columnField.size(); ++i) {
        std::snprintf(key, sizeof key, "Column%d", static_cast<int>(i));
        config.writeInt(settingsScope, name, key, columnField[i]);
        std::snprintf(key, sizeof key, "ColumnFormat%d", static_cast<int>(i));
        config.writeInt(settingsScope, name, key, static_cast<std::int32_t>(columnFormat[i]));
    }
    config.writeInt(settingsScope, name, "CodeFocus", codeFocus ? 1 : 0);
    config.writeInt(settingsScope, name, "TraceFocus", traceFocus ? 1 : 0);
    config.writeInt(settingsScope, name, "TabWidth", tabWidth);
    config.writeInt(settingsScope, name, "RefreshOnBottom", refreshOnBottom ? 1 : 0);
    config.writeInt(settingsScope, name, "AutoCodeFocus", autoCodeFocus ? 1 : 0);
    storeQueries(config, object);
}
