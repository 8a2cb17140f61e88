// The schematic painted into an image, checked at chosen pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>

#include "EventsFixture.h"
#include "KivTrace/events/CevGeometry.h"
#include "KivView/events/CevDrawing.h"
#include "KivView/events/CevUI.h"
#include "ViewMouse.h"
#include "VioEmu/VioEmuModule.h"
#include "ui/Responder.h"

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

TEST(CevUITest, ControlsByKindAndLinksByDragging) {
    CevServEngine engine;
    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileText(R"(Ident = "DefEvt";
Layout { w = 300; h = 200;
    Layout { Object = E; x = 10; y = 10; w = 60; h = 20; }
    Layout { Object = C; x = 10; y = 40; w = 60; h = 20; }
    Layout { Object = K; x = 10; y = 70; w = 60; h = 20; }
    Layout { Object = D; x = 10; y = 100; w = 60; h = 20; }
    Layout { Object = O; x = 200; y = 10; w = 40; h = 20; }
    Layout { Object = A; x = 200; y = 100; w = 40; h = 20; }
    Layout { Object = U; x = 200; y = 150; w = 40; h = 20; }
}
EditBox { Name = E; Index = 1; Value = "5"; }
ComboBox { Name = C; Index = 2; Value = "Off=0, On=1"; }
CheckBox { Name = K; Index = 3; }
EditBox { Name = D; Index = 4; Option = 1; }
Out { Name = O; Index = 5; }
In { Name = A; Index = 6; }
In { Name = U; Index = 7; Option = 1; }
Links { Link { To = A U; From = O; } }
)"),
                                      nullptr, error))
        << error;
    CevUI view;
    view.resize(300, 200);
    view.setEngine(&engine);
    view.show();

    // Controls are found by the identifier their object's index gives them.
    const auto controlOf = [&](const char* name) {
        return view.control(CevUI::FirstControlId + engine.findObject(name, -1));
    };
    auto* edit = qobject_cast<QLineEdit*>(controlOf("E"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry(), QRect(12, 12, 56, 16));
    EXPECT_EQ(edit->text(), "5");
    auto* combo = qobject_cast<QComboBox*>(controlOf("C"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_TRUE(combo->isEnabled());
    auto* check = qobject_cast<QCheckBox*>(controlOf("K"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->geometry(), QRect(9, 69, 61, 22));
    EXPECT_EQ(check->text(), "K");
    ASSERT_NE(controlOf("D"), nullptr);
    EXPECT_FALSE(controlOf("D")->isEnabled()) << "unavailable object";
    EXPECT_EQ(controlOf("O"), nullptr);

    check->click();
    EXPECT_EQ(engine.getObject(engine.findObject("K", -1))->value, 1u);
    edit->setText("7");
    Q_EMIT edit->editingFinished();
    EXPECT_EQ(engine.getControl(engine.findObject("E", -1))->text, "7");

    // Drag from the output to the input with real mouse events: the link is made.
    mouse(view, QEvent::MouseButtonPress, {235, 20});
    mouse(view, QEvent::MouseMove, {210, 60});
    view.grab(); // paints the band while the drag is on
    mouse(view, QEvent::MouseButtonRelease, {205, 110});
    EXPECT_EQ(engine.getLink(0)->state, 1u);
    // Released on empty canvas: nothing changes.
    mouse(view, QEvent::MouseButtonPress, {235, 20});
    mouse(view, QEvent::MouseButtonRelease, {150, 150});
    EXPECT_EQ(engine.getLink(0)->state, 1u);
    EXPECT_EQ(view.lastDropResult(), 0u);
}

TEST(CevUITest, FormButtonsAndTheBlinkingActivate) {
    CevServEngine engine;
    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileText(R"(Ident = "DefEvt";
Layout { w = 300; h = 200;
    Layout { Object = O; x = 200; y = 10; w = 40; h = 20; }
    Layout { Object = U; x = 200; y = 150; w = 40; h = 20; }
}
Out { Name = O; Index = 5; }
In { Name = U; Index = 7; Option = 1; }
Links { Link { To = U; From = O; } }
)"),
                                      nullptr, error))
        << error;
    VioEmuModule emu;
    ASSERT_NE(emu.emu, nullptr);
    engine.connect(emu.emu);
    CevUI view;
    view.setEngine(&engine);
    auto* activate = qobject_cast<QPushButton*>(view.control(CevUI::ActivateId));
    ASSERT_NE(activate, nullptr);
    EXPECT_EQ(activate->y(), 204) << "the form below the schematic";
    view.tick();
    const QString first = activate->text();
    view.tick();
    EXPECT_NE(activate->text(), first);
    EXPECT_TRUE(first == "Activate" || activate->text() == "Activate");

    view.onActivate();
    EXPECT_EQ(activate->text(), "Reload");
    view.onSuspend();
    view.tick();
    EXPECT_EQ(activate->text(), "Activate");
    EXPECT_FALSE(view.control(CevUI::SuspendId)->isEnabled());

    std::string shown;
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        shown = request.caption + "|" + request.text;
        return 1;
    });
    view.onList();
    EXPECT_EQ(shown.rfind("Current settings|", 0), 0u) << shown;

    // A drop on an unavailable end changes nothing and says what is missing.
    ui::Responder::instance().answerMessage([&](const platform::MessageRequest& request) {
        shown = request.caption + "|" + request.text;
        return 1;
    });
    mouse(view, QEvent::MouseButtonPress, {235, 20});
    mouse(view, QEvent::MouseButtonRelease, {205, 160});
    EXPECT_EQ(view.lastDropResult(), 0x01u);
    EXPECT_EQ(engine.getLink(0)->state, 0u);
    EXPECT_EQ(shown.rfind("Functionality not supported|Trace functionality is not supported", 0), 0u)
        << shown;
    EXPECT_EQ(ui::Responder::instance().pending(), 0u);
}

TEST_F(CevDrawingTest, ADragShowsWhereItMayGoAndTheBandSnapsToTheLink) {
    const auto paintDrag = [&](const char* from, QPoint start, QPoint at) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Background);
        ui::Dc dc(&image);
        cevDrawDrag(dc, engine, QApplication::font(), engine.findObject(from, -1), start, at);
        return image;
    };
    const QRgb inverted = qRgb(127, 127, 127);
    // From the input A: O to A (down at x 251) in blue, -W to A (down at x 151) white for its unavailable
    // end; the band runs straight to the pointer over empty canvas.
    QImage image = paintDrag("A", {25, 30}, {100, 190});
    EXPECT_TRUE(anyIn(image, QRect(249, 35, 5, 10), qRgb(0, 0, 255)));
    EXPECT_TRUE(anyIn(image, QRect(149, 142, 5, 5), qRgb(255, 255, 255)));
    EXPECT_TRUE(anyIn(image, QRect(60, 108, 6, 6), inverted)) << "half way along the straight band";
    EXPECT_FALSE(anyIn(image, QRect(170, 80, 3, 10), qRgb(0, 0, 255))) << "a fixed link is no candidate";

    // Over O the band follows the route of the link between them, inverted over the blue line.
    image = paintDrag("A", {25, 30}, {235, 30});
    EXPECT_TRUE(anyIn(image, QRect(249, 35, 5, 10), qRgb(255, 255, 0)));
    EXPECT_FALSE(anyIn(image, QRect(60, 108, 6, 6), inverted));

    // An output offers only the links it feeds: from O, just O to A.
    image = paintDrag("O", {235, 30}, {235, 30});
    EXPECT_FALSE(anyIn(image, QRect(149, 142, 5, 5), qRgb(255, 255, 255)));
    EXPECT_EQ(cevDragLink(engine, engine.findObject("O", -1), engine.findObject("A", -1)), 0);
    EXPECT_EQ(cevDragLink(engine, engine.findObject("A", -1), engine.findObject("O", -1)), 0);
    EXPECT_EQ(cevDragLink(engine, engine.findObject("-R", -1), engine.findObject("_K", -1)), -1) << "fixed";
}

} // namespace
