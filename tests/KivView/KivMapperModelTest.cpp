// The memory mapper's model over the 80186 memory layer and the simulated emulator, whose mapper image
// shows what a write sent.

#include <gtest/gtest.h>

#include "Ice186.h"
#include "Ice186Link.h"
#include "KivLo/KivState.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivView/KivMapperModel.h"
#include "RecordProtocolStack/RSPServer186.h"

namespace {

struct MapperRig {
    MapperRig() {
        server.setComm(&link);
        memory.rspGate().connect(&server);
        memory.stateGate().connect(&state);
        model.dataSrcGate().connect(&memory);
    }
    ~MapperRig() {
        model.dataSrcGate().disconnect();
        memory.rspGate().disconnect();
        memory.stateGate().disconnect();
    }
    struct Run {
        std::uint32_t start;
        std::uint32_t blocks;
        std::uint8_t user;
        bool operator==(const Run&) const = default;
    };
    // The emulator's mapper as runs of blocks.
    std::vector<Run> runs() {
        const std::vector<std::uint8_t>& image = emulator.mapperImage();
        std::vector<Run> found;
        for (std::size_t i = 0; i < image[0] && 1 + 7 * (i + 1) <= image.size(); ++i) {
            const std::uint8_t* e = &image[1 + 7 * i];
            found.push_back({std::uint32_t(e[0]) << 24 | e[1] << 16 | e[2] << 8 | e[3],
                             std::uint32_t(e[4] << 8 | e[5]), e[6]});
        }
        return found;
    }

    sim::Ice186 emulator;
    sim::Ice186Link link{emulator};
    RSPServer186 server{"T1:RSPServer"};
    KivState state{"T1:state"};
    KivLoMemoryI186 memory{"T1.mem", KivLoMemoryI186::ByMapping};
    KivMapperModel model;
};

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
    EXPECT_EQ(rig.model.rowAction(1), 1);
    rig.model.rebuildList();
    EXPECT_EQ(rig.model.rows()[1], "10000 - 1FFFF\tICE");
    ASSERT_EQ(rig.memory.changeAttr(0x18000, 0x180FF, KIV_ATTR_USER | KIV_ATTR_KIV, KIV_ATTR_USER), 1);
    EXPECT_TRUE(rig.model.refreshIfChanged()) << "the attribute age grew";
    EXPECT_FALSE(rig.model.refreshIfChanged());
    EXPECT_EQ(rig.model.rows()[1], "10000 - 1FFFF\tmix");
    EXPECT_EQ(rig.model.rowAction(1), 2) << "the first of the two rows that split it";
    EXPECT_EQ(rig.model.resolution, 1);
    EXPECT_EQ(rig.model.rows().size(), 32u);
    rig.model.resolution = KivMapperModel::maxResolution;
    rig.model.rebuildList();
    EXPECT_EQ(rig.model.rows()[0x180], "18000 - 180FF\tUSR");
    EXPECT_EQ(rig.model.rowAction(0x180), 0x180) << "a block row toggles";
    EXPECT_EQ(rig.model.resolution, KivMapperModel::maxResolution);
    EXPECT_EQ(rig.model.rows()[0x180], "18000 - 180FF\tICE");
    EXPECT_EQ(rig.model.rowAction(-1), -1) << "no caret, nothing";
}

} // namespace
