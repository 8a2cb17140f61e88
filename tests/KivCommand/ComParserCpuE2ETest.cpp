// A macro of run-control commands against the emulator without hardware, created through the broker:
// the chain's head hands each line to the CPU and breakpoint sets, the CPU layer's status thread sees
// the run stop at the first breakpoint, and the transcript is compared line by line with the stored one.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "VoidrelRunRig.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ComParserCpuE2E, AScriptRunsToTheBreakpointsAndClearsOne) {
    VoidrelRunRig rig;
    ASSERT_NE(rig.voidrel.emu, nullptr) << rig.voidrel.error;
    // This script waits as a user would.
    rig.cpuSet->setClock(
        {[] {
             using namespace std::chrono;
             return static_cast<std::uint64_t>(
                 duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
         },
         [](std::uint32_t milliseconds) {
             std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
         }});
    const char* const script[] = {"RESET",  "REG", "BREAK SET 0x100 0x200", "BREAK LIST",      "GO",
                                  "WTS 2s", "REG", "GO TILL 0x200",         "BREAK CLEAR # 0", "BREAK LIST",
                                  "STOP"};
    std::string transcript;
    for (const char* line : script) {
        const auto [result, output] = rig.run(line);
        // The emulator without hardware cannot run to addresses, and says so.
        EXPECT_EQ(result, std::string(line) == "GO TILL 0x200" ? -1 : 1) << line << "\n" << output;
        transcript += std::string("> ") + line + "\n" + output;
    }
    std::ifstream stored(std::string(KIV_TEST_DATA_DIR) + "/KivCommand/run_control.txt");
    ASSERT_TRUE(stored) << "stored transcript";
    std::stringstream expected;
    expected << stored.rdbuf();
    const std::vector<std::string> want = linesOf(expected.str());
    const std::vector<std::string> got = linesOf(transcript);
    for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i)
        EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < want.size() ? want[i] : "<none>")
            << "line " << i + 1;
    EXPECT_EQ(rig.pc(), 0x100u);
}

} // namespace
