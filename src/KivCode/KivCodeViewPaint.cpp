// The code window's paint: the one place where the rows are brought in step with the target.

#include <algorithm>
#include <map>

#include "KivCode/KivCodeViewModel.h"
#include "interfaces/IOrvCvrgServer.h"

namespace {

// Colour values keep red in the low byte and green in the one above it, so a literal reads blue,
// green, red from left to right.
constexpr std::uint32_t red = 0x0000FF;
constexpr std::uint32_t green = 0x00FF00;

// Breakpoint attribute bits.
enum : std::uint32_t {
    BreakMonitor = 0x02,
    BreakSoftware = 0x04,
    BreakHardware = 0x08,
    BreakP = 0x10,
    BreakV = 0x40
};

// A kind not listed here, such as the 0 a fresh row starts with, gets the plain window colour, so
// its opcodes show no tint.
std::uint32_t codeKindBackground(std::uint32_t kind) {
    switch (kind) {
    case 1:
        return 0xFFC896;
    case 2:
        return 0x96C8FF;
    case 0x80:
        return 0x96FFC8;
    case 0xC0:
        return 0xC8FFC8;
    case 0xFF:
        return 0x0000FF;
    default:
        return KivCodeViewModel::windowColour;
    }
}

} // namespace

// Returns the background of the whole row and passes the one for opcode characters back through
// the reference. The cursor row wins over the instruction set tint, so both are the cursor colour
// there. The row must be a valid index into rows.
std::uint32_t KivCodeViewModel::rowBackground(int row, std::uint32_t& opcodeBackground) const {
    if (row == cursorRow) {
        opcodeBackground = cursorColour;
        return cursorColour;
    }
    const CodeViewRow& record = rows[static_cast<std::size_t>(row)];
    opcodeBackground = colorAsm && (record.flags & CodeViewRow::HasAddress) != 0
                           ? codeKindBackground(record.codeKind)
                           : windowColour;
    return windowColour;
}

// What one paint learns of the target and decides on the way, from the mode to the program counter's row.
struct KivCodeViewModel::PaintPass {
    // The mode from settleMode; 0 means this paint has just chosen it, which lets followPc act
    // even when no age has moved.
    int m = 0;
    bool running = false;
    std::uint32_t cpuAge = 0, breakAge = 0;
    std::uint32_t paintAge = 0;
    // Set when the redraw request was 2 in mixed mode; settleCursorRow then moves the cursor down
    // to the last row of its address.
    bool lastRowOfAddress = false;
    bool following = false;
    // Holds a value to use only once getPc has succeeded, which is when following is set.
    CpuAddress pc;
};

// The order matters: the mode, range and ages decide whether to follow, following decides which
// rows are filled, and the scroll bars, breakpoint list and drawing read the finished rows.
void KivCodeViewModel::paint(KivCodeDc& dc, int clientWidth) {
    ++paints_;
    // Rows may have gone since the cursor row was set, and settleMode moves the listing by it.
    // With no rows the result is 0.
    cursorRow = std::clamp(cursorRow, 0, std::max(rowCount() - 1, 0));
    PaintPass pass;
    pass.m = settleMode();
    readRange();
    readAges(pass);
    // Request 2 is a redraw with an extra wish, so the wish goes into the pass and the later steps
    // only have to test for nonzero.
    if (redraw == 2) {
        pass.lastRowOfAddress = pass.m == KivCodeCursor::ModeMixed;
        redraw = 1;
    }
    followPc(pass);
    refillAndFindPc(pass);
    settleCursorRow(pass);
    setScrollBars(clientWidth);
    const std::vector<std::pair<int, std::uint32_t>> breakpoints = noteBreakpoints();
    IOrvCvrgServer* marks = coverageMarks();
    drawRows(dc, marks, breakpoints);
    // A paint that has no rows keeps the old age, so a change of the program counter still counts
    // as new in the next paint.
    if (rowCount() >= 1)
        lastAge = pass.paintAge;
    const int separator = (prefixColumns - coverageColumn) * charWidth - charWidth / 2;
    // Drawn after the rows, whose background fills would otherwise cover it.
    dc.verticalLine(separator, 0, rowCount() * lineHeight);
    updateTitle();
}

// Returns the mode in force, or 0 when the cursor had none and this call gave it one.
int KivCodeViewModel::settleMode() {
    // The mode, settled on first use; source mode again whenever the position allows it.
    int m = cursor.getMode();
    if (m == KivCodeCursor::ModeNone) {
        if (sourceRequested)
            cursor.setMode(KivCodeCursor::ModeSource);
        // The source mode request may not have taken effect, so the mode is read again before
        // falling back to the saved view mode.
        if (cursor.getMode() == KivCodeCursor::ModeNone)
            cursor.setMode(viewMode);
        const CpuAddress origin{0, CPU_ADDR_SEGMENTED, 0};
        cursor.setReferenceAddresses(&origin, 1);
        // With no redraw pending, followPc leaves the zero origin as the reference, and
        // refillAndFindPc fills the rows only after showAddress has positioned the window at the
        // program counter.
        redraw = 0;
        m = 0;
    } else {
        if (sourceRequested && m != KivCodeCursor::ModeSource) {
            // Source mode is tried from the line under the cursor row, not from the top line. On
            // success that line is the new top, hence cursor row 0 and a refill; otherwise the
            // listing goes back by the distance that move reported.
            const int down = cursor.move(cursorRow);
            cursor.setMode(KivCodeCursor::ModeSource);
            if (cursor.getMode() == KivCodeCursor::ModeSource) {
                cursorRow = 0;
                redraw = 1;
            } else {
                cursor.move(-down);
            }
        }
        m = cursor.getMode();
    }
    return m;
}

void KivCodeViewModel::readRange() {
    rangeMin = 0;
    rangeMax = 100;
    cursor.getRange(rangeMin, rangeMax);
    // Large ranges are scaled down for the scroll bar: a span of 0x1000000 gives a unit of 1024
    // and a maximum of 16384. setScrollBars divides the position by the same unit.
    scrollUnit = rangeMax - rangeMin > 0xFFFFFF ? 1024 : 1;
}

void KivCodeViewModel::readAges(PaintPass& pass) {
    if (KivKey<KivLoCpu> cpu{cpuGate})
        pass.running = cpu->isRunning();
    // Without the state server both ages equal lastAge, so the program counter does not look
    // changed and only a newly settled mode can start following.
    pass.cpuAge = lastAge;
    pass.breakAge = lastAge;
    if (KivKey<KivState> state{stateGate}) {
        pass.cpuAge = state->getAge(KivState::PC_STATE);
        pass.breakAge = state->getAge(KivState::SETUP_STATE);
    }
    pass.paintAge = std::max({pass.cpuAge, pass.breakAge, cursor.getAge()});
}

void KivCodeViewModel::followPc(PaintPass& pass) {
    // Follows only a stopped target, and only when its state is newer than the last paint or the
    // mode was settled just now, so a user who scrolled away is not pulled back by every repaint.
    if (!pass.running && followPC && (pass.cpuAge > lastAge || pass.m == 0)) {
        KivKey<KivLoCpu> cpu{cpuGate};
        if (cpu && cpu->getPc(pass.pc)) {
            if (redraw != 0) {
                CpuAddress references[2] = {pass.pc, pass.pc};
                int count = 1;
                // The start of the segment becomes a second reference: 0x12340056 also gives
                // 0x12340000. At offset 0 both would be the same address, so one is enough.
                if (pass.pc.type == CPU_ADDR_SEGMENTED && (pass.pc.value & 0xFFFF) != 0) {
                    references[1].value &= 0xFFFF0000u;
                    count = 2;
                }
                cursor.setReferenceAddresses(references, count);
            }
            pass.following = true;
        }
    }
}

// Brings the rows up to date and sets pcRow. When following, an address already among the rows
// only moves the cursor row, while one outside them makes showAddress reposition the window.
void KivCodeViewModel::refillAndFindPc(PaintPass& pass) {
    bool& following = pass.following;
    const bool refilled = redraw != 0;
    int found = -1;
    bool searched = false;
    if (refilled) {
        if (following) {
            // Searches the old rows, before the refill, to learn whether the window must be
            // repositioned. Once showAddress has done that, following is dropped so that the end
            // of this method does not overwrite the cursor row.
            found = findPcRow();
            if (found == -1) {
                showAddress(pass.pc, 1);
                following = false;
            }
        }
        fillRows();
    }
    // A refill can shift the rows, so a hit in the old rows is looked up again.
    if (following) {
        found = findPcRow();
        searched = true;
    }
    if (found == -1) {
        if (following && !refilled) {
            if (showAddress(pass.pc, 1) != 0) {
                // Marks the rows as changed, so that settleCursorRow still checks the cursor row
                // against them.
                redraw = 1;
                fillRows();
            } else {
                following = false;
            }
        }
        // While the target runs nothing is searched, so pcRow ends as -1 and drawRow draws no
        // arrow.
        if (!pass.running) {
            found = findPcRow();
            searched = true;
        }
    }
    pcRow = searched || refilled ? found : -1;
    if (following)
        cursorRow = std::max(pcRow, 0);
}

void KivCodeViewModel::settleCursorRow(const PaintPass& pass) {
    // The pending request is used up here, after the refill, whose row count may be smaller than
    // before.
    if (redraw != 0) {
        redraw = 0;
        cursorRow = std::clamp(cursorRow, 0, std::max(rowCount() - 1, 0));
        if (pass.lastRowOfAddress && rowCount() > 0 &&
            (rows[static_cast<std::size_t>(cursorRow)].flags & CodeViewRow::HasAddress) != 0) {
            // Rows 3, 4 and 5 at address 0x100 followed by row 6 at 0x102 move the cursor from row
            // 3 to row 5.
            while (cursorRow + 1 < rowCount() &&
                   (rows[static_cast<std::size_t>(cursorRow + 1)].flags & CodeViewRow::HasAddress) != 0 &&
                   rows[static_cast<std::size_t>(cursorRow + 1)].linear ==
                       rows[static_cast<std::size_t>(cursorRow)].linear)
                ++cursorRow;
        }
    }
}

void KivCodeViewModel::setScrollBars(int clientWidth) {
    int position = 0;
    scroll.verticalMax = (rangeMax - rangeMin) / scrollUnit;
    scroll.verticalPage = static_cast<std::uint32_t>(visibleRows);
    scroll.verticalPosition = cursor.getPosition(position) / scrollUnit;
    std::size_t longest = 0;
    // Widths are counted in characters, and the maximum stays at 132 or more so that short lines
    // do not shrink the scroll range.
    for (const CodeViewLine& line : lines)
        longest = std::max(longest, line.text.size());
    scroll.horizontalMax = std::max(prefixColumns + static_cast<int>(longest), 132);
    scroll.horizontalPage = charWidth > 0 ? clientWidth / charWidth : 0;
}

std::vector<std::pair<int, std::uint32_t>> KivCodeViewModel::noteBreakpoints() {
    // Only the last row of an address carries its breakpoint marker.
    std::vector<std::pair<int, std::uint32_t>> breakpoints;
    if (KivKey<KivLoDrm> drm{drmGate}; drm && drm->userList != nullptr) {
        std::map<std::uint32_t, std::size_t> noted;
        for (int row = 0; row < rowCount(); ++row) {
            const CodeViewRow& record = rows[static_cast<std::size_t>(row)];
            if ((record.flags & CodeViewRow::HasAddress) == 0)
                continue;
            const std::uint32_t attribute = drm->userList->find(record.linear) & 0xFF;
            if (attribute == 0)
                continue;
            // The map leads from an address to its entry in the list, so a later row replaces an
            // earlier one: rows 4 and 5 at 0x200 leave one entry, for row 5.
            if (const auto at = noted.find(record.linear); at != noted.end()) {
                breakpoints[at->second] = {row, attribute};
            } else {
                noted[record.linear] = breakpoints.size();
                breakpoints.emplace_back(row, attribute);
            }
        }
    }
    return breakpoints;
}

// Sets coverageColumn to -1 without a target, 0 for a target without coverage and 1 with it. The
// server is returned only in state 'E'; otherwise drawRow gets null and draws no cells.
IOrvCvrgServer* KivCodeViewModel::coverageMarks() {
    IOrvCvrgServer* marks = nullptr;
    if (!coverageServer) {
        coverageColumn = -1;
    } else if (IOrvCvrgServer* coverage = coverageServer ? coverageServer() : nullptr; coverage == nullptr) {
        coverageColumn = 0;
    } else {
        if (coverageColumn < 0)
            ++prefixColumns;
        coverageColumn = 1;
        if (coverage->getState() == 'E')
            marks = coverage;
    }
    return marks;
}

void KivCodeViewModel::drawRows(KivCodeDc& dc, IOrvCvrgServer* marks,
                                const std::vector<std::pair<int, std::uint32_t>>& breakpoints) {
    const int bandRight = std::max(scroll.horizontalMax, 400) * charWidth;
    // Carried by reference from row to row, so a row without an address repeats the state of the
    // last drawn row that had one.
    int coverageState = -1;
    for (int row = 0; row < rowCount(); ++row) {
        const KivCodeRect band{0, row * lineHeight, bandRight, (row + 1) * lineHeight};
        if (dc.rectVisible(band))
            drawRow(dc, row, bandRight, marks, coverageState, breakpoints);
    }
}

// Paints from back to front: the prefix background, the coverage cell, the breakpoint mark, the
// arrow, then the text.
void KivCodeViewModel::drawRow(KivCodeDc& dc, int row, int bandRight, IOrvCvrgServer* marks,
                               int& coverageState,
                               const std::vector<std::pair<int, std::uint32_t>>& breakpoints) {
    const CodeViewRow& record = rows[static_cast<std::size_t>(row)];
    const CodeViewLine& line = lines[static_cast<std::size_t>(row)];
    const bool hasAddress = (record.flags & CodeViewRow::HasAddress) != 0;
    RowBand band;
    band.top = row * lineHeight;
    band.bottom = band.top + lineHeight;

    if (marks != nullptr && hasAddress) {
        // One address is asked for by default. In source mode a line reaches up to the next row's
        // address: 0x100 followed by 0x108 asks for 0x100 to 0x107.
        std::uint32_t end = record.linear;
        if (cursor.getMode() == KivCodeCursor::ModeSource && row + 1 < rowCount() &&
            (rows[static_cast<std::size_t>(row + 1)].flags & CodeViewRow::HasAddress) != 0)
            end = rows[static_cast<std::size_t>(row + 1)].linear - 1;
        coverageState = marks->holeCount(record.linear, end);
    }

    band.opcodeBackground = windowColour;
    band.background = rowBackground(row, band.opcodeBackground);
    dc.fillRect({0, band.top, prefixColumns * charWidth, band.bottom}, band.background);

    if (marks != nullptr && !line.text.empty()) {
        // The result is stored in the row itself, not just drawn. Negative means not executed,
        // zero fully executed, and positive executed with holes.
        rows[static_cast<std::size_t>(row)].flags =
            static_cast<std::uint8_t>(coverageState >= 0 ? record.flags | CodeViewRow::Executed
                                                         : record.flags & ~CodeViewRow::Executed);
        // Bit 1 of the options shows executed rows, bit 2 the others, and bit 4 limits both to
        // rows with an address. The default 3 marks both kinds, and 5 only executed rows with an
        // address.
        const bool wanted = (coverageState >= 0 ? (cvrgOpt & 1) != 0 : (cvrgOpt & 2) != 0) &&
                            ((cvrgOpt & 4) == 0 || hasAddress);
        if (wanted)
            drawCoverageCell(dc, band, coverageState);
    }

    // Centres a square one character wide in the row: height 10 and width 6 leave 2 pixels above.
    const int boxTop = band.top + (lineHeight - charWidth) / 2;
    const auto marked =
        std::find_if(breakpoints.begin(), breakpoints.end(),
                     [row](const std::pair<int, std::uint32_t>& noted) { return noted.first == row; });
    if (marked != breakpoints.end())
        drawBreakpointMark(dc, band, boxTop, marked->second);
    if (row == pcRow)
        dc.triangle({charWidth / 2, boxTop, charWidth / 2 + charWidth, boxTop + charWidth}, green);
    drawTextRuns(dc, band, line, bandRight);
}

void KivCodeViewModel::drawCoverageCell(KivCodeDc& dc, const RowBand& band, int coverageState) const {
    const int top = band.top, bottom = band.bottom;
    const int left = (prefixColumns - 2) * charWidth + charWidth / 2 - 1;
    const KivCodeRect cell{left, top, left + charWidth, bottom};
    if (coverageState < 0) {
        dc.fillRect(cell, red);
    } else {
        dc.fillRect(cell, green);
        // A partly executed row is green with its left half red; at an odd width the red half
        // takes the extra pixel.
        if (coverageState > 0)
            dc.fillRect({left, top, left + charWidth - charWidth / 2, bottom}, red);
    }
}

void KivCodeViewModel::drawBreakpointMark(KivCodeDc& dc, const RowBand& band, int boxTop,
                                          std::uint32_t attribute) const {
    const int left = 6 * (charWidth / 2) + 1;
    const KivCodeRect box{left, boxTop, left + charWidth, boxTop + charWidth};
    // Attribute 0x0A gives a triangle with the letters "MH", and 0x04 an ellipse with "S". Without
    // a software or hardware bit the shape stands alone.
    if ((attribute & (BreakMonitor | BreakP | BreakV)) != 0)
        dc.triangle(box, red);
    else
        dc.ellipse(box, red);
    if ((attribute & (BreakSoftware | BreakHardware)) != 0) {
        std::string letters;
        if ((attribute & BreakV) != 0)
            letters = "V";
        else if ((attribute & BreakP) != 0)
            letters = "P";
        else if ((attribute & BreakMonitor) != 0)
            letters = "M";
        letters += (attribute & BreakHardware) != 0 ? "H" : "S";
        dc.text({charWidth / 2, band.top, 3 * charWidth - 1, band.bottom}, letters, red, band.background,
                true);
    }
}

// Draws each stretch of equal attributes with one call. It needs an attribute for every character,
// each below colourCount, and a fixed character width, since x advances by count times charWidth.
void KivCodeViewModel::drawTextRuns(KivCodeDc& dc, const RowBand& band, const CodeViewLine& line,
                                    int bandRight) const {
    const int top = band.top, bottom = band.bottom;
    int x = prefixColumns * charWidth;
    for (std::size_t start = 0; start < line.text.size();) {
        std::size_t end = start + 1;
        while (end < line.text.size() && line.attributes[end] == line.attributes[start])
            ++end;
        const std::uint8_t attribute = line.attributes[start];
        const std::uint32_t runBackground =
            attribute == ColourOpcodes ? band.opcodeBackground : band.background;
        const int width = static_cast<int>(end - start) * charWidth;
        dc.text({x, top, x + width, bottom}, std::string_view(line.text).substr(start, end - start),
                colours[attribute], runBackground, false);
        x += width;
        start = end;
    }
    // Clears what is left of an older, longer line; for an empty line this fills the whole text
    // area.
    if (x < bandRight)
        dc.fillRect({x, top, bandRight, bottom}, band.background);
}
