// Coverage of a program that really ran: a small ARM program compiled at test time runs under qemu, and
// the blocks qemu logs as executed are given to the server with AddRange in the order they ran, as a
// trace module hands them over. The covered ranges are those blocks merged; functions called a known
// number of times are covered, and the one never called is a hole.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "KivTrace/coverage/OrvCvrgServer.h"
#include "OracleTool.h"
#include "StubCvrgMon.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "platform/Process.h"

namespace {

struct QemuRun {
    std::map<std::uint32_t, std::uint32_t> blockEnd; // block start -> last byte, from the translations
    std::vector<std::uint32_t> executed;             // block starts in the order they ran
};

// qemu's "in_asm" lists each translated block's instructions with their bytes ("0x0000006c:  f7ff ffe8
// bl ..."), its "exec" lines each run of a block ("Trace 0: 0x... [cs_base/pc/flags/cflags] name").
QemuRun readQemuLog(const std::string& path) {
    QemuRun run;
    std::ifstream in(path);
    const std::regex instruction("^0x([0-9a-f]+):  ((?:[0-9a-f]{4} ?)+) ");
    const std::regex trace("^Trace \\d+: 0x[0-9a-f]+ \\[[0-9a-f]+/([0-9a-f]+)/");
    std::uint32_t blockStart = 0;
    bool inBlock = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (line.starts_with("IN:")) {
            inBlock = false;
        } else if (std::regex_search(line, match, instruction)) {
            const auto address = std::uint32_t(std::stoul(match[1], nullptr, 16));
            std::string bytes = match[2];
            std::erase(bytes, ' ');
            if (!inBlock)
                blockStart = address;
            inBlock = true;
            const std::uint32_t last = address + std::uint32_t(bytes.size() / 2) - 1;
            run.blockEnd[blockStart] = std::max(run.blockEnd[blockStart], last);
        } else if (std::regex_search(line, match, trace)) {
            run.executed.push_back(std::uint32_t(std::stoul(match[1], nullptr, 16)));
        }
    }
    return run;
}

TEST(CoverageQemuOracle, ExecutedBlocksReplayedIntoTheServerAreItsRanges) {
    for (const char* tool : {"arm-none-eabi-gcc", "arm-none-eabi-nm", "qemu-system-arm"})
        if (captureOutput({"which", tool}).empty())
            KIV_TOOL_MISSING() << tool << " is not installed";
    TempFolder folder;
    const std::string data = KIV_TEST_DATA_DIR;
    const std::string elf = folder.file("calls.elf");
    bool built = false;
    captureOutput({"arm-none-eabi-gcc", "-g", "-mthumb", "-mcpu=cortex-m3", "-O1", "-nostdlib",
                   "-nostartfiles", "-T", data + "/unwind/stack.ld", data + "/coverage/calls.c", "-o", elf},
                  &built);
    ASSERT_TRUE(built);
    const std::string log = folder.file("qemu.log");
    const platform::ProcessResult ran =
        platform::runProcess({"qemu-system-arm", "-M", "lm3s6965evb", "-nographic", "-monitor", "none",
                              "-serial", "none", "-semihosting-config", "enable=on,target=native", "-kernel",
                              elf, "-d", "in_asm,exec,nochain", "-D", log},
                             std::chrono::seconds(60));
    ASSERT_TRUE(ran.started) << ran.error;
    ASSERT_FALSE(ran.timedOut);
    ASSERT_EQ(ran.exitCode, 0);
    const QemuRun run = readQemuLog(log);
    ASSERT_FALSE(run.executed.empty());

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
        if (each.calls == 0)
            EXPECT_EQ(server.HoleCount(f.first, f.last), -1);
    }
}

} // namespace
