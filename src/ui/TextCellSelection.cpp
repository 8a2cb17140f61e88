/*
 * Tracks a dragged selection of character cells and keeps its band on screen by inverting pixels.
 * setGrid comes first, setAnchor starts a drag, extendTo moves its end and setText finishes it,
 * while show removes the band or puts it back. The drawn flag must match what is on screen, since
 * one inversion too many or too few leaves the wrong cells highlighted.
 */
#include "ui/TextCellSelection.h"

#include <algorithm>
#include <utility>

namespace ui {

namespace {

// Reading order: rows first, then columns.
bool before(int column, int row, int otherColumn, int otherRow) {
    return row < otherRow || (row == otherRow && column < otherColumn);
}

} // namespace

// Forgets the band without erasing it. Cell sizes are raised to at least 1 because they are used
// as divisors.
void TextCellSelection::setGrid(int x, int y, int right, int bottom, int width, int height) {
    originX = x;
    originY = y;
    rightX = right;
    bottomY = bottom;
    cellWidth = width > 0 ? width : 1;
    cellHeight = height > 0 ? height : 1;
    drawn = false;
    dragging = false;
    hasText = false;
}

// Points left of the grid count as column 0, but there is no upper limit. With originX 10 and
// cellWidth 8, x 30 gives (30 - 10) / 8 = 2.
int TextCellSelection::columnAt(int x) const {
    const int column = (x - originX) / cellWidth;
    return column < 0 ? 0 : column;
}

int TextCellSelection::rowAt(int y) const {
    const int row = (y - originY) / cellHeight;
    return row < 0 ? 0 : row;
}

void TextCellSelection::setAnchor(int x, int y) {
    anchorColumn = columnAt(x);
    anchorRow = rowAt(y);
    pointerColumn = startColumn = endColumn = anchorColumn;
    pointerRow = startRow = endRow = anchorRow;
    dragging = true;
}

void TextCellSelection::extendTo(Dc& dc, int x, int y) {
    pointerColumn = columnAt(x);
    pointerRow = rowAt(y);
    // Relies on the band up to the old end being on screen. When the end moves from column 5 to 8
    // in one row, columns 5 to 7 are inverted.
    drawRange(dc, endColumn, endRow, pointerColumn, pointerRow);
    endColumn = pointerColumn;
    endRow = pointerRow;
    drawn = true;
}

void TextCellSelection::show(Dc& dc, bool on) {
    if (on && !drawn) {
        startColumn = anchorColumn;
        startRow = anchorRow;
        endColumn = pointerColumn;
        endRow = pointerRow;
        drawRange(dc, startColumn, startRow, endColumn, endRow);
        drawn = true;
    } else if (!on && drawn) {
        drawRange(dc, startColumn, startRow, endColumn, endRow);
        drawn = false;
    }
}

// A null text ends the drag but leaves an earlier finished selection as it was.
void TextCellSelection::setText(const char* text) {
    dragging = false;
    if (text != nullptr) {
        selectedText = text;
        hasText = true;
    }
}

void TextCellSelection::getRange(int& outStartColumn, int& outStartRow, int& outEndColumn,
                                 int& outEndRow) const {
    if (before(startColumn, startRow, endColumn, endRow)) {
        outStartColumn = startColumn;
        outStartRow = startRow;
        outEndColumn = endColumn;
        outEndRow = endRow;
    } else {
        outStartColumn = endColumn;
        outStartRow = endRow;
        outEndColumn = startColumn;
        outEndRow = startRow;
    }
}

// Only a finished selection within one row can contain a point; the right and bottom edges lie
// outside it.
bool TextCellSelection::containsPoint(int x, int y) const {
    if (!hasText || startRow != endRow)
        return false;
    const int left = originX + std::min(startColumn, endColumn) * cellWidth;
    const int right = originX + std::max(startColumn, endColumn) * cellWidth;
    const int top = originY + startRow * cellHeight;
    return x >= left && x < right && y >= top && y < top + cellHeight;
}

// The later end is exclusive. From column 5, row 1 to column 2, row 3, this inverts row 1 from
// column 5 to rightX, all of row 2, and columns 0 and 1 of row 3.
void TextCellSelection::drawRange(Dc& dc, int fromColumn, int fromRow, int toColumn, int toRow) const {
    if (before(toColumn, toRow, fromColumn, fromRow)) {
        std::swap(fromColumn, toColumn);
        std::swap(fromRow, toRow);
    }
    dc.painter().save();
    const auto x = [this](int column) { return originX + column * cellWidth; };
    const auto y = [this](int row) { return originY + row * cellHeight; };
    const int firstRight = fromRow == toRow ? x(toColumn) : rightX;
    if (firstRight > x(fromColumn))
        dc.invertRect(QRect(QPoint(x(fromColumn), y(fromRow)), QPoint(firstRight - 1, y(fromRow + 1) - 1)));
    for (int row = fromRow + 1; row < toRow; ++row)
        dc.invertRect(QRect(QPoint(originX, y(row)), QPoint(rightX - 1, y(row + 1) - 1)));
    if (fromRow != toRow && x(toColumn) > originX)
        dc.invertRect(QRect(QPoint(originX, y(toRow)), QPoint(x(toColumn) - 1, y(toRow + 1) - 1)));
    dc.painter().restore();
}

} // namespace ui
