#include <cctype>
#include <sstream>

#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellExpand.h"
#include "KivTerm/ShellLine.h"
#include "KivTerm/ShellRun.h"

namespace {

ShellStep exitWord(ShellRun&, std::string_view) {
    return ShellStep::finish(0);
}

ShellStep repeatWord(ShellRun& run, std::string_view line) {
    // Without a number the command repeats until a break or an error ends it.
    constexpr std::int64_t unbounded = 9999999;
    std::string_view rest = line.substr(skipWord(line));
    std::int64_t count = unbounded;
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) {
        count = 0;
        std::size_t i = 0;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) && count < unbounded)
            count = count * 10 + (rest[i++] - '0');
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])))
            ++i;
        while (i < rest.size() && isShellBlank(rest[i]))
            ++i;
        rest = rest.substr(i);
    }
    // Nothing to repeat: without this a bare REPEAT would turn ten million empty runs.
    if (rest.empty())
        count = 0;
    const std::string command(rest);
    for (std::int64_t i = 1; i <= count; ++i) {
        if (run.breakRequested())
            break;
        const std::string prompt = run.prompt + "#" + std::to_string(i) + "> ";
        std::istringstream in(command);
        const int result = run.shell.runLines(prompt, in, run.out, run.echoDefault, 1, run.breakBus);
        if (run.cmdError(result) && run.onError == KivShell1::onErrorStop)
            break;
        if (i < count)
            waitExecDelay();
    }
    return ShellStep::next();
}

ShellStep onErrorWord(ShellRun& run, std::string_view line) {
    const std::string_view argument = line.substr(skipWord(line));
    if (argument.empty()) {
        run.out << (run.onError == KivShell1::onErrorStop ? "onerror stop\n" : "onerror ignore\n");
    } else if (matchWord(argument, "stop")) {
        run.savedOnError = run.onError;
        run.onError = KivShell1::onErrorStop;
    } else if (matchWord(argument, "ignore")) {
        run.savedOnError = run.onError;
        run.onError = KivShell1::onErrorIgnore;
    } else if (matchWord(argument, "clear")) {
        run.locals.set("$$cmderror", "0");
    } else if (matchWord(argument, "restore")) {
        run.onError = run.savedOnError;
        run.savedOnError = KivShell1::onErrorStop;
    } else {
        writeShellError(run.out, "ERROR: Wrong onerror parameter.");
        return ShellStep::finish(-1);
    }
    return ShellStep::next();
}

} // namespace

// The executor tries the words in this order: EXECDELAY, DO and DODIR, EXIT, REPEAT, INKEY, GETKEY and
// GETLINE, PAUSE, TIME, HELP, INFO, COMMLOG, a label line, an assignment, ECHO, GOTO, LOG, MACRO, VALUE,
// RECORD, PLAYBACK, TESTMSG, TEST, TESTLOG, TESTSTAT, VERBOSE, TESTMODE, TESTECHO, ONERROR, SYSVAR, ELSE,
// ENDIF, IF, ENDWHILE, WHILE, LOCAL and GLOBAL, GOSUB, RETURN, CPUPOLLING. A word not in the table yet
// reaches the command chain.
const std::vector<ShellWord>& shellWords() {
    static const std::vector<ShellWord> words = {
        {"exit", nullptr, &exitWord},
        {"repeat", nullptr, &repeatWord},
        {"onerror", nullptr, &onErrorWord},
    };
    return words;
}
