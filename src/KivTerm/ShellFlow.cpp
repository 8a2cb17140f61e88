// Jumps, calls, conditional blocks, loops and variable definitions of a macro run. Jumps work on stream
// positions of the macro file, so they are possible only while a file is read.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "KivExpr/KivCommandEval.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellExpand.h"
#include "KivTerm/ShellIn.h"
#include "KivTerm/ShellLine.h"
#include "KivTerm/ShellRun.h"
#include "KivTerm/ShellTargetLink.h"
#include "platform/UserFiles.h"

namespace {

// Lines that are scanned or skipped are read within 400 characters.
constexpr std::size_t scanLineSize = 401;
// Labels are kept within 100 characters; a longer one could only ever match by its cut-off start.
constexpr std::size_t maxLabelLength = 99;
// The condition's answer is read within 100 characters.
constexpr std::size_t conditionOutputSize = 99;
constexpr int maxArgs = 20;

bool interactive(ShellRun& run) {
    if (run.macro != 0)
        return false;
    writeShellError(run.out, "ERROR: This command is not allowed in an interactive mode.");
    return true;
}

bool recording(ShellRun& run) {
    if (run.shell.macroRecording.load() == 0)
        return false;
    run.out << "Recording a macro - jump not executed\n";
    return true;
}

bool running(ShellRun& run) {
    return (run.shell.flags.load() & KivShell1::running) != 0;
}

// The position after the line just read; a last line without a line end leaves the stream at its end.
std::int64_t positionAfterLine(std::istream& in) {
    const std::istream::pos_type position = in.tellg();
    if (position != std::istream::pos_type(-1))
        return static_cast<std::int64_t>(position);
    in.clear();
    in.seekg(0, std::ios::end);
    return static_cast<std::int64_t>(in.tellg());
}

void seekTo(ShellRun& run, std::int64_t position) {
    run.in.clear();
    run.in.seekg(position);
}

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && isShellBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// Labels defined further down are found by reading on: only lines with ":" in their first column count.
bool findLabel(ShellRun& run, const std::string& name, std::int64_t& position) {
    if (run.labels.get(name, position) != 0)
        return true;
    std::string text;
    while (readLine(run.in, text, scanLineSize)) {
        std::string word;
        if (!text.empty() && text[0] == ':' &&
            readLabelWord(std::string_view(text).substr(1), word) != std::string_view::npos)
            run.labels.set(word, positionAfterLine(run.in));
    }
    run.in.clear();
    return run.labels.get(name, position) != 0;
}

// As the executor echoes a plain line, for the ENDIF, ELSE or ENDWHILE line a skip stopped at.
void echoPlain(ShellRun& run, const std::string& text) {
    if (run.echoDefault == 0 || !(run.shell.level.load() > 1 || run.shell.startupRunning.load()))
        return;
    if (!run.prompt.empty())
        run.out << run.prompt;
    run.out << text << '\n';
}

// 1 at a line beginning with endWord, 2 with secondWord, 0 at the end of the input, -1 when the shell
// stopped. Nested IF and WHILE blocks are skipped whole; lines are looked at as written.
int skipBlock(ShellRun& run, std::string_view endWord, std::string_view secondWord, std::string& stopLine);

int skipIf(ShellRun& run) {
    std::string stop;
    for (;;) {
        const int found = skipBlock(run, "endif", "else", stop);
        if (found != 2)
            return found;
    }
}

int skipBlock(ShellRun& run, std::string_view endWord, std::string_view secondWord, std::string& stopLine) {
    std::string text;
    for (;;) {
        if (!running(run))
            return -1;
        if (!readLine(run.in, text, scanLineSize))
            return 0;
        ++run.lineNumber;
        const std::string_view line = trimLeft(text);
        if (matchWord(line, endWord)) {
            stopLine.assign(line);
            return 1;
        }
        if (!secondWord.empty() && matchWord(line, secondWord)) {
            stopLine.assign(line);
            return 2;
        }
        int nested = 1;
        if (matchWord(line, "if"))
            nested = skipIf(run);
        else if (matchWord(line, "while")) {
            std::string ignored;
            nested = skipBlock(run, "endwhile", {}, ignored);
        }
        if (nested <= 0)
            return nested;
    }
}

// Runs an IF or WHILE line through the command chain's hidden condition command: 1 true, 0 false, -1
// after the message, 2 when no chain is connected and the line is to be ignored.
int condition(ShellRun& run, std::string_view line, std::string_view errorHead) {
    KivKey<KivCommand> chain(run.shell.commandHandler);
    if (!chain)
        return 2;
    std::ostringstream answer;
    ShellIn input(&run.shell, &run.in, &run.out, nullptr, nullptr, run.macro, nullptr);
    const std::string text(line);
    const std::int32_t result = chain->execute(text.c_str(), &input, &answer);
    run.lineNumber += input.lineCount;
    std::string output = answer.str().substr(0, conditionOutputSize);
    if (result <= 0) {
        writeShellError(run.out, std::string(errorHead) + output);
        return -1;
    }
    return !output.empty() && output[0] == '1' ? 1 : 0;
}

// The evaluator's value of the expression as text; false with the reason.
bool evaluate(ShellRun& run, std::string_view expression, std::string& value, std::string& message) {
    KivKey<KivCommandEval> eval(run.shell.evalGate);
    if (!eval) {
        message = "No access to evaluator";
        return false;
    }
    std::string text(expression);
    while (!text.empty() && isShellBlank(text.back()))
        text.pop_back();
    if (text.empty()) {
        message = "Missing expression";
        return false;
    }
    // An expression followed by more text would otherwise be taken by its start alone.
    if (eval->exprLength(text.c_str()) != static_cast<std::int32_t>(text.size())) {
        message = "Syntax error in " + text;
        return false;
    }
    // Numbers are kept as decimal text; what is not a number keeps the evaluator's own text.
    return eval->evaluateText(text.c_str(), value, message, 10) == 0;
}

} // namespace

namespace shellFlow {

bool isLabelLine(std::string_view line) {
    std::string word;
    return !line.empty() && line[0] == ':' && readLabelWord(line.substr(1), word) != std::string_view::npos;
}

bool isAssignment(std::string_view line) {
    return line.size() > 2 && line[0] == '$' && line[1] == '$' &&
           (std::isalpha(static_cast<unsigned char>(line[2])) || line[2] == '_');
}

ShellStep label(ShellRun& run, std::string_view line) {
    if (run.shell.macroRecording.load() != 0)
        return ShellStep::next();
    if (run.macro == 0) {
        run.out << "label defintions are not allowed in an interactive window\n";
        return ShellStep::next();
    }
    std::string word;
    readLabelWord(line.substr(1), word);
    run.labels.set(word, positionAfterLine(run.in));
    return ShellStep::next();
}

ShellStep gotoLabel(ShellRun& run, std::string_view line) {
    if (recording(run) || interactive(run))
        return ShellStep::next();
    std::vector<std::string> words;
    if (splitArgs(line, words, 2) < 2) {
        run.out << "No label specified\n";
        return ShellStep::finish(-1);
    }
    const std::string& name = words[1];
    if (name.size() > maxLabelLength) {
        writeShellError(run.out, "ERROR: label name longer than 99 characters");
        return ShellStep::finish(-1);
    }
    std::int64_t position = 0;
    if (!findLabel(run, name, position)) {
        if (run.shell.optional.load())
            return ShellStep::finish(0);
        writeShellError(run.out, "ERROR: label " + name + " not defined");
        return ShellStep::finish(-1);
    }
    seekTo(run, position);
    return ShellStep::next();
}

ShellStep gosub(ShellRun& run, std::string_view line) {
    const std::int64_t returnPosition = run.macro != 0 ? positionAfterLine(run.in) : 0;
    std::vector<std::string> words;
    if (splitArgs(line, words, maxArgs) < 2) {
        writeShellError(run.out, "ERROR: Label not specified.");
        return ShellStep::finish(-1);
    }
    if (recording(run))
        return ShellStep::next();
    if (interactive(run))
        return ShellStep::finish(-1);
    std::int64_t position = 0;
    if (words[1].size() > maxLabelLength || !findLabel(run, words[1], position)) {
        writeShellError(run.out, "ERROR: label " + words[1] + " not defined");
        return ShellStep::finish(-1);
    }
    const std::vector<std::string> argv(words.begin() + 1, words.end());
    if (run.frames.push(returnPosition, argv) < 0) {
        writeShellError(run.out, "ERROR: gosub level too deep.");
        return ShellStep::finish(-1);
    }
    seekTo(run, position);
    return ShellStep::next();
}

ShellStep returnWord(ShellRun& run, std::string_view line) {
    const std::string_view expression = line.substr(skipWord(line));
    std::string value;
    if (!expression.empty()) {
        std::string message;
        if (!evaluate(run, expression, value, message)) {
            writeShellError(run.out, "Expression error: " + message);
            return ShellStep::finish(-1);
        }
    }
    std::int64_t position = 0;
    const std::int32_t left = run.frames.pop(&position);
    run.locals.set("$$return", value);
    if (left <= 0) {
        run.shell.setReturnValue(value);
        return ShellStep::finish(0);
    }
    seekTo(run, position);
    return ShellStep::next();
}

ShellStep ifWord(ShellRun& run, std::string_view line) {
    if (interactive(run))
        return ShellStep::next();
    const int truth = condition(run, line, "if expression error: ");
    if (truth < 0)
        return ShellStep::finish(-1);
    if (truth != 0)
        return ShellStep::next();
    std::string stop;
    if (skipBlock(run, "else", "endif", stop) <= 0) {
        run.out << "no matching else/endif found!\n";
        return ShellStep::finish(-1);
    }
    if (matchWord(stop, "else")) {
        const std::string_view rest = trimLeft(std::string_view(stop).substr(4));
        if (matchWord(rest, "if")) {
            run.pendingLine = std::string(rest);
            return ShellStep::next();
        }
    }
    echoPlain(run, stop);
    return ShellStep::next();
}

ShellStep elseWord(ShellRun& run, std::string_view) {
    if (interactive(run))
        return ShellStep::next();
    std::string stop;
    if (skipBlock(run, "endif", {}, stop) <= 0) {
        run.out << "no matching endif found!\n";
        return ShellStep::finish(-1);
    }
    echoPlain(run, stop);
    return ShellStep::next();
}

ShellStep endifWord(ShellRun& run, std::string_view) {
    interactive(run);
    return ShellStep::next();
}

ShellStep whileWord(ShellRun& run, std::string_view line) {
    if (interactive(run))
        return ShellStep::next();
    const int truth = condition(run, line, "while expression error: ");
    if (truth < 0)
        return ShellStep::finish(-1);
    if (truth == 2)
        return ShellStep::next();
    if (truth == 1) {
        // A loop left by GOTO again and again would otherwise run over the stack.
        if (run.whileTop + 1 >= static_cast<std::int32_t>(ShellRun::whileDepth)) {
            writeShellError(run.out, "ERROR: Too many nested while loops.");
            return ShellStep::finish(-1);
        }
        // The WHILE line is read again from its start, which counts it once more.
        run.whileStack[static_cast<std::size_t>(++run.whileTop)] = {run.lineStart, run.lineNumber - 1};
        return ShellStep::next();
    }
    std::string stop;
    if (skipBlock(run, "endwhile", {}, stop) <= 0) {
        writeShellError(run.out, "ERROR: No matching while found!");
        return ShellStep::finish(-1);
    }
    echoPlain(run, stop);
    return ShellStep::next();
}

ShellStep endwhileWord(ShellRun& run, std::string_view) {
    if (interactive(run))
        return ShellStep::next();
    if (run.whileTop < 0) {
        writeShellError(run.out, "ERROR: No matching while found!");
        return ShellStep::finish(-1);
    }
    const ShellRun::WhileEntry entry = run.whileStack[static_cast<std::size_t>(run.whileTop--)];
    seekTo(run, entry.position);
    run.lineNumber = entry.lineNumber;
    return ShellStep::next();
}

ShellStep assignment(ShellRun& run, std::string_view line) {
    std::size_t end = 2;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_'))
        ++end;
    const std::string name(line.substr(0, end));
    const std::string_view rest = trimLeft(line.substr(end));
    if (rest.empty() || rest[0] != '=') {
        writeShellError(run.out, "ERROR: Missing '=' in shell variable assignment");
        return ShellStep::finish(-1);
    }
    std::string value;
    std::string message;
    if (!evaluate(run, trimLeft(rest.substr(1)), value, message)) {
        writeShellError(run.out, "Expression error: " + message);
        return ShellStep::next();
    }
    std::string old;
    if (run.locals.get(name, old) != 0)
        run.locals.set(name, value);
    else
        run.shell.globals.set(name, value);
    return ShellStep::next();
}

ShellStep localWord(ShellRun& run, std::string_view line) {
    const bool global = matchWord(line, "global") != 0;
    std::vector<std::string> words;
    const int count = splitArgs(line, words, maxArgs);
    const bool all = !global && count == 2 && words[1].size() == 4 && startsWithCaseless(words[1], "-all");
    if (count == 1 || all) {
        const ShellVarStore& store = global ? run.shell.globals : run.locals;
        const std::int32_t current = run.shell.level.load();
        std::int32_t position = 1;
        std::string name;
        std::string value;
        std::int32_t level = 0;
        while (position != 0 && store.next(position, name, value, &level) != 0) {
            const bool listed =
                global || (all ? level >= run.baseLevel && level <= current : level == current);
            if (listed)
                run.out << "    " << name << '=' << value << '\n';
        }
        return ShellStep::next();
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& name = words[i];
        if (name.rfind("$$", 0) != 0) {
            writeShellError(run.out, "ERROR: Name of shell variable " + name + " must start with $$");
            return ShellStep::finish(-1);
        }
        if (!isDefinableVariable(name)) {
            writeShellError(run.out, "ERROR: Incorrect name of shell variable " + name);
            return ShellStep::finish(-1);
        }
    }
    std::string value;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& name = words[i];
        if (global) {
            if (run.locals.get(name, value) != 0) {
                writeShellError(run.out, "ERROR: Cannot define global variable " + name +
                                             " - same local already exists.");
                return ShellStep::finish(-1);
            }
            if (run.shell.globals.get(name, value) == 0)
                run.shell.globals.define(name, "", 0);
            continue;
        }
        std::int32_t level = 0;
        if (run.locals.get(name, value, &level) != 0 && level >= run.shell.level.load())
            run.locals.set(name, "");
        else
            run.frames.defineLocal(name);
    }
    return ShellStep::next();
}

} // namespace shellFlow

namespace {

// The macro a DO without a file name runs: the start-up macro, as the target remembers it.
std::string firstMacroOf(ShellRun& run, ShellTargetLink* target) {
    std::string file = run.shell.firstMacro();
    if (file.empty() && target != nullptr && target->getSysVar("FirstMacroExecuted", file) != 0)
        run.shell.setFirstMacro(file);
    return file;
}

// Changes this shell's folder for DODIR and back, with the messages verbose asks for. The process's
// working folder is every target's, so a macro run in its own folder moves no other terminal's files.
class FolderChange {
public:
    explicit FolderChange(ShellRun& run) : run_(run) {}
    ~FolderChange() { back(); }
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

    bool enter(const std::filesystem::path& folder) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
        if (error || !std::filesystem::is_directory(absolute, error))
            return false;
        saved_ = run_.shell.currentFolder();
        changed_ = true;
        run_.shell.setCurrentFolder(absolute.string());
        if (verboseMessages())
            run_.out << "\033[5mDirectory changed to " << absolute.string() << "\033[25m\n";
        return true;
    }
    void back() {
        if (!changed_)
            return;
        changed_ = false;
        run_.shell.setCurrentFolder(saved_);
        if (verboseMessages()) {
            std::error_code error;
            const std::string shown = saved_.empty() ? std::filesystem::current_path(error).string() : saved_;
            run_.out << "\033[5mDirectory changed back to " << shown << "\033[25m\n";
        }
    }

private:
    bool verboseMessages() const { return (run_.shell.verbose.load() & 3) != 0; }

    ShellRun& run_;
    std::string saved_;
    bool changed_ = false;
};

// Restores the shell's optional flag and drops a start label no macro took.
class DoScope {
public:
    explicit DoScope(KivShell1& shell) : shell_(shell), optional_(shell.optional.exchange(false)) {}
    ~DoScope() {
        shell_.takeStartLabel();
        shell_.optional.store(optional_);
    }
    DoScope(const DoScope&) = delete;
    DoScope& operator=(const DoScope&) = delete;

private:
    KivShell1& shell_;
    bool optional_;
};

// One DO or DODIR line: the macro file it names, the arguments it passes and where the file was found.
struct MacroCall {
    ShellRun& run;
    KivShell1& shell;
    ShellTargetLink* target;
    std::vector<std::string> argv;
    std::string file = {};
    std::string path = {};
    bool named = false;
    bool startUp = false;
    bool atLabel = false;

    void readFileName() {
        // Only a DO with no words at all runs the start-up macro; "/optional" still needs its file.
        startUp = argv.empty();
        if (!argv.empty() && argv[0].size() == 9 && startsWithCaseless(argv[0], "/optional")) {
            shell.optional.store(true);
            argv.erase(argv.begin());
        }
        if (!argv.empty()) {
            file = argv[0];
            named = true;
        }
        shell.setReturnValue("");
        if (const std::size_t at = file.find('@'); at != std::string::npos) {
            shell.setStartLabel(file.substr(at + 1));
            file.resize(at);
            startUp = file.empty();
            atLabel = startUp;
        }
        if (startUp) {
            file = firstMacroOf(run, target);
            named = false;
        }
    }

    // The step the line ends with when there is no macro to run.
    std::optional<ShellStep> findMacro() {
        if (file.empty()) {
            // An optional hook into the start-up macro when there is none (a flash load's "@[beforeload]")
            // has nothing to run, which is no error.
            if (atLabel && shell.optional.load())
                return ShellStep::finish(0);
            writeShellError(run.out, "ERROR: Missing macro file name.");
            return ShellStep::finish(-1);
        }
        // Without a target there are no search rules to find the file by.
        if (target == nullptr || !shell.findFile(*target, file, ".mac", path)) {
            if (shell.optional.load())
                return ShellStep::finish(0);
            writeShellError(run.out, "ERROR: Cannot find " + file + " macro file");
            return shellFlow::failedLine(run);
        }
        return std::nullopt;
    }

    void noteFirstMacro() {
        if (shell.restoring.load() != 0 && shell.firstMacro().empty()) {
            shell.setFirstMacro(file);
            if (const std::shared_ptr<ShellHost> host = shellHost())
                host->addMacroFile(file, target->targetName(), true, -1);
            target->setSysVar("FirstMacroExecuted", file);
        }
    }

    ShellStep runMacro(bool dodir) {
        FolderChange folder(run);
        std::ifstream in;
        if (const std::optional<ShellStep> failed = open(folder, in, dodir))
            return *failed;
        const int result = runLines(folder, in);
        if (run.cmdError(result) && run.onError == KivShell1::onErrorStop)
            return ShellStep::finish(result);
        run.locals.set("$$return", shell.returnValue());
        return ShellStep::next();
    }

    // The step the line ends with when the macro's folder cannot be entered or its file not opened.
    std::optional<ShellStep> open(FolderChange& folder, std::ifstream& in, bool dodir) {
        std::filesystem::path openPath = path;
        const std::filesystem::path macroFolder = std::filesystem::path(path).parent_path();
        if (dodir && !macroFolder.empty()) {
            if (!folder.enter(macroFolder)) {
                writeShellError(run.out,
                                "ERROR: Cannot change directory to " + macroFolder.string() + " directory");
                folder.back();
                return ShellStep::finish(shell.optional.load() ? 0 : -1);
            }
        }
        if (!platform::openFileForReading(in, openPath.string(), std::ios::binary)) {
            writeShellError(run.out, "ERROR: Cannot open " + path + " macro file");
            folder.back();
            return shellFlow::failedLine(run);
        }
        if ((shell.verbose.load() & 3) != 0)
            run.out << "\033[5mExecuting macro " << path << " ... \033[25m\n";
        return std::nullopt;
    }

    // The macro's lines under their own prompt, then its folder left; a suspension the macro leaves behind
    // is undone.
    int runLines(FolderChange& folder, std::ifstream& in) {
        const bool restoring = shell.restoring.load() != 0;
        std::string prompt;
        if (restoring)
            shell.restoring.fetch_add(1);
        else if (named)
            prompt = run.prompt;
        prompt += file + "> ";
        KivKey<ShellStateLink> state(shell.stateGate);
        const int suspended = state ? state->getSuspend() : 0;

        const int result = shell.runLines(prompt, in, run.out, run.echoDefault, 1, run.breakBus, argv);

        if (restoring)
            shell.restoring.fetch_sub(1);
        in.close();
        folder.back();
        if (state && state->getSuspend() != suspended) {
            state->suspend(suspended);
            state->change(0xFFFFFFFFu);
        }
        return result;
    }
};
// Only a file can be a macro: a FIFO would wait for a writer for ever, a device or a folder gives no lines.
} // namespace

ShellStep shellFlow::failedLine(ShellRun& run) {
    run.cmdError(-1);
    if (run.macro != 0 && run.onError == KivShell1::onErrorIgnore)
        return ShellStep::next();
    return ShellStep::finish(-1);
}

ShellStep shellFlow::doWord(ShellRun& run, std::string_view line) {
    const bool dodir = matchWord(line, "dodir") != 0;
    std::vector<std::string> words;
    splitArgs(line, words, maxArgs);
    KivKey<ShellTargetLink> target(run.shell.targetGate);
    DoScope scope(run.shell);

    MacroCall call{run, run.shell, target.get(), {words.begin() + (words.empty() ? 0 : 1), words.end()}};
    call.readFileName();
    if (const std::optional<ShellStep> failed = call.findMacro())
        return *failed;
    call.noteFirstMacro();
    return call.runMacro(dodir);
}
