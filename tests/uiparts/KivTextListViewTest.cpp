/*
 * Tests a text view whose top row is the list's current record, so that keys, scroll bar and the
 * goto command move the list itself. The fixture connects the sample list of 100 records, numbered
 * from 0, through listGate and sizes the view to 20 rows. Commands that open a dialog get their
 * answer set up beforehand.
 */
#include "ui/parts/KivTextListView.h"
#include "ui/DialogControls.h"
#include "ui/Responder.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// A view of the sample list sized to exactly 20 rows.
class KivTextListViewTest : public testing::Test {
protected:
    KivTextListViewTest() {
        view.listGate.connect(&list);
        view.show();
        view.resize(400, 100);
        const int pitch = QFontMetrics(view.viewFont()).height();
        // The view's height less its viewport's is the room taken around the rows; adding 20 line
        // heights to it makes the viewport itself 20 rows high.
        view.resize(400, view.height() - view.viewport()->height() + 20 * pitch);
        view.refreshIfAged();
    }
    void key(int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }
    void answerEntry(const QString& text) {
        // The text is captured by value, since the handler runs after this function has returned.
        ui::Responder::instance().answerDialog([text](QDialog& d) {
            ui::findControl<QComboBox>(&d, 1269)->setEditText(text);
            ui::findControl<QPushButton>(&d, 1)->click();
        });
    }
    void enter(int command, const QString& text) {
        answerEntry(text);
        EXPECT_TRUE(view.commands().execute(command));
    }
    KivTextListTest list;
    KivTextListView view;
};

TEST_F(KivTextListViewTest, ScrollsByMovingTheListAndStopsAtTheLastFullPage) {
    ASSERT_EQ(view.rowCount(), 20);
    key(Qt::Key_Down);
    EXPECT_EQ(list.currentIndex(), 1u);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(list.currentIndex(), 0u);
    key(Qt::Key_PageDown);
    EXPECT_EQ(list.currentIndex(), 20u);
    // 80 is the last top record with a full page, as 80 + 20 = 100.
    list.seek(80);
    key(Qt::Key_Down); // fewer than 20 records below: nothing moves
    EXPECT_EQ(list.currentIndex(), 80u);
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(list.currentIndex(), 60u);
    EXPECT_EQ(view.verticalScrollBar()->value(), 60);
}

TEST_F(KivTextListViewTest, DrawsFromTheCurrentRecordAndLeavesTheListThere) {
    list.seek(90);
    view.grab();
    const QStringList rows = view.paintedRows();
    ASSERT_EQ(rows.size(), 10); // the list ends before the last row
    EXPECT_TRUE(rows.front().startsWith(QStringLiteral("rec =  90 age =")));
    EXPECT_TRUE(rows.back().startsWith(QStringLiteral("rec =  99 age =")));
    // Painting needs the records 90 to 99 and has to leave the list on the one it started from.
    EXPECT_EQ(list.currentIndex(), 90u);
}

TEST_F(KivTextListViewTest, GotoSeeksAndAFailedCommandShowsItsReason) {
    // A number past the end goes to the last record, 99, and text that is no number goes to record
    // 0.
    enter(32846, QStringLiteral("250"));
    EXPECT_EQ(list.currentIndex(), 99u);
    enter(32846, QStringLiteral("junk"));
    EXPECT_EQ(list.currentIndex(), 0u);

    answerEntry(QStringLiteral("clear all"));
    ui::Responder::instance().answerMessage([](const platform::MessageRequest& request) {
        EXPECT_EQ(request.text, "clear all");
        EXPECT_EQ(request.caption, "Not implemented");
        return int(platform::AnswerOk);
    });
    EXPECT_TRUE(view.commands().execute(32847));
}

TEST_F(KivTextListViewTest, RedrawsOnlyWhenTheListHasAged) {
    view.grab();
    const QString before = view.paintedRows().value(0);
    int calls = 0;
    // The limit of 60 ends the loop if the row does not change; the check after it wants the
    // change within 51 calls.
    while (view.paintedRows().value(0) == before && calls < 60) {
        view.refreshIfAged(); // one getAge a tick while unchanged
        ++calls;
        view.grab();
    }
    EXPECT_NE(view.paintedRows().value(0), before);
    EXPECT_LE(calls, 51);

    // Without a list the scroll bar rests in the middle of a fixed range.
    KivTextListView alone;
    EXPECT_EQ(alone.verticalScrollBar()->minimum(), 0);
    EXPECT_EQ(alone.verticalScrollBar()->maximum(), 1000);
    EXPECT_EQ(alone.verticalScrollBar()->value(), 500);
}

} // namespace
