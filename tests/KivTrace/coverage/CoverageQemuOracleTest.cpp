// Coverage of a program that really ran: a small ARM program compiled at test time runs under qemu, and
// the blocks qemu logs as executed are given to the server with AddRange in the order they ran, as a
// trace module hands them over. The covered ranges are those blocks merged; functions called a known
// number of times are covered, and the one never called is a hole.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "KivTrace/coverage/OrvCvrgServer.h"
#include "OracleTool.h"
#include "QemuExecLog.h"
#include "StubCvrgMon.h"
#include "TempFolder.h"
#include "ToolOutput.h"

namespace {

TEST(CoverageQemuOracle, ExecutedBlocksReplayedIntoTheServerAreItsRanges) {
    for (const char* tool : {"arm-none-eabi-gcc", "arm-none-eabi-nm", "qemu-system-arm"})
        if (captureOutput({"which", tool}).empty())
            KIV_TOOL_MISSING() << tool << " is not installed";
    TempFolder folder;
    const std::string elf = folder.file("calls.elf");
    QemuExecLog run;
    ASSERT_EQ(recordQemuRun("coverage/calls.c", elf, folder.file("qemu.log"), run), "");

    // The trace module's link makes the server take its coverage from AddRange alone.
    StubCvrgMon monitor;
    int traceModule = 0;
    OrvCvrgServer server;
    server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
    server.LinkAttach("IOrvXTrace", &traceModule);
    ASSERT_EQ(server.Execute("enable", nullptr), nullptr);
    std::map<std::uint32_t, std::uint32_t> merged;
    for (std::uint32_t start : run.executed) {
        ASSERT_EQ(run.blockEnd.count(start), 1u) << std::hex << start;
        const std::uint32_t end = run.blockEnd.at(start);
        server.AddRange(start, end, 1);
        merged[start] = std::max(merged[start], end);
    }
    std::string expected;
    for (auto it = merged.begin(); it != merged.end();) {
        std::uint32_t start = it->first, end = it->second;
        for (++it; it != merged.end() && it->first <= end + 1; ++it)
            end = std::max(end, it->second);
        std::ostringstream line;
        line << std::uppercase << std::hex << "0x" << start << ",0x" << end << "\n";
        expected += line.str();
    }
    std::ostringstream listed;
    ASSERT_EQ(server.Execute("list", &listed), nullptr);
    EXPECT_EQ(listed.str(), expected);

    const std::map<std::string, CodeSymbol> functions = nmCodeSymbols(elf);
    const struct {
        const char* name;
        int calls;
    } known[] = {{"twice", 2}, {"thrice", 3}, {"never", 0}};
    for (const auto& each : known) {
        SCOPED_TRACE(each.name);
        ASSERT_EQ(functions.count(each.name), 1u);
        const CodeSymbol f = functions.at(each.name);
        EXPECT_EQ(std::count(run.executed.begin(), run.executed.end(), f.first), each.calls);
        // A called function's entry is covered; its literal pool, never executed, may stay a hole.
        EXPECT_EQ(server.HoleCount(f.first, 0), each.calls > 0 ? 0 : -1);
        if (each.calls == 0) {
            EXPECT_EQ(server.HoleCount(f.first, f.last), -1);
        }
    }
}

} // namespace
