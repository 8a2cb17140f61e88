/*
 * Checks the find dialog, the wait dialog and the wait cursor without a user or real waiting. The
 * find dialog is answered by a function registered beforehand, which sets the controls by number
 * and presses a button; its fields then steer the searches. The wait dialog reads a clock the test
 * moves forward, so its delay and its update rate are exact.
 */
#include "ui/DialogControls.h"
#include "ui/KivFindDialog.h"
#include "ui/OrvWaitDialog.h"
#include "ui/Responder.h"
#include "ui/WaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(KivFindDialogTest, FindsUnderTheChosenOptions) {
    ui::KivFindDialog find;
    // Must be registered before execModal, which returns only once the dialog is closed.
    ui::Responder::instance().answerDialog([](QDialog& dialog) {
        ui::findControl<QComboBox>(&dialog, 1064)->setEditText(QStringLiteral("ABC"));
        ui::findControl<QCheckBox>(&dialog, 1146)->setChecked(false);
        ui::findControl<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(ui::execModal(find), QDialog::Accepted);
    EXPECT_EQ(find.text, "ABC");
    EXPECT_FALSE(find.matchCase);
    int position = -1, length = -1;
    // The match is reported by start and length: "ABC" without regard to case is found in "xabcx"
    // at 1, 3 long.
    ASSERT_TRUE(find.find("xabcx", position, length));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(length, 3);

    find.matchCase = true;
    EXPECT_FALSE(find.find("xabcx", position, length));
    find.text = "a+b";
    EXPECT_TRUE(find.find("1 a+b", position, length)); // literal unless asked for an expression
    EXPECT_EQ(position, 2);
    find.regularExpression = true; // the wildcards * and ?
    find.text = "a*b";
    // The match starts at the first 'a' and runs to the 'b', so it covers "aaab".
    EXPECT_TRUE(find.find("xaaab", position, length));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(length, 4);
    find.regularExpression = false;
    find.wholeWord = true;
    find.text = "ab";
    EXPECT_FALSE(find.find("abc", position, length));
    EXPECT_TRUE(find.find("x ab c", position, length));
}

TEST(OrvWaitDialogTest, AppearsOnlyAfterItsDelayAndReportsCancel) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ui::OrvWaitDialog wait;
    // The clock reads now by reference, so adding to now moves the dialog's time.
    wait.setClock([&now] { return now; });
    wait.start(2, "Scanning");
    wait.progress(QStringLiteral("first"));
    EXPECT_FALSE(wait.isShown()); // an operation within the delay shows nothing
    now += std::chrono::seconds(2);
    wait.progress(QStringLiteral("second"));
    ASSERT_TRUE(wait.isShown());
    EXPECT_EQ(wait.dialog()->windowTitle(), QStringLiteral("Scanning - please wait ..."));
    auto* text = ui::findControl<QLabel>(wait.dialog(), 1329);
    EXPECT_EQ(text->text(), QStringLiteral("second"));
    // The label changes at most once a second: "third" is dropped and "fourth", a second after
    // "second", is shown.
    wait.progress(QStringLiteral("third")); // within the same second
    EXPECT_EQ(text->text(), QStringLiteral("second"));
    now += std::chrono::seconds(1);
    wait.progress(QStringLiteral("fourth"));
    EXPECT_EQ(text->text(), QStringLiteral("fourth"));
    EXPECT_FALSE(wait.isCancelled());
    ui::findControl<QPushButton>(wait.dialog(), 2)->click();
    EXPECT_TRUE(wait.isCancelled());
    EXPECT_FALSE(wait.isShown());
}

TEST(WaitCursorTest, RestoresOnceAtTheEndOfItsScope) {
    {
        ui::WaitCursor cursor;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Qt keeps override cursors on a stack; a second push would leave one behind after the
        // single restore below.
        cursor.set(true); // a second show does nothing
        cursor.restore();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
