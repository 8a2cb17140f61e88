/*
 * Checks trace conditions from the text a user types to the samples a window shows. evalQuery and
 * formatTraceQuery are tested on single conditions; most other tests run a view model over a
 * cursor whose nine scripted samples have predictable values. The model holds two lists, one for
 * searching (which tags rows) and one for filtering (which hides rows), and reaches the cursor
 * through a gate. The cursor must have its record description before the gate is connected and the
 * lists are built, because the entries come from the record's fields.
 */
#include "KivTrace/KivTraceQuery.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KivTrace/KivTraceQueryEdit.h"
#include "KivTrace/KivTraceViewModel.h"
#include "TempFolder.h"
#include "TraceWindowFixture.h"
#include "core/KivConfig.h"
#include "platform/Profile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Indexes = std::vector<KivTraceIndex>;

// Samples of 8 bytes: a 16-bit address, a 2-bit cycle kind, a 32-bit time stamp, and a text column
// that no record field fills.
const char* const description = R"(
UI { Display { Name = Plain; Format {
    Field = Addr "hex"; Field = Cycle "enum" Cycles; Field = Note "string" 10; Field = Time "timestamp"; } } }
TraceRecord { Name = Bus;
    Field { Name = Addr; Location { Start = 0; Size = 16; } }
    Field { Name = Cycle; Location { Start = 16; Size = 2; } }
    Field { Name = Time; Location { Start = 32; Size = 32; } } }
EnumDef { Name = Cycles; Enum { Name = fetch; Value = 0; } Enum { Name = READ; Value = 1; }
          Enum { Name = WRITE; Value = 2; } }
)";
// Field indexes as the record numbers them: "#" comes first although the description does not name
// it, so Addr is 1. They match KivTraceQuery::field and the column given to click, but not the
// position in a query list, where Addr is entry 0.
enum Column : std::int32_t { Number, Addr, Cycle, Note, Time };

// Sample i: address 0x100 + 2i, cycle i % 3, time 1000 + 10i.
Bytes busSample(std::uint32_t i) {
    const std::uint32_t address = 0x100 + 2 * i;
    const std::uint32_t time = 1000 + 10 * i;
    // Low byte first. The cycle fills bits 16-17, and the zero byte pads up to bit 32, where Time
    // starts. Sample 4, for example, has address 0x108, cycle 1 (READ) and time 1040.
    return {static_cast<std::uint8_t>(address),    static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(i % 3),      0,
            static_cast<std::uint8_t>(time),       static_cast<std::uint8_t>(time >> 8),
            static_cast<std::uint8_t>(time >> 16), static_cast<std::uint8_t>(time >> 24)};
}

// Each test starts with the filter off, every condition at "any" and the gate connected to a
// cursor over nine samples. No settings are read here, so stored conditions come in only where a
// test passes its own config.
struct QueryWindow : ::testing::Test {
    void SetUp() override {
        const std::string text = description;
        scan.Init(text.c_str(), static_cast<std::int32_t>(text.size()));
        def = std::make_unique<DefComp>();
        ASSERT_EQ(def->Compile(&scan), nullptr);
        std::vector<Bytes> rows;
        for (std::uint32_t i = 0; i < 9; ++i)
            rows.push_back(busSample(i));
        // 8 is the sample size in bytes and has to agree with what busSample returns.
        source.setSamples(8, std::move(rows));
        cursor.setCallback(&callback);
        cursor.sourceGate().connect(&source);
        ASSERT_EQ(cursor.loadDescription(def.get(), nullptr), 1);
        gate.connect(&cursor);
        // More rows than there are samples, so one paint from the top holds the whole trace.
        model.setVisibleRows(20);
        model.rebuild();
        model.rebuildQueries(nullptr, "T:TRACE");
        ASSERT_EQ(model.searchQuery.size(), 3u);
    }
    // Every row from the first sample on.
    Indexes everything() {
        // shown() begins at the window's top row, so the top has to go back to sample 0 before the
        // whole trace can be counted.
        model.topIndex = 0;
        return shown();
    }
    Indexes shown() {
        Indexes indexes;
        for (const auto& row : model.paint().rows)
            indexes.push_back(row.index);
        return indexes;
    }
    // Samples that meet the search, among the painted rows. A sample hidden by the filter is
    // missing here even if it meets the search.
    Indexes tagged() {
        Indexes indexes;
        for (const auto& row : model.paint().rows)
            if (row.tagged)
                indexes.push_back(row.index);
        return indexes;
    }
    // Looks an entry up by field index, not by its position. The reference points into the
    // caller's list, so it must not be kept across a rebuild of that list.
    KivTraceQuery& entry(std::vector<KivTraceQuery>& list, std::int32_t field) {
        for (KivTraceQuery& each : list)
            if (each.field == field)
                return each;
        // Throwing ends the test, as there is no entry to return a reference to. Number and Time
        // would end here, since those fields get no entry.
        throw std::out_of_range("no entry");
    }
    // Replaces the whole condition: a B or mask left out is emptied, not kept from an earlier
    // call. The compiled numbers stay as they were until the list is loaded or accepted.
    void set(std::vector<KivTraceQuery>& list, std::int32_t field, std::uint32_t type, std::string a,
             std::string b = {}, std::string mask = {}) {
        KivTraceQuery& each = entry(list, field);
        each.type = type;
        each.aText = std::move(a);
        each.bText = std::move(b);
        each.maskText = std::move(mask);
    }

    // Members are destroyed from the last one up: the model before its gate, the gate before the
    // cursor, the cursor before its callback and source. The log comes first so that it outlives
    // them. Keep this order when adding members.
    ProgramLogCapture log;
    TxtScan scan;
    std::unique_ptr<DefComp> def;
    ScriptedTraceSource source{"Scripted"};
    tracewindow::Callback callback;
    KivTraceCursor cursor{"W1.kivTraceCursor"};
    KivTraceCursorGate gate{"KivTraceDoc-kivTraceCursor"};
    KivTraceViewModel model{gate};
};

// evalQuery returns 0 when it finds nothing wrong, -1 when a text fails, with that text in error,
// and -2 without an evaluator. A is stored even if the mask or B then fails, so a failed condition
// can be left half compiled.
TEST(TraceQueryCompile, EachTypeCompilesItsTextsOrNamesTheOneThatFails) {
    KivTraceField number{"Addr", KivTraceField::Hex, 16, {}};
    // Slot 2 has no name, which makes WRITE the value 3. Names match regardless of case, and an
    // empty text does not match the empty slot. A text that is no name fails even if it is a
    // number, as "0" does below.
    KivTraceField cycles{"Cycle", KivTraceField::Enumeration, 2, {"fetch", "READ", "", "WRITE"}};
    KivTraceField unnamed{"Kind", KivTraceField::Enumeration, 2, {"", ""}};
    struct Case {
        const char* what;
        const KivTraceField* field;
        std::uint32_t type;
        const char *mask, *a, *b;
        std::int32_t result;
        std::uint32_t wantMask, wantA, wantB;
        const char* error;
    };
    // Marks a number that evalQuery did not write; no case evaluates to this value.
    const std::uint32_t untouched = 0xDEAD;
    tracewindow::Callback evaluator;
    // In the range with a bad B the mask "3" is valid, yet it stays untouched: A is stored as 1,
    // then "q" fails before a mask is stored. An empty mask becomes 0xFFFFFFFF, which keeps all 32
    // bits of the value in the comparison.
    const Case cases[] = {
        {"any compiles nothing", &number, 0, "x", "x", "x", 0, untouched, untouched, untouched, ""},
        {"contains keeps its text", &cycles, 4, "", "REA", "", 0, untouched, untouched, untouched, ""},
        {"a damaged type asks for nothing", &number, 9, "", "x", "", 0, untouched, untouched, untouched, ""},
        {"equal evaluates A", &number, 1, "", "12", "", 0, untouched, 12, untouched, ""},
        {"equal that does not evaluate", &number, 1, "", "x1", "", -1, untouched, untouched, untouched, "x1"},
        {"enumeration name in another case", &cycles, 1, "", "read", "", 0, untouched, 1, untouched, ""},
        {"enumeration name past an empty slot", &cycles, 1, "", "Write", "", 0, untouched, 3, untouched, ""},
        {"empty text matches no empty slot", &cycles, 1, "", "", "", -1, untouched, untouched, untouched, ""},
        {"unknown enumeration name", &cycles, 1, "", "SLEEP", "", -1, untouched, untouched, untouched,
         "SLEEP"},
        {"a table without names", &unnamed, 1, "", "0", "", -1, untouched, untouched, untouched, "0"},
        {"empty mask is all bits", &number, 2, "", "5", "", 0, 0xFFFFFFFFu, 5, untouched, ""},
        {"mask evaluated", &number, 2, "15", "5", "", 0, 15, 5, untouched, ""},
        {"mask that does not evaluate", &number, 2, "zz", "5", "", -1, untouched, 5, untouched, "zz"},
        {"range", &number, 3, "", "1", "9", 0, 0xFFFFFFFFu, 1, 9, ""},
        {"range with a bad B", &number, 3, "3", "1", "q", -1, untouched, 1, untouched, "q"},
    };
    for (const Case& c : cases) {
        KivTraceQuery query{0, c.field->name, c.type, c.mask, c.a, c.b, untouched, untouched, untouched};
        std::string error;
        EXPECT_EQ(evalQuery(query, c.field, &evaluator, error), c.result) << c.what;
        EXPECT_EQ(query.mask, c.wantMask) << c.what;
        EXPECT_EQ(query.a, c.wantA) << c.what;
        EXPECT_EQ(query.b, c.wantB) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
    KivTraceQuery any{0, "Addr", 0, "", "", "", 0, 0, 0};
    std::string error;
    // Type any has no text to evaluate, yet a null evaluator still gives -2 and not 0.
    EXPECT_EQ(evalQuery(any, &number, nullptr, error), -2);
}

// The line shows the texts as typed. Texts that the type does not use are left out, and a type
// outside 0 to 4, such as 7, reads as any.
TEST(TraceQueryLine, EveryTypeHasItsLineAndAnEmptyMaskDropsIt) {
    struct Case {
        std::uint32_t type;
        const char *mask, *a, *b, *line;
    };
    // The percent sequence in the contains case has to come out unchanged, so a user's text must
    // not serve as a format string.
    const Case cases[] = {
        {0, "1", "2", "3", "Addr:\t(any)"},
        {1, "", "0x10", "", "Addr:\tValue == (0x10)"},
        {2, "0xF0", "0x10", "", "Addr:\t(Value & (0xF0)) == (0x10)"},
        {2, "", "0x10", "", "Addr:\tValue == (0x10)"},
        {3, "0xF0", "1", "2", "Addr:\t(1) <= (Value & (0xF0)) <= (2)"},
        {3, "", "1", "2", "Addr:\t(1) <= Value <= (2)"},
        {4, "", "ab%sc", "", "Addr:\tcontains \"ab%sc\""},
        {7, "", "x", "", "Addr:\t(any)"},
    };
    for (const Case& c : cases) {
        // The compiled mask, A and B are 0 throughout, so a line built from them instead of the
        // texts would fail.
        const KivTraceQuery query{1, "Addr", c.type, c.mask, c.a, c.b, 0, 0, 0};
        EXPECT_EQ(formatTraceQuery(query), c.line) << c.type;
    }
}

// Bit n is set when type n is offered. 0x13 is bits 0, 1 and 4: any, equal and contains, but
// neither masked equal nor range, which need numbers. 0x11 leaves a text column any and contains.
TEST(TraceQueryTypes, OfferedByFieldKind) {
    EXPECT_EQ(traceQueryTypesFor(KivTraceField::Hex), 0x1Fu);
    EXPECT_EQ(traceQueryTypesFor(KivTraceField::Enumeration), 0x13u);
    EXPECT_EQ(traceQueryTypesFor(KivTraceField::Nothing), 0x11u);
    EXPECT_EQ(traceQueryTypesFor(KivTraceField::SampleNumber), 0x01u);
    EXPECT_EQ(traceQueryTypesFor(KivTraceField::TimeStamp), 0x01u);
    EXPECT_EQ(traceQueryTypesFor(KivTraceField::None), 0x00u);
}

TEST_F(QueryWindow, ListsFollowTheRecordAndStoredConditionsComeBack) {
    std::vector<std::string> names;
    for (const KivTraceQuery& each : model.filterQuery)
        names.push_back(each.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Addr", "Cycle", "Note"})); // neither "#" nor the time stamp

    set(model.searchQuery, Cycle, KivTraceQuery::Equal, "read");
    set(model.filterQuery, Addr, KivTraceQuery::Range, "260", "266", "65535");
    TempFolder folder;
    platform::Profile profile{folder.file("trace.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    // Writes both lists under the one section. The steps below then read single keys, damage one,
    // and load the rest into a second model.
    model.storeSettings(config, "T:TRACE");
    std::string text;
    // A key joins the list (Query for the search, Filter for the filter), the part and the field
    // name, so stored conditions follow a field's name and not its index.
    ASSERT_TRUE(config.readString(1, "T:TRACE", "FilterBAddr", text));
    EXPECT_EQ(text, "266");
    // Every entry is written, "any" ones too.
    std::int32_t type = -1;
    // type starts at -1, so a 0 here was read and not left over.
    ASSERT_TRUE(config.readInt(1, "T:TRACE", "QueryTypeNote", type));
    EXPECT_EQ(type, 0);
    // 9 is no condition type. It has to come back as any without spoiling the other entries.
    config.writeInt(1, "T:TRACE", "FilterTypeNote", 9);

    KivTraceViewModel again{gate};
    again.rebuild();
    again.rebuildQueries(&config, "T:TRACE");
    EXPECT_EQ(entry(again.searchQuery, Cycle).type, KivTraceQuery::Equal);
    EXPECT_EQ(entry(again.searchQuery, Cycle).aText, "read");
    const KivTraceQuery& range = entry(again.filterQuery, Addr);
    EXPECT_EQ(range.type, KivTraceQuery::Range);
    EXPECT_EQ(range.maskText + "," + range.aText + "," + range.bText, "65535,260,266");
    EXPECT_EQ(entry(again.filterQuery, Note).type, KivTraceQuery::Any); // the damaged type
    // The search is loaded at once, the filter only when switched on.
    EXPECT_FALSE(again.filterOn);
    // The Addr range is valid and could be loaded; the set stays empty because the filter has not
    // been switched on.
    EXPECT_TRUE(cursor.filterSet().empty());
    again.setVisibleRows(20);
    Indexes tags;
    for (const auto& row : again.paint().rows)
        if (row.tagged)
            tags.push_back(row.index);
    // The samples with i % 3 == 1, the value of READ. The tags appear without a further call, so
    // rebuildQueries has already loaded the search into the cursor.
    EXPECT_EQ(tags, (Indexes{1, 4, 7}));
}

// switchFilter returns whether the switch worked, in both directions, so true does not mean that
// the filter is now on; filterOn tells that.
TEST_F(QueryWindow, FilterSwitchesOnAndOffAndAFailureLeavesItOff) {
    set(model.filterQuery, Cycle, KivTraceQuery::Equal, "WRITE");
    model.focusIndex = 3;
    EXPECT_TRUE(model.switchFilter());
    EXPECT_TRUE(model.filterOn);
    EXPECT_EQ(shown(), (Indexes{2, 5, 8}));
    // Sample 3 has cycle 0 and is hidden, so the focus moves forward to 5, the next WRITE.
    // Switching off does not bring it back to 3.
    EXPECT_EQ(model.focusIndex, 5u); // the nearest sample that passes
    EXPECT_TRUE(model.switchFilter());
    EXPECT_FALSE(model.filterOn);
    EXPECT_EQ(everything().size(), 9u);
    EXPECT_EQ(model.focusIndex, 5u);

    // Conditions that no sample meets.
    set(model.filterQuery, Addr, KivTraceQuery::Equal, "1");
    // Addresses run from 0x100 to 0x110, so none is 1. An empty result is still a successful
    // switch, and the window shows a message in place of rows.
    EXPECT_TRUE(model.switchFilter());
    EXPECT_EQ(model.paint().message, "All samples filtered out");
    EXPECT_TRUE(model.switchFilter());

    // The first condition loads, the second does not: nothing stays filtered while the switch is off.
    set(model.filterQuery, Addr, KivTraceQuery::Equal, "260");
    set(model.filterQuery, Cycle, KivTraceQuery::Equal, "SLEEP");
    EXPECT_FALSE(model.switchFilter());
    EXPECT_FALSE(model.filterOn);
    // Addr is compiled before Cycle fails on the unknown name, so the part already loaded has to
    // be taken out again.
    EXPECT_TRUE(cursor.filterSet().empty());
    EXPECT_EQ(everything().size(), 9u);

    gate.disconnect();
    // Without a cursor there is nowhere to load the filter, and the switch must not stay on.
    EXPECT_FALSE(model.switchFilter());
    EXPECT_FALSE(model.filterOn);
}

// rebuildFromRecord returns true when it built the lists anew. Repeated calls on the same
// connection must leave the user's conditions alone.
TEST_F(QueryWindow, ListsAreBuiltAgainOnlyWhenTheGateIsConnectedAnew) {
    // The fixture's own connection counts as new once.
    EXPECT_TRUE(model.rebuildFromRecord(nullptr, "T:TRACE"));
    EXPECT_FALSE(model.rebuildFromRecord(nullptr, "T:TRACE"));
    set(model.filterQuery, Addr, KivTraceQuery::Equal, "0x104");
    ASSERT_TRUE(model.switchFilter());
    EXPECT_FALSE(model.rebuildFromRecord(nullptr, "T:TRACE"));
    EXPECT_EQ(entry(model.filterQuery, Addr).aText, "0x104");

    // A cursor over another record: Addr, Ind, _Raw (the trace window fixture's).
    const std::string otherText = tracewindow::description;
    TxtScan otherScan;
    otherScan.Init(otherText.c_str(), static_cast<std::int32_t>(otherText.size()));
    DefComp otherDef;
    ASSERT_EQ(otherDef.Compile(&otherScan), nullptr);
    ScriptedTraceSource otherSource{"Other"};
    std::vector<Bytes> rows;
    for (std::uint32_t i = 0; i < 9; ++i)
        rows.push_back(tracewindow::sample(i));
    otherSource.setSamples(8, std::move(rows));
    KivTraceCursor other{"W2.kivTraceCursor"};
    other.setCallback(&callback);
    other.sourceGate().connect(&otherSource);
    ASSERT_EQ(other.loadDescription(&otherDef, nullptr), 1);

    // A field new to the window takes its stored condition; one it had keeps what the user set since.
    TempFolder folder;
    platform::Profile profile{folder.file("trace.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
    config.writeInt(1, "T:TRACE", "QueryTypeInd", KivTraceQuery::Equal);
    config.writeString(1, "T:TRACE", "QueryAInd", "1");
    // If this stored "any" were taken, it would wipe the 0x104 the user set. The filtered result
    // {2} further down shows that it is not.
    config.writeInt(1, "T:TRACE", "FilterTypeAddr", KivTraceQuery::Any);
    // Moves the gate straight from the first cursor to the other, with the filter still on.
    gate.connect(&other);
    EXPECT_TRUE(model.rebuildFromRecord(&config, "T:TRACE"));
    std::vector<std::string> names;
    for (const KivTraceQuery& each : model.searchQuery)
        names.push_back(each.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Addr", "Ind", "_Raw"}));
    std::vector<std::string> headers;
    for (const KivTraceHeaderItem& item : model.header)
        headers.push_back(item.text);
    // The columns stay by field index: five columns, five fields in the new record.
    EXPECT_EQ(headers, (std::vector<std::string>{"#", "Addr", "Ind", "_Raw", "Time (abs) [cyc]"}));
    // The filter that was on is on in the new cursor, and the search came from the settings.
    EXPECT_TRUE(model.filterOn);
    EXPECT_EQ(shown(), (Indexes{2}));
    // The filter hides everything but sample 2, so it goes off before the tags of Ind == 1 can be
    // seen.
    EXPECT_TRUE(model.switchFilter());
    EXPECT_EQ(tagged(), (Indexes{3, 4, 5}));
    EXPECT_FALSE(model.rebuildFromRecord(&config, "T:TRACE"));
    // The other cursor is local and ends before the fixture's gate, so the gate has to let go of
    // it first.
    gate.disconnect();
}

// queriesEdited takes true for the filter list and false for the search list. It returns false
// when the list had to be loaded and a text did not compile.
TEST_F(QueryWindow, EditedListsLoadWhenTheyShould) {
    std::vector<KivTraceQuery> search = model.searchQuery;
    set(search, Addr, KivTraceQuery::MaskedEqual, "4", {}, "6");
    EXPECT_TRUE(model.queriesEdited(false, search));
    // 2i is 4 for sample 2 and 12 for sample 6; under mask 6 both leave 4.
    EXPECT_EQ(tagged(), (Indexes{2, 6})); // (0x100 + 2i) & 6 == 4

    // The filter list is kept while the filter is off and loaded while it is on.
    std::vector<KivTraceQuery> filter = model.filterQuery;
    set(filter, Addr, KivTraceQuery::Equal, "nonsense");
    // True although "nonsense" cannot compile: with the filter off the list is stored and not
    // evaluated.
    EXPECT_TRUE(model.queriesEdited(true, filter));
    EXPECT_EQ(entry(model.filterQuery, Addr).aText, "nonsense");
    EXPECT_TRUE(cursor.filterSet().empty());
    set(filter, Addr, KivTraceQuery::Equal, "262");
    ASSERT_TRUE(model.queriesEdited(true, filter));
    ASSERT_TRUE(model.switchFilter());
    EXPECT_EQ(shown(), (Indexes{3}));
    set(filter, Addr, KivTraceQuery::Equal, "nonsense");
    // With the filter on, the same text is compiled at once. The failure switches the filter off,
    // so the window returns to all nine samples and does not keep the old result {3}.
    EXPECT_FALSE(model.queriesEdited(true, filter));
    EXPECT_FALSE(model.filterOn);
    EXPECT_EQ(everything().size(), 9u);

    set(search, Addr, KivTraceQuery::Range, "1", "x");
    EXPECT_FALSE(model.queriesEdited(false, search));
}

// Covers the four commands made from "tag" or "filter" and "only" or "and". "Only" clears the
// list's other conditions; "and" adds to them and is disabled while the list has none.
TEST_F(QueryWindow, CellCommandsTakeTheFocusSamplesValue) {
    struct Item {
        bool filter, andMode;
        bool enabled;
        std::string text;
    };
    const auto items = [&] {
        std::vector<Item> got;
        for (const bool filter : {false, true})
            for (const bool andMode : {false, true}) {
                const KivTraceViewModel::CellItem item = model.tagFilterItem(filter, andMode);
                // An item without a text means that the menu keeps the text it has.
                got.push_back({filter, andMode, item.enabled, item.text.value_or("(unchanged)")});
            }
        return got;
    };
    // One string for each command, "+" for enabled and "-" for disabled, in the order tag only,
    // tag and, filter only, filter and. Index 2 is therefore "Filter only".
    const auto texts = [&] {
        std::vector<std::string> got;
        for (const Item& item : items())
            got.push_back((item.enabled ? "+" : "-") + item.text);
        return got;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(), (Texts(4, "-(unchanged)"))); // no column clicked yet

    model.top();
    // click takes a row of the window, not a sample number. They agree here because top() was
    // called and nothing is filtered.
    model.click(2, Addr);
    ASSERT_EQ(model.focusIndex, 2u);
    EXPECT_EQ(texts(), (Texts{"+Tag only Addr = 0x0104", "-And Tag with Addr = ...",
                              "+Filter only Addr = 0x0104", "-And Filter with Addr = ..."}));
    model.click(5, Note); // a text field offers nothing
    EXPECT_EQ(texts()[0], "-Tag only Note = ...");
    model.click(5, Time);
    EXPECT_EQ(texts()[0], "-Tag only Time = ...");

    // "Tag only" leaves only that condition and shows the tags.
    set(model.searchQuery, Cycle, KivTraceQuery::Equal, "READ");
    model.tagOn = false;
    model.click(2, Addr);
    EXPECT_EQ(model.tagOrFilterByValue(false, false), 1);
    EXPECT_TRUE(model.tagOn);
    EXPECT_EQ(entry(model.searchQuery, Cycle).type, KivTraceQuery::Any);
    EXPECT_EQ(entry(model.searchQuery, Addr).aText, "0x0104");
    // The model's own entry holds the compiled number as well as the text, so the command has
    // loaded the list and not just edited it.
    EXPECT_EQ(entry(model.searchQuery, Addr).a, 0x104u);
    EXPECT_EQ(tagged(), (Indexes{2}));
    EXPECT_TRUE(model.tagFilterItem(false, true).enabled);

    // An enumeration takes its name; "Filter only" switches the filter on, "Filter and" keeps the rest.
    model.click(4, Cycle);
    EXPECT_EQ(texts()[2], "+Filter only Cycle = READ");
    EXPECT_EQ(model.tagOrFilterByValue(true, false), 1);
    EXPECT_TRUE(model.filterOn);
    EXPECT_EQ(shown(), (Indexes{1, 4, 7}));
    model.top();
    model.click(1, Addr);
    // With READ filtered the rows are samples 1, 4 and 7, so row 1 is sample 4. Its address 0x108
    // then joins the Cycle condition and leaves that sample alone.
    ASSERT_EQ(model.focusIndex, 4u);
    EXPECT_EQ(model.tagOrFilterByValue(true, true), 1);
    EXPECT_EQ(shown(), (Indexes{4}));
    EXPECT_EQ(entry(model.filterQuery, Cycle).aText, "READ");
}

// The editor works on one selected entry at a time. The entry's type and its field's kind together
// decide which inputs are enabled.
TEST_F(QueryWindow, QueryEditOffersWhatTheFieldKindAllows) {
    KivTraceQueryEdit edit{gate, model.searchQuery};
    using Radio = std::array<bool, 5>;
    // select takes the position in the list, so Cycle is 1 here although its field index is 2.
    edit.select(1); // Cycle, an enumeration
    EXPECT_EQ(edit.radioIndex(), 0);
    // Two bits allow four values, but value 3 has no name and is not offered.
    EXPECT_EQ(edit.choices(), (std::vector<std::string>{"fetch", "READ", "WRITE"}));
    EXPECT_EQ(edit.aText(), "READ"); // the smallest name in byte order
    EXPECT_EQ(edit.controls().radio, (Radio{true, true, false, false, true}));
    EXPECT_FALSE(edit.controls().a);
    edit.setType(1);
    EXPECT_TRUE(edit.controls().a);
    EXPECT_FALSE(edit.controls().b || edit.controls().mask);
    EXPECT_EQ(edit.lines()[1], "Cycle:\tValue == (READ)");
    edit.chooseA("WRITE");
    EXPECT_EQ(edit.entries()[1].aText, "WRITE");

    edit.select(0); // Addr, a number
    EXPECT_TRUE(edit.choices().empty());
    EXPECT_EQ(edit.controls().radio, (Radio{true, true, true, true, true}));
    edit.setType(3);
    EXPECT_TRUE(edit.controls().a && edit.controls().b && edit.controls().mask);
    // The order is mask, A, B. A text that cannot compile is accepted and shown in the line; it is
    // checked in accept.
    edit.setTexts("", "1", "zz");
    EXPECT_EQ(edit.lines()[0], "Addr:\t(1) <= Value <= (zz)");
    edit.setType(2);
    EXPECT_TRUE(edit.controls().mask && !edit.controls().b);

    edit.select(2); // Note, a text
    EXPECT_EQ(edit.controls().radio, (Radio{true, false, false, false, true}));
    // -1 selects nothing, which has to leave the controls disabled and the texts empty.
    edit.select(-1);
    EXPECT_EQ(edit.controls().radio, Radio{});
    EXPECT_EQ(edit.radioIndex(), -1);
    EXPECT_EQ(edit.aText(), "");

    // OK names the first entry that does not compile, and passes once it is mended.
    edit.select(0);
    edit.setType(3);
    // "zz" was kept while the type was 2, which does not use B, and counts again once the type is
    // back to 3. accept returns the message on failure and no value on success.
    EXPECT_EQ(edit.accept(), std::optional<std::string>("Addr: \"zz\""));
    edit.setTexts("", "1", "9");
    EXPECT_FALSE(edit.accept().has_value());
    // accept leaves the compiled numbers in the entries, not just a verdict.
    EXPECT_EQ(edit.entries()[0].b, 9u);
}

// Without a cursor the field's kind is unknown, so no type is offered and a text that would fail
// on Addr goes through accept unchecked.
TEST_F(QueryWindow, QueryEditWithoutACursorEnablesNothingAndAccepts) {
    gate.disconnect();
    std::vector<KivTraceQuery> entries = model.searchQuery;
    entries[0].type = KivTraceQuery::Equal;
    entries[0].aText = "nonsense";
    KivTraceQueryEdit edit{gate, entries};
    edit.select(0);
    EXPECT_EQ(edit.controls().radio, (std::array<bool, 5>{}));
    EXPECT_FALSE(edit.accept().has_value());
}

} // namespace
