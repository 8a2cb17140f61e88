// TASKING IEEE-695 files through the converter program and its IEEE-695 scanner library, as a user runs
// them: with the format key or found by the library's own check.

#include "../scanners/TaskingBuilder.h"

#include "FilvertoTestSupport.h"
#include "KdbContents.h"
#include "KivDb/KivDbContent.h"
#include "OracleTool.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace kdb;

const std::string HalvscanProgram = std::string(KIV_BIN_DIR) + "/Filverto";

// A program with two public names and eight bytes of code in two pieces at 0x80000000.
std::string program(const std::string& processor) {
    Ieee695Builder segments;
    segments.ST(1, "ASP", "code").AS('L', {1, 0x80000000}).AS('S', {1, 8});
    Ieee695Builder external;
    publicName(external, 32, "_main", 0x80000000, 19, 2);
    publicName(external, 33, "_counter", 0xD0000010, 19, 1);
    Ieee695Builder data;
    data.SB(1).LD("\x01\x02\x03\x04").LD("\x05\x06\x07\x08");
    Ieee695Builder trailer;
    trailer.ASG(0x80000000);
    return taskingModule(processor,
                         {"", "", segments.str(), external.str(), "", data.str(), trailer.str(), ""});
}

class HalvscanE2E : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(std::string(KIV_BIN_DIR) + "/Halvscan.so"))
            KIV_TOOL_MISSING() << "the IEEE-695 scanner library is not built";
    }
    // Without a cache ("-c" alone), so that the files land beside the input.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {HalvscanProgram, "-c"});
        return runProgram(args, work.path);
    }
    WorkFolder work;
};

TEST_F(HalvscanE2E, ProgramBecomesADatabaseWithAndWithoutTheFormatKey) {
    for (bool key : {true, false}) {
        fs::remove(work.file("prog.kdb"));
        writeText(work.file("prog.abs"), program("TRI"));
        std::vector<std::string> args = {"prog.abs"};
        if (key)
            args.insert(args.end(), {"-f", "ieee695"});
        RunResult r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(
            r.out.find(
                "IEEE695 converter version 1.44 is running ...\nCompiling TASKING IEEE-695 file PROG.ABS\n"),
            std::string::npos)
            << r.out;
        Database d = read(work.file("prog.kdb"));
        EXPECT_EQ(d.symbols,
                  (std::map<std::string, std::uint32_t>{{"main", 0x80000000}, {"counter", 0xD0000010}}))
            << key;
        EXPECT_EQ(d.code, (std::map<std::uint32_t, std::uint32_t>{{0x80000000, 8}})) << key;
        EXPECT_FALSE(fs::exists(work.file("prog.FST")));
    }
}

TEST_F(HalvscanE2E, C166ProgramIsFoundByItsProcessorName) {
    writeText(work.file("c166.abs"), program("80166"));
    RunResult r = run({"c166.abs"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Compiling TASKING IEEE-695 file C166.ABS\n"), std::string::npos) << r.out;
    EXPECT_EQ(read(work.file("c166.kdb")).symbols.size(), 2u);
}

// Files the check does not take are left to the other readers, or refused when the key asks for it.
TEST_F(HalvscanE2E, OtherFilesAreNotTaken) {
    writeText(work.file("other.abs"), program("TRICORE"));
    RunResult forced = run({"other.abs", "-f", "ieee695"});
    EXPECT_NE(forced.exitCode, 0);
    EXPECT_NE(forced.out.find("Input file not in IEEE695 file format"), std::string::npos) << forced.out;
    writeText(work.file("elf.abs"), std::string("\x7F"
                                                "ELF\x01\x01\x01\x00",
                                                8) +
                                        std::string(64, '\0'));
    RunResult elf = run({"elf.abs"});
    EXPECT_EQ(elf.out.find("IEEE695 converter"), std::string::npos) << elf.out;
}

TEST_F(HalvscanE2E, DamagedFileEndsWithItsMessageOnce) {
    std::string bytes = program("TRI");
    writeText(work.file("bad.abs"), bytes.substr(0, bytes.size() - 4));
    RunResult r = run({"bad.abs", "-f", "ieee695"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const std::string message = "bad.abs: ERROR: Unexpected record at ";
    size_t at = r.out.find(message);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(message, at + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ENTER"), std::string::npos);
    EXPECT_FALSE(fs::exists(work.file("bad.kdb")));
    EXPECT_FALSE(fs::exists(work.file("bad.oxf")));
}

// The shape of a 253-byte file the fuzzer found: a section of 8 bytes, four bytes loaded into it, then
// one byte repeated 8,563,387 times into a second section without a size. The repeat asks for more
// than the file's sections hold and ends the conversion at once; a repeat that fits is stored.
TEST_F(HalvscanE2E, RepeatedLoadsBeyondTheDeclaredSectionsAreRefused) {
    auto file = [](std::uint32_t repeat) {
        Ieee695Builder segments;
        segments.ST(1, "ASP", "code").AS('L', {1, 0x100}).AS('S', {1, 8});
        segments.ST(2, "ASD", "data").SA(2).AS('L', {2, 0x2000});
        Ieee695Builder external;
        publicName(external, 32, "_main", 0x100, 19);
        Ieee695Builder data;
        data.SB(1).LD("\x01\x02\x03\x04").RE(repeat).AS('P', {2, 0x2000}).LD("\x10");
        Ieee695Builder trailer;
        trailer.ASG(0x100);
        return taskingModule("80166",
                             {"", "", segments.str(), external.str(), "", data.str(), trailer.str(), ""});
    };
    const std::string found = file(0x82AABB);
    writeText(work.file("short.abs"), found);
    RunResult r = run({"short.abs", "-f", "ieee695"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    // The offset of the repeated LD's count, the last byte read.
    char message[64];
    std::snprintf(message, sizeof message, "short.abs: ERROR: Unexpected record at %zx\n",
                  found.rfind("\xED\x01\x10") + 1);
    EXPECT_NE(r.out.find(message), std::string::npos) << message << r.out;
    EXPECT_FALSE(fs::exists(work.file("short.kdb")));

    writeText(work.file("fits.abs"), file(8));
    RunResult fits = run({"fits.abs", "-f", "ieee695"});
    ASSERT_EQ(fits.exitCode, 0) << fits.out << fits.err;
    EXPECT_EQ(read(work.file("fits.kdb")).code,
              (std::map<std::uint32_t, std::uint32_t>{{0x100, 4}, {0x2000, 8}}));
}

TEST_F(HalvscanE2E, TestLevelKeepsTheImageBesideTheInput) {
    writeText(work.file("prog.abs"), program("TRI"));
    RunResult r = run({"prog.abs", "-f", "ieee695", "-t1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(work.file("prog.FST"))) << r.out;
    EXPECT_NE(r.out.find("\nFile prog.FST created.\n\n"), std::string::npos) << r.out;
}

// A program with its types, scopes and lines: the database holds its locals with their ranges, its
// structures with their bitfield members, and its lines.
TEST_F(HalvscanE2E, TypesScopesAndLinesReachTheDatabase) {
    writeText(work.file("prog.abs"), taskingProgram("TRI"));
    RunResult r = run({"prog.abs", "-f", "ieee695"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    KivDb db;
    ASSERT_EQ(db.open(work.file("prog.kdb"), true), 0);
    auto rows = [&](int content) {
        std::vector<std::vector<std::uint32_t>> out;
        KivDbTable* t = db.getTable(content + 1);
        for (std::uint32_t i = 0; i < t->header.nofRecords; ++i) {
            std::vector<std::uint32_t> row(t->header.nofColumns);
            t->get(int(i), row.data());
            out.push_back(row);
        }
        return out;
    };
    auto text = [&](std::uint32_t row) { return name(db, row); };
    namespace symb = kivdb::symb;
    std::map<std::string, std::vector<std::uint32_t>> symbols;
    for (auto& row : rows(kivdb::SYMB))
        symbols[text(row[symb::name])] = row;
    for (const char* n : {"main", "p", "i", "tmp", "total", "shade"})
        ASSERT_TRUE(symbols.count(n)) << n;
    EXPECT_EQ(symbols.size(), 6u);
    EXPECT_EQ(symbols["main"][symb::cpuValue], 0x100u);
    EXPECT_EQ(symbols["total"][symb::cpuValue], 0x2004u);
    // The automatic variable of main stands where main's stack frame puts it.
    EXPECT_EQ(symbols["p"][symb::storageClass], 1u);
    EXPECT_EQ(symbols["p"][symb::cpuValue], 6u);
    EXPECT_EQ(symbols["tmp"][symb::storageClass], 1u);
    EXPECT_EQ(symbols["tmp"][symb::block], 1u);
    EXPECT_EQ(symbols["p"][symb::block], 0u);

    // The register variable lives in two registers, the second range up to the end of main.
    auto ranges = rows(kivdb::RANG);
    const auto& i = symbols["i"];
    EXPECT_EQ(i[symb::storageClass], 2u);
    ASSERT_EQ(i[symb::locationCount], 2u);
    ASSERT_LE(i[symb::location] + 2, ranges.size());
    namespace rang = kivdb::rang;
    const auto& first = ranges[i[symb::location]];
    const auto& second = ranges[i[symb::location] + 1];
    EXPECT_EQ(std::vector<std::uint32_t>({first[rang::blkbegin], first[rang::blkend], first[rang::value]}),
              std::vector<std::uint32_t>({0x110, 0x130, 3}));
    EXPECT_EQ(std::vector<std::uint32_t>({second[rang::blkbegin], second[rang::blkend], second[rang::value]}),
              std::vector<std::uint32_t>({0x140, 0x1FF, 4}));

    // The structure of p, with its members and their bitfield types; its first member points back to it.
    namespace type = kivdb::type;
    namespace memb = kivdb::memb;
    auto types = rows(kivdb::TYPE);
    auto members = rows(kivdb::MEMB);
    std::uint32_t node = symbols["p"][symb::type];
    ASSERT_GE(node, 100u);
    ASSERT_LT(node - 100, types.size());
    const auto& structure = types[node - 100];
    EXPECT_EQ(text(structure[type::name]), "node");
    EXPECT_EQ(structure[type::size], 8u);
    ASSERT_EQ(structure[type::count], 3u);
    std::vector<std::string> names;
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t m = 0; m < 3; ++m) {
        names.push_back(text(members[structure[type::info] + m][memb::name]));
        offsets.push_back(members[structure[type::info] + m][memb::value]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"next", "flags", "mode"}));
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 4, 4}));
    std::uint32_t next = members[structure[type::info]][memb::type];
    ASSERT_GE(next, 100u);
    EXPECT_EQ(types[next - 100][type::type], node);
    const auto& mode = types[members[structure[type::info] + 2][memb::type] - 100];
    EXPECT_EQ(mode[type::size], 4u);  // bits
    EXPECT_EQ(mode[type::count], 3u); // displacement in its unit

    std::set<std::pair<std::uint32_t, std::uint32_t>> lines;
    for (auto& row : rows(kivdb::LINE))
        lines.insert({row[kivdb::line::number], row[kivdb::line::cpuValue]});
    EXPECT_EQ(lines,
              (std::set<std::pair<std::uint32_t, std::uint32_t>>{{10, 0x100}, {11, 0x110}, {12, 0x150}}));
}

} // namespace
