// Dialogs as they first show: as wide as their caption needs in a title bar, no taller than the free part
// of their screen, a message box too; a dialog that fits already keeps its size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/DialogFit.h"

namespace {

// Puts the filter on the application, so it sees every dialog a test shows without being attached
// to each, and takes it off again for the tests that follow.
class DialogFitTest : public testing::Test {
protected:
    DialogFitTest() { qApp->installEventFilter(&fit); }
    ~DialogFitTest() override { qApp->removeEventFilter(&fit); }

    ui::DialogFit fit;
};

TEST_F(DialogFitTest, ADialogIsWidenedToItsCaptionAndKeptToItsScreensHeight) {
    QDialog narrow;
    narrow.setWindowTitle(QStringLiteral("About to delete all registers from this window!"));
    (new QVBoxLayout(&narrow))->addWidget(new QLabel(QStringLiteral("OK?"), &narrow));
    narrow.show();
    // Lets events posted by show() run before the size is read.
    QApplication::processEvents();
    EXPECT_GE(narrow.width(), ui::captionWidth(narrow));
    // A title bar holds more than its text, so the bare text width would not be enough.
    EXPECT_GT(ui::captionWidth(narrow), narrow.fontMetrics().horizontalAdvance(narrow.windowTitle()));

    const QRect free = narrow.screen()->availableGeometry();
    QDialog tall;
    tall.setWindowTitle(QStringLiteral("Tall"));
    // Taken from the screen itself, so the dialog is too tall on a display of any size.
    tall.resize(200, free.height() + 300);
    tall.show();
    QApplication::processEvents();
    EXPECT_LT(tall.height(), free.height()) << "its frame and title bar would not fit";

    QDialog fitting;
    fitting.setWindowTitle(QStringLiteral("Fits"));
    fitting.resize(600, 200);
    fitting.show();
    QApplication::processEvents();
    EXPECT_EQ(fitting.size(), QSize(600, 200));
}

TEST_F(DialogFitTest, AMessageBoxIsAsWideAsItsCaption) {
    QMessageBox box(QMessageBox::Question,
                    QStringLiteral("About to delete all expressions from this window!"),
                    QStringLiteral("Are you sure?"), QMessageBox::Ok | QMessageBox::Cancel);
    int shownWidth = 0;
    // exec() blocks until the box closes, so the timer is set first and fires inside the box's own
    // event loop. It notes the width while the box is shown, then rejects it; otherwise exec()
    // would not return.
    QTimer::singleShot(0, &box, [&] {
        shownWidth = box.width();
        box.reject();
    });
    box.exec();
    EXPECT_GE(shownWidth, ui::captionWidth(box));
}

} // namespace
