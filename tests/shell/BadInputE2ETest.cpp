// Krestovan started as a user starts it, on input that is damaged or does not fit: a script's macro that
// cannot be read, a profile whose counts are out of all proportion, commands handed to a running instance
// all at once. Each run has a time limit, so a program that waits for ever fails the test instead of hanging
// it, and what the program says is read from its session log or its standard error.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DemoMacroRun.h"
#include "DemoRun.h"
#include "ProgramFolderCopy.h"
#include "RunningKrestovan.h"
#include "ShellTestSupport.h"

namespace {

namespace fs = std::filesystem;

using BadInputE2E = DemoRun;

// The recipe of a script that runs without a screen: whatever its macro does, the script goes on to its
// QUIT, and a macro that cannot be read is a failed line.
TEST_F(BadInputE2E, AScriptWhoseMacroCannotBeReadGoesOnToItsEnd) {
    fs::create_directories(run / "folder.mac");
    ASSERT_EQ(::mkfifo((run / "fifo.mac").c_str(), 0600), 0);
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"DO session.mac", "ERROR: Cannot find session.mac macro file"},
        {"DO folder.mac", "ERROR: Cannot find folder.mac macro file"},
        {"DO fifo.mac", "ERROR: Cannot open "},
        {"DO /dev/null", "ERROR: Cannot find /dev/null macro file"},
        {"MACRO /ADD nothing.mac", "ERROR: Cannot find macro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramRun done = session(std::string("ONERROR IGNORE\n") + c.line +
                                        "\nIF $$cmderror\nECHO session failed\nENDIF\nLOG OFF\nQUIT\n");
        EXPECT_EQ(done.exitCode, 0) << done.errors;
        EXPECT_NE(done.log.find(c.message), std::string::npos) << done.log;
        EXPECT_NE(done.log.find("\nsession failed"), std::string::npos) << done.log;
    }
    // Under ONERROR STOP the macro that asked for it stops there, and the program stays open to show it.
    write("main.mac", "LOG " + (run / "session.log").string() + "\nDO fifo.mac\nECHO went on\n");
    RunningKrestovan stopped({"-config=demo", "-nohello", "main.mac"}, run.string());
    EXPECT_TRUE(eventually(
        [&] { return readWholeFile(run / "session.log").find("ERROR: Cannot open ") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(readWholeFile(run / "session.log").find("\nwent on"), std::string::npos);
    EXPECT_EQ(stopped.terminate(), 0);
}

// Counts of a hand-edited or damaged profile: each is held to the entries the profile holds, so start-up
// reads what is there and runs its macro.
TEST_F(BadInputE2E, HugeCountsInTheProfileStartTheProgramAsTheEntriesThere) {
    std::string ini = readWholeFile(run / "demo.ini");
    const std::string property = "Demo.PropertyCount=3";
    ASSERT_NE(ini.find(property), std::string::npos);
    ini.replace(ini.find(property), property.size(), "Demo.PropertyCount=2147483647");
    ini.insert(ini.find('\n') + 1,
               "Colors.Count=2147483647\nMacros.Count=2147483647\nPlugins.Count=2147483647\n"
               "Recent.Count=2147483647\n");
    std::ofstream((run / "demo.ini").string(), std::ios::binary) << ini;
    const ProgramRun done =
        session("ECHO started\nLOG OFF\nQUIT\n", {"-config=demo"}, std::chrono::seconds(90));
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    EXPECT_NE(done.log.find("\nstarted"), std::string::npos) << done.log;
}

// A profile an old editor wrote with carriage returns alone is read whole; text in front of the first
// section, which hides a section header, is named, and the start without the target it held ends.
TEST_F(BadInputE2E, AProfileOfOtherLineEndsIsReadAndWhatIsNotReadIsNamed) {
    const std::string ini = readWholeFile(run / "demo.ini");
    std::string crOnly = ini;
    for (char& c : crOnly)
        if (c == '\n')
            c = '\r';
    std::ofstream((run / "demo.ini").string(), std::ios::binary) << crOnly;
    const ProgramRun read = session("ECHO ran on the target\nLOG OFF\nQUIT\n");
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_NE(read.log.find("\nran on the target"), std::string::npos) << read.log;

    fs::remove(run / "session.log");
    std::ofstream((run / "demo.ini").string(), std::ios::binary) << "\x01\x02junk" << ini;
    const ProgramRun junk = session("ECHO ran\nQUIT\n");
    EXPECT_EQ(junk.exitCode, 1) << junk.errors;
    EXPECT_NE(junk.errors.find((run / "demo.ini").string() +
                               "(1): not a section, key or comment - not read: ??junk[GLOBAL]"),
              std::string::npos)
        << junk.errors;
    EXPECT_NE(junk.errors.find("no target is active - the start-up macro main.mac is not run"),
              std::string::npos)
        << junk.errors;
}

// A target whose name in the profile climbs out of the program folder writes its link log inside it,
// under a name of its own.
TEST_F(BadInputE2E, ATargetNameFromTheProfileKeepsItsFilesInTheirFolder) {
    const fs::path bin = dir.file("a/b/bin");
    copyProgramFolder(KIV_BIN_DIR, bin);
    std::string ini = readWholeFile(run / "demo.ini");
    const std::string name = "../../../x/escaped";
    for (std::size_t at = ini.find("Demo"); at != std::string::npos; at = ini.find("Demo", at + name.size()))
        ini.replace(at, 4, name);
    ini.insert(ini.find('\n') + 1, "Commlog.Mode=all\n");
    std::ofstream((run / "demo.ini").string(), std::ios::binary) << ini;
    RunningKrestovan program({"-config=demo", "-nohello"}, run.string(), (bin / "Krestovan").string());
    EXPECT_TRUE(eventually([&] { return fs::exists(bin / ".._.._.._x_escaped.log"); }, 60000));
    EXPECT_FALSE(fs::exists(dir.file("x"))) << "a file was written outside the program folder";
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_FALSE(fs::exists(dir.file("x"))) << "a file was written outside the program folder";
}

// Numbers that do not fit where they go are refused with their reason, never wrapped into another value.
TEST_F(BadInputE2E, NumbersThatDoNotFitAreRefusedWithTheirReason) {
    const std::string file = (run / "all.bin").string();
    const std::pair<std::string, std::string> cases[] = {
        {"? -2147483648/-1", "Quotient does not fit"},
        {"? -9223372036854775808/-1", "Quotient does not fit"},
        {"? *(int*)0xFFFFFFFF", "Cannot read memory from address"},
        {"SAVE BIN " + file + " 0 L 0xFFFFFFFF", "ERROR: Incorrect length 0xFFFFFFFF"},
        {"SAVE BIN " + file + " 0xFFFFFFF0 L 0x20", "Incorrect address range"},
        {"MAP Memory 0 L 0 V", "ERROR: wrong address range specified"},
    };
    std::string lines = "ONERROR IGNORE\n";
    for (const auto& [line, message] : cases)
        lines += line + "\n";
    const ProgramRun done = session(lines + "? -2147483647/-1\nLOG OFF\nQUIT\n");
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    for (const auto& [line, message] : cases) {
        const std::size_t echo = done.log.find(">" + line + "\n");
        ASSERT_NE(echo, std::string::npos) << line;
        EXPECT_EQ(done.log.find(message, echo), echo + line.size() + 2) << line << "\n" << done.log;
    }
    EXPECT_NE(done.log.find(">? -2147483647/-1\n2147483647\n"), std::string::npos) << done.log;
    EXPECT_FALSE(fs::exists(file));
}

// A file that is not what its command expects is named for what it is, not blamed on memory or rights.
TEST_F(BadInputE2E, AFolderOrAHugeFileIsNamedForWhatItIs) {
    fs::create_directories(run / "folder");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-f", "2500AD", "folder"}, std::vector<std::string>{"folder"}}) {
        SCOPED_TRACE(arguments.front());
        std::string said;
        int exitCode = -1;
        {
            RunningKrestovan converter(arguments, run.string(), std::string(KIV_BIN_DIR) + "/Filverto",
                                       (run / "stderr.txt").string(), (run / "stdout.txt").string());
            exitCode = converter.waitForEnd(std::chrono::seconds(60));
        }
        said = readWholeFile(run / "stdout.txt") + readWholeFile(run / "stderr.txt");
        EXPECT_EQ(exitCode, 1) << said;
        EXPECT_NE(said.find("Cannot open input file folder\nFile error: a folder, not a file"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("not enough memory"), std::string::npos) << said;
        EXPECT_EQ(said.find("access denied"), std::string::npos) << said;
    }

    // A sparse file far larger than the address space.
    const fs::path big = run / "big.bin";
    std::ofstream(big.string(), std::ios::binary).close();
    fs::resize_file(big, std::uintmax_t{100} << 30);
    const ProgramRun done = session("ONERROR IGNORE\nLOAD BIN " + big.string() + " 0\nLOG OFF\nQUIT\n");
    fs::remove(big);
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    EXPECT_NE(done.log.find("ERROR: BIN file " + big.string() +
                            " has 107374182400 bytes, more than the address space holds from its address"),
              std::string::npos)
        << done.log;
    EXPECT_EQ(done.log.find("No data in an input file"), std::string::npos) << done.log;
}

// A damaged CPU description of the demo target: the start says what is wrong and where, and a start-up
// macro that can have no target to run on is not waited for.
TEST_F(BadInputE2E, ADamagedDefinitionFileIsNamedWithItsLineAndTheStartEnds) {
    const fs::path bin = dir.file("bin");
    copyProgramFolder(KIV_BIN_DIR, bin);
    const fs::path def = bin / "def" / "Cortex" / "CortexM3cpu.def";
    const std::string good = readWholeFile(def);
    const std::size_t cut = good.find("Register { Name = \"LR\"");
    ASSERT_NE(cut, std::string::npos);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string r1 = "Register { Name = \"R1\"; Size = 32; }";
    ASSERT_NE(good.find(r1), std::string::npos);
    const std::string r1Line =
        std::to_string(1 + std::count(good.begin(), good.begin() + good.find(r1), '\n'));
    struct Case {
        std::string what;
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", def.string() + " not correct"},
        {"cut in a record", good.substr(0, cut + 18),
         def.string() + "(" + std::to_string(1 + std::count(good.begin(), good.begin() + cut, '\n')) +
             "): (col="},
        {"no bits", replaced(r1, "Register { Name = \"R1\"; Size = 0; }"),
         def.string() + "(" + r1Line + "): register R1: Size = 0 - a register has 1 to 128 bits"},
        {"too many bits", replaced(r1, "Register { Name = \"R1\"; Size = 4294967295; }"),
         def.string() + "(" + r1Line + "): register R1: Size = 4294967295"},
        {"a name twice", replaced(r1, "Register { Name = \"r0\"; Size = 32; }"),
         def.string() + "(" + r1Line + "): register r0 defined again (first in line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeDemoConfiguration(bin, run, dir.file("cache"));
        std::ofstream(def, std::ios::binary | std::ios::trunc) << c.text;
        write("main.mac", "LOG " + (run / "session.log").string() + "\nECHO ran\nQUIT\n");
        const ProgramRun done =
            start({"-config=demo", "-nohello", "main.mac"}, std::chrono::seconds(60), bin);
        EXPECT_EQ(done.exitCode, 1) << done.errors;
        EXPECT_NE(done.errors.find(c.message), std::string::npos) << done.errors;
        EXPECT_EQ(done.errors.find("cannot be opened"), std::string::npos) << done.errors;
        EXPECT_NE(done.errors.find("no target is active - the start-up macro main.mac is not run"),
                  std::string::npos)
            << done.errors;
        fs::remove(run / "session.log");
    }
}

// Commands handed to a running instance by second starts, all at once: each runs whole, once, or its
// sender says why not and ends with a failure.
TEST_F(BadInputE2E, CommandsHandedToTheRunningInstanceRunWholeOrAreRefused) {
    const std::string log = (run / "session.log").string();
    write("main.mac", "LOG " + log + "\nECHO ready\n");
    RunningKrestovan instance({"-config=demo", "-nohello", "main.mac"}, run.string());
    ASSERT_TRUE(eventually([&] { return readWholeFile(log).find("\nready") != std::string::npos; }, 60000));

    struct Sender {
        std::string command;
        std::unique_ptr<RunningKrestovan> program;
        int exitCode = -1;
    };
    std::vector<Sender> senders;
    for (int i = 0; i < 8; ++i)
        senders.push_back({"ECHO sig" + std::to_string(i), nullptr});
    // The longest line a command terminal takes, and one character more.
    const std::string longEcho = "ECHO long" + std::string(242, 'x') + "end";
    senders.push_back({longEcho, nullptr});
    senders.push_back({"ECHO toolong" + std::string(243, 'y'), nullptr});
    senders.push_back({"ECHO toolong" + std::string(2100, 'z'), nullptr});
    senders.push_back({"ECHO one\nECHO two", nullptr});
    for (std::size_t i = 0; i < senders.size(); ++i)
        senders[i].program = std::make_unique<RunningKrestovan>(
            std::vector<std::string>{"-config=demo", "-signal=" + senders[i].command}, run.string(),
            std::string(KIV_BIN_DIR) + "/Krestovan",
            (run / ("sender" + std::to_string(i) + ".txt")).string());
    for (Sender& sender : senders)
        sender.exitCode = sender.program->waitForEnd(std::chrono::seconds(90));

    std::string text;
    const auto lines = [&] {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            found.push_back(line);
        return found;
    };
    for (std::size_t i = 0; i < senders.size(); ++i) {
        const Sender& sender = senders[i];
        SCOPED_TRACE(sender.command.substr(0, 40));
        const std::string said = readWholeFile(run / ("sender" + std::to_string(i) + ".txt"));
        ASSERT_NE(sender.exitCode, -1) << "a sender did not end";
        if (i >= 9) {
            EXPECT_EQ(longEcho.size(), 254u);
            // Too long for the block, or two lines in one: refused before anything was written.
            EXPECT_NE(sender.exitCode, 0);
            EXPECT_NE(said.find("was not sent"), std::string::npos) << said;
            continue;
        }
        if (sender.exitCode != 0) {
            EXPECT_NE(said, "") << "a sender that failed says why";
            continue;
        }
        const std::string echoed = sender.command.substr(5);
        EXPECT_TRUE(eventually(
            [&] {
                text = readWholeFile(log);
                const auto all = lines();
                return std::count(all.begin(), all.end(), echoed) == 1;
            },
            20000))
            << "not run once, whole: " << text;
    }
    text = readWholeFile(log);
    EXPECT_EQ(text.find("toolong"), text.find("ECHO toolong")) << "the refused command ran";
    EXPECT_EQ(text.find("\ntwo"), std::string::npos);

    // An instance that does not take the command (stopped here) gets none, and its sender fails.
    ::kill(instance.pid(), SIGSTOP);
    RunningKrestovan late({"-config=demo", "-signal=ECHO late"}, run.string(),
                          std::string(KIV_BIN_DIR) + "/Krestovan", (run / "late.txt").string());
    const int lateExit = late.waitForEnd(std::chrono::seconds(60));
    ::kill(instance.pid(), SIGCONT);
    EXPECT_NE(lateExit, 0);
    EXPECT_NE(lateExit, -1);
    EXPECT_NE(readWholeFile(run / "late.txt").find("did not take the command"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(readWholeFile(log).find("\nlate"), std::string::npos) << "a withdrawn command ran";
    EXPECT_EQ(instance.terminate(), 0);
}

} // namespace
