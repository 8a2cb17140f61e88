// The whole debug session of the demo in the program itself: a copy of the program folder, the shipped
// demo configuration, and a macro named on the command line that loads the demo program, stops it at a
// breakpoint, shows what the command language shows and ends the program. What its session log holds is
// checked against what gdb, nm and readelf read in the same ELF file.

#include "platform/Process.h"

#include "DemoMacroRun.h"
#include "ProgramFolderCopy.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "Regex.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::uint32_t entryPoint(const std::string& elf) {
    const std::string header = captureOutput({"readelf", "-h", elf});
    RegexMatch match;
    if (!regexSearch(header, match, Regex("Entry point address:\\s+0x([0-9a-fA-F]+)")))
        return 0;
    return static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16));
}

std::string gdb(const std::string& elf, const std::string& command) {
    return captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", command, elf});
}

// The number gdb prints after "$1 = ", or after the type of a pointer: "(Channel *) 0x20000018 <...>".
long long gdbValue(const std::string& elf, const std::string& expression) {
    const std::string text = gdb(elf, "print " + expression);
    RegexMatch match;
    if (!regexSearch(text, match, Regex("^\\$1 = (\\([^)]*\\) )?(-?(0x[0-9a-f]+|[0-9]+))")))
        return -1;
    return std::stoll(match[2], nullptr, 0);
}

// The source line gdb gives an address.
int gdbLine(const std::string& elf, std::uint32_t address) {
    char where[32];
    std::snprintf(where, sizeof where, "info line *0x%x", address);
    const std::string text = gdb(elf, where);
    RegexMatch match;
    return regexSearch(text, match, Regex("^Line ([0-9]+)")) ? std::stoi(match[1]) : -1;
}

// The bytes gdb reads from the file at a symbol, as "01 00 ..." in lower case.
std::string gdbBytes(const std::string& elf, const std::string& symbol, int count) {
    const std::string text = gdb(elf, "x/" + std::to_string(count) + "xb &" + symbol);
    std::string bytes;
    const Regex byte("\\b0x([0-9a-f]{2})\\b");
    for (const RegexMatch& found : regexAll(text, byte)) {
        bytes += (bytes.empty() ? "" : " ") + found[1].str();
    }
    return bytes;
}

} // namespace

TEST(MainRoadE2E, AMacroOnTheCommandLineRunsAWholeSessionOnTheDemoTarget) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = dir.file("bin");
    copyProgramFolder(KIV_BIN_DIR, bin);
    const std::string elf = (bin / "demo" / "demo.elf").string();
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    fs::copy_file(bin / "demo" / "demo.ini", run / "demo.ini");

    const std::uint32_t record = nmSymbolAddress(elf, "record");
    const std::uint32_t channels = nmSymbolAddress(elf, "channels");
    ASSERT_NE(record, 0u);
    ASSERT_NE(channels, 0u);
    char display[40];
    std::snprintf(display, sizeof display, "DB 0x%08x L 40", channels);
    const std::vector<std::string> commands = {"LOAD " + elf,
                                               "REG",
                                               "BREAK SET record",
                                               "BREAK LIST",
                                               "GO",
                                               "WTS 5s",
                                               "REG",
                                               display,
                                               "SYM INFO channels",
                                               "? stopAfter",
                                               "? channels[1].samples[2]",
                                               "? &channels[1]",
                                               "LL PC L 3"};
    std::string macro = "LOG " + (run / "session.log").string() + "\n";
    for (const std::string& command : commands)
        macro += command + "\n";
    macro += "LOG OFF\nQUIT\n";
    runDemoMacro(bin, run, macro);
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = readWholeFile(run / "session.log");
    SCOPED_TRACE(log);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find('\033'), std::string::npos) << "the log holds plain text";
    const std::vector<std::string> out = sessionOutputs(log, commands);
    ASSERT_EQ(out.size(), commands.size());

    // The load converted the symbols into the cache beside the program and left the PC at the entry point.
    EXPECT_NE(out[0].find("KDB file " + (bin / "SymCache" / "demo.kdb").string() + " loaded"),
              std::string::npos)
        << out[0];
    // The entry point of Thumb code carries the Thumb bit, which is no part of the address.
    EXPECT_EQ(hexAfter(out[1], "PC="), entryPoint(elf) & ~1u) << out[1];
    // The breakpoint on record, where nm puts it, on the line gdb gives that address.
    const int line = gdbLine(elf, record);
    ASSERT_GT(line, 0);
    EXPECT_EQ(hexAfter(out[3], " 0: "), record) << out[3];
    EXPECT_TRUE(out[3].ends_with("demo.c\"}@" + std::to_string(line) + "\n")) << out[3];
    // The run stopped there.
    EXPECT_EQ(hexAfter(out[6], "PC="), record) << out[6];
    // channels' bytes as loaded, as gdb reads them in the file.
    std::string bytes;
    std::istringstream rows(out[7]);
    for (std::string row; std::getline(rows, row);)
        for (std::istringstream words(row.substr(std::min(row.size(), std::size_t{12}))); words >> row;)
            bytes += (bytes.empty() ? "" : " ") + row;
    EXPECT_EQ(bytes, gdbBytes(elf, "channels", 40)) << out[7];
    // The symbol's size and address, and the expressions' values and addresses.
    EXPECT_EQ(hexAfter(out[8], "addr = "), channels) << out[8];
    EXPECT_NE(out[8].find("size = " + std::to_string(8 * gdbValue(elf, "sizeof(channels)")) + " bits " +
                          std::to_string(gdbValue(elf, "sizeof(channels)")) + " bytes\n"),
              std::string::npos)
        << out[8];
    for (std::size_t i : {9u, 10u, 11u}) {
        const std::string expression = commands[i].substr(2);
        EXPECT_EQ(std::stoll(out[i], nullptr, 0), gdbValue(elf, expression)) << expression << ": " << out[i];
    }
    // The source lines from where the run stopped.
    EXPECT_EQ(out[12].rfind(std::to_string(line) + ": void record(Channel* channel, int value) {\n", 0), 0u)
        << out[12];
    EXPECT_EQ(std::count(out[12].begin(), out[12].end(), '\n'), 3) << out[12];
}

// A folder for the named objects that the user cannot use is reported as such, not as another instance.
TEST(MainRoadE2E, AnUnusableNamedObjectFolderIsReportedAsSuch) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const std::string open = dir.file("named");
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const std::string program = std::string(KIV_BIN_DIR) + "/Krestovan";
    const std::string errors = dir.file("errors.txt");
    std::vector<std::string> argv = {program, "-config=named", "-nohello"};
    std::vector<char*> pointers;
    for (std::string& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::vector<std::string> environment = {"KIV_NAMED_OBJECTS=" + open, "QT_QPA_PLATFORM=offscreen",
                                            "HOME=" + dir.file("home")};
    std::vector<char*> env;
    for (std::string& e : environment)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    const std::string text = dir.read("errors.txt");
    EXPECT_NE(text.find("Krestovan cannot use its named-object folder"), std::string::npos) << text;
    EXPECT_NE(text.find(open + " is open to other users (mode 0755, it must be 0700)"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("already running"), std::string::npos) << text;
}

namespace {

// The value of a key in a profile text ("key=value" lines); empty when the key is missing.
std::string profileValue(const std::string& profile, const std::string& key) {
    RegexMatch match;
    if (!regexSearch(profile, match, Regex("\\n" + key + "=([^\\n]*)")))
        return {};
    return match[1];
}

// The main road's windows in the program itself, on the demo stopped at its breakpoint: each kind opens as
// its own window, not a placeholder, reads the stopped target, and keeps what it showed in the profile when
// the program ends.
TEST(MainRoadE2E, TheMainRoadWindowsOpenOnTheStoppedDemoAndKeepWhatTheyShowed) {
    ShellTempDir dir;
    isolateProgramRuns(dir);
    const fs::path bin = KIV_BIN_DIR;
    const std::string elf = (bin / "demo" / "demo.elf").string();
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    const fs::path run = dir.file("run");
    fs::create_directories(run);
    writeDemoConfiguration(bin, run, dir.file("cache"));

    // The emulator without hardware executes nothing, so the stack pointer is given by hand.
    const std::uint32_t stackPointer = 0x20000F00;
    char setStack[32];
    std::snprintf(setStack, sizeof setStack, "SP = 0x%08X", stackPointer);
    const std::string macro = "LOG " + (run / "session.log").string() + "\nLOAD " + elf +
                              "\nBREAK SET record\nGO\nWTS 5s\n" + setStack +
                              "\nREG\n"
                              "WINOPEN Demo:MEMORY\nWINOPEN Demo:STACK\nWINOPEN Demo:CALLSTACK\n"
                              "WINOPEN Demo:WATCH\nWINOPEN Demo:LOCALS\nWINOPEN Demo:REGISTERS\n"
                              // A window reads its target on its own timer, which a loaded machine
                              // delays for seconds; WINUPDATE has every open window read it at once and
                              // returns when they have, so the end that follows finds what they showed.
                              "REFRESH\nWINUPDATE\nWINORDER\nLOG OFF\nQUIT\n";
    runDemoMacro(bin, run, macro);
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = readWholeFile(run / "session.log");
    SCOPED_TRACE(log);
    for (const char* title : {"|Demo:memory.1|", "|Demo:stack|", "|Demo:callstack|", "|Demo:watch.1|",
                              "|Demo:locals|", "|Demo:registers.1|"})
        EXPECT_NE(log.find(title), std::string::npos) << title;

    const std::string stored = readWholeFile(run / "demo.ini");
    // The locals window listed what gdb has in scope where the run stopped.
    const long long pc = hexAfter(log, "PC=0x");
    ASSERT_GT(pc, 0);
    char scope[40];
    std::snprintf(scope, sizeof scope, "info scope *0x%llx", pc);
    std::vector<std::string> expected;
    const std::string scopeText = gdb(elf, scope);
    const Regex symbol("Symbol (\\w+) is");
    for (const RegexMatch& found : regexAll(scopeText, symbol))
        expected.push_back(found[1]);
    ASSERT_FALSE(expected.empty()) << scopeText;
    EXPECT_EQ(profileValue(stored, "locals\\.ExpCount"), std::to_string(expected.size())) << stored;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(profileValue(stored, "locals\\.Exp" + std::to_string(i)), expected[i]) << i;
    // The stack window followed the stack pointer: its top line a little above it, on an element boundary.
    std::istringstream addr(profileValue(stored, "stack\\.Addr"));
    int count = 0;
    addr >> count;
    ASSERT_EQ(count, 8) << stored;
    std::uint32_t top = 0;
    for (int i = 0, byte = 0; i < 4 && addr >> byte; ++i)
        top |= std::uint32_t(byte) << (8 * i);
    EXPECT_LE(top, stackPointer);
    EXPECT_LT(stackPointer - top, 0x400u);
    EXPECT_EQ(top % 4, 0u);
    // Each window wrote its own settings, which a placeholder does not.
    for (const char* key : {"memory\\.1\\.Format", "watch\\.1\\.ExpCount", "registers\\.1\\.ARInterval"})
        EXPECT_FALSE(profileValue(stored, key).empty()) << key;
}

} // namespace
