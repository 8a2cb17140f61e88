/*
 * Tests how a trace record description becomes a list of columns, and how a column's value is
 * taken out of a sample's bytes. loadDescription picks a Display, turns its Format into fields and
 * ties them to the bit locations and conditions of the TraceRecord; extractField then needs just
 * such a field and the bytes. A load that fails leaves no fields and a reason in error().
 * sampleError is a separate check, made after loading, for a known sample size.
 */
#include "KivTrace/KivTraceRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "NullTraceCallback.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"
#include "core/TxtScanFile.h"

namespace {

using Parts = std::vector<KivTraceLocationPart>;
using Bytes = std::vector<std::uint8_t>;

// The target's system variables as the callback reads them.
class Variables final : public NullTraceCallback {
public:
    // Returns -1 for a variable the target lacks and leaves the buffer alone. Otherwise it returns
    // the full length of the value, even if snprintf had to cut the text to fit size.
    std::int32_t GetTargetPropertyText(const char* name, std::uint32_t size, char* buffer) override {
        const auto found = values.find(name);
        if (found == values.end())
            return -1;
        std::snprintf(buffer, size, "%s", found->second.c_str());
        return static_cast<std::int32_t>(found->second.size());
    }
    std::map<std::string, std::string> values;
};

std::string fixture(const char* name) {
    return std::string(KIV_TEST_DATA_DIR) + "/trace/" + name;
}

// SetUp compiles the shared definition but loads no record, because the tests differ in the
// Display they ask for and in the variables they set first.
struct BusDescription : ::testing::Test {
    void SetUp() override {
        ASSERT_GE(file.open(fixture("bus_record.def").c_str()), 0);
        ASSERT_EQ(def.Compile(&file), nullptr);
    }
    const KivTraceRecordField& field(const char* name) const {
        for (const KivTraceRecordField& each : record.fields())
            if (each.name == name)
                return each;
        // ADD_FAILURE records the miss without stopping the test, so an empty field is returned to
        // go on with. It is static because the caller gets a reference.
        ADD_FAILURE() << "no field " << name;
        static const KivTraceRecordField none;
        return none;
    }

    TxtScanFile file;
    DefComp def;
    KivTraceRecord record;
    Variables variables;
};

// The scanner ends with this call, and the text may be a temporary of the caller; the tests go on
// with def alone.
bool compiles(DefComp& def, const std::string& text) {
    TxtScan scan;
    scan.Init(text.c_str(), -1);
    return def.Compile(&scan) == nullptr;
}

// A Plain display over the given record fields, showing the given format fields.
std::string description(const std::string& format, const std::string& recordFields) {
    return "UI { Display { Name = Plain; Format { " + format + " } } }\nTraceRecord { Name = R; " +
           recordFields + " }\n";
}

// Loads without a Display name and compares each column with what bus_record.def should give. "#"
// heads the list as the sample number, with no location.
TEST_F(BusDescription, ColumnsFollowTheFormatWithTheirKindsAndParts) {
    ASSERT_TRUE(record.loadDescription(&def, nullptr, &variables));
    struct Expected {
        const char* name;
        std::uint32_t kind;
        std::int32_t size;
        Parts parts;
    };
    // A part is a byte offset, the first bit in that byte and a number of bits: {1, 4, 4} is the
    // upper half of byte 1. The size is not always the sum of the parts, as Cycle has size 4 but
    // reads 2 bits.
    const Expected expected[] = {
        {"#", KivTraceField::SampleNumber, 16, {}},
        {"Nibble", KivTraceField::Hex, 4, {{1, 4, 4}}},
        {"Stamp", KivTraceField::TimeStamp, 64, {{0, 0, 32}, {4, 0, 32}}},
        {"Joined", KivTraceField::Hex, 8, {{0, 0, 4}, {1, 0, 4}}},
        {"Cycle", KivTraceField::Enumeration, 4, {{8, 0, 2}}},
        {"Data", KivTraceField::Hex, 16, {{9, 0, 16}}},
        {"Source", KivTraceField::Nothing, 40, {}},
        // No record field of that name: a text column of the width given.
        {"Marks", KivTraceField::Nothing, 12, {}},
        // Twenty bits would make a table of a million names: shown as a number.
        {"Tag", KivTraceField::Hex, 20, {{11, 0, 20}}},
        // No EnumDef of that name.
        {"Kind", KivTraceField::Hex, 3, {{8, 3, 3}}},
    };
    const auto& fields = record.fields();
    // Stops the test on a wrong count, since the loop uses one index for both lists.
    ASSERT_EQ(fields.size(), std::size(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].kind, expected[i].kind);
        EXPECT_EQ(fields[i].size, expected[i].size);
        EXPECT_EQ(fields[i].location, expected[i].parts);
    }
    // The names are indexed by value and have an empty string where a value has no name. Two bits
    // give four slots.
    EXPECT_EQ(field("Cycle").enumNames, (std::vector<std::string>{"FETCH", "", "", "WRITE"}));
    EXPECT_EQ(field("Cycle").getEnumName(3), "WRITE");
    ASSERT_TRUE(field("Data").condition.has_value());
    // Data counts only while bit 2 of byte 8 is 1. The condition is resolved to a location at load
    // time, so extractField need not look up another field.
    EXPECT_EQ(*field("Data").condition, (KivTraceLocationPart{8, 2, 1}));
    EXPECT_EQ(field("Data").conditionValue, 1);
    EXPECT_FALSE(field("Nibble").condition.has_value());
}

// extractField returns whether the sample has a value. An outSize of 0 writes the value in its own
// size; a larger one fills up with zeros, and a smaller one keeps the first bytes.
TEST_F(BusDescription, ValuesComeOutOfTheSampleBytes) {
    ASSERT_TRUE(record.loadDescription(&def, "Plain", &variables));
    // Byte 8: cycle kind 3 in bits 0-1, valid in bit 2, kind 1 in bits 3-5.
    const Bytes valid = {0x3C, 0xA5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                         0x0F, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x00, 0x00};
    Bytes invalid = valid;
    // 0x0B is 0x0F with bit 2 cleared, so the condition of Data fails while the cycle kind and the
    // other bits stay the same.
    invalid[8] = 0x0B;
    struct Case {
        const char* field;
        const Bytes& sample;
        std::uint32_t outSize;
        bool has;
        Bytes out;
    };
    // Joined takes 0xC from byte 0 and 0x5 from byte 1, with the first part on top: 0xC5. Tag
    // reads EF CD AB from byte 11 and keeps 20 bits, 0xBCDEF, which gives EF CD 0B 00.
    const Case cases[] = {
        {"Nibble", valid, 0, true, {0x0A}},
        {"Stamp", valid, 0, true, {0x3C, 0xA5, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {"Joined", valid, 0, true, {0xC5}},
        {"Cycle", valid, 1, true, {0x03}},
        {"Kind", valid, 0, true, {0x01}},
        {"Data", valid, 0, true, {0x34, 0x12}},
        // Three bytes of value are read as four.
        {"Tag", valid, 0, true, {0xEF, 0xCD, 0x0B, 0x00}},
        {"Nibble", valid, 4, true, {0x0A, 0x00, 0x00, 0x00}},
        {"Stamp", valid, 4, true, {0x3C, 0xA5, 0x11, 0x22}},
        {"Data", invalid, 0, false, {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The 0xEE filling shows up any byte that extractField should have written and did not.
        Bytes out(c.out.size(), 0xEE);
        EXPECT_EQ(KivTraceRecord::extractField(field(c.field), c.sample.data(),
                                               static_cast<std::uint32_t>(c.sample.size()), out.data(),
                                               c.outSize),
                  c.has);
        EXPECT_EQ(out, c.out);
    }
    // A text column has no bytes behind it; a sample too short for the field gives no value.
    Bytes out(8, 0xEE);
    EXPECT_FALSE(KivTraceRecord::extractField(field("Marks"), valid.data(), 16, out.data(), 0));
    // Data ends in byte 10 and so needs 11 bytes. When a value cannot be read at all the output
    // stays as it was, whereas a failed condition sets it to zero.
    EXPECT_FALSE(KivTraceRecord::extractField(field("Data"), valid.data(), 10, out.data(), 0));
    EXPECT_FALSE(KivTraceRecord::extractField(field("Stamp"), valid.data(), 7, out.data(), 0));
    EXPECT_EQ(out, Bytes(8, 0xEE));
}

// Without a name the choice follows TRCMODE, and a Display asked for by name still has to meet its
// condition. Index 1 is checked because index 0 is "#".
TEST_F(BusDescription, ADisplayWithAConditionAppliesOnlyWhenTheVariableMatches) {
    ASSERT_TRUE(record.loadDescription(&def, nullptr, &variables));
    EXPECT_EQ(record.fields()[1].name, "Nibble");
    EXPECT_FALSE(record.loadDescription(&def, "Wide", &variables));
    // The load before this one succeeded, so its fields must be cleared and not left standing
    // after the failure.
    EXPECT_TRUE(record.fields().empty());

    variables.values["TRCMODE"] = "WIDE";
    ASSERT_TRUE(record.loadDescription(&def, nullptr, &variables));
    ASSERT_EQ(record.fields().size(), 2u);
    EXPECT_EQ(record.fields()[1].name, "Stamp");
    variables.values["TRCMODE"] = "narrow";
    ASSERT_TRUE(record.loadDescription(&def, nullptr, &variables));
    EXPECT_EQ(record.fields()[1].name, "Nibble");
    // Without a callback no variable can be read, so a Display with a condition does not apply and
    // the plain one is taken.
    ASSERT_TRUE(record.loadDescription(&def, nullptr, nullptr));
    EXPECT_EQ(record.fields()[1].name, "Nibble");
}

// Each says why, with the line of the record to blame, so that the target can name it in the system log.
TEST(KivTraceRecordTest, DescriptionsThatCannotBeShownFailWithoutFieldsAndSayWhy) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const std::string cycle = "Field { Name = C; Location { Start = 0; Size = 2; } }";
    const std::string unreadable =
        "Line 2: field C: a Location that cannot be read (each must have a Size of "
        "at least 1 and reach at most 32 bits from its byte)";
    // Start = 3 with 32 bits reaches bit 35 from its byte, past the limit of 32. Start = 2048 is
    // byte 256, one more than the largest offset. A Size of 40 is split into two parts, so W
    // cannot serve as a condition.
    const Case cases[] = {
        {"no UI record", "TraceRecord { Name = R; }", "no UI record"},
        {"no Display", "UI { } TraceRecord { Name = R; }", "Line 1: no Display applies to the target"},
        {"only a Display whose variable the target lacks",
         "UI { Display { Name = D; Condition { Name = NOPE; Value = x; } Format { Field = C \"hex\"; } } } "
         "TraceRecord { Name = R; " +
             cycle + " }",
         "Line 1: no Display applies to the target"},
        {"no TraceRecord of the Display's name",
         "UI { Display { Name = D; Record = Q; Format { Field = C \"hex\"; } } } TraceRecord { Name = R; " +
             cycle + " }",
         "Line 1: no TraceRecord named Q"},
        {"no Format", "UI { Display { Name = D; } } TraceRecord { Name = R; " + cycle + " }",
         "Line 1: the Display has no Format record"},
        {"a part reaching past four bytes from its offset",
         description("Field = C \"hex\";", "Field { Name = C; Location { Start = 3; Size = 32; } }"),
         unreadable.c_str()},
        {"a byte offset beyond 255",
         description("Field = C \"hex\";", "Field { Name = C; Location { Start = 2048; Size = 8; } }"),
         unreadable.c_str()},
        {"a field without bits", description("Field = C \"hex\";", "Field { Name = C; }"),
         unreadable.c_str()},
        {"a condition on a field of two parts",
         description(
             "Field = C \"hex\";",
             "Field { Name = C; Location { Start = 0; Size = 8; } Condition { Name = W; Value = 1; } } "
             "Field { Name = W; Location { Start = 8; Size = 40; } }"),
         "Line 2: field C: its Condition names no field of one readable Location"},
        {"a condition on a missing field",
         description(
             "Field = C \"hex\";",
             "Field { Name = C; Location { Start = 0; Size = 8; } Condition { Name = W; Value = 1; } }"),
         "Line 2: field C: its Condition names no field of one readable Location"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefComp def;
        // The text itself must compile, so that the failure below comes from loadDescription and
        // not from the syntax.
        ASSERT_TRUE(compiles(def, c.text)) << c.text;
        KivTraceRecord record;
        Variables variables;
        EXPECT_FALSE(record.loadDescription(&def, nullptr, &variables));
        EXPECT_TRUE(record.fields().empty());
        EXPECT_EQ(record.error(), c.error);
    }
    KivTraceRecord record;
    EXPECT_FALSE(record.loadDescription(nullptr, nullptr, nullptr));
    EXPECT_EQ(record.error(), "the description is empty");
    DefComp def;
    ASSERT_TRUE(compiles(def, description("Field = C \"hex\";", cycle)));
    // Loads into the record that has just failed, to check that the old reason is cleared.
    EXPECT_TRUE(record.loadDescription(&def, nullptr, nullptr));
    EXPECT_EQ(record.error(), "") << "a load that succeeds leaves no reason behind";
}

// Fields that load but that no sample of the trace can hold: one 400 bits wide, one that starts past the
// sample, one whose Condition lies past it. Each is named with its line; a trace whose sample size is not
// known says nothing of them.
TEST(KivTraceRecordTest, AFieldThatReachesPastTheSampleIsNamedWithItsLine) {
    const struct {
        const char* what;
        std::string fields;
        const char* error;
    } cases[] = {
        {"400 bits", "Field { Name = C; Location { Start = 0; Size = 400; } }",
         "Line 2: field C: a Location reaches past the 10-byte sample"},
        {"past the end", "Field { Name = C; Location { Start = 80; Size = 8; } }",
         "Line 2: field C: a Location reaches past the 10-byte sample"},
        {"a Condition past the end",
         "Field { Name = C; Location { Start = 0; Size = 8; } Condition { Name = W; Value = 1; } }\n"
         "Field { Name = W; Location { Start = 95; Size = 2; } }",
         "Line 2: field C: its Condition reaches past the 10-byte sample"},
        {"within", "Field { Name = C; Location { Start = 0; Size = 80; } }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DefComp def;
        ASSERT_TRUE(compiles(def, description("Field = C \"hex\";", c.fields)));
        KivTraceRecord record;
        // Loading succeeds because loadDescription is not told the sample size.
        ASSERT_TRUE(record.loadDescription(&def, nullptr, nullptr)) << record.error();
        EXPECT_EQ(record.sampleError(10), c.error);
        EXPECT_EQ(record.sampleError(0), "");
    }
}

// "yes" is no number, so V is compared with 1. The Format field with an empty name makes no
// column, and Odd is not in the Format, so its location does not stop the load.
TEST(KivTraceRecordTest, AConditionValueThatIsNoNumberMeans1AndUnshownFieldsMayBeOdd) {
    DefComp def;
    ASSERT_TRUE(compiles(def, description("Field = C \"hex\"; Field = \"\" \"hex\";",
                                          "Field { Name = C; Location { Start = 0; Size = 8; } "
                                          "Condition { Name = V; Value = yes; } } "
                                          "Field { Name = V; Location { Start = 8; Size = 1; } } "
                                          "Field { Name = Odd; Location { Start = 3; Size = 40; } }")));
    KivTraceRecord record;
    ASSERT_TRUE(record.loadDescription(&def, nullptr, nullptr));
    ASSERT_EQ(record.fields().size(), 2u);
    EXPECT_EQ(record.fields()[1].conditionValue, 1);
    // V is bit 0 of byte 1, so the samples differ in the condition alone.
    const Bytes on = {0x5A, 0x01}, off = {0x5A, 0x00};
    std::uint8_t out = 0xEE;
    EXPECT_TRUE(KivTraceRecord::extractField(record.fields()[1], on.data(), 2, &out, 1));
    EXPECT_EQ(out, 0x5A);
    EXPECT_FALSE(KivTraceRecord::extractField(record.fields()[1], off.data(), 2, &out, 1));
    // out still held 0x5A from the call before, so the failed condition has overwritten it with
    // zero.
    EXPECT_EQ(out, 0);
}

} // namespace
