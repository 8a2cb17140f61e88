// The symbol cache never hands the debugger the database of another program: Filverto and Krestovan run
// as processes of their own on programs the cross compiler builds here, and each session reads a symbol
// that only the right program has, with the value gdb reads from that program.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "CachedDemoSession.h"
#include "CapturedRun.h"
#include "DemoMacroRun.h"
#include "Eventually.h"
#include "GdbValues.h"
#include "OracleTool.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "platform/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

using Ran = CapturedRun;

class SymbolCacheE2E : public CachedDemoSession {
protected:
    // The files the cache folder holds, by name.
    std::vector<std::string> cacheFiles() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(cache))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

// A program of the given globals with their values, and a loop that uses them all.
std::string globals(const std::vector<std::pair<std::string, int>>& values, const std::string& more = {}) {
    std::string source = more;
    std::string uses;
    for (const auto& [name, value] : values) {
        source += "int " + name + " = " + std::to_string(value) + ";\n";
        uses += " + " + name;
    }
    return source + "void _start(void) { for (;;) " + values.front().first + " = 0" + uses + "; }\n";
}

// Many functions with types of their own: a program whose conversion lasts long enough to be killed.
std::string bulk() {
    std::string source;
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        source += "struct s" + n + " { int a" + n + "; short b" + n + "[3]; char c" + n + "; };\n";
        source += "int f" + n + "(struct s" + n + " *p) { int l = p->a" + n + " + " + n +
                  "; return l * p->c" + n + "; }\n";
    }
    return source;
}

TEST_F(SymbolCacheE2E, KilledConversionIsNeverTrusted) {
    const fs::path prog = dir.file("prog/prog.elf");
    build(globals({{"g1", 11}}), prog);
    ASSERT_EQ(runCaptured({(bin / "Filverto").string(), prog.string(), "-c" + cache.string(), "-q"}).exitCode,
              0);
    build(globals({{"g1", 11}, {"g5", 55}}, bulk()), prog);

    // The LOAD of the changed program: its converter is killed once it writes its database.
    std::ofstream((run / "main.mac").string()) << "onerror ignore\nLOG " << (run / "killed.log").string()
                                               << "\nLOAD " << prog.string() << "\nLOG OFF\nQUIT\n";
    platform::ChildProcess krestovan;
    ASSERT_TRUE(krestovan.start({(bin / "Krestovan").string(), "-config=demo", "-nohello", "main.mac"},
                                run.string()));
    bool killed = false;
    eventually(
        [&] {
            for (const std::string& name : cacheFiles()) {
                const std::size_t at = name.find("prog.kdb.tmp");
                if (at != 0)
                    continue;
                const pid_t converter = pid_t(std::stol(name.substr(12)));
                killed = ::kill(converter, SIGKILL) == 0;
            }
            return killed;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    ASSERT_TRUE(killed) << "the converter wrote no database";
    ASSERT_EQ(krestovan.wait(std::chrono::seconds(120)), 0);
    const std::string killedLog = readWholeFile(run / "killed.log");
    EXPECT_NE(killedLog.find("Conversion error"), std::string::npos) << killedLog;
    // The dead run's files are still there for the next one to clear.
    bool leftOver = false;
    for (const std::string& name : cacheFiles())
        leftOver =
            leftOver || name.find(".tmp") != std::string::npos || name.find(".old") != std::string::npos;
    EXPECT_TRUE(leftOver);

    const std::vector<std::string> commands = {"LOAD " + prog.string(), "? g5", "? g1"};
    const std::vector<std::string> out = session(commands);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    const std::vector<std::string> printed = gdb(prog.string(), {"g5", "g1"});
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(out[1], printed[0] + "\n");
    EXPECT_EQ(out[2], printed[1] + "\n");
    for (const std::string& name : cacheFiles()) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        EXPECT_EQ(name.find(".old"), std::string::npos) << name;
    }
    // The cache keeps the database, not the text it was made from.
    EXPECT_TRUE(fs::exists(cache / "prog.kdb"));
    EXPECT_FALSE(fs::exists(cache / "prog.oxf"));
}

TEST_F(SymbolCacheE2E, TwoConversionsAtOnceNeverShareADatabase) {
    const fs::path x = dir.file("x/prog.elf"), y = dir.file("y/prog.elf");
    build(globals({{"onlyx", 1234}}), x);
    build(globals({{"onlyy", 5678}}), y);
    // Raced a few times over, each into a cache of its own.
    for (int round = 0; round < 4; ++round) {
        fs::remove_all(cache);
        fs::create_directories(cache);
        platform::ChildProcess first, second;
        ASSERT_TRUE(first.start({(bin / "Filverto").string(), x.string(), "-c" + cache.string(), "-q"}));
        ASSERT_TRUE(second.start({(bin / "Filverto").string(), y.string(), "-c" + cache.string(), "-q"}));
        EXPECT_EQ(first.wait(std::chrono::seconds(60)), 0);
        EXPECT_EQ(second.wait(std::chrono::seconds(60)), 0);
        EXPECT_TRUE(fs::exists(cache / "prog.kdb"));
        EXPECT_TRUE(fs::exists(cache / "prog_1.kdb"));
    }
    const std::vector<std::string> commands = {"LOAD " + x.string(), "? onlyx", "? onlyy",
                                               "LOAD " + y.string(), "? onlyy"};
    const std::vector<std::string> out = session(commands);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], gdb(x.string(), {"onlyx"}).at(0) + "\n");
    EXPECT_NE(out[2].find("Unknown symbol"), std::string::npos) << out[2];
    EXPECT_EQ(out[4], gdb(y.string(), {"onlyy"}).at(0) + "\n");
    // Neither load converted again: both found the database their own run wrote.
    EXPECT_EQ(out[0].find("Warning"), std::string::npos) << out[0];
}

// Two builds of one size given one time to the nanosecond, as a copy that keeps the time gives them.
TEST_F(SymbolCacheE2E, ChangedProgramOfTheSameSizeAndTimeIsConvertedAgain) {
    const fs::path prog = dir.file("prog/prog.elf"), first = dir.file("one.elf"),
                   second = dir.file("two.elf");
    build(globals({{"stopAfter", 100000}}), first);
    build(globals({{"stopAfter", 123456}}), second);
    ASSERT_EQ(fs::file_size(first), fs::file_size(second));
    const timespec times[2] = {{1765000000, 123456789}, {1765000000, 123456789}};
    auto place = [&](const fs::path& build) {
        fs::copy_file(build, prog, fs::copy_options::overwrite_existing);
        ASSERT_EQ(::utimensat(AT_FDCWD, prog.c_str(), times, 0), 0);
    };
    fs::create_directories(prog.parent_path());
    place(first);
    std::vector<std::string> out = session({"LOAD " + prog.string(), "? stopAfter"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(out[1], gdb(first.string(), {"stopAfter"}).at(0) + "\n");
    place(second);
    out = session({"LOAD " + prog.string(), "? stopAfter"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], gdb(second.string(), {"stopAfter"}).at(0) + "\n");
}

// A cached database cut short or written over is converted again, and the load says which one it was.
TEST_F(SymbolCacheE2E, DamagedCachedDatabaseIsConvertedAgain) {
    const fs::path prog = dir.file("prog/prog.elf");
    build(globals({{"g1", 4711}}), prog);
    std::vector<std::string> out = session({"LOAD " + prog.string()});
    ASSERT_FALSE(HasFatalFailure());
    const fs::path kdb = cache / "prog.kdb";
    ASSERT_TRUE(fs::exists(kdb)) << out[0];
    for (const char* damage : {"cut", "garbled"}) {
        SCOPED_TRACE(damage);
        if (std::string(damage) == "cut") {
            fs::resize_file(kdb, fs::file_size(kdb) / 2);
        } else {
            std::fstream file(kdb, std::ios::in | std::ios::out | std::ios::binary);
            file.write("garbled!", 8);
        }
        out = session({"LOAD " + prog.string(), "? g1"});
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(
            out[0].find("Warning: symbol database " + kdb.string() + " cannot be read - converted again\n"),
            std::string::npos)
            << out[0];
        EXPECT_NE(out[0].find("KDB file " + kdb.string() + " loaded\n"), std::string::npos) << out[0];
        EXPECT_EQ(out[1], gdb(prog.string(), {"g1"}).at(0) + "\n");
    }
}

// An output that is the input itself is refused and the input stays as it was; an ELF program named as
// OXF text gets that reason, not a complaint about the command line.
TEST_F(SymbolCacheE2E, ConverterNeverWritesOverItsInput) {
    const fs::path prog = dir.file("prog/prog.elf");
    build(globals({{"g1", 1}}), prog);
    const std::string original = readWholeFile(prog);
    const std::string filverto = (bin / "Filverto").string();
    struct Conversion {
        fs::path input;
        std::vector<std::string> switches;
        fs::path overwritten;
    };
    const std::vector<Conversion> cases = {
        {prog, {"-c", "-o", prog.string()}, prog},
        {dir.file("prog/named.kdb"), {"-c"}, dir.file("prog/named.kdb")},
        {dir.file("prog/named.oxf"), {"-c"}, dir.file("prog/named.oxf")},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.input.string());
        if (c.input != prog)
            fs::copy_file(prog, c.input, fs::copy_options::overwrite_existing);
        std::vector<std::string> argv = {filverto};
        argv.insert(argv.end(), c.switches.begin(), c.switches.end());
        argv.push_back(c.input.string());
        const Ran ran = runCaptured(argv);
        EXPECT_EQ(ran.exitCode, 1) << ran.out;
        EXPECT_NE(ran.out.find("ERROR: Output file " + c.overwritten.string() + " is the input file " +
                               c.input.string() + " - nothing written\n"),
                  std::string::npos)
            << ran.out;
        EXPECT_EQ(ran.out.find("Command line syntax error"), std::string::npos) << ran.out;
        EXPECT_EQ(readWholeFile(c.input), original);
    }
    // Through the debugger as well: the ELF program named as text loads after conversion into the cache.
    const std::vector<std::string> out = session({"LOAD " + dir.file("prog/named.oxf"), "? g1"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(out[1], gdb(prog.string(), {"g1"}).at(0) + "\n");
    EXPECT_EQ(readWholeFile(dir.file("prog/named.oxf")), original);
}

// A disk that fills while the database or the text is written: the run says so and the earlier text and
// database stay. Through the cache the text passes through memory and the database fills the disk; beside
// the input ("-c" alone) the text does. Each disk is a small memory file system of a user and mount
// namespace of the run's own.
TEST_F(SymbolCacheE2E, FullDiskKeepsTheEarlierTextAndDatabase) {
    if (runCaptured({"unshare", "-rm", "true"}).exitCode != 0)
        KIV_TOOL_MISSING() << "unshare cannot make a user and mount namespace";
    const fs::path prog = dir.file("prog/prog.elf"), small = dir.file("small.elf"), big = dir.file("big.elf");
    build(globals({{"g1", 1}}), small);
    build(globals({{"g1", 1}}, bulk()), big);
    const fs::path disk = dir.file("disk"), beside = dir.file("beside");
    fs::create_directories(disk);
    fs::create_directories(beside);
    fs::create_directories(prog.parent_path());
    // Only this test's own steps run in the namespace's shell; the file names are its arguments. The
    // larger program fits the second disk, its text does not.
    const char* script = "mount -t tmpfs -o size=256k none \"$1\" || exit 9\n"
                         "mount -t tmpfs -o size=2m none \"$6\" || exit 9\n"
                         "cp \"$4\" \"$3\" && \"$2\" \"$3\" -c\"$1\" -q || exit 8\n"
                         "cp \"$4\" \"$6/prog.elf\" && \"$2\" \"$6/prog.elf\" -c -q || exit 7\n"
                         "state() { echo \"$(cksum < \"$1/prog.kdb\") $(cksum < \"$6/prog.oxf\") $(cksum < "
                         "\"$6/prog.kdb\")\"; }\n"
                         "echo \"before $(state \"$@\")\"\n"
                         "cp \"$5\" \"$3\" && \"$2\" \"$3\" -c\"$1\"\n"
                         "echo \"cache exit $?\"\n"
                         "cp \"$5\" \"$6/prog.elf\" && \"$2\" \"$6/prog.elf\" -c\n"
                         "echo \"beside exit $?\"\n"
                         "echo \"after $(state \"$@\")\"\n"
                         "ls \"$1\" \"$6\"\n";
    const Ran ran =
        runCaptured({"unshare", "-rm", "sh", "-c", script, "sh", disk.string(), (bin / "Filverto").string(),
                     prog.string(), small.string(), big.string(), beside.string()});
    ASSERT_EQ(ran.exitCode, 0) << ran.out;
    EXPECT_NE(ran.out.find("ERROR: Cannot write " + (disk / "prog.kdb").string() +
                           ": No space left on device\ncache exit 2\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find((beside / "prog.elf").string() +
                           ": ERROR: cannot write output file: No space left on device\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("beside exit 1\n"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("Binary block"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("cannot open"), std::string::npos) << ran.out;
    const std::size_t before = ran.out.find("before "), after = ran.out.find("after ");
    ASSERT_NE(before, std::string::npos) << ran.out;
    ASSERT_NE(after, std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.substr(before + 7, ran.out.find('\n', before) - before - 7),
              ran.out.substr(after + 6, ran.out.find('\n', after) - after - 6));
    // Nothing of the failed runs is left on either disk, and the cache holds no text.
    EXPECT_EQ(ran.out.find(".tmp"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find(".old"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find(disk.string() + ":\nprog.kdb\nsymcache.lock\nsymcache.txt\n"), std::string::npos)
        << ran.out;
}

// A LOAD through a cache whose lock or index cannot be used says why and converts nothing into it; a
// temporary index left as a link to another file is replaced, never written through.
TEST_F(SymbolCacheE2E, LoadSaysALockOrIndexThatCannotBeUsed) {
    const fs::path prog = dir.file("prog/prog.elf");
    build(globals({{"g1", 11}}), prog);
    const std::vector<std::string> commands = {"LOAD " + prog.string(), "? g1"};
    const std::vector<std::string> printed = gdb(prog.string(), {"g1"});
    ASSERT_EQ(printed.size(), 1u);

    fs::create_directory(cache / "symcache.lock");
    std::vector<std::string> out = session(commands);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find("ERROR: " + prog.string() + " - SymCache ERROR: Cannot lock the symbol cache: " +
                          (cache / "symcache.lock").string() + ": a folder, not a file\n"),
              std::string::npos)
        << out[0];
    EXPECT_EQ(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(cacheFiles(), std::vector<std::string>{"symcache.lock"});
    fs::remove(cache / "symcache.lock");

    fs::create_directory(cache / "symcache.txt");
    out = session(commands);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find("SymCache ERROR: Cannot read the index " + (cache / "symcache.txt").string() +
                          ": a folder, not a file\n"),
              std::string::npos)
        << out[0];
    EXPECT_EQ(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_TRUE(fs::is_directory(cache / "symcache.txt"));
    EXPECT_FALSE(fs::exists(cache / "prog.kdb"));
    fs::remove(cache / "symcache.txt");

    const fs::path precious = dir.file("precious.txt");
    std::ofstream(precious.string()) << "precious";
    fs::create_symlink(precious, cache / "symcache.new");
    out = session(commands);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], printed[0] + "\n");
    EXPECT_EQ(readWholeFile(precious), "precious");
    EXPECT_FALSE(fs::is_symlink(cache / "symcache.new"));
    EXPECT_NE(readWholeFile(cache / "symcache.txt").find("SymFile  =" + prog.string() + "\n"),
              std::string::npos);
}

// Two programs whose names differ in case only are two programs: converted beside themselves each has
// its own database under its own name, and in the cache each loads its own symbols.
TEST_F(SymbolCacheE2E, NamesThatDifferInCaseOnlyAreTwoPrograms) {
    const fs::path lower = dir.file("case/a.elf"), upper = dir.file("case/A.elf");
    build(globals({{"onlylower", 11}}), lower);
    build(globals({{"onlyupper", 22}}), upper);
    const std::string filverto = (bin / "Filverto").string();
    for (const fs::path& prog : {lower, upper}) {
        const Ran ran = runCaptured({filverto, "-c", prog.string()});
        EXPECT_EQ(ran.exitCode, 0) << ran.out;
        const fs::path kdb = fs::path(prog).replace_extension(".kdb");
        EXPECT_NE(ran.out.find("Saving " + kdb.string() + "...\n"), std::string::npos) << ran.out;
        EXPECT_TRUE(fs::exists(kdb)) << kdb;
        EXPECT_TRUE(fs::exists(fs::path(prog).replace_extension(".oxf")));
    }
    EXPECT_NE(readWholeFile(dir.file("case/a.kdb")), readWholeFile(dir.file("case/A.kdb")));

    const std::vector<std::string> commands = {
        "LOAD " + lower.string(), "? onlylower", "LOAD " + upper.string(), "? onlyupper", "? onlylower",
        "LOAD " + lower.string(), "? onlylower"};
    const std::vector<std::string> out = session(commands);
    ASSERT_FALSE(HasFatalFailure());
    const std::string lowerValue = gdb(lower.string(), {"onlylower"}).at(0) + "\n";
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], lowerValue);
    EXPECT_NE(out[2].find(" loaded\n"), std::string::npos) << out[2];
    EXPECT_EQ(out[3], gdb(upper.string(), {"onlyupper"}).at(0) + "\n");
    EXPECT_NE(out[4].find("Unknown symbol"), std::string::npos) << out[4];
    EXPECT_EQ(out[6], lowerValue);
    std::vector<std::string> files = cacheFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"A_1.kdb", "a.kdb", "symcache.lock", "symcache.txt"}));
}

// The identity of a file (its device and inode): a conversion makes a new one.
std::pair<dev_t, ino_t> fileIdentity(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino};
}

// A program converted by hand by its name in its own folder is kept by its whole path: prog.elf of X/ and
// of Y/ get a database each, and each LOAD of the whole path finds its program's database current.
TEST_F(SymbolCacheE2E, ProgramsConvertedByHandInTwoFoldersKeepADatabaseEach) {
    const fs::path x = dir.file("X/prog.elf"), y = dir.file("Y/prog.elf");
    build(globals({{"onlyx", 1234}}), x);
    build(globals({{"onlyy", 5678}}), y);
    const std::string filverto = (bin / "Filverto").string();
    for (const fs::path& prog : {x, y}) {
        const Ran ran =
            runCaptured({filverto, "prog.elf", "-c" + cache.string(), "-q"}, prog.parent_path().string());
        EXPECT_EQ(ran.exitCode, 0) << ran.out;
    }
    const std::string index = readWholeFile(cache / "symcache.txt");
    EXPECT_NE(index.find("SymFile  =" + fs::canonical(x).string() + "\n  Cache  =prog\n"), std::string::npos)
        << index;
    EXPECT_NE(index.find("SymFile  =" + fs::canonical(y).string() + "\n  Cache  =prog_1\n"),
              std::string::npos)
        << index;
    const auto first = fileIdentity(cache / "prog.kdb"), second = fileIdentity(cache / "prog_1.kdb");
    ASSERT_NE(first.second, 0u);
    ASSERT_NE(second.second, 0u);

    const std::vector<std::string> out = session({"LOAD " + fs::canonical(x).string(), "? onlyx", "? onlyy",
                                                  "LOAD " + fs::canonical(y).string(), "? onlyy"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find("KDB file " + (cache / "prog.kdb").string() + " loaded\n"), std::string::npos)
        << out[0];
    EXPECT_EQ(out[1], gdb(x.string(), {"onlyx"}).at(0) + "\n");
    EXPECT_NE(out[2].find("Unknown symbol"), std::string::npos) << out[2];
    EXPECT_NE(out[3].find("KDB file " + (cache / "prog_1.kdb").string() + " loaded\n"), std::string::npos)
        << out[3];
    EXPECT_EQ(out[4], gdb(y.string(), {"onlyy"}).at(0) + "\n");
    // Neither load converted again: each found the database its run by hand wrote.
    EXPECT_EQ(fileIdentity(cache / "prog.kdb"), first);
    EXPECT_EQ(fileIdentity(cache / "prog_1.kdb"), second);
}

// A program whose name holds a line end keeps one entry and one database however often it is converted,
// and the index still reads whole for the debugger; a name of 254 characters, as long as a file system
// takes, is cached and found current again.
TEST_F(SymbolCacheE2E, NamesWithLineEndsAndLongNamesAreCached) {
    const fs::path odd = dir.file("odd/pro\ng.elf");
    const fs::path longName = dir.file("long/" + std::string(250, 'p') + ".elf");
    build(globals({{"g1", 31}}), odd);
    build(globals({{"g2", 42}}), longName);
    const std::string filverto = (bin / "Filverto").string();
    for (int round = 0; round < 2; ++round)
        for (const fs::path& prog : {odd, longName}) {
            const Ran ran = runCaptured({filverto, prog.string(), "-c" + cache.string(), "-q"});
            EXPECT_EQ(ran.exitCode, 0) << ran.out;
        }
    std::vector<std::string> files = cacheFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{std::string(250, 'p') + ".kdb", "pro_g.kdb", "symcache.lock",
                                               "symcache.txt"}));
    const std::string index = readWholeFile(cache / "symcache.txt");
    std::size_t entries = 0;
    for (std::size_t at = index.find("SymFile"); at != std::string::npos; at = index.find("SymFile", at + 1))
        ++entries;
    EXPECT_EQ(entries, 2u) << index;

    // The debugger reads the index whole: the long name is found current, the other one listed once.
    const auto before = fileIdentity(cache / (std::string(250, 'p') + ".kdb"));
    const std::vector<std::string> out =
        session({"LOAD " + longName.string(), "? g2", "SYM CACHE", "LOAD " + longName.string()});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[1], gdb(longName.string(), {"g2"}).at(0) + "\n");
    EXPECT_NE(out[2].find("SymFile  =" + dir.file("odd/pro?g.elf") + "\n  FName  ="), std::string::npos)
        << out[2];
    EXPECT_NE(out[2].find("(2 entries)"), std::string::npos) << out[2];
    EXPECT_NE(out[3].find(" loaded\n"), std::string::npos) << out[3];
    EXPECT_EQ(fileIdentity(cache / (std::string(250, 'p') + ".kdb")), before);
    for (const std::string& name : cacheFiles())
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// A cache folder the debugger may only read (a read-only file system) still serves the databases it holds
// that are current; a program it would have to convert into it is refused with the reason. The folder
// is made read-only in a user and mount namespace of the session's own.
TEST_F(SymbolCacheE2E, ReadOnlyCacheServesItsCurrentDatabases) {
    if (runCaptured({"unshare", "-rm", "true"}).exitCode != 0)
        KIV_TOOL_MISSING() << "unshare cannot make a user and mount namespace";
    const fs::path prog = dir.file("prog/prog.elf"), other = dir.file("other/other.elf");
    build(globals({{"g1", 17}}), prog);
    build(globals({{"g3", 19}}), other);
    std::vector<std::string> out = session({"LOAD " + prog.string()});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    const std::vector<std::string> before = cacheFiles();

    const std::vector<std::string> commands = {"LOAD " + prog.string(), "? g1", "LOAD " + other.string()};
    std::ofstream((run / "main.mac").string()) << sessionMacro(commands);
    const char* script = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 9\n"
                         "cd \"$2\" && exec \"$3\" -config=demo -nohello main.mac\n";
    const Ran ran = runCaptured({"unshare", "-rm", "sh", "-c", script, "sh", cache.string(), run.string(),
                                 (bin / "Krestovan").string()});
    ASSERT_EQ(ran.exitCode, 0) << ran.out;
    out = sessionOutputsOf(commands);
    EXPECT_NE(out[0].find("KDB file " + (cache / "prog.kdb").string() + " loaded\n"), std::string::npos)
        << out[0];
    EXPECT_EQ(out[1], gdb(prog.string(), {"g1"}).at(0) + "\n");
    EXPECT_NE(out[2].find("ERROR: " + other.string() + " - SymCache ERROR: Cannot lock the symbol cache: " +
                          (cache / "symcache.lock").string() + ": Read-only file system\n"),
              std::string::npos)
        << out[2];
    EXPECT_EQ(out[2].find(" loaded\n"), std::string::npos) << out[2];
    EXPECT_EQ(cacheFiles(), before);
}

// A program whose code starts at address 0 keeps its debugging information; a unit that nothing placed
// (a partial link leaves every unit at 0) is left out with a word in the load.
TEST_F(SymbolCacheE2E, ProgramAtAddressZeroKeepsItsUnits) {
    const fs::path zero = dir.file("zero/prog.elf"), part = dir.file("part/part.elf");
    build("int plain=7;\nstruct big{int a,b,c;} bigs={1,2,3};\nvoid _start(void){for(;;)plain+=bigs.a;}\n",
          zero, {"-Wl,-Ttext=0x0"});
    build("int g=3;\nvoid _start(void){for(;;)g+=1;}\n", part, {"-r"});
    const std::vector<std::string> commands = {"LOAD " + zero.string(), "? plain", "? bigs.b",
                                               "SYM INFO bigs", "LOAD " + part.string()};
    const std::vector<std::string> out = session(commands);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    EXPECT_EQ(out[0].find("Warning"), std::string::npos) << out[0];
    const std::vector<std::string> printed = gdb(zero.string(), {"plain", "bigs.b"});
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(out[1], printed[0] + "\n");
    EXPECT_EQ(out[2], printed[1] + "\n");
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", nmSymbolAddress(zero.string(), "bigs"));
    EXPECT_EQ(out[3], "type = struct big\nsize = 96 bits 12 bytes\naddr = " + std::string(address) + "\n");
    const std::string dropped = "Warning: unit \"" + (fs::path(dir.path()) / "part1.c").string() +
                                "\" not read: its code lies at address 0, where the program places nothing "
                                "(a partially linked or discarded unit)\n";
    EXPECT_NE(out[4].find(dropped), std::string::npos) << out[4];
}

// A packed structure's bit field whose bits start in the byte before any 4-byte unit that would end
// behind it: the debugger reads fields within 4 bytes, so this one reads no value, not a wrong one, and
// the load says why. Its neighbour reads gdb's value.
TEST_F(SymbolCacheE2E, PackedBitFieldBeyondFourBytesReadsNoWrongValue) {
    const fs::path prog = dir.file("packed/prog.elf");
    build("#pragma pack(push,1)\nstruct S1 { unsigned f0 : 20; signed f1 : 31; };\n#pragma pack(pop)\n"
          "struct S1 s = { 0x12345, -2 };\nvoid _start(void) { for (;;) s.f0++; }\n",
          prog);
    const std::vector<std::string> out = session({"LOAD " + prog.string(), "? s.f0", "? s.f1"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(
        out[0].find("Warning: bit field \"f1\" of 31 bits spans 5 bytes from its first byte - the debugger "
                    "shows no value for it\n"),
        std::string::npos)
        << out[0];
    EXPECT_NE(out[0].find(" loaded\n"), std::string::npos) << out[0];
    const std::vector<std::string> printed = gdb(prog.string(), {"s.f0", "s.f1"});
    const std::vector<std::string> hex = gdb(prog.string(), {"s.f0"}, "print/x");
    ASSERT_EQ(printed.size(), 2u);
    ASSERT_EQ(hex.size(), 1u);
    ASSERT_FALSE(out[1].empty());
    expectSameValue(out[1].substr(0, out[1].size() - 1), printed[0], hex[0]);
    EXPECT_EQ(printed[1], "-2");
    EXPECT_EQ(out[2], "Cannot get value\nERROR: Command execution failed!\n");
}

} // namespace
