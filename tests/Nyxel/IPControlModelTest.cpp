/*
 * Exercises the control model on its own, with no window, panel or target. A test makes a model
 * from a kind or a palette number, sets its public fields and compares what a method returns or
 * leaves behind. The answer parser, size snapping, test-state counter, log table and plot buffer
 * are driven this way. The tests share nothing but one constant size, so their order is free.
 */
#include "Nyxel/IPControlModel.h"

#include <gtest/gtest.h>

namespace {

// With this unit the default size of 32 x 32 checked further down is four units each way.
constexpr PanelSize unit{8, 8};

} // namespace

// Parsing takes the longest numeric prefix: "12abc" gives 12. A bare "-", a leading "+" and an
// empty text do not count as numbers and leave the value alone.
TEST(IPControlModel, AnswerSetsValueOnlyWhenItBeginsWithANumber) {
    struct Case {
        const char* answer;
        std::int32_t value;
    };
    // The value is a signed 32-bit integer, so 0xFFFFFFFF comes back as -1 instead of being
    // refused.
    const Case cases[] = {{"0x1F", 31}, {"0X1f", 31}, {"-5", -5},         {"12abc", 12}, {"abc", 77},
                          {"", 77},     {"-", 77},    {"0xFFFFFFFF", -1}, {"+3", 77}};
    for (const Case& c : cases) {
        IPControlModel lcd(IPKind::Lcd, unit);
        // No numeric answer in the table gives 77, so finding it afterwards proves that the value
        // was not touched.
        lcd.value = 77;
        lcd.takeAnswer(c.answer);
        EXPECT_EQ(lcd.value, c.value) << c.answer;
        // The answer text is kept even when no number could be read from it.
        EXPECT_EQ(lcd.answer, c.answer);
    }
}

TEST(IPControlModel, SizeAndPositionFollowLimitsAspectAndGrid) {
    IPControlModel control(IPKind::Lcd, unit);
    control.minCx = 24;
    control.minCy = 0;
    // Width 20 is under the minimum of 24 and ends at 32, the next grid multiple that respects it.
    // Height 40 lies halfway between 32 and 48 and goes up.
    EXPECT_EQ(control.snapSize(20, 40, 16, 16), (PanelSize{32, 48}));
    control.maxCx = 50;
    EXPECT_EQ(control.snapSize(90, 40, 1, 1), (PanelSize{50, 40}));

    IPControlModel digit(IPKind::SevenSeg, unit);
    // The digit derives its height from its width in the ratio 3 to 4: 48 gives 64, and the
    // requested height of 10 is ignored.
    EXPECT_EQ(digit.snapSize(48, 10, 16, 16), (PanelSize{48, 64}));

    EXPECT_EQ(std::max(0, IPControlModel::snapToGrid(-3, 16)), 0);
    EXPECT_EQ(IPControlModel::snapToGrid(10, 16), 16);
    // Spacings of 1 and 0 both return the position unchanged, so a grid of 0 must not reach a
    // division.
    EXPECT_EQ(IPControlModel::snapToGrid(7, 1), 7);
    EXPECT_EQ(IPControlModel::snapToGrid(7, 0), 7);
}

TEST(IPControlModel, TestStateCountsWithTheKindsMask) {
    IPControlModel led(IPKind::Led, unit);
    IPControlModel digit(IPKind::SevenSeg, unit);
    EXPECT_EQ(led.value, 1);
    led.testClick(); // design state: nothing counts
    EXPECT_EQ(led.value, 1);
    led.setMode(1);
    digit.setMode(1);
    EXPECT_TRUE(led.active);
    std::vector<std::int32_t> ledValues, digitValues;
    // The LED flips between 1 and 0, while the digit counts in four bits: click 15 gives 15, click
    // 16 wraps to 0 and click 17 gives the 1 reported in its answer.
    for (int i = 0; i < 17; ++i) {
        led.testClick();
        digit.testClick();
        ledValues.push_back(led.value);
        digitValues.push_back(digit.value);
    }
    EXPECT_EQ(ledValues[0], 0);
    EXPECT_EQ(ledValues[1], 1);
    EXPECT_EQ(ledValues[2], 0);
    EXPECT_EQ(digitValues[14], 15);
    EXPECT_EQ(digitValues[15], 0);
    EXPECT_EQ(digit.answer, "Value = 1");
    led.selected = true;
    led.setMode(0);
    EXPECT_FALSE(led.active);
    EXPECT_FALSE(led.selected);
}

TEST(IPControlModel, KindsStartWithTheirColoursCaptionsAndDefaults) {
    // Palette numbers run from 0 to 9, so these two lie just outside either end.
    EXPECT_EQ(IPControlModel::fromPaletteKind(-1, unit), nullptr);
    EXPECT_EQ(IPControlModel::fromPaletteKind(10, unit), nullptr);
    auto led = IPControlModel::fromPaletteKind(2, unit);
    EXPECT_EQ(led->caption, "LED");
    EXPECT_EQ(led->inactiveColor, panelRgb(127, 0, 0));
    EXPECT_EQ(led->extraLabel(), "Shape...");
    auto button = IPControlModel::fromPaletteKind(5, unit);
    EXPECT_EQ(button->color, panelRgb(192, 192, 192));
    EXPECT_FALSE(button->showsValue());
    auto toggle = IPControlModel::fromPaletteKind(0, unit);
    EXPECT_TRUE(toggle->hasOffCommand());
    auto text = IPControlModel::fromPaletteKind(7, unit);
    EXPECT_EQ(text->captionPos, IPControlModel::Top);
    EXPECT_EQ(text->font.weight, 0);
    auto log = IPControlModel::fromPaletteKind(8, unit);
    EXPECT_EQ(log->minCx, 128);
    EXPECT_EQ(log->minCy, 64);
    // The log's minimum of 128 x 64 does not raise its default size.
    EXPECT_EQ(log->defaultSize(), (PanelSize{32, 32}));
}

TEST(IPControlModel, DigitAndLcdShowTheirValue) {
    IPControlModel digit(IPKind::SevenSeg, unit);
    digit.value = 26;
    // 26 is 0x1A and the low four bits choose the digit: A lights six segments. For -1 they choose
    // F, which lights four.
    EXPECT_EQ(digit.litSegments(), 0x3Fu);
    digit.value = -1;
    EXPECT_EQ(digit.litSegments(), 0x1Bu);

    IPControlModel lcd(IPKind::Lcd, unit);
    lcd.caption = "speed";
    lcd.takeAnswer("120");
    EXPECT_EQ(lcd.lcdText(), "speed = 120");
    // Unlike a plain assignment to the field, setCaption with an empty text also switches the
    // caption's position and visibility off, and the " = " goes with it.
    lcd.setCaption("");
    EXPECT_EQ(lcd.lcdText(), "120");
    EXPECT_EQ(lcd.captionPos, IPControlModel::None);
    EXPECT_FALSE(lcd.showCaption);
}

TEST(IPControlModel, LogTableFromDefinitionsAndLinesPerChange) {
    IPControlModel log(IPKind::Log, unit);
    log.definitions = "; Comment\n100-150: High RPM\r\n12: Motor activated\n0x0-0xFFFFFFFF:any\n"
                      "5-x: broken\nno colon\n120: exactly 120\n";
    log.buildLogTable();
    // Seven lines go in: the comment, the range with a bad upper end and the line without a colon
    // are dropped, which leaves four.
    ASSERT_EQ(log.messages.size(), 4u);
    EXPECT_EQ(log.messages[0].low, 100u);
    EXPECT_EQ(log.messages[0].high, 150u);
    EXPECT_EQ(log.messages[0].text, "High RPM");
    EXPECT_EQ(log.messages[1].low, 12u);
    EXPECT_EQ(log.messages[1].high, 12u);

    // 120 falls in 100-150, in the full range and on its own entry, so it gives three lines; the
    // time stands on the first one.
    log.value = 120;
    const auto lines = log.logLines("10:11:12");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "\r\n10:11:12\t120 (High RPM)");
    EXPECT_EQ(lines[1], "\r\n \t120 (any)");
    EXPECT_EQ(lines[2], "\r\n \t120 (exactly 120)");
    // The same value again logs nothing: lines are made when the value differs from the one logged
    // before.
    EXPECT_TRUE(log.logLines("10:11:13").empty());
    log.value = 12;
    EXPECT_EQ(log.logLines("10:11:14").size(), 2u);
    log.value = 120;
    EXPECT_EQ(log.logLines("10:11:15").size(), 3u);

    // Two limits apply in turn: the table keeps 255 characters of the message, and the finished
    // log line is cut to 199.
    log.definitions = "1: " + std::string(300, 'm');
    log.buildLogTable();
    EXPECT_EQ(log.messages[0].text.size(), 255u);
    log.value = 1;
    const auto cut = log.logLines("10:11:16");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].size(), 199u);
    EXPECT_EQ(cut[0].rfind("\r\n10:11:16\t1 (mmm", 0), 0u);
}

TEST(IPControlModel, PlotKeepsTheLastSamples) {
    IPControlModel plot(IPKind::Plot, unit);
    for (std::int32_t i = 1; i <= 61; ++i) {
        plot.value = i;
        plot.addSample(i);
    }
    ASSERT_EQ(plot.samples.size(), 60u);
    // The default capacity is 60, so the 61st sample pushes out the first, whose y was 1.
    EXPECT_EQ(plot.samples.front().y, 2);
    plot.sampleCount = 10;
    plot.value = 99;
    plot.addSample(62);
    ASSERT_EQ(plot.samples.size(), 10u);
    // After the capacity shrinks to 10, one more sample trims the rest: 53 to 61 and the new 99
    // remain. The y comes from the value, not from the argument 62.
    EXPECT_EQ(plot.samples.front().y, 53);
    EXPECT_EQ(plot.samples.back().y, 99);
}

TEST(IPControlModel, RectangleSizesStopAtTheLimits) {
    // INT32_MAX minus INT32_MIN does not fit into 32 bits, so the width stops at INT32_MAX; the
    // height, the same difference reversed, stops at INT32_MIN.
    EXPECT_EQ((PanelRect{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}.width()), INT32_MAX);
    EXPECT_EQ((PanelRect{INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}.height()), INT32_MIN);
    EXPECT_EQ((PanelRect{10, 20, 74, 84}.width()), 64);
}
