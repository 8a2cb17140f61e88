// A debug session typed into the command chain of a module target that activation built on the emulator
// without hardware: the sets find their layers through the target, memory goes through the address
// universe into the emulator, and a run stops at a breakpoint.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "KivAsm/KivAsm.h"
#include "KivCommand/KivComParserMem.h"
#include "KivCommand/KivCommand.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "ModuleTargetRig.h"
#include "core/KivGate.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"

namespace {

class KivTargetSessionE2E : public ModuleTargetTest {
protected:
    // One line through the chain's head: its result and what it printed.
    static std::pair<std::int32_t, std::string> run(KivTargetOrvEmu& target, const std::string& line) {
        auto* head = static_cast<KivCommand*>(target.parts().commandHandler);
        std::ostringstream out;
        const std::int32_t result = head->execute(line.c_str(), nullptr, &out);
        return {result, out.str()};
    }
};

TEST_F(KivTargetSessionE2E, ActivationLinksTheProgramsCommandSetsToTheTargetsLayers) {
    KivTargetOrvEmu target("S1", orvEmuKind);
    activate(target);
    const std::pair<const char*, const char*> gates[] = {
        {"S1.MainCommandHandler.nextHandler", "S1.KivComParserCpu"},
        {"S1.KivComParserCpu.nextHandler", "S1.KivComParserMem"},
        {"S1.KivComParserMem.nextHandler", "S1.KivComParserBreak"},
        {"S1.KivComParserBreak.nextHandler", "S1.KivComParserMapper"},
        {"S1.KivComParserMapper.nextHandler", "-"},
        {"S1.KivComParserCpu.cpu", "S1.kivLoCpuOrvEmu"},
        {"S1.KivComParserCpu.kivLoDrm", "S1.drm"},
        {"S1.KivComParserCpu.cpuSymAcc", "S1.cpuSymAcc"},
        {"S1.KivComParserMem.asm", "KivAsmOrvEmuACortex"},
        {"S1.KivComParserMem.kivEval", "S1.KivEval"},
        {"S1.KivComParserMem.addrUniv", "S1.addrUniv"},
        {"S1.KivComParserBreak.state", "S1.state"},
        {"S1.KivComParserBreak.kivLoDrm", "S1.drm"},
        {"S1.KivComParserBreak.kivLoCpu", "S1.kivLoCpuOrvEmu"},
        {"S1.KivComParserBreak.kivSym", "S1.KivSym"},
        {"S1.KivComParserMapper.kivTarget", "S1"},
    };
    for (const auto& [gate, expected] : gates)
        EXPECT_EQ(connectedTo(gate), expected) << gate;
    EXPECT_EQ(target.parts().assembler, target.activation()->assembler);
    // The shipped Cortex has no code banks: no bank manager and no bank set.
    EXPECT_EQ(target.bankManager(), nullptr);
    EXPECT_EQ(connectedTo("S1.KivComParserBank.nextHandler"), "?");
    ASSERT_EQ(target.activate(false), 1);
    EXPECT_EQ(connectedTo("S1.KivComParserCpu.cpu"), "?");
}

TEST_F(KivTargetSessionE2E, AProcessorWithCodeBanksGetsTheShortBankSetAtTheEndOfTheChain) {
    KivTargetOrvEmu target("B1", orvEmuKind);
    activate(target, "banked.def");
    ASSERT_NE(target.bankManager(), nullptr);
    EXPECT_EQ(target.bankManager(), target.activation()->banks.get());
    const std::pair<const char*, const char*> gates[] = {
        {"B1.KivComParserMapper.nextHandler", "B1.KivComParserBank"},
        {"B1.KivComParserBank.nextHandler", "-"},
        {"B1.KivComParserBank.kivCommand", "B1.MainCommandHandler"},
        {"B1.KivComParserBank.state", "B1.state"},
        {"B1.KivComParserBank.kivTarget", "B1"},
    };
    for (const auto& [gate, expected] : gates)
        EXPECT_EQ(connectedTo(gate), expected) << gate;
    const auto [listed, listing] = run(target, "BANK LIST");
    EXPECT_EQ(listed, 1) << listing;
    EXPECT_FALSE(listing.empty());
    // The module target's bank set knows only BANK and BANK LIST; nothing else in the chain takes CLEAR.
    EXPECT_EQ(run(target, "BANK CLEAR").first, -99);
    ASSERT_EQ(target.activate(false), 1);
}

TEST_F(KivTargetSessionE2E, MemoryRegistersAndARunToABreakpointThroughTheCommandLanguage) {
    KivTargetOrvEmu target("S2", orvEmuKind);
    activate(target);
    // The emulator without hardware moves its PC to the next breakpoint after a few polls.
    auto* parameters = static_cast<IOrvIParam*>(target.emulator());
    ASSERT_NE(parameters->ParamSet("PcIndex", "0x0000000f"), 0);
    const std::uint8_t code[2] = {0xA5, 0xA5};
    ASSERT_EQ(target.emulator()->MemWrite(0, 1, 0x1000, 2, code), ORV_EMU_OK);

    struct Step {
        const char* line;
        std::int32_t result;
        std::vector<std::string> shown; // texts the output must hold
    } script[] = {
        {"RESET", 1, {}},
        {"SB 0x20000000 TO 0x20000003 = 0x11 0x22 0x33 0x44", 1, {}},
        {"DB 0x20000000 L 4", 1, {"11 22 33 44"}},
        {"L 0x1000 L 2", 1, {"a5 a5", "add     r5, pc, #660"}},
        {"BREAK SET 0x400", 1, {}},
        {"BREAK LIST", 1, {"0x00000400"}},
        {"GO", 1, {}},
        {"WTS 5s", 1, {}},
        {"REG", 1, {"PC", "00000400"}},
        {"BREAK CLEAR # 0", 1, {}},
        {"STOP", 1, {"CPU is not running - command ignored"}},
    };
    for (const Step& step : script) {
        const auto [result, output] = run(target, step.line);
        EXPECT_EQ(result, step.result) << step.line << "\n" << output;
        for (const std::string& text : step.shown)
            EXPECT_NE(output.find(text), std::string::npos) << step.line << " shows " << text << ":\n"
                                                            << output;
    }
    std::uint8_t bytes[4] = {};
    ASSERT_EQ(target.emulator()->MemRead(0, 1, 0x20000000, 4, bytes), ORV_EMU_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
    std::uint32_t pc = 0;
    ASSERT_TRUE(target.activation()->cpu->getRegister(15, pc));
    EXPECT_EQ(pc, 0x400u);
    ASSERT_EQ(target.activate(false), 1);
}

} // namespace
