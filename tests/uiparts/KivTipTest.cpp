/*
 * Tests a tip whose text comes from a function given by its window, asked with the global cursor
 * position when a tooltip event arrives. The events are made by hand and sent with
 * QApplication::sendEvent, so no hover delay takes part. lastText() tells what was answered, and
 * Qt's own tooltip label is measured to see how the text is laid out.
 */
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/parts/KivTip.h"

TEST(KivTipTest, TheWindowSuppliesTheTextForThePointUnderTheCursor) {
    KivTip none;
    EXPECT_FALSE(none.create(nullptr, [](const QPoint&) { return QString("x"); }));

    QWidget window;
    window.resize(200, 100);
    auto* button = new QPushButton("b", &window);
    button->setToolTip("the button's own tip");
    button->setGeometry(0, 0, 50, 20);
    window.show();
    auto* tip = new KivTip;
    std::vector<QPoint> asked;
    ASSERT_TRUE(tip->create(&window, [&](const QPoint& global) {
        asked.push_back(global);
        return global.x() < window.mapToGlobal(QPoint(100, 0)).x() ? QString("left half") : QString();
    }));
    tip->addTool(button);

    auto request = [](QWidget* widget, QPoint local) {
        QHelpEvent event(QEvent::ToolTip, local, widget->mapToGlobal(local));
        return QApplication::sendEvent(widget, &event);
    };
    // x = 150 lies right of the border at 100, so the source gives an empty text, yet the event
    // counts as handled.
    EXPECT_TRUE(request(&window, QPoint(150, 50)));
    EXPECT_EQ(tip->lastText(), "");
    EXPECT_TRUE(request(button, QPoint(5, 5))); // the window's source answers for the button as well
    EXPECT_EQ(tip->lastText(), "left half");
    EXPECT_EQ(asked.size(), 2u);
}

// A tip is as wide as its lines, which break only where the text breaks them, and a text that looks like
// markup shows as it is.
TEST(KivTipTest, ATipKeepsEachLineOfItsTextWhole) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    const QString first = QStringLiteral("<b>x</b> = 0x20001000 ") + QString(40, 'w') + " words after words";
    auto* tip = new KivTip;
    ASSERT_TRUE(tip->create(&window, [&](const QPoint&) { return first + "\nsecond line"; }));
    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&window, &event);
    ASSERT_TRUE(QToolTip::isVisible());
    QLabel* shown = nullptr;
    // QTipLabel is the class Qt itself uses for the tooltip window; it is not public, so it is
    // found by class name.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("QTipLabel"))
            shown = static_cast<QLabel*>(top);
    ASSERT_NE(shown, nullptr);
    const QFontMetrics metrics(shown->font());
    EXPECT_GE(shown->width(), metrics.horizontalAdvance(first));
    // Less than three lines high means the long first line was not wrapped.
    EXPECT_LT(shown->height(), 3 * metrics.lineSpacing() + 1);
    EXPECT_EQ(tip->lastText(), first + "\nsecond line");
    QToolTip::hideText();
}
