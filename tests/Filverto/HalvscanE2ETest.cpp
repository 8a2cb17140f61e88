// TASKING IEEE-695 files through the converter program and its IEEE-695 scanner library, as a user runs
// them: with the format key or found by the library's own check.

#include "../scanners/TaskingBuilder.h"

#include "FilvertoTestSupport.h"
#include "KdbContents.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace kdb;

const std::string Program = std::string(KIV_BIN_DIR) + "/Filverto";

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
            GTEST_SKIP() << "the IEEE-695 scanner library is not built";
    }
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), Program);
        return runProgram(args, work.path);
    }
    TempFolder work;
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

TEST_F(HalvscanE2E, TestLevelKeepsTheImageBesideTheInput) {
    writeText(work.file("prog.abs"), program("TRI"));
    RunResult r = run({"prog.abs", "-f", "ieee695", "-t1"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(work.file("prog.FST"))) << r.out;
    EXPECT_NE(r.out.find("\nFile prog.FST created.\n\n"), std::string::npos) << r.out;
}

} // namespace
