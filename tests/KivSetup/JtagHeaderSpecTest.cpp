/*
 * Checks a JTAG header record from both sides: parse() turns text such as "ARM,DBGRQ:c" into pin
 * fields, and format() writes those fields back in one canonical form. parse() returns null on
 * success and an error text otherwise. The record carries state from one parse() to the next, so
 * the tests either start from a fresh record or build on an earlier call on purpose.
 */
#include "JtagHeaderSpec.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// make_tuple copies the values, so a result taken before a parse() is a true snapshot. With
// std::tie it would hold references and compare the record with itself.
auto fields(const JtagHeaderSpec& s) {
    return std::make_tuple(s.kind, s.resetPin, s.outputs, s.fixed, s.level, s.selector0, s.selector1);
}

TEST(JtagHeaderSpec, DefaultsOfEachProbe) {
    JtagHeaderSpec header;
    EXPECT_EQ(header.kind, JtagHeaderSpec::ARM);
    EXPECT_EQ(header.format(), "ARM,RESET:r,DBGRQ:0,TRST:1");
    struct Case {
        const char* probe;
        uint8_t kind;
        const char* text;
    } cases[] = {
        {"TI", JtagHeaderSpec::TI, "TI,EMU0:1,EMU1:1,TRST:c"},
        {"cti", JtagHeaderSpec::CTI, "cTI,EMU0:1,EMU1:1,TRST:c"},
        {"arm", JtagHeaderSpec::ARM, "ARM,RESET:r,DBGRQ:0,TRST:1"},
        {"OCDS", JtagHeaderSpec::OCDS, "OCDS,RESET:r,BRKIN:c,OCDSEN:c,TRST:c"},
        {"ETM", JtagHeaderSpec::ETM, "ETM,RESET:r,TRST:1"},
        {" Arm-Swd ", JtagHeaderSpec::ARM_SWD, "ARM-SWD,RESET:r,TRST:1"},
    };
    for (const Case& c : cases) {
        JtagHeaderSpec s;
        ASSERT_EQ(s.parse(c.probe), nullptr) << c.probe;
        EXPECT_EQ(s.kind, c.kind) << c.probe;
        EXPECT_EQ(s.format(), c.text) << c.probe;
        // The canonical text reads back to the same record.
        JtagHeaderSpec again;
        ASSERT_EQ(again.parse(c.text), nullptr) << c.text;
        EXPECT_EQ(fields(again), fields(s)) << c.text;
    }
    // A record without a probe formats to nothing, and parsing a null text fills it with the ARM
    // defaults.
    JtagHeaderSpec none;
    none.kind = JtagHeaderSpec::NoKind;
    EXPECT_EQ(none.format(), "");
    ASSERT_EQ(none.parse(nullptr), nullptr);
    EXPECT_EQ(none.format(), "ARM,RESET:r,DBGRQ:0,TRST:1");
}

TEST(JtagHeaderSpec, LineItemsAndTheirStyles) {
    struct Case {
        const char* text;
        const char* formatted;
        // The numbers follow the style letters: 0 and 1 are the fixed levels, 2 is z (x reads the
        // same), 3 is c, 4 is r, 5 is s0 and 6 is s1.
        int reset, dbgrq, trst; // styles of RESET, DBGRQ and TRST
    } cases[] = {
        {"ARM,RESET:r,DBGRQ:1,TRST:1", "ARM,RESET:r,DBGRQ:1,TRST:1", 4, 1, 1},
        {"ARM , dbgrq:C , trst:Z", "ARM,RESET:r,DBGRQ:c,TRST:z", 4, 3, 2},
        {"ARM,TRST:x", "ARM,RESET:r,DBGRQ:0,TRST:z", 4, 0, 2},
        {"ARM,DBGRQ:s0,TRST:s1", "ARM,RESET:r,DBGRQ:s0,TRST:s1", 4, 5, 6},
        {"ARM,DBGRQ:s0,DBGRQ:1", "ARM,RESET:r,DBGRQ:1,TRST:1", 4, 1, 1},
        {"ARM,DBGRQ:r", "ARM,RESET:z,DBGRQ:r,TRST:1", 2, 4, 1},
        {"ARM,DBGRQ:r,DBGRQ:c", "ARM,RESET:r,DBGRQ:z,TRST:1", 4, 2, 1},
        // RESET under software control takes the reset role back; the old reset line becomes an output.
        {"ARM,DBGRQ:r,RESET:c", "ARM,RESET:r,DBGRQ:0,TRST:1", 4, 0, 1},
        {"ARM,RESET:0", "ARM,RESET:0,DBGRQ:0,TRST:1", 0, 0, 1},
    };
    for (const Case& c : cases) {
        JtagHeaderSpec s;
        ASSERT_EQ(s.parse(c.text), nullptr) << c.text;
        EXPECT_EQ(s.format(), c.formatted) << c.text;
        // One line at a time holds the reset role. "DBGRQ:r" takes it from RESET, which drops to z
        // (2); a following "DBGRQ:c" gives it back, and DBGRQ then ends as z, not c.
        EXPECT_EQ(s.pinStyle(JtagHeaderSpec::ResetBit), c.reset) << c.text;
        EXPECT_EQ(s.pinStyle(JtagHeaderSpec::DbgrqBit), c.dbgrq) << c.text;
        EXPECT_EQ(s.trstStyle(), c.trst) << c.text;
    }
}

TEST(JtagHeaderSpec, FirstItemWithAStyleKeepsTheProbe) {
    JtagHeaderSpec s;
    ASSERT_EQ(s.parse("OCDS,BRKIN:s0"), nullptr);
    // Without a probe name in front, the item edits the record left by the previous call, so BRKIN
    // stays on s0.
    ASSERT_EQ(s.parse("ocdsen:1"), nullptr);
    EXPECT_EQ(s.format(), "OCDS,RESET:r,BRKIN:s0,OCDSEN:1,TRST:c");
    // A new probe name brings its defaults; OCDS clears the selectors, the others keep them.
    ASSERT_EQ(s.parse("TI"), nullptr);
    // The selector stores a pin bit, not a name. BRKIN's bit is read as EMU0 under TI, hence
    // "EMU0:s0" below.
    EXPECT_EQ(s.selector0, JtagHeaderSpec::BrkinBit);
    EXPECT_EQ(s.format(), "TI,EMU0:s0,EMU1:1,TRST:c");
    ASSERT_EQ(s.parse("OCDS"), nullptr);
    EXPECT_EQ(s.selector0, 0);
    ASSERT_EQ(s.parse("TI,EMU0:c,EMU0:r,EMU0:c"), nullptr);
    EXPECT_EQ(s.resetPin, 0); // TI has no default reset line to fall back to
    EXPECT_EQ(s.pinStyle(JtagHeaderSpec::Emu0Bit), JtagHeaderSpec::HighImpedance);
}

TEST(JtagHeaderSpec, ErrorsLeaveTheRecordAsItWas) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"ARM,TRST:r", "Cannot assign reset to TRST pin"},
        {"ARM,RESET", "Letter expected"},
        {"ARM,RESET:s2", "Only selectors allowed: s0 or s1."},
        // An upper-case S has no digit behind it to read.
        {"ARM,RESET:S", "Only selectors allowed: s0 or s1."},
        {"ARM,TRST:S,DBGRQ:1", "Only selectors allowed: s0 or s1."},
        {"ARM,RESET:S0", "Syntax error"},
        {"ARM,RESET:s", "Syntax error"},
        {"ARM,RESET:rr", "Syntax error"},
        {"ARM,RESET:", "Syntax error"},
        {"ARM,,TRST:1", "Syntax error"},
        {"", "Syntax error"},
        {"1ARM", "Syntax error"},
        {"ARM,RE SET:1", "Syntax error"},
        {"ARMABCDEFGHIJKLMNOPQR", "Syntax error"},
        {"ARM,RESET:-", "Syntax error"},
        {"TI,DBGRQ:1", "Wrong name of pin"},
        {"ETM,DBGRQ:1", "Wrong name of pin"},
        {"JTAG", "Wrong JTAG probe name (TI/cTI/ARM/ETM/ARM-SWD/OCDS allowed)"},
        {"ARM,RESET:q", "Wrong specification of pin"},
        {"ARM,DBGRQ:1,TRST:r", "Cannot assign reset to TRST pin"},
    };
    for (const Case& c : cases) {
        JtagHeaderSpec s;
        // Starting from a probe and selector that differ from the defaults shows up a record that
        // was reset as well as one that was half changed.
        ASSERT_EQ(s.parse("OCDS,BRKIN:s1"), nullptr);
        auto before = fields(s);
        const char* error = s.parse(c.text);
        EXPECT_STREQ(error ? error : "(none)", c.error) << c.text;
        // In the last row "DBGRQ:1" is valid and "TRST:r" fails after it; even so, neither the new
        // probe nor the first item may stick.
        EXPECT_EQ(fields(s), before) << c.text;
    }
}

} // namespace
