/*
 * Checks the rows behind the symbol browser without any window. Each test puts symbols into a fake
 * accessor and has refill copy them into the model, with a fake universe for the addresses.
 * Sorting, prefix search and show requests then work on those rows. Row numbers refer to the
 * present order, so the tests sort before they use fixed indexes. The accessor's age is shared
 * state: after the first fill, a new one needs a higher age or the reconnection flag.
 */
#include <gtest/gtest.h>

#include "KivSym/KivSymbolBrowserModel.h"

#include "FakeSymbolAccessor.h"

namespace {

CpuAddress linear(std::uint32_t value) {
    return {value, CPU_ADDR_LINEAR, CPU_SPACE_DATA};
}

// Packs the segment into the upper 16 bits and the offset into the lower: 0x1000 and 0x10 give
// 0x10000010.
CpuAddress segmented(std::uint32_t segment, std::uint32_t offset) {
    return {segment << 16 | offset, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE};
}

std::vector<std::string> names(const KivSymbolBrowserModel& model) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < model.size(); ++i)
        out.push_back(model.at(int(i)).name);
    return out;
}

class KivSymbolBrowserModelTest : public ::testing::Test {
protected:
    FakeSymbolAccessor accessor{"BrowserModelAcc"};
    SegmentedUniverse universe{"BrowserModelUniv"};
    KivSymbolBrowserModel model;

    // Ten symbols in neither name nor address order, so a sort that did nothing would be noticed.
    // The reconnection flag makes the fill happen without raising the age.
    void fillAllKinds() {
        accessor.symbols = {
            {"zeta", KEY_VARIABLE, linear(0x30)},
            {"count", KEY_CONST, linear(0x10)},
            {"main", KEY_FUNCTION, segmented(0x1000, 0x10)},
            {"Alpha", KEY_VARIABLE, linear(0x20)},
            {"msg", KEY_STRING, linear(0x50)},
            {"loop", KEY_LABEL, linear(0x40)},
            {"uint", KEY_TYPEDEF, linear(0)},
            {"table", KEY_ARRAY, linear(0x80)},
            {"point", KEY_STRUCT, linear(0x90)},
            {"ptr", KEY_POINTER, linear(0x70)},
        };
        ASSERT_TRUE(model.refill(&accessor, &universe, true));
    }
};

TEST_F(KivSymbolBrowserModelTest, QuestionMarkNamesAreLeftOut) {
    accessor.symbols = {{"first", KEY_VARIABLE, linear(4)},
                        {"?hidden", KEY_VARIABLE, linear(8)},
                        {"last", KEY_FUNCTION, linear(12)}};
    ASSERT_TRUE(model.refill(&accessor, &universe, true));
    EXPECT_EQ(names(model), (std::vector<std::string>{"first", "last"}));
    // Row 1 is "last": the hidden symbol before it leaves no gap in the numbering.
    EXPECT_EQ(model.at(1).label, "Function");
    EXPECT_EQ(model.at(1).addressText, "0x0000000C");
    EXPECT_EQ(model.at(1).linear, 12u);
}

TEST_F(KivSymbolBrowserModelTest, RefillsWhenTheAgeGrowsOrTheAccessorIsReconnected) {
    accessor.symbols = {{"a", KEY_VARIABLE, linear(4)}};
    // Without an accessor there is nothing to walk, even when a reconnection is signalled.
    EXPECT_FALSE(model.refill(nullptr, &universe, true));
    // At age 0 only a (re)connection fills.
    EXPECT_FALSE(model.refill(&accessor, &universe, false));
    EXPECT_TRUE(model.refill(&accessor, &universe, true));
    EXPECT_FALSE(model.refill(&accessor, &universe, false));
    accessor.age = 3;
    accessor.symbols.push_back({"b", KEY_VARIABLE, linear(8)});
    // Age 3 is above the age of the last fill, so the added symbol appears. The walk count of 2
    // below shows that the refused refills did not go through the symbols at all.
    EXPECT_TRUE(model.refill(&accessor, &universe, false));
    EXPECT_EQ(model.size(), 2u);
    EXPECT_EQ(accessor.walks, 2);
}

TEST_F(KivSymbolBrowserModelTest, RowsComeFromOneWalkAndKeepTheirNamesWhenSymbolsAreReloaded) {
    accessor.symbols = {{"one", KEY_VARIABLE, linear(4)}, {"two", KEY_VARIABLE, linear(8)}};
    // Symbols added while the list is walked are listed, never written past the rows.
    accessor.duringWalk = [this](std::size_t index) {
        // Appending 50 symbols during the first callback makes the list outgrow whatever size it
        // had at the start. The result must be 2 + 50 = 52 rows from a single walk.
        if (index == 0)
            for (int i = 0; i < 50; ++i)
                accessor.symbols.push_back({"added" + std::to_string(i), KEY_LABEL, linear(0x100 + i)});
    };
    ASSERT_TRUE(model.refill(&accessor, &universe, true));
    EXPECT_EQ(model.size(), 52u);
    EXPECT_EQ(accessor.walks, 1);
    accessor.duringWalk = nullptr;
    // Dropping the accessor's symbols shows that the rows own their names. Row 51 is the last one
    // added, after "one", "two" and added0 to added48.
    accessor.symbols.clear();
    accessor.symbols.shrink_to_fit();
    EXPECT_EQ(model.at(51).name, "added49");
}

TEST_F(KivSymbolBrowserModelTest, TypedefAndStringHaveNoAddressAndSortAfterAddressedRows) {
    fillAllKinds();
    // Addresses compare by linear value, so main at 0x1000:0x0010 counts as 0x10010 and follows
    // point at 0x90. The string msg carries 0x50 in its symbol, yet its row has no address, so it
    // sorts to the end beside uint.
    model.sortBy(2);
    const std::vector<std::string> byAddress = names(model);
    EXPECT_EQ(byAddress, (std::vector<std::string>{"count", "Alpha", "zeta", "loop", "ptr", "table", "point",
                                                   "main", "msg", "uint"}));
    EXPECT_EQ(model.at(8).addressText, "");
    EXPECT_EQ(model.at(9).addressText, "");
    EXPECT_EQ(model.at(7).addressText, "0x1000:0x0010");
}

TEST_F(KivSymbolBrowserModelTest, ColumnsSortAscendingWithTiesByNameWithoutCase) {
    fillAllKinds();
    model.sortBy(1);
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < model.size(); ++i)
        labels.push_back(model.at(int(i)).label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Array", "Const", "Function", "Label", "Pointer", "String",
                                                "Struct", "Typedef", "Variable", "Variable"}));
    EXPECT_EQ(model.at(8).name, "Alpha");
    EXPECT_EQ(model.at(9).name, "zeta");
    model.sortBy(0);
    EXPECT_EQ(names(model), (std::vector<std::string>{"Alpha", "count", "loop", "main", "msg", "point", "ptr",
                                                      "table", "uint", "zeta"}));
    // A second click gives the same order; a column beyond the third is ignored.
    model.sortBy(0);
    model.sortBy(3);
    EXPECT_EQ(model.at(0).name, "Alpha");
}

TEST_F(KivSymbolBrowserModelTest, PrefixSearchFindsTheFirstShownNameInEitherCase) {
    fillAllKinds();
    model.sortBy(0);
    // In name order point is row 5 and ptr row 6, so "PO" stops at the first. An empty prefix
    // finds nothing instead of matching the first row.
    EXPECT_EQ(model.findPrefix("PO"), 5);
    EXPECT_EQ(model.findPrefix("al"), 0);
    EXPECT_EQ(model.findPrefix("nothing"), -1);
    EXPECT_EQ(model.findPrefix(""), -1);
}

TEST_F(KivSymbolBrowserModelTest, ShowRequestReadsTheAddressTextBack) {
    fillAllKinds();
    model.sortBy(0);
    // Row 3 is main, shown as 0x1000:0x0010, which is 0x1000 * 16 + 0x10 = 0x10010. The pattern
    // keeps the target part of the window name, so the request is meant for windows of T1.
    const auto main = model.showRequest(3, "T1:SYMBOLS");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->address, 0x10010u);
    EXPECT_EQ(main->value, 1);
    EXPECT_EQ(main->pattern, "T1:*");
    const auto data = model.showRequest(0, "SYMBOLS");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->address, 0x20u);
    EXPECT_EQ(data->value, 4);
    EXPECT_EQ(data->pattern, "*");
    // An empty target name before the colon counts as no target.
    EXPECT_EQ(model.showRequest(2, ":SYMBOLS")->pattern, "*");
    // No address, or address 0: nothing to show.
    EXPECT_FALSE(model.showRequest(4, "T1:SYMBOLS")); // msg, a string
    EXPECT_FALSE(model.showRequest(99, "T1:SYMBOLS"));
    // The higher age is needed here, since the refill below does not signal a reconnection.
    accessor.age = 5;
    accessor.symbols = {{"reset", KEY_FUNCTION, linear(0)}};
    model.refill(&accessor, &universe, false);
    EXPECT_FALSE(model.showRequest(0, "T1:SYMBOLS"));
}

} // namespace
