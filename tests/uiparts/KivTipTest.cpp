#include <QApplication>
#include <QHelpEvent>
#include <QPushButton>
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
    EXPECT_EQ(tip->autoPopDelay(), 32767);
    EXPECT_EQ(tip->initialDelay(), 200);
    EXPECT_EQ(tip->maxTipWidth(), 32767);

    auto request = [](QWidget* widget, QPoint local) {
        QHelpEvent event(QEvent::ToolTip, local, widget->mapToGlobal(local));
        return QApplication::sendEvent(widget, &event);
    };
    EXPECT_TRUE(request(&window, QPoint(150, 50)));
    EXPECT_EQ(tip->lastText(), "");
    EXPECT_TRUE(request(button, QPoint(5, 5))); // the window's source answers for the button as well
    EXPECT_EQ(tip->lastText(), "left half");
    EXPECT_EQ(asked.size(), 2u);
}
