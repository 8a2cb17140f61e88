#pragma once
// A small ARM program that really ran: qemu runs it on the lm3s6965evb board until the program ends it
// through a semihosting exit, logging every block it translates with its instructions and every run of a
// block, so a test knows which instructions ran and in which order.

#include "Regex.h"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ToolOutput.h"
#include "platform/Process.h"

struct QemuExecLog {
    // Block start -> the addresses of its instructions.
    std::map<std::uint32_t, std::vector<std::uint32_t>> blocks;
    // Block start -> its last byte.
    std::map<std::uint32_t, std::uint32_t> blockEnd;
    // Block starts in the order they ran.
    std::vector<std::uint32_t> executed;

    // The address of every instruction that ran, in order: each run block's instructions.
    std::vector<std::uint32_t> instructions() const {
        std::vector<std::uint32_t> trace;
        for (std::uint32_t start : executed)
            if (const auto block = blocks.find(start); block != blocks.end())
                trace.insert(trace.end(), block->second.begin(), block->second.end());
        return trace;
    }
};

// qemu's "in_asm" lists each translated block's instructions with their bytes ("0x0000006c:  f7ff ffe8
// bl ..."), its "exec" lines each run of a block ("Trace 0: 0x... [cs_base/pc/flags/cflags] name").
inline QemuExecLog readQemuExecLog(const std::string& path) {
    QemuExecLog run;
    std::ifstream in(path);
    const Regex instruction("^0x([0-9a-f]+):  ((?:[0-9a-f]{4} ?)+) ");
    const Regex trace("^Trace \\d+: 0x[0-9a-f]+ \\[[0-9a-f]+/([0-9a-f]+)/");
    std::uint32_t blockStart = 0;
    bool inBlock = false;
    std::vector<std::uint32_t> translated;
    const auto blockDone = [&] {
        // A block translated again keeps its longest listing.
        if (inBlock && translated.size() > run.blocks[blockStart].size())
            run.blocks[blockStart] = translated;
        translated.clear();
        inBlock = false;
    };
    for (std::string line; std::getline(in, line);) {
        RegexMatch match;
        if (line.starts_with("IN:")) {
            blockDone();
        } else if (regexSearch(line, match, instruction)) {
            const auto address = std::uint32_t(std::stoul(match[1], nullptr, 16));
            std::string bytes = match[2];
            std::erase(bytes, ' ');
            if (!inBlock)
                blockStart = address;
            inBlock = true;
            translated.push_back(address);
            const std::uint32_t last = address + std::uint32_t(bytes.size() / 2) - 1;
            run.blockEnd[blockStart] = std::max(run.blockEnd[blockStart], last);
        } else if (regexSearch(line, match, trace)) {
            blockDone();
            run.executed.push_back(std::uint32_t(std::stoul(match[1], nullptr, 16)));
        }
    }
    blockDone();
    return run;
}

// Compiles one C file of tests/data for the board with its debug information into elf and runs it under
// qemu, logging to logFile; what failed, or empty.
inline std::string recordQemuRun(const std::string& source, const std::string& elf,
                                 const std::string& logFile, QemuExecLog& run) {
    bool built = false;
    const std::string data = KIV_TEST_DATA_DIR;
    captureOutput({"arm-none-eabi-gcc", "-gdwarf-2", "-gstrict-dwarf", "-mthumb", "-mcpu=cortex-m3", "-O1",
                   "-nostdlib", "-nostartfiles", "-T", data + "/unwind/stack.ld", data + "/" + source, "-o",
                   elf},
                  &built);
    if (!built)
        return "arm-none-eabi-gcc could not compile " + source;
    // "nochain" makes qemu log every run of a block, not only the first of a chain.
    const platform::ProcessResult ran =
        platform::runProcess({"qemu-system-arm", "-M", "lm3s6965evb", "-nographic", "-monitor", "none",
                              "-serial", "none", "-semihosting-config", "enable=on,target=native", "-kernel",
                              elf, "-d", "in_asm,exec,nochain", "-D", logFile},
                             std::chrono::seconds(60));
    if (!ran.started)
        return "qemu did not start: " + ran.error;
    if (ran.timedOut || ran.exitCode != 0)
        return "qemu did not end the program as it asked (exit code " + std::to_string(ran.exitCode) + ")";
    run = readQemuExecLog(logFile);
    return run.executed.empty() ? "qemu logged no block that ran" : "";
}
