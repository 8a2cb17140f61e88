// The CPU variables of an active target on the emulator without hardware, driven by the commands a
// macro types: SUSPEND holds the CPU stopped, and the variables keep telling what it did before.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "KivExpr/KivEval.h"
#include "KivLo/KivLoCpu.h"
#include "KivManager/KivTargetActivation.h"
#include "KivStack/KivStackFrame.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/KivTargetShellLinks.h"
#include "KivTerm/KivTermNull.h"
#include "ModuleTargetRig.h"
#include "core/KivGateManager.h"
#include "orvemu/KivLoCpuOrvEmu.h"

namespace {

class KivTargetCpuVariablesTest : public ModuleTargetTest {
protected:
    static std::uint32_t running(KivTargetOrvEmu& target) {
        std::uint32_t value = 9;
        EXPECT_EQ(target.getVariableValue("__CPU_RUNNING__", &value), 1);
        return value;
    }
    // Types the line once the shell took the one before: a terminal holds one line at a time.
    static bool type(KivTargetOrvEmu& target, const char* line) {
        bool typed = false;
        eventually([&] {
            typed = typed || (target.activation()->terminal->readerWaiting() &&
                              target.activation()->terminalInput->typeLine(line));
            return typed;
        });
        return typed;
    }
    static std::string state(KivTargetOrvEmu& target) {
        std::string text;
        EXPECT_EQ(target.getVariableText("__CPU_STATE__", text), 1);
        return text;
    }
};

TEST_F(KivTargetCpuVariablesTest, SuspendReportsTheCpuAsItWasBefore) {
    KivTargetOrvEmu target("Susp", orvEmuKind);
    activate(target);
    KivLoCpu& cpu = *target.parts().loCpu;
    cpu.go(0);
    ASSERT_TRUE(eventually([&] { return cpu.isRunning(); }));
    ASSERT_TRUE(type(target, "SUSPEND"));
    ASSERT_TRUE(eventually([&] { return !cpu.isRunning(); }));
    // Stopped by SUSPEND: a macro polling for the end of the run must not see one.
    EXPECT_TRUE(eventually([&] { return running(target) == 1; }));
    EXPECT_EQ(state(target), "Running");
    EXPECT_FALSE(cpu.isRunning());

    ASSERT_TRUE(type(target, "RESUME")); // runs the CPU again
    ASSERT_TRUE(eventually([&] { return cpu.isRunning(); }));
    EXPECT_EQ(running(target), 1u);
    ASSERT_TRUE(type(target, "STOP"));
    ASSERT_TRUE(eventually([&] { return !cpu.isRunning(); }));
    EXPECT_TRUE(eventually([&] { return running(target) == 0; }));
    EXPECT_EQ(state(target), "Stopped");

    ASSERT_EQ(target.activate(false), 1);
    // Without the command set the variables ask nobody for a suspension.
    EXPECT_EQ(running(target), 0u);
}

TEST_F(KivTargetCpuVariablesTest, TheSystemVariablesAreTheJoinedAccessorsLastElement) {
    KivTargetOrvEmu target("Vars", orvEmuKind);
    activate(target);
    KivSysVars* vars = target.sysVars();
    ASSERT_NE(vars, nullptr);
    EXPECT_EQ(KivGateManager::instance()->findServer("Vars.KivSymAccSystem"), vars);
    KivEval& eval = *target.activation()->eval;
    std::uint32_t value = 9, direct = 0;
    ASSERT_EQ(eval.evaluate("__CPU_RUNNING__", value), 0) << "computed on the read";
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(eval.evaluate("__VERSION__", value), 0);
    ASSERT_TRUE(vars->readNumber("__VERSION__", direct));
    EXPECT_EQ(value, direct);
    EXPECT_NE(eval.evaluate("__NO_SUCH_VARIABLE__", value), 0);

    // The shell's writes: a number the target computes stays one and reads the target property it
    // went to; any other name becomes a text.
    KivTargetShellLink link("Vars.testLink", &target);
    link.setSysVarNumber("__CMD_TIME__", 7);
    ASSERT_TRUE(vars->readNumber("__CMD_TIME__", direct));
    EXPECT_EQ(direct, 7u);
    ASSERT_EQ(eval.evaluate("__CMD_TIME__ + 1", value), 0);
    EXPECT_EQ(value, 8u);
    std::string text;
    ASSERT_TRUE(target.getProperty("__CMD_TIME__", text));
    EXPECT_EQ(text, "7");
    link.setSysVarNumber("__TEST_ERRORS__", 2);
    ASSERT_EQ(eval.evaluate("__TEST_ERRORS__", value), 0);
    EXPECT_EQ(value, 2u);
    link.setSysVar("FirstMacroExecuted", "start.mac");
    EXPECT_EQ(link.getSysVar("FirstMacroExecuted", text), 1);
    EXPECT_EQ(text, "start.mac");
    EXPECT_FALSE(vars->readNumber("FirstMacroExecuted", direct));
    // A fixed text may become a number and back without keeping anything of the other kind.
    vars->defineNumber("FirstMacroExecuted", 5);
    ASSERT_EQ(eval.evaluate("FirstMacroExecuted", value), 0);
    EXPECT_EQ(value, 5u);
    vars->defineText("FirstMacroExecuted", "again.mac");
    EXPECT_EQ(link.getSysVar("FirstMacroExecuted", text), 1);
    EXPECT_EQ(text, "again.mac");

    // What SYSVAR lists and where CPUPOLLING's timing goes.
    std::vector<ShellSysVar> listed;
    ASSERT_TRUE(link.listSysVars(listed));
    auto entry = [&](const std::string& name) {
        auto at =
            std::find_if(listed.begin(), listed.end(), [&](const ShellSysVar& v) { return v.name == name; });
        ShellSysVar missing;
        missing.name = "<none>";
        return at != listed.end() ? *at : missing;
    };
    EXPECT_TRUE(entry("__TARGET_NAME__").isText);
    EXPECT_EQ(entry("__TARGET_NAME__").text, "Vars");
    ASSERT_TRUE(vars->readNumber("__VERSION__", direct));
    EXPECT_FALSE(entry("__VERSION__").isText);
    EXPECT_TRUE(entry("__VERSION__").readable);
    EXPECT_EQ(entry("__VERSION__").number, direct);
    EXPECT_EQ(entry("FirstMacroExecuted").text, "again.mac");
    auto* cpu = dynamic_cast<KivLoCpuOrvEmu*>(target.parts().loCpu);
    ASSERT_NE(cpu, nullptr);
    ASSERT_TRUE(link.setPollTiming(100, 10));
    EXPECT_EQ(cpu->maximumInterval(), 100);
    EXPECT_EQ(cpu->intervalStep(), 10);

    // The target's internal shell assigns through the target's evaluator.
    auto* shell = dynamic_cast<KivShell1*>(target.parts().internalShell);
    ASSERT_NE(shell, nullptr);
    std::ostringstream out;
    EXPECT_EQ(shell->execute("$$sum = __VERSION__ + 1", &out), 1) << out.str();
    std::string sum;
    ASSERT_EQ(shell->globals.get("$$sum", sum), 1) << out.str();
    EXPECT_EQ(sum, std::to_string(direct + 1));

    ASSERT_EQ(target.activate(false), 1);
}

TEST(KivTargetReturnAddress, IsWhatTheUnwinderPublishedLast) {
    KivTargetOrvEmu first("RetA", orvEmuKind);
    KivTargetOrvEmu second("RetB", orvEmuKind);
    std::uint32_t value = 0;
    KivStackFrame::publishReturnAddress(0x08000135);
    EXPECT_EQ(first.getVariableValue("__RET_ADDR__", &value), 1);
    EXPECT_EQ(value, 0x08000135u);
    KivStackFrame::publishReturnAddress(0x200);
    EXPECT_EQ(second.getVariableValue("__RET_ADDR__", &value), 1);
    EXPECT_EQ(value, 0x200u); // one value for the program, whichever target asks
    // A property of that name does not stand in for it.
    first.setProperty("__RET_ADDR__", "7");
    EXPECT_EQ(first.getVariableValue("__RET_ADDR__", &value), 1);
    EXPECT_EQ(value, 0x200u);
    KivStackFrame::publishReturnAddress(0);
}

} // namespace
