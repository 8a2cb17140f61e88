/*
 * Tests a list view that holds at most 100 real items and maps them onto any number of logical
 * rows. At rest the items are a window of consecutive rows, where item i shows row firstLogical()
 * + i; while the thumb is dragged they are spread over the whole range. The tests move the view
 * through its scroll bar or onScroll and read the mapping back with logicalOf.
 */
#include "ui/parts/KivListView.h"
#include "ui/Responder.h"

#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

std::vector<int> shown(const KivListView& view) {
    std::vector<int> rows;
    for (int i = 0; i < view.itemCount(); ++i)
        rows.push_back(view.logicalOf(i));
    return rows;
}

} // namespace

TEST(KivListViewTest, HoldsAtMostAHundredItemsOverAnyNumberOfRows) {
    KivListView view;
    view.resize(400, 300);
    view.show();
    EXPECT_EQ(view.itemCount(), 100);
    EXPECT_EQ(view.logicalCount(), 100);
    EXPECT_EQ(view.headerItem()->text(0), QStringLiteral("TStamp"));
    EXPECT_EQ(view.topLevelItem(7)->text(0), QStringLiteral("User-owned \tTAB\tentry #7"));

    view.setLogicalCount(300);
    EXPECT_EQ(view.itemCount(), 100);
    QScrollBar* bar = view.verticalScrollBar();
    // Stops once the window has reached rows 200 to 299, the last 100 of 300. The limit of 100
    // steps ends the loop if the view gets stuck, and the checks below then fail.
    for (int i = 0; i < 100 && view.logicalOf(0) < 200; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const std::vector<int> rows = shown(view);
    EXPECT_EQ(rows.front(), 200);
    EXPECT_EQ(rows.back(), 299);
    EXPECT_EQ(view.topIndex() + view.perPage(), 100); // the last page of items is in view

    for (int i = 0; i < 100 && view.logicalOf(view.topIndex()) > 0; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(view.logicalOf(view.topIndex()), 0);

    view.setLogicalCount(0);
    EXPECT_EQ(view.itemCount(), 0);
    EXPECT_EQ(view.firstLogical(), 0);
}

TEST(KivListViewTest, LineStepsShiftTheWindowOfItemsAtItsEdge) {
    KivListView view;
    view.resize(400, 300);
    view.show();
    view.setLogicalCount(1000);
    QScrollBar* bar = view.verticalScrollBar();
    // At the top the first line down scrolls the items, as long as the logical top lags the proportion.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int top = view.topIndex();
    const int first = view.firstLogical();
    EXPECT_EQ(first + top, 1);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(view.firstLogical() + view.topIndex(), 0);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(view.firstLogical() + view.topIndex(), 0); // nothing above the first row
}

TEST(KivListViewTest, ThumbTrackingSpreadsTheItemsAndTheEndLandsOnTheLastRows) {
    KivListView view;
    view.resize(400, 300);
    view.show();
    view.setLogicalCount(1000);
    EXPECT_FALSE(view.onScroll(KivListView::ThumbTrack, 50));
    // With 1000 rows over 100 items, item 10 stands for row 10 * 1000 / 100 = 100. The last item
    // gives 999 and not 990, so the last row is among those shown.
    EXPECT_EQ(view.logicalOf(10), 100);
    EXPECT_EQ(view.logicalOf(99), 999);
    view.grab();
    EXPECT_TRUE(view.drawnTexts().begin()->second.endsWith(QStringLiteral(":")));
    view.onScroll(KivListView::EndScroll);
    // The end of the drag returns to consecutive rows: position 50 of 100 is row 500, less the 50
    // items above it, so the window starts at 450.
    EXPECT_EQ(view.firstLogical(), 1000 * 50 / 100 - 50);
    EXPECT_EQ(view.logicalOf(0), 450);

    view.onScroll(KivListView::ThumbTrack, 100 - view.perPage());
    view.onScroll(KivListView::EndScroll);
    // 1000 rows less 100 items: the window stops where its last item is the last row.
    EXPECT_EQ(view.firstLogical(), 900);
    view.grab();
    EXPECT_TRUE(view.drawnTexts().begin()->second.contains(QStringLiteral("Owner-drawn item #")));
}

TEST(KivListViewTest, RightClickAndTestCommands) {
    KivListView view;
    EXPECT_TRUE(view.onCommand(32771));
    EXPECT_EQ(view.logicalCount(), 50);
    EXPECT_EQ(view.itemCount(), 50);
    EXPECT_EQ(view.headerItem()->text(1), QStringLiteral("Column 1"));
    EXPECT_EQ(view.columnCount(), 4);
}
