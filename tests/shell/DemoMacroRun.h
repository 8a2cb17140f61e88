#pragma once
// Krestovan as a user starts it on the demo configuration: a macro named on its command line, run in a
// folder of the test's own, the program ending by itself.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The shipped demo configuration in the run folder, with a symbol cache of the test's own.
inline void writeDemoConfiguration(const std::filesystem::path& bin, const std::filesystem::path& run,
                                   const std::filesystem::path& cache, const std::string& extra = {}) {
    std::string ini = readWholeFile(bin / "demo" / "demo.ini");
    ini.insert(ini.find('\n') + 1, "Global.SymCache=" + cache.string() + "\n");
    std::filesystem::create_directories(cache);
    std::ofstream((run / "demo.ini").string()) << ini << extra;
}

// The window titles each WINORDER of the log printed ("|title|" lines), one list per WINORDER.
inline std::vector<std::vector<std::string>> windowOrders(const std::string& log) {
    std::vector<std::vector<std::string>> orders;
    const std::string echo = ">WINORDER\n";
    for (std::size_t at = log.find(echo); at != std::string::npos; at = log.find(echo, at + 1)) {
        std::vector<std::string> titles;
        std::istringstream lines(log.substr(at + echo.size()));
        for (std::string line; std::getline(lines, line) && line.size() > 1 && line.front() == '|';)
            titles.push_back(line.substr(1, line.size() - 2));
        orders.push_back(titles);
    }
    return orders;
}

// Writes the macro as main.mac in the run folder and runs the program from bin on it; the caller checks
// with HasFatalFailure whether the program ran to its end.
inline void runDemoMacro(const std::filesystem::path& bin, const std::filesystem::path& run,
                         const std::string& macro) {
    std::ofstream((run / "main.mac").string()) << macro;
    const platform::ProcessResult result =
        platform::runProcess({(bin / "Krestovan").string(), "-config=demo", "-nohello", "main.mac"},
                             std::chrono::seconds(120), run.string());
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
}

// The demo program loaded, run to its breakpoint on record, then the commands (lines ending in "\n"), in
// the run folder on the shipped configuration plus extra; log gets the session log. The caller checks
// with HasFatalFailure whether the program ran to its end.
inline void runStoppedDemo(const std::filesystem::path& bin, const std::filesystem::path& run,
                           const std::filesystem::path& cache, const std::string& commands, std::string& log,
                           const std::string& extra = {}) {
    const std::string elf = (bin / "demo" / "demo.elf").string();
    ASSERT_TRUE(std::filesystem::exists(elf))
        << "the demo program is built where arm-none-eabi-gcc is installed";
    std::filesystem::create_directories(run);
    writeDemoConfiguration(bin, run, cache, extra);
    runDemoMacro(bin, run,
                 "LOG " + (run / "session.log").string() + "\nLOAD " + elf +
                     "\nBREAK SET record\nGO\nWTS 5s\n" + commands + "LOG OFF\nQUIT\n");
    log = readWholeFile(run / "session.log");
}
