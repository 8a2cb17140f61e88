// The line executor: one run reads lines from one input, prepares each, runs the shell's own words and
// hands every other line to the command chain.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellExpand.h"
#include "KivTerm/ShellIn.h"
#include "KivTerm/ShellLine.h"
#include "KivTerm/ShellRun.h"
#include "KivTerm/oteestreambuf.h"
#include "core/KivGateManager.h"
#include "platform/UserFiles.h"

namespace {

// Longest target name an "@target" line may give.
constexpr std::size_t maxTargetName = 39;

// Nested runs on this thread, over all shells: "@target" lines nest runs of another target's shell.
thread_local int runDepth = 0;

std::string_view firstWord(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !isShellBlank(line[end]))
        ++end;
    return line.substr(0, end);
}

enum class Outcome { next, end };

struct LineResult {
    Outcome outcome = Outcome::next;
    int result = 0;
};

LineResult endWith(int result) {
    return {Outcome::end, result};
}

class Executor {
public:
    explicit Executor(ShellRun& run) : run_(run), shell_(run.shell) {}

    int runAll(const std::vector<std::string>& argv);

private:
    LineResult oneLine(bool first);
    std::optional<LineResult> beforeLine(bool first);
    void readNext(std::string& text, bool& cut);
    std::size_t echoMark(const std::string& text);
    std::optional<LineResult> prepareLine(const std::string& text);
    LineResult runLine();
    void echoLine();
    LineResult redirect(std::size_t at);
    LineResult onTarget();
    LineResult handOver();
    // What a failed line does to its run, once its error is written and $$cmderror set.
    LineResult afterFailure(int result);
    ShellVarScope scope();

    ShellRun& run_;
    KivShell1& shell_;
    std::optional<KivKey<ShellTargetLink>> targetKey_;
};

ShellVarScope Executor::scope() {
    ShellVarScope vars;
    vars.locals = &run_.locals;
    vars.globals = &shell_.globals;
    if (targetKey_ && *targetKey_) {
        ShellTargetLink* target = targetKey_->get();
        vars.systemVar = [target](std::string_view name, std::string& value) {
            return target->readSysVarText(name, value);
        };
    }
    return vars;
}

int Executor::runAll(const std::vector<std::string>& argv) {
    targetKey_.emplace(shell_.targetGate);
    const std::int64_t start = run_.macro != 0 ? static_cast<std::int64_t>(run_.in.tellg()) : 0;
    run_.frames.push(start, argv);
    run_.baseLevel = shell_.level.load();
    int expected = -1;
    shell_.verbose.compare_exchange_strong(expected, 0);
    if (std::string label = shell_.takeStartLabel(); !label.empty()) {
        if ((shell_.verbose.load() & 3) != 0)
            run_.out << "\033[5mStarting from label " << label << "\033[25m\n";
        run_.pendingLine = "-goto " + label;
    }
    run_.noDelay = true;
    for (bool first = true;; first = false) {
        const LineResult result = oneLine(first);
        if (result.outcome == Outcome::end)
            return result.result;
    }
}

LineResult Executor::oneLine(bool first) {
    if (const std::optional<LineResult> ended = beforeLine(first))
        return *ended;
    std::string text;
    bool cut = false;
    readNext(text, cut);
    if ((shell_.flags.load() & KivShell1::running) == 0 || run_.breakRequested())
        return endWith(-1);
    // A line that does not fit is refused whole: its start alone could be a different command. It is a
    // failed line like any other, so ONERROR decides whether the macro goes on.
    if (cut) {
        writeShellError(run_.out, "ERROR: Line too long - more than " + std::to_string(shellLineSize - 1) +
                                      " characters");
        run_.cmdError(-1);
        return afterFailure(-1);
    }

    KivKey<ShellStateLink> stateKey(shell_.stateGate);
    if (const std::optional<LineResult> done = prepareLine(text))
        return *done;
    return runLine();
}

// The time of the line before, the end of the run, a break or key, the prompt and the delay between
// the lines of a macro.
std::optional<LineResult> Executor::beforeLine(bool first) {
    if (!run_.pendingLine && run_.atEnd())
        return endWith(0);
    run_.stopWatch.stop();
    if (!first && !run_.noDelay) {
        const std::uint64_t ms =
            std::max<std::uint64_t>((run_.stopWatch.elapsedMicroseconds() + 500) / 1000, 1);
        shell_.lastCommandMs.store(static_cast<std::uint32_t>(ms));
        if (*targetKey_)
            (*targetKey_)->setSysVarNumber("__CMD_TIME__", static_cast<std::uint32_t>(ms));
    }
    // After QUIT the runs end as done: the program is ending, and what follows is not run.
    if ((shell_.flags.load() & KivShell1::running) == 0 || (shell_.flags.load() & KivShell1::ending) != 0)
        return endWith(0);
    if (run_.breakBus != nullptr) {
        std::int32_t key = run_.breakBus->key.load();
        if (key == KivIntBus::breakRequest)
            return endWith(-1);
        // Taken only if nothing came since: a break stored meanwhile stays for the next check.
        if (key > KivIntBus::breakRequest && run_.breakBus->key.compare_exchange_strong(key, 0))
            run_.pendingKey = key;
    }
    if (run_.macro == 0 && !run_.prompt.empty())
        run_.out << run_.prompt;
    run_.out.flush();
    // What the line before wrote has reached the log, or failed to.
    run_.reportLogFailure();
    if (run_.macro != 0 && !run_.noDelay)
        waitExecDelay();
    run_.noDelay = false;
    run_.lineStart = run_.macro != 0 ? static_cast<std::int64_t>(run_.in.tellg()) : 0;
    return std::nullopt;
}

void Executor::readNext(std::string& text, bool& cut) {
    if (run_.pendingLine) {
        text = std::move(*run_.pendingLine);
        run_.pendingLine.reset();
    } else {
        readLine(run_.in, text, shellLineSize, &cut);
        ++run_.lineNumber;
    }
}

// Where the line starts after its echo mark ('-' or '+'), with the echo set by it.
std::size_t Executor::echoMark(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && isShellBlank(text[at]))
        ++at;
    run_.echo = run_.echoDefault != 0;
    if (at < text.size() && text[at] == '-') {
        if ((shell_.verbose.load() & 1) == 0)
            run_.echo = false;
        ++at;
    } else if (at < text.size() && text[at] == '+') {
        run_.echo = true;
        ++at;
    }
    while (at < text.size() && isShellBlank(text[at]))
        ++at;
    return at;
}

// The line recorded, logged, expanded, echoed and stripped of its comment; a result when that is all
// the line does.
std::optional<LineResult> Executor::prepareLine(const std::string& text) {
    const std::size_t at = echoMark(text);
    if (shell_.testMode.load() == 2) {
        // Responses belong to the TEST before them, which reads its own; one met here is left over.
        if (at < text.size() && (text[at] == '=' || text[at] == '!')) {
            if (!shellTest::responseLine(run_))
                return endWith(-1);
            run_.noDelay = true;
            return LineResult{};
        }
        run_.responsesPending = true;
    }
    run_.rawLine = text.substr(at);
    if (shell_.macroRecording.load() != 0)
        shell_.macroRecordFile << run_.rawLine << '\n';
    if ((shell_.logFlags.load() & 1) != 0)
        shell_.logFile << run_.rawLine << '\n';

    if (expandLine(scope(), &run_.out, run_.rawLine, run_.line) < 0)
        return endWith(-1);
    std::string& line = run_.line;

    if (shell_.restoring.load() != 0) {
        if (startsWithCaseless(line, ";@@Window@@:"))
            shell_.windowSection.store(1);
        if (shell_.restoring.load() == 1 && !line.empty() && line[0] == ';') {
            run_.noDelay = true;
            return LineResult{};
        }
    }
    run_.commentKind = line.rfind(";!!", 0) == 0 ? 3 : line.rfind(";!", 0) == 0 ? 2 : 1;
    if (run_.echo && (shell_.level.load() > 1 || shell_.startupRunning.load()))
        echoLine();

    if (!matchWord(line, "path"))
        stripComment(line);
    if (line.empty()) {
        run_.noDelay = true;
        return LineResult{};
    }
    return std::nullopt;
}

// A redirected line, a line for another target, one of the shell's own words, or the command chain's.
LineResult Executor::runLine() {
    std::string& line = run_.line;
    if (const std::size_t redirectAt = line.find("@>"); redirectAt != std::string::npos)
        return redirect(redirectAt);

    run_.stopWatch.reset();
    run_.stopWatch.start();
    if (line[0] == '@' && shellHost() != nullptr)
        return onTarget();
    for (const ShellWord& word : shellWords()) {
        const bool matches = word.matches != nullptr ? word.matches(line) : matchWord(line, word.word) != 0;
        if (matches) {
            const ShellStep step = word.run(run_, line);
            return step.end ? endWith(step.result) : LineResult{};
        }
    }
    return handOver();
}

void Executor::echoLine() {
    std::ostream& out = run_.out;
    switch (run_.commentKind) {
    case 2:
        out << "\033[7m" << run_.rawLine << "\033[27m\n";
        break;
    case 3:
        out << "\033[4m" << run_.rawLine << "\033[24m\n";
        break;
    default:
        if (run_.macro != 0 && !run_.prompt.empty()) {
            out << run_.prompt;
            if (shell_.testMode.load() == 2)
                out << '#' << run_.lineNumber << ':';
            out.flush();
        }
        if (shell_.restoring.load() == 1)
            out << "\033[7m" << run_.rawLine << "\033[27m\n";
        else
            out << run_.rawLine << '\n';
        break;
    }
}

LineResult Executor::redirect(std::size_t at) {
    const std::string& line = run_.line;
    const bool append = line.compare(at, 3, "@>>") == 0;
    std::size_t nameStart = at + (append ? 3 : 2);
    std::size_t nameEnd = line.size();
    while (nameStart < nameEnd && isShellBlank(line[nameStart]))
        ++nameStart;
    while (nameEnd > nameStart && isShellBlank(line[nameEnd - 1]))
        --nameEnd;
    const std::string name = line.substr(nameStart, nameEnd - nameStart);
    std::ofstream file;
    if (name.empty() ||
        !platform::openFileForWriting(file, shell_.resolvePath(name),
                                      std::ios::binary | (append ? std::ios::app : std::ios::trunc),
                                      platform::OtherFiles::writeThrough)) {
        writeShellError(run_.out, "ERROR: Cannot open " + name + " for output redirection");
        return endWith(-1);
    }
    // A file gets plain text, as the session log does: the terminal's attributes stay on the terminal.
    oteestreambuf plain;
    plain.second = &file;
    plain.filterState = oteestreambuf::filterOn;
    std::ostream plainFile(&plain);
    std::istringstream in(line.substr(0, at));
    const int result = shell_.runLines("", in, plainFile, run_.echoDefault, 0, run_.breakBus);
    plainFile.flush();
    file.flush();
    file.close();
    if (run_.cmdError(result) && run_.onError == KivShell1::onErrorStop)
        return endWith(result);
    return {};
}

LineResult Executor::onTarget() {
    const std::string& line = run_.line;
    const std::size_t blank = line.find_first_of(" \t");
    std::size_t restAt = blank;
    while (restAt != std::string::npos && restAt < line.size() && isShellBlank(line[restAt]))
        ++restAt;
    if (blank == std::string::npos || blank <= 1 || blank - 1 > maxTargetName || restAt >= line.size()) {
        writeShellError(run_.out, "ERROR: Wrong @target command syntax");
        return endWith(-1);
    }
    std::string name = line.substr(1, blank - 1);
    const std::string given = name;
    const std::shared_ptr<ShellHost> host = shellHost();
    const ShellHost::TargetLookup found = host->findTarget(name);
    if (found == ShellHost::TargetLookup::notFound) {
        writeShellError(run_.out, "ERROR: Unknown target name: " + given);
        return endWith(-1);
    }
    KivGate<KivShell1> shellGate(shell_.name() + ".targetShell");
    if (found == ShellHost::TargetLookup::active)
        if (KivGateManager* manager = KivGateManager::instance())
            shellGate.connect(dynamic_cast<KivShell1*>(manager->findServer(name + ".internalShell")));
    KivKey<KivShell1> targetShell(shellGate);
    if (!targetShell) {
        writeShellError(run_.out, "ERROR: Target " + given + " is not active");
        return endWith(-1);
    }
    std::istringstream in(line.substr(restAt));
    const int result = targetShell->runLines("", in, run_.out, run_.echoDefault, 0, run_.breakBus);
    if (result < 0) {
        writeShellError(run_.out, "ERROR executing command on target " + given);
        if (run_.cmdError(result) && run_.onError == KivShell1::onErrorStop)
            return endWith(result);
    }
    return {};
}

LineResult Executor::handOver() {
    KivKey<KivCommand> chain(shell_.commandHandler);
    if (!chain)
        return {};
    std::string line = run_.line;
    if (shell_.testMode.load() == 1)
        shell_.testRecordFile << line << '\n';
    if (!matchWord(line, "path"))
        stripComment(line);
    if (line.empty()) {
        run_.noDelay = true;
        return {};
    }
    std::ostream* recording = shell_.testMode.load() == 1         ? &shell_.testRecordFile
                              : shell_.macroRecording.load() != 0 ? &shell_.macroRecordFile
                                                                  : nullptr;
    KivKey<ShellStateLink> state(shell_.stateGate);
    ShellIn input(&shell_, &run_.in, &run_.out, run_.breakBus, state.get(), run_.macro, recording);
    int result = chain->execute(line.c_str(), &input, &run_.out);
    run_.lineNumber += input.lineCount;
    if (result <= 0) {
        if (result == -99) {
            run_.out << "\033[4mERROR: Bad command syntax!\nUse HELP " << firstWord(line)
                     << " for syntax.\033[24m\n";
            run_.cmdError(-99);
        } else if (result == 0) {
            writeShellError(run_.out, "ERROR: Unrecognized command!");
            run_.cmdError(-99);
        } else {
            writeShellError(run_.out, "ERROR: Command execution failed!");
            run_.cmdError(result);
        }
        return afterFailure(result);
    }
    return {};
}

LineResult Executor::afterFailure(int result) {
    if (run_.macro == 0)
        return endWith(-1);
    if (run_.onError == KivShell1::onErrorIgnore)
        return {};
    if (shell_.testMode.load() == 2) {
        // A failing line is one more error of the test, which goes on unless it stops on errors.
        if (!shellTest::commandFailed(run_))
            return endWith(result - 1);
        return {};
    }
    // A failed last line needs no notice that the rest was skipped, but the run still failed: its caller
    // (DO, REPEAT, the start-up list) must not take it for a success.
    if (!run_.atEnd())
        writeShellError(run_.out, "Macro execution aborted!");
    return endWith(result - 1);
}

} // namespace

ShellRun::ShellRun(KivShell1& owner, const std::string& runPrompt, std::istream& input, std::ostream& output,
                   std::int32_t runEchoDefault, std::int32_t runMacro, KivIntBus* bus)
    : shell(owner), prompt(runPrompt), in(input), out(output), echoDefault(runEchoDefault), macro(runMacro),
      breakBus(bus), frames(owner.level, locals) {}

bool ShellRun::atEnd() {
    if (in.eof() || !in.good())
        return true;
    if (macro == 0)
        return false;
    return in.peek() == std::char_traits<char>::eof();
}

bool ShellRun::cmdError(int result) {
    return setCmdError(result, locals) != 0;
}

void ShellRun::reportLogFailure() {
    const std::string reason = shell.logFile.takeFailure();
    if (reason.empty())
        return;
    const std::string text = "Cannot write log file " + shell.logName + ": " + reason;
    writeShellError(out, "ERROR: " + text);
    // The session's own record failed: the program's log keeps that it did.
    if (const std::shared_ptr<ShellHost> host = shellHost()) {
        KivKey<ShellTargetLink> target(shell.targetGate);
        host->sysLogWrite((target ? target->targetName() + ": " : std::string()) + text);
    }
    cmdError(-1);
}

int KivShell1::runLines(const std::string& prompt, std::istream& in, std::ostream& out, std::int32_t echo,
                        std::int32_t macro, KivIntBus* breakBus, const std::vector<std::string>& argv) {
    // Every DO, REPEAT, redirected and "@target" line runs one level deeper on the same thread's stack;
    // a macro that calls itself would otherwise run until the stack overflows.
    if (runDepth >= maxRunDepth) {
        writeShellError(out, "ERROR: Macros nested too deeply - more than " + std::to_string(maxRunDepth) +
                                 " levels");
        return -1;
    }
    struct DepthScope {
        DepthScope() { ++runDepth; }
        ~DepthScope() { --runDepth; }
        DepthScope(const DepthScope&) = delete;
        DepthScope& operator=(const DepthScope&) = delete;
    } depth;
    ShellRun run(*this, prompt, in, out, echo, macro, breakBus);
    Executor executor(run);
    return executor.runAll(argv);
}
