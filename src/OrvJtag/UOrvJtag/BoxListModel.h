#pragma once
// The JTAG chain drawn as row-wrapped boxes joined by arrows, from "TDI" in to "TDO" out: the boxes,
// their geometry, scrolling and hit testing, and painting onto an abstract canvas so that the arithmetic
// is the same with or without a window.

#include <cstdint>
#include <string>
#include <vector>

// What painting needs of a surface. Colours are 0x00BBGGRR.
class BoxListCanvas {
public:
    struct Point {
        int x, y;
    };
    virtual ~BoxListCanvas() = default;
    virtual void fill(int x, int y, int width, int height, uint32_t colour) = 0;
    // A rectangle outline, or a filled rounded rectangle (corner ellipses 10 × 10) in the fill colour.
    virtual void frame(int x, int y, int width, int height, bool rounded, uint32_t pen,
                       uint32_t fillColour) = 0;
    virtual void line(const std::vector<Point>& points, uint32_t pen) = 0;
    virtual void triangle(Point a, Point b, Point c, uint32_t colour) = 0;
    // Text 3 pixels inside the rectangle: centred lines for a box, one bottom-left line for a label.
    virtual void text(int x, int y, int width, int height, const std::string& text, bool centred,
                      uint32_t colour, uint32_t background) = 0;
};

class BoxListModel {
public:
    static constexpr uint32_t RoundedBoxes = 0x1000;
    static constexpr uint32_t DoubleSelectionFrame = 0x2000;
    static constexpr const char* NoLeadOut = "-none-";

    void SetFlags(uint32_t value) { flags = value; }
    uint32_t GetFlags() const { return flags; }
    void SetWindow(BoxListCanvas* target, int left, int top, int w, int h);
    BoxListCanvas* GetWindow(int* left, int* top, int* w, int* h) const;
    void SetBackColor(uint32_t c) { backColour = c; }
    uint32_t GetBackColor() const { return backColour; }
    // Derives the arrow gap and the margins; true when the height is negative.
    bool SetBoxSize(int width, int height);
    void GetBoxSize(int* width, int* height) const;
    void SetBoxColor(uint32_t c) { boxColour = c; }
    uint32_t GetBoxColor() const { return boxColour; }
    void SetPenColor(uint32_t c) { penColour = c; }
    uint32_t GetPenColor() const { return penColour; }
    void SetSelectColor(uint32_t c) { selectColour = c; }
    uint32_t GetSelectColor() const { return selectColour; }

    int GetCount() const { return static_cast<int>(boxes.size()); }
    bool IsEmpty() const { return boxes.empty(); }
    void RemoveAll();
    // -1 appends and selects the new last box; otherwise inserts before index and selects it.
    void InsertBox(int index, const std::string& text, const std::string& label);
    void RemoveBox(int index);
    void Select(int index);
    int GetSelected() const { return selected; }
    void SetBoxText(int index, const std::string& text);
    std::string GetBoxText(int index) const;
    // Index -1 is the label at the chain's lead-out.
    void SetLabel(int index, const std::string& text);
    std::string GetLabel(int index) const;

    int columns() const;
    void GetRowInfo(int* first, int* visible, int* total) const;
    void GetColumnInfo(int* first, int* visible, int* total) const;
    void SetFirstRow(int column, int row);
    void Paint();
    // The index of the box under the point, or -1; hit is set to 1 on a hit.
    int HitTest(int px, int py, int* hit) const;

    int gap() const { return gapWidth; }
    int marginX() const { return xMargin; }
    int marginY() const { return yMargin; }

private:
    struct Box {
        std::string text;
        std::string label;
    };
    std::vector<Box> boxes;
    std::string endLabel;
    int selected = 0;
    BoxListCanvas* canvas = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    uint32_t backColour = 0;
    int boxWidth = 0, boxHeight = 0;
    int gapWidth = 0, linkHeight = 0, xMargin = 0, yMargin = 0;
    int firstRow = 0;
    uint32_t boxColour = 0x7E7E7E;
    uint32_t penColour = 0;
    uint32_t selectColour = 0xFF0000;
    uint32_t flags = 0;

    int visibleRows() const;
    int totalRows() const;
    void arrow(int px, int py, bool right) const;
    void dashes(int start, int py) const;
    void connector(int a, int b, int c, int d, bool continues) const;
    void label(int left, int top, const std::string& text) const;
};
