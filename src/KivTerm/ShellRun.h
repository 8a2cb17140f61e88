#pragma once
// The state of one run of the line executor, which the shell's own words read and change, and the
// table through which the executor finds those words.

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "KivTerm/KivIntBus.h"
#include "KivTerm/ShellCallStack.h"
#include "KivTerm/ShellVarStore.h"
#include "core/StopWatch.h"

class KivShell1;

class ShellRun {
public:
    static constexpr std::size_t whileDepth = 100;

    ShellRun(KivShell1& shell, const std::string& prompt, std::istream& in, std::ostream& out,
             std::int32_t echoDefault, std::int32_t macro, KivIntBus* breakBus);

    // In a macro the end is seen before the next read (so the last line is known as the last); the
    // terminal is never peeked, which would wait for the user before the prompt is shown.
    bool atEnd();
    bool breakRequested() const {
        return breakBus != nullptr && breakBus->key.load() == KivIntBus::breakRequest;
    }
    // Sets $$cmderror to "1" for a failed result; true when it did.
    bool cmdError(int result);
    // A session log whose write failed is told once, and the failure sets $$cmderror.
    void reportLogFailure();

    KivShell1& shell;
    const std::string& prompt;
    std::istream& in;
    std::ostream& out;
    // ECHO ON and OFF change it for the rest of the run.
    std::int32_t echoDefault;
    const std::int32_t macro;
    KivIntBus* const breakBus;

    ShellVarStore locals;
    ShellLabelTable labels;
    ShellCallStack frames;
    std::int32_t baseLevel = 0;
    struct WhileEntry {
        std::int64_t position = 0;
        std::int32_t lineNumber = 0;
    };
    std::array<WhileEntry, whileDepth> whileStack{};
    std::int32_t whileTop = -1;

    std::string line; // expanded
    std::string rawLine;
    std::int32_t lineNumber = 0;
    std::int64_t lineStart = 0;
    std::int32_t onError = 1;
    std::int32_t savedOnError = 1;
    std::optional<std::string> pendingLine;
    std::int32_t pendingKey = 0;
    bool noDelay = true;
    StopWatch stopWatch;
    bool echo = false;
    std::int32_t commentKind = 1;
    // Set by every command line of a played-back test, cleared by a TEST error: response lines met
    // while it is set are left over from the TEST before.
    bool responsesPending = false;
};

// What a shell word tells the executor: go on with the next line, or end the run with a result.
struct ShellStep {
    bool end = false;
    int result = 0;
    static ShellStep next() { return {}; }
    static ShellStep finish(int value) { return {true, value}; }
};

struct ShellWord {
    std::string_view word;
    // Null: the line's first word is the word (matchWord).
    bool (*matches)(std::string_view line);
    ShellStep (*run)(ShellRun& run, std::string_view line);
};

// The words that change the order of a macro's lines and define its variables.
namespace shellFlow {
bool isLabelLine(std::string_view line);
bool isAssignment(std::string_view line);
ShellStep label(ShellRun& run, std::string_view line);
ShellStep assignment(ShellRun& run, std::string_view line);
ShellStep gotoLabel(ShellRun& run, std::string_view line);
ShellStep gosub(ShellRun& run, std::string_view line);
ShellStep returnWord(ShellRun& run, std::string_view line);
ShellStep ifWord(ShellRun& run, std::string_view line);
ShellStep elseWord(ShellRun& run, std::string_view line);
ShellStep endifWord(ShellRun& run, std::string_view line);
ShellStep whileWord(ShellRun& run, std::string_view line);
ShellStep endwhileWord(ShellRun& run, std::string_view line);
ShellStep localWord(ShellRun& run, std::string_view line);
// DO and DODIR.
ShellStep doWord(ShellRun& run, std::string_view line);
// A word that could not do what its line asked (a macro that cannot be found or read, a macro the tool
// bar does not take) fails as one line: $$cmderror is set, and under ONERROR IGNORE the macro goes on.
ShellStep failedLine(ShellRun& run);
} // namespace shellFlow

// Recording and playing back macros and tests.
namespace shellTest {
ShellStep macroWord(ShellRun& run, std::string_view line);
ShellStep recordWord(ShellRun& run, std::string_view line);
ShellStep playbackWord(ShellRun& run, std::string_view line);
ShellStep testWord(ShellRun& run, std::string_view line);
ShellStep valueWord(ShellRun& run, std::string_view line);
ShellStep testMsgWord(ShellRun& run, std::string_view line);
ShellStep testEchoWord(ShellRun& run, std::string_view line);
ShellStep testModeWord(ShellRun& run, std::string_view line);
ShellStep testStatWord(ShellRun& run, std::string_view line);
ShellStep testLogWord(ShellRun& run, std::string_view line);
// A response line read by the executor during playback; false when the run is to end.
bool responseLine(ShellRun& run);
// A command of a played-back test that failed; false when the test stops on it.
bool commandFailed(ShellRun& run);
} // namespace shellTest

// The shell's own words in the order the executor tries them.
const std::vector<ShellWord>& shellWords();
