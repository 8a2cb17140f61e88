/*
 * Tests the stream classes below the terminal. A tee copies its input unchanged to a first stream
 * and, with certain escape sequences removed, to a second; its filter state lives in the tee, so a
 * sequence may be spread over several writes. The named streams are checked for unique names and
 * for number formats that do not follow the global locale.
 */
#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "KivTerm/oteestreambuf.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"

namespace {

struct TeeCase {
    const char* name;
    std::int32_t filter;
    std::vector<std::string> writes;
    std::string second;
};

class TeeFilter : public testing::TestWithParam<TeeCase> {};

TEST_P(TeeFilter, FirstGetsEverythingSecondGetsTheFilteredText) {
    const TeeCase& c = GetParam();
    std::ostringstream first;
    std::ostringstream second;
    oteestreambuf tee;
    tee.first = &first;
    tee.second = &second;
    tee.filterState = c.filter;
    std::ostream out(&tee);
    std::string all;
    for (const std::string& piece : c.writes) {
        out << piece;
        all += piece;
    }
    EXPECT_EQ(first.str(), all);
    EXPECT_EQ(second.str(), c.second);
}

// Just ESC, a bracket, digits and one closing character are removed. In "\033[1;31mX" the
// semicolon is that closing character, so "31mX" is left as plain text. Without digits, as in
// "\033[m.", the sequence is passed on. State 0 starts outside a sequence and -1 switches the
// filter off.
INSTANTIATE_TEST_SUITE_P(
    States, TeeFilter,
    testing::Values(TeeCase{"UnderlinedErrorLosesItsFraming", 0, {"\033[4mERROR: x\033[24m\n"}, "ERROR: x\n"},
                    TeeCase{"FilterOffPassesEverything", -1, {"\033[4mE\033[24m"}, "\033[4mE\033[24m"},
                    TeeCase{"EscapeAndLetterStayAndBracketAfterIsPlain", 0, {"a\033Xb[c"}, "a\033Xb[c"},
                    TeeCase{"EscapeBracketLetterWithoutDigitsStays", 0, {"\033[m."}, "\033[m."},
                    TeeCase{"SequenceSplitOverWrites", 0, {"\033", "[", "2", "5m", "blink"}, "blink"},
                    TeeCase{"SecondParameterEndsTheSequenceEarly", 0, {"\033[1;31mX"}, "31mX"}),
    [](const testing::TestParamInfo<TeeCase>& row) { return std::string(row.param.name); });

TEST(TeeFilter, WithoutSecondOutputOnlyTheFirstIsWrittenAndFlushReachesBoth) {
    std::ostringstream first;
    oteestreambuf tee;
    tee.first = &first;
    tee.filterState = 0;
    std::ostream out(&tee);
    out << "\033[5mx" << std::flush;
    EXPECT_EQ(first.str(), "\033[5mx");
    // With no second stream the filter does not run, so the state is still 0 after an escape
    // sequence.
    EXPECT_EQ(tee.filterState, 0);
    std::istream in(&tee);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST(KivStreamServer, TakenNameGetsNumberSuffix) {
    std::stringbuf buffer;
    KivOStream a(&buffer, "Test.out");
    KivOStream b(&buffer, "Test.out");
    // Input and output streams share one set of names, so the third gets :2 although it is the
    // first input stream.
    KivIStream c(&buffer, "Test.out");
    EXPECT_EQ(a.name(), "Test.out");
    EXPECT_EQ(b.name(), "Test.out:1");
    EXPECT_EQ(c.name(), "Test.out:2");
}

struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(KivStreamServer, NumbersIgnoreTheUserLocale) {
    // The locale is changed before the streams are made, because a new standard stream takes the
    // global locale. With this one 1234567 would be printed as 1,234,567.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    std::stringbuf outBuffer;
    std::stringbuf inBuffer("1234 ");
    {
        KivOStream out(&outBuffer, "Locale.out");
        KivIStream in(&inBuffer, "Locale.in");
        out << 1234567;
        int number = 0;
        in >> number;
        EXPECT_EQ(number, 1234);
    }
    std::locale::global(saved);
    EXPECT_EQ(outBuffer.str(), "1234567");
}

} // namespace
