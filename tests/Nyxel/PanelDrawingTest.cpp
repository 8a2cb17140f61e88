/*
 * Draws single controls and the panel background into a recorder and compares the recorded lines,
 * shapes, fills and texts with pixels worked out by hand. A control is made from its palette
 * number with a unit of 8 by 8, gets its state set directly, and is drawn into a fixed rectangle.
 * Each drawing has a fresh recorder, so the counts and indexes cover that drawing alone. The
 * expected values follow the order of the calls and integer division, so a change to the unit, the
 * rounding or the drawing order shows up here.
 */
#include "Nyxel/PanelDrawing.h"

#include "RecordingPanelDc.h"

#include <gtest/gtest.h>

namespace {

using Op = RecordingPanelDc::Op;
constexpr PanelSize drawingUnit{8, 8};

std::unique_ptr<IPControlModel> control(int paletteKind) {
    return IPControlModel::fromPaletteKind(paletteKind, drawingUnit);
}

TEST(PanelDrawing, DigitLightsTheSegmentsOfItsHexDigitAndShowsUnlitOnesOnlyWithBackground) {
    auto digit = control(1);
    // 26 is 0x1A, and the higher digit 1 is dropped.
    digit->value = 26; // A: every segment but the bottom one
    digit->background = false;
    const PanelRect rect{0, 0, 60, 80};
    RecordingPanelDc plain;
    drawControl(*digit, plain, rect);
    const auto lit = plain.of(Op::Line);
    ASSERT_EQ(lit.size(), 6u);
    // The rectangle shrinks by 2 left and right and by a third of the unit; it moves up by (third - 2).
    const int w = 56, h = 80 - 2 * (8 / 3), left = 2, top = 8 / 3 - (8 / 3 - 2);
    // With 8 / 3 = 2, h is 76 and top is 2. The first segment therefore runs from x = 2 + 2 + 1 =
    // 5 to 2 + 50 + 1 = 53 at y = 2 + 1 = 3; each division truncates separately, so regrouping the
    // terms could move a pixel.
    EXPECT_EQ(lit[0].points[0], (PanelPoint{left + w * 1 / 20 + w / 40, top + h / 40}));
    EXPECT_EQ(lit[0].points[1], (PanelPoint{left + w * 18 / 20 + w / 40, top + h / 40}));
    for (const auto& line : lit)
        EXPECT_EQ(line.pen, (IPPen{panelRgb(255, 0, 0), std::max(w / 10, 4)}));

    digit->background = true;
    RecordingPanelDc withBackground;
    drawControl(*digit, withBackground, rect);
    const auto all = withBackground.of(Op::Line);
    // Seven segments and the point make eight lines, and the unlit ones come after the six lit
    // ones. The lit pen is 56 / 10 = 5 wide, the unlit one 5 / 4 = 1.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[6].pen, (IPPen{panelRgb(192, 192, 192), std::max(w / 10, 4) / 4})); // the bottom, unlit
    EXPECT_EQ(all[7].pen.colour, panelRgb(192, 192, 192));                            // the point, never lit
}

TEST(PanelDrawing, LedShowsItsInactiveColourWhenTheValueIsZero) {
    auto led = control(2);
    // Without a caption the whole rectangle is left for the shape, which the numbers below rely
    // on.
    led->caption.clear();
    led->captionPos = IPControlModel::None;
    for (const auto& [value, colour] :
         {std::pair{1, panelRgb(255, 0, 0)}, std::pair{0, panelRgb(127, 0, 0)}}) {
        led->value = value;
        RecordingPanelDc dc;
        // Less 2 pixels on each side, 40 by 30 leaves 36 by 26. The square of 26 starts at x = 2 +
        // (36 - 26) / 2 = 7 and y = 2, and so ends at 33 and 28.
        drawControl(*led, dc, {0, 0, 40, 30});
        const auto shapes = dc.of(Op::Ellipse);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].fill, IPFill(colour));
        // The largest square centred in the rectangle less 2 pixels.
        EXPECT_EQ(shapes[0].rect, (PanelRect{7, 2, 33, 28}));
    }
    led->shape = 6; // the arrow pointing up: seven corners, its tip at the middle of the top
    RecordingPanelDc arrow;
    drawControl(*led, arrow, {0, 0, 40, 30});
    const auto corners = arrow.of(Op::Polygon);
    ASSERT_EQ(corners.size(), 1u);
    ASSERT_EQ(corners[0].points.size(), 7u);
    // The arrow fills the same square as the circle, so its tip lies at x = (7 + 33) / 2 = 20.
    EXPECT_EQ(corners[0].points[0], (PanelPoint{20, 2}));
}

TEST(PanelDrawing, LcdShowsCaptionEqualsAnswerOrTheAnswerAlone) {
    auto lcd = control(6);
    lcd->caption = "speed";
    // The answer is set by hand, so no evaluator is needed; drawing uses this text and not the
    // number in value.
    lcd->answer = "120";
    RecordingPanelDc named;
    drawControl(*lcd, named, {0, 0, 100, 20});
    EXPECT_EQ(named.texts(), std::vector<std::string>{"speed = 120"});
    EXPECT_EQ(named.of(Op::RoundRect).size(), 2u);
    lcd->caption.clear();
    RecordingPanelDc bare;
    drawControl(*lcd, bare, {0, 0, 100, 20});
    EXPECT_EQ(bare.texts(), std::vector<std::string>{"120"});
}

TEST(PanelDrawing, BorderlessButtonDrawsOnlyItsCaption) {
    auto button = control(5);
    button->border = false;
    RecordingPanelDc dc;
    drawControl(*button, dc, {0, 0, 30, 30});
    ASSERT_EQ(dc.calls.size(), 1u);
    EXPECT_EQ(dc.calls[0].text, "1");

    button->border = true;
    button->pressed = true;
    RecordingPanelDc framed;
    drawControl(*button, framed, {0, 0, 30, 30});
    const auto faces = framed.of(Op::RoundRect);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].rect, (PanelRect{3, 3, 27, 27})); // the shadow
    // The pressed face keeps the shadow's size of 24 by 24 and lies 2 pixels further right and
    // down.
    EXPECT_EQ(faces[1].rect, (PanelRect{5, 5, 29, 29})); // the face, pressed
    EXPECT_EQ(faces[1].fill, IPFill(panelRgb(192, 192, 192)));
}

TEST(PanelDrawing, ToggleLeverPointsUpWhenOn) {
    auto toggle = control(0);
    for (bool on : {false, true}) {
        toggle->on = on;
        RecordingPanelDc dc;
        drawControl(*toggle, dc, {0, 0, 32, 48});
        const auto lever = dc.of(Op::Polygon);
        ASSERT_EQ(lever.size(), 1u);
        // Without the caption's unit at the bottom, 2 pixels and then half a unit and 1 more.
        const int top = 2, bottom = 48 - 8 - 2 - (4 + 1);
        // Corner 1 is on the end that moves: y is 33 when off (48 - 8 - 2 - 5) and 2 when on.
        EXPECT_EQ(lever[0].points[1].y, on ? top : bottom);
    }
}

TEST(PanelDrawing, PlotScalesToItsSamplesAndNamesTheirTop) {
    auto plot = control(9);
    plot->graphStyle = 1;
    for (int i = 0; i < 3; ++i)
        plot->samples.push_back({1000 + i, 7});
    RecordingPanelDc flat;
    drawControl(*plot, flat, {0, 0, 203, 113});
    // The times count back from the newest sample: 1000 - 1002 = -2 for the oldest, 0 for the
    // newest.
    EXPECT_EQ(flat.texts(), (std::vector<std::string>{"Plot", ". 7", "T=-2", "T=0"}));
    // minY 7 and maxY 107: every sample lies on the bottom of the area (1000 logical units over 200).
    const auto lines = flat.of(Op::Line);
    ASSERT_EQ(lines.size(), 4u); // two axes and two segments
    EXPECT_EQ(lines[2].points[0], (PanelPoint{1, 102}));
    // 1000 * 201 / 1001 truncates to 200, so the newest sample ends at x = 201.
    EXPECT_EQ(lines[3].points[1], (PanelPoint{1 + 1000 * 201 / 1001, 102}));

    plot->samples = {{1, -5}, {2, -9}};
    RecordingPanelDc negative;
    drawControl(*plot, negative, {0, 0, 203, 113});
    // The largest sample is -5, yet the label names 0: samples below zero do not pull the top down
    // with them.
    EXPECT_EQ(negative.texts()[1], ". 0");
}

TEST(PanelDrawing, BackgroundIsTheColourTheBitmapOrItsStretchAndTheDesignMark) {
    IPPanelSettings settings;
    PanelBitmap picture{10, 5, std::vector<std::uint32_t>(50, 0x123456)};
    const PanelRect client{0, 0, 40, 30};
    RecordingPanelDc colour;
    drawPanelBackground(colour, settings, &picture, client, false);
    // The picture is passed but useBitmap is still off, so a single fill with the settings' colour
    // covers the client.
    ASSERT_EQ(colour.calls.size(), 1u);
    EXPECT_EQ(colour.calls[0].fill, IPFill(panelRgb(255, 255, 128)));

    settings.useBitmap = true;
    RecordingPanelDc own;
    drawPanelBackground(own, settings, &picture, client, true);
    // Picture and strips tile the client without overlap: 10 * 5 + 40 * 25 + 30 * 5 = 1200 = 40 *
    // 30 pixels. The fourth call is the design mark, requested by the last argument; it starts 5
    // pixels in from the bottom right corner.
    ASSERT_EQ(own.calls.size(), 4u);
    EXPECT_EQ(own.calls[0].rect, (PanelRect{0, 0, 10, 5}));
    EXPECT_EQ(own.calls[1].rect, (PanelRect{0, 5, 40, 30})); // the strip below
    EXPECT_EQ(own.calls[2].rect, (PanelRect{10, 0, 40, 5})); // the strip on the right
    EXPECT_EQ(own.calls[3].points[0], (PanelPoint{35, 25}));

    settings.scaleBitmap = true;
    RecordingPanelDc stretched;
    drawPanelBackground(stretched, settings, &picture, client, false);
    // A stretched picture leaves no strips, and without design mode there is no mark either.
    ASSERT_EQ(stretched.calls.size(), 1u);
    EXPECT_EQ(stretched.calls[0].rect, client);
}

} // namespace
