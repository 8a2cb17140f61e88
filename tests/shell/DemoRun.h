#pragma once
// Krestovan run as a user runs it on the demo configuration, in a folder of the test's own, to its end
// within a limit: what it returned, the session log its macro wrote and its standard error.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "RunningKrestovan.h"
#include "ShellTestSupport.h"

struct ProgramRun {
    int exitCode = -1; // -1: still running at the limit (then killed)
    std::string log;   // the session log the macro wrote
    std::string errors;
};

class DemoRun : public ::testing::Test {
protected:
    void SetUp() override {
        isolateProgramRuns(dir);
        std::filesystem::create_directories(run);
        writeDemoConfiguration(KIV_BIN_DIR, run, dir.file("cache"));
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream((run / name).string(), std::ios::binary) << text;
    }
    // Runs the lines as the start-up macro between a session log's start and its end.
    ProgramRun session(const std::string& lines, std::vector<std::string> arguments = {"-config=demo"},
                       std::chrono::seconds limit = std::chrono::seconds(90)) {
        write("main.mac", "LOG " + (run / "session.log").string() + "\n" + lines);
        arguments.push_back("-nohello");
        arguments.push_back("main.mac");
        return start(arguments, limit);
    }
    ProgramRun start(const std::vector<std::string>& arguments,
                     std::chrono::seconds limit = std::chrono::seconds(90),
                     const std::filesystem::path& bin = KIV_BIN_DIR) {
        ProgramRun result;
        {
            RunningKrestovan program(arguments, run.string(), (bin / "Krestovan").string(),
                                     (run / "stderr.txt").string());
            result.exitCode = program.waitForEnd(limit);
        }
        result.log = readWholeFile(run / "session.log");
        result.errors = readWholeFile(run / "stderr.txt");
        return result;
    }

    ShellTempDir dir;
    const std::filesystem::path run = dir.file("run");
};
