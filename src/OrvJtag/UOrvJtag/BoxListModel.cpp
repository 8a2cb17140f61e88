/*
 * Lays a chain of boxes out in wrapped rows, paints it through a canvas, and maps points back to
 * box indexes. Box size and window rectangle come first: the gaps and margins follow from the box
 * size, and columns() and visibleRows() divide the window by the resulting pitches. Paint, HitTest
 * and SetFirstRow share those figures and firstRow, so a change to the pitch or margins has to
 * reach them all. Editing the boxes moves the selection but triggers no repaint.
 */
#include "BoxListModel.h"

#include <algorithm>

// The canvas is kept as a bare pointer and never deleted here, so it must stay valid until another
// one, or null, is set. With null, Paint draws nothing while the geometry still works.
void BoxListModel::SetWindow(BoxListCanvas* target, int left, int top, int w, int h) {
    canvas = target;
    x = left;
    y = top;
    width = w;
    height = h;
}

BoxListCanvas* BoxListModel::GetWindow(int* left, int* top, int* w, int* h) const {
    if (left)
        *left = x;
    if (top)
        *top = y;
    if (w)
        *w = width;
    if (h)
        *h = height;
    return canvas;
}

bool BoxListModel::SetBoxSize(int w, int h) {
    boxWidth = w;
    boxHeight = h;
    // For a box of 60 × 30 the gap is 60 / 3 + 1 = 21, the side margin 21 / 3 + 1 = 8 and the top
    // margin 30 / 3 + 1 = 11. The + 1 keeps small boxes from losing their gap altogether.
    gapWidth = w / 3 + 1;
    linkHeight = h;
    xMargin = gapWidth / 3 + 1;
    yMargin = h / 3 + 1;
    return h < 0;
}

void BoxListModel::GetBoxSize(int* w, int* h) const {
    if (w)
        *w = boxWidth;
    if (h)
        *h = boxHeight;
}

void BoxListModel::RemoveAll() {
    boxes.clear();
    selected = 0;
}

void BoxListModel::InsertBox(int index, const std::string& text, const std::string& label) {
    // An index equal to the count appends as well, so inserting "after the last box" needs no
    // special case.
    if (index < 0 || index >= GetCount()) {
        boxes.push_back({text, label});
        selected = GetCount() - 1;
        return;
    }
    boxes.insert(boxes.begin() + index, Box{text, label});
    selected = index;
}

void BoxListModel::RemoveBox(int index) {
    if (index < 0 || index >= GetCount())
        return;
    boxes.erase(boxes.begin() + index);
    // The box that moves into the gap becomes selected, or the new last box when the tail was
    // removed. An emptied list gives 0, so the selection alone does not tell whether a box exists.
    selected = std::max(0, std::min(index, GetCount() - 1));
}

void BoxListModel::Select(int index) {
    if (index >= 0 && index < GetCount())
        selected = index;
}

void BoxListModel::SetBoxText(int index, const std::string& text) {
    if (index >= 0 && index < GetCount())
        boxes[static_cast<size_t>(index)].text = text;
}

std::string BoxListModel::GetBoxText(int index) const {
    if (index < 0 || index >= GetCount())
        return {};
    return boxes[static_cast<size_t>(index)].text;
}

void BoxListModel::SetLabel(int index, const std::string& text) {
    if (index == -1)
        endLabel = text;
    else if (index >= 0 && index < GetCount())
        boxes[static_cast<size_t>(index)].label = text;
}

std::string BoxListModel::GetLabel(int index) const {
    if (index == -1)
        return endLabel;
    if (index < 0 || index >= GetCount())
        return {};
    return boxes[static_cast<size_t>(index)].label;
}

// Each column is one gap plus one box; a further gap stays free on the right for the line that
// wraps to the next row. With a 60 × 30 box and a width of 300: (300 - 16 - 21) / 81 = 3 columns.
// Before a box size is set the pitch is 0 and so is the result.
int BoxListModel::columns() const {
    int pitch = gapWidth + boxWidth;
    if (pitch <= 0)
        return 0;
    return (width - 2 * xMargin - gapWidth) / pitch;
}

int BoxListModel::visibleRows() const {
    int pitch = yMargin + boxHeight;
    return pitch > 0 ? (height - yMargin) / pitch : 0;
}

int BoxListModel::totalRows() const {
    int c = columns();
    // Rounds up, so a partly filled last row counts: 7 boxes in 3 columns make (7 + 2) / 3 = 3
    // rows.
    return c <= 0 ? 0 : (GetCount() + c - 1) / c;
}

void BoxListModel::GetRowInfo(int* first, int* visible, int* total) const {
    if (first)
        *first = firstRow;
    if (visible)
        *visible = visibleRows();
    if (total)
        *total = totalRows();
}

void BoxListModel::GetColumnInfo(int* first, int* visible, int* total) const {
    if (first)
        *first = 0;
    // Boxes wrap instead of running off to the right, so visible and total columns agree and there
    // is nothing to scroll sideways.
    if (visible)
        *visible = columns();
    if (total)
        *total = columns();
}

void BoxListModel::SetFirstRow(int, int row) {
    if (columns() <= 0)
        return;
    // Scrolling ends when the last row is the lowest visible one: 3 rows with 2 visible allow a
    // first row of 0 or 1. When everything fits, the limit is 0.
    int last = std::max(0, totalRows() - visibleRows());
    firstRow = std::clamp(row, 0, last);
}

// The point given is the tip; the base lies 4 pixels behind it, opposite to the direction of
// flight.
void BoxListModel::arrow(int px, int py, bool right) const {
    int base = right ? px - 4 : px + 4;
    canvas->triangle({px, py}, {base, py - 3}, {base, py + 3}, penColour);
}

void BoxListModel::dashes(int start, int py) const {
    for (int offset = 0; offset < 12; offset += 4)
        canvas->line({{start + offset, py}, {start + offset + 2, py}}, penColour);
}

void BoxListModel::connector(int a, int b, int c, int d, bool continues) const {
    int mid = (b + d) / 2;
    // A drop larger than one link height means the target box is in the next row. The line then
    // leaves at mid-height, runs down through the right-hand gap, back between the rows, and
    // enters from the left margin. Within a row d - b equals linkHeight and a straight line does.
    if (linkHeight < d - b) {
        int from = b + linkHeight / 2;
        int to = d - linkHeight / 2;
        canvas->line({{a, from},
                      {a + gapWidth, from},
                      {a + gapWidth, mid},
                      {c - gapWidth, mid},
                      {c - gapWidth, to},
                      {c, to}},
                     penColour);
        arrow(c, to, c - gapWidth < c);
        return;
    }
    int start = a;
    if (continues) {
        dashes(a, mid);
        start = a + 12;
    }
    canvas->line({{start, mid}, {c, mid}}, penColour);
    arrow(c, mid, start < c);
}

void BoxListModel::label(int left, int top, const std::string& text) const {
    if (!text.empty())
        canvas->text(left, top, gapWidth, linkHeight / 2, text, false, penColour, backColour);
}

void BoxListModel::Paint() {
    if (!canvas)
        return;
    canvas->fill(x, y, width, height, backColour);
    int left = x + xMargin;
    int top = y + yMargin;
    int bottomLimit = y + height - yMargin;
    int cols = columns();
    if (cols <= 0 || visibleRows() <= 0)
        return;

    // Removing boxes does not touch firstRow, so the start is capped at the box count to stay
    // within the vector.
    size_t index = std::min(boxes.size(), static_cast<size_t>(firstRow) * static_cast<size_t>(cols));
    // Boxes scrolled off above are hinted at by a dashed start, which the first drawn connector
    // alone receives.
    bool continues = index > 0;
    int px = left;
    int py = top;
    int column = 0;
    bool stopped = false;
    for (; index < boxes.size(); ++index) {
        const Box& box = boxes[index];
        int boxLeft;
        // Rows hold exactly as many boxes as hit testing and scrolling count, so a click lands on the
        // box drawn under it.
        if (column < cols) {
            connector(px, py, px + gapWidth, py + linkHeight, continues);
            label(px, py, box.label);
            boxLeft = px + gapWidth;
        } else {
            // The next row is opened only if its whole box fits. With a 60 × 30 box in a window
            // 100 high at y = 0 the limit is 89: from py = 11 the sum is 82 and the row is drawn,
            // from py = 52 it is 123 and painting stops. That gives the 2 rows visibleRows()
            // counts.
            if (py + yMargin + linkHeight + boxHeight > bottomLimit) {
                stopped = true;
                break;
            }
            // Has to run before py advances, because it needs the old row's height for its start
            // and works out the new row's middle itself.
            connector(px, py, left + gapWidth, py + yMargin + 2 * linkHeight, false);
            py += yMargin + boxHeight;
            label(left, py, box.label);
            boxLeft = left + gapWidth;
            column = 0;
        }
        bool isSelected = static_cast<int>(index) == selected;
        uint32_t pen = isSelected ? selectColour : penColour;
        bool rounded = (flags & RoundedBoxes) != 0;
        canvas->frame(boxLeft, py, boxWidth, boxHeight, rounded, pen, backColour);
        if (isSelected && (flags & DoubleSelectionFrame))
            canvas->frame(boxLeft + 1, py + 1, boxWidth - 2, boxHeight - 2, rounded, pen, backColour);
        if (!box.text.empty())
            canvas->text(boxLeft, py, boxWidth, boxHeight, box.text, true, penColour, backColour);
        px = boxLeft + boxWidth;
        ++column;
        continues = false;
    }
    if (boxes.empty())
        return;
    int middle = py + linkHeight / 2;
    int below = py + linkHeight + yMargin / 2;
    if (!stopped) {
        if (endLabel == NoLeadOut)
            return;
        canvas->line({{px, middle}, {px + gapWidth, middle}, {px + gapWidth, below}, {left, below}},
                     penColour);
        arrow(left, below, false);
        if (!endLabel.empty())
            canvas->text(left, below - linkHeight / 2, gapWidth, linkHeight / 2, endLabel, false, penColour,
                         backColour);
        return;
    }
    // The chain goes on below the visible rows.
    canvas->line({{px, middle}, {px + gapWidth, middle}, {px + gapWidth, below}, {px + 12, below}},
                 penColour);
    dashes(px, below);
}

int BoxListModel::HitTest(int px, int py, int* hit) const {
    if (hit)
        *hit = 0;
    int cx = xMargin + gapWidth;
    int rx = px - x;
    int ry = py - y;
    int pitchX = gapWidth + boxWidth;
    int pitchY = yMargin + boxHeight;
    int cols = columns();
    // Points left of or above the first box must leave here: integer division rounds towards zero
    // and would put slightly negative offsets into column or row 0.
    if (rx < cx || ry < yMargin || pitchX <= 0 || pitchY <= 0 || cols <= 0)
        return -1;
    int row = (ry - yMargin) / pitchY;
    int col = (rx - cx) / pitchX;
    // The remainder of a pitch beyond the box is gap or margin. With boxes 60 wide at a pitch of
    // 81, offset 71 falls in column 0 but past pixel 59, so it misses; offset 86 hits column 1.
    if (rx - cx > col * pitchX + boxWidth - 1 || ry - yMargin > row * pitchY + boxHeight - 1)
        return -1;
    // Right of the last column lies no box of this row.
    if (col >= cols)
        return -1;
    long index = col + static_cast<long>(cols) * (row + firstRow);
    if (index >= GetCount())
        return -1;
    if (hit)
        *hit = 1;
    return static_cast<int>(index);
}
