// The real program, started as separate processes in a folder of their own.

#include "core/OrvShMem.h"
#include "platform/Process.h"

#include "OracleTool.h"
#include "RunningKrestovan.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

const std::string krestovan = std::string(KIV_BIN_DIR) + "/Krestovan";

class ShellE2E : public ::testing::Test {
protected:
    void SetUp() override { isolateProgramRuns(dir); }

    platform::ProcessResult start(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {krestovan};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return platform::runProcess(argv, std::chrono::seconds(60), dir.path());
    }

    // Up once its profile carries the settings that start-up writes after the main frame is built.
    bool isUp(const std::string& config) {
        return eventually([&] {
            return dir.read(config + ".ini").find("Magic.Toolbar=1005") != std::string::npos ||
                   dir.read(config + ".ini").find("Startup.Macro=") != std::string::npos;
        });
    }

    ShellTempDir dir;
};

TEST_F(ShellE2E, SecondStartIsRefusedOrHandsOverItsCommand) {
    RunningKrestovan first({"-config=e2e", "-nohello", "-bootlog"}, dir.path());
    ASSERT_GT(first.pid(), 0);
    ASSERT_TRUE(isUp("e2e"));

    const platform::ProcessResult refused = start({"-config=e2e", "-nohello"});
    ASSERT_TRUE(refused.started) << refused.error;
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(::kill(first.pid(), 0), 0); // the first instance is not affected

    // Held still, the running instance cannot take the command before it has been seen in its block;
    // the sender waits for it to be taken.
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    RunningKrestovan signal({"-config=e2e", "/signal=go"}, dir.path(), krestovan, dir.file("signal.txt"));
    OrvShMem* block = OrvShMem::Open("Krestovan-e2e", -1);
    ASSERT_NE(block, nullptr);
    auto readBlock = [&] {
        std::string text;
        if (auto* data = static_cast<char*>(OrvShMem::Lock(block, 1000))) {
            text.assign(data, strnlen(data, 2048));
            OrvShMem::Unlock(block);
        }
        return text;
    };
    EXPECT_TRUE(eventually([&] { return readBlock() == "signal:go"; }));
    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    // This configuration has no target to run it on: the command stays in the block until its sender
    // gives up, withdraws it and fails with its reason.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(readBlock(), "signal:go");
    EXPECT_EQ(signal.waitForEnd(std::chrono::seconds(60)), 1);
    EXPECT_NE(dir.read("signal.txt").find("did not take the command: it was withdrawn"), std::string::npos)
        << dir.read("signal.txt");
    EXPECT_EQ(readBlock(), "");
    OrvShMem::Close(block);

    EXPECT_EQ(first.terminate(), 0);
    const std::string boot = dir.read("Krestovan-boot.log");
    EXPECT_EQ(boot.rfind("Boot log started on ", 0), 0u) << boot;
    EXPECT_NE(boot.find("Boot log closed on "), std::string::npos) << boot;
    const std::string ini = dir.read("e2e.ini");
    EXPECT_NE(ini.find("Global.Version=200"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Open.Window0=Syslog"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Krestovan.Placement=44 44 "), std::string::npos) << ini;
}

TEST_F(ShellE2E, SignalWithoutARunningInstanceEndsAtOnce) {
    const platform::ProcessResult result = start({"-config=lonely", "-signal=go"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_NE(result.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("lonely.ini")));

    // After the refused start a normal one of the same configuration runs.
    RunningKrestovan normal({"-config=lonely", "-nohello"}, dir.path());
    ASSERT_TRUE(isUp("lonely"));
    // The profile shows the start in its last steps, where a termination request still ends the program
    // at once, by the signal: either way it ran until asked to end, and was not refused (1).
    const int ended = normal.terminate();
    EXPECT_TRUE(ended == 0 || ended == 128 + SIGTERM) << ended;
}

// Whether the process has the module library mapped: the broker loads a module when a target asks for it.
static bool hasLoaded(pid_t pid, const std::string& library) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= library.size() &&
            line.compare(line.size() - library.size(), library.size(), library) == 0)
            return true;
    return false;
}

// The profile's entry of one active Cortex target on the emulator without hardware.
const std::string demoTarget =
    "Target0.Configured=1\nTarget0.Name=Demo\nTarget0.Config=OrvEmu\nTarget0.Active=1\n"
    "Target0.SelectedTarget=Cortex\nTarget0.SelectedEmulator=Voidrel\n"
    "Target0.SelectedInterface=None\n";

// A configured target of the profile is restored at start: it connects through the broker to the emulator
// without hardware over its link, activates, and at the end leaves in its properties what a connection
// and a deactivation store.
TEST_F(ShellE2E, ConfiguredTargetConnectsAtStartAndIsStoredAtTheEnd) {
    // The symbol cache is the test's own: a cache folder beside the program would change where the
    // converter's other tests put their databases.
    dir.write("target.ini",
              "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" + dir.file("cache") + "\n" + demoTarget);
    // The start-up macro runs once the restored targets have started, so the log it writes says that the
    // activation that follows the connection has finished; the profile is written only at the end.
    const std::string log = dir.file("started.log");
    dir.write("started.mac", "LOG " + log + "\nLOG OFF\n");
    RunningKrestovan program({"-config=target", "-nohello", "-nogoodbye", "started.mac"}, dir.path());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(eventually([&] { return hasLoaded(program.pid(), "/Voidrel.so"); }));
    EXPECT_TRUE(hasLoaded(program.pid(), "/CVoidrel.so"));
    EXPECT_TRUE(eventually([&] { return dir.read("started.log").find(">LOG OFF") != std::string::npos; }))
        << dir.read("started.log");
    EXPECT_EQ(program.terminate(), 0);

    const std::string ini = dir.read("target.ini");
    EXPECT_EQ(storedProperty(ini, "Demo", "SelectedCpu"), "CortexM3") << ini; // chosen by the connection
    EXPECT_EQ(storedProperty(ini, "Demo", "MultiFlag"), "6") << ini;          // written once it succeeded
    EXPECT_EQ(storedProperty(ini, "Demo", "TRCFREQ"), "0") << ini;            // set by the activation
    // The emulator's own parameters, kept by the deactivation at the end.
    EXPECT_EQ(storedProperty(ini, "Demo", "OrvEmuParam_PcIndex"), "") << ini;
    EXPECT_NE(ini.find("Target0.Active=1"), std::string::npos) << ini;
}

// A Go and a stop at a breakpoint inside the running program, on its restored target over the emulator
// without hardware: the start-up macro opens the session log, a second start hands each command after it
// to the target's terminal, and the log shows the program loaded, a run without breakpoints still going
// when its wait ends, and a run with a breakpoint stopped by the time the status thread is asked.
TEST_F(ShellE2E, RestoredTargetStopsAtABreakpoint) {
    std::ofstream(dir.file("prog.c"))
        << "int counter;\nint work(int n)\n{\n    return n + counter;\n}\n"
           "void _start(void)\n{\n    counter = work(5);\n    for (;;) {\n    }\n}\n";
    const std::string elf = dir.file("prog.elf");
    const platform::ProcessResult built =
        platform::runProcess({"arm-none-eabi-gcc", "-mcpu=cortex-m3", "-mthumb", "-gdwarf-2", "-nostdlib",
                              "-Ttext=0x1000", "-o", elf, dir.file("prog.c")},
                             std::chrono::seconds(60), dir.path());
    if (!built.started || built.exitCode != 0)
        KIV_TOOL_MISSING() << "the cross compiler is missing";
    // The program's symbols are converted into a cache of the test's own.
    std::filesystem::create_directories(dir.file("cache"));
    dir.write("run.ini",
              "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" + dir.file("cache") + "\n" + demoTarget);
    // The start-up macro runs on the target's terminal once the restored target has started: the log it
    // opens says the target takes commands.
    const std::string log = dir.file("session.log");
    dir.write("start.mac", "LOG " + log + "\n");
    RunningKrestovan program({"-config=run", "-nohello", "-nogoodbye", "start.mac"}, dir.path());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(isUp("run"));
    OrvShMem* block = OrvShMem::Open("Krestovan-run", -1);
    ASSERT_NE(block, nullptr);
    const auto taken = [&] {
        bool empty = false;
        if (auto* data = static_cast<char*>(OrvShMem::Lock(block, 1000))) {
            empty = data[0] == '\0';
            OrvShMem::Unlock(block);
        }
        return empty;
    };
    // Each command waits until the running instance has taken the one before.
    const auto send = [&](const std::string& command) {
        EXPECT_TRUE(eventually(taken)) << command;
        EXPECT_EQ(start({"-config=run", "-signal=" + command}).exitCode, 0) << command;
    };
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(log); }));
    // Typed input ends a wait, so each command is handed over once the one before has finished, when
    // the terminal prompts again.
    const auto finished = [&](const std::string& command) {
        const std::string text = dir.read("session.log");
        const std::size_t echo = text.rfind(">" + command + "\n");
        return echo != std::string::npos && text.size() > echo + command.size() + 2 && text.back() == '>';
    };
    for (const std::string& command : {"LOAD " + elf, std::string("GO"), std::string("WTS 2s"),
                                       std::string("STOP"), std::string("BREAK SET work"), std::string("GO"),
                                       std::string("WTS 20s"), std::string("REG"), std::string("STOP")}) {
        send(command);
        EXPECT_TRUE(eventually([&] { return finished(command); })) << command;
    }
    send("LOG OFF");
    EXPECT_TRUE(eventually([&] { return dir.read("session.log").find(">LOG OFF") != std::string::npos; }));
    OrvShMem::Close(block);
    EXPECT_EQ(program.terminate(), 0);

    const std::string session = dir.read("session.log");
    SCOPED_TRACE(session);
    const auto between = [&](const std::string& from, const std::string& to, std::size_t after = 0) {
        const std::size_t begin = session.find(from, after);
        const std::size_t end = session.find(to, begin);
        return begin == std::string::npos || end == std::string::npos ? std::string("<missing>")
                                                                      : session.substr(begin, end - begin);
    };
    EXPECT_NE(between(">LOAD", ">GO").find(dir.file("cache") + "/prog.kdb loaded"), std::string::npos);
    // Without a breakpoint the program runs on past the wait, which says so; STOP stops it.
    EXPECT_EQ(between(">WTS 2s", ">BREAK"), ">WTS 2s\nThe CPU still runs after 2000 ms\n>STOP\n");
    // With one it has stopped before the wait's limit: STOP finds nothing to stop.
    EXPECT_EQ(between(">WTS 20s", ">REG"), ">WTS 20s\n");
    EXPECT_EQ(between(">STOP", ">LOG OFF", session.find(">REG")),
              ">STOP\nCPU is not running - command ignored\n");
    EXPECT_NE(between(">REG", ">STOP").find("PC="), std::string::npos);
}

} // namespace
