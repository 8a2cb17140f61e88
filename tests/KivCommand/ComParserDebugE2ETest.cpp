// The maintenance set as the last link of a target over the emulator without hardware, created through
// the broker: a script of framework, panel and module lines with what each writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "VoidrelMaintenanceLink.h"

namespace {

class MaintenanceE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error; }

    VoidrelRunRig rig;
    VoidrelMaintenanceLink maintenance{rig};
};

TEST_F(MaintenanceE2E, ScriptRunsThroughTheWholeChain) {
    struct Line {
        const char* line;
        std::int32_t result;
        std::string output;
    } script[] = {
        {"CMDLOG", 1, "CMDLOG OFF\n"},
        {"PARAM Speed = 12", 1, "Speed=12\n"},
        {"NYXEL", 1, "1\n"},
        {"NYXEL 3+4", 1, "7\n"},
        {"NYXEL 3+", -1, ""},
        {"PROBE status", 1, "OrvProbe: status (init 0)\n"},
        {"WPT list", -1, "WPT is not allowed for this target.\n"},
        {"INIT /parse hello", 1, "check text hello [IOrvEmu=set IOrvTerminal=set ]\n"},
        {"TTY", -1, "Command with tag tty defined but not implemented\n"},
    };
    for (const Line& step : script) {
        const auto [result, text] = rig.run(step.line);
        EXPECT_EQ(result, step.result) << step.line;
        if (step.result == 1 || !step.output.empty())
            EXPECT_EQ(text, step.output) << step.line;
        else
            EXPECT_EQ(text.rfind("ERR: ", 0), 0u) << step.line << ": " << text;
    }
    const auto [agesResult, ages] = rig.run("AGES");
    EXPECT_EQ(agesResult, 1);
    // The run state's own server answers, one line per category.
    EXPECT_EQ(std::count(ages.begin(), ages.end(), '\n'), 10) << ages;
    EXPECT_NE(ages.find("PC_STATE           " + std::to_string(rig.state.getAge(KivState::PC_STATE)) + "\n"),
              std::string::npos)
        << ages;
}

} // namespace
