// The stopped demo as a user sees it: Krestovan on a virtual X display runs the demo program to its
// breakpoint in record, writes in the state the program really has there (the kept state that qemu and
// gdb produced), and the test opens the main road's windows from the View menu with synthetic keys. What
// the windows read from the target, and what they keep of it when the program ends, is compared with
// what gdb-multiarch answers at the same stop of the same program under qemu, asked again by the test.
// What the watch window shows is read from the program through the widget probe that Qt loads into it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KrestovanWithProbe.h"
#include "Regex.h"
#include "ToolOutput.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

// gdb's answers at the stop, by the command that gave them ("== info registers" sections).
std::map<std::string, std::string> gdbAnswers(const std::string& text) {
    std::map<std::string, std::string> answers;
    std::string command;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("== "))
            command = line.substr(3);
        else if (!command.empty() && !line.starts_with("[Inferior"))
            answers[command] += line + "\n";
    }
    return answers;
}

// The arguments and locals gdb gave for a frame ("info args" and "info locals" after the frame's own
// prefix), by name with their values; "No arguments." and "No locals." name none.
std::vector<std::pair<std::string, std::string>>
gdbFrameVariables(std::map<std::string, std::string>& answers, const std::string& frame) {
    std::vector<std::pair<std::string, std::string>> variables;
    for (const char* section : {"info args", "info locals"}) {
        std::istringstream lines(answers[frame + section]);
        for (std::string gdbLine; std::getline(lines, gdbLine);) {
            if (gdbLine.starts_with("No "))
                continue;
            const std::size_t equals = gdbLine.find(" = ");
            if (equals == std::string::npos) {
                ADD_FAILURE() << "gdb's " << frame << section << " gave: " << gdbLine;
                continue;
            }
            variables.emplace_back(gdbLine.substr(0, equals),
                                   gdbLine.substr(equals + 3, gdbLine.find(' ', equals + 3) - equals - 3));
        }
    }
    return variables;
}

// "r0  0x20000014  536870932" lines as upper-case names and values.
std::map<std::string, std::uint32_t> gdbRegisters(const std::string& answer) {
    std::map<std::string, std::uint32_t> registers;
    std::istringstream lines(answer);
    for (std::string name, value, rest; lines >> name >> value && std::getline(lines, rest);) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        registers[name] = std::uint32_t(std::stoul(value, nullptr, 16));
    }
    return registers;
}

// "R0=0x20000014 R1=..." of REG as names and values.
std::map<std::string, std::uint32_t> shownRegisters(const std::string& text) {
    std::map<std::string, std::uint32_t> registers;
    for (const RegexMatch& pair : regexAll(text, Regex("([A-Z0-9]+)=0x([0-9A-F]+)")))
        registers[pair[1]] = std::uint32_t(std::stoul(pair[2], nullptr, 16));
    return registers;
}

// The two-digit hexadecimal bytes of a dump, in order, lower case, after each line's address.
std::string dumpBytes(const std::string& text) {
    std::string bytes;
    std::istringstream lines(text);
    const Regex byte("\\b(0x)?([0-9a-fA-F]{2})\\b");
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        const std::size_t after =
            colon != std::string::npos ? colon + 1 : std::min(line.size(), std::size_t{12});
        const std::string rest = line.substr(after);
        for (const RegexMatch& found : regexAll(rest, byte)) {
            std::string b = found[2];
            std::transform(b.begin(), b.end(), b.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            bytes += (bytes.empty() ? "" : " ") + b;
        }
    }
    return bytes;
}

// What a command wrote into the log: from its echo to the next prompt.
std::string output(const std::string& log, const std::string& command) {
    const std::string echo = ">" + command + "\n";
    const std::size_t begin = log.rfind(echo);
    if (begin == std::string::npos)
        return "<" + command + " not in the log>";
    const std::size_t end = log.find("\n>", begin + echo.size());
    return log.substr(begin + echo.size(),
                      end == std::string::npos ? std::string::npos : end + 1 - begin - echo.size());
}

// A number as the command window or gdb writes it; -1 when the text holds none, so that a failure shows
// the text rather than ending the test with an exception.
long long number(const std::string& text) {
    try {
        return std::stoll(text, nullptr, 0);
    } catch (const std::exception&) {
        return -1;
    }
}

// The value after "$n = " in gdb's answer to print, with a pointer's type and symbol left out.
std::string printed(const std::string& answer) {
    RegexMatch match;
    if (!regexSearch(answer, match, Regex("\\$[0-9]+ = (\\([^)]*\\) )?([^ \\n]+)")))
        return {};
    return match[2];
}

// The value of a key in a profile text ("key=value" lines); empty when the key is missing.
std::string profileValue(const std::string& profile, const std::string& key) {
    RegexMatch match;
    if (!regexSearch(profile, match, Regex("\\n" + key + "=([^\\n]*)", RegexCase::Ignore)))
        return {};
    return match[1];
}

// The keys and values of a profile's section text ("key=value" lines), in order.
std::vector<std::pair<std::string, std::string>> profileEntries(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t equals = line.find('='); equals != std::string::npos && !line.starts_with("["))
            entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    return entries;
}

// A profile key as a pattern of profileValue.
std::string literal(const std::string& key) {
    std::string pattern;
    for (char c : key) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The first four bytes of a stored address ("8 176 255 0 32 ..."): its value.
std::uint32_t storedAddress(const std::string& value) {
    std::istringstream bytes(value);
    int count = 0;
    bytes >> count;
    std::uint32_t address = 0;
    for (int i = 0, byte = 0; i < 4 && bytes >> byte; ++i)
        address |= std::uint32_t(byte) << (8 * i);
    return address;
}

class DemoWindowsE2E : public KrestovanWithProbe {
protected:
    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        for (const char* tool : {"/usr/bin/qemu-system-arm", "/usr/bin/gdb-multiarch"})
            if (!fs::exists(tool))
                KIV_TOOL_MISSING() << tool << " is missing (tools/setup.sh installs it)";
        ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    }

    // The state script run again on the program built here: its state and gdb's answers at the stop.
    void stateUnderQemu() {
        const fs::path out = dir.file("state");
        const platform::ProcessResult result = platform::runProcess(
            {KIV_DEMO_STATE_SCRIPT, elf.string(), out.string()}, std::chrono::seconds(120), dir.path());
        ASSERT_TRUE(result.started) << result.error;
        ASSERT_EQ(result.exitCode, 0) << "tools/demo-state.sh failed";
        state = readWholeFile(out / "demo-state.mac");
        answers = gdbAnswers(readWholeFile(out / "demo-state-gdb.txt"));
        ASSERT_FALSE(state.empty());
        ASSERT_EQ(answers.count("info registers"), 1u);
    }

    const fs::path elf = bin / "demo" / "demo.elf";
    std::string state;
    std::map<std::string, std::string> answers;
};

// The state the demo brings along is the one the program built here has under qemu: the kept file is
// current.
TEST_F(DemoWindowsE2E, TheKeptStateIsWhatQemuGivesTheProgramAtTheBreakpoint) {
    stateUnderQemu();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(state, readWholeFile(bin / "demo" / "demo-state.mac"))
        << "data/demo/demo-state.mac is out of date: run tools/demo-state.sh";
    EXPECT_EQ(state, readWholeFile(fs::path(KIV_DEMO_SOURCE_DIR) / "demo-state.mac"));
}

TEST_F(DemoWindowsE2E, TheWindowsOpenedFromTheViewMenuShowTheStopGdbShows) {
    stateUnderQemu();
    ASSERT_FALSE(HasFatalFailure());
    RegexMatch stop;
    ASSERT_TRUE(regexSearch(state, stop, Regex("\\(demo\\.c line ([0-9]+)\\)"))) << state;
    const std::string line = stop[1];
    const std::uint32_t channels = nmSymbolAddress(elf.string(), "channels");
    ASSERT_NE(channels, 0u);

    // The watch window keeps the expressions a user typed in an earlier session: those the README's
    // picture shows.
    const std::string watchEntries = readWholeFile(fs::path(KIV_DEMO_SOURCE_DIR) / "demo-watch.ini");
    std::vector<std::string> watched;
    for (const auto& [key, value] : profileEntries(watchEntries))
        if (regexMatch(key, Regex("watch\\.1\\.Exp[0-9]+")))
            watched.push_back(value);
    ASSERT_FALSE(watched.empty()) << watchEntries;
    fs::create_directories(run);
    writeDemoConfiguration(bin, run, dir.file("cache"), "\n" + watchEntries);
    std::string macro = "LOG " + (run / "session.log").string() + "\nLOAD " + elf.string() +
                        "\nBREAK SET {demo}@" + line + "\nGO\nWTS 5s\n";
    std::istringstream stateLines(state);
    for (std::string stateLine; std::getline(stateLines, stateLine);)
        if (!stateLine.starts_with(";"))
            macro += stateLine + "\n";
    macro += "REFRESH\n";
    std::ofstream((run / "start.mac").string()) << macro;
    RunningKrestovan program({"-config=demo", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(startUpMacroRan()) << log();

    // Each window as a user opens it: Alt+V opens the menu bar's View menu, the underlined letter chooses.
    focusMainWindow(program.pid());
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::pair<std::string, std::string>> viewMenu = {
        {"Status", "u"},    {"Source", "s"},     {"Memory", "m"},    {"Watch", "w"},
        {"Locals", "l"},    {"Call stack", "a"}, {"Stack", "k"},     {"Symbols", "o"},
        {"Registers", "r"}, {"Trace", "t"},      {"System Log", "y"}};
    for (const auto& [window, key] : viewMenu) {
        SCOPED_TRACE(window);
        // A new register window first asks which registers to add; the user cancels, as the status
        // window shows the core registers.
        const bool asks = window == "Registers";
        // The keyboard goes back to the main window, as a click on its menu bar would give it.
        focusMainWindow(program.pid());
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> dialog;
        chooseInMenu(program.pid(), {"key", "--clearmodifiers", "alt+v"}, {key}, asks, &dialog);
        ASSERT_FALSE(HasFatalFailure());
        if (asks) {
            // Escape reaches the dialog once its window has the keyboard, which a busy machine gives it
            // only some time after it shows: the dialog's titled window is given the focus first.
            std::string titled = dialog.empty() ? std::string() : dialog.back();
            for (const std::string& candidate : dialog) {
                std::string name = display.xdotool({"getwindowname", candidate});
                if (name.find_first_not_of("\n") != std::string::npos)
                    titled = candidate;
            }
            ASSERT_FALSE(titled.empty()) << "no dialog window; showing: " << windowNames(program.pid());
            focusWindow(titled, "the register dialog");
            ASSERT_FALSE(HasFatalFailure());
            bool ok = false;
            display.xdotool({"key", "--clearmodifiers", "Escape"}, &ok);
            ASSERT_TRUE(ok);
            ASSERT_TRUE(eventually([&] {
                const std::vector<std::string> shown = display.visibleWindows(program.pid());
                return std::none_of(dialog.begin(), dialog.end(), [&](const std::string& dialogWindow) {
                    return std::find(shown.begin(), shown.end(), dialogWindow) != shown.end();
                });
            })) << "the register dialog stayed open; showing: "
                << windowNames(program.pid());
        }
    }
    // The module browser's entry has no letter: the first entry of the menu.
    focusMainWindow(program.pid());
    ASSERT_FALSE(HasFatalFailure());
    chooseInMenu(program.pid(), {"key", "--clearmodifiers", "alt+v"}, {"Down", "Return"});
    ASSERT_FALSE(HasFatalFailure());

    // gdb's arguments and locals of record, by name, with their values.
    const std::vector<std::pair<std::string, std::string>> frameValues = gdbFrameVariables(answers, "");
    ASSERT_EQ(frameValues.size(), 3u) << answers["info args"] << answers["info locals"];

    // The windows read the target, then the command window shows the same servers' answers.
    char dump[48];
    std::snprintf(dump, sizeof dump, "DB 0x%08X L 40", channels);
    std::vector<std::string> commands = {
        "WINUPDATE",      "WINORDER", "REG",   dump,      "? stopAfter", "? channels[1].samples[2]",
        "? &channels[1]", "LOCALS",   "WHERE", "LOCALS 3"};
    for (const auto& [name, value] : frameValues) {
        commands.push_back("? " + name);
        commands.push_back("? &" + name);
    }
    commands.push_back("LOG OFF");
    for (const std::string& command : commands)
        ASSERT_TRUE(send(command)) << command << "\n" << log();

    // The watch window lists the kept expressions in their order, each with gdb's value at the stop; a
    // structure shows where it lies, as gdb's address of it.
    std::vector<ProbeRow> watchRows;
    ASSERT_TRUE(eventually([&] {
        watchRows = probe.read().rowsOf("Demo:watch.1");
        return watchRows.size() == watched.size() &&
               std::all_of(watchRows.begin(), watchRows.end(), [](const ProbeRow& row) {
                   return row.columns.size() >= 3 && !row.columns[1].empty();
               });
    })) << "the watch window shows "
        << watchRows.size() << " rows";
    for (std::size_t i = 0; i < watched.size(); ++i) {
        const std::string& expression = watched[i];
        SCOPED_TRACE(expression);
        const std::vector<std::string>& shownRow = watchRows[i].columns;
        const std::size_t indent = shownRow[0].find_first_not_of(' ');
        EXPECT_EQ(indent == std::string::npos ? std::string() : shownRow[0].substr(indent), expression);
        const std::string answer = answers["print " + expression];
        const std::string gdbValue = printed(answer);
        ASSERT_FALSE(gdbValue.empty()) << "tools/demo-state.sh asks gdb no print " << expression;
        if (gdbValue.starts_with("{")) {
            const std::string gdbAddress = printed(answers["print &" + expression]);
            ASSERT_FALSE(gdbAddress.empty()) << "tools/demo-state.sh asks gdb no print &" << expression;
            EXPECT_EQ(number(shownRow[1]), number(gdbAddress)) << shownRow[1];
            EXPECT_EQ(number(shownRow[2]), number(gdbAddress)) << shownRow[2];
        } else if (std::isdigit(static_cast<unsigned char>(gdbValue[0])) || gdbValue[0] == '-') {
            EXPECT_EQ(number(shownRow[1]), number(gdbValue)) << shownRow[1] << " / " << answer;
        } else {
            // An enumerator, by its name.
            EXPECT_EQ(shownRow[1], gdbValue) << answer;
        }
    }
    // The target bar shows the stopped target's run state, in words and as its picture.
    ProbeView bar;
    const auto runState = [&bar] {
        const ProbeControl* text = bar.control("3", "1214");
        return text != nullptr ? text->text : std::string("(no control)");
    };
    EXPECT_TRUE(eventually([&] {
        bar = probe.read();
        return runState() == "Stopped";
    })) << "the target bar's run state reads \""
        << runState() << "\"";
    const ProbeControl* picture = bar.control("3", "1662");
    ASSERT_NE(picture, nullptr) << "the target bar shows no run-state picture";
    EXPECT_GT(picture->w, 0);
    EXPECT_EQ(picture->shownW, picture->w);
    // The status window reads the system control block where the processor's definition puts it: its
    // CPUID register and the register's part number as gdb reads them under qemu.
    RegexMatch cpuidWord;
    ASSERT_TRUE(regexSearch(answers["x/3xw 0xE000ED00"], cpuidWord, Regex(":\\s+0x([0-9a-f]{8})")))
        << answers["x/3xw 0xE000ED00"];
    const std::uint32_t cpuid = std::uint32_t(std::stoul(cpuidWord[1], nullptr, 16));
    char cpuidText[16], partText[8];
    std::snprintf(cpuidText, sizeof cpuidText, "%08X", cpuid);
    std::snprintf(partText, sizeof partText, "%03X", (cpuid >> 4) & 0xFFF);
    std::vector<std::string> statusValues;
    EXPECT_TRUE(eventually([&] {
        statusValues.clear();
        for (const ProbeControl& control : probe.read().controls)
            if (control.window == "Demo:status" && control.className == "QLineEdit")
                statusValues.push_back(control.text);
        return std::count(statusValues.begin(), statusValues.end(), cpuidText) == 1 &&
               std::count(statusValues.begin(), statusValues.end(), partText) == 1;
    })) << "the status window shows no "
        << cpuidText << " (CPUID) and " << partText << " (PARTNO)";
    EXPECT_EQ(program.terminate(), 0);

    const std::string session = log();
    SCOPED_TRACE(session);
    // Every window opened as its own window.
    const auto orders = windowOrders(session);
    ASSERT_FALSE(orders.empty());
    const std::vector<std::string>& titles = orders.back();
    for (const char* title :
         {"Demo:status", "Demo:source.1", "Demo:memory.1", "Demo:watch.1", "Demo:locals", "Demo:callstack",
          "Demo:stack", "Demo:symbols", "Demo:registers.1", "Demo:trace"})
        EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&](const std::string& shown) {
            return shown.starts_with(title);
        })) << title;

    // The CPU's registers as gdb's "info registers" gives them.
    const std::map<std::string, std::uint32_t> expected = gdbRegisters(answers["info registers"]);
    const std::map<std::string, std::uint32_t> shown = shownRegisters(output(session, "REG"));
    ASSERT_EQ(expected.size(), 17u) << answers["info registers"];
    for (const auto& [name, value] : expected) {
        ASSERT_EQ(shown.count(name), 1u) << name;
        EXPECT_EQ(shown.at(name), value) << name;
    }
    // channels' bytes as x/40xb, the watched expressions as print.
    EXPECT_EQ(dumpBytes(output(session, dump)), dumpBytes(answers["x/40xb &channels"]));
    for (const char* expression : {"stopAfter", "channels[1].samples[2]", "&channels[1]"}) {
        const std::string value = output(session, std::string("? ") + expression);
        EXPECT_EQ(number(value), number(printed(answers[std::string("print ") + expression])))
            << expression << ": " << value;
    }
    // record's arguments and locals: LOCALS lists each one in the frame, ? gives its value and its
    // address, as gdb's info args, info locals and print &.
    const std::string locals = output(session, "LOCALS");
    std::vector<std::string> listed;
    for (const RegexMatch& found : regexAll(locals, Regex("  STACK\\[[-+]0x[0-9A-F]+\\] (\\w+)\n")))
        listed.push_back(found[1]);
    std::vector<std::string> gdbNames;
    for (const auto& [name, value] : frameValues)
        gdbNames.push_back(name);
    std::sort(listed.begin(), listed.end());
    std::sort(gdbNames.begin(), gdbNames.end());
    EXPECT_EQ(listed, gdbNames) << locals;
    for (const auto& [name, value] : frameValues) {
        SCOPED_TRACE(name);
        const std::string shownValue = output(session, "? " + name);
        EXPECT_EQ(number(shownValue), number(value)) << shownValue;
        const std::string shownAddress = output(session, "? &" + name);
        const std::string gdbAddress = printed(answers["print &" + name]);
        ASSERT_FALSE(gdbAddress.empty()) << answers["print &" + name];
        EXPECT_EQ(number(shownAddress), number(gdbAddress)) << shownAddress;
    }
    // The call stack as gdb's bt past main lists it: record <- main <- _start, the reset handler, where
    // the stack ends (its LR holds the core's reset value); gdb's plain bt stops at main by a setting of
    // its own. Each frame's line is that of its program counter (gdb's backtrace names the line of the
    // call for a caller instead).
    const std::string where = output(session, "WHERE");
    const Regex frame("#([0-9]+) +(0x[0-9a-f]+ in )?(\\w+) \\(.*\\) at demo\\.c:([0-9]+)");
    auto framesOf = [&](const std::string& bt) {
        std::vector<std::pair<std::string, std::string>> frames;
        for (const RegexMatch& found : regexAll(bt, frame))
            frames.emplace_back(found[3], found[4]);
        return frames;
    };
    const auto gdbFrames = framesOf(answers["bt past main"]);
    const auto gdbToMain = framesOf(answers["bt"]);
    ASSERT_EQ(gdbToMain.size(), 2u) << answers["bt"];
    ASSERT_EQ(gdbFrames.size(), 3u) << answers["bt past main"];
    ASSERT_TRUE(std::equal(gdbToMain.begin(), gdbToMain.end(), gdbFrames.begin()));
    std::istringstream whereLines(where);
    for (std::size_t level = 0; level < gdbFrames.size(); ++level) {
        const auto& [function, callLine] = gdbFrames[level];
        SCOPED_TRACE(function);
        std::string shownFrame;
        ASSERT_TRUE(std::getline(whereLines, shownFrame)) << where;
        RegexMatch match;
        ASSERT_TRUE(regexMatch(shownFrame, match,
                               Regex("0x([0-9A-F]+) = (\\w+)(\\+0x[0-9A-F]+)? = \\{\".*\"\\}@([0-9]+)")))
            << shownFrame;
        EXPECT_EQ(match[2].str(), function);
        const std::string lineOfPc = captureOutput(
            {"gdb-multiarch", "-batch", "-nx", "-ex", "info line *0x" + match[1].str(), elf.string()});
        EXPECT_NE(lineOfPc.find("Line " + match[4].str() + " of"), std::string::npos) << lineOfPc;
        if (level == 0) {
            EXPECT_EQ(match[4].str(), callLine);
        }
    }
    std::string beyond;
    EXPECT_FALSE(std::getline(whereLines, beyond) && !beyond.empty()) << "a frame beyond gdb's: " << beyond;
    // Each frame lists its own locals, as gdb's info args and info locals in that frame: record's callers
    // have none of theirs.
    const std::string everyFrame = output(session, "LOCALS 3");
    std::vector<std::vector<std::string>> listedByFrame;
    std::istringstream everyFrameLines(everyFrame);
    for (std::string shownLine; std::getline(everyFrameLines, shownLine);) {
        RegexMatch local;
        if (regexMatch(shownLine, local, Regex("  \\S+ (\\w+)"))) {
            ASSERT_FALSE(listedByFrame.empty()) << everyFrame;
            listedByFrame.back().push_back(local[1]);
        } else if (!shownLine.empty()) {
            listedByFrame.emplace_back();
        }
    }
    ASSERT_EQ(listedByFrame.size(), gdbFrames.size()) << everyFrame;
    for (std::size_t level = 0; level < gdbFrames.size(); ++level) {
        SCOPED_TRACE(gdbFrames[level].first);
        std::vector<std::string> frameNames;
        for (const auto& [name, value] :
             gdbFrameVariables(answers, level == 0 ? std::string() : "frame " + std::to_string(level) + " "))
            frameNames.push_back(name);
        std::sort(frameNames.begin(), frameNames.end());
        std::sort(listedByFrame[level].begin(), listedByFrame[level].end());
        EXPECT_EQ(listedByFrame[level], frameNames) << everyFrame;
    }

    // What the windows kept: the locals window listed gdb's names, the stack window followed SP.
    const std::string stored = readWholeFile(run / "demo.ini");
    std::vector<std::string> names;
    for (const auto& [name, value] : frameValues)
        names.push_back(name);
    EXPECT_EQ(profileValue(stored, "locals\\.ExpCount"), std::to_string(names.size())) << stored;
    // The window lists the innermost block's locals first, gdb the arguments first.
    std::vector<std::string> listedNames;
    for (std::size_t i = 0; i < names.size(); ++i)
        listedNames.push_back(profileValue(stored, "locals\\.Exp" + std::to_string(i)));
    std::sort(names.begin(), names.end());
    std::sort(listedNames.begin(), listedNames.end());
    EXPECT_EQ(listedNames, names);
    // The watch window kept its entries as they were given: they are in the program's own form.
    for (const auto& [key, value] : profileEntries(watchEntries))
        EXPECT_EQ(profileValue(stored, literal(key)), value) << key;
    const std::uint32_t stackTop = storedAddress(profileValue(stored, "stack\\.Addr"));
    const std::uint32_t sp = expected.at("SP");
    EXPECT_LE(stackTop, sp);
    EXPECT_LT(sp - stackTop, 0x400u);
}

} // namespace
