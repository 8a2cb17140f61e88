/*
 * Checks what a data source answers by default and how the base class finds the byte order of an
 * address. A plain source refuses data access and has no attributes, so its byte order is the one
 * given at construction. A test source with an attribute map then shows that the base class
 * remembers the range of its last answer and the attribute age it was found under. The count of
 * attribute reads tells a remembered answer from a fresh one.
 */
#include <gtest/gtest.h>

#include "KivDataSrc/KivAttrMap.h"
#include "KivDataSrc/KivDataSrc.h"

namespace {

TEST(KivDataSrcTest, AttributeTable) {
    // The order counts, since getAttrMask in the test source below looks bits up by index. The
    // first bit has an empty name, and the bits step from 0x80 to 0x400.
    const char* names[] = {"",         "RdOnly", "WrOnly",  "User",      "Kiv",
                           "Volatile", "Device", "OneElem", "BigEndian", "LittleEndian"};
    const std::uint16_t bits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x400, 0x800};
    ASSERT_EQ(kivAttrCount, 10);
    for (int i = 0; i < kivAttrCount; ++i) {
        EXPECT_STREQ(kivAttrNames[i].name, names[i]);
        EXPECT_EQ(kivAttrNames[i].bit, bits[i]);
    }
}

TEST(KivDataSrcTest, DefaultsOfASourceWithoutDataOrAttributes) {
    KivDataSrc source("mem", 2, 1);
    // Calls go through the base class, so the virtual functions are what is tested.
    KivDataSrcBase& base = source;
    std::uint8_t buffer[4] = {};
    std::uint16_t words[2] = {};
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    EXPECT_EQ(source.name(), "mem");
    EXPECT_EQ(base.getElementSize(), 2u);
    EXPECT_EQ(base.getDefaultByteOrder(), 1u);
    EXPECT_LT(base.readData(0, 2, buffer, 0), 0);
    EXPECT_LT(base.writeData(0, 2, buffer, 0, 0, 0), 0);
    EXPECT_LT(base.fillData(0, 2, buffer, 1, 0, 0), 0);
    EXPECT_LT(base.findData(0, 2, buffer, 1, 0, &first), 0);
    EXPECT_EQ(base.getAttr(0, 2, words), 0);
    EXPECT_EQ(base.getAttrBounds(1, 1, &first, &last), 0);
    EXPECT_EQ(base.findAttrRange(0, 1, 1, &first, &last), 0);
    // Changes report 1 here, unlike the lookups above, which report 0 for a source without
    // attributes.
    EXPECT_EQ(base.changeAttr(0, 1, 1, 1), 1);
    EXPECT_EQ(base.setAttr(0, 1, 1), 1);
    EXPECT_EQ(base.clrAttr(0, 1, 1), 1);
    EXPECT_EQ(base.getAttrMask(8), 0);
    EXPECT_EQ(base.getServicedMapping(), 0);
    EXPECT_EQ(base.getDataKivAsk(0, 1), 0u);
    EXPECT_EQ(base.getAttrKivAsk(0, 1), 0u);
    EXPECT_EQ(base.isBigEndian(0x100), 1);
}

// A source that keeps byte-order attributes in a map and counts the lookups.
class OrderedSource : public KivDataSrcBase {
public:
    OrderedSource() : KivDataSrcBase(1, 0) {}
    std::int32_t getAttr(std::uint32_t address, std::uint32_t count, std::uint16_t* words) override {
        // Counts only reads of attribute words; range lookups are not counted.
        ++reads;
        return map.getAttr(address, count, words);
    }
    std::int32_t findAttrRange(std::uint32_t address, std::uint16_t mask, std::uint16_t value,
                               std::uint32_t* first, std::uint32_t* last) override {
        return map.findAttrRange(address, mask, value, first, last);
    }
    // The setAttr and clrAttr of the base class end up here, so one override is enough to move the
    // age with each change.
    std::int32_t changeAttr(std::uint32_t first, std::uint32_t last, std::uint16_t mask,
                            std::uint16_t bits) override {
        ++age;
        return map.changeAttr(first, last, mask, bits);
    }
    // An index outside the table gives 0, meaning no such attribute.
    std::uint16_t getAttrMask(std::int32_t index) override {
        return index >= 0 && index < kivAttrCount ? kivAttrNames[index].bit : 0;
    }
    std::uint32_t getAttrKivAsk(std::uint32_t, std::uint32_t) override { return age; }

    KivAttrMap map;
    std::uint32_t age = 1;
    int reads = 0;
};

TEST(KivDataSrcTest, ByteOrderFollowsAttributesAndIsRemembered) {
    OrderedSource source;
    source.setAttr(0x1000, 0x1FFF, KIV_ATTR_BIG_ENDIAN);
    source.setAttr(0x3000, 0x3FFF, KIV_ATTR_LITTLE_ENDIAN);
    // Reads the word once and remembers 0x1000 to 0x1FFF, so both ends of the range are answered
    // without another read.
    EXPECT_EQ(source.isBigEndian(0x1800), 1);
    EXPECT_EQ(source.isBigEndian(0x1000), 1);
    EXPECT_EQ(source.isBigEndian(0x1FFF), 1);
    EXPECT_EQ(source.reads, 1) << "answered from the remembered range";
    EXPECT_EQ(source.isBigEndian(0x3000), 0);
    EXPECT_EQ(source.isBigEndian(0x2000), 0) << "neither attribute: the default";
    EXPECT_EQ(source.isBigEndian(0xFFFFFFFF), 0);
    // The clear raises the age, so the remembered answers no longer count and 0x1800 falls back to
    // the default.
    source.clrAttr(0x1000, 0x1FFF, KIV_ATTR_BIG_ENDIAN);
    const int before = source.reads;
    EXPECT_EQ(source.isBigEndian(0x1800), 0);
    EXPECT_EQ(source.reads, before + 1) << "a new attribute age reads again";
}

// Below the first entry the lookup fails; that must not leave a range behind that answers with the
// byte order found before.
TEST(KivDataSrcTest, FailedLookupLeavesNoStaleByteOrder) {
    OrderedSource source;
    source.setAttr(0x1000, 0x1FFF, KIV_ATTR_BIG_ENDIAN);
    EXPECT_EQ(source.isBigEndian(0x1800), 1);
    // Asked twice because the first failure could spoil the remembered range for the second. The
    // first entry is at 0x1000, so 0x800 and 0x900 both have to give the default, 0.
    EXPECT_EQ(source.isBigEndian(0x800), 0);
    EXPECT_EQ(source.isBigEndian(0x800), 0);
    EXPECT_EQ(source.isBigEndian(0x900), 0);
}

} // namespace
