/*
 * Sends command lines to a coverage server and checks the error text it returns, what it prints,
 * and the ranges and files it leaves behind. The fixture attaches a scripted monitor and makes a
 * folder for the test, so that saved reports can be read back as text and loaded again. Tests that
 * save or clear send enable first, because those commands are refused while coverage is disabled.
 * The server keeps its ranges and state from one command to the next, so the order of the lines
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "KivTrace/coverage/OrvCvrgServer.h"
#include "ScriptedMonitor.h"
#include "ScriptedSource.h"

namespace {
namespace fs = std::filesystem;
using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Execute reports success with a null pointer. EXPECT_STREQ takes two null pointers as equal, so
// this can stand in the error column of a case.
constexpr const char* ok = nullptr;

// Copies the stored ranges in index order, both ends inclusive, so that two whole sets can be
// compared with ==.
Ranges serverContents(const OrvCvrgServer& server) {
    Ranges out;
    for (std::int32_t i = 0; i < server.ranges().count(); ++i)
        out.emplace_back(server.ranges()[i].start, server.ranges()[i].end);
    return out;
}

class CoverageCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A command word holds at most 99 characters: the folder's name is kept short.
        static int made = 0;
        // The process id keeps test programs running at the same time apart, and the counter keeps
        // the tests of one process apart.
        dir =
            fs::temp_directory_path() / ("cvr-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        fs::create_directories(dir);
        // LinkAttach takes pointers of unrelated types, so the cast settles which base's address
        // is passed. It must be the address of the IOrvCvrgMon part.
        server.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&monitor));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Without an error pointer the command must succeed. With one, the result is handed over
    // unchecked, null on success included, and the caller has to test it.
    std::string run(const std::string& command, const char** error = nullptr) {
        std::ostringstream out;
        const char* result = server.Execute(command.c_str(), &out);
        if (error != nullptr)
            *error = result;
        else
            EXPECT_EQ(result, nullptr) << command << ": " << result;
        return out.str();
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // A file that cannot be opened reads as an empty string, so a missing report shows up as a
    // failed comparison and not as an exception.
    std::string read(const std::string& file) const {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The temporary stream is closed at the end of the statement, so the text is complete before a
    // load opens the file. Old contents are replaced, which lets loops reuse one name.
    void write(const std::string& file, const std::string& text) const { std::ofstream(file) << text; }

    fs::path dir;
    // Declared before the server so that it is destroyed after it: the server is given its address
    // in SetUp.
    ScriptedMonitor monitor;
    OrvCvrgServer server;
};

// One row of the command table. The setup commands must all succeed; error and output are then
// compared exactly for the one command under test.
struct CommandCase {
    const char* setup; // commands run first, separated by ';'
    const char* command;
    const char* error;
    const char* output;
};

TEST_F(CoverageCommands, EveryCommandAnswersAsTheLanguageSays) {
    // With 0x100-0x1FF and 0x300-0x3FF stored, a bare stat finds three holes: below 0x100,
    // 0x200-0x2FF and above 0x3FF. Asked for 0x100 to 0x3ff it finds just the middle one. After
    // "add 0 0xFFFFF" a bare stat still finds one hole, because its window reaches beyond 0xFFFFF.
    // A plain refresh drops the added range, while refresh /add keeps it and so reports the two
    // holes around it.
    const CommandCase cases[] = {
        {"", "", "Wrong command (use help)", ""},
        {"", "delete", "Wrong command (use help)", ""},
        {"", "ENABLE /ADD /add", ok, ""},
        {"", "enable /all", "Wrong command syntax (use help)", ""},
        {"", "load", "Wrong command syntax (use help)", ""},
        {"", "stat", ok, "Disabled\n"},
        {"", "list", ok, "Disabled\n"},
        {"", "flush", "Coverage not enabled", ""},
        {"", "clear", "Coverage not enabled", ""},
        {"", "suspend", "Coverage not enabled", ""},
        {"", "disable", ok, ""},
        {"", "save x.cvr", "Coverage not enabled", ""},
        {"enable", "suspend", "Cannot suspend coverage analysis", ""},
        {"enable", "stat", ok, "No coverage (empty)\n"},
        {"enable", "list", ok, "No coverage (empty)\n"},
        {"enable;add", "stat", ok, "Full coverage (0 holes)\n"},
        {"enable;add 0 0xFFFFF", "stat", ok, "Partial coverage (1 hole)\n"},
        {"enable;add 0x100 0x1ff;add 0x300 0x3FF", "stat", ok, "Partial coverage (3 holes)\n"},
        {"enable;add 0x100 0x1ff;add 0x300 0x3FF", "stat 0x100 0x3ff", ok, "Partial coverage (1 hole)\n"},
        {"enable;add 256", "stat 0x100", ok, "Full coverage (0 holes)\n"},
        {"enable;add 0x100 0x1ff;add 0x300 0x3FF", "list 0x180 0x37f", ok, "0x180,0x1FF\n0x300,0x37F\n"},
        {"enable;add 0x100 0x1ff;add 0x300 0x3FF", "list 0 0xFFFFF /neg", ok,
         "-0x0,0xFF\n-0x200,0x2FF\n-0x400,0xFFFFF\n"},
        {"enable;add 0 0xFF", "list 0 0xFFFFF /NEG", ok, "-0x100,0xFFFFF\n"},
        {"enable;add 0x100 0x1ff", "stat 0x100 0x1ff 7", "Wrong command syntax (use help)", ""},
        {"enable;add 0x100 0x1ff", "refresh", ok, "No coverage (empty)\n"},
        {"enable;add 0x100 0x1ff", "refresh /add", ok, "Partial coverage (2 holes)\n"},
        {"enable", "enable /add", ok, ""},
        {"enable;add 1", "flush", ok, ""},
        {"enable;add 1", "clear", ok, ""},
        {"enable", "disable now", "Wrong command syntax (use help)", ""},
    };
    for (const CommandCase& c : cases) {
        // A server and monitor for each row, so that no row sees the state or ranges left by the
        // one before.
        OrvCvrgServer fresh;
        ScriptedMonitor freshMonitor;
        fresh.LinkAttach("Mon", static_cast<IOrvCvrgMon*>(&freshMonitor));
        std::stringstream setup(c.setup);
        // An empty setup gives no line at all, so no empty command is sent, which would be an
        // error.
        for (std::string line; std::getline(setup, line, ';');)
            ASSERT_EQ(fresh.Execute(line.c_str(), nullptr), nullptr) << line;
        std::ostringstream out;
        const char* error = fresh.Execute(c.command, &out);
        EXPECT_STREQ(error, c.error) << c.setup << " | " << c.command;
        EXPECT_EQ(out.str(), c.output) << c.setup << " | " << c.command;
    }
}

TEST_F(CoverageCommands, AListingWithoutAStreamGoesToTheStandardOutputElseIsAnInternalError) {
    ASSERT_EQ(server.Execute("enable", nullptr), nullptr);
    ASSERT_EQ(server.Execute("add 0x100 0x1ff", nullptr), nullptr);
    std::ostringstream captured;
    // Nothing that leaves the test early, such as an ASSERT, may come between here and the
    // restoring line: std::cout would keep the buffer of a destroyed stream.
    std::streambuf* const standard = std::cout.rdbuf(captured.rdbuf());
    EXPECT_EQ(server.Execute("list 0 0xFFFFF", nullptr), nullptr);
    // Without a standard output either the listing cannot be made, and says so.
    std::cout.rdbuf(nullptr);
    // A null buffer also puts std::cout in its bad state. The answer is kept and compared once the
    // output is back.
    const char* error = server.Execute("list 0 0xFFFFF", nullptr);
    std::cout.rdbuf(standard);
    std::cout.clear();
    EXPECT_EQ(captured.str(), "0x100,0x1FF\n");
    EXPECT_STREQ(error, "INTERNAL ERROR: os == NULL in List");
}

// One server goes through all the steps, and each answer of the monitor is set just before the
// command that asks for it.
TEST_F(CoverageCommands, MonitorAnswersDecideEnableRefreshAndSuspend) {
    monitor.configured = 0;
    const char* error = nullptr;
    run("enable", &error);
    EXPECT_STREQ(error, "Your emulator is not configured for coverage");
    monitor.configured = 1;
    monitor.enableResult = 0;
    run("enable", &error);
    EXPECT_STREQ(error, "Cannot enable coverage analysis - EVT3 in use");
    // A refused enable leaves the state as it was.
    EXPECT_EQ(server.State(), 'D');
    monitor.enableResult = 1;
    run("enable");
    monitor.refreshResult = 0;
    run("refresh", &error);
    EXPECT_STREQ(error, "Cannot refresh coverage analysis");
    monitor.suspendResult = 1;
    const std::uint32_t before = server.ChangeCount();
    run("suspend");
    EXPECT_EQ(server.ChangeCount(), before + 1);
    // Needs the successful enable above: a start reported while disabled would not make the
    // coverage active.
    server.RunStarted();
    // Forgets the earlier calls, so that the list below holds those of flush alone.
    monitor.calls.clear();
    run("flush");
    // While a run is active, the emulator's coverage is switched off around the reset and on again
    // afterwards.
    EXPECT_EQ(monitor.calls, (std::vector<std::string>{"Disable", "ResetData", "Enable"}));
    EXPECT_EQ(run("stat"), "Active\n");
    EXPECT_EQ(run("list"), "Active\n");
    // No a.cvr was ever written, yet the load below also answers that coverage is active: the
    // state is checked before the file.
    run("save " + path("a.cvr"), &error);
    EXPECT_STREQ(error, "Coverage is active");
    run("load " + path("a.cvr"), &error);
    EXPECT_STREQ(error, "Coverage is active");
}

// Even disable fails here, though with a monitor it succeeds on a server that is already disabled.
TEST(CoverageCommandsWithoutMonitor, EveryMonitorCommandIsAConfigurationError) {
    OrvCvrgServer server;
    for (const char* command : {"enable", "disable", "refresh", "flush", "suspend", "clear"})
        EXPECT_STREQ(server.Execute(command, nullptr), "Action not possible (INTERNAL CONFIGURATION ERROR)")
            << command;
    // Adding a range needs neither a monitor nor enabled coverage.
    EXPECT_EQ(server.Execute("add 5 9", nullptr), nullptr);
    EXPECT_EQ(server.ranges().count(), 1);
}

TEST_F(CoverageCommands, HelpPrintsItsTwentySixLinesIndented) {
    const std::string help = run("help");
    EXPECT_EQ(run("?"), help);
    std::istringstream lines(help);
    int count = 0;
    // rfind from position 0 can match only at the start of the line, so this tests for the prefix.
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
    EXPECT_EQ(count, 26);
    EXPECT_NE(help.find("  load <filename> [/add]\n"), std::string::npos);
    EXPECT_NE(help.find("  save <filename> [/notime] [/noaddr] [/nofiles] [/sources]\n"), std::string::npos);
    EXPECT_NE(help.find("  clear\n"), std::string::npos);
}

TEST_F(CoverageCommands, SaveWritesCommentsAddressLinesAndReloadsTheSameRanges) {
    run("enable");
    run("add 0x100 0x1FF");
    run("add 0x400 0x4FF");
    const std::string file = path("run.cvr");
    // Save prints the same summary as stat. The holes are 0-0xFF, 0x200-0x3FF and everything from
    // 0x500 up.
    EXPECT_EQ(run("save " + file + " /nofiles"), "Partial coverage (3 holes)\n");
    const std::string text = read(file);
    // The first line repeats the command as it was given. The check stops before the time, which
    // differs from run to run.
    EXPECT_EQ(text.rfind(";coverage save " + file + " /nofiles\n; created: ", 0), 0u) << text;
    EXPECT_NE(text.find("\n0x100,0x1FF\n0x400,0x4FF\n; end of " + file + " file\n"), std::string::npos)
        << text;
    const Ranges saved = serverContents(server);
    run("clear");
    run("load " + file);
    EXPECT_EQ(serverContents(server), saved);
    // Giving an option twice is accepted, and adding ranges that are already stored changes
    // nothing.
    run("load " + file + " /add /ADD");
    EXPECT_EQ(serverContents(server), saved);

    // With /notime the comment lines are left out, so the whole file can be compared. With /neg
    // the holes are written instead of the ranges, each marked by a leading '-', and the last one
    // ends at 0xFFFFF.
    run("save " + file + " /notime /neg");
    EXPECT_EQ(read(file), "-0x0,0xFF\n-0x200,0x3FF\n-0x500,0xFFFFF\n");
    run("load " + file);
    EXPECT_EQ(serverContents(server), saved);
}

TEST_F(CoverageCommands, NegativeFilesLoadAsTheComplementOfTheirHoles) {
    run("enable");
    // A '-' line covers what lies around its hole: -0x1000,0x1FFF gives 0-0xFFF and
    // 0x2000-0xFFFFF. In the third case 0x300,0x3FF follows a '-' line and counts as a hole too,
    // leaving 0-0xFF, 0x200-0x2FF and 0x400-0xFFFFF.
    const struct {
        // In the last case a reversed range, a source line, a blank before the comma and the
        // dashed form are all passed over. Only 0x30,60 counts, its end read as decimal.
        const char* text;
        Ranges expected;
    } cases[] = {
        {"-0x0,0xFFFFF\n", {}},
        {"-0x1000,0x1FFF\n", {{0, 0xFFF}, {0x2000, 0xFFFFF}}},
        {"; comment\n0x10,0x1F\n-0x100,0x1FF\n0x300,0x3FF\n",
         {{0x10, 0x1F}, {0x0, 0xFF}, {0x200, 0x2FF}, {0x400, 0xFFFFF}}},
        {"-0x0,0xFFFFFFFF\n", {}},
        {"0x20,0x10\nmain.c(3):\n0x5 ,0x9\n0x30,60\n00100 - 00200  \n", {{0x30, 60}}},
    };
    for (const auto& c : cases) {
        write(path("in.cvr"), c.text);
        run("load " + path("in.cvr"));
        Ranges expected = c.expected;
        // Overlapping additions merge: compare with what the set makes of them.
        OrvCvrgServer reference;
        // No monitor is attached to the reference, so it holds these additions alone. 0x10-0x1F
        // lies within 0-0xFF and disappears into it.
        for (auto [a, b] : expected)
            reference.AddRange(a, b, 0);
        EXPECT_EQ(serverContents(server), serverContents(reference)) << c.text;
    }
}

// What a file says is covered beyond the family's memory counts no more than what the emulator would
// say: a range is cut at the top of the space, one above it is dropped. "0x" without a digit is no
// number, so a line of two of them is no range of address 0.
TEST_F(CoverageCommands, ALoadedFileCoversNothingBeyondTheFamilysMemory) {
    run("enable");
    // 0xFFFFF,0x100010 starts on the last address and is cut to that one address. A line lacking a
    // number is skipped, and the good lines around it still count.
    const struct {
        const char* text;
        Ranges expected;
    } cases[] = {
        {"0x0,0xFFFFFFFF\n", {{0, 0xFFFFF}}},
        {"0x100000,0x1FFFFF\n", {}},
        {"0xFFFFF,0x100010\n", {{0xFFFFF, 0xFFFFF}}},
        {"0x10,0x1F\n0x,0x\n0x20,0x\n0x30,0x3F\n", {{0x10, 0x1F}, {0x30, 0x3F}}},
    };
    for (const auto& c : cases) {
        write(path("in.cvr"), c.text);
        run("load " + path("in.cvr"));
        EXPECT_EQ(serverContents(server), c.expected) << c.text;
    }
    write(path("in.cvr"), "0x0,0xFFFFFFFF\n");
    run("load " + path("in.cvr"));
    // The file claimed these addresses too, but the cut was made on loading.
    EXPECT_EQ(run("stat 0x100000 0xFFFFFFFF"), "No coverage (empty)\n");
    EXPECT_EQ(run("stat 0xFFF00 0xFFFFF"), "Full coverage (0 holes)\n");
    // No line here yields an address, so the load fails and the range from the load before must
    // still be stored.
    for (const char* text : {"0x,0x\n", "0xZZ,0x1\n"}) {
        write(path("in.cvr"), text);
        const char* error = nullptr;
        run("load " + path("in.cvr"), &error);
        EXPECT_EQ(error != nullptr ? std::string(error) : "<none>",
                  "Cannot load " + path("in.cvr") + ": it holds no coverage addresses")
            << text;
        EXPECT_EQ(serverContents(server), (Ranges{{0, 0xFFFFF}})) << text;
    }
}

// A path that names no coverage file is refused with its name and why, and the data stays as it was;
// a FIFO is never waited on. A file the system itself writes without an address line still loads.
TEST_F(CoverageCommands, WhatIsNoCoverageFileIsRefusedAndTheDataKept) {
    run("enable");
    run("add 0x100 0x1FF");
    const std::string fifo = path("fifo");
    // Nobody opens the other end, so a load that waited for a writer would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // The literal is split since the E would otherwise be read as part of the hex escape. The
    // valid address line after the bytes does not save the file from being refused.
    write(path("prog.elf"), std::string("\x7f"
                                        "ELF\x01\x01\x01\0\0\0\x02",
                                        12) +
                                "0x10,0x20\n");
    write(path("notes.txt"), "main() {\n  return 0;\n}\n");
    const struct {
        std::string file;
        std::string error;
    } refused[] = {
        {dir.string(), "Cannot open file to load " + dir.string() + ": a folder, not a file"},
        {"/dev/null", "Cannot open file to load /dev/null: a device, not a file"},
        {fifo, "Cannot open file to load " + fifo + ": a FIFO, not a file"},
        {path("missing.cvr"),
         "Cannot open file to load " + path("missing.cvr") + ": No such file or directory"},
        {path("prog.elf"), "Cannot load " + path("prog.elf") + ": it holds binary data, not coverage"},
        {path("notes.txt"), "Cannot load " + path("notes.txt") + ": it holds no coverage addresses"},
    };
    for (const auto& each : refused) {
        const char* error = nullptr;
        run("load " + each.file, &error);
        EXPECT_EQ(error != nullptr ? std::string(error) : "<none>", each.error);
        EXPECT_EQ(serverContents(server), (Ranges{{0x100, 0x1FF}})) << each.file;
    }
    // These load without error and replace the stored ranges with nothing.
    for (const char* text :
         {"", "\n \n", "; created: 12/24/2026 10:00:00\n", "Coverage saved on Thu\n\nMode: normal\n"}) {
        write(path("empty.cvr"), text);
        run("load " + path("empty.cvr"));
        EXPECT_EQ(server.ranges().count(), 0) << text;
        // Puts a range back, so that the count of 0 in the next round can only come from its load.
        run("add 0x100 0x1FF");
    }
}

// Reloaded, such a file covers the family's memory whole, and nothing above it.
TEST_F(CoverageCommands, NegativeSaveWithoutHolesStillReloadsAsCovered) {
    run("enable");
    run("add");
    run("save " + path("full.cvr") + " /neg /notime");
    // Without a hole there is no '-' line to write, so the whole 32-bit space is written as one
    // covered range.
    EXPECT_EQ(read(path("full.cvr")), "0x0,0xFFFFFFFF\n");
    run("load " + path("full.cvr"));
    EXPECT_EQ(run("stat 0 0xFFFFF"), "Full coverage (0 holes)\n");
    // The reload was cut at 0xFFFFF, and a bare stat counts what lies above as one hole.
    EXPECT_EQ(run("stat"), "Partial coverage (1 hole)\n");

    run("clear");
    // Leaves a single address uncovered, the last one of the space, so the saved hole starts and
    // ends on it.
    run("add 0 0xFFFFE");
    run("save " + path("nearly.cvr") + " /neg /notime");
    EXPECT_EQ(read(path("nearly.cvr")), "-0xFFFFF,0xFFFFF\n");
    run("load " + path("nearly.cvr"));
    EXPECT_EQ(serverContents(server), (Ranges{{0, 0xFFFFE}}));
}

TEST_F(CoverageCommands, QuotedFileNamesMayHoldBlanks) {
    run("enable");
    run("add 0x100 0x1FF");
    const std::string file = path("with blank.cvr");
    run("save \"" + file + "\" /notime /nofiles");
    EXPECT_EQ(read(file), "0x100,0x1FF\n");
    run("clear");
    run("load \"" + file + "\"");
    EXPECT_EQ(serverContents(server), (Ranges{{0x100, 0x1FF}}));
    const char* error = nullptr;
    // Without quotes the blank splits the name into two words, one more than load takes.
    run("load " + file, &error);
    EXPECT_STREQ(error, "Wrong command syntax (use help)");
    // A quote that is never closed is a syntax error as well.
    run("load \"" + file, &error);
    EXPECT_STREQ(error, "Wrong command syntax (use help)");
}

TEST_F(CoverageCommands, SourceLinesFollowTheirRangesAndSplitCutsAtLineStarts) {
    // Two lines share 0x110, and 0x340 lies outside both ranges added below, so the sixth line
    // appears in no report.
    ScriptedSource lines({0x100, 0x110, 0x110, 0x180, 0x300, 0x340});
    server.LinkAttach("Src", static_cast<IOrvCvrgSrc*>(&lines));
    run("enable");
    run("add 0x100 0x1FF");
    run("add 0x300 0x30F");
    run("save " + path("lines.cvr") + " /notime /sources");
    EXPECT_EQ(read(path("lines.cvr")), "0x100,0x1FF\nmain.c(1):line 1\nmain.c(2):line 2\nmain.c(3):line 3\n"
                                       "main.c(4):line 4\n0x300,0x30F\nmain.c(5):line 5\n");
    // Cuts fall at 0x110 and 0x180. The doubled 0x110 makes one cut and no empty range, and 0x300
    // already starts a range.
    run("save " + path("split.cvr") + " /notime /split");
    EXPECT_EQ(read(path("split.cvr")), "0x100,0x10F\n0x110,0x17F\n0x180,0x1FF\n0x300,0x30F\n");
    run("save " + path("old.cvr") + " /oldstyle");
    const std::string text = read(path("old.cvr"));
    // The date follows this prefix and is not compared. The old style cuts at line starts without
    // being asked to.
    EXPECT_EQ(text.rfind("Coverage saved on ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\nMode: normal\n\n00100 - 0010f  \n00110 - 0017f  \n"), std::string::npos) << text;
    // Its dashed ranges are not read as addresses, so the load succeeds and leaves nothing stored.
    run("load " + path("old.cvr"));
    EXPECT_EQ(server.ranges().count(), 0);
    // The pieces touch, so they merge back into the two ranges first added.
    run("load " + path("split.cvr"));
    EXPECT_EQ(serverContents(server), (Ranges{{0x100, 0x1FF}, {0x300, 0x30F}}));
}

// A report goes only into a file of its own: a folder, FIFO or device is refused without waiting on
// it or truncating it, and a link is written through.
TEST_F(CoverageCommands, ASaveThatCannotMakeItsFileIsRefused) {
    run("enable");
    run("add 0x100 0x1FF");
    const std::string fifo = path("fifo");
    // With no reader on the other end, a save that waited for one would never return.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string file;
        std::string error;
    } refused[] = {
        {path("no/such/folder.cvr"),
         "Cannot open file to save " + path("no/such/folder.cvr") + ": No such file or directory"},
        {dir.string(), "Cannot open file to save " + dir.string() + ": a folder, not a file"},
        {fifo, "Cannot open file to save " + fifo + ": a FIFO, not a file"},
        {"/dev/null", "Cannot open file to save /dev/null: a device, not a file"},
    };
    for (const auto& each : refused) {
        const char* error = nullptr;
        run("save " + each.file + " /notime", &error);
        EXPECT_EQ(error != nullptr ? std::string(error) : "<none>", each.error);
    }
    // Longer than the report, so leftover text would show if the file were not cut before writing.
    write(path("real.cvr"), "old text that is longer than the report\n");
    fs::create_symlink(path("real.cvr"), path("link.cvr"));
    run("save " + path("link.cvr") + " /notime");
    // The save must fill the link's target and not put a new file in the link's place.
    EXPECT_TRUE(fs::is_symlink(path("link.cvr")));
    EXPECT_EQ(read(path("real.cvr")), "0x100,0x1FF\n");
}
} // namespace
