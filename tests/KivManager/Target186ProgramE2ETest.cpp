// The whole program with an 80186 target: Krestovan runs on the offscreen platform with a profile that
// holds one "xxxWEX186S" target, reaches the simulated emulator on a pseudo-terminal through the broker's
// serial link module, and takes commands handed to it as a second start would. The emulator's answers
// are read from the record log the program writes; the simulator and the program are ended whatever the
// outcome.

#include <gtest/gtest.h>

#include "Regex.h"
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "../shell/ShellTestSupport.h"
#include "Eventually.h"
#include "SimulatorProcess.h"
#include "platform/ChildProcess.h"
#include "platform/Process.h"

namespace {

const std::string program = std::string(KIV_BIN_DIR) + "/Krestovan";
// A hardware-event setup (the default one, described "old") as an earlier session saved it.
const std::string savedSetup =
    "setup.SetupLen=00000045\n"
    "setup.SetupBuf=69 1 0 0 0 3 111 108 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 3 105 109 109 4 116 114 "
    "111 110 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";

// The log's lines from the first that holds `from` on.
std::string after(const std::string& log, const std::string& from) {
    const std::size_t at = log.find(from);
    return at == std::string::npos ? std::string() : log.substr(at);
}

class Target186ProgramE2E : public ::testing::Test {
protected:
    void SetUp() override { isolateProgramRuns(dir); }

    // One command line handed to the running program for the target, as a second start hands it on.
    void command(const std::string& line) {
        const platform::ProcessResult result = platform::runProcess(
            {program, "-config=wex", "/signal=@Wex " + line}, std::chrono::seconds(30), dir.path());
        ASSERT_EQ(result.exitCode, 0) << line << ": " << result.error;
    }
    std::string recordLog() const { return dir.read("cmd.log"); }
    // One target on the shipped 80186 configuration, on COM1.
    void writeProfile() {
        dir.write("wex.ini", "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" + dir.file("cache") + "\n" +
                                 "Target0.Configured=1\nTarget0.Name=Wex\nTarget0.Config=xxxWEX186S\n"
                                 "Target0.Active=1\nTarget0.SelectedTarget=WEX186\n"
                                 "Target0.SelectedEmulator=WEX186\nTarget0.SelectedInterface=Serial\n");
    }
    // The program runs main.mac as its start-up macro and ends with it.
    void runMacro() {
        const platform::ProcessResult result =
            platform::runProcess({program, "-config=wex", "-nohello", "-nogoodbye", "main.mac"},
                                 std::chrono::seconds(120), dir.path());
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0);
    }

    ShellTempDir dir;
};

TEST_F(Target186ProgramE2E, ARestoredSerialTargetRunsStepsAndReachesMemoryThroughTheProgram) {
    // The emulator stops on its own at 2000:0010 three polls after a run starts.
    SimulatorProcess emulator(
        {std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0010"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    // COM1 of the serial link module is the simulator's terminal.
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    dir.write("wex.ini",
              "[GLOBAL]\nGlobal.Version=200\nCmdLog.Mode=1\nGlobal.SymCache=" + dir.file("cache") + "\n" +
                  "Target0.Configured=1\nTarget0.Name=Wex\nTarget0.Config=xxxWEX186S\nTarget0.Active=1\n"
                  "Target0.SelectedTarget=WEX186\nTarget0.SelectedEmulator=WEX186\n"
                  "Target0.SelectedInterface=Serial\n"
                  // A hardware-event setup saved by an earlier session.
                  "[WEX]\n" +
                  savedSetup);

    // Ended whatever the outcome: destroying a child that still runs kills it.
    platform::ChildProcess krestovan;
    ASSERT_TRUE(krestovan.start({program, "-config=wex", "-nohello", "-nogoodbye"}, dir.path()))
        << krestovan.error();
    // The status thread sets the emulator up at its first answer: firmware information, then the
    // hardware-event setup.
    ASSERT_TRUE(eventually([&] { return recordLog().find("TX   = CD 01") != std::string::npos; }))
        << recordLog();
    ASSERT_TRUE(eventually([&] { return recordLog().find("DISPLAY ICE CONFIG INFO") != std::string::npos; }))
        << "no sixth poll: " << recordLog();

    // Memory written through the 80186 universe comes back from the simulator's array.
    command("SB 0x3040 = 0xDE 0xAD 0xBE");
    ASSERT_TRUE(eventually([&] {
        return recordLog().find("TX   = 05 09 00 00 30 40 00 03 DE AD BE") != std::string::npos;
    })) << recordLog();
    command("DB 0x3040 L 3");
    ASSERT_TRUE(eventually([&] { return recordLog().find("RX = DE AD BE") != std::string::npos; }))
        << recordLog();

    // The predefined variables are the target's: the program's version 2.0 is 200, filled in as one byte.
    command("SB 0x3050 = __VERSION__");
    ASSERT_TRUE(eventually([&] {
        return recordLog().find("TX   = 08 09 00 00 30 50 00 00 30 50 01 C8") != std::string::npos;
    })) << recordLog();

    // One step, then a run that the simulator ends at 2000:0010.
    command("SS");
    ASSERT_TRUE(eventually([&] { return recordLog().find("TX   = A4 01 00 01") != std::string::npos; }));
    command("GO");
    ASSERT_TRUE(eventually([&] { return recordLog().find("TX   = A6 01") != std::string::npos; }));
    // The stop is seen by the status thread: a poll answers "stopped" after the running ones.
    ASSERT_TRUE(eventually([&] {
        return after(after(recordLog(), "TX   = A6 01"), "RX = 31").find("RX = 30") != std::string::npos;
    })) << recordLog();
    // The registers after the stop, as the commands read them: IP is 0x10.
    command("SB 0x3090 = IP");
    ASSERT_TRUE(eventually([&] {
        return recordLog().find("TX   = 08 09 00 00 30 90 00 00 30 90 01 10") != std::string::npos;
    })) << recordLog();

    ASSERT_EQ(krestovan.terminate(std::chrono::seconds(30)), 0);
    emulator.end();
    // The setup restored at the start was saved again by the deactivation at the end, beside what the
    // emulator's setup learned.
    const std::string ini = dir.read("wex.ini");
    EXPECT_NE(ini.find(savedSetup), std::string::npos) << ini;
    EXPECT_NE(ini.find("Firmware ver=21 info=CPU:86"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Target0.Active=1"), std::string::npos) << ini;
    EXPECT_NE(recordLog().find("End of cmd.log LOG file"), std::string::npos)
        << "the record server was released";
}

} // namespace

namespace {

// The start-up macro runs in the 80186 target's command window, whose shell reads the target's own
// system variables: in its lines, in an expression and in the SYSVAR listing.
TEST_F(Target186ProgramE2E, TheTargetsShellReadsItsSystemVariables) {
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    writeProfile();
    dir.write("main.mac",
              "LOG " + dir.file("session.log") +
                  "\nECHO family=[$$__CPU_FAMILY__]\n$$next = __VERSION__ + 1\nECHO next=[$$next]\n"
                  "SYSVAR\nLOG OFF\nQUIT\n");
    runMacro();
    emulator.end();
    const std::string log = dir.read("session.log");
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("\nfamily=[186]\n"), std::string::npos);
    EXPECT_TRUE(regexSearch(log, Regex("\nnext=\\[[1-9][0-9]*\\]\n")));
    EXPECT_NE(log.find("\nSystem variables:\n"), std::string::npos);
    EXPECT_TRUE(regexSearch(log, Regex("\n    __EMULATOR__ *= \"WEX186\"\n")));
    EXPECT_TRUE(regexSearch(log, Regex("\n    __TARGET_NAME__ *= \"Wex\"\n")));
    EXPECT_EQ(log.find("ERROR:"), std::string::npos);
}

} // namespace
