// The files an 80186 session names, through the whole program: Krestovan on the offscreen platform runs
// the commands in the target's command window, on the simulated emulator behind a pseudo-terminal. A
// name that leads to no file to replace (a FIFO, a folder, a link to one, a link loop) is refused with the
// name and what it leads to, sets $$cmderror and leaves the name and the target's data as they were, and
// nothing waits on a FIFO; a link, dangling or not, is written where it leads and stays a link.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../shell/ShellTestSupport.h"
#include "SimulatorProcess.h"
#include "Wex186Profile.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

// What a command printed, with the shell's line of a failed one, and the $$cmderror it left.
struct Answer {
    std::string text;
    std::string error;
};

class Target186FilesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        isolateProgramRuns(dir);
        fs::create_directories(dir.file("real"));
    }

    // The commands run one after another in a session of the 80186 target on the simulator started
    // with `emulator` (its options after the program's name), each one's answer in order.
    std::vector<Answer> runCommands(const std::vector<std::string>& commands,
                                    const std::vector<std::string>& emulator = {}) {
        std::vector<std::string> arguments = {std::string(KIV_SIM_DIR) + "/ICE186"};
        arguments.insert(arguments.end(), emulator.begin(), emulator.end());
        SimulatorProcess simulator(arguments);
        EXPECT_FALSE(simulator.firstLine().empty()) << "the simulator did not start";
        setenv("SPORT_COM1", simulator.firstLine().c_str(), 1);
        dir.write("wex.ini", wex186Profile(dir.file("cache")));
        std::string macro = "LOG " + dir.file("session.log") + "\nONERROR IGNORE\n";
        for (std::size_t i = 0; i < commands.size(); ++i)
            macro +=
                "ONERROR CLEAR\nECHO <" + std::to_string(i) + ">\n" + commands[i] + "\nECHO {[$$cmderror]}\n";
        dir.write("main.mac", macro + "LOG OFF\nQUIT\n");
        const platform::ProcessResult result = platform::runProcess(
            {std::string(KIV_BIN_DIR) + "/Krestovan", "-config=wex", "-nohello", "-nogoodbye", "main.mac"},
            std::chrono::seconds(120), dir.path());
        simulator.end();
        EXPECT_TRUE(result.started) << result.error;
        EXPECT_FALSE(result.timedOut) << dir.read("session.log");

        const std::string log = dir.read("session.log");
        std::vector<Answer> answers;
        std::size_t at = 0;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const std::size_t mark = log.find("\n<" + std::to_string(i) + ">\n", at);
            const std::string echo = ">" + commands[i] + "\n";
            const std::size_t begin = mark == std::string::npos ? mark : log.find(echo, mark);
            const std::size_t end = begin == std::string::npos ? begin : log.find("ECHO {[", begin);
            const std::size_t error = end == std::string::npos ? end : log.find("\n{[", end);
            if (error == std::string::npos) {
                answers.push_back({"<" + commands[i] + " not in the log>", ""});
                continue;
            }
            answers.push_back(
                {log.substr(begin + echo.size(), end - begin - echo.size()), log.substr(error + 3, 1)});
            at = error;
        }
        return answers;
    }

    // Each command's answer is the one wanted.
    static void expectAnswers(const std::vector<std::string>& commands, const std::vector<Answer>& wanted,
                              const std::vector<Answer>& answers) {
        ASSERT_EQ(answers.size(), commands.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(commands[i]);
            EXPECT_EQ(answers[i].text, wanted[i].text);
            EXPECT_EQ(answers[i].error, wanted[i].error);
        }
    }

    // Names of the kinds that are no file to replace, each in the run's folder.
    void makeNamesThatAreNoFile(const std::string& suffix) {
        ASSERT_EQ(::mkfifo(dir.file("fifo" + suffix).c_str(), 0600), 0);
        fs::create_directories(dir.file("folder" + suffix));
        dir.write("folder" + suffix + "/kept", "kept");
        fs::create_symlink("real", dir.file("folderlink" + suffix));
        fs::create_symlink("loop2" + suffix, dir.file("loop1" + suffix));
        fs::create_symlink("loop1" + suffix, dir.file("loop2" + suffix));
    }
    // Each name of makeNamesThatAreNoFile with what it leads to, in the helper's words.
    static std::vector<std::pair<std::string, std::string>> noFiles(const std::string& suffix) {
        return {{"fifo" + suffix, "a FIFO, not a file"},
                {"folder" + suffix, "a folder, not a file"},
                {"folderlink" + suffix, "a folder, not a file"},
                {"loop1" + suffix, "Too many levels of symbolic links"}};
    }
    void expectNamesUntouched(const std::string& suffix) {
        struct stat info {};
        EXPECT_TRUE(::lstat(dir.file("fifo" + suffix).c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
        EXPECT_EQ(dir.read("folder" + suffix + "/kept"), "kept");
        for (const char* link : {"folderlink", "loop1", "loop2"})
            EXPECT_TRUE(fs::is_symlink(dir.file(link + suffix))) << link;
    }

    ShellTempDir dir;
};

const std::string failed = "ERROR: Command execution failed!\n";

// A setup file as the archive lays it out: version, description, counters, trace count, reserved word,
// one connection, six empty range lists and the external-signal flags.
std::string setupFile(const std::string& description) {
    std::string bytes;
    const auto u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>(value >> shift));
    };
    const auto text = [&](const std::string& value) {
        bytes.push_back(static_cast<char>(value.size()));
        bytes += value;
    };
    u32(1);
    text(description);
    for (std::uint32_t word : {3u, 4u, 5u, 0u, 1u})
        u32(word);
    text("e1");
    text("break");
    for (int list = 0; list < 6; ++list)
        u32(0);
    u32(1);
    u32(0);
    return bytes;
}

// EVT SAVE and EVT LOAD of the hardware-event setup.
TEST_F(Target186FilesE2E, EventSetupsGoThroughALinkAndNeverReplaceWhatIsNoFile) {
    makeNamesThatAreNoFile(".stp");
    const std::string good = setupFile("kept");
    dir.write("real/setup.stp", good);
    fs::create_symlink("real/setup.stp", dir.file("link.stp"));
    fs::create_symlink("real/new.stp", dir.file("dangling.stp"));
    // A text read as a setup: its description's length byte lies beyond its end. Refused by its own
    // name and through a link alike.
    dir.write("notes.txt", "main() {\n    return 0;\n}\n");
    fs::create_symlink("notes.txt", dir.file("notes.stp"));
    fs::create_symlink("notes.txt", dir.file("notes"));
    // A name without an extension is a setup file's, unless it is a link: then it names the file the
    // link leads to.
    fs::create_symlink("real/named.stp", dir.file("named"));

    std::vector<std::string> commands = {
        "EVT LOAD link.stp", "EVT SAVE dangling.stp", "EVT SAVE named",       "EVT SAVE plain",
        "EVT CLEAR",         "EVT SAVE link.stp",     "EVT LOAD dangling.stp"};
    std::vector<Answer> wanted = {{"Complex events loaded\n", "0"},
                                  {"Complex events saved\n", "0"},
                                  {"Complex events saved\n", "0"},
                                  {"Complex events saved\n", "0"},
                                  {"", "0"},
                                  {"Complex events saved\n", "0"},
                                  {"Complex events loaded\n", "0"}};
    for (const auto& [name, why] : noFiles(".stp")) {
        commands.push_back("EVT SAVE " + name);
        wanted.push_back({"ERROR: Cannot save " + name + ": " + why + "\n" + failed, "1"});
        commands.push_back("EVT LOAD " + name);
        wanted.push_back({"ERROR: Cannot open " + name + ": " + why + "\n" + failed, "1"});
    }
    const std::string refusal = "The setup file holds a text longer than the file";
    for (const char* name : {"notes.txt", "notes.stp", "notes"}) {
        commands.push_back(std::string("EVT LOAD ") + name);
        wanted.push_back({std::string("ERROR: Cannot load ") + name + ": " + refusal + "\n" + failed, "1"});
    }
    // What the refusals kept: the setup loaded last.
    commands.push_back("EVT SAVE kept.stp");
    wanted.push_back({"Complex events saved\n", "0"});

    expectAnswers(commands, wanted, runCommands(commands));
    // Saved where the links lead: the loaded setup, then the cleared one over the file it came from.
    EXPECT_EQ(dir.read("real/new.stp"), good);
    EXPECT_EQ(dir.read("real/named.stp"), good);
    EXPECT_EQ(dir.read("plain.stp"), good);
    EXPECT_FALSE(fs::exists(dir.file("named.stp")));
    EXPECT_NE(dir.read("real/setup.stp"), good);
    EXPECT_FALSE(dir.read("real/setup.stp").empty());
    EXPECT_EQ(dir.read("kept.stp"), good);
    for (const char* link : {"link.stp", "dangling.stp", "notes.stp", "notes", "named"})
        EXPECT_TRUE(fs::is_symlink(dir.file(link))) << link;
    expectNamesUntouched(".stp");
}

// COVERAGE LOAD and SAVE after a run that covered two ranges, and what a file says beyond the family's
// 1 MB: cut at its top, or not counted at all.
TEST_F(Target186FilesE2E, CoverageFilesCoverNothingBeyondMemoryAndGoThroughALink) {
    makeNamesThatAreNoFile(".cvr");
    fs::create_symlink("real/run.cvr", dir.file("link.cvr"));
    dir.write("everything.cvr", "0x0,0xFFFFFFFF\n");
    dir.write("above.cvr", "0x100000,0x1FFFFF\n");
    dir.write("across.cvr", "0xFFFFF,0x100010\n");
    dir.write("nodigits.cvr", "0x,0x\n");
    const std::string covered = "0x400,0x4FF\n0x12000,0x12003\n";
    std::vector<std::string> commands = {"COVERAGE ENABLE", "GO", "WAIT TILL STOP 20000",
                                         "COVERAGE SAVE link.cvr /notime"};
    std::vector<Answer> wanted = {{"", "0"}, {"", "0"}, {"", "0"}, {"Partial coverage (3 holes)\n", "0"}};
    for (const auto& [name, why] : noFiles(".cvr")) {
        commands.push_back("COVERAGE SAVE " + name + " /notime");
        wanted.push_back({"ERROR: Cannot open file to save " + name + ": " + why + "\n" + failed, "1"});
        commands.push_back("COVERAGE LOAD " + name);
        wanted.push_back({"ERROR: Cannot open file to load " + name + ": " + why + "\n" + failed, "1"});
    }
    const std::vector<std::pair<std::string, Answer>> loads = {
        {"COVERAGE LIST", {covered, "0"}},
        {"COVERAGE LOAD everything.cvr", {"", "0"}},
        {"COVERAGE STAT 0x100000 0xFFFFFFFF", {"No coverage (empty)\n", "0"}},
        {"COVERAGE STAT 0 0xFFFFF", {"Full coverage (0 holes)\n", "0"}},
        {"COVERAGE LOAD above.cvr", {"", "0"}},
        {"COVERAGE STAT", {"No coverage (empty)\n", "0"}},
        {"COVERAGE LOAD across.cvr", {"", "0"}},
        {"COVERAGE LIST", {"0xFFFFF,0xFFFFF\n", "0"}},
        {"COVERAGE LOAD nodigits.cvr",
         {"ERROR: Cannot load nodigits.cvr: it holds no coverage addresses\n" + failed, "1"}},
        {"COVERAGE LOAD link.cvr", {"", "0"}},
        {"COVERAGE LIST", {covered, "0"}},
    };
    for (const auto& [command, answer] : loads) {
        commands.push_back(command);
        wanted.push_back(answer);
    }
    expectAnswers(commands, wanted,
                  runCommands(commands, {"--stop-after", "3", "0x2000", "0x0010", "--covered", "0x400",
                                         "0x4FF", "--covered", "0x12000", "0x12003"}));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.cvr")));
    EXPECT_EQ(dir.read("real/run.cvr"), covered);
    expectNamesUntouched(".cvr");
}

// TRACE SAVE of the 80186's trace writes where a link leads and refuses what is no file.
TEST_F(Target186FilesE2E, TraceFilesGoThroughALinkAndNeverReplaceWhatIsNoFile) {
    makeNamesThatAreNoFile(".trc");
    fs::create_symlink("real/run.trc", dir.file("link.trc"));
    std::vector<std::string> commands = {"GO", "WAIT TILL STOP 20000", "TRACE SAVE link.trc"};
    std::vector<Answer> wanted = {{"", "0"}, {"", "0"}, {"Saving trace to file link.trc\nDone.\n", "0"}};
    for (const auto& [name, why] : noFiles(".trc")) {
        commands.push_back("TRACE SAVE " + name);
        wanted.push_back({"Saving trace to file " + name + "\nERROR: Cannot open file " + name + ": " + why +
                              "\n" + failed,
                          "1"});
    }
    expectAnswers(commands, wanted,
                  runCommands(commands, {"--stop-after", "3", "0x2000", "0x0010", "--trace-sample", "13",
                                         "0x12345", "0xABCD", "--trace-sample", "14", "0x2000", "0x5678"}));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.trc")));
    // The header and the two samples the emulator recorded.
    const std::string saved = dir.read("real/run.trc");
    EXPECT_EQ(saved.rfind("KrestovanTrace", 0), 0u);
    EXPECT_GT(saved.size(), 256u);
    expectNamesUntouched(".trc");
}

} // namespace
