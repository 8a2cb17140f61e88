// Layouts built from events descriptions: object tables, copies, names, hardware ids, links, value lists
// and the conditions that tie controls together.

#include <gtest/gtest.h>

#include "EventsFixture.h"
#include "KivTrace/events/CevValueList.h"

namespace {

// Each test compiles a small events description, loads it into a CevServEngine and compares the
// tables it built with expected text. A LayoutCase row pairs a fixture with the texts that
// objectsText, linksText and commandNames must give for it, and the parameterized test runs over
// those rows. The other tests look at single objects by their table index, reuse one engine for
// two loads, or call the value list parser directly. An index counts from the canvas at 0, so the
// order of the records in a fixture is part of what is checked.
struct LayoutCase {
    const char* fixture;
    bool loads;
    const char* objects; // kind:name:id
    // Written as output index, ">", input index, then "=" when connected and "!" when fixed. In
    // links.def object 7 is F and object 3 is B, so "7>3=!" is the fixed, connected link from F to
    // B.
    const char* links;
    // These differ from the names in the object table: in copies.def "-C" under G is addressed as
    // G.C, the two copies of "-O" as G[0] and G[1], and "_N" simply as N.
    const char* names; // command names of the objects after the canvas
    const char* error;
};

class CevLayoutTable : public testing::TestWithParam<LayoutCase> {};

TEST_P(CevLayoutTable, BuildsTheTables) {
    const LayoutCase& c = GetParam();
    CevServEngine engine;
    std::string error;
    EXPECT_EQ(engine.loadDefinition(compileFixture(c.fixture), nullptr, error), c.loads) << error;
    EXPECT_EQ(error, c.error);
    // A failed load must leave nothing behind, not even the canvas, which is why bad-link.def
    // expects an empty text while empty.def still expects "0::0".
    EXPECT_EQ(objectsText(engine), c.objects);
    EXPECT_EQ(linksText(engine), c.links);
    EXPECT_EQ(commandNames(engine), c.names);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CevLayoutTable,
    testing::Values(
        LayoutCase{"empty.def", true, "0::0", "", "", ""},
        // Root records come in the order of their names, copies of a record side by side.
        LayoutCase{"copies.def", true, "0::0 1:G:0 6:-C:0 2:-O:0 2:-O:1 3:N:16 3:_N:18 3:_N:20 2:-D:5 2:-D:6",
                   "", "G G.C G[0] G[1] N N N D D", ""},
        LayoutCase{"hardware-ids.def", true, "0::0 1:A:0 3:X:7 1:B:0 3:X:11 2:X:9", "", "A A.X B B.X X", ""},
        LayoutCase{"links.def", true, "0::0 3:T1:10 3:T2:11 3:B:12 2:S:1 2:_S:2 2:_S:3 2:F:4",
                   "4>1 5>1 6>1 4>2 5>2 6>2 7>3=! 7>1=", "T1 T2 B S S S F", ""},
        LayoutCase{"bad-link.def", false, "", "", "", "BAD LINK Nope"}));

TEST(CevLayoutTest, CanvasKeepsItsSizeAndCopiesStandBelowEachOther) {
    CevServEngine engine;
    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileFixture("copies.def"), nullptr, error));
    std::int32_t w = 0, h = 0;
    engine.getExtent(w, h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    // Indexes 5 to 7 are the three copies of one record, with ids 16, 18 and 20. Each stands one
    // height of 40 below the one before, so the last has y = 20 + 40 * 2 = 100.
    for (std::int32_t i : {5, 6, 7}) {
        const CevObject& n = *engine.getObject(i);
        EXPECT_EQ(std::tuple(n.x, n.y, n.w, n.h), std::tuple(10, 20 + 40 * (i - 5), 30, 40));
        EXPECT_EQ(n.copyCount, 3);
        EXPECT_EQ(n.copyIndex, i - 5);
        EXPECT_EQ(n.direction, CevObject::DirectionUp | CevObject::DirectionLeft);
    }
    EXPECT_EQ(engine.getObject(2)->defaultValue, 1u); // a check box's default is its Value
    // Object 3 is the first copy of "-O", and its parent is the index of G in the same table.
    EXPECT_EQ(engine.getObject(3)->parent, 1);
}

TEST(CevLayoutTest, OneBadDescriptionDoesNotFailTheNextLoad) {
    CevServEngine engine;
    std::string error;
    EXPECT_FALSE(engine.loadDefinition(compileFixture("bad-link.def"), nullptr, error));
    EXPECT_EQ(engine.objectCount(), 0);
    EXPECT_TRUE(engine.loadDefinition(compileFixture("copies.def"), nullptr, error)) << error;
    // The canvas counts too: one canvas and nine objects from the description.
    EXPECT_EQ(engine.objectCount(), 10);
}

TEST(CevLayoutTest, SetupDescriptionGivesIdsWhenTheEventsDescriptionHasNone) {
    CevServEngine engine;
    std::string error;
    // T2 takes 99 by its name, T1 has no record here and keeps 0, and Q has no counterpart in the
    // events description, so it adds no object.
    auto setup = compileText("Evt { Object { Name = T2; Index = 99; } Object { Name = Q; Index = 1; } }\n");
    ASSERT_TRUE(
        engine.loadDefinition(compileText("In { Name = T1; } In { Name = T2; }\n"), setup.get(), error));
    EXPECT_EQ(objectsText(engine), "0::0 3:T1:0 3:T2:99");
}

TEST(CevLayoutTest, ModesOptionsAndMatchLimits) {
    CevServEngine engine;
    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileFixture("engine.def"), nullptr, error)) << error;
    EXPECT_TRUE(engine.isChangeInRunAllowed());
    // The lookup ignores case, so "m" finds M. A kind limits the search, while -1 accepts an
    // object of another kind as well.
    const CevObject& m = *engine.getObject(engine.findObject("m", CevMatch));
    EXPECT_EQ(std::tuple(m.min, m.max, m.patternBits, m.matchCapacity), std::tuple(16u, 4096u, 4, 20));
    const CevObject& wide = *engine.getObject(engine.findObject("Wide", CevMatch));
    EXPECT_EQ(std::tuple(wide.min, wide.max), std::tuple(0u, 0xFFFFFFFFu));
    EXPECT_TRUE(engine.getObject(engine.findObject("Ev", -1))->exclusive);
    EXPECT_FALSE(engine.getObject(engine.findObject("Cnt", -1))->exclusive);
    EXPECT_EQ(engine.findObject("Modeofrun", CevComboBox), engine.findObject("MODEOFRUN", -1));

    // The same engine is loaded again, so the permission given by engine.def must not carry over
    // to a description without it.
    ASSERT_TRUE(engine.loadDefinition(compileText("Out { Name = S; }\n"), nullptr, error));
    EXPECT_FALSE(engine.isChangeInRunAllowed());
}

TEST(CevLayoutTest, HugeCopyCountsAreRefused) {
    CevServEngine engine;
    std::string error;
    EXPECT_FALSE(engine.loadDefinition(
        compileText("Group { Multi { Count = 1000; } Group { Multi { Count = 1000; } In { Name = X; } } }\n"),
        nullptr, error));
    EXPECT_EQ(error, "Too many event objects");
    EXPECT_EQ(engine.objectCount(), 0);
}

TEST(CevLayoutTest, ConditionsTieDependentsToDependencies) {
    CevServEngine engine;
    std::string error;
    ASSERT_TRUE(engine.loadDefinition(compileFixture("conditions.def"), nullptr, error)) << error;
    EXPECT_EQ(commandNames(engine), "Arm G G.Mode G.Sel G.Lost G.Limit");
    const CevObject& mode = *engine.getObject(3);
    // Dependents and dependencies are two sides of one relation, both held as object indexes. Mode
    // at 3 lists Arm, Sel, Lost and Limit, and Arm and Lost each list 3 in return.
    EXPECT_EQ(mode.dependents, (std::vector<std::int32_t>{1, 4, 5, 6}));
    EXPECT_EQ(engine.getObject(1)->dependencies, (std::vector<std::int32_t>{3})); // by "G.Mode"
    EXPECT_EQ(engine.getObject(5)->dependencies, (std::vector<std::int32_t>{3}));
    EXPECT_TRUE(engine.getObject(5)->hasConditions);
    EXPECT_FALSE(mode.hasConditions);
}

struct ValueListCase {
    const char* text;
    const char* items; // name=number, joined by "|"
};

// An item without a number takes the one before it plus one, starting at 0, so "x=2,y" gives y 3.
// A bare number is both name and value. An empty name or a missing number ends the list there and
// keeps the items already read, and text from a semicolon on is ignored.
TEST(CevLayoutTest, ValueLists) {
    const ValueListCase cases[] = {
        {"a,b", "a=0|b=1"},
        {"x=2,y", "x=2|y=3"},
        {"a,,b", "a=0"},
        {"a,=3,b", "a=0"},
        {"a=,b", ""},
        {"5,c", "5=5|c=6"},
        {" off , on ; count", "off=0|on=1"},
        {"lo = -1, hi=0x10, next", "lo=-1|hi=16|next=17"},
        {"", ""},
    };
    for (const ValueListCase& c : cases) {
        std::string items;
        for (const CevValueItem& item : parseCevValueList(c.text))
            items += (items.empty() ? "" : "|") + item.name + "=" + std::to_string(item.number);
        EXPECT_EQ(items, c.items) << c.text;
    }
    // Spaces are dropped because a command name has to be a single word on an EVT line.
    EXPECT_EQ((CevValueItem{"count to 7", 7}.commandName()), "countto7");
}

} // namespace
