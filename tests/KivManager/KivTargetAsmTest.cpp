// Choosing among the assemblers a processor definition offers, and the instruction set at an address.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "CompiledDefinition.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "RecordingGuiRequests.h"

namespace {

const KivTargetKind asmOrvEmuKind{"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0};

const char* const twoAssemblers = R"(Ident = "DefCpu";
Asm { Ident = "ARM"; Help = "32-bit instructions"; }
Asm { Ident = "THUMB"; Help = "16-bit instructions"; AddressAllignment = 2; }
)";

// A target whose CPU mode the test sets.
class ModeTarget : public KivTargetOrvEmu {
public:
    using KivTargetOrvEmu::KivTargetOrvEmu;
    std::int32_t mode = 0;

protected:
    std::int32_t cpuMode() override { return mode; }
};

TEST(KivTargetAsmTest, OneAssemblerHasNoModeAndNoAutomaticSwitching) {
    KivTargetOrvEmu target("One", asmOrvEmuKind);
    EXPECT_EQ(target.getAsmCount(), 0); // no processor definition yet
    EXPECT_EQ(target.selectAsm(1, 2), 0);
    target.setCpuDef(compiledDefinition("Ident = \"DefCpu\";\nAsm { Ident = \"C\"; }\n"));
    EXPECT_EQ(target.getAsmCount(), 1);
    target.selectAsm(-1, 2); // toggles the flag, which one assembler never shows
    EXPECT_EQ(target.getAsmAuto(), 0);
    EXPECT_EQ(target.getAsmMode(0x100), 0);
}

TEST(KivTargetAsmTest, RecordsSelectionAndModes) {
    RecordingGuiRequests gui;
    KivState state{"Two.state"};
    ModeTarget target("Two", asmOrvEmuKind);
    target.parts().state = &state;
    target.setCpuDef(compiledDefinition(twoAssemblers));
    ASSERT_EQ(target.getAsmCount(), 2);
    EXPECT_EQ(target.getAsmIdent(1), "THUMB");
    EXPECT_EQ(target.getAsmHelp(0), "32-bit instructions");
    EXPECT_EQ(target.getAsmHelp(2), "");
    EXPECT_EQ(target.getAsmIdent(-1), "");
    EXPECT_EQ(target.getAsmSelected(), 0);
    EXPECT_EQ(target.getAsmMode(0x100), 1);

    // Each call answers the selection before it; the choice is stored as "AsmSelected".
    EXPECT_EQ(target.selectAsm(1, 2), 0);
    EXPECT_EQ(target.getAsmSelected(), 1);
    std::uint32_t stored = 0;
    ASSERT_TRUE(target.getPropertyUInt("AsmSelected", &stored));
    EXPECT_EQ(stored, 1u);
    EXPECT_EQ(target.getAsmMode(0x100), 2);
    EXPECT_EQ(target.selectAsm(7, 2), 1);
    EXPECT_EQ(target.getAsmSelected(), 1);

    // A negative index toggles automatic switching and tells the memory windows; the mode then follows
    // the CPU without symbols.
    const std::uint32_t before = state.getAge(4);
    EXPECT_EQ(target.selectAsm(-1, -1), 1);
    EXPECT_EQ(target.getAsmAuto(), 1);
    EXPECT_EQ(target.getAsmSelected(), 1);
    EXPECT_GT(state.getAge(4), before);
    EXPECT_EQ(gui.ofCode(10).size(), 1u);
    target.mode = 2;
    EXPECT_EQ(target.getAsmMode(0x100), 2);
    target.mode = 0;
    EXPECT_EQ(target.getAsmMode(0x100), 0);
    // Switching back off, quietly: the selected assembler decides again.
    EXPECT_EQ(target.selectAsm(-1, 2), 1);
    EXPECT_EQ(target.getAsmAuto(), 0);
    EXPECT_EQ(target.getAsmMode(0x100), 2);
    EXPECT_EQ(gui.ofCode(10).size(), 1u);
    target.parts().state = nullptr;
}

// A mode-0 selection keeps the lock until the matching mode-1 call, so another thread cannot switch in
// between, even when the selection changed nothing; the holding thread may still read it.
TEST(KivTargetAsmTest, TemporarySelectionHoldsTheLock) {
    KivTargetOrvEmu target("Lock", asmOrvEmuKind);
    target.setCpuDef(compiledDefinition(twoAssemblers));
    std::atomic<std::int32_t> seen{-1};
    std::thread other;
    ASSERT_EQ(target.selectAsm(2, 0), 0); // no such assembler: unchanged, and the lock stays taken
    EXPECT_EQ(target.getAsmSelected(), 0);
    other = std::thread([&] { seen = target.selectAsm(1, 2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen, -1) << "another thread switched while the lock was held";
    EXPECT_EQ(target.selectAsm(0, 1), 0);
    other.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(target.getAsmSelected(), 1);

    // The scoped form gives the previous assembler and the lock back however its scope ends.
    try {
        KivTargetOrvEmu::AsmSelection temporary(target, 0);
        EXPECT_EQ(target.getAsmSelected(), 0);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(target.getAsmSelected(), 1);
    std::thread free([&] { seen = target.selectAsm(0, 2); });
    free.join();
    EXPECT_EQ(seen, 1);
}

} // namespace
