// The mapper commands over the memory layers of the emulator without hardware: memory "Data" (0) of plain
// user memory and memory "Code" (5) whose mapper serves emulation memory, both from 0 to 0xFFFF.

#include <gtest/gtest.h>

#include "VoidrelRunRig.h"

namespace {

MemoryMapRecord emulationRecord() {
    MemoryMapRecord record = VoidrelRunRig::plainRecord();
    record.servicedMapping = KIV_ATTR_KIV;
    record.mapping = KIV_ATTR_KIV;
    return record;
}

class MapperCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error; }
    std::uint16_t attr(KivLoMemoryOrvEmu& memory, std::uint32_t address) {
        std::uint16_t word = 0;
        EXPECT_NE(memory.getAttr(address, 1, &word), 0);
        return word;
    }

    VoidrelRunRig rig{VoidrelRunRig::plainRecord(), emulationRecord()};
};

TEST_F(MapperCommandsTest, MapLinesAndTheAttributeWordsTheyLeave) {
    const std::string allowed =
        "Invalid parameter [allowed values: None,Clear,User,[8|16|32],RdOnly,WrOnly,Volatile,Device,OneElem,"
        "BigEndian,LittleEndian]\n";
    const std::string combination = "ERROR: Wrong combination of attributes\n";
    struct Case {
        const char* line;
        std::int32_t result;
        std::string output;
        std::uint16_t data0, data100, data2000, code0;
    } cases[] = {
        // Read-only over memories 0 and 5; user, emulation memory, byte order and width stay.
        {"MAP 0 TO 0xFFFF RdOnly", 1, "", 0x000B, 0x000B, 0x000B, 0x000B},
        {"MAP Code ALL User Kiv", -1, combination, 0x000B, 0x000B, 0x000B, 0x000B},
        {"MAP Data ALL Kiv", -1, allowed, 0x000B, 0x000B, 0x000B, 0x000B},
        {"MAP Data ALL Frob", -1, allowed, 0x000B, 0x000B, 0x000B, 0x000B},
        {"MAP Data ALL 8 16", -1, "ERROR: Access size was already specified.\n", 0x000B, 0x000B, 0x000B,
         0x000B},
        {"MAP Data ALL 12", -1, "ERROR: Wrong access size specified.\n", 0x000B, 0x000B, 0x000B, 0x000B},
        {"MAP Data ALL User BigEndian LittleEndian", -1,
         "ERROR: Either BigEndian or LittleEndian can be specified.\n", 0x000B, 0x000B, 0x000B, 0x000B},
        {"MAP Data ALL None 8", -1, combination, 0x000B, 0x000B, 0x000B, 0x000B},
        {"MAP Data 0x100 TO 0x50 User", -1, "ERROR: wrong address range specified\n", 0x000B, 0x000B, 0x000B,
         0x000B},
        {"MAP Data 0 L 0x20000 U", -1, "ERROR: wrong address range specified\n", 0x000B, 0x000B, 0x000B,
         0x000B},
        {"MAP Data nosuch TO 5 U", -1, "ERROR: Unknown address nosuch\n", 0x000B, 0x000B, 0x000B, 0x000B},
        // The first word names the memory although the line matched the form without one.
        {"MAP Data 0x100 0x1FF User 16", 1, "", 0x000B, 0x020F, 0x000B, 0x000B},
        {"MAP Data 0 L 0x10 Volatile D O", 1, "", 0x00EB, 0x020F, 0x000B, 0x000B},
        {"MAP Data ALL BigEndian", 1, "", 0x040B, 0x060F, 0x040B, 0x000B},
        // No access; the byte order is not the mapping's to change.
        {"MAP Data ALL None", 1, "", 0x0401, 0x0401, 0x0401, 0x000B},
        // Without a mapper in the emulator the memory layer keeps the emulation-memory bit as it was.
        {"MAP Code ALL Kiv 32", 1, "", 0x0401, 0x0401, 0x0401, 0x0307},
        {"MAP Nowhere CLEAR", 1, "ERROR: Wrong memory 'Nowhere' specified\n", 0x0401, 0x0401, 0x0401, 0x0307},
        // Back to the plain state, less what the mapper hardware serves.
        {"MAP CLEAR", 1, "", 0x000F, 0x000F, 0x000F, 0x0007},
    };
    for (const Case& c : cases) {
        const auto [result, output] = rig.run(c.line);
        EXPECT_EQ(result, c.result) << c.line;
        EXPECT_EQ(output, c.output) << c.line;
        EXPECT_EQ(attr(*rig.dataMemory, 0), c.data0) << c.line;
        EXPECT_EQ(attr(*rig.dataMemory, 0x100), c.data100) << c.line;
        EXPECT_EQ(attr(*rig.dataMemory, 0x2000), c.data2000) << c.line;
        EXPECT_EQ(attr(*rig.codeMemory, 0), c.code0) << c.line;
    }
}

// The emulator's mapper serves user and emulation memory, but the Mapper record names only Code: Data
// starts outside both, and MAP marks a range of it user memory in the layer's own map; emulation memory
// is refused with the words Data allows.
TEST(MapperCommandsUnnamedMemory, MapMarksUserMemoryTheMapperDoesNotServe) {
    MemoryMapRecord data = VoidrelRunRig::plainRecord();
    data.servicedMapping = KIV_ATTR_USER | KIV_ATTR_KIV;
    MemoryMapRecord code = data;
    code.mapping = KIV_ATTR_KIV;
    VoidrelRunRig rig{data, code};
    ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error;
    const auto attr = [&](std::uint32_t address) {
        std::uint16_t word = 0;
        EXPECT_NE(rig.dataMemory->getAttr(address, 1, &word), 0);
        return word;
    };
    EXPECT_EQ(attr(0), 0x0007);
    EXPECT_EQ(rig.run("MAP Data 0 TO 0xFF User"), std::make_pair(1, std::string()));
    EXPECT_EQ(attr(0), 0x000F);
    EXPECT_EQ(attr(0x100), 0x0007);
    EXPECT_EQ(rig.run("MAP Data").second, "Data memory\n  0x0000 to 0x00FF User\n  0x0100 to 0xFFFF\n");
    const auto refused = rig.run("MAP Data ALL Kiv");
    EXPECT_EQ(refused.first, -1);
    EXPECT_EQ(refused.second.rfind("Invalid parameter [allowed values: None,Clear,User,", 0), 0u)
        << refused.second;
}

TEST_F(MapperCommandsTest, DisplayShowsRunsOfEqualAttributes) {
    ASSERT_EQ(rig.run("MAP Data 0 TO 0xFF User 8").first, 1);
    ASSERT_EQ(rig.run("MAP Data 0x100 TO 0x1FF WrOnly").first, 1);
    ASSERT_EQ(rig.run("MAP Data 0x200 TO 0x2FF None").first, 1);
    ASSERT_EQ(rig.run("MAP Code ALL Kiv 32 Volatile").first, 1);
    EXPECT_EQ(rig.run("MAP Data").second, "Data memory\n"
                                          "  0x0000 to 0x00FF User  8\n"
                                          "  0x0100 to 0x01FF User WrOnly\n"
                                          "  0x0300 to 0xFFFF User\n");
    EXPECT_EQ(rig.run("MAP /ALL").second, "Data memory\n"
                                          "  0x0000 to 0x00FF User  8\n"
                                          "  0x0100 to 0x01FF User WrOnly\n"
                                          "  0x0200 to 0x02FF None\n"
                                          "  0x0300 to 0xFFFF User\n"
                                          "Code memory\n"
                                          "  0x00000000 to 0x0000FFFF 32 Volatile\n");
    const auto row = [](const char* range, std::uint16_t word) {
        static const char* const names[] = {"EXISTS", "READ", "WRITE",   "USER",      "ICE",
                                            "DIRTY",  "IO",   "ONEELEM", "BIGENDIAN", "LITTLEENDIAN"};
        static const std::uint16_t bits[] = {0x1,  0x2,  0x4,  0x8,   0 /* no emulation memory */,
                                             0x20, 0x40, 0x80, 0x400, 0x800};
        char head[64];
        std::snprintf(head, sizeof head, "\t%s ATTR = 0x%04x", range, word);
        std::string line = head;
        for (int i = 0; i < 10; ++i)
            line += (word & bits[i]) != 0 ? std::string(" ") + names[i] : std::string(7, ' ');
        return line + "\n";
    };
    EXPECT_EQ(rig.run("MEMATTR").second,
              row("0x00000000-0x000000FF", 0x010F) + row("0x00000100-0x000001FF", 0x000D) +
                  row("0x00000200-0x000002FF", 0x0001) + row("0x00000300-0x0000FFFF", 0x000F));
}

TEST(MapperWholeSpace, ARunReachingTheLastAddressEndsTheWalk) {
    MemoryMapRecord whole = VoidrelRunRig::plainRecord();
    whole.max = 0xFFFFFFFF;
    VoidrelRunRig rig{whole};
    ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error;
    EXPECT_EQ(rig.run("MAP Data /ALL"),
              (std::pair<std::int32_t, std::string>{1, "Data memory\n  0x00000000 to 0xFFFFFFFF User\n"}));
    ASSERT_EQ(rig.run("MAP Data 0xFFFFFF00 TO 0xFFFFFFFF None").first, 1);
    EXPECT_EQ(rig.run("MAP Data /ALL").second,
              "Data memory\n  0x00000000 to 0xFFFFFEFF User\n  0xFFFFFF00 to 0xFFFFFFFF None\n");
}

} // namespace
