#pragma once
// The rubber-band selection of character cells in the text windows: a grid of fixed-size cells, an anchor
// cell where the drag began and the cell under the pointer, drawn by inverting the cells between them in
// reading order. Inverting the same cells twice restores them, so the band is grown and shrunk by
// inverting only the difference.

#include "ui/Dc.h"

#include <string>

namespace ui {

class TextCellSelection {
public:
    void setGrid(int originX, int originY, int rightX, int bottomY, int cellWidth, int cellHeight);
    void setAnchor(int x, int y);
    void extendTo(Dc& dc, int x, int y);
    void show(Dc& dc, bool on);
    // Ends the drag; with a text the selection is kept as finished.
    void setText(const char* text);
    bool isDragging() const { return dragging; }
    bool hasSelection() const { return hasText; }
    const char* getTextPtr() const { return selectedText.c_str(); }
    void clear() { hasText = false; }
    void getRange(int& outStartColumn, int& outStartRow, int& outEndColumn, int& outEndRow) const;
    bool containsPoint(int x, int y) const;
    bool isDrawn() const { return drawn; }

private:
    int columnAt(int x) const;
    int rowAt(int y) const;
    void drawRange(Dc& dc, int fromColumn, int fromRow, int toColumn, int toRow) const;

    int originX = 0, originY = 0, rightX = 0, bottomY = 0, cellWidth = 1, cellHeight = 1;
    int anchorColumn = 0, anchorRow = 0;
    int pointerColumn = 0, pointerRow = 0;
    int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
    bool drawn = false;
    bool dragging = false;
    bool hasText = false;
    std::string selectedText;
};

} // namespace ui
