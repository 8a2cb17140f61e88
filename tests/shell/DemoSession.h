#pragma once
// Krestovan kept running on the demo configuration while the test works with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "RunningKrestovan.h"

// Krestovan on the demo configuration in the run folder, with a start-up macro that opens the session log
// there and then runs the lines of the macro (each ending in "\n"); returns once the last line was echoed
// and the program prompts again. Null, the failure added, when it did not get that far. With an error
// file, the program's standard error goes there.
// As startDemoSession, on the profile the run folder holds already (the one an earlier start left).
inline std::unique_ptr<RunningKrestovan> startDemoSessionOnProfile(const std::filesystem::path& bin,
                                                                   const std::filesystem::path& run,
                                                                   const std::string& errors,
                                                                   const std::string& macro) {
    const std::filesystem::path log = run / "session.log";
    std::ofstream((run / "start.mac").string()) << "LOG " << log.string() << "\n" << macro;
    auto program = std::make_unique<RunningKrestovan>(
        std::vector<std::string>{"-config=demo", "-nohello", "-nogoodbye", "start.mac"}, run.string(),
        (bin / "Krestovan").string(), errors);
    if (program->pid() <= 0) {
        ADD_FAILURE() << "Krestovan did not start";
        return nullptr;
    }
    const std::size_t lastLine = macro.rfind('\n', macro.size() - 2);
    const std::string echo = ">" + macro.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
    if (!eventually(
            [&] {
                const std::string text = readWholeFile(log);
                return text.find(echo) != std::string::npos && text.back() == '>';
            },
            120000)) {
        ADD_FAILURE() << "the start-up macro did not run to its end:\n" << readWholeFile(log);
        return nullptr;
    }
    return program;
}

inline std::unique_ptr<RunningKrestovan> startDemoSession(const std::filesystem::path& bin,
                                                          const std::filesystem::path& run,
                                                          const std::string& cache, const std::string& errors,
                                                          const std::string& macro) {
    std::filesystem::create_directories(run);
    writeDemoConfiguration(bin, run, cache);
    return startDemoSessionOnProfile(bin, run, errors, macro);
}

// The demo program loaded and stopped at its breakpoint on record, the session log in the run folder.
inline std::unique_ptr<RunningKrestovan> startStoppedDemo(const std::filesystem::path& bin,
                                                          const std::filesystem::path& run,
                                                          const std::string& cache,
                                                          const std::string& errors) {
    return startDemoSession(bin, run, cache, errors,
                            "LOAD " + (bin / "demo" / "demo.elf").string() +
                                "\nBREAK SET record\nGO\nWTS 5s\n");
}
