// The register editor's checks as tables: numbers, the register's texts, field names, bit lists and the
// names of the name dialog.

#include "tools/Kantelle/RegValidation.h"

#include <gtest/gtest.h>

using namespace kantelle;

namespace {

TEST(KantelleValidation, Numbers) {
    const struct {
        const char* text;
        // An empty optional means that the text must be refused.
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0x1A", 0x1A},
        {"26", 26},
        {"  0X1a  ", 0x1A},
        {"0", 0},
        {"0xFFFFFFFF", 0xFFFFFFFF},
        {"4294967295", 0xFFFFFFFF},
        {"0x", {}},
        {"1A", {}},
        {"", {}},
        {"  ", {}},
        {"0x100000000", {}},
        {"4294967296", {}},
        {"-1", {}},
        {"12 3", {}},
        {"0x1G", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseNumber(c.text), c.value) << c.text;
    // Only the first entry spells out std::pair. It fixes the element type of the list, and the
    // braced entries after it convert to that type.
    for (const auto& [text, beyond] : {std::pair{"0x100000000", true},
                                       {"4294967296", true},
                                       {"99999999999999999999999", true},
                                       {"0x1G", false},
                                       {"1A", false},
                                       {"12 3", false},
                                       {"7", false}}) {
        // The flag starts with the opposite of the expected answer, so the check fails if
        // parseNumber leaves it untouched. It must be written in both cases, also for a valid
        // number such as "7".
        bool outOfRange = !beyond;
        parseNumber(text, outOfRange);
        EXPECT_EQ(outOfRange, beyond) << text;
    }
}

// Builds the dialog's texts with the array and initial value switched off, so that a row names
// only what it tests. The arguments follow the member order of RegisterTexts.
RegisterTexts texts(const char* name, const char* address, const char* size, bool array = false,
                    int count = 0, bool init = false, const char* value = "") {
    return {name, address, size, array, count, init, value};
}

// Each row pairs a set of texts with the full list of messages, and an empty list means valid. The
// array count and the initial value are checked only when their flag is set: a count of 1 or a
// value of "0x" passes with the flag off and is refused with it on.
TEST(KantelleValidation, RegisterMessagesEachOnItsOwnLine) {
    const RegisterTexts good = texts("CTRL", "0x10", "16");
    EXPECT_TRUE(validateRegister(good).empty());

    const struct {
        RegisterTexts texts;
        std::vector<std::string> messages;
    } cases[] = {
        {texts(" ", "0x10", "16"), {"Name is empty"}},
        {texts("A", "1A", "16"), {"Address is not correct (decimal or hex with 0x prefix expected)"}},
        // A number beyond 32 bits is out of range, not a format error.
        {texts("A", "0x100000000", "16"), {"Address is out of range (at most 0xFFFFFFFF)"}},
        {texts("A", "4294967296", "16"), {"Address is out of range (at most 0xFFFFFFFF)"}},
        {texts("A", "0x1000000000000000000000000", "16"), {"Address is out of range (at most 0xFFFFFFFF)"}},
        {texts("A", "4294967295", "16"), {}},
        {{"A", "0", "8", false, 0, true, "0x1FFFFFFFF"},
         {"Initial value is out of range (at most 0xFFFFFFFF)"}},
        {texts("A", "0", "0"), {"Size is not correct (number 1 .. 32 is allowed)"}},
        {texts("A", "0", "33"), {"Size is not correct (number 1 .. 32 is allowed)"}},
        {texts("A", "0", "32", true, 1), {"Array size is not correct (decimal number > 1 is expected)"}},
        {texts("A", "0", "32", false, 1), {}},
        {texts("A", "0", "32", true, 2), {}},
        {{"A", "0", "8", false, 0, true, "0x"},
         {"Initial value is not correct (decimal or hex with 0x prefix expected)"}},
        {texts("A", "0", "8", false, 0, false, "0x"), {}},
        {{"", "0x", "99", true, 0, true, "z"},
         {"Name is empty", "Address is not correct (decimal or hex with 0x prefix expected)",
          "Size is not correct (number 1 .. 32 is allowed)",
          "Array size is not correct (decimal number > 1 is expected)",
          "Initial value is not correct (decimal or hex with 0x prefix expected)"}},
    };
    // Whole vectors are compared, so the order counts too: name, address, size, array size,
    // initial value, as in the last row, where all five fail at once.
    for (const auto& c : cases)
        EXPECT_EQ(validateRegister(c.texts), c.messages) << c.texts.name << "|" << c.texts.address;
    // The newline stands between the messages, with none after the last.
    EXPECT_EQ(joinLines({"Name is empty", "Size is not correct (number 1 .. 32 is allowed)"}),
              "Name is empty\nSize is not correct (number 1 .. 32 is allowed)");
}

// Blanks around the name are trimmed before the checks, and a refused name comes back empty beside
// its error. The first bad character is quoted as it is, so for "A B" the message shows a blank.
TEST(KantelleValidation, FieldNames) {
    const struct {
        const char* text;
        const char* name;
        const char* error;
    } cases[] = {
        {"MODE", "MODE", ""},
        {"  _m0de_1  ", "_m0de_1", ""},
        {"", "", "Field name is empty"},
        {"   ", "", "Field name is empty"},
        {"1ST", "", "Field name does not start from letter or _"},
        {"A-B", "", "Bad character - in field name.\nOnly letters, digits and _ are allowed."},
        {"A B", "", "Bad character   in field name.\nOnly letters, digits and _ are allowed."},
        {"AB.", "", "Bad character . in field name.\nOnly letters, digits and _ are allowed."},
    };
    for (const auto& c : cases) {
        const NameCheck check = checkFieldName(c.text);
        EXPECT_EQ(check.name, c.name) << c.text;
        EXPECT_EQ(check.error, c.error) << c.text;
    }
}

// Bits are typed with the highest first but stored as lowest bit and count: "4-0" becomes {0, 5}
// since 4 - 0 + 1 = 5, and "31 - 16" becomes {16, 16}. On an error the list of ranges is empty,
// even when earlier parts were good, as in "7-4,5".
TEST(KantelleValidation, Bits) {
    const struct {
        const char* text;
        std::vector<BitRange> ranges;
        const char* error;
    } cases[] = {
        {"7,3,1", {{7, 1}, {3, 1}, {1, 1}}, ""},
        {"4-0", {{0, 5}}, ""},
        {" 31 - 16 , 0 ", {{16, 16}, {0, 1}}, ""},
        {"0-4", {}, "Sequence 0-4 is illegal.\nMost significant bit should be first"},
        {"3,3", {}, "Bit #3 specified twice"},
        {"7-4,5", {}, "Bit #5 specified twice"},
        {"32", {}, "Bit index 32 is too large.\nMax bit index is 31"},
        {"3-99", {}, "Bit index 99 is too large.\nMax bit index is 31"},
        // The number as typed, however large.
        {"99999999999", {}, "Bit index 99999999999 is too large.\nMax bit index is 31"},
        {"7-0123456", {}, "Bit index 0123456 is too large.\nMax bit index is 31"},
        {"", {}, "Bits for field MODE not defined"},
        {"x", {}, "Wrong syntax of bits in x"},
        {"1,", {}, "Wrong syntax of bits in 1,"},
        {"4-", {}, "Wrong syntax of bits in 4-"},
        {"1 2", {}, "Wrong syntax of bits in 1 2"},
        {"0,1,2,3,4,5,6", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, ""},
        {"0,1,2,3,4,5,6,7", {}, "Too many bit ranges in 0,1,2,3,4,5,6,7 (max is 7)"},
    };
    // Without a width the highest bit is 31. Neighbouring single bits are not merged, so
    // "0,1,2,3,4,5,6" already uses all seven ranges and one more bit is too many.
    for (const auto& c : cases) {
        const BitsCheck check = parseBits(c.text, "MODE");
        EXPECT_EQ(check.ranges, c.ranges) << c.text;
        EXPECT_EQ(check.error, c.error) << c.text;
    }
    // A field lies within its register: an 8-bit register has no bit 9.
    EXPECT_EQ(parseBits("31-9", "HUGE", 8).error, "Bit index 31 is too large.\nMax bit index is 7");
    // The width is a count and the highest index is one less, so 8 bits accept "7-0" and report 7
    // as the maximum.
    EXPECT_EQ(parseBits("7-0", "ALL", 8).ranges, (std::vector<BitRange>{{0, 8}}));
    EXPECT_EQ(fieldBeyondWidth("MODE", {{4, 3}}, 16), "");
    // The range {4, 3} ends at bit 4 + 3 - 1 = 6. A 16-bit register has that bit, but a 6-bit one
    // stops at bit 5. This check works on ranges already parsed, so it also fits a register whose
    // size changes after its fields were entered.
    EXPECT_EQ(fieldBeyondWidth("MODE", {{4, 3}}, 6), "Field MODE uses bit 6, beyond the register's 6 bits");
    EXPECT_EQ(registerWidth("8"), 8);
    EXPECT_EQ(registerWidth("0x10"), 16);
    // A size text that is no number from 1 to 32 gives the full width of 32, so a field's bits can
    // still be checked while the size is wrong.
    for (const char* none : {"", "0", "33", "x"})
        EXPECT_EQ(registerWidth(none), 32) << none;
    // The way back from ranges to text: a count of 1 prints a single bit, and a larger one prints
    // highest to lowest, so {0, 2} gives "1-0". The order of the ranges is kept.
    EXPECT_EQ(bitsText({{7, 1}, {3, 1}, {0, 2}}), "7,3,1-0");
    EXPECT_EQ(bitsText({{0, 5}}), "4-0");
}

// These rules are stricter than those for field names: a leading underscore is refused here, and
// only a letter may come first. The message for a bad character does not quote it.
TEST(KantelleValidation, NamesOfTheNameDialog) {
    const struct {
        const char* text;
        const char* name;
        const char* error;
    } cases[] = {
        {"  Timers ", "Timers", ""},
        {"T_1", "T_1", ""},
        {"  ", "", "Name cannot be empty"},
        {"_x", "", "Name must start from letter"},
        {"9x", "", "Name must start from letter"},
        {"a b", "", "Only letters, digits and _ are allowed in name"},
        {"a-b", "", "Only letters, digits and _ are allowed in name"},
    };
    // As with field names, a refused text leaves the name empty, so each row checks the name and
    // the error together.
    for (const auto& c : cases) {
        const NameCheck check = checkNewName(c.text);
        EXPECT_EQ(check.name, c.name) << c.text;
        EXPECT_EQ(check.error, c.error) << c.text;
    }
}

} // namespace
