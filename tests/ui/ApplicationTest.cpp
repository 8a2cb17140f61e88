/*
 * Checks that tests run on the offscreen platform and that a window there still renders to a
 * picture.
 */
#include "ui/Application.h"

#include <QWidget>
#include <gtest/gtest.h>

TEST(ApplicationTest, TestsRunOffscreenAndWindowsStillPaint) {
    EXPECT_TRUE(ui::Application::isOffscreen());
    QWidget window;
    window.resize(40, 30);
    window.show();
    const QImage picture = window.grab().toImage();
    EXPECT_EQ(picture.size(), QSize(40, 30));
}
