// The 80186 hardware-event setup through the whole program: Krestovan on the offscreen platform runs a
// start-up macro in the target's command window, on the simulated emulator behind a pseudo-terminal. Each
// EVT SAVE and EVT LOAD says what the main thread made of it: a file that is missing, cut short or holds
// a text longer than itself, and a folder that is not there, are failures with their reason and set
// $$cmderror; the setup the target had stays, as a save afterwards shows byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../shell/ShellTestSupport.h"
#include "SimulatorProcess.h"
#include "Wex186Profile.h"
#include "platform/Process.h"

namespace {

const std::string eventSetupProgram = std::string(KIV_BIN_DIR) + "/Krestovan";

// A setup file written field by field as the archive lays it out: short strings only.
class SetupFile {
public:
    SetupFile& u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<char>(value >> shift));
        return *this;
    }
    SetupFile& text(const std::string& value) {
        bytes_.push_back(static_cast<char>(value.size()));
        bytes_ += value;
        return *this;
    }
    // Version, description, the two counters, the trace count and the reserved word, then the
    // connections.
    static SetupFile header(const std::string& description) {
        SetupFile file;
        file.u32(1).text(description).u32(3).u32(4).u32(5).u32(0).u32(1).text("e1").text("break");
        return file;
    }
    // The six range lists (the first holding `first`, the others empty) and the two external-signal
    // flags.
    SetupFile& rest(const std::vector<std::pair<std::string, std::string>>& first = {}) {
        u32(static_cast<std::uint32_t>(first.size()));
        for (const auto& [low, high] : first)
            text(low).text(high);
        for (int list = 1; list < 6; ++list)
            u32(0);
        return u32(1).u32(0);
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class Target186EventSetupE2E : public ::testing::Test {
protected:
    void SetUp() override { isolateProgramRuns(dir); }

    ShellTempDir dir;
};

TEST_F(Target186EventSetupE2E, EvtSaveAndLoadSayWhatTheMainThreadMadeOfThem) {
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    dir.write("wex.ini", wex186Profile(dir.file("cache")));

    const std::string good = SetupFile::header("kept").rest().bytes();
    dir.write("good.stp", good);
    dir.write("cut.stp", good.substr(0, good.size() - 3));
    // The description's length byte says 200 where the file holds far less.
    std::string inflated = good;
    inflated[4] = static_cast<char>(200);
    dir.write("long.stp", inflated);
    // A range the evaluator reads but whose low end lies above its high end.
    dir.write("upside.stp", SetupFile::header("upside").rest({{"0x100", "0xFF"}}).bytes());

    struct Step {
        std::string command;
        std::string answer; // what the command prints
        const char* error;  // $$cmderror afterwards
    };
    const std::string d = dir.path();
    const std::vector<Step> steps = {
        {"EVT LOAD " + d + "/good", "Complex events loaded\n", "0"},
        {"EVT LOAD " + d + "/missing",
         "ERROR: Cannot open " + d + "/missing.stp: No such file or directory\n", "1"},
        {"EVT LOAD " + d + "/cut", "ERROR: Cannot load " + d + "/cut.stp: The setup file ends early\n", "1"},
        {"EVT LOAD " + d + "/long",
         "ERROR: Cannot load " + d + "/long.stp: The setup file holds a text longer than the file\n", "1"},
        {"EVT SAVE /x/nodir/x.stp", "ERROR: Cannot save /x/nodir/x.stp: No such file or directory\n", "1"},
        {"EVT SAVE " + d + "/after", "Complex events saved\n", "0"},
        // The setup loads, but a range of it cannot be set: the hardware is not loaded, and said so.
        {"EVT LOAD " + d + "/upside", "Complex events loaded\n", "0"},
        {"EVT ACTIVATE",
         "ERROR: The setup was not applied: the range \"0x100\" to \"0xFF\" of Address Match 1 cannot "
         "be set.\n",
         "1"},
    };
    std::string macro = "LOG " + dir.file("session.log") + "\nONERROR IGNORE\n";
    for (const Step& step : steps)
        macro += step.command + "\nECHO error=[$$cmderror]\nONERROR CLEAR\n";
    dir.write("main.mac", macro + "LOG OFF\nQUIT\n");
    const platform::ProcessResult result =
        platform::runProcess({eventSetupProgram, "-config=wex", "-nohello", "-nogoodbye", "main.mac"},
                             std::chrono::seconds(120), dir.path());
    emulator.end();
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_FALSE(result.timedOut);

    const std::string log = dir.read("session.log");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        const std::string echo = ">" + step.command + "\n";
        const std::size_t at = log.find(echo);
        ASSERT_NE(at, std::string::npos) << log;
        // The next line of the macro follows, with or without the prompt before it.
        std::size_t end = log.find("ECHO error=", at + echo.size());
        ASSERT_NE(end, std::string::npos);
        if (log[end - 1] == '>')
            --end;
        std::string answer = log.substr(at + echo.size(), end - at - echo.size());
        // The shell's own line after a failed command.
        const std::string failed = "ERROR: Command execution failed!\n";
        if (answer.ends_with(failed))
            answer.resize(answer.size() - failed.size());
        EXPECT_EQ(answer, step.answer);
        const std::size_t shown = log.find("\nerror=[", end);
        ASSERT_NE(shown, std::string::npos);
        EXPECT_EQ(log.substr(shown + 8, 1), step.error);
    }
    // The damaged files left the setup that was loaded before them.
    EXPECT_EQ(dir.read("after.stp"), good);
}

} // namespace
