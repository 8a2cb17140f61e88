/*
 * Runs a trace cursor against a scripted source whose samples the tests know by formula, so each
 * expected index, text or byte can be worked out by hand. The fixture compiles a trace
 * description, fills the source, connects it and a callback to the cursor, and loads the
 * description. The tests then fill the cursor's filter and search sets, move or search, and
 * compare position, return value, log, and the requests the source received. The fixture is built
 * anew for each test, but within a test the sets persist until they are cleared or a description
 * is loaded, so the order of calls matters.
 */
#include "KivTrace/KivTraceCursor.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "NullTraceCallback.h"
#include "ProgramLogCapture.h"
#include "ScriptedTraceSource.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Samples of 8 bytes: a 16-bit address, the cycle kind in bits 0-1 and a flag in bits 2-3 of byte 2, a
// data byte, a 32-bit time stamp; and a field split over two nibbles.
const char* const busDescription = R"(
UI { Display { Name = Plain; Format {
    Field = Addr "hex"; Field = Cycle "enum" Cycles; Field = Data "hex"; Field = Time "timestamp";
    Field = Note "string" 10; Field = Flag "hex"; Field = Split "hex"; } } }
TraceRecord { Name = Bus;
    Field { Name = Addr; Location { Start = 0; Size = 16; } }
    Field { Name = Cycle; Location { Start = 16; Size = 2; } }
    Field { Name = Flag; Location { Start = 18; Size = 2; } }
    Field { Name = Data; Location { Start = 24; Size = 8; } }
    Field { Name = Time; Location { Start = 32; Size = 32; } }
    Field { Name = Split; Location { Start = 0; Size = 4; } Location { Start = 8; Size = 4; } } }
EnumDef { Name = Cycles; Enum { Name = fetch; Value = 0; } Enum { Name = READ; Value = 1; }
          Enum { Name = WRITE; Value = 2; } }
)";
// The numbers follow the order of the Format list in the description, not that of TraceRecord. The
// sample number takes 0 ahead of them, so the seven listed fields are 1 to 7 and the field count
// is 8.
enum Field : std::uint32_t { Number, Addr, Cycle, Data, Time, Note, Flag, Split };

// Sample i: address 0x100 + 2i, cycle i % 3 (the last sample cycle 3, which has no name), data 0x11 * i,
// time 1000 + 10i.
Bytes busSample(std::uint32_t i, std::uint32_t count) {
    const std::uint32_t address = 0x100 + 2 * i;
    const std::uint32_t time = 1000 + 10 * i;
    // The exception depends on count: with 10 samples, sample 9 gets cycle 3 instead of 0, so the
    // fetches are 0, 3 and 6. In a longer trace the same sample 9 is an ordinary fetch.
    const std::uint8_t cycle = i + 1 == count ? 3 : static_cast<std::uint8_t>(i % 3);
    // The low byte goes first, to agree with the bit positions in the description. Sample 5 of 10
    // is 0A 01 02 55 1A 04 00 00: address 0x10A, cycle 2, data 0x55, time 1050.
    return {static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(address >> 8),
            cycle,
            static_cast<std::uint8_t>(0x11 * i),
            static_cast<std::uint8_t>(time),
            static_cast<std::uint8_t>(time >> 8),
            static_cast<std::uint8_t>(time >> 16),
            static_cast<std::uint8_t>(time >> 24)};
}

// Lets a test move the state age by hand, as if the target had run.
class AgeCallback final : public NullTraceCallback {
public:
    std::uint32_t GetStateAge() override { return stateAge; }
    std::uint32_t stateAge = 0;
};

struct Cursor : ::testing::Test {
    void SetUp() override { use(busDescription, 8, busRows(10)); }

    static std::vector<Bytes> busRows(std::uint32_t count) {
        std::vector<Bytes> rows;
        for (std::uint32_t i = 0; i < count; ++i)
            rows.push_back(busSample(i, count));
        return rows;
    }
    // Replaces description and samples together; tests needing another layout call it again after
    // SetUp. The callback and the gate must be in place before loadDescription, since the cursor
    // answers 0 without either. A failing ASSERT here leaves only this helper, not the calling
    // test.
    void use(const std::string& text, std::uint32_t size, std::vector<Bytes> rows) {
        scan.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
        def = std::make_unique<DefComp>();
        ASSERT_EQ(def->Compile(&scan), nullptr);
        source.setSamples(size, std::move(rows));
        cursor.setCallback(&callback);
        cursor.sourceGate().connect(&source);
        ASSERT_EQ(cursor.loadDescription(def.get(), nullptr), 1);
    }
    // The samples that match the search set, visited one by one.
    std::vector<KivTraceIndex> matching() {
        std::vector<KivTraceIndex> found;
        // The seek must come first, because matchesSearch judges the sample the cursor stands on.
        // Comparing its result with i skips samples a filter hides, for which seek lands on a
        // neighbour.
        for (KivTraceIndex i = 0; i < source.samples.size(); ++i)
            if (cursor.seek(i) == i && cursor.matchesSearch() != 0)
                found.push_back(i);
        return found;
    }

    ProgramLogCapture log;
    TxtScan scan;
    std::unique_ptr<DefComp> def;
    ScriptedTraceSource source{"Scripted"};
    AgeCallback callback;
    // Declared last so that it is destroyed first, while the source, the callback and the compiled
    // description it was given still exist.
    KivTraceCursor cursor{"Demo.kivTraceCursor"};
};

// Notes each call in the vector handed over as the argument; returning 0 lets the search go on.
std::int32_t recordProgress(KivTraceIndex index, std::int32_t step, void* argument) {
    auto* calls = static_cast<std::vector<std::pair<KivTraceIndex, std::int32_t>>*>(argument);
    calls->emplace_back(index, step);
    return 0;
}

// Counts every call, the closing one included, and asks for cancellation by returning 1 at step 2.
std::int32_t cancelAtThirdStep(KivTraceIndex, std::int32_t step, void* argument) {
    ++*static_cast<int*>(argument);
    return step == 2 ? 1 : 0;
}

// The set is not cleared between rows, so each row depends on the ones accepted before it.
TEST_F(Cursor, AddersKeepEachFieldsConditionsTogetherAndLogWhyTheyRefuse) {
    enum Op { Text, Value, Masked, Range };
    struct Case {
        Op op;
        std::uint32_t field;
        std::uint32_t mask, lo, hi;
        const char* text;
        std::int32_t result;
        const char* logged;
    };
    // Twenty characters is the longest search text accepted; one more is refused.
    const std::string twenty(20, 'a');
    const std::string twentyOne(21, 'a');
    // Keep the row order. The second 5 is refused because the first is held, and mask 0xFF because
    // the conditions on Addr so far compare all bits; the range with mask 0xFFFFFFFF agrees with
    // them and gets in. A refused row leaves no trace: Data still takes a masked value after its
    // wrong range and its overlong text.
    const Case cases[] = {
        {Text, 99, 0, 0, 0, "x", 0, "No such field"},
        {Value, 99, 0, 7, 7, nullptr, 0, "No such field"},
        {Value, Addr, 0, 7, 7, nullptr, 1, nullptr},
        {Text, Addr, 0, 0, 0, "a", 0, "Text must be alone"},
        {Value, Addr, 0, 3, 3, nullptr, 1, nullptr},
        {Value, Addr, 0, 5, 5, nullptr, 1, nullptr},
        {Value, Addr, 0, 5, 5, nullptr, 0, "Value specified more than one time"},
        {Masked, Addr, 0xFF, 9, 9, nullptr, 0, "Different mask in previous condition"},
        {Range, Addr, 0xFFFFFFFF, 10, 20, nullptr, 1, nullptr},
        {Range, Addr, 0xFFFFFFFF, 30, 40, nullptr, 0, "Range can be specified only one time"},
        {Value, Addr, 0, 25, 25, nullptr, 1, nullptr},
        {Range, Data, 0xFFFFFFFF, 5, 4, nullptr, 0, "Wrong range"},
        {Text, Cycle, 0, 0, 0, twenty.c_str(), 1, nullptr},
        {Value, Cycle, 0, 1, 1, nullptr, 0, "Text must be alone"},
        {Text, Data, 0, 0, 0, twentyOne.c_str(), 0, "Too long text to search"},
        {Masked, Data, 0xF0, 0x10, 0x10, nullptr, 1, nullptr},
    };
    for (const Case& c : cases) {
        log.clear();
        std::int32_t result = 0;
        switch (c.op) {
        case Text:
            result = cursor.addSearchText(c.field, c.text);
            break;
        case Value:
            result = cursor.addSearchValue(c.field, c.lo);
            break;
        case Masked:
            result = cursor.addSearchMasked(c.field, c.mask, c.lo);
            break;
        case Range:
            result = cursor.addSearchRange(c.field, c.mask, c.lo, c.hi);
            break;
        }
        EXPECT_EQ(result, c.result) << "field " << c.field << " value " << c.lo;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        } else {
            // An accepted condition must log nothing at all.
            EXPECT_EQ(log.text(), "");
        }
    }
    using Kind = KivTraceCursorCondition;
    std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t>> held;
    for (const KivTraceCursorCondition& each : cursor.searchSet().conditions)
        held.emplace_back(each.field, each.kind, each.lo, each.hi);
    // The set is kept in order, not as added: Addr received 7, 3, 5, the range 10 to 20 and then
    // 25, yet its values stand ascending and the range follows them. A text condition holds 0 in
    // both bounds.
    const decltype(held) expected = {{Addr, Kind::Value, 3, 3},
                                     {Addr, Kind::Value, 5, 5},
                                     {Addr, Kind::Value, 7, 7},
                                     {Addr, Kind::Value, 25, 25},
                                     {Addr, Kind::Range, 10, 20},
                                     {Cycle, Kind::Text, 0, 0},
                                     {Data, Kind::MaskedValue, 0x10, 0x10}};
    EXPECT_EQ(held, expected);
}

TEST_F(Cursor, ASetHoldsTwentyConditionsAndRefusesTheNext) {
    // Twenty different values of one field fill the set, since a repeated value would be refused
    // for another reason.
    for (std::uint32_t value = 0; value < 20; ++value)
        ASSERT_EQ(cursor.addFilterValue(Addr, value), 1);
    log.clear();
    EXPECT_EQ(cursor.addFilterValue(Addr, 100), 0);
    // Note has no condition yet, so this refusal shows that the limit counts the whole set and not
    // each field.
    EXPECT_EQ(cursor.addFilterText(Note, "x"), 0);
    EXPECT_TRUE(log.contains("Too many conditions"));
    EXPECT_EQ(cursor.filterSet().conditions.size(), 20u);
}

TEST_F(Cursor, SamplesMatchTextsIgnoringCaseValuesUnderMasksAndEveryField) {
    struct Case {
        const char* what;
        void (*add)(KivTraceCursor&);
        std::vector<KivTraceIndex> expected;
    };
    // Under mask 0x0F the addresses 0x102 and 0x112 both give 2, hence samples 1 and 9. The text
    // "fetch" misses sample 9, whose cycle 3 has no name.
    const Case cases[] = {
        {"enumeration text in capitals",
         [](KivTraceCursor& c) { c.addSearchText(Cycle, "FETCH"); },
         {0, 3, 6}},
        {"hex text in small letters", [](KivTraceCursor& c) { c.addSearchText(Addr, "10a"); }, {5}},
        {"an empty field text never matches", [](KivTraceCursor& c) { c.addSearchText(Note, ""); }, {}},
        {"a value under a mask", [](KivTraceCursor& c) { c.addSearchMasked(Addr, 0x0F, 0x2); }, {1, 9}},
        {"alternatives of one field",
         [](KivTraceCursor& c) {
             c.addSearchValue(Addr, 0x104);
             c.addSearchValue(Addr, 0x100);
         },
         {0, 2}},
        {"every field required",
         [](KivTraceCursor& c) {
             // Conditions on different fields must all hold. Cycle 2 gives samples 2, 5 and 8, the
             // data range gives 3 to 6 (0x33 to 0x66), and only 5 is in both.
             c.addSearchValue(Cycle, 2);
             c.addSearchRange(Data, 0xFFFFFFFF, 0x30, 0x70);
         },
         {5}},
        {"a value or a range of one field",
         [](KivTraceCursor& c) {
             // Conditions on one field are alternatives: 0x11 is sample 1, while 0x88 and 0x99
             // fall in the range.
             c.addSearchValue(Data, 0x11);
             c.addSearchRange(Data, 0xFFFFFFFF, 0x80, 0xFF);
         },
         {1, 8, 9}},
        {"the sample number", [](KivTraceCursor& c) { c.addSearchRange(Number, 0xFFFFFFFF, 7, 8); }, {7, 8}},
        {"an empty set matches nothing", [](KivTraceCursor&) {}, {}},
    };
    for (const Case& c : cases) {
        // Without this the conditions of earlier cases would pile up.
        cursor.clearSearch();
        c.add(cursor);
        EXPECT_EQ(matching(), c.expected) << c.what;
    }
}

TEST_F(Cursor, MovesWithoutAFilterWithinTheTrace) {
    EXPECT_EQ(cursor.last(), 9u);
    EXPECT_EQ(cursor.step(5), 0);
    EXPECT_EQ(cursor.seek(1), 1u);
    // The return value counts the samples really moved and is positive in both directions: from 1
    // only one step back is possible. At the end of the trace it is 0.
    EXPECT_EQ(cursor.step(-3), 1);
    EXPECT_EQ(cursor.getIndex(), 0u);
    EXPECT_EQ(cursor.step(4), 4);
    // Without a filter, an index past the end is brought back to the last sample.
    EXPECT_EQ(cursor.seek(100), 9u);
    EXPECT_EQ(cursor.first(), 0u);
    KivTraceIndex first = 1, last = 0;
    EXPECT_EQ(cursor.getRange(&first, &last), 1);
    EXPECT_EQ(std::make_pair(first, last), std::make_pair(0u, 9u));
}

TEST_F(Cursor, MovesOverTheSamplesThatPassTheFilter) {
    ASSERT_EQ(cursor.addFilterValue(Cycle, 2), 1); // samples 2, 5, 8
    EXPECT_EQ(cursor.first(), 2u);
    EXPECT_EQ(cursor.step(1), 1);
    EXPECT_EQ(cursor.getIndex(), 5u);
    // Steps count passing samples, not raw ones. After 5 only sample 8 passes, so four of the five
    // steps are lost and 1 is returned.
    EXPECT_EQ(cursor.step(5), 1);
    EXPECT_EQ(cursor.getIndex(), 8u);
    EXPECT_EQ(cursor.step(-1), 1);
    EXPECT_EQ(cursor.getIndex(), 5u);
    EXPECT_EQ(cursor.step(-5), 1);
    EXPECT_EQ(cursor.getIndex(), 2u);
    // Seeking a hidden sample goes forward to the next that passes, 3 to 5. When none follows, as
    // from 9, it falls back to the one before, 8.
    EXPECT_EQ(cursor.seek(3), 5u);
    EXPECT_EQ(cursor.seek(9), 8u);
    EXPECT_EQ(cursor.last(), 8u);

    // The filter index knows every stretch now: walking again asks the source for nothing new.
    const std::size_t finds = source.findFroms.size();
    cursor.first();
    while (cursor.step(1) == 1) {
    }
    EXPECT_EQ(cursor.getIndex(), 8u);
    EXPECT_EQ(source.findFroms.size(), finds);

    cursor.clearFilter();
    // Clearing the filter leaves the cursor at 8, so the next step reaches 9, which the filter had
    // hidden.
    EXPECT_EQ(cursor.step(1), 1);
    EXPECT_EQ(cursor.getIndex(), 9u);
}

TEST_F(Cursor, AFilterThatNothingPassesLeavesFirstAtZeroAndSeekInvalid) {
    // The highest address in the trace is 0x112, so nothing can pass.
    ASSERT_EQ(cursor.addFilterValue(Addr, 0x999), 1);
    // A result of 0 from first does not prove that sample 0 passes; only seek tells the difference
    // by returning the invalid index.
    EXPECT_EQ(cursor.first(), 0u);
    EXPECT_EQ(cursor.seek(4), kivTraceIndexInvalid);
    EXPECT_EQ(cursor.step(1), 0);
    EXPECT_EQ(cursor.step(-1), 0);
}

TEST_F(Cursor, StepsOntoALastSampleThatOnlyPassesWhenReached) {
    ASSERT_EQ(cursor.addFilterValue(Addr, 0x110), 1);
    ASSERT_EQ(cursor.addFilterValue(Addr, 0x112), 1); // samples 8 and 9
    EXPECT_EQ(cursor.first(), 8u);
    // Sample 9 is the end of the trace, so the forward scan has to include its upper bound to find
    // it.
    EXPECT_EQ(cursor.step(1), 1);
    EXPECT_EQ(cursor.getIndex(), 9u);
}

TEST_F(Cursor, FieldTextsByKind) {
    // The sample number is padded to 6 places and the time stamp to 10. Hex digits follow the
    // field width: four for 16 bits, one for the 2-bit Flag. A cycle without a name falls back to
    // its number, and Note, which has no Location, is empty like an unknown field. Split joins its
    // parts with the first one on top: address 0x108 gives nibble 8, then nibble 1.
    const struct {
        KivTraceIndex sample;
        std::uint32_t field;
        const char* text;
    } cases[] = {
        {3, Number, "     3"}, {3, Addr, "0106"}, {3, Cycle, "fetch"}, {4, Cycle, "READ"},
        {9, Cycle, "0x03"},    {3, Data, "33"},   {3, Flag, "0"},      {3, Time, "      1030"},
        {3, Note, ""},         {3, 99, ""},       {4, Split, "81"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(cursor.seek(c.sample), c.sample);
        EXPECT_EQ(cursor.getFieldText(c.field), c.text) << "sample " << c.sample << " field " << c.field;
    }
    // The cursor still stands on sample 4 from the last row, whose time is 1000 + 40.
    EXPECT_EQ(cursor.getFieldValue(Number), 4u);
    EXPECT_EQ(cursor.getFieldValue(Time), 1040u);
}

TEST_F(Cursor, TimeStampsWiderThanThirtyTwoBitsAreSigned) {
    // Both fields start at the same byte, so one sample shows both readings: FE FF FF FF is
    // 4294967294 as 32 bits, while all eight bytes together are -2. The second sample is
    // 0x2540BE400, or 10000000000, whose eleven digits outgrow the 10-place padding without being
    // cut.
    use(R"(UI { Display { Name = W; Format { Field = Time "timestamp"; Field = Stamp "timestamp"; } } }
           TraceRecord { Name = R; Field { Name = Time; Location { Start = 0; Size = 64; } }
                                   Field { Name = Stamp; Location { Start = 0; Size = 32; } } })",
        8,
        {Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         Bytes{0x00, 0xE4, 0x0B, 0x54, 0x02, 0, 0, 0}});
    EXPECT_EQ(cursor.getFieldText(1), "        -2");
    EXPECT_EQ(cursor.getFieldText(2), "4294967294");
    cursor.step(1);
    EXPECT_EQ(cursor.getFieldText(1), "10000000000");
}

TEST_F(Cursor, SearchQueriesCarryWhatTheHardwareCanCompare) {
    struct Case {
        const char* what;
        void (*add)(KivTraceCursor&);
        Bytes bytes;
        bool partialValues, partialText;
    };
    // A field's entry here opens with six bytes: its width in bytes, its byte offset, a zero, 1 if
    // a mask follows, the number of values, and a zero. Then come the mask, if any, and the
    // values, low byte first; a single 0 ends the query. Flag begins at bit 2 of byte 2, so its
    // mask 1 and value 1 are both sent as 0x04.
    const Case cases[] = {
        {"two values of a 16-bit field",
         [](KivTraceCursor& c) {
             // Added in descending order, yet sent as 0x100 and then 0x104, because the query
             // follows the sorted set.
             c.addSearchValue(Addr, 0x104);
             c.addSearchValue(Addr, 0x100);
         },
         {2, 0, 0, 0, 2, 0, 0x00, 0x01, 0x04, 0x01, 0},
         false,
         false},
        {"a narrow field carries its mask",
         [](KivTraceCursor& c) { c.addSearchValue(Cycle, 2); },
         {1, 2, 0, 1, 1, 0, 0x03, 0x02, 0},
         false,
         false},
        {"a shifted field under a mask",
         [](KivTraceCursor& c) { c.addSearchMasked(Flag, 0x1, 1); },
         {1, 2, 0, 1, 1, 0, 0x04, 0x04, 0},
         false,
         false},
        {"a 32-bit field",
         [](KivTraceCursor& c) { c.addSearchValue(Time, 1000); },
         {4, 4, 0, 0, 1, 0, 0xE8, 0x03, 0x00, 0x00, 0},
         false,
         false},
        {"a range alone is left out",
         [](KivTraceCursor& c) {
             // The range gets no entry and raises partialValues, which tells find that samples the
             // source reports still need checking.
             c.addSearchRange(Data, 0xFFFFFFFF, 1, 4);
             c.addSearchValue(Time, 1000);
         },
         {4, 4, 0, 0, 1, 0, 0xE8, 0x03, 0x00, 0x00, 0},
         true,
         false},
        {"a range beside values leaves the values",
         [](KivTraceCursor& c) {
             c.addSearchValue(Data, 0x22);
             c.addSearchRange(Data, 0xFFFFFFFF, 0x80, 0x90);
         },
         {1, 3, 0, 0, 1, 0, 0x22, 0},
         true,
         false},
        {"a text is left out", [](KivTraceCursor& c) { c.addSearchText(Addr, "10"); }, {0}, false, true},
        {"a field of several parts is validated",
         [](KivTraceCursor& c) { c.addSearchValue(Split, 0x40); },
         {0},
         true,
         false},
        {"the sample number is validated",
         [](KivTraceCursor& c) { c.addSearchValue(Number, 4); },
         {0},
         true,
         false},
        {"a value wider than its field is validated",
         [](KivTraceCursor& c) { c.addSearchValue(Cycle, 7); },
         {0},
         true,
         false},
        {"a mask without bits in the field adds nothing",
         [](KivTraceCursor& c) { c.addSearchMasked(Cycle, 0x10, 0); },
         {0},
         false,
         false},
    };
    for (const Case& c : cases) {
        cursor.clearSearch();
        c.add(cursor);
        // The flags keep two reasons apart: partialValues for number conditions the bytes do not
        // fully express, partialText for texts. A mask that misses the field entirely raises
        // neither.
        const KivTraceCursor::Query query = cursor.buildQuery(cursor.searchSet());
        EXPECT_EQ(query.bytes, c.bytes) << c.what;
        EXPECT_EQ(query.partialValues, c.partialValues) << c.what;
        EXPECT_EQ(query.partialText, c.partialText) << c.what;
    }
}

TEST_F(Cursor, AQueryStopsShortOfTwoHundredFiftySixBytesAndLeavesTheRestToValidation) {
    std::string format, fields;
    // Twenty fields of 32 bits lie side by side, field i at bit 32 * i, which makes the 80-byte
    // sample used below.
    for (int i = 0; i < 20; ++i) {
        format += "Field = F" + std::to_string(i) + " \"hex\"; ";
        fields += "Field { Name = F" + std::to_string(i) + "; Location { Start = " + std::to_string(32 * i) +
                  "; Size = 32; } } ";
    }
    use("UI { Display { Name = D; Format { " + format + "} } } TraceRecord { Name = R; " + fields + "}", 80,
        {Bytes(80, 0)});
    // Numbering starts at 1 because 0 is the sample number. Masking only 16 of the 32 bits forces
    // a mask into each entry, and twenty conditions are also the most a set holds.
    for (std::uint32_t field = 1; field <= 20; ++field)
        ASSERT_EQ(cursor.addSearchMasked(field, 0xFFFF, 0), 1);
    const KivTraceCursor::Query query = cursor.buildQuery(cursor.searchSet());
    // Each field takes 6 + 4 + 4 bytes; 18 fields and the end mark fit.
    EXPECT_EQ(query.bytes.size(), 18u * 14 + 1);
    // A nineteenth entry would bring the query to 19 * 14 + 1 = 267 bytes, so two fields are left
    // out and the flag must say so.
    EXPECT_TRUE(query.partialValues);
    // The single all-zero sample meets all twenty conditions, including the two that were not
    // sent.
    EXPECT_EQ(cursor.find(0, 1), 1);
}

TEST_F(Cursor, FindFollowsEachAnswerOfTheSource) {
    using Answers = std::deque<ScriptedTraceSource::Answer>;
    // Each answer pairs a return code with a sample index; an empty queue stands for a source that
    // cannot search by itself.
    struct Case {
        const char* what;
        bool withText;
        Answers answers;
        std::int32_t result;
        KivTraceIndex at;
        const char* logged;
    };
    // Only sample 5 has the address 0x10A; sample 4 does not.
    const Case cases[] = {
        {"no hardware search: every sample is read", false, {}, 1, 5, nullptr},
        {"none", false, {{1, 0}}, 0, 0, nullptr},
        {"found with a whole query is taken as it is", false, {{2, 4}}, 1, 4, nullptr},
        {"found with a partial query is validated", true, {{2, 4}, {2, 5}}, 1, 5, nullptr},
        {"candidates are validated", false, {{3, 0}}, 1, 5, nullptr},
        {"other answers", false, {{7, 5}}, 0, 0, "Invalid return code from find"},
    };
    for (const Case& c : cases) {
        cursor.clearSearch();
        // Gives failed searches a known position: the cases that find nothing expect the cursor
        // still at 0.
        cursor.seek(0);
        cursor.addSearchValue(Addr, 0x10A);
        // The text cannot be sent, so the query becomes partial and the wrong answer 4 is rejected
        // and the source asked again. Without it the same answer 4 is accepted unread, although
        // its address is 0x108.
        if (c.withText)
            cursor.addSearchText(Cycle, "WRITE");
        source.answers = c.answers;
        log.clear();
        EXPECT_EQ(cursor.find(0, 1), c.result) << c.what;
        EXPECT_EQ(cursor.getIndex(), c.at) << c.what;
        // A leftover answer would mean that find asked the source fewer times than the case
        // expects.
        EXPECT_TRUE(source.answers.empty()) << c.what;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged)) << c.what;
        }
    }
    cursor.clearSearch();
    cursor.addSearchValue(Addr, 0x104);
    // A second argument of 0 searches backwards: from 9 down to sample 2, which has address 0x104.
    // From 1 downwards it is out of reach.
    EXPECT_EQ(cursor.find(9, 0), 1);
    EXPECT_EQ(cursor.getIndex(), 2u);
    EXPECT_EQ(cursor.find(1, 0), 0);
}

TEST_F(Cursor, LongSearchesReportProgressAndCanBeCancelled) {
    std::vector<std::pair<KivTraceIndex, std::int32_t>> calls;
    cursor.setProgressCallback(&recordProgress, &calls);
    cursor.addSearchValue(Addr, 0x106);
    ASSERT_EQ(cursor.find(0, 1), 1);
    // Each pair is a sample index and a step count. The match is sample 3, so four samples are
    // reported, and a closing call with step -1 marks the end.
    const std::vector<std::pair<KivTraceIndex, std::int32_t>> expected = {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, -1}};
    EXPECT_EQ(calls, expected);

    // Moving over a filter reports while it scans; a failed find leaves nothing reporting.
    calls.clear();
    cursor.clearSearch();
    cursor.addSearchValue(Addr, 0x999);
    EXPECT_EQ(cursor.find(0, 1), 0);
    // The closing call also comes when nothing was found, so a progress display can rely on it to
    // shut down.
    EXPECT_EQ(calls.back(), std::make_pair(0u, -1));
    calls.clear();
    cursor.seek(0);
    EXPECT_TRUE(calls.empty());
    cursor.addFilterValue(Cycle, 2);
    cursor.first();
    EXPECT_EQ(calls.back(), std::make_pair(0u, -1));

    int asked = 0;
    cursor.setProgressCallback(&cancelAtThirdStep, &asked);
    cursor.clearFilter();
    cursor.clearSearch();
    cursor.addSearchValue(Addr, 0x110);
    // The match would be sample 8, but the search is cancelled at step 2 and returns 0, just as
    // when nothing is found.
    EXPECT_EQ(cursor.find(0, 1), 0);
    EXPECT_EQ(asked, 4); // steps 0, 1, 2 and the closing call
    cursor.setProgressCallback(nullptr, &asked);
    // With no callback set the same search runs through to its match, and the unchanged count
    // shows that the old callback is no longer called.
    EXPECT_EQ(cursor.find(0, 1), 1);
    EXPECT_EQ(asked, 4);
}

TEST_F(Cursor, SamplesLargerThanTheQueryBufferAreValidatedWhole) {
    std::vector<Bytes> rows(4, Bytes(300, 0));
    // Byte 255 is bit 2040, where the field Tail starts; only this sample differs from zero there.
    rows[2][255] = 0x5A;
    use(R"(UI { Display { Name = D; Format { Field = Tail "hex"; } } }
           TraceRecord { Name = R; Field { Name = Tail; Location { Start = 2040; Size = 8; } } })",
        300, std::move(rows));
    cursor.addSearchValue(1, 0x5A);
    EXPECT_EQ(cursor.find(0, 1), 1);
    EXPECT_EQ(cursor.getIndex(), 2u);
}

TEST_F(Cursor, ANewAgeIsFollowedAndALoadedDescriptionEmptiesTheSets) {
    cursor.addFilterValue(Cycle, 2);
    cursor.addSearchValue(Addr, 0x100);
    EXPECT_EQ(cursor.last(), 8u);
    source.setSamples(8, busRows(20));
    // With 20 samples cycle 2 occurs up to sample 17, since 19 is the nameless last one. The
    // result shows both that the filter survives new samples and that what was learned about the
    // old ten is dropped.
    EXPECT_EQ(cursor.last(), 17u);
    ASSERT_EQ(cursor.loadDescription(def.get(), nullptr), 1);
    EXPECT_TRUE(cursor.filterSet().empty());
    EXPECT_TRUE(cursor.searchSet().empty());
    // A reconnected gate reloads the description, and with it the sets.
    cursor.addSearchValue(Addr, 0x100);
    // Connecting again is enough to empty the search set, even to the same source, so conditions
    // must be added after connecting.
    cursor.sourceGate().connect(&source);
    EXPECT_EQ(cursor.getFieldCount(), 8u);
    EXPECT_TRUE(cursor.searchSet().empty());
}

// A window holds a column while it asks for a cell's value; a running target's state changes in between,
// and the cursor loads the same description again: the column held is still the one it was.
TEST_F(Cursor, AColumnHeldWhileTheSameDescriptionIsLoadedAgainStaysTheSame) {
    const KivTraceField* held = cursor.getField(Addr);
    ASSERT_NE(held, nullptr);
    // A copy of the contents, since comparing the pointer alone would miss a column rewritten in
    // place.
    const KivTraceField before = *held;
    // Both the state age and the samples change before the cursor is used again, so the next call
    // has to notice it.
    callback.stateAge = 5;
    source.setSamples(8, busRows(12));
    EXPECT_EQ(cursor.getFieldText(Addr).empty(), false);
    EXPECT_EQ(*held, before);
    // The address must stay the same too: a caller may keep the pointer across calls, and moving
    // the column would leave it dangling.
    EXPECT_EQ(cursor.getField(Addr), held);
}

TEST_F(Cursor, WithoutSourceOrCallbackEveryOperationAnswersNothing) {
    // The first round has a callback but no source, the second a source but no callback; either
    // gap must give the same answers.
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            cursor.sourceGate().disconnect();
        } else {
            cursor.sourceGate().connect(&source);
            cursor.setCallback(nullptr);
        }
        EXPECT_EQ(cursor.getFieldCount(), 0u);
        EXPECT_EQ(cursor.getField(1), nullptr);
        // This is 0 and not the invalid index, which seek returns when a filter lets nothing pass.
        EXPECT_EQ(cursor.seek(3), 0u);
        EXPECT_EQ(cursor.first(), 0u);
        EXPECT_EQ(cursor.last(), 0u);
        EXPECT_EQ(cursor.step(2), 0);
        EXPECT_EQ(cursor.getFieldText(Addr), "");
        EXPECT_EQ(cursor.getFieldValue(Addr), 0u);
        EXPECT_EQ(cursor.isFieldPresent(Addr), 0);
        EXPECT_EQ(cursor.addFilterValue(Addr, 1), 0);
        EXPECT_EQ(cursor.addSearchText(Addr, "1"), 0);
        EXPECT_EQ(cursor.find(0, 1), 0);
        // Answers 0 as well, so a result of 0 does not mean that there are samples to read.
        EXPECT_EQ(cursor.isEmpty(), 0);
        KivTraceIndex first = 5;
        EXPECT_EQ(cursor.getRange(&first, nullptr), 0);
        EXPECT_EQ(cursor.isActive(), 0);
        EXPECT_EQ(cursor.setActive(1), 0);
        EXPECT_EQ(cursor.getMode(KivTraceCursor::modeTimeStamp), 0);
        std::string message;
        EXPECT_EQ(cursor.loadTrace("x", message), 0);
    }
}

TEST_F(Cursor, SourceOperationsPassThrough) {
    EXPECT_EQ(cursor.setActive(1), 1);
    EXPECT_TRUE(source.recording);
    EXPECT_EQ(cursor.isActive(), 1);
    EXPECT_EQ(cursor.setMode(KivTraceCursor::modeTimeStamp, 3, 0, 0), 1);
    EXPECT_EQ(cursor.getMode(KivTraceCursor::modeTimeStamp), 3);
    std::string message;
    EXPECT_EQ(cursor.loadTrace("x", message), 0);
    // The text is the source's own reason for the failure, handed through to the caller.
    EXPECT_EQ(message, "cannot read");
}

} // namespace
