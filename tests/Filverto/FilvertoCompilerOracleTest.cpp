// The converter program with the real ELF/DWARF scanner library on programs that arm-none-eabi-gcc
// compiles at test time, the way a user meets them.

#include "FilvertoTestSupport.h"
#include "OracleTool.h"
#include "ScopedEnvironment.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const Source = "int counter;\n"
                           "static int twice(int v) { return 2 * v; }\n"
                           "void _start(void) { for (;;) counter = twice(counter); }\n";

// The names in the folder, sorted.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FilvertoCompilerOracle : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(KIV_BIN_DIR) + "/Dwarvik.so") ||
            !fs::exists("/usr/bin/arm-none-eabi-gcc"))
            KIV_TOOL_MISSING() << "the scanner library or arm-none-eabi-gcc is missing";
    }

    // Compiles the source in the folder into prog.elf with the given debugging switches.
    std::string compile(const std::string& folder, const std::vector<std::string>& debug) {
        fs::create_directories(folder);
        writeText(folder + "/prog.c", Source);
        std::vector<std::string> argv = {"/usr/bin/arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-O0"};
        argv.insert(argv.end(), debug.begin(), debug.end());
        argv.insert(argv.end(), {"-o", "prog.elf", "prog.c"});
        RunResult r = runProgram(argv, folder);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return folder + "/prog.elf";
    }

    RunResult convert(const std::vector<std::string>& args, const std::string& folder) {
        std::vector<std::string> argv = {std::string(KIV_BIN_DIR) + "/Filverto"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder);
    }

    WorkFolder work;
};

// Any byte a user may put into a folder name reaches the database through the OXF text.
TEST_F(FilvertoCompilerOracle, ProgramInAFolderWithAControlByteConverts) {
    const std::string folder = work.file("odd\x1b[1mname");
    compile(folder, {"-gdwarf-2", "-gstrict-dwarf"});
    RunResult r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Error scanning"), std::string::npos) << r.out;
    EXPECT_TRUE(fileExists(folder + "/prog.kdb"));
    EXPECT_NE(readText(folder + "/prog.oxf").find("odd\\x1b[1mname"), std::string::npos);
}

// A program with more records than a database holds (the limit lowered for the test) is refused with
// its size and the limit, read while the scanner writes it as a large program is; the earlier database
// stays.
TEST_F(FilvertoCompilerOracle, ProgramTooLargeForADatabaseIsRefused) {
    const std::string folder = work.file("large");
    const std::string elf = compile(folder, {"-gdwarf-2", "-gstrict-dwarf"});
    ASSERT_EQ(convert({"-c", "prog.elf"}, folder).exitCode, 0);
    const std::string earlier = readText(folder + "/prog.kdb");
    const ScopedEnvironment limit("FILVERTO_RECORD_LIMIT", "4");
    RunResult r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 1);
    const std::string said = "ERROR: prog.elf (" + std::to_string(fs::file_size(elf)) +
                             " bytes) does not fit a symbol database: its ";
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" take more than 4 records, the most a symbol database holds in one table\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("check file name"), std::string::npos) << r.out;
    EXPECT_TRUE(readText(folder + "/prog.kdb") == earlier);
}

// Units the scanner cannot read are named on the console with the way out; the run still succeeds.
TEST_F(FilvertoCompilerOracle, UnitsOfALaterDwarfVersionAreNamedOnTheConsole) {
    struct Case {
        const char* version;
        const char* unit;
    };
    for (const Case& c : {Case{"-gdwarf-4", "unit \"prog.c\" (DWARF 4) not read"},
                          Case{"-gdwarf-5", "unit at 0x0 (DWARF 5) not read"}}) {
        const std::string folder = work.file(std::string("v") + c.version);
        compile(folder, {c.version});
        RunResult r = convert({"-c", "prog.elf"}, folder);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("Warning: " + std::string(c.unit)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("compile with -gdwarf-2\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Warning: 1 of 1 compilation units not read"), std::string::npos) << r.out;
    }
    const std::string folder = work.file("v2");
    compile(folder, {"-gdwarf-2"});
    RunResult r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
}

// A conversion that fails leaves no partial OXF file under the output name, nor anything beside it.
TEST_F(FilvertoCompilerOracle, DamagedProgramLeavesNoPartialFiles) {
    const std::string folder = work.file("damaged");
    const std::string elf = compile(folder, {"-gdwarf-2"});
    fs::resize_file(elf, 200);
    RunResult r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("prog.elf: ERROR: damaged ELF file"), std::string::npos) << r.out;
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"prog.c", "prog.elf"}));
}

// A new build's text replaces the earlier one's (which is moved aside while the new one is written), and
// a run that fails gives the earlier text its name back; neither leaves a file beside them.
TEST_F(FilvertoCompilerOracle, ConvertingAgainReplacesTheTextOrKeepsItWhenTheRunFails) {
    const std::string folder = work.file("again");
    const std::string elf = compile(folder, {"-gdwarf-2"});
    ASSERT_EQ(convert({"-c", "prog.elf"}, folder).exitCode, 0);
    const std::string first = readText(folder + "/prog.oxf");
    writeText(folder + "/prog.c", std::string(Source) + "int addedInTheSecondBuild;\n");
    ASSERT_EQ(runProgram({"/usr/bin/arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-O0", "-gdwarf-2", "-o",
                          "prog.elf", "prog.c"},
                         folder)
                  .exitCode,
              0);
    RunResult r = convert({"-c", "prog.elf"}, folder);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string second = readText(folder + "/prog.oxf"), kdb = readText(folder + "/prog.kdb");
    EXPECT_EQ(first.find("addedInTheSecondBuild"), std::string::npos);
    EXPECT_NE(second.find("addedInTheSecondBuild"), std::string::npos);
    const std::vector<std::string> outputs = {"prog.c", "prog.elf", "prog.kdb", "prog.oxf"};
    EXPECT_EQ(filesIn(folder), outputs);

    fs::resize_file(elf, 200);
    r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(readText(folder + "/prog.oxf"), second);
    EXPECT_EQ(readText(folder + "/prog.kdb"), kdb);
    EXPECT_EQ(filesIn(folder), outputs);
}

// An ELF file whose sections all lie outside it: the scanner's notes reach the console, the run fails
// because damage took the debugging information whole, and the good database and OXF text of the program
// stay as they were.
TEST_F(FilvertoCompilerOracle, ProgramWhoseSectionsLieOutsideTheFileKeepsTheGoodOutput) {
    const std::string folder = work.file("outside");
    const std::string elf = compile(folder, {"-gdwarf-2"});
    RunResult r = convert({"-c", "prog.elf"}, folder);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string kdb = readText(folder + "/prog.kdb"), oxf = readText(folder + "/prog.oxf");
    fs::copy_file(std::string(KIV_TEST_DATA_DIR) + "/Filverto/broken/elf-all-section-sizes-0xFFFFFFF0.elf",
                  elf, fs::copy_options::overwrite_existing);
    r = convert({"-c", "prog.elf"}, folder);
    EXPECT_EQ(r.exitCode, 1);
    for (const char* line :
         {"Warning: section .debug_info lies outside the file - ignored\n",
          "Warning: code of section .text lies outside the file - not written\n",
          "Warning: section .symtab lies outside the file - no symbols read\n",
          "prog.elf: ERROR: damaged ELF file: none of its debugging information can be read\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("Saving"), std::string::npos) << r.out;
    EXPECT_EQ(readText(folder + "/prog.kdb"), kdb);
    EXPECT_EQ(readText(folder + "/prog.oxf"), oxf);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"prog.c", "prog.elf", "prog.kdb", "prog.oxf"}));
}

std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void putLe(std::string& bytes, std::size_t at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Where the header of the named section stands in a little-endian 32-bit ELF file.
std::size_t sectionHeader(const std::string& elf, const std::string& name) {
    const std::uint32_t shoff = le(elf, 32, 4), size = le(elf, 46, 2), count = le(elf, 48, 2);
    const std::uint32_t names = le(elf, shoff + size * le(elf, 50, 2) + 16, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = shoff + size * i;
        if (elf.compare(names + le(elf, at, 4), name.size() + 1, name.c_str(), name.size() + 1) == 0)
            return at;
    }
    ADD_FAILURE() << "no section " << name;
    return 0;
}

// Damage that takes a whole part of a program (its symbol table, its section names, all its debugging
// information) is said on the console, and the run fails with its reason: the database and OXF text of
// the program as it was before stay as they were, instead of being replaced by ones that hold less.
TEST_F(FilvertoCompilerOracle, DamageThatTakesAWholePartFailsAndKeepsTheGoodOutput) {
    const std::string folder = work.file("whole");
    const std::string elf = compile(folder, {"-gdwarf-2", "-gstrict-dwarf"});
    const std::string good = readText(elf);
    RunResult r = convert({"-c", "prog.elf"}, folder);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    const std::string kdb = readText(folder + "/prog.kdb"), oxf = readText(folder + "/prog.oxf");
    const std::string names = std::to_string(le(good, 50, 2));
    const std::string symbols = "damaged ELF file: its symbol table cannot be read";
    const std::string sectionNames = "damaged ELF file: its section names cannot be read";
    const std::string debugging = "damaged ELF file: none of its debugging information can be read";
    struct Case {
        std::string what, warning, error;
    };
    const Case cases[] = {
        {".debug_abbrev filled with 0xFF",
         "Warning: unit at 0x0 not read: its abbreviation is missing from .debug_abbrev (damaged file)\n",
         debugging},
        {".debug_info of size 0", "Warning: section .debug_info is empty\n", debugging},
        {"e_shstrndx 99",
         "Warning: the section-name table (section 99) does not exist - section names ignored\n",
         sectionNames},
        {"section-name table outside the file",
         "Warning: the section-name table (section " + names +
             ") lies outside the file - section names ignored\n",
         sectionNames},
        {".symtab of size 0x7FFFFFF0", "Warning: section .symtab lies outside the file - no symbols read\n",
         symbols},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.what == ".debug_abbrev filled with 0xFF") {
            const std::size_t at = sectionHeader(bytes, ".debug_abbrev");
            bytes.replace(le(bytes, at + 16, 4), le(bytes, at + 20, 4), le(bytes, at + 20, 4), '\xFF');
        } else if (c.what == ".debug_info of size 0") {
            putLe(bytes, sectionHeader(bytes, ".debug_info") + 20, 4, 0);
        } else if (c.what == "e_shstrndx 99") {
            putLe(bytes, 50, 2, 99);
        } else if (c.what == "section-name table outside the file") {
            putLe(bytes, sectionHeader(bytes, ".shstrtab") + 16, 4,
                  static_cast<std::uint32_t>(bytes.size()) + 0x1000);
        } else {
            putLe(bytes, sectionHeader(bytes, ".symtab") + 20, 4, 0x7FFFFFF0);
        }
        writeText(elf, bytes);
        r = convert({"-c", "prog.elf"}, folder);
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find("prog.elf: ERROR: " + c.error + "\n"), std::string::npos)
            << c.what << ": " << r.out;
        EXPECT_EQ(r.out.find("Saving"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_TRUE(readText(folder + "/prog.kdb") == kdb) << c.what;
        EXPECT_TRUE(readText(folder + "/prog.oxf") == oxf) << c.what;
        EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"prog.c", "prog.elf", "prog.kdb", "prog.oxf"}))
            << c.what;
    }
}

// The CPUs as a taskset list: the first this test may run on, and all of them (the online CPUs when the
// test itself was given only one).
std::pair<std::string, std::string> oneAndSeveralCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::string one, several;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
            if (one.empty())
                one = std::to_string(cpu);
            several += (several.empty() ? "" : ",") + std::to_string(cpu);
        }
    if (CPU_COUNT(&set) < 2)
        several = "0-" + std::to_string(std::max(2u, std::thread::hardware_concurrency()) - 1);
    return {one, several};
}

// One function of a unit with its own types; @ stands for the unit and function numbers. Every unit
// also has the same basic types and a static of the same name.
const char* const Unit = "enum e@ { A@, B@ };\n"
                         "struct s@ { int a; short b : 3; char name[4]; enum e@ kind; struct s@ *next; };\n"
                         "struct s@ g@;\n"
                         "static unsigned short counter;\n"
                         "int f@(struct s@ *p, int x) {\n"
                         "    unsigned short z = (unsigned short)x;\n"
                         "    counter += z;\n"
                         "    if (p && p->a > x)\n"
                         "        x += p->b;\n"
                         "    g@.a += x;\n"
                         "    return x + (p ? (int)p->kind : 0);\n"
                         "}\n";

// The converter finishes the database on as many threads as it has cores; a program of several units
// converted on one core and on several gives the same OXF text and the same database, byte for byte.
TEST_F(FilvertoCompilerOracle, OneCoreAndSeveralWriteTheSameBytes) {
    ASSERT_TRUE(fs::exists("/usr/bin/taskset"));
    const std::string folder = work.file("units");
    fs::create_directories(folder);
    std::vector<std::string> argv = {"/usr/bin/arm-none-eabi-gcc",
                                     "-mthumb",
                                     "-nostdlib",
                                     "-O1",
                                     "-gdwarf-2",
                                     "-gstrict-dwarf",
                                     "-o",
                                     "prog.elf"};
    std::string start = "void _start(void) {\n";
    for (int unit = 0; unit < 4; ++unit) {
        std::string text;
        for (int f = 0; f < 40; ++f) {
            const std::string n = std::to_string(unit) + "_" + std::to_string(f);
            std::string unitText = Unit;
            for (std::size_t at = unitText.find('@'); at != std::string::npos; at = unitText.find('@', at))
                unitText.replace(at, 1, n);
            text += unitText;
            start += "    f" + n + "(0, " + std::to_string(f) + ");\n";
            start = "int f" + n + "(void*, int);\n" + start;
        }
        const std::string name = "u" + std::to_string(unit) + ".c";
        writeText(folder + "/" + name, text);
        argv.push_back(name);
    }
    writeText(folder + "/start.c", start + "    for (;;) {}\n}\n");
    argv.push_back("start.c");
    RunResult built = runProgram(argv, folder);
    ASSERT_EQ(built.exitCode, 0) << built.err;

    // The scanner reads units side by side from a size on that a test's program does not reach.
    const ScopedEnvironment anySize("DWARVIK_SIDE_BY_SIDE_FROM", "0");
    const auto [one, several] = oneAndSeveralCpus();
    std::string oxf, kdb;
    for (const std::string& cpus : {one, several}) {
        RunResult r = runProgram(
            {"/usr/bin/taskset", "-c", cpus, std::string(KIV_BIN_DIR) + "/Filverto", "-c", "prog.elf"},
            folder);
        ASSERT_EQ(r.exitCode, 0) << cpus << ": " << r.out << r.err;
        if (cpus == one) {
            oxf = readText(folder + "/prog.oxf");
            kdb = readText(folder + "/prog.kdb");
            ASSERT_GT(kdb.size(), 100000u);
            continue;
        }
        EXPECT_TRUE(readText(folder + "/prog.oxf") == oxf) << "OXF text on CPUs " << cpus;
        EXPECT_TRUE(readText(folder + "/prog.kdb") == kdb) << "database on CPUs " << cpus;
    }
}

// Units sharing a header, so that each names the same Source paths and has the same nameless types.
const char* const SharedHeader =
    "typedef struct { int x; short y; } pair_t;\n"
    "typedef enum { RED, GREEN } colour_t;\n"
    "struct holder { struct { int inner; } part; union { int i; char c; } u; };\n"
    "static inline int twice(int v) { return 2 * v; }\n";
const char* const SharedUnit =
    "#include \"shared.h\"\n"
    "pair_t pair@;\n"
    "struct holder holder@;\n"
    "int use@(colour_t c, pair_t *p) { return twice(p->x) + (int)c + holder@.part.inner; }\n";
// Compiled twice: with its code, then (a second unit of the same name without an end address, which
// the scanner takes as a continuation of the first) with data only.
const char* const SameUnit = "#include \"shared.h\"\n"
                             "#ifdef WITH_CODE\n"
                             "int same_code(int v) { return twice(v); }\n"
                             "#else\n"
                             "pair_t same_data = {1, 2};\n"
                             "#endif\n";

// The scanner reads the units of a program side by side when it has several cores; its OXF text (and
// so the database and the console) is the same bytes as when it reads them one after another: across
// units sharing a header (Source records written once), nameless types (generated names numbered
// across units), a unit continuing the one before, and units it cannot read (a later DWARF version,
// or forms DWARF 2 does not know, with a warning in the text).
TEST_F(FilvertoCompilerOracle, UnitsReadSideBySideWriteTheSameBytesAsOneAfterAnother) {
    ASSERT_TRUE(fs::exists("/usr/bin/taskset"));
    struct Compiled {
        std::string source, object;
        std::vector<std::string> flags;
    };
    const std::vector<std::string> dwarf2 = {"-gdwarf-2", "-gstrict-dwarf"};
    for (const char* optimisation : {"-O0", "-O2"}) {
        const std::string folder = work.file(std::string("side") + optimisation);
        fs::create_directories(folder);
        writeText(folder + "/shared.h", SharedHeader);
        std::vector<Compiled> units;
        for (int n = 0; n < 6; ++n) {
            std::string text = SharedUnit;
            for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
                text.replace(at, 1, std::to_string(n));
            const std::string name = "s" + std::to_string(n) + ".c";
            writeText(folder + "/" + name, text);
            std::vector<std::string> flags = dwarf2;
            if (n == 2)
                flags = {"-gdwarf-4"};
            else if (n == 4)
                flags = {"-gdwarf-5"};
            units.push_back({name, "s" + std::to_string(n) + ".o", flags});
            if (n == 1) {
                writeText(folder + "/same.c", SameUnit);
                std::vector<std::string> code = dwarf2;
                code.push_back("-DWITH_CODE");
                units.push_back({"same.c", "same1.o", code});
                units.push_back({"same.c", "same2.o", dwarf2});
            }
        }
        writeText(folder + "/start.c", "int use0(int, void*);\nvoid _start(void) { for (;;) use0(0, 0); }\n");
        units.push_back({"start.c", "start.o", dwarf2});
        std::vector<std::string> link = {"/usr/bin/arm-none-eabi-gcc", "-mthumb", "-nostdlib", "-o",
                                         "prog.elf"};
        for (const Compiled& unit : units) {
            std::vector<std::string> argv = {"/usr/bin/arm-none-eabi-gcc", "-mthumb", optimisation, "-c"};
            argv.insert(argv.end(), unit.flags.begin(), unit.flags.end());
            argv.insert(argv.end(), {"-o", unit.object, unit.source});
            RunResult built = runProgram(argv, folder);
            ASSERT_EQ(built.exitCode, 0) << unit.source << ": " << built.err;
            link.push_back(unit.object);
        }
        RunResult linked = runProgram(link, folder);
        ASSERT_EQ(linked.exitCode, 0) << linked.err;

        const ScopedEnvironment anySize("DWARVIK_SIDE_BY_SIDE_FROM", "0");
        const auto [one, several] = oneAndSeveralCpus();
        std::string oxf, kdb, console;
        for (const std::string& cpus : {one, several, one, several}) {
            RunResult r = runProgram(
                {"/usr/bin/taskset", "-c", cpus, std::string(KIV_BIN_DIR) + "/Filverto", "-c", "prog.elf"},
                folder);
            ASSERT_EQ(r.exitCode, 0) << cpus << ": " << r.out << r.err;
            if (oxf.empty()) {
                oxf = readText(folder + "/prog.oxf");
                kdb = readText(folder + "/prog.kdb");
                console = r.out;
                continue;
            }
            EXPECT_TRUE(readText(folder + "/prog.oxf") == oxf)
                << optimisation << ": OXF text on CPUs " << cpus;
            EXPECT_TRUE(readText(folder + "/prog.kdb") == kdb)
                << optimisation << ": database on CPUs " << cpus;
            EXPECT_EQ(r.out, console) << optimisation << ": console on CPUs " << cpus;
        }
        // Where no thread can start (each would take a stack larger than the machine's memory), the
        // conversion goes on with the threads it has, the caller's alone, to the same bytes.
        RunResult alone = runProgram({std::string(KIV_BIN_DIR) + "/Filverto", "-c", "prog.elf"}, folder,
                                     {{RLIMIT_STACK, 1ull << 62}});
        ASSERT_EQ(alone.exitCode, 0) << alone.out << alone.err;
        EXPECT_TRUE(readText(folder + "/prog.oxf") == oxf) << optimisation << ": OXF text without threads";
        EXPECT_TRUE(readText(folder + "/prog.kdb") == kdb) << optimisation << ": database without threads";
        EXPECT_EQ(alone.out, console) << optimisation << ": console without threads";

        // What the program holds did reach the text: otherwise the comparison above would prove little.
        auto count = [&](const std::string& part) {
            std::size_t n = 0;
            for (std::size_t at = oxf.find(part); at != std::string::npos; at = oxf.find(part, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("shared.h\";\r\n"), 1u) << optimisation << ": one Source record for the header";
        EXPECT_EQ(count("name=\"same\";"), 1u) << optimisation << ": the data-only unit continues its module";
        EXPECT_GE(count("name=\".8f\";"), 1u) << optimisation << ": nameless types numbered across units";
        EXPECT_NE(oxf.find("// **** Unknown attribute form="), std::string::npos) << optimisation;
        EXPECT_NE(console.find("Warning: unit \"s2.c\" (DWARF 4) not read"), std::string::npos) << console;
        EXPECT_NE(console.find("(DWARF 5) not read"), std::string::npos) << console;
        EXPECT_NE(console.find("Warning: 2 of 9 compilation units not read"), std::string::npos) << console;
    }
}

} // namespace
