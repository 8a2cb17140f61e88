/*
 * Pins down how processor names are recognised and how PLC type indices become output type
 * numbers, including indices used before their type is added.
 */
#include "PlcTypeMap.h"

#include <gtest/gtest.h>

using namespace ieee695;

// Z80 contains Z8, so the longer name must win for it, while Z380 contains neither of them.
TEST(PlcProcessor, TheFirstNameContainedDecides) {
    EXPECT_EQ(plc_processor("Z80"), PlcProcessor::Z80);
    EXPECT_EQ(plc_processor("Z380"), PlcProcessor::Z380);
    EXPECT_EQ(plc_processor("Z8"), PlcProcessor::Z8);
    EXPECT_EQ(plc_processor("8051"), PlcProcessor::I8051);
    EXPECT_EQ(plc_processor("i8051"), PlcProcessor::I8051);
    EXPECT_EQ(plc_processor("68000"), std::nullopt);
    EXPECT_EQ(plc_pointer_size(PlcProcessor::Z8), 2);
    EXPECT_EQ(plc_pointer_size(PlcProcessor::I8051), 2);
    EXPECT_EQ(plc_pointer_size(PlcProcessor::Z80), 4);
    EXPECT_EQ(plc_pointer_size(PlcProcessor::Z380), 4);
}

TEST(PlcTypeMap, BuiltInIndicesMapToBasicTypes) {
    PlcTypeMap map;
    EXPECT_EQ(cvt_plc_type(map, 1), 32);
    EXPECT_EQ(cvt_plc_type(map, 2), 2);
    EXPECT_EQ(cvt_plc_type(map, 12), 1);
    EXPECT_EQ(cvt_plc_type(map, 15), 7);
    EXPECT_EQ(cvt_plc_type(map, 25), 12);
    EXPECT_EQ(cvt_plc_type(map, 9), 0);
    EXPECT_EQ(cvt_plc_type(map, 200), 0);
    EXPECT_EQ(map.unresolved_count(), 0u);
}

// New types are numbered from 100. The add of index 0 takes 101, so the second 300 gets 102, and a
// lookup returns that one rather than 100.
TEST(PlcTypeMap, TheNewestTypeOfAnIndexIsFound) {
    PlcTypeMap map;
    uint16_t t = 0;
    EXPECT_FALSE(map.add(300, t));
    EXPECT_EQ(t, 100);
    EXPECT_FALSE(map.add(0, t));
    EXPECT_FALSE(map.add(300, t));
    EXPECT_EQ(t, 102);
    EXPECT_EQ(cvt_plc_type(map, 300), 102);
}

// An unknown index comes back with its top bit set, 0x123 as 0x8123, and counts as unresolved.
// Only the add that defines a waited-for index returns true; inside the update pass, find then
// gives the real type.
TEST(PlcTypeMap, AForwardReferenceIsMarkedUntilItsTypeIsDefined) {
    PlcTypeMap map;
    uint16_t t = 0;
    const uint16_t marked = cvt_plc_type(map, 0x123);
    EXPECT_EQ(marked, 0x8123);
    EXPECT_TRUE(map.waited_for(marked));
    EXPECT_EQ(map.unresolved_count(), 1u);
    EXPECT_FALSE(map.add(0x200, t));
    EXPECT_TRUE(map.add(0x123, t));
    map.begin_update();
    EXPECT_EQ(map.find(0x123), t);
    map.resolved();
    // Still undefined during a pass: uchar for good, and nothing more is remembered.
    EXPECT_EQ(map.find(0x999), 1);
    map.end_update();
    EXPECT_EQ(map.unresolved_count(), 0u);
}
