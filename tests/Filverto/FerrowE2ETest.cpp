// Symbol files through the converter program and its FST scanner library, as a user runs them.

#include "../scanners/CodBuilder.h"
#include "../scanners/SymbolFileBuilders.h"
#include "Eventually.h"

#include "FilvertoTestSupport.h"
#include "KdbContents.h"

#include "Filverto/KivDbMk.h"
#include "KivDb/KivDb.h"
#include "OracleTool.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; the test that spawns the converter itself hands
// its own environment on through it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace kdb;

// A full path, since the converter is started with the work folder as its working directory.
const std::string Program = std::string(KIV_BIN_DIR) + "/Filverto";

// Builds a small COD file with one code block, two source lines and one symbol, all placed by the
// block's number. Block 2 starts at 2 * 512 = 0x400, so its symbol lies there and its lines at
// 0x410 and 0x420.
std::string cod(uint32_t codeBlock, const std::string& source, uint16_t line, const std::string& symbol) {
    CodBuilder c;
    c.code(codeBlock);
    c.names({source, "defs.h"});
    c.lines({{0, 0x80, line, static_cast<uint16_t>(codeBlock * 512 + 0x10)},
             {0, 0xC0, static_cast<uint16_t>(line + 1), static_cast<uint16_t>(codeBlock * 512 + 0x20)},
             {1, 0x80, 99, 0x30}});
    c.symbols({{symbol, static_cast<uint16_t>(codeBlock * 512)}});
    return c.bytes();
}

// Gives each test a work folder of its own and a way to run the converter in it.
class FerrowE2E : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(KIV_BIN_DIR) + "/Ferrow.so"))
            KIV_TOOL_MISSING() << "the FST scanner library is not built";
    }
    // Without a cache ("-c" alone), so that the files land beside the input.
    RunResult run(std::vector<std::string> args) {
        // The program and -c go in front, so a test passes just its file names and switches.
        args.insert(args.begin(), {Program, "-c"});
        return runProgram(args, work.path);
    }
    WorkFolder work;
};

TEST_F(FerrowE2E, CodProgramBecomesADatabase) {
    writeText(work.file("t.cod"), cod(0, "main.c", 10, "start"));
    RunResult r = run({"t.cod", "-f", "cod"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("FST converter version 1.05 is running ...\nCompiling COD file T.COD\n"),
              std::string::npos)
        << r.out;
    Database d = read(work.file("t.kdb"));
    // The module is named after the source file without its extension, and defs.h gives no module.
    EXPECT_EQ(d.modules, (std::set<std::string>{"main"}));
    EXPECT_EQ(d.symbols, (std::map<std::string, std::uint32_t>{{"start", 0}}));
    EXPECT_EQ(d.lines, (std::set<std::pair<std::uint32_t, std::uint32_t>>{{10, 0x10}, {11, 0x20}}));
    // Code is compared as start address and length: one block of 512 bytes at 0.
    EXPECT_EQ(d.code, (std::map<std::uint32_t, std::uint32_t>{{0, 512}}));
}

TEST_F(FerrowE2E, BankListOfTwoFiles) {
    writeText(work.file("a.cod"), cod(0, "main.c", 10, "start"));
    writeText(work.file("b.cod"), cod(2, "util.c", 40, "helper"));
    writeText(work.file("banks.txt"), "; two banks\nOPTION = /Zicb2\na.cod 0\nb.cod 1\n");
    // As the debugger names a bank list: the list and the output with an at sign.
    RunResult r = run({"-c", "-fcod", "@banks.txt", "-o", "@banks"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The at sign of the output name is not part of the file name.
    ASSERT_TRUE(fileExists(work.file("banks.kdb"))) << r.out;
    Database d = read(work.file("banks.kdb"));
    EXPECT_EQ(d.modules, (std::set<std::string>{"main", "util"}));
    // Each file brings its own module, symbol and lines, and the single database must hold both
    // sets. The second file uses block 2, so helper is expected at 0x400.
    EXPECT_EQ(d.symbols, (std::map<std::string, std::uint32_t>{{"start", 0}, {"helper", 0x400}}));
    EXPECT_EQ(d.lines, (std::set<std::pair<std::uint32_t, std::uint32_t>>{
                           {10, 0x10}, {11, 0x20}, {40, 0x410}, {41, 0x420}}));
    // The two blocks leave 0x200 to 0x3FF empty, so they stay two entries.
    EXPECT_EQ(d.code, (std::map<std::uint32_t, std::uint32_t>{{0, 512}, {0x400, 512}}));
}

// A damaged file ends the conversion with its message and exit code 1, whatever standard input holds:
// the debugger starts the converter with an open pipe that never sends a line.
TEST_F(FerrowE2E, DamagedCodEndsWithTheMessageAndNoDatabase) {
    CodBuilder c;
    c.code(0);
    std::string bytes = c.bytes();
    bytes[4] = 7; // code for 0x400 in block 7, past the end
    writeText(work.file("t.cod"), bytes);

    // The converter's standard input is the read end of this pipe. Nothing is written to it, and
    // the test keeps the write end open, so a converter that asked for a line would wait instead
    // of meeting the end of the input.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string outName = work.file("out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child, in the order they are added.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    // Closes the child's copy, so that the test alone holds the write end.
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Lets the converter find t.cod by its short name.
    posix_spawn_file_actions_addchdir_np(&actions, work.path.c_str());
    std::vector<std::string> argv = {Program, "t.cod", "-f", "cod"};
    // posix_spawn wants a list of pointers that ends with null. They lead into the strings of
    // argv, which must stay unchanged until the call is made.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, Program.c_str(), &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the read end, so the test can let go of this one.
    close(input[0]);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the converter runs and its pid once it has ended. A
    // plain wait would hang the whole test run if the converter waited for input.
    const bool ended =
        eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
    // A converter that is still waiting is killed and then collected, so that no process is left
    // behind by the failing test.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Closed only after the wait: closing it sooner would end the input and let a waiting
    // converter go on, which would hide the fault the test looks for.
    close(input[1]);
    ASSERT_TRUE(ended) << "the converter waited for input";
    // The exit code has a meaning only for a process that ended by itself, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string out = readText(outName);
    EXPECT_NE(out.find("t.cod: ERROR: Error reading input file T.COD\n"), std::string::npos) << out;
    // No prompt for a key may appear either.
    EXPECT_EQ(out.find("ENTER"), std::string::npos);
    EXPECT_FALSE(fileExists(work.file("t.kdb")));
    EXPECT_FALSE(fileExists(work.file("t.oxf")));
}

// The code of a symbol-only file: sixteen bytes at 0x1230 in a HEX file that objcopy writes.
bool writeHexCompanion(WorkFolder& work, const std::string& name) {
    // objcopy places a binary file at address 0; the shift moves its sixteen bytes to 0x1230 up to
    // 0x123F, so that main at 0x1234 in the tests below lies inside the code. The result is false
    // if objcopy fails, which the callers check before they convert.
    writeText(work.file("code.bin"), "0123456789abcdef");
    RunResult r = runProgram(
        {"/usr/bin/objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", "0x1230", "code.bin", name},
        work.path);
    return r.exitCode == 0;
}

// Memory spaces as the database numbers them.
constexpr int kSfr = 3, kCode = 5, kData = 6, kXdata = 8;

// Converts the same four symbols from two formats, with the code in a HEX file beside them, and
// checks the places in the database and the types in the OXF text.
TEST_F(FerrowE2E, SymbolFilesWithTheirHexCode) {
    if (!fs::exists("/usr/bin/objcopy"))
        KIV_TOOL_MISSING() << "objcopy is missing";
    // Both builders get equal names, addresses and kinds, so one set of expectations serves both
    // formats. The last argument of symbol decides the memory space: 0 ends up as code, 6 as sfr,
    // 2 as data and 8 as xdata.
    struct {
        const char* key;
        std::string bytes;
        const char* printed;
    } cases[] = {
        {"2500AD",
         Ad2500Builder(true)
             .symbol("main", 0x1234, 0)
             .symbol("flag", 0x90, 6)
             .symbol("count", 0x40, 2)
             .symbol("buffer", 0x4000, 8)
             .end(),
         "Compiling 2500AD file PROG.SYM\n"},
        {"MICROTEK",
         MicrotekBuilder(true)
             .module("PROG")
             .symbol("main", 0x1234, 0)
             .symbol("flag", 0x90, 6)
             .symbol("count", 0x40, 2)
             .symbol("buffer", 0x4000, 8)
             .endModule()
             .end(),
         "Compiling Extended MICROTEK file PROG.SYM\n"},
    };
    for (const auto& c : cases) {
        // Each format has its own folder, so the results of the first can't pass for those of the
        // second.
        WorkFolder folder;
        writeText(folder.file("prog.sym"), c.bytes);
        // The tool wrote its extension in lower case; the converter finds it all the same.
        ASSERT_TRUE(writeHexCompanion(folder, "prog.hex"));
        RunResult r = runProgram({Program, "-c", "prog.sym", "-f", c.key}, folder.path);
        ASSERT_EQ(r.exitCode, 0) << c.key << r.out << r.err;
        EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
        // The symbol file holds no code, so the converter must report reading the second file too.
        EXPECT_NE(r.out.find("Compiling HEX file PROG.HEX\n"), std::string::npos) << r.out;
        Database d = read(folder.file("prog.kdb"));
        EXPECT_EQ(d.placed, (std::map<std::string, Placed>{{"main", {0x1234, kCode}},
                                                           {"flag", {0x90, kSfr}},
                                                           {"count", {0x40, kData}},
                                                           {"buffer", {0x4000, kXdata}}}))
            << c.key;
        EXPECT_EQ(d.code, (std::map<std::uint32_t, std::uint32_t>{{0x1230, 16}})) << c.key;
        // The types, as the OXF text between scanner and database names them.
        std::string oxf = readText(folder.file("prog.oxf"));
        // The patterns below have plain line breaks, so the carriage returns are taken out before
        // the search.
        std::erase(oxf, '\r');
        for (const char* symbol : {"name=\"main\";\naddress=code 0x1234;\ntype=void;",
                                   "name=\"flag\";\naddress=sfr 0x90;\ntype=bit;",
                                   "name=\"count\";\naddress=data 0x40;\ntype=ushort;"})
            EXPECT_NE(oxf.find(symbol), std::string::npos) << c.key << " " << symbol << "\n" << oxf;
    }
}

// A 2500AD C file brings modules and symbols, its DCF companion the line numbers and the HEX file
// the code; the database has to join all three.
TEST_F(FerrowE2E, CFileWithItsDebugControlFile) {
    if (!fs::exists("/usr/bin/objcopy"))
        KIV_TOOL_MISSING() << "objcopy is missing";
    CFileBuilder c(1);
    c.module("main.c").item({"_main", 0x1234, 0x04}).item({"_count", 0x40, 0, 0x01, 0, 2}).endModule();
    writeText(work.file("prog.sym"), c.bytes);
    // Written with an upper-case extension, while the HEX file has a lower-case one; both must be
    // found.
    writeText(work.file("prog.DCF"),
              DcfBuilder().line(4, 0x1234, 10).line(2, 0x1238, 11).line(5, 0x123E, 12).end());
    ASSERT_TRUE(writeHexCompanion(work, "prog.hex"));
    RunResult r = run({"prog.sym", "-f", "2500AD"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Compiling 2500AD C file 'PROG.SYM'\n"), std::string::npos) << r.out;
    Database d = read(work.file("prog.kdb"));
    EXPECT_EQ(d.modules, (std::set<std::string>{"main"}));
    // The names arrive without the leading underscore they have in the symbol file.
    EXPECT_EQ(d.placed, (std::map<std::string, Placed>{{"main", {0x1234, kCode}}, {"count", {0x40, kData}}}));
    EXPECT_EQ(d.lines,
              (std::set<std::pair<std::uint32_t, std::uint32_t>>{{10, 0x1234}, {11, 0x1238}, {12, 0x123E}}));
    EXPECT_EQ(d.code, (std::map<std::uint32_t, std::uint32_t>{{0x1230, 16}}));
    // In test mode the scan of the Debug Control File names each event it meets.
    r = run({"prog.sym", "-f", "2500AD", "-t"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The first arguments given to line above decide the event names: 4 prints FUNCTION_START, 2
    // SRC_LINE_START and 5 FUNCTION_END. Each event is followed by its line, with the address in
    // lower-case hex.
    EXPECT_NE(
        r.out.find("FUNCTION_START\nLine: #10 at 1234\nSRC_LINE_START\nLine: #11 at 1238\nFUNCTION_END\n"
                   "Line: #12 at 123e\n"),
        std::string::npos)
        << r.out;
}

// Without the code file there must be no database at all, not one that holds symbols alone.
TEST_F(FerrowE2E, SymbolFileWithoutHexCodeFails) {
    for (const char* key : {"2500AD", "MICROTEK"}) {
        WorkFolder folder;
        // Both keys get the same Microtek bytes, and under both the missing code file is the
        // reason expected.
        writeText(folder.file("prog.sym"), MicrotekBuilder(false).module("M").endModule().end());
        RunResult r = runProgram({Program, "-c", "prog.sym", "-f", key}, folder.path);
        EXPECT_EQ(r.exitCode, 1) << key;
        EXPECT_NE(r.out.find("Error: cannot open hex/code file"), std::string::npos) << key << r.out;
        EXPECT_FALSE(fileExists(folder.file("prog.kdb"))) << key;
    }
}

// A code record longer than any line buffer reaches the database whole, each byte where it belongs.
TEST_F(FerrowE2E, LongMufomCodeRecordReachesTheDatabaseWhole) {
    // The same 300 bytes twice: as hex digits for the input and as they should come back from the
    // database.
    std::string digits, bytes;
    for (int i = 0; i < 300; ++i) {
        // Wraps at 256: i = 36 gives 253 and i = 37 gives 4. As 7 and 256 share no factor, a value
        // returns only after 256 steps, so a lost or shifted piece would show.
        bytes += char(i * 7 + 1);
        // Room for two digits and the closing zero.
        char pair[3];
        // The cast to uint8_t keeps a byte from 0x80 up from being widened as a negative number,
        // which would print more than two digits.
        std::snprintf(pair, sizeof pair, "%02X", unsigned(std::uint8_t(bytes.back())));
        digits += pair;
    }
    writeText(work.file("prog.obj"), "MB Z8,A.\nCO01,01 FILE I1 N1 x a.c\nCO01,02 SECT 0 0 L=1000 S=400 :X\n"
                                     "NI1,04main\nASI1,1010\nASP0,1000\nLR" +
                                         digits + "\nME\n");
    RunResult r = run({"prog.obj", "-f", "MUFOM"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // One entry of 300 bytes at 0x1000, the address that the ASP0 line sets before the code
    // record.
    EXPECT_EQ(read(work.file("prog.kdb")).code, (std::map<std::uint32_t, std::uint32_t>{{0x1000, 300}}));
    // The summary above shows start and length only, so the bytes themselves are fetched through
    // KivDb.
    KivDb db;
    ASSERT_EQ(db.open(work.file("prog.kdb"), true), 0);
    std::uint32_t row[6] = {};
    // The record must not have been split, because just the first row is read below.
    ASSERT_EQ(db.getTable(MkCode)->header.nofRecords, 1u);
    db.getTable(MkCode)->get(0, row);
    // Larger than the 300 bytes expected, so a record that came back too long would show as a
    // difference.
    std::string stored(400, '\0');
    std::uint32_t length = 0;
    // The fourth value of the code row is the key under which its bytes are stored in MkCodeBytes.
    db.getTable(MkCodeBytes)->getVar(int(row[3]), stored.data(), std::uint32_t(stored.size()), &length);
    // Cuts the buffer to the length that getVar reported, or the padding would make the comparison
    // fail.
    stored.resize(length);
    EXPECT_EQ(stored, bytes);
}

// Bytes that are no MUFOM file are refused when the format is forced, as the other formats refuse them,
// and the database and OXF text of a good earlier conversion stay; in automatic detection the same
// bytes are of no format the converter knows.
TEST_F(FerrowE2E, BytesOfAnotherKindAreRefusedAsMufom) {
    writeText(work.file("prog.mufom"),
              "MB Z8,A.\nCO01,01 FILE I1 N1 x a.c\nCO01,02 SECT 0 0 L=1000 S=100 :X\n"
              "NI1,04main\nASI1,1010\nASP0,1000\nLR0102030405\nME\n");
    RunResult r = run({"prog.mufom", "-f", "mufom"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(read(work.file("prog.kdb")).symbols, (std::map<std::string, std::uint32_t>{{"main", 0x1010}}));
    // Taken after the good conversion and compared after the failing ones, which run in the same
    // folder and would write to the same names.
    const std::string kdb = readText(work.file("prog.kdb")), oxf = readText(work.file("prog.oxf"));

    const std::string random =
        readText(std::string(KIV_TEST_DATA_DIR) + "/Filverto/broken/random-8KiB-forced-mufom.bin");
    // Binary noise and readable text, so that the refusal doesn't depend on one kind of wrong
    // content.
    for (const std::string& other : {random, std::string("a text file\nwith no record of the format\n")}) {
        writeText(work.file("prog.mufom"), other);
        r = run({"prog.mufom", "-f", "mufom"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("prog.mufom: ERROR: Error reading MUFOM file PROG.MUFOM\n"), std::string::npos)
            << r.out;
        // The refusal has to come from the format itself, not from finding a valid file without
        // code.
        EXPECT_EQ(r.out.find("no code/data detected"), std::string::npos) << r.out;
        EXPECT_EQ(readText(work.file("prog.kdb")), kdb);
        EXPECT_EQ(readText(work.file("prog.oxf")), oxf);
    }
    writeText(work.file("prog.mufom"), random);
    // The same noise under two other forced formats, where just the exit code is compared.
    for (const char* key : {"cod", "plcieee695"}) {
        r = run({"prog.mufom", "-f", key});
        EXPECT_EQ(r.exitCode, 1) << key << r.out;
    }
    // Without -f the converter has to detect the format, so the message differs from that of a
    // forced one.
    r = run({"prog.mufom"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Format of input file prog.mufom not recognised\n"), std::string::npos) << r.out;
    // The detection must also not take the noise for OXF text and complain about its tables.
    EXPECT_EQ(r.err.find("Table name expected"), std::string::npos) << r.err;
    EXPECT_EQ(readText(work.file("prog.kdb")), kdb);
}

} // namespace
