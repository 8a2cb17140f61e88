// The memory mapper's model over the 80186 memory layer and the simulated emulator, whose mapper image
// shows what a write sent.

#include <gtest/gtest.h>

#include "MapperRig.h"

namespace {

// Checks the model without a window: how the resolution divides the megabyte into rows, which runs
// a mapping sends, and what a double click does to a row. Tests with a rig call readMap first,
// because until then the model takes all memory for emulator memory. Expected runs give address,
// number of 256-byte blocks, and 0 for emulator or 1 for user memory.
TEST(KivMapperModelTest, RowsFollowTheResolution) {
    KivMapperModel model;
    model.rebuildList();
    ASSERT_EQ(model.rows().size(), 16u);
    EXPECT_EQ(model.rows().front(), "00000 - 0FFFF\tICE") << "all emulator memory until the first read";
    model.resolution = KivMapperModel::maxResolution;
    model.rebuildList();
    ASSERT_EQ(model.rows().size(), 4096u);
    EXPECT_EQ(model.rows().back(), "FFF00 - FFFFF\tICE");
    EXPECT_FALSE(model.readMap()) << "without a data source nothing is read";
}

TEST(KivMapperModelTest, MapToIceWritesOneChangePerRun) {
    MapperRig rig;
    ASSERT_TRUE(rig.model.readMap());
    rig.model.rebuildList();
    EXPECT_EQ(rig.model.rows()[0], "00000 - 0FFFF\tUSR");
    // The 1 asks for emulator memory; rows that are not named keep their mapping.
    ASSERT_TRUE(rig.model.setSelected({0, 2}, 1));
    EXPECT_EQ(rig.runs(),
              (std::vector<MapperRig::Run>{
                  {0x00000, 0x100, 0}, {0x10000, 0x100, 1}, {0x20000, 0x100, 0}, {0x30000, 0xD00, 1}}));
    rig.model.rebuildList();
    EXPECT_EQ(rig.model.rows()[2], "20000 - 2FFFF\tICE");
    EXPECT_EQ(rig.model.rows()[3], "30000 - 3FFFF\tUSR");
}

TEST(KivMapperModelTest, AChangeMadeMeanwhileElsewhereIsNotUndone) {
    MapperRig rig;
    ASSERT_TRUE(rig.model.readMap());
    // A MAP command moves 0x50000..0x5FFFF to emulator memory after the view last read the map.
    ASSERT_EQ(rig.memory.changeAttr(0x50000, 0x5FFFF, KIV_ATTR_USER | KIV_ATTR_KIV, KIV_ATTR_KIV), 1);
    ASSERT_TRUE(rig.model.setSelected({0, 2}, 1));
    // Sending the map as last read would make 0x30000 to 0xFFFFF one user run of 0xD00 blocks. It
    // is divided around the other change instead: 0x200 + 0x100 + 0xA00 = 0xD00.
    EXPECT_EQ(rig.runs(), (std::vector<MapperRig::Run>{{0x00000, 0x100, 0},
                                                       {0x10000, 0x100, 1},
                                                       {0x20000, 0x100, 0},
                                                       {0x30000, 0x200, 1},
                                                       {0x50000, 0x100, 0},
                                                       {0x60000, 0xA00, 1}}));
}

TEST(KivMapperModelTest, DoubleClickTogglesARowAndSplitsAMixedOne) {
    MapperRig rig;
    ASSERT_TRUE(rig.model.readMap());
    rig.model.rebuildList();
    // The result is the caret's row afterwards; a toggle leaves it in place.
    EXPECT_EQ(rig.model.rowAction(1), 1);
    rig.model.rebuildList();
    EXPECT_EQ(rig.model.rows()[1], "10000 - 1FFFF\tICE");
    // Row 1 is emulator memory by now, so one user block makes it mixed.
    ASSERT_EQ(rig.memory.changeAttr(0x18000, 0x180FF, KIV_ATTR_USER | KIV_ATTR_KIV, KIV_ATTR_USER), 1);
    EXPECT_TRUE(rig.model.refreshIfChanged()) << "the attribute age grew";
    // The call before has already taken up the change, so nothing new is reported.
    EXPECT_FALSE(rig.model.refreshIfChanged());
    EXPECT_EQ(rig.model.rows()[1], "10000 - 1FFFF\tmix");
    EXPECT_EQ(rig.model.rowAction(1), 2) << "the first of the two rows that split it";
    EXPECT_EQ(rig.model.resolution, 1);
    EXPECT_EQ(rig.model.rows().size(), 32u);
    rig.model.resolution = KivMapperModel::maxResolution;
    rig.model.rebuildList();
    // Rows are 0x100 bytes at this resolution, so row 0x180 starts at 0x18000.
    EXPECT_EQ(rig.model.rows()[0x180], "18000 - 180FF\tUSR");
    // A row of one block cannot be mixed, so there is nothing to split and the resolution stays.
    EXPECT_EQ(rig.model.rowAction(0x180), 0x180) << "a block row toggles";
    EXPECT_EQ(rig.model.resolution, KivMapperModel::maxResolution);
    EXPECT_EQ(rig.model.rows()[0x180], "18000 - 180FF\tICE");
    EXPECT_EQ(rig.model.rowAction(-1), -1) << "no caret, nothing";
}

} // namespace
