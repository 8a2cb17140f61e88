/*
 * Carries out many of the shell's built-in words and holds the table that ties every word to its
 * handler. A handler gets the run and the whole line, cuts its arguments off the line, and returns
 * a step: next() lets the run go on, finish() ends it with a result. Settings live in the run or
 * in the shell it belongs to, and keys arrive through an atomic bus that may be absent. TIME and
 * REPEAT hand their command text back to the shell's runLines, so a nested command passes through
 * the same shell with the same output and bus.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "KivCommand/KivCommand.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/ShellExpand.h"
#include "KivTerm/ShellLine.h"
#include "KivTerm/ShellRun.h"
#include "core/KivConfig.h"
#include "core/KivIStream.h"
#include "core/KivProcessGates.h"

namespace {

// The length test turns the prefix comparison into one for equality.
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    return text.size() == word.size() && startsWithCaseless(text, word);
}

// Skips one blank or tab, as the words that take a text do.
std::string_view skipOneBlank(std::string_view text) {
    return !text.empty() && (text[0] == ' ' || text[0] == '\t') ? text.substr(1) : text;
}

// The number is stored only when a digit follows the optional sign; with any other argument the
// old delay stays. The delay is not a member of the run, so it outlives it.
ShellStep execDelayWord(ShellRun&, std::string_view line) {
    const std::string_view rest = line.substr(skipWord(line));
    std::size_t i = 0;
    // True for either sign. It only moves the digit test past the sign; strtol gets the text with
    // the sign, so "-5" stores -5.
    const bool negative = !rest.empty() && (rest[0] == '-' || rest[0] == '+');
    if (negative)
        ++i;
    if (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])))
        shellExecDelay.store(static_cast<std::int32_t>(std::strtol(std::string(rest).c_str(), nullptr, 10)));
    return ShellStep::next();
}

// The colours of ECHO /COLOR, from index 1; bit 0 of an index is attribute 4, bit 1 is 5, bit 2 is 7.
constexpr std::string_view echoColourNames[] = {"RED", "GREEN", "YELLOW", "BLUE", "MAGENTA", "CYAN", "BLACK"};

std::string colourSequences(int colour) {
    std::string sequences;
    // Index 7 has all three bits set and would otherwise turn on every attribute; BLACK is plain
    // text. Index 3, YELLOW, gives attributes 4 and 5.
    if (colour == 7)
        return sequences;
    if ((colour & 1) != 0)
        sequences += "\033[4m";
    if ((colour & 2) != 0)
        sequences += "\033[5m";
    if ((colour & 4) != 0)
        sequences += "\033[7m";
    return sequences;
}

// The run's own default changes at once. The shell's default follows only at level 1, so a change
// made at a deeper level is not written to the shell.
void setEcho(ShellRun& run, bool on) {
    run.echoDefault = on ? 1 : 0;
    if (run.shell.level.load() == 1)
        run.shell.echoDefault.store(on ? 1 : 0);
}

// ON and OFF count only when they are the whole text, so "ECHO on time" prints "on time". Just one
// blank after the word is dropped; further blanks belong to the text.
ShellStep echoWord(ShellRun& run, std::string_view line) {
    std::string_view text = skipOneBlank(line.substr(4));
    if (equalsIgnoringCase(text, "on")) {
        setEcho(run, true);
        return ShellStep::next();
    }
    if (equalsIgnoringCase(text, "off")) {
        // While verbose bit 0 is set, ECHO OFF is accepted but does nothing, so a macro cannot
        // silence the echo that VERBOSE ECHO turned on.
        if ((run.shell.verbose.load() & 1) == 0)
            setEcho(run, false);
        return ShellStep::next();
    }
    int colour = 0;
    bool newline = true;
    // Options may follow one another, as in "/color=red /nonl text". A slash that starts no known
    // option leaves the loop and is printed as part of the text.
    while (!text.empty() && text[0] == '/') {
        if (startsWithCaseless(text, "/color")) {
            text.remove_prefix(6);
            if (!text.empty() && text[0] == '=') {
                text.remove_prefix(1);
                int found = 0;
                // The colour name is matched as a prefix and needs no blank after it:
                // "/color=redstop" prints "stop" in the first colour. The result counts from 1 so
                // that 0 can mean no match.
                for (int i = 0; i < 7 && found == 0; ++i)
                    if (startsWithCaseless(text, echoColourNames[i]))
                        found = i + 1;
                if (found == 0) {
                    std::string message = "ERROR: Allowed color names:";
                    for (const std::string_view name : echoColourNames)
                        message.append(" ").append(name);
                    writeShellError(run.out, message);
                    return ShellStep::finish(-1);
                }
                text = text.substr(echoColourNames[found - 1].size());
                if (!text.empty() && std::isspace(static_cast<unsigned char>(text[0])))
                    text.remove_prefix(1);
                // BLACK becomes 0, the value for no colour, so neither attributes nor a reset are
                // written around the text.
                colour = found == 7 ? 0 : found;
                continue;
            }
            // Without "=" the option is valid only with nothing but blanks behind it, and then
            // lists the names, each shown with its own attributes.
            while (!text.empty() && isShellBlank(text[0]))
                text.remove_prefix(1);
            if (!text.empty()) {
                writeShellError(run.out, "ERROR: = expected after /COLOR option");
                return ShellStep::finish(-1);
            }
            run.out << "Allowed color names:";
            for (int i = 1; i <= 7; ++i)
                run.out << colourSequences(i) << ' ' << echoColourNames[i - 1] << "\033[0m";
            run.out << '\n';
            return ShellStep::next();
        }
        if (startsWithCaseless(text, "/nonl")) {
            newline = false;
            text.remove_prefix(5);
            if (!text.empty() && std::isspace(static_cast<unsigned char>(text[0])))
                text.remove_prefix(1);
            continue;
        }
        break;
    }
    // An empty text gets no sequences even when a colour was given. The reset comes before the
    // line end, so the attributes do not reach the next line.
    if (!text.empty() && colour != 0)
        run.out << colourSequences(colour) << text << "\033[0m";
    else
        run.out << text;
    if (newline)
        run.out << '\n';
    return ShellStep::next();
}

// Waits for a number of milliseconds, or of seconds when "s" follows: "300" and "300 ms" wait 300
// ms, "1.5 s" waits 1500. A missing number is reported and the run goes on, while text left after
// the unit ends the run with -1.
ShellStep pauseWord(ShellRun& run, std::string_view line) {
    std::string_view rest = line.substr(skipWord(line));
    if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0]))) {
        writeShellError(run.out, "ERROR: Missing delay.");
        return ShellStep::next();
    }
    std::size_t digits = 0;
    while (digits < rest.size() &&
           (std::isdigit(static_cast<unsigned char>(rest[digits])) || rest[digits] == '.'))
        ++digits;
    // strtod needs a terminated string, which a string_view does not promise, so the digits are
    // copied first.
    double delay = std::strtod(std::string(rest.substr(0, digits)).c_str(), nullptr);
    rest.remove_prefix(digits);
    while (!rest.empty() && isShellBlank(rest[0]))
        rest.remove_prefix(1);
    if (startsWithCaseless(rest, "ms")) {
        rest.remove_prefix(2);
    } else if (startsWithCaseless(rest, "s")) {
        delay *= 1000;
        rest.remove_prefix(1);
    }
    while (!rest.empty() && isShellBlank(rest[0]))
        rest.remove_prefix(1);
    if (!rest.empty()) {
        run.out << "incorrect delay\n";
        return ShellStep::finish(-1);
    }
    // Slices of 250 ms let a key or a break end the wait early.
    while (delay > 0) {
        // A delay of 600 sleeps 250, 250 and 100 ms. The cast drops the fraction of a millisecond.
        const double slice = delay >= 250 ? 250 : delay;
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<std::int64_t>(slice)));
        delay = delay >= 250 ? delay - 250 : 0;
        // Without a bus nothing can cut the wait short.
        if (run.breakBus != nullptr) {
            std::int32_t key = run.breakBus->key.load();
            if (key > 0) {
                // A key above the break value moves from the bus to pendingKey, where INKEY or
                // GETKEY finds it later. The exchange fails if the bus has changed since the load,
                // and the newer value then stays there. A break request is left on the bus, so
                // that other code watching it still sees it.
                if (key > KivIntBus::breakRequest && run.breakBus->key.compare_exchange_strong(key, 0))
                    run.pendingKey = key;
                break;
            }
        }
    }
    return ShellStep::next();
}

// The index of a name is its bit number in the verbose mode: ECHO is bit 0, DO is bit 1.
constexpr std::string_view verboseModeNames[] = {"ECHO", "DO"};

// Without arguments it prints the mode. With arguments it builds a new mask from zero, so the
// words replace the old mode instead of adding to it: "VERBOSE echo do" gives 3 whatever was set
// before.
ShellStep verboseWord(ShellRun& run, std::string_view line) {
    std::string_view rest = line.substr(skipWord(line));
    if (rest.empty()) {
        const auto mode = static_cast<std::uint32_t>(run.shell.verbose.load());
        run.out << "verbose";
        if (mode == 0) {
            run.out << " OFF";
        } else if ((mode & 0x7FFFFFFF) == 0x7FFFFFFF) {
            run.out << " ALL";
        } else {
            // Bits without a name are left over here and printed in hex: mode 5 shows as "verbose
            // ECHO 0x4".
            std::uint32_t other = mode;
            for (std::size_t bit = 0; bit < std::size(verboseModeNames); ++bit)
                if ((mode & (1u << bit)) != 0) {
                    run.out << ' ' << verboseModeNames[bit];
                    other &= ~(1u << bit);
                }
            if (other != 0) {
                char text[16];
                std::snprintf(text, sizeof text, " 0x%X", other);
                run.out << text;
            }
        }
        run.out << '\n';
        return ShellStep::next();
    }
    std::uint32_t mode = 0;
    // Words take effect from left to right, so OFF clears what stood before it: "do off echo" ends
    // as 1.
    while (!rest.empty()) {
        // find_first_of gives npos for the last word; min cuts that to the length of the rest, so
        // remove_prefix stays in range.
        const std::size_t length = std::min(rest.find_first_of(" \t"), rest.size());
        const std::string word(rest.substr(0, length));
        bool known = true;
        if (matchWord(word, "off")) {
            mode = 0;
        } else if (matchWord(word, "all")) {
            mode = 0x7FFFFFFF;
        } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
            // The base is given outright, so a leading zero does not mean octal: "010" adds 10 and
            // "0x10" adds 16.
            const bool hex = startsWithCaseless(word, "0x");
            mode |= static_cast<std::uint32_t>(
                std::strtoul(word.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10));
        } else {
            known = false;
            for (std::size_t bit = 0; bit < std::size(verboseModeNames); ++bit)
                if (matchWord(word, verboseModeNames[bit])) {
                    mode |= 1u << bit;
                    known = true;
                }
        }
        // One unknown word ends the run before the mask is stored, so the earlier valid words have
        // no effect either.
        if (!known) {
            writeShellError(run.out, "ERROR: Allowed verbose modes: OFF/ECHO/DO/ALL");
            return ShellStep::finish(-1);
        }
        rest.remove_prefix(length);
        while (!rest.empty() && isShellBlank(rest[0]))
            rest.remove_prefix(1);
    }
    run.shell.verbose.store(static_cast<std::int32_t>(mode));
    // Setting bit 0 also turns echo on at once. Clearing the bit does not turn it off; that takes
    // an ECHO OFF, which works again once the bit is clear.
    if ((mode & 1) != 0)
        setEcho(run, true);
    return ShellStep::next();
}

// Stores a value as a run's local variable of that name when one exists, else as a global.
void storeVariable(ShellRun& run, const std::string& name, const std::string& value) {
    std::string old;
    // The lookup has to come first because set() appends a missing name: without it an assignment
    // to a global would create a local.
    if (run.locals.get(name, old) != 0)
        run.locals.set(name, value);
    else
        run.shell.globals.set(name, value);
}

// A key or break waiting on the bus becomes the pending key; false for the break request.
bool takeKey(ShellRun& run) {
    // The bus must not be null here; the caller tests that.
    std::int32_t key = run.breakBus->key.load();
    if (key == KivIntBus::breakRequest)
        return false;
    // A failed exchange loads the bus's current value into key, so the return tests the newer
    // value. If that is another key it stays on the bus and pendingKey is not changed.
    if (key > 0 && !run.breakBus->key.compare_exchange_strong(key, 0))
        return key != KivIntBus::breakRequest; // a break came meanwhile
    if (key > 0)
        run.pendingKey = key;
    return true;
}

// Serves three words: GETLINE reads a line, GETKEY waits for a key, INKEY takes one only if it is
// already there. The result goes to the named variable, or to $$return when none is named. A break
// ends the run with -1 and stores nothing.
ShellStep inputWord(ShellRun& run, std::string_view line) {
    std::string_view argument = line.substr(skipWord(line));
    std::string name = "$$return";
    if (!argument.empty()) {
        // The token must reach to the end of the argument, so a valid name with more text behind
        // it is refused too.
        if (isVariableToken(argument) != argument.size()) {
            writeShellError(run.out, "ERROR: Wrong shell variable " + std::string(argument));
            return ShellStep::finish(-1);
        }
        name = argument;
    }
    std::string value;
    if (matchWord(line, "getline")) {
        // If the gate yields no input stream, the value stays empty and is still stored.
        if (KivKey<KivIStream> in{run.shell.insGate}) {
            // Flushed because the prompt has no line end and must be visible before the read
            // blocks.
            run.out << "\033[5m>\033[25m" << std::flush;
            readLine(*in, value, 400);
        }
        if (run.breakBus != nullptr) {
            if (run.breakBus->key.load() == KivIntBus::breakRequest)
                return ShellStep::finish(-1);
            // Drops a key value left over from the typing, so that a later INKEY does not report
            // it.
            run.breakBus->key.store(0);
        }
    } else {
        // A key that PAUSE kept in pendingKey is used without waiting. Otherwise the bus is polled
        // ten times a second until its value is above 0, be it a key or a break.
        if (matchWord(line, "getkey") && run.pendingKey == 0 && run.breakBus != nullptr)
            // A shell that is told to stop does not wait for a key any longer.
            while (run.breakBus->key.load() <= 0 && (run.shell.flags.load() & KivShell1::running) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (run.pendingKey == 0 && run.breakBus != nullptr && !takeKey(run))
            return ShellStep::finish(-1);
        // GETKEY still without a key means that the wait ended some other way, such as the shell
        // being stopped, so the run ends. INKEY goes on and stores "0".
        if (matchWord(line, "getkey") && run.breakBus != nullptr && run.pendingKey == 0)
            return ShellStep::finish(-1);
        char text[16] = "0";
        // Printable keys are stored in quotes and others in hex: 65 becomes 'A', 13 becomes 0xd.
        // The quotes keep the digit key '0' apart from the plain 0 for no key.
        if (run.pendingKey >= 32 && run.pendingKey <= 126)
            std::snprintf(text, sizeof text, "'%c'", static_cast<char>(run.pendingKey));
        else if (run.pendingKey != 0)
            std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(run.pendingKey));
        value = text;
    }
    // The key is used up, so the next INKEY looks at the bus again. GETLINE comes through here too
    // and so drops a key kept by an earlier PAUSE.
    run.pendingKey = 0;
    storeVariable(run, name, value);
    return ShellStep::next();
}

// Lets one table row stand for all three input words; inputWord then tells them apart by matching
// the line again.
bool isInputWord(std::string_view line) {
    return matchWord(line, "inkey") != 0 || matchWord(line, "getkey") != 0 || matchWord(line, "getline") != 0;
}

// Without a command it repeats the last stored time; with one it runs the command, then stores and
// prints the time.
ShellStep timeWord(ShellRun& run, std::string_view line) {
    const std::string_view command = line.substr(skipWord(line));
    if (command.empty()) {
        run.out << "Elapsed time: " << run.shell.lastCommandMs.load() << " ms\n";
        // This line is no command: the next keeps the time of the one before.
        run.noDelay = true;
        return ShellStep::next();
    }
    std::istringstream in{std::string(command)};
    // The run's echo default and bus are passed on, so a key or break reaches the timed command as
    // well.
    const int result = run.shell.runLines("time> ", in, run.out, run.echoDefault, 1, run.breakBus);
    // Adding 500 before the division rounds to the nearest millisecond: 1499 microseconds give 1,
    // 1500 give 2. The stopwatch belongs to the run and is not started here.
    const auto ms = static_cast<std::uint32_t>((run.stopWatch.elapsedMicroseconds() + 500) / 1000);
    run.shell.lastCommandMs.store(ms);
    run.out << "Elapsed time: " << ms << " ms\n";
    // A failed command ends this run only under ONERROR STOP, and its result is passed on.
    if (run.cmdError(result) && run.onError == KivShell1::onErrorStop)
        return ShellStep::finish(result);
    return ShellStep::next();
}

// The help entries, in the order HELP lists them.
constexpr std::string_view shellHelpTable[] = {
    "HELP [<command>|<keyword>]\n\t\t- help about command or keyword",
    "INFO\n\t\t- display information about current target components",
    "REPEAT [<count>] <command>\n\t\t- repeat any <command> <count> times",
    "TIME [<command>]\n\t\t- execute <command> and/or report execution time.",
    "SYSVAR\n\t\t- display all system variables",
    "PAUSE <time>[ms|s]\n\t\t- pause execution for <time> (ms is default unit)",
    "MACRO <fileName>\n\t\t- start macro recording",
    "MACRO /ADD <fileName> [<param> ...]\n\t\t- add macro to the toolbar",
    "DO <fileName>[@<label>] [<param> ...]\n\t\t- execute macro from file (possibly starting from label)",
    "DODIR <fileName>[@<label>] [<param> ...]\n\t\t- execute macro in that macros's directory",
    "DO [@<label>]\n\t\t- execute startup macro file (possibly starting from label)",
    "EXIT\n\t\t- exit current macro or command window",
    ":<label>\n\t\t- declare label",
    ":<label> [menu] ; help \n\t\t- declare label and add it as macro toolbar menu item",
    "GOTO <label>\n\t\t- goto label",
    "GOSUB <label> [<param> ...]\n\t\t- call local subprogram",
    "RETURN [<expr>]\n\t\t- return from local subprogram or macro",
    "RECORD <fileName>\n\t\t- record test to <fileName>",
    "TEST <command>\n\t\t- execute <command> in test mode (line with = can follow it)",
    "PLAYBACK <fileName> [<param> ...]\n\t\t- execute test from <fileName>",
    "TESTLOG <fileName>\n\t\t- test log will be written to <fileName>",
    "TESTLOG\n\t\t- close test log",
    "TESTSTAT\n\t\t- display test statistics",
    "TESTSTAT CLEAR\n\t\t- clear test statistics",
    "TESTMODE\n\t\t- display current test mode",
    "TESTMODE <mode> ...\n\t\t- set test mode (ECHO/NOECHO/ECHOALL/STOP/NOSTOP/UI/NOUI/TIME/NOTIME)",
    "TESTECHO [/WARNING] <text> ...\n\t\t- echo text during test playback and add it to test log file",
    "TESTMSG <text> ...\n\t\t- display dialog box during test playback",
    "ECHO ON|OFF|/NONL|/COLOR|[/COLOR=color]<text>\n\t\t- echo control or display text (with optional color "
    "control)",
    "ONERROR [STOP|IGNORE|CLEAR|RESTORE]\n\t\t- command error handling control",
    "LOG <fileName>\n\t\t- turn on session logging to file",
    "LOG OFF\n\t\t- turn off session logging",
    "IF <expr>",
    "[ELSE [IF <expr>]",
    "ENDIF\n\t\t- conditional execution",
    "WHILE <expr>",
    "ENDWHILE\n\t\t- while loop (repeat while <expr> is true)",
    "$$<varName> = <expr>\n\t\t- set shell variable",
    "LOCAL {$$<var> ...}\n\t\t- declare local shell variable[s]",
    "LOCAL [-all]\n\t\t- display shell variables [in all levels]",
    "GLOBAL {$$<var> ...}\n\t\t- declare global shell variable[s]",
    "GLOBAL\n\t\t- display global shell variables",
    "GETLINE|GETKEY|INKEY [<var>]\n\t\t- get input from keyboard",
    "VERBOSE\n\t\t- display verbose modes",
    "VERBOSE <mode> ...\n\t\t- set specifed verbose modes (OFF/ECHO/DO/ALL)",
};

// No argument, or "command", lists the whole table. Any other argument selects the entries that
// begin with it, so "HELP test" also shows TESTLOG, TESTSTAT and the like.
ShellStep helpWord(ShellRun& run, std::string_view line) {
    const std::string argument(line.substr(skipWord(line)));
    const bool all = argument.empty() || equalsIgnoringCase(argument, "command");
    bool headed = false;
    for (const std::string_view entry : shellHelpTable) {
        if (!all && !startsWithCaseless(entry, argument))
            continue;
        // The heading waits for the first matching entry, so a word unknown to the table prints
        // none.
        if (!headed)
            run.out << "\033[5mShell commands\033[25m\n";
        headed = true;
        // Finds the end of the keyword part, which gets the attribute. It starts at 1 so that a
        // first character outside the accepted set, such as ":" or "[", is included: "[ELSE [IF"
        // is split after "[ELSE ".
        std::size_t head = 1;
        while (head < entry.size() &&
               (std::isalnum(static_cast<unsigned char>(entry[head])) || entry[head] == ' ' ||
                entry[head] == '$' || entry[head] == '|' || entry[head] == '/'))
            ++head;
        run.out << "\t\033[7m" << entry.substr(0, head) << "\033[27m" << entry.substr(head) << '\n';
    }
    // The command handlers get the same argument whether or not the table had a match, so a name
    // known to both shows both texts.
    if (KivKey<KivCommand> chain{run.shell.commandHandler})
        chain->help(&run.out, argument.c_str());
    return ShellStep::next();
}

// Shows the Mode entry under Commlog in the configuration, or writes the argument there as typed.
// When the configuration cannot be had, the word does nothing and the run goes on.
ShellStep commlogWord(ShellRun& run, std::string_view line) {
    const std::string value(line.substr(skipWord(line)));
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return ShellStep::next();
    if (value.empty()) {
        std::string mode;
        config->readString(0, "Commlog", "Mode", mode);
        run.out << "commlog is " << mode << '\n';
    } else {
        config->writeString(0, "Commlog", "Mode", value);
    }
    return ShellStep::next();
}

// Ends the current run with result 0, whatever follows the word on the line.
ShellStep exitWord(ShellRun&, std::string_view) {
    return ShellStep::finish(0);
}

// Runs the rest of the line as a command, count times: "REPEAT 3 info" runs "info" three times. A
// break or an error only ends the loop; REPEAT itself returns next(), so it does not pass a failed
// result on.
ShellStep repeatWord(ShellRun& run, std::string_view line) {
    // Without a number the command repeats until a break or an error ends it.
    constexpr std::int64_t unbounded = 9999999;
    std::string_view rest = line.substr(skipWord(line));
    std::int64_t count = unbounded;
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0]))) {
        count = 0;
        std::size_t i = 0;
        // Stopping at the limit keeps a long number from overflowing the count.
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) && count < unbounded)
            count = count * 10 + (rest[i++] - '0');
        // Digits left over after that stop still belong to the number and must not become the
        // start of the command.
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
        // Each pass needs a fresh stream, since the one before has been read to its end.
        std::istringstream in(command);
        const int result = run.shell.runLines(prompt, in, run.out, run.echoDefault, 1, run.breakBus);
        if (run.cmdError(result) && run.onError == KivShell1::onErrorStop)
            break;
        // The delay lies between passes only; there is none after the last.
        if (i < count)
            waitExecDelay();
    }
    return ShellStep::next();
}

// STOP and IGNORE save the current setting before they change it, and RESTORE brings it back. Only
// one setting is kept, so two changes in a row forget the first. After RESTORE the saved one is
// STOP, which a second RESTORE therefore selects.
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
        // Resets the variable among the run's locals; if it is not there yet, set() adds it.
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

// Shows, opens or closes the session log. Bit 0 of logFlags says whether a log is active, and the
// tee behind the output copies the text to the file while one is.
ShellStep logWord(ShellRun& run, std::string_view line) {
    KivShell1& shell = run.shell;
    std::vector<std::string> words;
    const int count = splitArgs(line, words, 2);
    const bool active = (shell.logFlags.load() & 1) != 0;
    // The count includes LOG itself, so 1 means no argument and 2 guarantees that words[1] exists.
    if (count == 1) {
        if (active)
            run.out << "log in file " << shell.logName << " active\n";
        else
            run.out << "log not active\n";
        return ShellStep::next();
    }
    if (count > 2) {
        writeShellError(run.out, "ERROR: Too many parameters.");
        return ShellStep::finish(-1);
    }
    if (equalsIgnoringCase(words[1], "off")) {
        if (!active) {
            run.out << "no log file is open\n";
            return ShellStep::next();
        }
        // Written while the file is still attached, so the closing line goes to the log as well.
        run.out << "log file " << shell.logName << " closed at " << shellTimeStamp() << '\n';
        // From here the order matters: buffered text is flushed to the file first, then the tee
        // lets go of the file, and only then is it closed. Closing earlier would lose text or
        // leave the tee pointing at a closed file.
        run.out.flush();
        shell.tee().second = nullptr;
        shell.tee().filterState = oteestreambuf::filterOff;
        shell.logFile.close();
        shell.logFlags.fetch_and(~1u);
        run.reportLogFailure();
        return ShellStep::next();
    }
    if (active) {
        run.out << "log file " << shell.logName << " already active\n";
        return ShellStep::next();
    }
    // A leading "+" asks for appending and is not part of the name: "+run.log" opens run.log in
    // append mode.
    const bool append = words[1][0] == '+';
    const std::string name = append ? words[1].substr(1) : words[1];
    std::string reason;
    // Name, flag and tee are set only after the file is open, so a failure leaves the log inactive
    // and the run goes on.
    if (!shell.logFile.open(shell.resolvePath(name), append, reason)) {
        run.out << "could not open log file " << name << "!\n";
        return ShellStep::next();
    }
    // The name is kept as typed for the messages; the resolved path is used only for opening.
    shell.logName = name;
    shell.logFlags.fetch_or(1u);
    // The terminal shows the text attributes; the log file gets the plain text.
    shell.tee().filterState = oteestreambuf::filterOn;
    shell.tee().second = &shell.logFile;
    // The tee is already attached, so this line is also the first one the log receives.
    run.out << "log file " << name << " active " << shellTimeStamp() << (append ? " (append mode)\n" : "\n");
    return ShellStep::next();
}

ShellStep infoWord(ShellRun& run, std::string_view) {
    std::error_code error;
    // On Linux this link leads to the running program. The error_code form reports a failure
    // without throwing.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    run.out << "Executable:        " << (error ? std::string("???") : program.string()) << '\n';
    const std::shared_ptr<ShellHost> host = shellHost();
    int parts[3] = {};
    char version[48] = "???";
    // The last two parts are padded to two digits: 1, 2, 3 prints as 1.02.03.
    if (host && host->programVersion(parts))
        std::snprintf(version, sizeof version, "%d.%02d.%02d", parts[0], parts[1], parts[2]);
    run.out << "Version:           " << version << '\n';
    std::string folder = run.shell.currentFolder();
    // An empty shell folder means that the process's current directory is shown instead.
    if (folder.empty()) {
        folder = std::filesystem::current_path(error).string();
        if (error)
            folder = "???";
    }
    run.out << "Current directory: " << folder << "\n\n";
    std::vector<ShellTargetInfo> targets;
    // Without a host, or when it cannot list targets, the whole target part is left out. An empty
    // list is a different case and gets its own message.
    if (host && host->listTargets(targets)) {
        if (targets.empty()) {
            run.out << "No targets configured now\n";
        } else {
            char text[64];
            run.out << "Available targets:\n";
            for (const ShellTargetInfo& target : targets) {
                // snprintf cuts a name too long for the buffer instead of writing past it.
                std::snprintf(text, sizeof text, "  %-10s - ", target.name.c_str());
                run.out << text << (target.active ? "active\n" : "not active\n");
            }
            run.out << "\nActive targets configurations\n\n";
            // A second pass, because the details of active targets follow the complete list of
            // names.
            for (const ShellTargetInfo& target : targets) {
                if (!target.active)
                    continue;
                std::snprintf(text, sizeof text, "Target %-10s\n", target.name.c_str());
                run.out << text;
                if (!target.hasInfo)
                    run.out << "  No info\n";
                else
                    run.out << "Type:          " << target.type << "\nVersion:       " << target.version
                            << '\n'
                            << target.description << '\n';
            }
        }
    }
    run.out << "** end of info **\n";
    return ShellStep::next();
}

// The key to the target is held until the printing is done. Without a target, or when the list
// cannot be read, nothing is printed.
ShellStep sysvarWord(ShellRun& run, std::string_view) {
    KivKey<ShellTargetLink> target(run.shell.targetGate);
    std::vector<ShellSysVar> vars;
    if (!target || !target->listSysVars(vars))
        return ShellStep::next();
    // The longest name sets the column of the equals signs. No name is longer, so the subtraction
    // for the padding cannot wrap.
    std::size_t longest = 0;
    for (const ShellSysVar& var : vars)
        longest = std::max(longest, var.name.size());
    run.out << "System variables:\n";
    for (const ShellSysVar& var : vars) {
        run.out << "    " << var.name << std::string(longest - var.name.size(), ' ') << " = ";
        if (var.isText)
            run.out << '"' << (var.readable ? var.text : std::string("???")) << '"';
        else if (var.readable)
            run.out << var.number;
        else
            run.out << "???";
        run.out << '\n';
    }
    return ShellStep::next();
}

// Takes a maximum and an optional step: "cpupolling 200 5" passes 200 and 5, "cpupolling 200"
// passes 200 and -1.
ShellStep cpuPollingWord(ShellRun& run, std::string_view line) {
    int maximum = -1;
    int step = -1;
    // The word itself is skipped and not counted, so the result is the number of values read, or
    // EOF when nothing follows the word.
    const int read = std::sscanf(std::string(line).c_str(), "%*s %d %d", &maximum, &step);
    // A missing or negative maximum becomes 500.
    if (read < 1 || maximum < 0)
        maximum = 500;
    if (read < 2)
        step = -1;
    if (KivKey<ShellTargetLink> target{run.shell.targetGate})
        target->setPollTiming(maximum, step);
    return ShellStep::next();
}

} // namespace

// The executor tries the words in this order: EXECDELAY, DO and DODIR, EXIT, REPEAT, INKEY, GETKEY and
// GETLINE, PAUSE, TIME, HELP, INFO, COMMLOG, a label line, an assignment, ECHO, GOTO, LOG, MACRO, VALUE,
// RECORD, PLAYBACK, TESTMSG, TEST, TESTLOG, TESTSTAT, VERBOSE, TESTMODE, TESTECHO, ONERROR, SYSVAR, ELSE,
// ENDIF, IF, ENDWHILE, WHILE, LOCAL and GLOBAL, GOSUB, RETURN, CPUPOLLING.
const std::vector<ShellWord>& shellWords() {
    // Built once, on the first call, and shared by reference afterwards. A row has a name, an
    // optional test and a handler; the test serves rows that a plain name cannot describe, such as
    // labels, assignments and the three input words. Words with a common handler, like LOCAL and
    // GLOBAL, still need a row each. HELP reads shellHelpTable, not these rows, so a new word
    // needs an entry in both to be listed.
    static const std::vector<ShellWord> words = {
        // clang-format off
        {"execdelay", nullptr, &execDelayWord},
        {"do", nullptr, &shellFlow::doWord},
        {"dodir", nullptr, &shellFlow::doWord},
        {"exit", nullptr, &exitWord},
        {"repeat", nullptr, &repeatWord},
        {"getline", &isInputWord, &inputWord},
        {"pause", nullptr, &pauseWord},
        {"time", nullptr, &timeWord},
        {"help", nullptr, &helpWord},
        {"info", nullptr, &infoWord},
        {"commlog", nullptr, &commlogWord},
        {":", &shellFlow::isLabelLine, &shellFlow::label},
        {"$$", &shellFlow::isAssignment, &shellFlow::assignment},
        {"echo", nullptr, &echoWord},
        {"goto", nullptr, &shellFlow::gotoLabel},
        {"log", nullptr, &logWord},
        {"macro", nullptr, &shellTest::macroWord},
        {"value", nullptr, &shellTest::valueWord},
        {"record", nullptr, &shellTest::recordWord},
        {"playback", nullptr, &shellTest::playbackWord},
        {"testmsg", nullptr, &shellTest::testMsgWord},
        {"test", nullptr, &shellTest::testWord},
        {"testlog", nullptr, &shellTest::testLogWord},
        {"teststat", nullptr, &shellTest::testStatWord},
        {"verbose", nullptr, &verboseWord},
        {"testmode", nullptr, &shellTest::testModeWord},
        {"testecho", nullptr, &shellTest::testEchoWord},
        {"onerror", nullptr, &onErrorWord},
        {"sysvar", nullptr, &sysvarWord},
        {"else", nullptr, &shellFlow::elseWord},
        {"endif", nullptr, &shellFlow::endifWord},
        {"if", nullptr, &shellFlow::ifWord},
        {"endwhile", nullptr, &shellFlow::endwhileWord},
        {"while", nullptr, &shellFlow::whileWord},
        {"local", nullptr, &shellFlow::localWord},
        {"global", nullptr, &shellFlow::localWord},
        {"gosub", nullptr, &shellFlow::gosub},
        {"return", nullptr, &shellFlow::returnWord},
        {"cpupolling", nullptr, &cpuPollingWord},
        // clang-format on
    };
    return words;
}
