// The 80186 status window without its window: register edits and flags written back, the status and
// event lines from the CPU layer's answers, the windows its lines open, and two windows that each keep
// to their own target's values.

#include <gtest/gtest.h>

#include "KivStatus/KivStatus186Model.h"
#include "StatusRig.h"

namespace {

// Control ids: the tests pass them to text(), checked() and flagClicked(), so one id selects a
// control and the register or bit behind it.
constexpr int fl = 1244, ax = 1290, ov = 1289;

struct Rig186 {
    // Both gates must be connected before the first statusStep(), as the model reaches the CPU
    // layer and its run state through them.
    Rig186() {
        model.cpuGate.connect(&cpu);
        model.stateGate.connect(&cpu.state);
        cpu.setStatus(KivLoCpu::STATUS_POWER); // ages the state: the first step loads
    }
    // Runs while cpu and model both still exist, so the gates let go of the CPU layer before
    // either member is destroyed.
    ~Rig186() {
        model.cpuGate.disconnect();
        model.stateGate.disconnect();
    }
    Cpu186 cpu;
    KivStatus186Model model;
};

TEST(KivStatus186Model, OvTogglesBit0x800OfFlAndWritesOnlyARealChange) {
    Rig186 rig;
    rig.cpu.registers[0x31] = 0x0202;
    rig.model.statusStep();
    ASSERT_TRUE(rig.model.loaded());
    EXPECT_EQ(rig.model.text(fl), "0202");
    EXPECT_FALSE(rig.model.checked(ov));
    rig.model.flagClicked(ov, true);
    // The whole register is written, not the bit alone: 0x0202 with 0x0800 set gives 0x0A02, which
    // keeps the other bits loaded.
    EXPECT_EQ(rig.cpu.writes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x31, 0x0A02}}));
    EXPECT_EQ(rig.model.text(fl), "0A02");
    EXPECT_TRUE(rig.model.checked(ov));
    rig.cpu.writes.clear();
    rig.model.flagClicked(ov, true); // no change
    EXPECT_TRUE(rig.cpu.writes.empty());
}

TEST(KivStatus186Model, TypedRegistersAreWrittenAndReloadBlackWhileOtherTextsWriteNothing) {
    Rig186 rig;
    rig.model.statusStep();
    EXPECT_EQ(rig.model.colour(ax), statusRed); // the first load changes every text
    rig.model.editLeft(ax, "1234");
    EXPECT_EQ(rig.cpu.registers[0x00], 0x1234u);
    EXPECT_EQ(rig.model.text(ax), "1234");
    EXPECT_EQ(rig.model.colour(ax), statusBlack);
    rig.cpu.writes.clear();
    // G is no hexadecimal digit, so the whole text is refused instead of its leading 12 being
    // written. The cell then shows the register's 1234 again.
    rig.model.editLeft(ax, "12G4");
    EXPECT_TRUE(rig.cpu.writes.empty());
    EXPECT_EQ(rig.model.text(ax), "1234");
}

TEST(KivStatus186Model, StatusLinesShowPowerClockEventsCountersTraceSequencerAndBreak) {
    Rig186 rig;
    rig.cpu.answers[KivLoCpu::GET_CLOCK_SOURCE] = 1;
    // Shown divided by 1000 with one decimal, so 16000 reads 16.0.
    rig.cpu.answers[KivLoCpu::GET_CLOCK_FREQUENCY] = 16000;
    rig.cpu.answers[KivLoCpu::EVENT_FLAGS] = 0x93;
    rig.cpu.answers[KivLoCpu::TRACE_STATUS_WORD] = 5;
    rig.model.statusStep();
    using M = KivStatus186Model;
    EXPECT_EQ(rig.model.text(M::idCpuPower), "On");
    EXPECT_EQ(rig.model.text(M::idPowerSource), "Internal");
    EXPECT_EQ(rig.model.text(M::idClockSource), "External 16.0");
    EXPECT_EQ(rig.model.text(M::idEvents), "E1:xE2:_E3:_");
    EXPECT_EQ(rig.model.text(M::idCounters), "C1:_C2:_");
    EXPECT_EQ(rig.model.text(M::idSequencer), "Triggered");
    EXPECT_EQ(rig.model.text(M::idTrace), "5 (FULL)");
    EXPECT_EQ(rig.model.text(M::idBreak), "Triggered");
    EXPECT_EQ(rig.model.picture(), KivStatusModel::Stop);
    // The trace word stays 5, so the loss of (FULL) below shows that the suffix depends on the
    // event flags. No new status word is set either: a plain step is enough to renew these lines.
    rig.cpu.answers[KivLoCpu::EVENT_FLAGS] = 0;
    rig.model.statusStep();
    EXPECT_EQ(rig.model.text(M::idSequencer), "_");
    EXPECT_EQ(rig.model.text(M::idTrace), "5 ");
    EXPECT_EQ(rig.model.text(M::idBreak), "");
    // An invalid status: "???" at the next load, the question mark at once.
    rig.cpu.answers[KivLoCpu::STATUS_AVAILABLE] = 0;
    rig.cpu.setStatus(KivLoCpu::STATUS_POWER | KivLoCpu::STATUS_RESET);
    rig.model.statusStep();
    EXPECT_EQ(rig.model.text(M::idEvents), "???");
    EXPECT_EQ(rig.model.text(M::idClockSource), "???");
    EXPECT_EQ(rig.model.picture(), KivStatusModel::Unknown);
}

TEST(KivStatus186Model, StatusLinesOpenTheWindowsOfTheFramesTarget) {
    using M = KivStatus186Model;
    // The prefix up to the colon is carried over to the name of the window to open. A frame
    // without a prefix gets the bare name, and an id that opens nothing gives an empty text.
    EXPECT_EQ(M::windowFor(M::idEvents, "T1:Status"), "T1:SETUP");
    EXPECT_EQ(M::windowFor(M::idClockButton, "T1:Status"), "T1:CONFIGTARGET");
    EXPECT_EQ(M::windowFor(M::idTrace, "Status"), "Trace.1");
    EXPECT_EQ(M::windowFor(ax, "T1:Status"), "");
}

TEST(KivStatus186Model, TwoWindowsEachWriteOnlyWhatTheyLoadedFromTheirOwnTarget) {
    Rig186 first;
    Rig186 second;
    first.cpu.registers[0x31] = 0x0001;
    second.cpu.registers[0x31] = 0x00C0;
    first.model.statusStep();
    second.model.statusStep();
    first.model.flagClicked(ov, true);
    // 0x0001 with 0x0800 set is 0x0801; values shared between the two models would bring bits of
    // 0x00C0 into this write.
    EXPECT_EQ(first.cpu.registers[0x31], 0x0801u);
    EXPECT_EQ(second.cpu.registers[0x31], 0x00C0u);
    EXPECT_TRUE(second.cpu.writes.empty());
    second.model.flagClicked(1161, false); // S
    // This flag is bit 0x80: 0x00C0 without it leaves 0x0040.
    EXPECT_EQ(second.cpu.registers[0x31], 0x0040u);
    EXPECT_EQ(first.cpu.registers[0x31], 0x0801u);
}

} // namespace
