/*
 * Compiles small board texts and runs the checker on the resulting tree, comparing its result, its
 * reports and what it prints. The Ident field of a text names the definition file, looked up in
 * the fixture's folder, against which the other fields are checked. The fixture keeps the scanner,
 * the tree, the captured output and the last message, and each check replaces them. Tests run
 * either with the default report function, which stops at the first fault, or with a recorder that
 * lets the check go on and keeps every report in order.
 */
#include "core/DefCheck.h"
#include "core/DefComp.h"
#include "core/TxtScan.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using testfiles::defData;

struct Report {
    // Level 0 is a progress message; levels above 0 are faults.
    int level;
    std::string message;
};

// Records every report; stops at the first error when asked to.
struct Recorder {
    bool stopOnError = false;
    std::vector<Report> reports;

    // The function is static because the checker takes a plain function and a context pointer, and
    // the context brings back the recorder. A return of 0 lets the check go on and 1 stops it;
    // progress messages do not stop it even when stopOnError is set.
    static int record(int level, void* context, DefCheck* checker) {
        auto* self = static_cast<Recorder*>(context);
        self->reports.push_back({level, checker->getMessage()});
        return self->stopOnError && level > 0 ? 1 : 0;
    }
    // Leaves out the progress messages, so tests can count faults without knowing how many
    // definition files were checked on the way.
    std::vector<Report> problems() const {
        std::vector<Report> out;
        for (const Report& r : reports)
            if (r.level > 0)
                out.push_back(r);
        return out;
    }
};

class DefCheckTest : public ::testing::Test {
protected:
    // Compiles a board file and checks it; the result, and what was printed in `printed`.
    int check(const std::string& text, Recorder* recorder = nullptr) {
        scan.Init(text.c_str(), -1);
        // Compile returns null on success. The text must be sound in syntax, so that whatever
        // follows comes from the check alone.
        EXPECT_EQ(file.Compile(&scan), nullptr);
        DefCheck checker;
        // Without a recorder the checker keeps its default report function, which ends the check
        // with result 0 at the first fault.
        if (recorder)
            checker.setReportFunction(&Recorder::record, recorder);
        ::testing::internal::CaptureStdout();
        int result = checker.check(&file, "board.def", folder.c_str());
        printed = ::testing::internal::GetCapturedStdout();
        // The message is copied because the checker ends with this call.
        lastMessage = checker.getMessage();
        return result;
    }

    // Holds the definition files; Ident = "DefBoard" makes the checker open DefBoard.def here.
    const std::string folder = defData("check");
    TxtScan scan;
    DefComp file;
    std::string printed;
    std::string lastMessage;
};

// Gives a valid value to many of the fields that the fault table below breaks, so a wrong rule in
// the definition shows up here first.
const char* const Good = "Ident = \"DefBoard\";\n"
                         "Name = \"demo\";\n"
                         "Cpu = ARM9;\n"
                         "Modes = Fast Auto;\n"
                         "Notes = \"a\" \"b\" \"c\";\n"
                         "Kind = \"ram\";\n"
                         "Clock = 20M;\n"
                         "Mask = 0FFFFFFFFh;\n"
                         "Count = 255;\n"
                         "Offset = -16;\n"
                         "Free = 1 two \"three\";\n"
                         "Bank { Size = 12; Region { Start = 0x10; } }\n";

TEST_F(DefCheckTest, ACorrectFileAndItsDefinitionsPass) {
    Recorder recorder;
    EXPECT_EQ(check(Good, &recorder), 1);
    EXPECT_EQ(printed, "");
    // The board definition is checked first against the definition of definitions, which is
    // checked against itself exactly once.
    const std::vector<std::string> expected = {
        "Checking syntax of DefSelf file",   "Syntax of DefSelf file OK",
        "Checking syntax of DefBoard file",  "Syntax of DefBoard file OK",
        "Checking syntax of board.def file", "Syntax of board.def file OK"};
    // The sizes must match before the loop indexes the reports by the expected list.
    ASSERT_EQ(recorder.reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recorder.reports[i].level, 0);
        EXPECT_EQ(recorder.reports[i].message, expected[i]);
    }
}

TEST_F(DefCheckTest, EachFaultGivesItsMessageAndLevel) {
    const struct {
        const char* line; // the second line of the file
        // In this table level 2 marks a value out of range, and level 1 marks a wrong type, form,
        // count or name.
        int level;
        const char* message;
    } cases[] = {
        {"Cpu = ARM7 ARM9;", 1, "Line 2: Only one value allowed for this field"},
        {"Cpu = Z80;", 1, "Line 2: Incorrect value of field Z80"},
        {"Cpu = \"ARM7\";", 1, "Line 2: Incorrect type of value (ident expected)"},
        {"Name = demo;", 1, "Line 2: Incorrect type of value (text expected)"},
        {"Kind = \"flash\";", 1, "Line 2: Incorrect value of field flash"},
        {"Modes = Fast Never;", 1, "Line 2: Incorrect value of field Never"},
        {"Notes = \"a\" b;", 1, "Line 2: Incorrect type of value (textlist expected)"},
        {"Count = 300;", 2, "Line 2: Value is out of range"},
        {"Count = 0x10;", 1, "Line 2: Incorrect value (decimal expected)"},
        {"Count = 1 2;", 1, "Line 2: Only one value allowed for this field"},
        {"Mask = 16;", 1, "Line 2: Incorrect value (hex expected)"},
        {"Clock = 1.5;", 1, "Line 2: Incorrect value (number expected)"},
        {"Clock = 200M;", 2, "Line 2: Value is out of range"},
        {"Clock = 0;", 2, "Line 2: Value is out of range"},
        {"Offset = -17;", 2, "Line 2: Value is out of range"},
        {"Odd = 1;", 1, "Line 2: wrong type specifier float"},
        {"Color = red;", 1, "Line 2: Unknown field Color defined"},
        {"Widget { }", 1, "Line 2: Unknown record Widget defined"},
        {"Bank { Region { Start = 5; } }", 1, "Line 2: Incorrect value (hex expected)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("Ident = \"DefBoard\";\n") + c.line + "\nZone = 99;\n";
        // The default report stops at the first fault.
        EXPECT_EQ(check(text), 0);
        EXPECT_EQ(lastMessage, c.message);
        // A report that lets everything pass sees the fault once, then the one of line 3, which sorts last.
        Recorder recorder;
        // The result is 1 although faults were found, because the report function returned 0 for
        // each of them.
        EXPECT_EQ(check(text, &recorder), 1);
        std::vector<Report> problems = recorder.problems();
        // At least two and not exactly two, since a fault may lead to further reports; only the
        // first and the last are compared.
        ASSERT_GE(problems.size(), 2u);
        EXPECT_EQ(problems[0].level, c.level);
        EXPECT_EQ(problems[0].message, c.message);
        EXPECT_EQ(problems.back().message, "Line 3: Value is out of range");
    }
}

TEST_F(DefCheckTest, OnlyTheFirstOfTooManyValuesIsChecked) {
    Recorder recorder;
    // Z80 would be a wrong value by itself, so a single report shows that the check stops after
    // the first value of the list.
    EXPECT_EQ(check("Ident = \"DefBoard\";\nCpu = ARM7 Z80;\n", &recorder), 1);
    std::vector<Report> problems = recorder.problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].message, "Line 2: Only one value allowed for this field");
}

TEST_F(DefCheckTest, FaultsOfTheDefinitionArePrintedNotReported) {
    const struct {
        const char* line;
        // The result stays 1 where the problem in the definition does not make the value fail.
        // Loose = 11 prints the same problem line but is also refused.
        int result;
        const char* problem;
    } cases[] = {
        {"Sloppy = anything;", 1, "not identifier of Type specifier"},
        {"Nested = 1;", 1, "this is record, so skip the checking"},
        {"Loose = 5;", 1, "Incorrect type of value (must be a number)"},
        {"Loose = -100;", 1, "Incorrect type of value (must be a number)"},
        {"Loose = 11;", 0, "Incorrect type of value (must be a number)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(check(std::string("Ident = \"DefBoard\";\n") + c.line + "\n"), c.result);
        // The line has the form DefCheck.cpp(number): PROBLEM: text. The number is left out of the
        // comparison, so edits to the checker that move its lines do not break the test.
        EXPECT_NE(printed.find(std::string("DefCheck.cpp(")), std::string::npos) << printed;
        EXPECT_NE(printed.find(std::string("): PROBLEM: ") + c.problem + "\n"), std::string::npos) << printed;
    }
    // Record descriptions sent to the root while already at the root: accepted with a problem line.
    EXPECT_EQ(check("Ident = \"DefRoot\";\nAnything { }\n"), 1);
    EXPECT_NE(printed.find("PROBLEM: Record = ... on Root level\n"), std::string::npos) << printed;
}

TEST_F(DefCheckTest, IdentAndDefinitionFailures) {
    const std::string where = folder + "/";
    const struct {
        // Ident must be exactly one quoted text: the first three cases leave it out, give an
        // identifier, and give two texts. The others name definitions that cannot be opened,
        // compiled or accepted.
        const char* text;
        int level;
        std::string message;
    } cases[] = {
        {"Name = \"x\";", 2, "File board.def not correct - Ident field not defined or bad"},
        {"Ident = DefBoard;", 2, "File board.def not correct - Ident field not defined or bad"},
        {"Ident = \"DefBoard\" \"DefSelf\";", 2,
         "File board.def not correct - Ident field not defined or bad"},
        {"Ident = \"DefMissing\";", 1, "Cannot open " + where + "DefMissing.def file"},
        {"Ident = \"DefBroken\";", 1, "Compilation error 2: Empty list of values not allowed"},
        {"Ident = \"DefNoIdent\";", 2, "Ident field in file " + where + "DefNoIdent is not correct"},
        {"Ident = \"DefRingA\";", 2, "Ident field in file " + where + "DefRingA is not correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Recorder recorder;
        // The recorder returns 0 for every report, yet the result is 0: without a usable
        // definition there is nothing to go on with.
        EXPECT_EQ(check(c.text, &recorder), 0);
        ASSERT_FALSE(recorder.reports.empty());
        // The last report is the one compared, because progress messages may come before it.
        EXPECT_EQ(recorder.reports.back().level, c.level);
        EXPECT_EQ(recorder.reports.back().message, c.message);
    }

    DefCheck checker;
    // A null tree or a null file name is refused with result 0, and the message can be read even
    // though no report function was set.
    EXPECT_EQ(checker.check(nullptr, "board.def", folder.c_str()), 0);
    EXPECT_STREQ(checker.getMessage(), "Incorrect call to DefCheck");
    EXPECT_EQ(checker.check(&file, nullptr, folder.c_str()), 0);
}

} // namespace
