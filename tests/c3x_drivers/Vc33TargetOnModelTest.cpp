// The VC33 command layer and emulation layer together on the simulated VC33: what the driver packs
// the simulator unpacks by its own reading of the layout, so memory, registers, breakpoints and run
// control only work when both agree.

#include "Vc33EmulationLayer.h"
#include "Vc33ModelController.h"
#include "Vc33Target.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the command layer on the emulation layer on the simulated VC33 and compares what commands
// report with the model's own memory and registers. SetUp starts the layer first and then moves it
// into the target, which owns it from then on, while the layer pointer stays usable for checks.
// Requests go through target->call, wrapped by block, reg and command, and a run's outcome is
// known only after command 16 has asked for the status. The fast access setting is shared by the
// whole process, so SetUp and TearDown both reset it.
struct Vc33OnModel : ::testing::Test {
    Vc33ModelController sc;
    Vc33EmulationLayer* layer = nullptr;
    std::unique_ptr<TargetContext> target;
    long clock = 0;

    void SetUp() override {
        vc33FastAccess() = {};
        auto e = std::make_unique<Vc33EmulationLayer>(sc);
        layer = e.get();
        // Time is a counter that moves on by one at each question and pauses return at once, so
        // waiting loops reach their limits without real delay.
        layer->seconds = [this] { return clock++; };
        layer->pause = [](int) {};
        ASSERT_EQ(layer->start(0, 0, 0, {}, 1), 0);
        target = std::make_unique<TargetContext>(std::move(e));
        // The tests here add no map, and with checking on their memory commands would be refused.
        target->setMode(MODE_MAP_CHECK, false);
    }
    void TearDown() override { vc33FastAccess() = {}; }
    int block(int code, std::uint32_t address, std::vector<std::uint32_t>& words) {
        TargetCommand r;
        r.address = address;
        r.bitLength = std::uint32_t(32 * words.size());
        r.data = words.data();
        return target->call(code, &r);
    }
    std::uint32_t reg(std::uint32_t number) {
        std::uint32_t v[2] = {};
        TargetCommand r;
        r.regNumber = number;
        r.data = v;
        EXPECT_EQ(target->call(5, &r), 0);
        return v[0];
    }
    int command(int code, std::uint32_t address = 0, std::uint32_t flags = 0, std::uint32_t count = 0,
                std::uint32_t* data = nullptr) {
        TargetCommand r;
        r.address = address;
        r.flags = flags;
        r.count = count;
        r.data = data;
        return target->call(code, &r);
    }
};

TEST_F(Vc33OnModel, StartReadsTheIdentity) {
    EXPECT_EQ(layer->siliconId(), 0x124u);
    EXPECT_EQ(layer->dieIdHigh(), 0x12345678u);
    EXPECT_EQ(layer->dieIdLow(), 0x9ABCDEF0u);
}

TEST_F(Vc33OnModel, MemoryWrittenAndReadBack) {
    for (std::uint32_t address : {0x100u, 0x809800u}) {
        for (auto fast : {Vc33FastAccess{-1, -1}, Vc33FastAccess{0, 0}, Vc33FastAccess{1, 3}}) {
            vc33FastAccess() = fast;
            std::vector<std::uint32_t> out = {0x11111111, 0x22222222, 0x33333333, 0x44444444, address};
            ASSERT_EQ(block(1, address, out), 0);
            // Looking into the model before reading back catches a packing mistake that the write
            // and the read make alike and that would cancel out.
            for (std::uint32_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(sc.model.memory[address + i], out[i]) << std::hex << address << " " << i;
            std::vector<std::uint32_t> in(5);
            ASSERT_EQ(block(0, address, in), 0);
            EXPECT_EQ(in, out) << std::hex << address;
        }
    }
}

TEST_F(Vc33OnModel, RegistersThroughTheImage) {
    sc.model.regs[5] = 0x55;
    sc.model.regs[36] = 0x2000;
    EXPECT_EQ(reg(5), 0x55u);
    EXPECT_EQ(reg(36), 0x2000u);
    std::uint32_t v[2] = {0x777, 0};
    TargetCommand w;
    w.regNumber = 7;
    w.data = v;
    ASSERT_EQ(target->call(6, &w), 0);
    EXPECT_EQ(sc.model.regs[7], 0x777u);
    EXPECT_EQ(sc.model.regs[5], 0x55u) << "the other registers kept";
}

TEST_F(Vc33OnModel, BreakpointPlantedHiddenAndLifted) {
    sc.model.memory[0x3000] = 0x08000001;
    ASSERT_EQ(command(7, 0x3000, 1), 0);
    EXPECT_EQ(sc.model.memory[0x3000], 0x66000000u);
    std::vector<std::uint32_t> w(1);
    ASSERT_EQ(block(0, 0x3000, w), 0);
    EXPECT_EQ(w[0], 0x08000001u) << "hidden";
    ASSERT_EQ(command(9), 0);
    EXPECT_EQ(sc.model.memory[0x3000], 0x08000001u);
    // Planting inside this range has to fail, and the code queued is the emulation layer's -1206
    // rather than one of the command layer's.
    sc.model.rom.push_back({0x4000, 0x4FFF});
    EXPECT_EQ(command(7, 0x4010, 1), -1);
    EXPECT_EQ(target->errors().back().code, -1206);
}

TEST_F(Vc33OnModel, RunStopsAtTheTrapWordAndSteps) {
    sc.model.regs[36] = 0x1000;
    ASSERT_EQ(command(7, 0x1004, 1), 0);
    ASSERT_EQ(command(13), 0);
    std::uint32_t status = 0;
    // Asking for the status comes first: it reports how the run ended, and the register and
    // running() checks below rely on that.
    ASSERT_EQ(command(16, 0, 0, 0, &status), 0);
    EXPECT_EQ(status, 66u) << "stopped on the trap word";
    EXPECT_EQ(reg(36), 0x1004u) << "the program counter on the breakpoint";
    EXPECT_FALSE(target->running());
    // One step moves over the breakpoint, which stays planted.
    ASSERT_EQ(command(13, 0, 0, 1), 0);
    EXPECT_EQ(sc.model.regs[36], 0x1005u);
    EXPECT_EQ(sc.model.memory[0x1004], 0x66000000u);
    ASSERT_EQ(command(16, 0, 0, 0, &status), 0);
    ASSERT_EQ(command(15), 0);
}

} // namespace

namespace {

TEST_F(Vc33OnModel, BlocksLongerThanTheValueAreaArriveWhole) {
    vc33FastAccess() = {0, 0};
    std::vector<std::uint32_t> out(2500);
    // A different value in each word shows a piece that is dropped, repeated or out of place,
    // which a constant fill would hide.
    for (std::uint32_t i = 0; i < out.size(); ++i)
        out[i] = 0xA0000000u + i;
    ASSERT_EQ(block(1, 0x809000, out), 0);
    std::vector<std::uint32_t> in(out.size());
    ASSERT_EQ(block(0, 0x809000, in), 0);
    EXPECT_EQ(in, out);
}

} // namespace

namespace {

TEST_F(Vc33OnModel, CountingRunReportsItsCycles) {
    sc.model.regs[36] = 0x1000;
    // The trap word goes straight into the model, so the command layer has no breakpoint recorded
    // here.
    sc.model.memory[0x1006] = sc.model.TRAP_WORD;
    ASSERT_EQ(command(22), 0);
    std::vector<std::uint32_t> w(1);
    EXPECT_EQ(block(0, 0x1000, w), -1) << "refused during the counting run";
    EXPECT_EQ(target->errors().back().code, -2012);
    std::uint32_t status = 0;
    ASSERT_EQ(command(16, 0, 0, 0, &status), 0);
    EXPECT_EQ(status, 66u);
    // The words 0x1000 to 0x1006 count one cycle each, the trap word included, which gives 7.
    EXPECT_EQ(reg(200), 7u) << "0x1000 to the trap word at 0x1006";
    EXPECT_EQ(layer->cycleCount(), 7u);
}

TEST_F(Vc33OnModel, InterruptsMaskedDuringStepsAndRestored) {
    sc.model.regs[36] = 0x1000;
    sc.model.regs[29] = 0x2801;
    ASSERT_EQ(command(14, 0, 0, 2), 0);
    ASSERT_EQ(sc.model.statusAtSteps.size(), 2u);
    // Bit 13 of the status register, the global interrupt enable, is off at each step: 0x2801
    // without 0x2000 is 0x0801. The full value is back once the steps are done.
    for (std::uint32_t st : sc.model.statusAtSteps)
        EXPECT_EQ(st, 0x0801u);
    std::uint32_t status = 0;
    ASSERT_EQ(command(16, 0, 0, 0, &status), 0);
    EXPECT_EQ(status, 64u);
    EXPECT_EQ(sc.model.regs[29], 0x2801u);
    EXPECT_EQ(sc.model.regs[36], 0x1002u);
}

} // namespace
