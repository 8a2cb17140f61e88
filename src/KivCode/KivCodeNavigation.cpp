/*
 * Turns scroll, key, wheel, find and focus requests into moves of a code listing window and
 * answers what text lies under a selection or the mouse. Two positions work together: the model's
 * cursor stands on the listing line of the top row, and cursorRow is the highlighted row counted
 * from there. A scroll moves the cursor first, then marks the rows for refilling and repaints, and
 * last updates the title; moving only cursorRow needs just a repaint. Searches borrow the same
 * cursor to read lines, so they must put it back on the top line or make the hit the new top. The
 * host is optional, and repaints and messages are skipped without it.
 */
#include "KivCode/KivCodeNavigation.h"

#include "KivAsm/KivAsm.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "KivCommand/KivCommandItem.h"
#include "KivExpr/KivExprItem.h"
#include "interfaces/IOrvCvrgServer.h"

namespace {

// Kind and space count as well as the number, so equal values in different address spaces do not
// match.
bool sameAddress(int hasA, const CpuAddress& a, int hasB, const CpuAddress& b) {
    return hasA == hasB && a.value == b.value && a.type == b.type && a.space == b.space;
}

// A listing line as the user reads it: the colour codes are the listing's own and take no column.
std::string plainText(const char* text) {
    std::string plain;
    for (; text != nullptr && *text != '\0'; ++text) {
        if (*text == colourCode) {
            // A colour code swallows the character after it. If the text ends right behind the
            // code, the loop must stop here, or its own increment would step past the terminator.
            if (*++text == '\0')
                break;
            continue;
        }
        plain += *text;
    }
    return plain;
}

// The code focus and coverage steps name a code address as the linear address of the default space.
CpuAddress focusAddress(std::uint32_t linear) {
    return {linear, CPU_ADDR_LINEAR, CPU_SPACE_DEFAULT};
}

} // namespace

// --- Scrolling ---------------------------------------------------------------------------------------------

void KivCodeNavigation::refill() {
    // The flag asks for the rows to be filled again, while invalidate only asks for a repaint;
    // both are needed once the cursor has moved.
    model_.redraw = 1;
    if (host_)
        host_->invalidate(false);
}

void KivCodeNavigation::scrolled() {
    model_.updateTitle();
}

// Scrolls by shifting the rows already filled and reading just the new top one. That is valid only
// if the new line leads straight to the old top line, which is tested by stepping up, down and up
// again and comparing addresses.
void KivCodeNavigation::lineUp() {
    KivCodeCursor& cursor = model_.cursor;
    CpuAddress before;
    const int hadBefore = cursor.getAddress(before);
    // Any answer but -1 means there was no line above, so the rows stay as they are.
    if (cursor.move(-1) != -1) {
        scrolled();
        return;
    }
    // Backwards the disassembly may have been read afresh: when the line above does not lead back to the
    // top line, the rows no longer follow each other and all of them are filled again.
    cursor.move(1);
    CpuAddress after;
    const int hasAfter = cursor.getAddress(after);
    // Back up after the comparison: both paths below expect the cursor on the new top line.
    cursor.move(-1);
    const int count = model_.rowCount();
    if (!sameAddress(hadBefore, before, hasAfter, after) || count == 0 ||
        static_cast<int>(model_.rows.size()) < count) {
        refill();
        scrolled();
        return;
    }
    // Dropping the last line and inserting an empty first one keeps the number of lines unchanged.
    model_.lines.pop_back();
    model_.lines.insert(model_.lines.begin(), CodeViewLine{});
    // Source and destination overlap, so the copy has to run from the end. With 20 rows, rows 0 to
    // 18 become rows 1 to 19, and row 0 is then filled from the cursor.
    std::move_backward(model_.rows.begin(), model_.rows.begin() + (count - 1), model_.rows.begin() + count);
    model_.fillRow(0);
    if (host_)
        host_->invalidate(false);
    scrolled();
}

void KivCodeNavigation::lineDown() {
    if (model_.cursor.move(1) == 1)
        refill();
    scrolled();
}

void KivCodeNavigation::pageUp() {
    // A page is one line less than the window, so one line stays in view: with 20 visible rows the
    // cursor goes up 19 lines and the old top line lands in the bottom row. A shorter move near
    // the start still refills.
    if (model_.cursor.move(1 - model_.visibleRows) != 0)
        refill();
    scrolled();
}

void KivCodeNavigation::pageDown() {
    // Near the end the cursor moves fewer lines and the rows stay until a move refills them.
    const int page = model_.visibleRows - 1;
    if (model_.cursor.move(page) == page)
        refill();
    scrolled();
}

void KivCodeNavigation::thumbPosition(std::uint32_t position) {
    // A unit of 0 counts as 1; multiplying by 0 would send each thumb position to rangeMin.
    const std::uint32_t unit = std::max<std::uint32_t>(model_.scrollUnit, 1);
    if (model_.scrollUnit < 2 || position < (model_.rangeMax - model_.rangeMin) / unit)
        model_.cursor.gotoLine(unit * position + model_.rangeMin);
    else
        model_.cursor.gotoLine(model_.rangeMax);
    refill();
    scrolled();
}

void KivCodeNavigation::firstLine() {
    model_.cursor.gotoLine(model_.rangeMin);
    model_.cursorRow = 0;
    refill();
    scrolled();
}

void KivCodeNavigation::lastLine() {
    // A range may end inside an instruction (on the odd byte of a two-byte one): an instruction listing
    // then ends on the last address where an instruction can start, not mid-instruction.
    std::uint32_t last = model_.rangeMax;
    if (model_.cursor.getMode() != KivCodeCursor::ModeSource)
        if (KivKey<KivAsm> assembler{model_.code.asmServer}) {
            const std::uint32_t alignment = assembler->instructionAlignment();
            // With alignment 2, a last address of 0x1FFF becomes 0x1FFE. The comparison keeps the
            // rounding from leaving the range at its lower end, as when the range is the single
            // address 0x1001.
            if (alignment > 1 && last - last % alignment >= model_.rangeMin)
                last -= last % alignment;
        }
    model_.cursor.gotoLine(last);
    // The last line is now the top one; going up by a window less one line puts it in the bottom
    // row, where cursorRow is set next.
    model_.cursor.move(1 - model_.visibleRows);
    model_.cursorRow = std::max(model_.visibleRows - 1, 0);
    refill();
    scrolled();
}

void KivCodeNavigation::wheel(int delta, bool middle) {
    // The middle variant turns one page per call, whatever the size of delta. Otherwise the number
    // of lines is delta divided by 120, rounded up: 30 and 120 give one line, 121 and 240 give
    // two.
    if (middle) {
        if (delta < 0)
            pageDown();
        else if (delta > 0)
            pageUp();
        return;
    }
    // A smooth wheel's small deltas still move a line each.
    if (delta < 0)
        for (int n = (-delta - 1) / 120 + 1; n > 0; --n)
            lineDown();
    else if (delta > 0)
        for (int n = (delta - 1) / 120 + 1; n > 0; --n)
            lineUp();
}

void KivCodeNavigation::key(Key key, bool control) {
    const auto invalidate = [this] {
        if (host_)
            host_->invalidate(false);
    };
    switch (key) {
    case KeyPageUp:
        pageUp();
        break;
    case KeyPageDown:
        pageDown();
        break;
    case KeyHome:
        if (control) {
            firstLine();
        } else {
            model_.cursorRow = 0;
            invalidate();
        }
        break;
    case KeyEnd:
        if (control) {
            lastLine();
        } else {
            model_.cursorRow = std::max(model_.visibleRows - 1, 0);
            invalidate();
        }
        break;
    case KeyUp:
        // The highlight travels inside the window first; the listing scrolls only when it already
        // stands on the edge row.
        if (model_.cursorRow > 0) {
            --model_.cursorRow;
            invalidate();
        } else {
            lineUp();
        }
        break;
    case KeyDown:
        if (model_.cursorRow < model_.visibleRows - 1) {
            ++model_.cursorRow;
            invalidate();
        } else {
            lineDown();
        }
        break;
    }
}

// --- Code focus --------------------------------------------------------------------------------------------

std::optional<std::uint32_t> KivCodeNavigation::focusAddressAt(int row) const {
    // Rows without an address are passed over downwards, so the answer may belong to a row below
    // the one asked for. A negative row starts at the top.
    for (int r = std::max(row, 0); r < model_.rowCount() && r < static_cast<int>(model_.rows.size()); ++r)
        if ((model_.rows[static_cast<std::size_t>(r)].flags & CodeViewRow::HasAddress) != 0)
            return model_.rows[static_cast<std::size_t>(r)].linear;
    return std::nullopt;
}

std::string KivCodeNavigation::focusPattern() const {
    const std::string& name = model_.documentName();
    // The search starts at the second character, so a leading colon does not count as the
    // separator: "abc:def" gives "abc:*", while ":abc" gives "*".
    const std::size_t colon = name.find(':', 1);
    if (colon == std::string::npos)
        return "*";
    return name.substr(0, colon) + ":*";
}

// An address already in the window only moves the highlight, even when following is off. Scrolling
// to an address out of view needs codeFocus or breakpointsOwner.
void KivCodeNavigation::codeFocusHeard(std::uintptr_t kind, std::uint32_t linear) {
    if (kind != 1)
        return;
    const int count = std::min(model_.rowCount(), static_cast<int>(model_.rows.size()));
    const auto holds = [&](int row) {
        const CodeViewRow& record = model_.rows[static_cast<std::size_t>(row)];
        return (record.flags & CodeViewRow::HasAddress) != 0 && record.linear == linear;
    };
    for (int row = 0; row < count; ++row) {
        if (!holds(row))
            continue;
        // Several adjacent rows can carry the same address; the highlight goes to the last of
        // them.
        while (row + 1 < count && holds(row + 1))
            ++row;
        model_.cursorRow = row;
        if (host_)
            host_->invalidate(false);
        return;
    }
    if (!model_.codeFocus && !breakpointsOwner)
        return;
    const int shown = model_.showAddress(focusAddress(linear), breakpointsOwner ? 2 : 0);
    // Until an address is shown while stick is set, breakpointsOwner stays on and lets further
    // notifications scroll the window.
    if (shown != 0 && model_.stick != 0)
        breakpointsOwner = false;
}

// Answers whether the text evaluated to an address; unreadable memory there is reported but still
// answers true.
bool KivCodeNavigation::showAddressText(const std::string& text, int flags, bool sayUnreadable) {
    CpuAddress address;
    KivKey<KivEval> eval{model_.evalGate};
    if (!eval || eval->evaluateAddr(text.c_str(), address) != 0) {
        eval.unlock();
        // The reason goes into the box's text as well: a caption is cut to the box's width.
        if (host_)
            host_->message(std::string(unknownAddress) + "\n" + text, unknownAddress);
        return false;
    }
    // The evaluator's key is given back before the window moves or a message opens, so it is not
    // held for the time those take.
    eval.unlock();
    model_.showAddress(address, flags);
    // The window shows "?" for code it cannot read; the user who asked for this address is told why.
    if (sayUnreadable && host_ && !readable(address))
        host_->message(cannotReadMemory + text + "!", errorCaption);
    return true;
}

bool KivCodeNavigation::readable(const CpuAddress& address) {
    std::optional<std::uint32_t> linear;
    // The universe's key ends with this statement, before the data source is used. Without a
    // linear address or a data source the address counts as unreadable.
    if (KivKey<CpuAddressUniverse> universe{model_.addrUnivGate})
        linear = universe->getLinearAddress(address);
    KivKey<KivDataSrc> source{model_.code.dataSrc};
    if (!linear || !source)
        return false;
    // As the window reads its code: what does not read shows as "; CANNOT READ MEMORY".
    std::uint8_t bytes[16] = {};
    return source->readData(*linear, 1, bytes, 0) >= 0;
}

// --- Selection ---------------------------------------------------------------------------------------------

std::string KivCodeNavigation::selectionText(int startColumn, int startRow, int endColumn, int endRow) const {
    // A selection dragged upwards or to the left is turned round, so the rest can rely on start
    // coming before end.
    if (endRow < startRow || (endRow == startRow && endColumn < startColumn)) {
        std::swap(startRow, endRow);
        std::swap(startColumn, endColumn);
    }
    endRow = std::min(endRow, model_.rowCount() - 1);
    if (startRow < 0 || endRow < startRow)
        return {};
    const auto part = [this](int row, int from, int to) {
        const std::string& text = model_.lines[static_cast<std::size_t>(row)].text;
        const auto size = static_cast<int>(text.size());
        // Clamping the end against the already clamped start keeps the length from going negative.
        // The end column is exclusive: 2 to 5 of "abcdefg" gives "cde".
        from = std::clamp(from, 0, size);
        to = std::clamp(to, from, size);
        return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    };
    if (startRow == endRow)
        return part(startRow, startColumn, endColumn);
    // The huge end column is clamped to the text's size and so means the rest of the line.
    std::string text = part(startRow, startColumn, 0x7FFFFFFF);
    for (int row = startRow + 1; row < endRow; ++row)
        text += "\n" + model_.lines[static_cast<std::size_t>(row)].text;
    text += "\n" + part(endRow, 0, endColumn);
    return text;
}

std::optional<std::pair<int, int>> KivCodeNavigation::wordAt(int row, int column) const {
    if (row < 0 || row >= model_.rowCount())
        return std::nullopt;
    const std::string& text = model_.lines[static_cast<std::size_t>(row)].text;
    if (column < 0 || column >= static_cast<int>(text.size()) ||
        !isWordCharacter(text[static_cast<std::size_t>(column)]))
        return std::nullopt;
    // The result is half open: for column 3 of "a foo b" it is 2 and 5.
    int first = column, end = column + 1;
    while (first > 0 && isWordCharacter(text[static_cast<std::size_t>(first - 1)]))
        --first;
    while (end < static_cast<int>(text.size()) && isWordCharacter(text[static_cast<std::size_t>(end)]))
        ++end;
    return std::make_pair(first, end);
}

// --- Find --------------------------------------------------------------------------------------------------

int KivCodeNavigation::coverageState() const {
    IOrvCvrgServer* coverage = model_.coverageServer ? model_.coverageServer() : nullptr;
    return coverage != nullptr ? coverage->getState() : 0;
}

bool KivCodeNavigation::canFindAgain() const {
    return (model_.cursor.getMode() == KivCodeCursor::ModeSource && !findText.empty()) ||
           coverageState() == 'E';
}

void KivCodeNavigation::findAgain(bool down, const Matcher& matches) {
    // Remembered because searchText takes its direction from this field and not from a parameter.
    findDown = down ? 1 : 0;
    // Coverage state 'E' turns the command into a step between executed and unexecuted code, and
    // 'A' makes it do nothing; other states search the text.
    const int state = coverageState();
    if (state == 'E') {
        coverageStep(down);
        return;
    }
    if (state == 'A')
        return;
    searchText(matches);
}

// False means only that the listing is not in source mode. A search without a hit answers true,
// since the user has been told.
bool KivCodeNavigation::searchText(const Matcher& matches) {
    KivCodeCursor& cursor = model_.cursor;
    if (cursor.getMode() != KivCodeCursor::ModeSource)
        return false;
    // An empty range to begin with: without a file the loop tests nothing and the search ends in
    // the message.
    std::uint32_t first = 1, last = 0;
    // Without a file there are no lines to test (the range would be the whole address space).
    if (cursor.getFile() >= 0)
        cursor.getRange(first, last);
    model_.rangeMin = first;
    model_.rangeMax = last;
    int file = -1;
    // The position is one less than the line number that gotoLine takes. Signed 64-bit values let
    // the line step below 0 or past the 32-bit limit before it is wrapped.
    const auto top = static_cast<std::int64_t>(cursor.getPosition(file)) + 1;
    const std::int64_t low = first, high = last;
    const std::int64_t step = findDown != 0 ? 1 : -1;
    std::int64_t line = top + model_.cursorRow + step;
    for (std::int64_t tested = 0; high >= low && tested < high - low + 1; ++tested, line += step) {
        if (line < low)
            line = high;
        else if (line > high)
            line = low;
        cursor.gotoLine(static_cast<std::uint32_t>(line));
        if (!matches(plainText(cursor.getLineText())))
            continue;
        if (line > top && line < top + model_.visibleRows) {
            model_.cursorRow = static_cast<int>(line - top);
            cursor.gotoLine(static_cast<std::uint32_t>(top));
        } else {
            model_.cursorRow = 0;
            model_.redraw = 1;
        }
        if (host_)
            host_->invalidate(false);
        return true;
    }
    cursor.gotoLine(static_cast<std::uint32_t>(top));
    if (host_)
        host_->message(findText, cannotFindString);
    return true;
}

void KivCodeNavigation::coverageStep(bool down) {
    const int count = std::min({model_.rowCount(), static_cast<int>(model_.rows.size()), model_.visibleRows});
    const int from = model_.cursorRow;
    if (from < 0 || from >= count)
        return;
    const auto executed = [this](int row) {
        return (model_.rows[static_cast<std::size_t>(row)].flags & CodeViewRow::Executed) != 0;
    };
    const bool cursorExecuted = executed(from);
    const int step = down ? 1 : -1;
    std::uint32_t lastPassed = down ? 0 : 0xFFFFF;
    for (int row = from + step; row >= 0 && row < count; row += step) {
        if (executed(row) != cursorExecuted) {
            // The first step across a boundary lands on the neighbouring row; otherwise the
            // highlight stops on the last row of its own run. With rows 3 to 6 executed, going
            // down from 3 stops at 6, and the next step goes to 7.
            model_.cursorRow = row == from + step ? row : row - step;
            if (host_)
                host_->invalidate(false);
            return;
        }
        const CodeViewRow& record = model_.rows[static_cast<std::size_t>(row)];
        if ((record.flags & CodeViewRow::HasAddress) != 0)
            lastPassed = record.linear;
    }
    // The run goes on beyond the window: the coverage server knows where it ends.
    IOrvCvrgServer* coverage = model_.coverageServer ? model_.coverageServer() : nullptr;
    if (coverage == nullptr)
        return;
    std::uint32_t start = 0, end = 0, target = 0;
    if (cursorExecuted) {
        // The server is asked for the range around the highlighted address, and the target is the
        // address just outside it: a range of 0x100 to 0x11F gives 0x120 downwards and 0xFF
        // upwards.
        start = end = model_.rows[static_cast<std::size_t>(from)].linear;
        if (coverage->findRange(-1, &start, &end) < 0)
            return;
        const std::uint32_t low = std::min(start, end), high = std::max(start, end);
        target = down ? high + 1 : (low == 0 ? 0 : low - 1);
    } else if (down) {
        // From unexecuted code the search covers what lies beyond the last address passed, and the
        // low end of the range found is the nearest point going down.
        start = lastPassed + 1;
        end = 0xFFFFFFFF;
        if (coverage->findRange(-1, &start, &end) < 0)
            return;
        target = std::min(start, end);
    } else {
        if (lastPassed == 0)
            return;
        start = lastPassed - 1;
        end = 0;
        if (coverage->findRange(-1, &start, &end) < 0)
            return;
        // Going up, the nearest point is the high end of the range found.
        target = std::max(start, end);
    }
    model_.showAddress(focusAddress(target), 0);
}

// --- Tip ---------------------------------------------------------------------------------------------------

std::string KivCodeNavigation::tipValue(const std::string& valueText, std::optional<std::uint32_t> number) {
    // Adds the number in the notation the value text lacks: "0x1F" becomes "=0x1F=31" and "31"
    // becomes "=31=0x1F". Text that does not start with a digit gets both, so "red" with number 2
    // becomes "=red=0x2=2".
    std::string text = "=" + valueText;
    if (!number)
        return text;
    char made[40];
    const auto value = *number;
    const bool digit = !valueText.empty() && std::isdigit(static_cast<unsigned char>(valueText[0])) != 0;
    if (digit && valueText.size() > 1 && (valueText[1] == 'x' || valueText[1] == 'X'))
        std::snprintf(made, sizeof made, "=%d", static_cast<std::int32_t>(value));
    else if (digit)
        std::snprintf(made, sizeof made, "=0x%0X", value);
    else
        std::snprintf(made, sizeof made, "=0x%0X=%d", value, static_cast<std::int32_t>(value));
    return text + made;
}

std::string KivCodeNavigation::tipText(int column, int row, const std::string* selection) const {
    const int textColumn = column - model_.prefixColumns + model_.firstColumn;
    if (textColumn < 0)
        return toggleBreakpointTip;
    if (model_.evalGate.connectedServer() == nullptr)
        return {};
    std::string expression;
    // A selection takes precedence over the word under the mouse. It was chosen on purpose, so its
    // failure is reported below, while a word that does not evaluate gives an empty tip.
    if (selection != nullptr) {
        expression = *selection;
    } else if (const auto word = wordAt(row, textColumn)) {
        expression = model_.lines[static_cast<std::size_t>(row)].text.substr(
            static_cast<std::size_t>(word->first), static_cast<std::size_t>(word->second - word->first));
    }
    if (expression.empty())
        return {};
    KivExprItem item(&model_.evalGate);
    item.expression = expression;
    std::string text;
    if (item.evaluate() == 0 && item.resultKind != EXPR_RESULT_NONE) {
        // Only plain values and pointers have a number worth repeating in the other notation;
        // other results show their value text alone.
        const bool scalar = item.resultKind == EXPR_RESULT_VALUE || item.resultKind == EXPR_RESULT_POINTER;
        text = expression + tipValue(item.valueText, scalar && item.numberValid
                                                         ? std::optional<std::uint32_t>(item.number)
                                                         : std::nullopt);
    } else if (selection != nullptr) {
        text = "Cannot evaluate " + expression;
    }
    // The tip holds 79 characters.
    if (text.size() > 79)
        text.resize(79);
    return text;
}
