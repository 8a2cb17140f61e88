// The macro language in the program itself: Krestovan on the demo configuration runs a start-up macro
// whose lines assign, compute, loop, call subroutines and other macros and read the target's system
// variables, and the session log shows what each line printed. The shell's words use the target's own
// evaluator and system variables here, not a test's stand-ins.

#include <gtest/gtest.h>

#include "Regex.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DemoMacroRun.h"
#include "OracleTool.h"
#include "SessionOutputs.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> logLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

class ShellLanguageE2E : public ::testing::Test {
protected:
    void SetUp() override {
        isolateProgramRuns(dir);
        fs::create_directories(run);
        writeDemoConfiguration(KIV_BIN_DIR, run, dir.file("cache"));
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream((run / name).string(), std::ios::binary) << text;
    }
    // Runs the lines as the start-up macro between a session log's start and end, then ends the
    // program; the log's lines.
    std::vector<std::string> session(const std::string& lines) {
        runDemoMacro(KIV_BIN_DIR, run,
                     "LOG " + (run / "session.log").string() + "\n" + lines + "LOG OFF\nQUIT\n");
        log = readWholeFile(run / "session.log");
        return logLines(log);
    }

    ShellTempDir dir;
    const fs::path run = dir.file("run");
    std::string log;
};

struct Expected {
    const char* what;
    const char* line;
};

TEST_F(ShellLanguageE2E, AssignmentsLoopsCallsAndReturnValuesUseTheTargetsEvaluator) {
    write("inner.mac", "RETURN $$argv1 + $$argv2\n");
    write("outer.mac", "DO inner.mac $$argv1 $$argv2\nRETURN $$return * 10\n");
    write("three.mac", "ECHO in three\nRETURN 3\n");
    const std::vector<std::string> lines = session("$$a = 5\n"
                                                   "ECHO a=[$$a]\n"
                                                   "$$b = $$a * 3 + 1\n"
                                                   "ECHO b=[$$b]\n"
                                                   "$$x = -1\n"
                                                   "IF $$x < 0\n"
                                                   "ECHO negative=[$$x]\n"
                                                   "ELSE\n"
                                                   "ECHO wrong branch\n"
                                                   "ENDIF\n"
                                                   "$$big = 0xFFFFFFFF\n"
                                                   "ECHO big=[$$big]\n"
                                                   "$$r = 1.25 * 3\n"
                                                   "ECHO real=[$$r]\n"
                                                   "$$s = \"text\"\n"
                                                   "ECHO s=[$$s]\n"
                                                   "$$i = 0\n"
                                                   "$$sum = 0\n"
                                                   "WHILE $$i < 4\n"
                                                   "$$sum = $$sum + $$i\n"
                                                   "$$i = $$i + 1\n"
                                                   "ENDWHILE\n"
                                                   "ECHO loop=[$$i,$$sum]\n"
                                                   "GOSUB twice 50\n"
                                                   "ECHO gosub=[$$return]\n"
                                                   "GOSUB answer\n"
                                                   "ECHO answer=[$$return]\n"
                                                   "DO outer.mac 3 4\n"
                                                   "ECHO nested=[$$return]\n"
                                                   "DO three.mac\n"
                                                   "ECHO three=[$$return]\n"
                                                   "ECHO name=[$$__TARGET_NAME__]\n"
                                                   "SYSVAR\n"
                                                   "CPUPOLLING 100 10\n"
                                                   "ECHO after polling\n"
                                                   "GOTO done\n"
                                                   ":twice\n"
                                                   "RETURN $$argv1 * 2\n"
                                                   ":answer\n"
                                                   "RETURN 42\n"
                                                   ":done\n");
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const Expected expected[] = {
        {"assignment", "a=[5]"},
        {"arithmetic on a variable", "b=[16]"},
        {"a negative value and a condition on it", "negative=[-1]"},
        {"an unsigned value beyond the signed range", "big=[4294967295]"},
        {"a real result", "real=[3.75]"},
        {"a string", "s=[text]"},
        {"a counting loop", "loop=[4,6]"},
        {"a subroutine's RETURN expression", "gosub=[100]"},
        {"RETURN 42 in a subroutine", "answer=[42]"},
        {"a nested DO with arguments and return values", "nested=[70]"},
        {"RETURN 3 at the end of a DO'd macro", "three=[3]"},
        {"a system variable in a line", "name=[Demo]"},
        {"the system-variable listing", "System variables:"},
        {"the line after CPUPOLLING", "after polling"},
    };
    for (const Expected& e : expected)
        EXPECT_TRUE(hasLine(lines, e.line)) << e.what << ": " << e.line;
    EXPECT_FALSE(hasLine(lines, "wrong branch"));
    // Nothing failed on the way.
    EXPECT_EQ(log.find("Expression error"), std::string::npos);
    EXPECT_EQ(log.find("Undefined shell variable"), std::string::npos);
    EXPECT_EQ(log.find("ERROR:"), std::string::npos);
    // SYSVAR lists the target's variables, text between quotes and numbers in decimal.
    EXPECT_TRUE(regexSearch(log, Regex("\n    __TARGET_NAME__ *= \"Demo\"\n")));
    EXPECT_TRUE(regexSearch(log, Regex("\n    __CPU_FAMILY__ *= \"Cortex\"\n")));
    EXPECT_TRUE(regexSearch(log, Regex("\n    __VERSION__ *= [0-9]+\n")));
}

// What a script does when its work fails: the session runs as a macro of its own, which stops at its
// first error; the start-up macro ignores the failure, reports it and ends the program, so a run
// without a screen ends however its session went. Runaway nesting and over-long lines are such
// failures, and the program goes on after them.
TEST_F(ShellLanguageE2E, FailuresEndTheirMacroAndTheScriptEndsTheProgram) {
    write("recurse.mac", "DO recurse.mac\n");
    // 1999 characters that fit, then as many as a reader that skips at most 64 KiB of the rest drops,
    // then a command: a line is refused whole, never split into commands.
    write("long.mac", "ECHO " + std::string(1994, 'x') + std::string(65537, 'y') + "ECHO tail ran\n" +
                          "ECHO after the long line\n");
    write("session.mac", "ECHO session starts\nNOSUCHCOMMAND\nECHO session goes on\n");
    const std::vector<std::string> lines = session("ONERROR IGNORE\n"
                                                   "DO recurse.mac\n"
                                                   "ECHO recursion error=[$$cmderror]\n"
                                                   "ONERROR CLEAR\n"
                                                   "DO long.mac\n"
                                                   "ECHO long line error=[$$cmderror]\n"
                                                   "ONERROR CLEAR\n"
                                                   "DO session.mac\n"
                                                   "IF $$cmderror\n"
                                                   "ECHO session failed\n"
                                                   "ENDIF\n");
    ASSERT_FALSE(HasFatalFailure()) << "the program ended by itself";
    SCOPED_TRACE(log.size() > 20000 ? log.substr(0, 20000) : log);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "ERROR: Macros nested too deeply - more than 200 levels"), 1);
    EXPECT_TRUE(hasLine(lines, "recursion error=[1]"));
    EXPECT_TRUE(hasLine(lines, "ERROR: Line too long - more than 1999 characters"));
    EXPECT_FALSE(hasLine(lines, "tail ran"));
    EXPECT_FALSE(hasLine(lines, "after the long line"));
    EXPECT_TRUE(hasLine(lines, "long line error=[1]"));
    EXPECT_TRUE(hasLine(lines, "session starts"));
    EXPECT_TRUE(hasLine(lines, "ERROR: Unrecognized command!"));
    EXPECT_FALSE(hasLine(lines, "session goes on"));
    EXPECT_TRUE(hasLine(lines, "session failed"));
}

// A line over the limit is a failed line like any other: under ONERROR IGNORE the start-up macro and a
// macro run by DO go on past it (and the program reaches its QUIT), $$cmderror tells of it, and a macro
// that stops on errors ends there.
TEST_F(ShellLanguageE2E, OverLongLinesUnderOnErrorIgnoreAreSkippedAndTheMacroGoesOn) {
    const std::string line2100 = "ECHO " + std::string(2100, 'A') + "\n";
    const std::string line10000 = "ECHO " + std::string(10000, 'B') + "\n";
    write("ignoring.mac",
          "ONERROR IGNORE\nECHO inner before\n" + line10000 + "ECHO inner after=[$$cmderror]\n");
    write("stopping.mac", "ECHO stopping before\n" + line2100 + "ECHO stopping after\n");
    const std::vector<std::string> lines = session("ONERROR IGNORE\n"
                                                   "ECHO before\n" +
                                                   line2100 +
                                                   "ECHO after=[$$cmderror]\n"
                                                   "ONERROR CLEAR\n" +
                                                   line10000 +
                                                   "ECHO after the longer=[$$cmderror]\n"
                                                   "ONERROR CLEAR\n"
                                                   "DO ignoring.mac\n"
                                                   "ECHO ignoring ran=[$$cmderror]\n"
                                                   "DO stopping.mac\n"
                                                   "ECHO stopping ran=[$$cmderror]\n");
    ASSERT_FALSE(HasFatalFailure()) << "the start-up macro reached its QUIT";
    SCOPED_TRACE(log.size() > 20000 ? log.substr(0, 20000) : log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: Line too long - more than 1999 characters"), 4);
    for (const char* wanted : {"before", "after=[1]", "after the longer=[1]", "inner before",
                               "inner after=[1]", "ignoring ran=[0]", "stopping before", "stopping ran=[1]"})
        EXPECT_TRUE(hasLine(lines, wanted)) << wanted;
    EXPECT_FALSE(hasLine(lines, "stopping after"));
    EXPECT_EQ(log.find(std::string(100, 'A')), std::string::npos) << "nothing of a long line ran";
    EXPECT_EQ(log.find(std::string(100, 'B')), std::string::npos);
}

#ifdef KIV_WIDE_ELF
// A number as the shell or gdb writes it (decimal with its sign, or hexadecimal), in its low bits.
std::optional<std::uint64_t> lowBits(const std::string& text, int bits) {
    char* end = nullptr;
    errno = 0;
    const std::uint64_t value = !text.empty() && text.front() == '-'
                                    ? std::uint64_t(std::strtoll(text.c_str(), &end, 0))
                                    : std::uint64_t(std::strtoull(text.c_str(), &end, 0));
    if (end == text.c_str() || errno != 0)
        return std::nullopt;
    return bits >= 64 ? value : value & ((std::uint64_t(1) << bits) - 1);
}

// What gdb prints for an expression on the program: the text after "$1 = ".
std::string gdbPrint(const std::string& elf, const std::string& expression) {
    const std::string text =
        captureOutput({"gdb-multiarch", "-batch", "-nx", "-ex", "print " + expression, elf});
    RegexMatch match;
    return regexSearch(text, match, Regex("\\$1 = ([^\\n]*)")) ? match[1].str() : text;
}
#endif

// 64-bit variables of a 32-bit processor: literals reach them whole, negative ones sign-extended, and
// what is read back is what gdb gives the same expressions of those types.
TEST_F(ShellLanguageE2E, SixtyFourBitVariablesAreWrittenAndReadWholeOracle) {
#ifndef KIV_WIDE_ELF
    KIV_TOOL_MISSING() << "the program is built only where arm-none-eabi-gcc is installed";
#else
    const std::string elf = KIV_WIDE_ELF;
    // Each write (the command language's "variable = value", which prints nothing) is followed by a read
    // of the variable, whose value must be what gdb gives the expression in the variable's type.
    struct Access {
        std::string write; // empty: the initial value
        std::string variable;
        std::string gdbExpression;
        bool real = false;
        int bits = 64;
        // What a refused write says; the variable keeps what it held.
        std::string refusal = {};
    };
    const std::vector<Access> accesses = {
        {"", "wideSigned", "wideSigned"},
        {"", "wideUnsigned", "wideUnsigned"},
        {"", "wideReal", "wideReal", true},
        {"-5", "wideSigned", "(long long)-5"},
        {"0x123456789ABCDEF0", "wideSigned", "(long long)0x123456789ABCDEF0"},
        {"-0x100000001", "wideSigned", "(long long)-0x100000001"},
        {"0xFEDCBA9876543210", "wideUnsigned", "(unsigned long long)0xFEDCBA9876543210"},
        {"12345678901234567890", "wideUnsigned", "(unsigned long long)12345678901234567890"},
        {"2.5e10", "wideReal", "(double)2.5e10", true},
        {"-1.0 / 3", "wideReal", "(double)(-1.0 / 3)", true},
        {"-2", "narrow", "(int)-2", false, 32},
        // A value too wide for a 32-bit variable is refused, not cut to its low bits.
        {"0x100000003", "narrow", "(int)-2", false, 32,
         "ERROR: Value 0x100000003 does not fit in 32 bits\nERROR: Command execution failed!\n"},
        {"-0x100000001", "narrow", "(int)-2", false, 32,
         "ERROR: Value -4294967297 does not fit in 32 bits\nERROR: Command execution failed!\n"},
        {"0xFFFFFFFF", "narrow", "(int)-1", false, 32},
    };
    std::vector<std::string> commands = {"LOAD " + elf};
    for (const Access& access : accesses) {
        if (!access.write.empty())
            commands.push_back(access.variable + " = " + access.write);
        commands.push_back("? " + access.variable);
    }
    // A refused write must not end the session.
    std::string lines = "ONERROR IGNORE\n";
    for (const std::string& command : commands)
        lines += command + "\n";
    session(lines);
    ASSERT_FALSE(HasFatalFailure());
    SCOPED_TRACE(log);
    const std::vector<std::string> out = sessionOutputs(log, commands);
    ASSERT_EQ(out.size(), commands.size());
    ASSERT_NE(out[0].find("loaded"), std::string::npos) << out[0];
    std::size_t at = 1;
    for (const Access& access : accesses) {
        if (!access.write.empty()) {
            EXPECT_EQ(out[at], access.refusal) << commands[at];
            ++at;
        }
        const std::string shown = out[at];
        const std::string expected = gdbPrint(elf, access.gdbExpression);
        SCOPED_TRACE(commands[at] + " after " + access.write + " shows " + shown + ", gdb " + expected);
        ++at;
        ASSERT_FALSE(shown.empty());
        if (access.real) {
            // The shell shows fewer digits than gdb; a value that lost its upper half is far off.
            const double want = std::strtod(expected.c_str(), nullptr);
            EXPECT_NEAR(std::strtod(shown.c_str(), nullptr), want, 1e-5 * std::abs(want));
        } else {
            const std::optional<std::uint64_t> wanted = lowBits(expected, access.bits);
            ASSERT_TRUE(wanted.has_value());
            EXPECT_EQ(lowBits(shown, access.bits), wanted);
        }
    }
#endif
}

} // namespace
