/*
 * Checks named signals, the control call and the counter map, the first two through a small
 * concrete subclass of the layer. The subclass hands the layer a fixed signal table, and the
 * inherited calls find names there, set values and read them back. Its controlExt records what
 * arrives, so a test can see what control() passed on. Each test starts with fresh objects, but
 * the steps inside the signal test build on values left by earlier ones.
 */
#include <gtest/gtest.h>

#include "KivDrm/KivLoDrm.h"

namespace {

// A bit's value follows from its place in the list: "fet" is fifth in e3, so 1 << 4 = 0x10, and
// "cvr" is ninth, so 0x100. The entry with a null name closes the table.
const KivDrmSignal testSignals[] = {
    {"e3", 3, 0, {"dm3", "am3", "rd", "wr", "fet", "iord", "iowr", "iack", "cvr"}},
    {"seq1", 3, 0, {"e1", "e2"}},
    {"mode", 3, KivDrmSignal::Exclusive, {"a", "b", "c"}},
    {"c1", 2, 0, {}},
    {nullptr, 0, 0, {}},
};

class SignalLayer : public KivLoDrm {
public:
    SignalLayer() : KivLoDrm("DrmSignals") { signalTable = testSignals; }
    // Shutting down here, while the object is still a SignalLayer, lets virtual calls made on the
    // way reach these overrides; from the base destructor they no longer would.
    ~SignalLayer() override { shutdown(); }
    std::int32_t setBreak(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::int32_t) override {
        return -1;
    }
    std::int32_t clearBreaks(std::int32_t, std::int32_t) override { return -1; }
    std::int32_t controlExt(std::int32_t code, std::uintptr_t a1, std::uintptr_t, std::uintptr_t,
                            std::uintptr_t, std::uintptr_t a5) override {
        lastCode = code;
        lastA1 = a1;
        lastA5 = a5;
        return 7;
    }
    std::int32_t lastCode = -1;
    // lastA5 starts at 99 so that a 0 in it can only have come from a call.
    std::uintptr_t lastA1 = 0, lastA5 = 99;
};

TEST(KivLoDrmTest, SignalsAreFoundInAnyCaseAndHoldOneValueEach) {
    SignalLayer layer;
    EXPECT_EQ(layer.hasSignal("E3"), 1);
    EXPECT_EQ(layer.hasSignal("e9"), 0);
    EXPECT_EQ(layer.hasSignal(nullptr), 0);
    EXPECT_EQ(layer.hasSignalBit("FET", "e3"), 1);
    EXPECT_EQ(layer.hasSignalBit("e1", "c1"), 0);

    EXPECT_EQ(layer.setSignal("SEQ1", 3), 0);
    EXPECT_EQ(layer.getSignal("seq1"), 3u) << "one signal, whatever the spelling";
    EXPECT_EQ(layer.setSignal("seq1", 1), 0);
    EXPECT_EQ(layer.getSignal("SEQ1"), 1u);

    EXPECT_EQ(layer.getSignalBit("fet", "e3"), 0);
    EXPECT_EQ(layer.setSignalBit("fet", "e3", 1), 0);
    EXPECT_EQ(layer.getSignalBit("fet", "e3"), 0x10) << "the bit's value, not 1";
    EXPECT_EQ(layer.setSignalBit("cvr", "E3", 1), 0);
    EXPECT_EQ(layer.getSignal("e3"), 0x110u);
    EXPECT_EQ(layer.setSignalBit("fet", "e3", 0), 0);
    EXPECT_EQ(layer.getSignal("e3"), 0x100u);

    EXPECT_EQ(layer.setSignalBit("a", "mode", 1), 0);
    EXPECT_EQ(layer.setSignalBit("c", "mode", 1), 0);
    EXPECT_EQ(layer.getSignal("mode"), 4u) << "an exclusive signal keeps one bit";

    // Unknown names give -1, except from getSignal: its result is the unsigned value itself, so an
    // unknown signal reads 0, like one with no bits set.
    EXPECT_EQ(layer.setSignal("nosuch", 1), -1);
    EXPECT_EQ(layer.setSignalBit("zz", "e3", 1), -1);
    EXPECT_EQ(layer.getSignalBit("zz", "e3"), -1);
    EXPECT_EQ(layer.getSignalBit("fet", nullptr), -1);
    EXPECT_EQ(layer.getSignal("nosuch"), 0u);
}

TEST(KivLoDrmTest, ControlPassesToControlExtWithoutAFifthArgument) {
    SignalLayer layer;
    EXPECT_EQ(layer.control(8, 0x1234, 0, 0, 0), 7);
    EXPECT_EQ(layer.lastCode, 8);
    EXPECT_EQ(layer.lastA1, 0x1234u);
    EXPECT_EQ(layer.lastA5, 0u);
    EXPECT_EQ(layer.isSupported(4), 0);
}

TEST(KivLoDrmTest, TheCounterMapKeepsTotalsAndMaximaOnEveryLevel) {
    KivDrmCntMap map;
    for (int i = 0; i < 3; ++i)
        map.add(0x00012345);
    map.add(0x00012346);
    map.add(0x80000000);
    EXPECT_EQ(map.count(0x00012345), 3u);
    EXPECT_EQ(map.count(0x00099999), 0u);
    EXPECT_EQ(map.root().total, 5u);
    EXPECT_EQ(map.root().maximum, 3u);
    const auto& low = *map.root().child[0x00];
    EXPECT_EQ(low.total, 4u);
    EXPECT_EQ(map.root().child[0x80]->maximum, 1u);
    map.clear();
    EXPECT_EQ(map.root().total, 0u);
    EXPECT_EQ(map.count(0x00012345), 0u);
    EXPECT_NE(map.root().child[0x00], nullptr) << "nodes stay";
}

} // namespace
