// The call-stack window on the demo's main road: the demo program loaded on the emulator without
// hardware, stopped at the breakpoint gdb places on record, with the registers and stack that the same
// program has at that point under qemu written into the emulator. The window, WHERE and the unwinder
// then show the frames that gdb's backtrace shows.

#include <gtest/gtest.h>

#include "OracleTool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "../KivLoad/DemoSession.h"
#include "KivCode/KivCallStackView.h"
#include "KivCommand/KivCommand.h"
#include "KivDataSrc/KivDataSrc.h"
#include "KivLo/KivLoCpu.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "TempFolder.h"
#include "ToolOutput.h"

extern char** environ;

namespace {

// qemu's user-mode emulator with its gdb stub on a free loopback port, ended with the test.
class QemuUser {
public:
    QemuUser(const std::string& elf) {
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
};

constexpr std::uint32_t stackBytes = 0x100;

std::uint32_t hexValue(const std::string& text) {
    return std::uint32_t(std::stoul(text, nullptr, 16));
}

std::optional<GdbStop> stopUnderQemu(const std::string& elf, std::uint32_t address,
                                     const std::string& dumpFile) {
    QemuUser qemu(elf);
    if (!qemu.started())
        return std::nullopt;
    char breakAt[32];
    std::snprintf(breakAt, sizeof breakAt, "break *0x%x", address);
    const std::vector<std::string> argv = {"gdb-multiarch",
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
                                               std::to_string(stackBytes),
                                           "-ex",
                                           "bt",
                                           "-ex",
                                           "info frame",
                                           "-ex",
                                           "up",
                                           "-ex",
                                           "info frame",
                                           "-ex",
                                           "up",
                                           "-ex",
                                           "info frame",
                                           "-ex",
                                           "kill",
                                           elf};
    std::string output;
    // The stub may not listen yet when gdb first knocks.
    for (int attempt = 0; attempt < 20 && output.find("Stack level 0") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        output = captureOutput(argv);
    }
    GdbStop stop;
    const std::regex reg(R"((?:^|\n)(r[0-9]+|sp|lr|pc|cpsr)\s+0x([0-9a-f]+))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), reg); it != std::sregex_iterator();
         ++it)
        stop.registers[(*it)[1]] = hexValue((*it)[2]);
    const std::regex frame(
        R"(Stack level ([0-9]+), frame at 0x([0-9a-f]+):\s*\n pc = 0x([0-9a-f]+) in (\w+) \(([^:]+):([0-9]+)\))");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), frame); it != std::sregex_iterator();
         ++it)
        stop.frames.push_back(
            {hexValue((*it)[3]), hexValue((*it)[2]), (*it)[4], (*it)[5], std::stoi((*it)[6])});
    std::ifstream dump(dumpFile, std::ios::binary);
    stop.stack.assign(std::istreambuf_iterator<char>(dump), {});
    if (stop.registers.count("sp") == 0 || stop.frames.empty() || stop.stack.size() != stackBytes)
        return std::nullopt;
    stop.stackBase = stop.registers["sp"];
    return stop;
}

std::uint32_t symbolAddress(const std::string& elf, const std::string& name) {
    std::istringstream in(captureOutput({"nm", elf}));
    for (std::string line; std::getline(in, line);)
        if (line.ends_with(" " + name))
            return hexValue(line.substr(0, 8));
    return 0;
}

std::string run(KivTargetOrvEmu& target, const std::string& line) {
    std::ostringstream out;
    static_cast<KivCommand*>(target.parts().commandHandler)->execute(line.c_str(), nullptr, &out);
    return out.str();
}

// Writes the stop's registers and stack into the target and tells its state, as a stop would.
void writeSnapshot(KivTargetOrvEmu& target, const GdbStop& stop) {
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

TEST(KivCallStackMainRoadOracle, TheDemoStopShowsGdbsFrames) {
    const std::string elf = std::string(KIV_BIN_DIR) + "/demo/demo.elf";
    if (!std::filesystem::exists(elf))
        KIV_TOOL_MISSING() << "the demo program is built only where arm-none-eabi-gcc is installed";
    std::smatch found;
    const std::string where = captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "break record", elf});
    ASSERT_TRUE(std::regex_search(where, found, std::regex("Breakpoint 1 at 0x([0-9a-f]+)"))) << where;
    const std::uint32_t breakpoint = hexValue(found[1]);
    TempFolder work;
    const std::optional<GdbStop> stop = stopUnderQemu(elf, breakpoint, (work.path() / "stack.bin").string());
    if (!stop)
        KIV_TOOL_MISSING() << "qemu-arm or gdb-multiarch did not stop the demo program";
    ASSERT_EQ(stop->frames.size(), 3u);
    EXPECT_EQ(stop->frames[0].function, "record");
    EXPECT_EQ(stop->frames[1].function, "main");
    EXPECT_EQ(stop->frames[2].function, "_start");

    char breakCommand[40];
    std::snprintf(breakCommand, sizeof breakCommand, "BREAK SET 0x%x", breakpoint);
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, work.path().string(), {breakCommand, "GO", "WTS 5s"}, transcript, nullptr,
        [&](KivTargetOrvEmu& target) {
            visited = true;
            auto* stack = dynamic_cast<KivStackFrame*>(target.parts().callStack);
            ASSERT_NE(stack, nullptr);
            EXPECT_EQ(stack->name(), target.name() + ".KivStack");
            writeSnapshot(target, *stop);

            std::unique_ptr<KivCallStackView> view(
                createCallStackView(&target, target.name() + ":Callstack"));
            view->resize(600, 200);
            view->show();
            QApplication::processEvents();
            const std::vector<KivCallStackRow>& rows = view->rows().rows();
            ASSERT_EQ(rows.size(), stop->frames.size()) << transcript.str();
            ASSERT_EQ(view->topLevelItemCount(), int(rows.size()));
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const GdbFrame& frame = stop->frames[i];
                SCOPED_TRACE(frame.function);
                const std::uint32_t start = symbolAddress(elf, frame.function);
                char location[64];
                std::snprintf(location, sizeof location, "%s+0x%X", frame.function.c_str(), frame.pc - start);
                EXPECT_EQ(rows[i].location, frame.pc == start ? frame.function : std::string(location));
                EXPECT_EQ(view->topLevelItem(int(i))->text(0).toStdString(), rows[i].location);
                // The line of the frame's PC itself, as gdb's line table gives it (its backtrace names
                // the line of the call instead).
                char at[32];
                std::snprintf(at, sizeof at, "info line *0x%x", frame.pc);
                const std::string line = captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", at, elf});
                std::smatch numbered;
                ASSERT_TRUE(std::regex_search(line, numbered, std::regex("Line ([0-9]+) of \"(.*)\"")))
                    << line;
                const std::string expected = "{\"" + numbered[2].str() + "\"}@" + numbered[1].str();
                // The symbol server finds no source for a PC behind the last line record of the program,
                // where _start's return address lies (its line record is merged with the line's first).
                if (i + 1 < rows.size())
                    EXPECT_EQ(rows[i].source, expected);
                else
                    EXPECT_TRUE(rows[i].source.empty() || rows[i].source == expected) << rows[i].source;
                EXPECT_EQ(KivCallStackRows::addressOf(rows[i].address), frame.pc) << rows[i].address;
                // The frame address: gdb's canonical frame address, also from an existence test.
                EXPECT_TRUE(stack->getStackFrame(std::int32_t(i), false));
                EXPECT_EQ(stack->getFrameSP(), frame.cfa);
            }
            EXPECT_EQ(view->currentItem(), view->topLevelItem(0));

            // WHERE lists the same frames.
            std::istringstream listing(run(target, "WHERE 10"));
            std::vector<std::string> lines;
            for (std::string line; std::getline(listing, line);)
                lines.push_back(line);
            ASSERT_EQ(lines.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_NE(lines[i].find(" = " + rows[i].location), std::string::npos) << lines[i];
                EXPECT_EQ(KivCallStackRows::addressOf(lines[i].substr(0, lines[i].find(' '))),
                          stop->frames[i].pc);
                if (!rows[i].source.empty())
                    EXPECT_TRUE(lines[i].ends_with(" = " + rows[i].source)) << lines[i];
            }

            // CS reaches the unwinder's own call-stack object, which the program's load filled.
            std::string expectedLevels;
            for (std::size_t i = 0; i < stop->frames.size(); ++i) {
                char level[64];
                std::snprintf(level, sizeof level, "%2d: 0x%08X\n     cfa = 0x%08X\n", int(i),
                              stop->frames[i].pc, stop->frames[i].cfa);
                expectedLevels += level;
            }
            EXPECT_EQ(run(target, "CS 3"), expectedLevels);

            // The innermost frame's caller is known: step-out is offered, and the return address is read.
            EXPECT_TRUE(stack->getStackFrame(1, true));
            EXPECT_EQ(stack->getFramePC(), stop->frames[1].pc);
            std::uint32_t returnAddress = 0;
            target.getVariableValue("__RET_ADDR__", &returnAddress);
            EXPECT_EQ(returnAddress, stop->frames[1].pc);
            stack->getStackFrame(0, true);

            // At _start's first instruction with no return address the innermost frame has no caller.
            GdbStop entry = *stop;
            entry.registers["pc"] = symbolAddress(elf, "_start");
            entry.registers["lr"] = 0;
            writeSnapshot(target, entry);
            EXPECT_TRUE(stack->getStackFrame(0, true));
            EXPECT_FALSE(stack->getStackFrame(1, true));
            view->refreshCheck();
            ASSERT_EQ(view->rows().rows().size(), 1u);
            EXPECT_EQ(view->rows().rows()[0].location, "_start");
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}

} // namespace
