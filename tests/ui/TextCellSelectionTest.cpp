/*
 * Checks mouse selection over a grid of character cells by painting into a small image and reading
 * the pixels back. A test sets an anchor, extends the selection to further points, which inverts
 * the cells in between, and ends the drag with setText. Afterwards the selection can be asked for
 * its range, its text and whether a point lies in it. Points are pixels, and the grid turns them
 * into cells.
 */
#include "ui/TextCellSelection.h"

#include <QImage>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A grid of 10 x 10 cells of 10 pixels from (10, 10) to (110, 110) over a white picture.
class TextCellSelectionTest : public testing::Test {
protected:
    TextCellSelectionTest() : image(120, 120, QImage::Format_RGB32) {
        image.fill(Qt::white);
        selection.setGrid(10, 10, 110, 110, 10, 10);
    }
    // Samples the centre pixel of the cell, where inverted white is black. Cell (2, 0), for
    // example, is read at (35, 15).
    bool inverted(int column, int row) const {
        return image.pixel(10 + column * 10 + 5, 10 + row * 10 + 5) == qRgb(0, 0, 0);
    }
    // The cells that are inverted, row by row, as '#' and '.'.
    std::string picture(int rows) const {
        std::string text;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < 10; ++column)
                text += inverted(column, row) ? '#' : '.';
            text += '\n';
        }
        return text;
    }
    QImage image;
    ui::TextCellSelection selection;
};

TEST_F(TextCellSelectionTest, DragInvertsTheCellsInReadingOrderAndOnlyTheDifference) {
    selection.setAnchor(35, 15); // cell (2, 0)
    EXPECT_TRUE(selection.isDragging());
    {
        // The Dc lives only for this block, so drawing has ended before picture reads the image.
        ui::Dc dc(&image);
        selection.extendTo(dc, 55, 35); // cell (4, 2)
    }
    // The range runs like text from (2, 0) up to but not including (4, 2): row 0 from column 2,
    // all of row 1, and columns 0 to 3 of row 2.
    EXPECT_EQ(picture(4), "..########\n"
                          "##########\n"
                          "####......\n"
                          "..........\n");
    {
        ui::Dc dc(&image);
        selection.extendTo(dc, 5, 5); // left of and above the grid: cell (0, 0), before the anchor
    }
    EXPECT_EQ(picture(3), "##........\n"
                          "..........\n"
                          "..........\n");
    int c0, r0, c1, r1;
    // The ends come back in reading order although the drag went backwards, so the anchor (2, 0)
    // is now the excluded end.
    selection.getRange(c0, r0, c1, r1);
    EXPECT_EQ((std::vector<int>{c0, r0, c1, r1}), (std::vector<int>{0, 0, 2, 0}));

    selection.setText("ab");
    EXPECT_FALSE(selection.isDragging());
    EXPECT_TRUE(selection.hasSelection());
    EXPECT_STREQ(selection.getTextPtr(), "ab");
    EXPECT_TRUE(selection.containsPoint(15, 15));
    // x = 30 falls in column (30 - 10) / 10 = 2, which is the end column.
    EXPECT_FALSE(selection.containsPoint(30, 15)); // the end column is not part of it
    EXPECT_FALSE(selection.containsPoint(15, 25));
    selection.clear();
    EXPECT_FALSE(selection.containsPoint(15, 15));
}

TEST_F(TextCellSelectionTest, ShowDrawsOnceAndHideErases) {
    selection.setAnchor(10, 10);
    {
        ui::Dc dc(&image);
        selection.extendTo(dc, 40, 10);
        selection.show(dc, false);
    }
    EXPECT_EQ(picture(1), "..........\n");
    {
        ui::Dc dc(&image);
        selection.show(dc, true);
        // Inverting twice would restore the white, so a second show must leave the cells alone for
        // the picture to stay "###".
        selection.show(dc, true);
    }
    EXPECT_EQ(picture(1), "###.......\n");
    {
        ui::Dc dc(&image);
        selection.show(dc, false);
    }
    EXPECT_EQ(picture(1), "..........\n");
}

TEST_F(TextCellSelectionTest, ASelectionOverTwoRowsContainsNoPoint) {
    selection.setAnchor(15, 15);
    {
        ui::Dc dc(&image);
        // Cell (3, 1), one row below the anchor at (0, 0). Both points tested below lie on
        // highlighted cells, and still neither counts as contained.
        selection.extendTo(dc, 45, 25);
    }
    selection.setText("two rows");
    EXPECT_FALSE(selection.containsPoint(15, 15));
    EXPECT_FALSE(selection.containsPoint(15, 25));
}

} // namespace
