// The schematic painted into an image, checked at chosen pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>

#include "EventsFixture.h"
#include "KivTrace/events/CevGeometry.h"
#include "KivTrace/events/ui/CevDrawing.h"
#include "VioEmu/VioEmuModule.h"

namespace {

// On a 300 x 200 canvas without logical size, so the numbers below are pixels.
const char* const Schematic = R"(Ident = "DefEvt";
Layout { w = 300; h = 200;
    Layout { Object = A; x = 20; y = 20; w = 40; h = 20; }
    Layout { Object = O; x = 200; y = 20; w = 40; h = 20; }
    Layout { Object = "_K"; x = 20; y = 100; w = 40; h = 32; }
    Layout { Object = "-W"; x = 100; y = 150; w = 40; h = 20; }
    Layout { Object = "-R"; x = 100; y = 60; w = 60; h = 16; }
    Layout { Object = "-G"; x = 150; y = 100; w = 60; h = 40; }
}
In { Name = A; Index = 1; }
Out { Name = O; Index = 2; }
Break { Name = "_K"; Index = 3; }
Out { Name = "-W"; Index = 4; Option = 1; }
Or { Name = "-R"; Index = 5; }
Group { Name = "-G"; }
Links {
    Link { To = A; From = O; }
    Link { To = "_K"; From = "-R"; Mode = fixed; }
    Link { To = A; From = "-W"; Mode = default; }
}
)";

constexpr QRgb Background = qRgb(128, 128, 128);

class CevDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(engine.loadDefinition(compileText(Schematic), nullptr, error)) << error;
    }
    QImage paint() {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Background);
        ui::Dc dc(&image);
        cevDraw(dc, engine, QApplication::font());
        return image;
    }
    static bool anyIn(const QImage& image, const QRect& r, QRgb colour) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixel(x, y) == colour)
                    return true;
        return false;
    }
    CevServEngine engine;
};

} // namespace

TEST_F(CevDrawingTest, ObjectsInTheirColoursAndShapes) {
    const QImage image = paint();
    EXPECT_EQ(image.pixel(24, 30), qRgb(0, 127, 0));       // In: triangle at its left edge
    EXPECT_EQ(image.pixel(228, 30), qRgb(0, 0, 255));      // Out: at its right edge
    EXPECT_EQ(image.pixel(203, 30), Background);           // left of the Out's triangle
    EXPECT_EQ(image.pixel(128, 160), qRgb(255, 255, 255)); // option 0x01
    EXPECT_EQ(image.pixel(36, 116), qRgb(255, 0, 0));      // Break: octagon in a 32 x 32 square
    EXPECT_EQ(image.pixel(22, 102), Background);           // with its corners cut
    EXPECT_EQ(image.pixel(50, 130), Background);
    EXPECT_EQ(image.pixel(36, 101), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(102, 68), qRgb(0, 0, 0));                       // Or: a black plate
    EXPECT_TRUE(anyIn(image, QRect(100, 60, 40, 16), qRgb(255, 255, 0))); // " OR" in yellow on it
    EXPECT_EQ(image.pixel(158, 62), Background);                          // its right end a point
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(image.pixel(160, 100), palette.color(QPalette::Dark).rgb()); // Group: etched frame
    EXPECT_EQ(image.pixel(160, 139), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(160, 101), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(180, 120), Background);
    // Labels in the object's colour: the In's above it, none for "-" and "_" names.
    const int line = cevTextMetrics().lineHeight;
    EXPECT_TRUE(anyIn(image, QRect(20, 20 - line, 40, line), qRgb(0, 127, 0)));
}

TEST_F(CevDrawingTest, FixedLinksAlwaysChangeableOnlyWhileConnected) {
    // -R to _K is fixed and runs backwards: down at x 171; O to A runs down at x 251; -W to A at 151.
    QImage image = paint();
    EXPECT_EQ(image.pixel(171, 85), qRgb(0, 0, 0));
    EXPECT_FALSE(anyIn(image, QRect(249, 35, 4, 10), qRgb(255, 0, 0)));
    EXPECT_TRUE(anyIn(image, QRect(149, 142, 4, 5), qRgb(255, 255, 255))); // option 0x01 at one end
    std::string error;
    ASSERT_TRUE(engine.setLink("A", "O", error)) << error;
    EXPECT_TRUE(anyIn(paint(), QRect(249, 35, 4, 10), qRgb(255, 0, 0)));
}

TEST(CevDrawingTextTest, InfoAndValueShowTheEmulatorsTexts) {
    std::string error;
    CevServEngine engine;
    ASSERT_TRUE(engine.loadDefinition(compileText(R"(Ident = "DefEvt";
Layout { w = 200; h = 100;
    Layout { Object = "-I"; x = 0; y = 0; w = 100; h = 60; }
    Layout { Object = "-V"; x = 120; y = 10; w = 60; h = 30; }
}
Info { Name = "-I"; Index = 7; }
Value { Name = "-V"; Index = 8; }
)"),
                                      nullptr, error))
        << error;
    VioEmuModule emu;
    ASSERT_NE(emu.script, nullptr);
    engine.connect(emu.emu);
    emu.script->SetEventText(7, "one\ntwo");
    emu.script->SetEventText(8, "WWW");
    QImage image(200, 100, QImage::Format_RGB32);
    const auto paint = [&] {
        image.fill(Qt::white);
        ui::Dc dc(&image);
        return cevDraw(dc, engine, QApplication::font());
    };
    // Without a control the Info text is painted on the button face.
    EXPECT_EQ(paint(), 0);
    const QRgb face = QApplication::palette().color(QPalette::Button).rgb();
    EXPECT_EQ(image.pixel(50, 50), face);
    bool dark = false; // text may be smoothed, so not pure black
    for (int y = 14; y < 36; ++y)
        for (int x = 122; x < 178; ++x)
            dark = dark || qGray(image.pixel(x, y)) < 64;
    EXPECT_TRUE(dark) << "the Value text centred on its line";

    engine.createControls();
    ASSERT_NE(engine.getControl(1), nullptr);
    EXPECT_EQ(paint(), 1);
    EXPECT_EQ(engine.getControl(1)->text, "one\r\ntwo");
    EXPECT_EQ(paint(), 0) << "an unchanged text leaves the box alone";
    emu.script->SetEventText(7, "three");
    EXPECT_EQ(paint(), 1);
    EXPECT_EQ(engine.getControl(1)->text, "three");
}
