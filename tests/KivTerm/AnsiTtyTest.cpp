/*
 * Feeds escape sequences to the terminal's output filter and to its sequence parser and compares
 * what comes out. The table cases write batches through one AnsiOutput into a sink that flattens
 * text runs and erase requests into a single string, so order, run borders and attributes are
 * checked together. The other cases drive AnsiTty one character at a time and look at its command
 * and parameters, or check the colour belonging to an attribute.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivTerm/AnsiOutput.h"
#include "KivTerm/AnsiTty.h"

namespace {

// What the window's line buffer would receive: text runs with their attribute, and erase requests
// written as "<K0>", "<K1>", ...
class RecordingSink : public AnsiTextSink {
public:
    // The attribute follows the slash and a blank ends the run, so "ab/0 " and "a/0 b/0 " differ
    // even though the text is the same.
    void storeText(std::string_view text, std::uint8_t attribute) override {
        record += std::string(text) + "/" + std::to_string(attribute) + " ";
    }
    void eraseInLine(std::int32_t mode) override { record += "<K" + std::to_string(mode) + "> "; }
    std::string record;
};

struct AnsiCase {
    const char* name;
    std::vector<std::string> batches;
    std::string record;
    std::uint8_t attributeAfter;
};

class AnsiSequences : public testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiSequences, GiveTextAttributesAndErasing) {
    AnsiOutput output;
    RecordingSink sink;
    // One AnsiOutput takes the batches in turn, so an unfinished sequence and the current
    // attribute carry over to the next batch.
    for (const std::string& batch : GetParam().batches)
        output.write(batch, sink);
    EXPECT_EQ(sink.record, GetParam().record);
    EXPECT_EQ(output.attribute(), GetParam().attributeAfter);
}

// The attribute is a set of bits: parameter 1 sets 1, 4 sets 2, 5 sets 4 and 7 sets 8. Thus 7 and
// 5 give 12, and 27 takes the 8 away and leaves 4. A sequence that is removed may still split the
// text into two runs, as the screen sequences do and the colour does not.
INSTANTIATE_TEST_SUITE_P(
    Table, AnsiSequences,
    testing::Values(
        AnsiCase{"UnderlineInOneLine", {"A\033[4mB\033[24mC"}, "A/0 B/2 C/0 ", 0},
        AnsiCase{"FirstParameterChoosesTheRow", {"\033[1;31mx"}, "x/1 ", 1},
        AnsiCase{"ColourHasNoRow", {"a\033[31mb"}, "ab/0 ", 0},
        AnsiCase{"NoParameterHasNoEffect", {"\033[5m\033[mz"}, "z/4 ", 4},
        AnsiCase{"ZeroClearsEverything", {"\033[1m\033[4m\033[5m\033[7mq\033[0mr"}, "q/15 r/0 ", 0},
        AnsiCase{"ClearOneBitOnly", {"\033[7m\033[5ma\033[27mb"}, "a/12 b/4 ", 4},
        AnsiCase{"CursorAndScreenSequencesAreRemoved", {"a\033[2Jb\033[10;5Hc"}, "a/0 b/0 c/0 ", 0},
        AnsiCase{"EscapeAndLetterShowsTheLetter", {"\033xy"}, "xy/0 ", 0},
        AnsiCase{"QuestionMarkEndsTheSequence", {"\033[?25l"}, "25l/0 ", 0},
        AnsiCase{"BellIsRemoved", {"a\007b"}, "a/0 b/0 ", 0},
        AnsiCase{"SplitOverTwoBatches", {"\033[", "4mX"}, "X/2 ", 2},
        AnsiCase{"EraseDefaultsToTheCaretColumn", {"ab\033[Kc"}, "ab/0 <K0> c/0 ", 0},
        AnsiCase{"EraseModes", {"\033[1K\033[2K\033[7K"}, "<K1> <K2> <K7> ", 0}),
    [](const testing::TestParamInfo<AnsiCase>& row) { return std::string(row.param.name); });

TEST(AnsiTty, ElevenParametersKeepTheFirstTen) {
    AnsiTty tty;
    tty.reset(0);
    for (const char c : std::string("\033[1;2;3;4;5;6;7;8;9;10;11"))
        EXPECT_TRUE(tty.feed(c));
    // The command stays at -1 until the final letter arrives, so a caller can tell an open
    // sequence from a complete one.
    EXPECT_EQ(tty.command(), -1) << "not complete yet";
    EXPECT_TRUE(tty.feed('m'));
    EXPECT_EQ(tty.command(), 'm');
    EXPECT_EQ(tty.paramCount(), 10);
    EXPECT_EQ(tty.param(9), 10);
    EXPECT_EQ(tty.param(10), -1);
    // A character after a complete sequence is ordinary text: feed() refuses it and the old
    // command is gone.
    EXPECT_FALSE(tty.feed('x'));
    EXPECT_EQ(tty.command(), -1);
}

TEST(AnsiTty, DefaultsFillOmittedParametersOnly) {
    AnsiTty tty;
    for (const char c : std::string("\033[;7H"))
        tty.feed(c);
    // Two defaults are asked for: the omitted first parameter becomes 1, while the given 7 is
    // kept.
    EXPECT_EQ(tty.setDefaults(2, 1, 1, -1, -1), 2);
    EXPECT_EQ(tty.param(0), 1);
    EXPECT_EQ(tty.param(1), 7);
    EXPECT_EQ(tty.setDefaults(0, 5, 5, 5, 5), 0);
    // A count of 9 is limited to the four values passed. Filling param(2) does not raise
    // paramCount(), which still tells how many the sequence held.
    EXPECT_EQ(tty.setDefaults(9, 5, 5, 5, 5), 4);
    EXPECT_EQ(tty.param(2), 5);
    EXPECT_EQ(tty.paramCount(), 2);
}

TEST(AnsiTty, LongDigitRunsDoNotOverflow) {
    AnsiTty tty;
    // Forty nines fit no integer type, so the parser has to limit the number. The test asks just
    // for a positive value, not for a certain limit.
    for (const char c : "\033[" + std::string(40, '9') + "m")
        tty.feed(c);
    EXPECT_EQ(tty.command(), 'm');
    EXPECT_GT(tty.param(0), 0);
}

TEST(AnsiColours, SixteenAttributes) {
    // The row number is the attribute and the columns are red, green and blue, with red in the
    // lowest byte: attribute 2 gives 0x0000FF.
    const std::uint32_t rgb[16][3] = {{0, 0, 0},     {128, 128, 128}, {255, 0, 0},     {255, 128, 128},
                                      {0, 128, 0},   {128, 128, 128}, {255, 128, 0},   {255, 128, 128},
                                      {0, 0, 255},   {128, 128, 127}, {255, 0, 255},   {255, 128, 127},
                                      {0, 128, 255}, {128, 128, 127}, {255, 128, 255}, {255, 128, 127}};
    for (std::uint8_t a = 0; a < 16; ++a) {
        const std::uint32_t colour = ansiAttributeColour(a);
        EXPECT_EQ(colour & 0xFF, rgb[a][0]) << int(a);
        EXPECT_EQ((colour >> 8) & 0xFF, rgb[a][1]) << int(a);
        EXPECT_EQ((colour >> 16) & 0xFF, rgb[a][2]) << int(a);
    }
}

} // namespace
