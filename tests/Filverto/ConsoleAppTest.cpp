/*
 * Checks how consoleMain turns whatever an application throws into a printed report and an exit
 * code. Each case prepares a ThrowingApp, runs consoleMain with standard output captured, and
 * compares the text, the returned code, the code handed to endRun and the one getExitCode gives.
 * consoleMain receives no application object, so the one under test has to be the last constructed
 * when it is called.
 */
#include "Filverto/ConsoleApp.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// An application whose work throws what it is told to, after a word of its own.
class ThrowingApp : public ConsoleApp {
public:
    bool runResult = true;
    int thrown =
        0; // 0 none, 1 memory, 2 file, 3 archive, 4 other, 5 the standard library's, 6 one without words
    // Goes into FileError or ArchiveError; the other kinds of throw ignore it.
    int cause = 0;
    bool processed = false;
    int ended = -1;

    bool run(int, char**) override { return runResult; }
    int process() override {
        processed = true;
        // Printed before the throw, so the expected texts also show that output made before a
        // failure is kept.
        std::printf("partial\n");
        switch (thrown) {
        case 1:
            throw std::bad_alloc();
        case 2:
            throw FileError(cause, 42);
        case 3:
            throw ArchiveError(cause);
        case 4:
            throw ConverterError();
        case 5:
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        case 6:
            throw std::runtime_error("");
        default:
            return 2;
        }
    }
    void endRun(int exitCode) override { ended = exitCode; }
};

struct Outcome {
    int exitCode;
    std::string out;
};

// The app is the registered one: the last constructed.
Outcome runApp(ThrowingApp&) {
    testing::internal::CaptureStdout();
    int code = consoleMain(0, nullptr);
    return {code, testing::internal::GetCapturedStdout()};
}

TEST(ConsoleAppTest, ErrorsBecomeReportsAndExitCodeOne) {
    struct Case {
        int thrown, cause;
        std::string out;
    } cases[] = {
        {0, 0, "partial\n"},
        {1, 0, "partial\nError: out of memory\n"},
        {2, 0, "partial\n"},
        {2, 1, "partial\nFile error: unknown error 42\n"},
        {2, 2, "partial\nFile error: file not found\n"},
        {2, 14, "partial\nFile error: end of file\n"},
        {2, 99, "partial\nFile error: unknown error 42\n"},
        {3, 0, "partial\n"},
        {3, 1, "partial\nArchive error: unknown error\n"},
        {3, 2, "partial\nArchive error: read-only file\n"},
        {3, 6, "partial\nArchive error: invalid file format\n"},
        {4, 0, "partial\nUnknown error\n"},
        {5, 0, "partial\nError: Resource temporarily unavailable\n"},
        {6, 0, "partial\nUnknown error\n"},
    };
    for (const Case& c : cases) {
        // A fresh object for each case registers itself as the current application and starts
        // again with ended at -1.
        ThrowingApp app;
        app.thrown = c.thrown;
        app.cause = c.cause;
        Outcome outcome = runApp(app);
        // The normal case returns 2, which can't be mistaken for the 1 of an error. A file or
        // archive error with cause 0 prints no report but still gives 1.
        EXPECT_EQ(outcome.exitCode, c.thrown == 0 ? 2 : 1) << c.out;
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(app.ended, outcome.exitCode);
        EXPECT_EQ(app.getExitCode(), outcome.exitCode);
    }
    // When run refuses, the exit code is 1 and process must not be called.
    ThrowingApp refusing;
    refusing.runResult = false;
    EXPECT_EQ(runApp(refusing).exitCode, 1);
    EXPECT_FALSE(refusing.processed);
}

} // namespace
