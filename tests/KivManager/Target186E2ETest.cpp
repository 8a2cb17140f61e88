// An 80186 target against the simulated in-circuit emulator running as a process of its own on a
// pseudo-terminal, reached through the serial link library: the status thread sets the emulator up, a
// run ends at the emulator's scripted stop, memory goes through the 80186 address universe and back,
// and the setup is in the profile after the target went.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "KivDataSrc/CpuAddress.h"
#include "KivLoI186/CpuAddressUniverseI186.h"
#include "KivLoI186/KivLoCpuI186.h"
#include "KivLoI186/KivLoMemoryI186.h"
#include "KivManager/KivTarget186.h"
#include "ModuleTargetRig.h"
#include "RecordProtocolStack/RSPServer186.h"
#include "TempFolder.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/OrvComDLL.h"

extern char** environ;

namespace {

// The simulated emulator as a process of its own; ended whatever the outcome.
class Ice186Process {
public:
    explicit Ice186Process(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), std::string(KIV_SIM_DIR) + "/ICE186");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (FILE* lines = fdopen(out[0], "r")) {
            char path[256] = {};
            if (std::fgets(path, sizeof path, lines) != nullptr) {
                terminal_ = path;
                if (!terminal_.empty() && terminal_.back() == '\n')
                    terminal_.pop_back();
            }
            std::fclose(lines);
        } else {
            close(out[0]);
        }
    }
    ~Ice186Process() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Ice186Process(const Ice186Process&) = delete;
    Ice186Process& operator=(const Ice186Process&) = delete;
    const std::string& terminal() const { return terminal_; }

private:
    pid_t pid_ = -1;
    std::string terminal_;
};

class Target186E2E : public ModuleTargetTest {
protected:
    Target186E2E() { kivConfigGate.connect(&config); }
    ~Target186E2E() override { kivConfigGate.disconnect(); }

    TempFolder folder;
    platform::Profile profile{folder.file("demo.ini")};
    KivConfig config{"KivConfig", nullptr, profile};
};

TEST_F(Target186E2E, RunsStopsAndReachesMemoryOverTheSerialLink) {
    Ice186Process emulator({"--stop-after", "3", "0x2000", "0x0010"});
    ASSERT_FALSE(emulator.terminal().empty()) << "the simulator did not start";
    setenv("SPORT_COM5", emulator.terminal().c_str(), 1);
    OrvComDLL link("SPORT", KIV_BIN_DIR);
    ASSERT_TRUE(link.IsLoaded());
    ASSERT_EQ(link.ParamSet("port", "5"), 1);
    ASSERT_EQ(link.ParamSet("baud", "115200"), 1);
    ASSERT_EQ(link.Open(), 1);

    {
        KivTarget186 target("Wex", KivTargetKind{"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0});
        target.setProperty("SelectedTarget", "Cortex");
        target.setProperty("SelectedEmulator", "Voidrel");
        target.setProperty("SelectedInterface", "None");
        ASSERT_EQ(target.activate(true), 1);
        const KivTarget186Graph& graph = *target.graph();
        target.rspServer()->setComm(&link);
        ASSERT_TRUE(waitUntil([&] {
            std::string info;
            return target.getProperty("INFO", info) && info.starts_with("Firmware ver=");
        })) << "the status thread did not set the emulator up";

        ASSERT_GT(graph.cpu->go(0), 0);
        ASSERT_TRUE(waitUntil([&] { return !graph.cpu->isRunning(); })) << "the scripted stop was not seen";
        CpuAddress pc;
        ASSERT_TRUE(graph.cpu->getPc(pc));
        EXPECT_EQ(pc.value, 0x20000010u);

        const std::uint8_t written[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12};
        const CpuAddress at{0x30000040, CPU_ADDR_SEGMENTED, CPU_SPACE_CODE};
        ASSERT_GE(graph.universe->writeData(at, sizeof written, written, 0), 0);
        std::uint8_t read[sizeof written] = {};
        ASSERT_EQ(graph.memory->readData(0x30040, sizeof read, read, 0), 1);
        EXPECT_EQ(std::vector<std::uint8_t>(read, read + sizeof read),
                  std::vector<std::uint8_t>(written, written + sizeof written));

        target.setupContent() = {7, 8};
        target.rspServer()->setComm(nullptr);
    }
    link.Close();
    EXPECT_EQ(profile.getString("WEX", "setup.SetupLen", ""), "00000002");
    EXPECT_EQ(profile.getString("WEX", "setup.SetupBuf", ""), "2 7 8");
}

} // namespace
