// The check box whose text wraps: narrow, it grows in height rather than in width, and it stays a check
// box that a click anywhere on it toggles.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/WrappingCheckBox.h"

namespace {

const QString sentence = QStringLiteral(
    "I want to activate a desired target manually each time the debugger starts (otherwise the debugger "
    "will automatically connect to the last used target).");

TEST(WrappingCheckBox, ANarrowBoxWrapsItsTextOntoMoreLines) {
    ui::WrappingCheckBox box(sentence);
    const int oneLine = box.fontMetrics().horizontalAdvance(sentence);
    EXPECT_LT(box.minimumSizeHint().width(), oneLine / 3) << "it can be made narrow";
    EXPECT_LT(box.sizeHint().width(), oneLine);
    const int wide = box.heightForWidth(oneLine + 100);
    const int narrow = box.heightForWidth(box.minimumSizeHint().width());
    EXPECT_GE(narrow, 4 * box.fontMetrics().height()) << "the text takes the lines it needs";
    EXPECT_LT(wide, 2 * box.fontMetrics().height() + 4) << "with room it is one line";
    EXPECT_EQ(box.text(), sentence);

    // In a window narrower than the sentence the layout gives it the height its lines need.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* held = new ui::WrappingCheckBox(sentence, &window);
    layout->addWidget(held);
    window.resize(250, 300);
    window.show();
    QApplication::processEvents();
    EXPECT_LE(held->width(), 250);
    EXPECT_GE(held->height(), held->heightForWidth(held->width()));
}

TEST(WrappingCheckBox, AClickOnItsTextTogglesIt) {
    ui::WrappingCheckBox box(sentence);
    box.resize(200, box.heightForWidth(200));
    box.show();
    int clicks = 0;
    QObject::connect(&box, &QCheckBox::clicked, [&clicks] { ++clicks; });
    const QPointF onText(150, box.height() - 4);
    QMouseEvent press(QEvent::MouseButtonPress, onText, box.mapToGlobal(onText), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, onText, box.mapToGlobal(onText), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &press);
    QApplication::sendEvent(&box, &release);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(clicks, 1);
}

} // namespace
