// Krestovan started as a user starts it, on names that lead to something other than a file: a FIFO, a
// folder, a terminal device, a link. A reader never waits on one, a writer never replaces one (a link is
// written through), a profile that is none is refused for what it is, and a session log that cannot be
// written says so. Each run has a time limit, so a program that waits for ever fails the test instead of
// hanging it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoMacroRun.h"
#include "DemoRun.h"
#include "RunningKrestovan.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

bool isFifo(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool isCharacterDevice(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// A terminal device of the test's own: the far end of a pseudo-terminal it holds open.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            if (const char* name = ::ptsname(master_))
                path_ = name;
    }
    ~PseudoTerminal() {
        if (master_ >= 0)
            ::close(master_);
    }
    const std::string& path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

class SpecialFilesE2E : public DemoRun {
protected:
    using DemoRun::session;
    // Runs the commands between a session log's start and its end, going on past a failed one; the
    // output of each command as the log has it.
    ProgramRun session(const std::vector<std::string>& commands, std::vector<std::string>& outputs) {
        std::string lines = "ONERROR IGNORE\n";
        for (const std::string& command : commands)
            lines += command + "\n";
        ProgramRun result = session(lines + "LOG OFF\nQUIT\n");
        outputs = sessionOutputs(result.log, commands);
        return result;
    }
};

// SAVE BIN onto a FIFO, a folder or a terminal is refused before memory is read, as a file that cannot
// be opened is, and each stays what it was; onto a link it writes the file the link leads to, and the
// link stays.
TEST_F(SpecialFilesE2E, SaveBinWritesThroughALinkAndNeverReplacesWhatIsNoFile) {
    ASSERT_EQ(::mkfifo((run / "fifo.bin").c_str(), 0600), 0);
    fs::create_directories(run / "folder.bin");
    write("folder.bin/kept", "kept");
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    fs::create_directories(run / "real");
    write("real/old.bin", "the earlier file");
    fs::create_symlink("real/old.bin", run / "link.bin");
    fs::create_symlink("real/new.bin", run / "dangling.bin");

    const std::string words = "SD 0x20000000 = 0x11223344 0x55667788 0x99AABBCC 0xDDEEFF00";
    const std::vector<std::string> refused = {run / "fifo.bin", run / "folder.bin", terminal.path()};
    std::vector<std::string> commands = {words};
    for (const std::string& name : refused)
        commands.push_back("SAVE BIN " + name + " 0x20000000 L 16");
    commands.push_back("SAVE BIN link.bin 0x20000000 L 16");
    commands.push_back("SAVE BIN dangling.bin 0x20000000 L 16");
    std::vector<std::string> outputs;
    const ProgramRun done = session(commands, outputs);
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    ASSERT_EQ(outputs.size(), commands.size()) << done.log;
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(outputs[i + 1], "Cannot open file " + refused[i] + "\nERROR: Command execution failed!\n")
            << done.log;
    EXPECT_TRUE(isFifo(run / "fifo.bin"));
    EXPECT_EQ(readWholeFile(run / "folder.bin/kept"), "kept");
    EXPECT_TRUE(isCharacterDevice(terminal.path()));

    const std::string saved("\x44\x33\x22\x11\x88\x77\x66\x55\xCC\xBB\xAA\x99\x00\xFF\xEE\xDD", 16);
    for (const char* name : {"link.bin", "dangling.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_symlink(run / name));
        EXPECT_EQ(readWholeFile(run / name), saved);
    }
    EXPECT_NE(outputs[4].find("BIN file link.bin saved\n"), std::string::npos) << outputs[4];
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(run / "real"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"new.bin", "old.bin"})) << "a temporary file was left";
}

// TRACE SAVE, LOAD and EXPORT on the stopped demo's trace. A name that leads to no file to replace (a
// FIFO, a folder, a link to a folder, a link loop) is refused with the name and what it leads to, sets
// $$cmderror and leaves both the name and the trace as they were; a link, dangling or not, is written
// where it leads and stays a link. A load never waits on a FIFO, and an export onto a FIFO goes to the
// program that reads it, or is refused at once when none does.
TEST_F(SpecialFilesE2E, TraceFilesGoThroughALinkAndNeverReplaceOrWaitOnWhatIsNoFile) {
    ASSERT_EQ(::mkfifo((run / "fifo.trc").c_str(), 0600), 0);
    fs::create_directories(run / "folder.trc");
    write("folder.trc/kept", "kept");
    fs::create_directories(run / "real");
    write("real/old.trc", "the earlier file");
    fs::create_symlink("real/old.trc", run / "link.trc");
    fs::create_symlink("real/new.trc", run / "dangling.trc");
    fs::create_symlink("real", run / "folderlink.trc");
    fs::create_symlink("loop2.trc", run / "loop1.trc");
    fs::create_symlink("loop1.trc", run / "loop2.trc");
    const fs::path elf = fs::path(KIV_BIN_DIR) / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";

    struct Refusal {
        std::string command, answer;
    };
    const std::string folder = "a folder, not a file";
    const std::string loop = "Too many levels of symbolic links";
    std::vector<Refusal> refusals;
    for (const auto& [name, why] :
         std::vector<std::pair<std::string, std::string>>{{"fifo.trc", "a FIFO, not a file"},
                                                          {"folder.trc", folder},
                                                          {"folderlink.trc", folder},
                                                          {"loop1.trc", loop}}) {
        refusals.push_back({"TRACE SAVE " + name, "Saving trace to file " + name +
                                                      "\nERROR: Cannot open file " + name + ": " + why});
        refusals.push_back({"TRACE LOAD " + name, "Loading trace from file " + name +
                                                      "\nERROR: Cannot open file " + name + ": " + why});
    }
    for (const auto& [name, why] :
         std::vector<std::pair<std::string, std::string>>{{"fifo.trc", "a FIFO that no program reads"},
                                                          {"folder.trc", folder},
                                                          {"folderlink.trc", folder},
                                                          {"loop1.trc", loop}})
        refusals.push_back(
            {"TRACE EXPORT " + name + " FORMAT LIST", "ERROR: Cannot open export file " + name + ": " + why});

    std::vector<std::string> commands = {"LOAD " + elf.string(), "BREAK SET record", "GO", "WTS 5s",
                                         "TRACE SAVE saved.trc"};
    for (const Refusal& refusal : refusals)
        commands.insert(commands.end(), {"ONERROR CLEAR", refusal.command, "ECHO [$$cmderror]"});
    commands.insert(commands.end(), {"TRACE", "TRACE SAVE link.trc", "TRACE SAVE dangling.trc",
                                     "TRACE LOAD link.trc", "TRACE"});
    std::vector<std::string> outputs;
    const ProgramRun done = session(commands, outputs);
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    ASSERT_EQ(outputs.size(), commands.size()) << done.log;
    ASSERT_EQ(outputs[4], "Saving trace to file saved.trc\nDone.\n") << done.log;
    const std::string saved = readWholeFile(run / "saved.trc");
    ASSERT_GT(saved.size(), 256u);
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(refusals[i].command);
        EXPECT_EQ(outputs[6 + 3 * i], refusals[i].answer + "\nERROR: Command execution failed!\n");
        EXPECT_EQ(outputs[7 + 3 * i], "[1]\n");
    }
    // The trace the refused loads kept, and the one loaded through the link: the demo's first stop.
    const std::size_t after = 5 + 3 * refusals.size();
    EXPECT_EQ(outputs[after], "Trace status:\n  Trace is inactive.\n  Samples 0 .. 45\n");
    EXPECT_EQ(outputs[after + 3], "Loading trace from file link.trc\nDone.\n");
    EXPECT_EQ(outputs[after + 4], outputs[after]);
    EXPECT_TRUE(isFifo(run / "fifo.trc"));
    EXPECT_EQ(readWholeFile(run / "folder.trc/kept"), "kept");
    for (const char* name : {"link.trc", "dangling.trc", "folderlink.trc", "loop1.trc", "loop2.trc"})
        EXPECT_TRUE(fs::is_symlink(run / name)) << name;
    EXPECT_EQ(readWholeFile(run / "real/old.trc"), saved);
    EXPECT_EQ(readWholeFile(run / "real/new.trc"), saved);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(run / "real"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"new.trc", "old.trc"})) << "a temporary file was left";
}

// EVT SAVE and EVT LOAD of the demo's complex events: a name that leads to no file is refused with the
// name and what it leads to and the setup stays; a link is written where it leads, and read from there.
TEST_F(SpecialFilesE2E, EventFilesGoThroughALinkAndNeverReplaceWhatIsNoFile) {
    ASSERT_EQ(::mkfifo((run / "fifo.evt").c_str(), 0600), 0);
    fs::create_directories(run / "folder.evt");
    fs::create_directories(run / "real");
    fs::create_symlink("real/setup.evt", run / "link.evt");
    fs::create_symlink("real", run / "folderlink.evt");
    std::vector<std::string> commands = {"EVT Hits = 7", "EVT SAVE link.evt"};
    std::vector<std::string> wanted = {"", "Complex events saved\n"};
    for (const auto& [name, why] :
         std::vector<std::pair<std::string, std::string>>{{"fifo.evt", "a FIFO, not a file"},
                                                          {"folder.evt", "a folder, not a file"},
                                                          {"folderlink.evt", "a folder, not a file"}}) {
        commands.insert(commands.end(), {"EVT SAVE " + name, "EVT LOAD " + name});
        wanted.push_back("ERROR: Cannot create " + name + " file: " + why +
                         "\nERROR: Command execution failed!\n");
        wanted.push_back("ERROR: Cannot open " + name + " file: " + why +
                         "\nERROR: Command execution failed!\n");
    }
    commands.insert(commands.end(), {"EVT CLEAR", "EVT LOAD link.evt", "EVT LIST"});
    wanted.insert(wanted.end(), {"", "Complex events loaded\n"});
    std::vector<std::string> outputs;
    const ProgramRun done = session(commands, outputs);
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    ASSERT_EQ(outputs.size(), commands.size()) << done.log;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(outputs[i], wanted[i]) << commands[i];
    EXPECT_NE(outputs.back().find("evt Hits=7"), std::string::npos) << outputs.back();
    EXPECT_TRUE(fs::is_symlink(run / "link.evt"));
    EXPECT_NE(readWholeFile(run / "real/setup.evt").find("evt Hits=7"), std::string::npos);
    EXPECT_TRUE(isFifo(run / "fifo.evt"));
    EXPECT_TRUE(fs::is_empty(run / "folder.evt"));
}

// An export onto a FIFO that a program reads goes to that program, as a redirected line does.
TEST_F(SpecialFilesE2E, ATraceExportGoesToTheProgramThatReadsAFifo) {
    const fs::path fifo = run / "listing.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const fs::path elf = fs::path(KIV_BIN_DIR) / "demo" / "demo.elf";
    std::string read;
    std::thread drain([&] {
        // Until the program has written its listing and closed its end.
        eventually([&] {
            char buffer[4096];
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            if (got > 0)
                read.append(buffer, static_cast<std::size_t>(got));
            return read.find("\n    45 ") != std::string::npos && got == 0;
        });
    });
    std::vector<std::string> outputs;
    const std::vector<std::string> commands = {"LOAD " + elf.string(), "BREAK SET record", "GO", "WTS 5s",
                                               "TRACE EXPORT " + fifo.string() + " FORMAT LIST"};
    const ProgramRun done = session(commands, outputs);
    drain.join();
    ::close(reader);
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    ASSERT_EQ(outputs.size(), commands.size()) << done.log;
    EXPECT_EQ(outputs[4], "Exporting trace (format LIST) to file " + fifo.string() + "\nDone.\n");
    EXPECT_NE(read.find("\n     0 "), std::string::npos) << read;
    EXPECT_NE(read.find("\n    45 "), std::string::npos) << read;
    EXPECT_TRUE(isFifo(fifo));
}

// A FIFO named to a reading command is refused at once; the block of a binary image that runs past the
// end of the address space is cut to the window, as a block anywhere else is.
TEST_F(SpecialFilesE2E, ReadingCommandsNeverWaitOnAFifo) {
    ASSERT_EQ(::mkfifo((run / "fifo.img").c_str(), 0600), 0);
    std::string image;
    for (int i = 0; i < 0x200; ++i)
        image.push_back(static_cast<char>(i));
    write("image.bin", image);
    const std::vector<std::string> commands = {"LOAD BIN fifo.img 0x20000000",
                                               "LOAD HEX fifo.img",
                                               "LOAD SREC fifo.img",
                                               "LOAD fifo.img",
                                               "LOAD BIN image.bin 0xFFFFFF00 L 0x10",
                                               "DB 0xFFFFFF00 L 0x10",
                                               "LOAD BIN image.bin 0x7FFFFFF0 L 0x10",
                                               "DB 0x7FFFFFF0 L 0x10"};
    std::vector<std::string> outputs;
    const ProgramRun done = session(commands, outputs);
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    ASSERT_EQ(outputs.size(), commands.size()) << done.log;
    EXPECT_EQ(outputs[0], "Cannot open file fifo.img\nERROR: Command execution failed!\n");
    EXPECT_EQ(outputs[1], "Cannot open HEX file fifo.img\nERROR: Command execution failed!\n");
    EXPECT_EQ(outputs[2], "Cannot open SREC file fifo.img\nERROR: Command execution failed!\n");
    EXPECT_EQ(outputs[3].find("File error: a FIFO, not a file\n"), 0u) << outputs[3];
    for (std::size_t i : {4u, 6u}) {
        EXPECT_EQ(outputs[i].find("No data in an input file"), std::string::npos) << outputs[i];
        EXPECT_NE(outputs[i].find("BIN file image.bin loaded\n"), std::string::npos) << outputs[i];
        // The first 16 bytes of the file, at either place.
        EXPECT_NE(outputs[i + 1].find("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"), std::string::npos)
            << outputs[i + 1];
    }
    EXPECT_TRUE(isFifo(run / "fifo.img"));

    // Whatever a command was asked to read, a request to end ends the program.
    write("main.mac", "LOG " + (run / "session.log").string() +
                          "\nONERROR IGNORE\nLOAD BIN fifo.img 0x20000000\nECHO went on\n");
    RunningKrestovan program({"-config=demo", "-nohello", "main.mac"}, run.string());
    EXPECT_TRUE(eventually(
        [&] { return readWholeFile(run / "session.log").find("\nwent on") != std::string::npos; }, 60000));
    EXPECT_EQ(program.terminate(), 0);
}

// A profile that is a folder or a FIFO is refused at start-up with its name and why, and stays as it
// was; one that is a link is written where the link leads.
TEST_F(SpecialFilesE2E, AProfileThatIsNoFileIsRefusedAndALinkIsWrittenThrough) {
    const std::string demo = readWholeFile(run / "demo.ini");
    fs::create_directories(run / "folder.ini");
    ASSERT_EQ(::mkfifo((run / "fifo.ini").c_str(), 0600), 0);
    for (const char* config : {"folder", "fifo"}) {
        SCOPED_TRACE(config);
        const ProgramRun done = start({std::string("-config=") + config, "-nohello"});
        EXPECT_EQ(done.exitCode, 1) << done.errors;
        EXPECT_NE(done.errors.find((run / (std::string(config) + ".ini")).string() + ": a " +
                                   (config == std::string("fifo") ? "FIFO" : "folder") + ", not a file."),
                  std::string::npos)
            << done.errors;
    }
    EXPECT_TRUE(fs::is_directory(run / "folder.ini"));
    EXPECT_TRUE(fs::is_empty(run / "folder.ini"));
    EXPECT_TRUE(isFifo(run / "fifo.ini"));

    fs::create_directories(run / "profiles");
    fs::rename(run / "demo.ini", run / "profiles/real.ini");
    fs::create_symlink("profiles/real.ini", run / "demo.ini");
    write("main.mac", "LOG " + (run / "session.log").string() + "\nECHO ran\nLOG OFF\nQUIT\n");
    const ProgramRun done = start({"-config=demo", "-nohello", "main.mac"});
    EXPECT_EQ(done.exitCode, 0) << done.errors;
    EXPECT_NE(done.log.find("\nran\n"), std::string::npos) << done.log;
    EXPECT_TRUE(fs::is_symlink(run / "demo.ini"));
    const std::string written = readWholeFile(run / "profiles/real.ini");
    EXPECT_NE(written, demo);
    EXPECT_NE(written.find("Startup.Macro=main.mac"), std::string::npos) << written;
}

// A session log on a FIFO whose reader goes away: the failed write is told once in the command window
// and sets $$cmderror, which the next log shows; the session goes on to its end.
TEST_F(SpecialFilesE2E, ASessionLogThatCannotBeWrittenSaysSoOnce) {
    const fs::path fifo = run / "log.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    write("main.mac", "LOG " + fifo.string() +
                          "\nECHO first\nPAUSE 3s\nECHO second\nECHO third\nLOG OFF\nLOG " +
                          (run / "after.log").string() +
                          "\nIF $$cmderror\nECHO still set\nENDIF\nECHO all done\nLOG OFF\n");
    WindowProbe probe(dir.file("probe"));
    probe.environment();
    RunningKrestovan program({"-config=demo", "-nohello", "main.mac"}, run.string());
    // What the log got before its reader went away.
    std::string read;
    EXPECT_TRUE(eventually([&] {
        char buffer[256];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got > 0)
            read.append(buffer, static_cast<std::size_t>(got));
        return read.find("\nfirst\n") != std::string::npos;
    }));
    ::close(reader);

    // The command window says it, and the system log keeps it: read there, as the window shows it.
    const std::string failure = "Demo: Cannot write log file " + fifo.string() + ": Broken pipe";
    std::string shown;
    EXPECT_TRUE(systemLogShows(probe, failure, shown)) << failure << "\nnot in the system log:\n" << shown;
    EXPECT_TRUE(
        eventually([&] { return readWholeFile(run / "after.log").find("\nall done") != std::string::npos; }));
    systemLogShows(probe, failure, shown);
    EXPECT_EQ(shown.find(failure, shown.find(failure) + 1), std::string::npos)
        << "told more than once: " << shown;
    EXPECT_NE(readWholeFile(run / "after.log").find("\nstill set\n"), std::string::npos)
        << readWholeFile(run / "after.log");
    EXPECT_EQ(program.terminate(), 0);
    EXPECT_TRUE(isFifo(fifo));
}

} // namespace
