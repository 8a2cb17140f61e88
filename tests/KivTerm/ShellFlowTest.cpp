/*
 * Runs short macro texts through a KivShell1 and compares the output, the result and what stays
 * behind in variables, logs and nesting level. The ShellFlow fixture builds a fresh shell per test
 * and connects a scripted command chain and a small evaluator; run() then feeds the text in as if
 * a terminal's run had started it. One derived fixture swaps in the real evaluator, another adds a
 * target whose files live in a temporary folder. Whatever a test connects has to outlive the shell
 * or be disconnected before it goes, which sets the order in the TearDown methods.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "KivExpr/KivCommandEval.h"
#include "KivExpr/KivEval.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellCallStack.h"
#include "ShellFakes.h"

namespace {

// Sums and differences of decimal numbers; the length is the part up to the last whole term.
class FakeEval : public KivCommandEval {
public:
    FakeEval() : KivCommandEval("FakeEval") {}
    ~FakeEval() { shutdown(); }

    // Gives the number of characters that form a valid expression, 0 when the text does not start
    // with a number. A length short of the whole text is how "1 +" can be told from "1".
    std::int32_t exprLength(const char* text) override {
        std::uint32_t value = 0;
        return parse(text, value);
    }
    // Only text without a leading number fails, with -2 and a value of 0. Trailing rubbish is not
    // refused here; exprLength is what reveals it.
    std::int32_t evaluate(const char* text, std::uint32_t* value, std::uint32_t, std::uint32_t) override {
        std::uint32_t sum = 0;
        *value = 0;
        if (parse(text, sum) == 0)
            return -2;
        *value = sum;
        return 0;
    }

private:
    // Reads a number, then an operator, and repeats. For "2 - 1" the sum goes 2, then 1, and the
    // length is 5. For "1 +" the loop stops where the second number should be, with sum 1 and
    // length 1. Arithmetic is unsigned, so 1 - 2 wraps to 4294967295.
    static std::int32_t parse(const char* text, std::uint32_t& sum) {
        std::size_t i = 0;
        std::size_t good = 0;
        char op = '+';
        sum = 0;
        for (;;) {
            while (text[i] == ' ')
                ++i;
            // The cast matters because isdigit is undefined for negative char values.
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                break;
            std::uint32_t n = 0;
            while (std::isdigit(static_cast<unsigned char>(text[i])))
                n = n * 10 + static_cast<std::uint32_t>(text[i++] - '0');
            sum = op == '+' ? sum + n : sum - n;
            // Moved only after a complete number, so neither a dangling operator nor trailing
            // spaces count: "5 " has length 1.
            good = i;
            std::size_t j = i;
            while (text[j] == ' ')
                ++j;
            if (text[j] != '+' && text[j] != '-')
                break;
            op = text[j];
            i = j + 1;
        }
        return static_cast<std::int32_t>(good);
    }
};

// Each test gets its own shell, so globals and return values do not leak from one test into the
// next, though they do last across several run() calls within one.
class ShellFlow : public testing::Test {
protected:
    void SetUp() override {
        shell = std::make_unique<KivShell1>("F1.internalShell");
        shell->commandHandler.connect(&chain);
        shell->evalGate.connect(&eval);
    }
    void TearDown() override { shell.reset(); }

    // Runs the text as a macro file one level below the terminal's run, where DO runs it.
    int run(const std::string& text, std::string& out, std::int32_t macro = 1) {
        // Declared before the frame that refers to it, so it is destroyed after that frame.
        ShellVarStore terminalLocals;
        ShellCallStack terminalFrame(shell->level, terminalLocals);
        // Nothing here pops this frame explicitly, so the tests' check that the level is back at 0
        // also covers its destruction.
        terminalFrame.push(0, {});
        std::istringstream in(text);
        std::ostringstream output;
        // The macro argument separates a macro from typed input: with 0 the shell refuses jumps,
        // as JumpsAreRefusedInteractively shows.
        const int result = shell->runLines("", in, output, 0, macro, nullptr);
        // Replaces the earlier contents, so a test can reuse one string for several runs.
        out = output.str();
        return result;
    }
    // The result of get is ignored and value starts out empty, so an undefined variable and an
    // empty one can look the same.
    std::string global(const std::string& name) {
        std::string value;
        shell->globals.get(name, value);
        return value;
    }

    // The chain and the evaluator are declared before the shell and are therefore destroyed after
    // it.
    FakeChain chain{"FlowChain"};
    FakeEval eval;
    std::unique_ptr<KivShell1> shell;
};

// Wraps an error text in the terminal codes for underline on and off and ends the line. It works
// by joining adjacent literals, so its argument must be a literal and not a std::string.
#define U(text) "\033[4m" text "\033[24m\n"

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. The text is a std::string because some cases build long labels at run time.
struct FlowCase {
    const char* name;
    std::string text;
    std::string out;
    int result;
};

class FlowRuns : public ShellFlow, public testing::WithParamInterface<FlowCase> {};

// The level is checked for failing cases as well: a run abandoned inside a GOSUB must leave no
// frame behind.
TEST_P(FlowRuns, FollowTheMacrosOrder) {
    const FlowCase& c = GetParam();
    std::string out;
    EXPECT_EQ(run(c.text, out), c.result);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(shell->level.load(), 0) << "every frame of the run is popped";
}

// A forward GOTO scans the lines ahead and sees only a label in the first column; an indented one
// becomes known once it has been run, so jumping back to it works. The label counts as argument 0
// of GOSUB, so "f 4 5" gives an $$argc of 3. In the case with 101 entries, GOTO leaves the loop
// body before ENDWHILE, so each pass adds another loop entry until the limit of 100 is exceeded. A
// bad expression in an assignment is reported and the run goes on with 0, while in RETURN it ends
// the run with -1.
INSTANTIATE_TEST_SUITE_P(
    Table, FlowRuns,
    testing::Values(
        FlowCase{"GotoScansForwardThenUsesTheTable",
                 "goto fwd\necho no\n:back\necho back\ngoto end\n:fwd\necho fwd\ngoto back\n:end\necho end",
                 "fwd\nback\nend\n", 0},
        FlowCase{"LabelDefinedWhenRunIsJumpedBackTo",
                 "$$n = 2\n  :top\necho n=$$n\n$$n = $$n - 1\nif $$n\ngoto top\nendif\necho end",
                 "n=2\nn=1\nend\n", 0},
        FlowCase{"IndentedLabelIsNotFoundByTheScan", "goto x\n  :x\necho no", U("ERROR: label x not defined"),
                 -1},
        FlowCase{"GotoWithoutLabel", "goto\necho no", "No label specified\n", -1},
        FlowCase{"LabelOf99CharactersIsFound",
                 "goto " + std::string(99, 'a') + "\necho no\n:" + std::string(99, 'a') + "\necho yes",
                 "yes\n", 0},
        FlowCase{"LabelOf100CharactersIsRefused",
                 "goto " + std::string(100, 'a') + "\n:" + std::string(100, 'a') + "\necho yes",
                 U("ERROR: label name longer than 99 characters"), -1},
        FlowCase{"ReturnSetsTheCallersReturn",
                 "gosub f 4 5\necho got $$return\nreturn\n:f\necho $$argc "
                 "$$argv0 $$argv1 $$argv2\nreturn 2 + 3",
                 "3 f 4 5\ngot 5\n", 0},
        FlowCase{"GosubWithoutLabel", "gosub", U("ERROR: Label not specified."), -1},
        FlowCase{"ReturnWithBadExpressionAbandons", "gosub f\necho no\n:f\nreturn 1 +",
                 U("Expression error: Syntax error in 1 +"), -1},
        FlowCase{"ElseIfChainRunsTheFirstTrueBlock",
                 "if 0\necho a\nelse if 1\necho b\nelse if 1\necho c\nelse\necho d\nendif\necho e", "b\ne\n",
                 0},
        FlowCase{"PlainElse", "if 0\necho a\nelse\necho d\nendif\nif 1\necho t\nelse\necho f\nendif",
                 "d\nt\n", 0},
        FlowCase{"FalseIfSkipsNestedBlocks",
                 "if 0\nif 1\necho a\nelse\necho b\nendif\nwhile 1\nendwhile\n"
                 "else\necho c\nendif",
                 "c\n", 0},
        FlowCase{"IfWithoutEnd", "if 0\necho a", "no matching else/endif found!\n", -1},
        FlowCase{"IfConditionError", "if x\necho a", U("if expression error: bad condition x"), -1},
        FlowCase{"FalseWhileSkipsNestedBlocks",
                 "while 0\nwhile 1\necho x\nendwhile\nif 1\necho y\nendif\nendwhile\necho z", "z\n", 0},
        FlowCase{"WhileLoops", "$$i = 3\nwhile $$i\necho $$i\n$$i = $$i - 1\nendwhile\necho end",
                 "3\n2\n1\nend\n", 0},
        FlowCase{"EndwhileWithoutWhile", "endwhile\necho a", U("ERROR: No matching while found!"), -1},
        FlowCase{"WhileWithoutEnd", "while 0\necho a", U("ERROR: No matching while found!"), -1},
        FlowCase{"The101stWhileEntryAbandonsTheRun",
                 "$$i = 0\n:top\nwhile 1\n$$i = $$i + 1\ngoto top\nendwhile",
                 U("ERROR: Too many nested while loops."), -1},
        FlowCase{"BadExpressionLeavesTheVariable", "$$v = 7\n$$v = 1 +\necho $$v",
                 U("Expression error: Syntax error in 1 +") "7\n", 0},
        FlowCase{"AssignmentWithoutEquals", "$$v 7\necho a",
                 U("ERROR: Missing '=' in shell variable assignment"), -1},
        FlowCase{"GlobalOfALocalFails", "local $$a\nglobal $$a\necho no",
                 U("ERROR: Cannot define global variable $$a - same local already exists."), -1},
        FlowCase{"NamesAreCheckedBeforeAnyIsDefined", "local $$ok x\necho no",
                 U("ERROR: Name of shell variable x must start with $$"), -1},
        FlowCase{"IncorrectName", "global $$1a", U("ERROR: Incorrect name of shell variable $$1a"), -1},
        FlowCase{"GlobalListsInOrder", "global $$p $$q\n$$q = 3\nglobal", "    $$p=\n    $$q=3\n", 0}),
    [](const testing::TestParamInfo<FlowCase>& param) { return std::string(param.param.name); });

// Each call lowers $$d by one and calls again while it is not 0. Starting at 9, the ninth call
// reaches 0 and all of them return. Starting at 10, the ninth call still holds 1 and tries a
// tenth, which is refused; the whole run is abandoned and the level still returns to 0.
TEST_F(ShellFlow, GosubNineDeepWorksAndTheTenthFails) {
    const std::string text =
        "gosub down\necho done\nreturn\n:down\n$$d = $$d - 1\nif $$d\ngosub down\nendif\n"
        "return";
    std::string out;
    shell->globals.define("$$d", "9", 0);
    EXPECT_EQ(run(text, out), 0);
    EXPECT_EQ(out, "done\n");
    shell->globals.set("$$d", "10");
    EXPECT_EQ(run(text, out), -1);
    EXPECT_EQ(out, U("ERROR: gosub level too deep."));
    EXPECT_EQ(shell->level.load(), 0);
}

// The run's result and the macro's value are separate: the result is 0 for success, and 42 is read
// through returnValue().
TEST_F(ShellFlow, TopLevelReturnEndsTheMacroWithItsValue) {
    std::string out;
    EXPECT_EQ(run("return 40 + 2\necho no", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(shell->returnValue(), "42");
}

// The new local starts out empty instead of taking over the global's value, and the assignment of
// 4 reaches only the local. Once the run is over the global still holds "G".
TEST_F(ShellFlow, LocalHidesAGlobalForTheRestOfTheRun) {
    shell->globals.define("$$g", "G", 0);
    std::string out;
    EXPECT_EQ(run("echo [$$g]\nlocal $$g\necho [$$g]\n$$g = 4\necho [$$g]", out), 0);
    EXPECT_EQ(out, "[G]\n[]\n[4]\n");
    EXPECT_EQ(global("$$g"), "G");
}

// An assignment that cannot be evaluated is reported and leaves the variable unset, but it does
// not stop the macro, hence the result 0.
TEST_F(ShellFlow, WithoutEvaluatorAssignmentsReportIt) {
    shell->evalGate.disconnect();
    std::string out;
    EXPECT_EQ(run("$$v = 1\necho done", out), 0);
    EXPECT_EQ(out, U("Expression error: No access to evaluator") "done\n");
    EXPECT_EQ(global("$$v"), "");
}

// The third argument 0 makes this typed input. GOTO, IF and the label are each refused with a
// message, yet the lines after them still run and the result is 0.
TEST_F(ShellFlow, JumpsAreRefusedInteractively) {
    std::string out;
    EXPECT_EQ(run("goto a\nif 1\n:a\necho yes\n", out, 0), 0);
    EXPECT_EQ(
        out,
        U("ERROR: This command is not allowed in an interactive mode.") U(
            "ERROR: This command is not allowed in an interactive mode.") "label defintions are not allowed "
                                                                          "in an interactive window\nyes\n");
}

// While a macro is being recorded, GOTO only prints a notice and the next line runs, so "b"
// appears although the label lies beyond it.
TEST_F(ShellFlow, RecordingAMacroDoesNotJump) {
    shell->macroRecording.store(1);
    std::string out;
    EXPECT_EQ(run("goto a\necho b\n:a", out), 0);
    EXPECT_EQ(out, "Recording a macro - jump not executed\nb\n");
    shell->macroRecording.store(0);
}

// Assignments and RETURN through the target's own evaluator: what it writes is what is stored.
class ShellWithEvaluator : public ShellFlow {
protected:
    // The base set-up has already connected the fake evaluator, so that one is taken off the gate
    // before the real one goes on.
    void SetUp() override {
        ShellFlow::SetUp();
        shell->evalGate.disconnect();
        shell->evalGate.connect(&realEval);
    }
    // Disconnects while both ends still exist; the base then destroys the shell.
    void TearDown() override {
        shell->evalGate.disconnect();
        ShellFlow::TearDown();
    }
    KivEval realEval{"ShellFlowTest.eval"};
};

// Stored text is put back into later expressions, so -1 must keep its sign for "$$n < 0" to give
// 1. A whole result such as 2.5 * 2 is stored as 5, quotes are dropped and 0x10 becomes 16. In the
// second run the subroutine's -3 is what $$return shows, and the macro's own RETURN then leaves
// -7.
TEST_F(ShellWithEvaluator, StoresTheEvaluatorsTextOfTheResult) {
    std::string out;
    EXPECT_EQ(run("$$n = -1\n$$neg = $$n < 0\n$$d = 2.5 * 2\n$$s = \"text\"\n$$h = 0x10\n"
                  "echo $$n $$neg $$d $$s $$h",
                  out),
              0);
    EXPECT_EQ(out, "-1 1 5 text 16\n");
    EXPECT_EQ(run("gosub f\necho $$return\nreturn -7\n:f\nreturn -3", out), 0);
    EXPECT_EQ(out, "-3\n");
    EXPECT_EQ(shell->returnValue(), "-7");
}

// A syntax error quotes the expression, while an unknown symbol gets the evaluator's own message.
// Failed assignments let the macro reach its end; a failed RETURN does not.
TEST_F(ShellWithEvaluator, ErrorsSayWhatWentWrong) {
    std::string out;
    EXPECT_EQ(run("$$v = 1 +\n$$v = 2 3\n$$v = nosuch\necho end", out), 0);
    EXPECT_EQ(out, U("Expression error: Syntax error in 1 +") U("Expression error: Syntax error in 2 3")
                       U("Expression error: Unknown symbol") "end\n");
    EXPECT_EQ(run("return 1 +\necho no", out), -1);
    EXPECT_EQ(out, U("Expression error: Syntax error in 1 +"));
}

class ShellDo : public ShellFlow {
protected:
    void SetUp() override {
        ShellFlow::SetUp();
        folder = makeTestFolder("kivterm-do-");
        target = std::make_unique<FakeTarget>("F1", folder);
        shell->targetGate.connect(target.get());
        // One line stands before the label and one after it, so the output shows where the macro
        // was started.
        write("sub.mac", "echo top\n:lab\necho at lab $$argc\nreturn 9\n");
    }
    // The shell goes before the folder is removed, so a log it may still hold open is not in use
    // by then. The target is a member and lives until the fixture is destroyed.
    void TearDown() override {
        shell->targetGate.disconnect();
        ShellFlow::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Creates folders named in the path, as in "dir/inner.mac". The stream is a temporary, so the
    // file is closed and complete when the call returns.
    void write(const std::filesystem::path& name, const std::string& text) {
        std::filesystem::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
    }

    std::filesystem::path folder;
    std::unique_ptr<FakeTarget> target;
};

// The file name counts as an argument, so "do sub@lab x" gives an $$argc of 2 and "do sub" gives
// 1. The second call starts at the top and runs through the label as an ordinary line.
TEST_F(ShellDo, StartsAFileAtALabelAndTakesItsReturnValue) {
    std::string out;
    EXPECT_EQ(run("do sub@lab x\necho ret $$return\ndo sub\necho ret $$return", out), 0);
    EXPECT_EQ(out, "at lab 2\nret 9\ntop\nat lab 1\nret 9\n");
}

// With nothing before the '@', the file name comes from the system variable FirstMacroExecuted.
TEST_F(ShellDo, AtLabelAloneStartsTheFirstMacro) {
    target->vars["FirstMacroExecuted"] = "sub";
    std::string out;
    EXPECT_EQ(run("do @lab", out), 0);
    EXPECT_EQ(out, "at lab 1\n");
    EXPECT_EQ(shell->firstMacro(), "sub");
}

// A missing optional macro yields 0 and no message, but "after" is not printed either: the calling
// macro ends quietly at that line. Without /optional the same situation is an error with result
// -1.
TEST_F(ShellDo, MissingFiles) {
    std::string out;
    EXPECT_EQ(run("dodir /optional nope\necho after", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run("do nope\necho after", out), -1);
    EXPECT_EQ(out, U("ERROR: Cannot find nope macro file"));
    EXPECT_EQ(run("do\necho after", out), -1);
    EXPECT_EQ(out, U("ERROR: Missing macro file name."));
    // "/optional" names no file: the start-up macro is not what it asked for.
    target->vars["FirstMacroExecuted"] = "sub";
    EXPECT_EQ(run("do /optional\necho after", out), -1);
    EXPECT_EQ(out, U("ERROR: Missing macro file name."));
    EXPECT_EQ(run("DODIR /OPTIONAL\necho after", out), -1);
    EXPECT_EQ(out, U("ERROR: Missing macro file name."));
    EXPECT_EQ(shell->takeStartLabel(), "") << "a label no macro took is dropped";
    // An optional hook into the start-up macro, as a flash load runs one, when there is no start-up
    // macro: nothing to run, nothing said, as for an optional macro that is not found.
    target->vars.erase("FirstMacroExecuted");
    EXPECT_EQ(run("dodir /optional @[beforeload]\necho after", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(shell->takeStartLabel(), "") << "a label no macro took is dropped";
    EXPECT_EQ(run("dodir @[beforeload]\necho after", out), -1);
    EXPECT_EQ(out, U("ERROR: Missing macro file name."));
}

TEST_F(ShellDo, AMacroThatCannotBeReadIsOneFailedLineUnderOnerrorIgnore) {
    // A folder with a macro's name passes the target's existence check but cannot be read as a
    // file, which gives the "Cannot open" error in place of "Cannot find".
    std::filesystem::create_directories(folder / "dir.mac");
    std::string out;
    EXPECT_EQ(
        run("onerror ignore\ndo nope\necho a $$cmderror\nonerror clear\ndo dir\necho b $$cmderror", out), 0);
    // The path is known only at run time, so the U macro cannot build this line. The message shows
    // the full path, while the one for a missing file shows the name as typed.
    const std::string open =
        "\033[4mERROR: Cannot open " + (folder / "dir.mac").string() + " macro file\033[24m\n";
    EXPECT_EQ(out, U("ERROR: Cannot find nope macro file") "a 1\n" + open + "b 1\n");
    // Under ONERROR STOP a macro that cannot be opened stops its caller as one that cannot be found.
    EXPECT_EQ(run("do dir\necho after", out), -1);
    EXPECT_EQ(out.find("after"), std::string::npos);
}

// File lookup goes through the target, so without one even an existing macro is reported as
// missing.
TEST_F(ShellDo, WithoutTargetTheFileIsNotFound) {
    shell->targetGate.disconnect();
    std::string out;
    EXPECT_EQ(run("do sub", out), -1);
    EXPECT_EQ(out, U("ERROR: Cannot find sub macro file"));
}

// The inner macro fails on its second line, which covers the way back after an error as well as
// the folder change itself.
TEST_F(ShellDo, DodirRunsInTheMacrosFolderAndChangesBackAfterAFailure) {
    write("dir/inner.mac", "ok\nfail\n");
    const std::filesystem::path before = std::filesystem::current_path();
    std::string during;
    std::filesystem::path processDuring;
    // The folder has to be sampled while the inner macro runs, because it is changed back before
    // run() returns. The lambda refers to locals, so it is removed from the chain once the run is
    // over.
    chain.onLine = [&](const std::string& line) {
        if (line == "ok") {
            during = shell->currentFolder();
            processDuring = std::filesystem::current_path();
        }
    };
    // The messages about changing folders, checked at the end, are looked for with verbose turned
    // on.
    shell->verbose.store(1);
    std::string out;
    EXPECT_LT(run("dodir dir/inner\necho after", out), 0);
    chain.onLine = nullptr;
    // Both sides are resolved first, since the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(std::filesystem::canonical(during), std::filesystem::canonical(folder / "dir"));
    EXPECT_EQ(processDuring, before) << "the process's folder is every target's";
    EXPECT_EQ(shell->currentFolder(), "");
    EXPECT_NE(out.find("Directory changed to "), std::string::npos);
    EXPECT_NE(out.find("Directory changed back to " + before.string()), std::string::npos);
    EXPECT_EQ(out.find("after"), std::string::npos);
}

// The '+' asks for appending, so "old" stays in the file. A second LOG with another name keeps the
// first log, and after LOG OFF another one finds nothing open. The file then holds the three
// commands that ran while it was open, including the LOG OFF that closed it.
TEST_F(ShellDo, LogAppendsKeepsTheFirstAndReportsItsClosingTime) {
    const std::string path = (folder / "run.log").string();
    write("run.log", "old\n");
    std::string out;
    EXPECT_EQ(run("log\nlog +" + path + "\nlog other.log\nlog\nlog off\nlog OFF\nlog a b\necho no", out), -1);
    // Only the length of this text is used, 17 characters, to cut the varying time off the lines
    // below.
    const std::string stamp = "00/00/00 00:00:00";
    std::istringstream lines(out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        seen.push_back(line);
    // ASSERT stops the test here when lines are missing, because the checks below index up to
    // seen[6].
    ASSERT_EQ(seen.size(), 7u) << out;
    EXPECT_EQ(seen[0], "log not active");
    // The 14 is the length of " (append mode)", which follows the time stamp.
    EXPECT_EQ(seen[1].substr(0, seen[1].size() - stamp.size() - 14), "log file " + path + " active ");
    EXPECT_TRUE(seen[1].ends_with(" (append mode)"));
    EXPECT_EQ(seen[2], "log file " + path + " already active");
    EXPECT_EQ(seen[3], "log in file " + path + " active");
    EXPECT_EQ(seen[4].substr(0, seen[4].size() - stamp.size()), "log file " + path + " closed at ");
    // The stamp fills the last 17 characters, so position size - 15 is its third character, the
    // first '/'.
    EXPECT_EQ(seen[4][seen[4].size() - 15], '/');
    EXPECT_EQ(seen[5], "no log file is open");
    EXPECT_EQ(seen[6], "\033[4mERROR: Too many parameters.\033[24m");
    std::ifstream log(path, std::ios::binary);
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "old\nlog other.log\nlog\nlog off\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "other.log"));
}

// The terminal shows the text attributes of the shell's output; the session log holds its plain text.
TEST_F(ShellDo, LogFileHoldsTheOutputWithoutTextAttributes) {
    const std::string path = (folder / "plain.log").string();
    std::ostringstream terminal;
    shell->tee().first = &terminal;
    // Does what run() does but writes to the shell's own outStream, because a separate string
    // stream would bypass the tee that feeds both the terminal and the log.
    const auto lines = [&](const std::string& text) {
        ShellVarStore terminalLocals;
        ShellCallStack terminalFrame(shell->level, terminalLocals);
        terminalFrame.push(0, {});
        std::istringstream in(text);
        return shell->runLines("", in, shell->outStream, 0, 1, nullptr);
    };
    // The log stays open when this run fails, so the LOG OFF in the next run still has something
    // to close.
    EXPECT_EQ(lines("log " + path + "\nlog a b\n"), -1);
    EXPECT_EQ(lines("log off\nlog a b\n"), -1);
    // The terminal stream is local to this test while the shell lives until TearDown, so the
    // pointer is taken back before the stream is gone.
    shell->tee().first = nullptr;
    const std::string error = "\033[4mERROR: Too many parameters.\033[24m\n";
    EXPECT_NE(terminal.str().find(error), std::string::npos) << terminal.str();
    std::ifstream log(path, std::ios::binary);
    std::ostringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("log a b\nERROR: Too many parameters.\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find('\033'), std::string::npos) << text.str();
    // Once the log is closed the next error is written unfiltered again, to the terminal only.
    EXPECT_EQ(terminal.str().rfind(error), terminal.str().size() - error.size());
}

TEST_F(ShellDo, SysvarListsTheTableAlignedAndNothingWithoutOne) {
    std::string out;
    EXPECT_EQ(run("sysvar", out), 0);
    EXPECT_EQ(out, "");
    target->hasTable = true;
    target->table = {{"A", true, true, "text", 0},
                     {"LONGER", false, true, "", 42},
                     {"Bad", true, false, "", 0},
                     {"Num", false, false, "", 0}};
    EXPECT_EQ(run("SYSVAR", out), 0);
    EXPECT_EQ(out, "System variables:\n    A      = \"text\"\n    LONGER = 42\n    Bad    = \"???\"\n"
                   "    Num    = ???\n");
}

// A missing or negative maximum becomes 500, and a missing step is passed on as -1. So "-3 7"
// reaches the target as {500, 7}: the step is kept although the maximum was replaced.
TEST_F(ShellDo, CpuPollingDefaultsToFiveHundredAndTheLayersStep) {
    std::string out;
    EXPECT_EQ(run("cpupolling\ncpupolling 100\ncpupolling 200 5\ncpupolling -3 7", out), 0);
    EXPECT_EQ(out, "");
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {500, -1}, {100, -1}, {200, 5}, {500, 7}};
    EXPECT_EQ(target->polls, expected);
}

// Goes through three stages: no host, a host without targets, and a host with targets and a
// version. The head stays the same apart from the version.
TEST_F(ShellDo, InfoReportsTheProgramAndTheTargets) {
    const std::string head =
        "Executable:        " + std::filesystem::read_symlink("/proc/self/exe").string() +
        "\nVersion:           ???\nCurrent directory: " + std::filesystem::current_path().string() + "\n\n";
    std::string out;
    EXPECT_EQ(run("info", out), 0);
    EXPECT_EQ(out, head + "** end of info **\n") << "no target manager to ask";
    auto host = std::make_shared<FakeHost>();
    // The host is set for the whole program and not for one shell, so it must be cleared again
    // below or later tests would find it.
    setShellHost(host);
    EXPECT_EQ(run("info", out), 0);
    EXPECT_EQ(out, head + "No targets configured now\n** end of info **\n");
    // Board is active with details, Idle is inactive and so appears only in the first list, and
    // Bare is active without details, which gives "No info".
    host->infos = {{"Board", true, true, "emu", "1.2", "a board"},
                   {"Idle", false, false, "", "", ""},
                   {"Bare", true, false, "", "", ""}};
    host->version = {2, 3, 7};
    EXPECT_EQ(run("INFO", out), 0);
    setShellHost(nullptr);
    std::string versioned = head;
    versioned.replace(versioned.find("???\nCurrent"), 3, "2.03.07");
    EXPECT_EQ(out, versioned +
                       "Available targets:\n  Board      - active\n  Idle       - not active\n"
                       "  Bare       - active\n\nActive targets configurations\n\nTarget Board     \n"
                       "Type:          emu\nVersion:       1.2\na board\nTarget Bare      \n  No info\n"
                       "** end of info **\n");
}

} // namespace
