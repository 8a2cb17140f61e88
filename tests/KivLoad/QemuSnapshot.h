#pragma once
// A program stopped under qemu's user-mode emulator with gdb attached, as the demo's main-road tests use
// it: gdb records the registers, the stack bytes above SP, the frames and whatever else a test asks of
// the innermost frame; the snapshot is then written into a target on the emulator without hardware, so
// its stack unwinder and locals see the stop that gdb saw.

#include "Eventually.h"
#include "ToolOutput.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Regex.h"
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"

extern char** environ;

namespace kivtest {

// qemu's user-mode emulator with its gdb stub on a free loopback port, ended with the test.
class QemuUser {
public:
    explicit QemuUser(const std::string& elf) {
        port_ = freePort();
        std::vector<std::string> arguments = {"qemu-arm", "-g", std::to_string(port_), elf};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "qemu-arm", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~QemuUser() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    QemuUser(const QemuUser&) = delete;
    QemuUser& operator=(const QemuUser&) = delete;
    bool started() const { return pid_ > 0; }
    int port() const { return port_; }

private:
    static int freePort() {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        close(s);
        return port;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

struct GdbFrame {
    std::uint32_t pc = 0, cfa = 0;
    std::string function, file;
    int line = 0;
};

// What gdb sees of the program stopped under qemu at the address.
struct GdbStop {
    std::map<std::string, std::uint32_t> registers;
    std::uint32_t stackBase = 0;
    std::vector<std::uint8_t> stack;
    std::vector<GdbFrame> frames;
    // The output of the commands the caller asked to run in the innermost frame.
    std::string innermost;
};

inline constexpr std::uint32_t qemuStackBytes = 0x100;

inline std::uint32_t hexValue(const std::string& text) {
    return std::uint32_t(std::stoul(text, nullptr, 16));
}

// Where gdb's "break <function>" puts its breakpoint (after the prologue), 0 when it puts none.
inline std::uint32_t gdbBreakAddress(const std::string& elf, const std::string& function) {
    const std::string where =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "break " + function, elf});
    RegexMatch found;
    if (!regexSearch(where, found, Regex("Breakpoint 1 at 0x([0-9a-f]+)")))
        return 0;
    return hexValue(found[1]);
}

inline std::uint32_t symbolAddress(const std::string& elf, const std::string& name) {
    std::istringstream in(captureOutput({"nm", elf}));
    for (std::string line; std::getline(in, line);)
        if (line.ends_with(" " + name))
            return hexValue(line.substr(0, 8));
    return 0;
}

// Runs the program under qemu to the address and records the stop; innermostCommands run in the
// innermost frame, their output lands in GdbStop::innermost. Empty when qemu or gdb did not stop there.
inline std::optional<GdbStop> stopUnderQemu(const std::string& elf, std::uint32_t address,
                                            const std::string& dumpFile,
                                            const std::vector<std::string>& innermostCommands = {}) {
    QemuUser qemu(elf);
    if (!qemu.started())
        return std::nullopt;
    char breakAt[32];
    std::snprintf(breakAt, sizeof breakAt, "break *0x%x", address);
    static const std::string innermostBegin = "@@innermost@@", innermostEnd = "@@end@@";
    std::vector<std::string> argv = {"gdb-multiarch",
                                     "-batch",
                                     "-nx",
                                     "-ex",
                                     "set backtrace past-main on",
                                     "-ex",
                                     "target remote 127.0.0.1:" + std::to_string(qemu.port()),
                                     "-ex",
                                     breakAt,
                                     "-ex",
                                     "continue",
                                     "-ex",
                                     "info registers",
                                     "-ex",
                                     "dump binary memory " + dumpFile + " $sp $sp+" +
                                         std::to_string(qemuStackBytes),
                                     "-ex",
                                     "echo " + innermostBegin + "\\n"};
    for (const std::string& command : innermostCommands)
        argv.insert(argv.end(), {"-ex", command});
    argv.insert(argv.end(),
                {"-ex", "echo " + innermostEnd + "\\n", "-ex", "bt", "-ex", "info frame", "-ex", "up", "-ex",
                 "info frame", "-ex", "up", "-ex", "info frame", "-ex", "kill", elf});
    std::string output;
    // The stub may not listen yet when gdb first knocks.
    eventually([&] { return (output = captureOutput(argv)).find("Stack level 0") != std::string::npos; },
               kStateLimit, std::chrono::milliseconds(100));
    GdbStop stop;
    const Regex reg(R"((?:^|\n)(r[0-9]+|sp|lr|pc|cpsr)\s+0x([0-9a-f]+))");
    for (const RegexMatch& found : regexAll(output, reg))
        stop.registers[found[1]] = hexValue(found[2]);
    const Regex frame(
        R"(Stack level ([0-9]+), frame at 0x([0-9a-f]+):\s*\n pc = 0x([0-9a-f]+) in (\w+) \(([^:]+):([0-9]+)\))");
    for (const RegexMatch& found : regexAll(output, frame))
        stop.frames.push_back(
            {hexValue(found[3]), hexValue(found[2]), found[4], found[5], std::stoi(found[6])});
    const std::size_t begin = output.find(innermostBegin + "\n"), end = output.find(innermostEnd);
    if (begin != std::string::npos && end != std::string::npos && end > begin)
        stop.innermost =
            output.substr(begin + innermostBegin.size() + 1, end - begin - innermostBegin.size() - 1);
    std::ifstream dump(dumpFile, std::ios::binary);
    stop.stack.assign(std::istreambuf_iterator<char>(dump), {});
    if (stop.registers.count("sp") == 0 || stop.frames.empty() || stop.stack.size() != qemuStackBytes)
        return std::nullopt;
    stop.stackBase = stop.registers["sp"];
    return stop;
}

// Writes the stop's registers and stack into the target and tells its state, as a stop would.
inline void writeSnapshot(KivTargetOrvEmu& target, const GdbStop& stop) {
    KivLoCpu* cpu = target.parts().loCpu;
    for (int r = 0; r <= 12; ++r)
        EXPECT_TRUE(cpu->setRegister(std::uint32_t(r), stop.registers.at("r" + std::to_string(r)))) << r;
    EXPECT_TRUE(cpu->setRegister(13, stop.registers.at("sp")));
    EXPECT_TRUE(cpu->setRegister(14, stop.registers.at("lr")));
    EXPECT_TRUE(cpu->setRegister(15, stop.registers.at("pc")));
    auto* memory = dynamic_cast<KivDataSrc*>(target.parts().memory[2]);
    ASSERT_NE(memory, nullptr);
    EXPECT_GE(memory->writeData(stop.stackBase, std::uint32_t(stop.stack.size()), stop.stack.data(), 0, 0, 0),
              0);
    target.parts().state->change(KivState::CPU_STATE | KivState::PC_STATE | KivState::MEMORY_STATE);
}

// The demo session run to a breakpoint at the address; atStop sees the stopped target.
inline int runDemoToBreakpoint(const std::string& binFolder, const std::string& elf,
                               const std::string& workFolder, std::uint32_t address, std::ostream& transcript,
                               const std::function<void(KivTargetOrvEmu& target)>& atStop) {
    char breakCommand[40];
    std::snprintf(breakCommand, sizeof breakCommand, "BREAK SET 0x%x", address);
    return runDemoSession(binFolder, elf, workFolder, {breakCommand, "GO", "WTS 5s"}, transcript, nullptr,
                          atStop);
}

} // namespace kivtest
