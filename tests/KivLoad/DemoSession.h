#pragma once
// A debug session without windows on the program's default target, the emulator without hardware: the
// target is connected and activated as the program does it, the program is loaded the way the load
// window loads it (converted through the program's symbol cache), and then driven through the target's
// command chain: registers, a breakpoint, a run that stops there, registers and memory again, symbols
// and source lines. Every command line and its output go to out.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct DemoSessionStep {
    std::string line;
    int result;
    std::string output;
};

class KivTargetOrvEmu;

// 0 when the target was activated, the program loaded and every command succeeded; else 1 (the reason
// on out). workFolder holds the session's settings and symbol cache. afterCommands, when given, sees the
// target still active once the commands ran.
int runDemoSession(const std::string& binFolder, const std::string& program, const std::string& workFolder,
                   const std::vector<std::string>& commands, std::ostream& out,
                   std::vector<DemoSessionStep>* steps = nullptr,
                   const std::function<void(KivTargetOrvEmu& target)>& afterCommands = {});
