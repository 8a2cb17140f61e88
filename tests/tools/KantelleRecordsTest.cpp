// The register and field records at their byte offsets, and their exchange with the register manager:
// what the editor writes, the manager's own structure reads back member by member.

#include "core/KivRegManager.h"
#include "tools/Kantelle/RegRecords.h"

#include <gtest/gtest.h>

using namespace kantelle;

namespace {

std::uint32_t le32(const std::uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24;
}

TEST(KantelleRecords, RegisterFieldsStandAtTheirOffsets) {
    RegisterRecord r{"TIMER_CTRL", 0x40001234, 3, 16, REG_READ | REG_WRITE | REG_DISP_FLOAT, 0xCAFE, 4};
    std::uint8_t bytes[REGISTER_RECORD_SIZE];
    std::fill(std::begin(bytes), std::end(bytes), 0xEE);
    writeRegisterRecord(r, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "TIMER_CTRL");
    EXPECT_EQ(bytes[10], 0) << "the rest of the name is zero";
    EXPECT_EQ(bytes[39], 0);
    EXPECT_EQ(le32(bytes + 40), 0x40001234u);
    EXPECT_EQ(bytes[44], 3);
    EXPECT_EQ(bytes[45], 16);
    EXPECT_EQ(bytes[46] | bytes[47], 0) << "reserved";
    EXPECT_EQ(le32(bytes + 48), 0x80000006u);
    EXPECT_EQ(le32(bytes + 52), 0xCAFEu);
    EXPECT_EQ(le32(bytes + 56), 4u);
    EXPECT_EQ(le32(bytes + 60), 0u) << "reserved";
    EXPECT_EQ(readRegisterRecord(bytes), r);

    // A name longer than the record's 39 characters keeps its terminator.
    r.name = std::string(50, 'N');
    writeRegisterRecord(r, bytes);
    EXPECT_EQ(bytes[39], 0);
    EXPECT_EQ(readRegisterRecord(bytes).name, std::string(39, 'N'));
    // A record without the terminator is read no further than the name's 39 characters.
    std::fill(bytes, bytes + 40, 'Z');
    EXPECT_EQ(readRegisterRecord(bytes).name, std::string(39, 'Z'));
}

TEST(KantelleRecords, FieldRangesArePairsEndedByACountOfZero) {
    FieldRecord f{"MODE", REG_WRITE | REG_FIXED1, {{7, 1}, {3, 1}, {0, 2}}};
    std::uint8_t bytes[FIELD_RECORD_SIZE];
    std::fill(std::begin(bytes), std::end(bytes), 0xEE);
    writeFieldRecord(f, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes)), "MODE");
    EXPECT_EQ(le32(bytes + 40), 0x204u);
    const std::uint8_t pairs[] = {7, 1, 3, 1, 0, 2, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(pairs), std::end(pairs), bytes + 44));
    EXPECT_EQ(readFieldRecord(bytes), f);

    // Pairs after the ending one are not part of the list; eight full pairs are read to the record's end.
    bytes[44 + 2 * 4 + 1] = 5;
    EXPECT_EQ(readFieldRecord(bytes).ranges.size(), 3u);
    for (int i = 0; i < 8; ++i) {
        bytes[44 + 2 * i] = std::uint8_t(i);
        bytes[45 + 2 * i] = 1;
    }
    EXPECT_EQ(readFieldRecord(bytes).ranges.size(), 8u);
}

TEST(KantelleRecords, TheManagerReadsWhatTheEditorWrote) {
    KivRegManager manager;
    const RegisterRecord r{"STATUS", 0x1A, 2, 12, REG_READ | REG_VOLATILE | REG_INIT, 0x55, 0};
    const RegDef def = toRegDef(r);
    const int index = manager.addRegister(&def);
    ASSERT_GE(index, 0);
    RegDef back;
    ASSERT_TRUE(manager.getRegister(index, &back));
    EXPECT_STREQ(back.name, "STATUS");
    EXPECT_EQ(back.address, 0x1Au);
    EXPECT_EQ(back.space, 2);
    EXPECT_EQ(back.size, 12);
    EXPECT_EQ(back.flags, REG_READ | REG_VOLATILE | REG_INIT);
    EXPECT_EQ(back.init, 0x55u);
    EXPECT_EQ(back.arraySize, 0u);
    EXPECT_EQ(fromRegDef(back), r);

    const FieldRecord f{"ERR", REG_READ, {{4, 2}, {0, 1}}};
    const RegFieldDef fieldDef = toRegFieldDef(f);
    ASSERT_EQ(manager.addField(index, &fieldDef), 0);
    RegFieldDef fieldBack;
    ASSERT_TRUE(manager.getField(index, 0, &fieldBack));
    EXPECT_STREQ(fieldBack.name, "ERR");
    EXPECT_EQ(fieldBack.access, REG_READ);
    EXPECT_EQ(fieldBack.ranges[0].first, 4);
    EXPECT_EQ(fieldBack.ranges[0].count, 2);
    EXPECT_EQ(fieldBack.ranges[1].first, 0);
    EXPECT_EQ(fieldBack.ranges[1].count, 1);
    EXPECT_EQ(fieldBack.ranges[2].count, 0);
    EXPECT_EQ(fromRegFieldDef(fieldBack), f);
}

} // namespace
