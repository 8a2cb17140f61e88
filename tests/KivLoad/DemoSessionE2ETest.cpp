// The demo's debug session on the shipped demo program: loaded through the load path into an activated
// target on the emulator without hardware, a breakpoint on a function, a run that stops there, and the
// registers and memory that the command language shows, checked against what binutils read in the ELF.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "DemoSession.h"
#include "OracleTool.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

TEST(DemoSessionE2E, TheDemoProgramStopsAtItsBreakpointAndShowsRegistersAndMemory) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    const std::uint32_t record = nmSymbolAddress(elf, "record");
    const std::uint32_t channels = nmSymbolAddress(elf, "channels");
    ASSERT_NE(record, 0u);
    ASSERT_NE(channels, 0u);
    TempFolder work;
    std::ostringstream transcript;
    std::vector<DemoSessionStep> steps;
    // The breakpoint goes on the function by its name; the memory display takes the variable's address
    // as nm reads it.
    char display[40];
    std::snprintf(display, sizeof display, "DB 0x%08x L 12", channels);
    EXPECT_EQ(runDemoSession(KIV_BIN_DIR, elf, work.path().string(),
                             {"BREAK SET record", "GO", "WTS 5s", "REG", display, "SYM INFO channels",
                              "LL PC L 2", "? stopAfter", "? channels[1].samples[3]"},
                             transcript, &steps),
              0)
        << transcript.str();
    ASSERT_EQ(steps.size(), 9u) << transcript.str();
    char pc[16];
    std::snprintf(pc, sizeof pc, "%08X", record);
    EXPECT_NE(steps[3].output.find(pc), std::string::npos) << steps[3].output;
    // channels[0]: id 1, flags 1, padding, then four samples of 0.
    EXPECT_NE(steps[4].output.find("01 00 01 00 00 00 00 00 00 00 00 00"), std::string::npos)
        << steps[4].output;
    // The symbols and source lines of the program where it stopped, as nm and gdb read the file.
    char address[24];
    std::snprintf(address, sizeof address, "addr = 0x%08X\n", channels);
    EXPECT_NE(steps[5].output.find(address), std::string::npos) << steps[5].output;
    EXPECT_NE(steps[5].output.find("size = 320 bits 40 bytes\n"), std::string::npos) << steps[5].output;
    char where[32];
    std::snprintf(where, sizeof where, "info line *0x%x", record);
    const std::string line = captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", where, elf});
    ASSERT_EQ(line.rfind("Line ", 0), 0u) << line;
    const std::string number = line.substr(5, line.find(' ', 5) - 5);
    EXPECT_EQ(steps[6].output, number + ": void record(Channel* channel, int value) {\n" +
                                   std::to_string(std::stoi(number) + 1) +
                                   ":     for (int i = 3; i > 0; --i)\n");
    // Initialised globals read back from where the load put them, at their full width: gdb reads the
    // same values from the file.
    for (std::size_t step : {7u, 8u}) {
        const std::string expression = steps[step].line.substr(2);
        const std::string expected =
            captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "print " + expression, elf});
        ASSERT_EQ(expected.rfind("$1 = ", 0), 0u) << expected;
        EXPECT_EQ(std::stoll(steps[step].output, nullptr, 0), std::stoll(expected.substr(5), nullptr, 0))
            << expression << ": " << steps[step].output;
    }
    // The conversion went into the session's symbol cache.
    EXPECT_FALSE(std::filesystem::is_empty(work.path() / "symcache"));
}

} // namespace
