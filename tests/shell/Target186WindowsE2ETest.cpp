// The 80186 target as a user drives it: Krestovan on a virtual X display, configured for the
// "xxxWEX186S" target from the definitions its program folder ships, reaches the simulated in-circuit
// emulator over the serial link module. A start-up macro loads a program, writes memory and registers in
// the command window, sets a breakpoint where the emulator stops and runs to it, reads back what it wrote,
// and opens the memory, stack, source, status, register, watch and call-stack windows, the status window
// also by its family's own form. What each window shows, read from the program through the widget probe,
// must be what the command window printed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KrestovanWithProbe.h"
#include "Regex.h"
#include "SimulatorProcess.h"
#include "ToolOutput.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

// What a command of the start-up macro wrote into the log: from its echo to the next prompt, without the
// macro's own echo of the next line, which stands before that prompt.
std::string output(const std::string& log, const std::string& command) {
    const std::string echo = ">" + command + "\n";
    const std::size_t begin = log.find(echo);
    if (begin == std::string::npos)
        return "<" + command + " not in the log>";
    const std::size_t from = begin + echo.size();
    const std::size_t prompt = log.find("\n>", from - 1);
    std::string text = log.substr(from, prompt == std::string::npos ? std::string::npos : prompt + 1 - from);
    if (prompt != std::string::npos) {
        const std::string next = log.substr(prompt + 2, log.find('\n', prompt + 2) - prompt - 2);
        if (!next.empty() && text.size() >= next.size() + 1 && text.ends_with(next + "\n"))
            text.erase(text.size() - next.size() - 1);
    }
    return text;
}

// The words of a text, upper case.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        found.push_back(word);
    }
    return found;
}

// "ax=0x1111 bx=..." of REG as upper-case names and their four hexadecimal digits.
std::map<std::string, std::string> shownRegisters(const std::string& text) {
    std::map<std::string, std::string> registers;
    for (const RegexMatch& pair : regexAll(text, Regex("\\b([a-z]{2})=0x([0-9A-F]{4})\\b"))) {
        std::string name = pair[1];
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        registers[name] = pair[2];
    }
    return registers;
}

// The emulator's program: two NOPs, MOV AX,0x1234, two NOPs, a jump to itself, a NOP, at 2000:0010, with
// the symbol of its start; the system's own object text, as a compiler's converter writes it.
const char* const programOxf =
    "Module.0{\r\nname=\"prog186\";\r\nlanguage=c;\r\n}\r\n"
    "Symbol.0{\r\nname=\"main\";\r\naddress=code 0x20010;\r\nmodule=@Module.0;\r\n}\r\n"
    "Code.0{\r\naddress=code 0x20010;\r\nbody=10 \"9090B834129090EBFE90\";\r\n}\r\n";

class Target186WindowsE2E : public KrestovanWithProbe {
protected:
    void TearDown() override {
        KrestovanWithProbe::TearDown();
        unsetenv("SPORT_COM1");
    }
};

TEST_F(Target186WindowsE2E, TheWindowsShowWhatTheCommandWindowPrinted) {
    // The emulator stops at the breakpoint's address three polls after the run starts.
    SimulatorProcess emulator(
        {std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0015"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    // COM1 of the serial link module is the simulator's terminal.
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);

    fs::create_directories(run);
    std::ofstream((run / "prog.oxf").string(), std::ios::binary) << programOxf;
    // The target as the configuration a user saves names it, with two expressions in its watch window.
    std::ofstream((run / "wex.ini").string())
        << "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" << dir.file("cache") << "\n"
        << "Target0.Configured=1\nTarget0.Name=Wex\nTarget0.Config=xxxWEX186S\nTarget0.Active=1\n"
           "Target0.SelectedTarget=WEX186\nTarget0.SelectedEmulator=WEX186\nTarget0.SelectedInterface="
           "Serial\n"
           "[WEX]\nwatch.1.EnableRunAccess=0\nwatch.1.ExpCount=2\nwatch.1.Exp0=AX\nwatch.1.Parent0=-1\n"
           "watch.1.ViewFormat0=0\nwatch.1.Exp1=SP\nwatch.1.Parent1=-1\nwatch.1.ViewFormat1=0\n"
           "registers.1.Count=2\nregisters.1.Reg0=UMCS\nregisters.1.Reg1=RELREG\n";
    const std::vector<std::string> commands = {
        // The refused window must not end the macro; any other error fails the test below.
        "ONERROR IGNORE",
        "LOAD " + (run / "prog.oxf").string(),
        "SB 0x0000:0x0000 = 0x11 0x22 0x33 0x44",
        "SW 0x0080:0x00F0 = 0x1234 0x5678",
        "SS = 0x0080",
        "SP = 0x00F0",
        "AX = 0x1111",
        "BX = 0x2222",
        "CS = 0x2000",
        "IP = 0x0010",
        "UMCS = 0xFC38",
        "BREAK SET 0x2000:0x0015",
        "GO",
        "WTS 5s",
        "DB 0x2000:0x0010 L 10",
        "DB 0x0000:0x0000 L 4",
        "DW 0x0080:0x00F0 L 4",
        "REG",
        "? AX",
        "? SP",
        "? UMCS",
        "? RELREG",
        "WHERE",
        "WINOPEN Wex:memory",
        "WINOPEN Wex:stack",
        "WINOPEN Wex:source",
        "WINOPEN Wex:status",
        "WINOPEN Wex:callstack",
        "WINOPEN Wex:watch",
        "WINOPEN Wex:registers",
        // The family's own status form by its name, and the module family's, which the target cannot show.
        "WINOPEN Wex:STATUS186",
        "WINOPEN Wex:STATUSORVEMU",
        "REFRESH",
    };
    writeStartUpMacro(commands);
    RunningKrestovan program({"-config=wex", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(startUpMacroRan()) << log();
    std::string session = log();
    SCOPED_TRACE(session);
    const std::string refused =
        "ERROR: Cannot open window Wex:STATUSORVEMU: the window is for OrvEmu targets "
        "and Wex is of family WEX186\nERROR: Command execution failed!\n";
    EXPECT_EQ(output(session, "WINOPEN Wex:STATUSORVEMU"), refused);
    if (const std::size_t at = session.find(refused); at != std::string::npos)
        session.erase(at, refused.size());
    EXPECT_EQ(session.find("ERROR:"), std::string::npos);

    // What the commands printed.
    const std::map<std::string, std::string> reg = shownRegisters(output(session, "REG"));
    ASSERT_EQ(reg.count("IP"), 1u);
    EXPECT_EQ(reg.at("CS") + ":" + reg.at("IP"), "2000:0015") << "stopped at the breakpoint";
    std::vector<std::string> code = words(output(session, "DB 0x2000:0x0010 L 10"));
    ASSERT_EQ(code.size(), 11u);
    EXPECT_EQ(code.front(), "0X2000:0X0010");
    code.erase(code.begin());
    EXPECT_EQ(code, (std::vector<std::string>{"90", "90", "B8", "34", "12", "90", "90", "EB", "FE", "90"}))
        << "the program was loaded";
    std::vector<std::string> data = words(output(session, "DB 0x0000:0x0000 L 4"));
    ASSERT_EQ(data.size(), 5u);
    data.erase(data.begin());
    std::vector<std::string> stack = words(output(session, "DW 0x0080:0x00F0 L 4"));
    ASSERT_GE(stack.size(), 2u);
    stack.erase(stack.begin());

    // Each window as the probe reads it, once all of them show what they read.
    ProbeView shown;
    const auto statusValues = [&shown](const std::string& window = "Wex:status") {
        std::map<std::string, std::string> values;
        std::string label;
        for (const ProbeControl& control : shown.controls) {
            if (control.window != window)
                continue;
            if (control.className == "QLabel")
                label = control.text;
            else if (control.className == "QLineEdit" && !label.empty())
                values[label] = control.text;
        }
        return values;
    };
    ASSERT_TRUE(eventually([&] {
        shown = probe.read();
        return !shown.shownOf("Wex:memory.1").empty() && !shown.shownOf("Wex:stack").empty() &&
               !shown.shownOf("Wex:source.1").empty() && shown.rowsOf("Wex:watch.1").size() == 2 &&
               !statusValues()["IP"].empty() && !statusValues("Wex:status186.1")["IP"].empty();
    })) << "the windows did not all show";

    // The memory window from address 0: the bytes DB printed there.
    const std::vector<std::string> memoryRow = words(shown.shownOf("Wex:memory.1").front());
    ASSERT_GE(memoryRow.size(), 5u);
    EXPECT_EQ(memoryRow[0], "0X00000");
    EXPECT_EQ(std::vector<std::string>(memoryRow.begin() + 1, memoryRow.begin() + 5), data);

    // The stack window at SS:SP as REG printed them, with the words DW printed there.
    const std::string top = "0X" + reg.at("SS") + ":0X" + reg.at("SP");
    const std::vector<std::string> stackRows = shown.shownOf("Wex:stack");
    const auto marked = std::find_if(stackRows.begin(), stackRows.end(), [](const std::string& row) {
        return row.find("SS:SP") != std::string::npos;
    });
    ASSERT_NE(marked, stackRows.end()) << "no row marks the stack pointer";
    const std::vector<std::string> topRow = words(*marked);
    ASSERT_GE(topRow.size(), 2u);
    EXPECT_EQ(topRow[0], top);
    EXPECT_EQ(topRow[1], stack[0]);
    ASSERT_NE(marked + 1, stackRows.end());
    EXPECT_EQ(words(marked[1]).at(1), stack[1]);

    // What objdump makes of the program's bytes at their linear addresses: the mnemonic and operands by
    // address, blanks made single.
    std::ofstream((run / "prog.bin").string(), std::ios::binary)
        << std::string("\x90\x90\xB8\x34\x12\x90\x90\xEB\xFE\x90", 10);
    bool listedOk = false;
    const std::string listing = captureOutput({"objdump", "-D", "-b", "binary", "-m", "i8086", "-M", "intel",
                                               "--adjust-vma=0x20010", (run / "prog.bin").string()},
                                              &listedOk);
    ASSERT_TRUE(listedOk) << "objdump failed";
    std::map<std::uint32_t, std::string> objdump;
    for (const RegexMatch& line : regexAll(listing, Regex("\n *([0-9a-f]+):\t[0-9a-f ]+\t([^\n]+)"))) {
        std::string text;
        for (const std::string& word : words(line[2]))
            text += (text.empty() ? "" : " ") + word;
        objdump[std::uint32_t(std::stoul(line[1], nullptr, 16))] = text;
    }
    ASSERT_EQ(objdump.size(), 7u) << listing;

    // The source window labels each instruction of the program with its segment and offset, and shows the
    // bytes DB printed there and the instruction objdump reads in them; the program counter's row is among
    // them.
    bool pcRow = false;
    int labelled = 0;
    for (const std::string& row : shown.shownOf("Wex:source.1")) {
        // Every address the window labels a row with is in the code segment, above the program counter
        // as below it.
        RegexMatch segment;
        if (regexSearch(row, segment, Regex("\\b0x([0-9A-F]{4}):0x[0-9A-F]{4}\\b"))) {
            EXPECT_EQ(segment[1], reg.at("CS")) << row;
        }
        RegexMatch at;
        if (!regexSearch(row, at, Regex("0x2000:0x00(1[0-9])\\s+([0-9A-F]{2})\\b")))
            continue;
        const int offset = std::stoi(at[1], nullptr, 16) - 0x10;
        EXPECT_EQ(at[2], code[std::size_t(offset)]) << row;
        ++labelled;
        pcRow = pcRow || offset == 5;
        // Each instruction as objdump reads the same bytes at the same linear addresses.
        const auto listed = objdump.find(0x20000 + 0x10 + std::uint32_t(offset));
        std::string shownWords;
        for (const std::string& word : words(row))
            shownWords += " " + word;
        if (listed != objdump.end())
            EXPECT_TRUE(shownWords.ends_with(" " + listed->second))
                << row << " / objdump: " << listed->second;
        else
            ADD_FAILURE() << row << ": objdump lists no instruction there";
    }
    EXPECT_EQ(labelled, 7) << "the source window shows the program's instructions";
    EXPECT_TRUE(pcRow) << "the row of the program counter shows";

    // The status window's registers as REG printed them, and the program counter as their linear address;
    // the family's form opened by its own name shows the same target.
    char linear[8];
    std::snprintf(
        linear, sizeof linear, "%05X",
        unsigned(std::stoul(reg.at("CS"), nullptr, 16) * 16 + std::stoul(reg.at("IP"), nullptr, 16)));
    for (const char* window : {"Wex:status", "Wex:status186.1"}) {
        SCOPED_TRACE(window);
        const std::map<std::string, std::string> status = statusValues(window);
        for (const char* name :
             {"AX", "BX", "CX", "DX", "SI", "DI", "SP", "BP", "DS", "ES", "SS", "CS", "IP", "FL"}) {
            ASSERT_EQ(status.count(name), 1u) << name;
            EXPECT_EQ(status.at(name), reg.at(name)) << name;
        }
        EXPECT_EQ(status.at("PC"), linear);
    }

    // The watch window's expressions with the values "?" printed.
    const std::vector<ProbeRow> watchRows = shown.rowsOf("Wex:watch.1");
    ASSERT_EQ(watchRows.size(), 2u);
    for (const ProbeRow& row : watchRows) {
        ASSERT_GE(row.columns.size(), 2u);
        const std::string expression = words(row.columns[0]).back();
        EXPECT_EQ(words(row.columns[1]), words(output(session, "? " + expression))) << expression;
    }

    // The call stack lists what WHERE listed, line by line.
    std::vector<std::string> frames;
    std::istringstream whereLines(output(session, "WHERE"));
    for (std::string line; std::getline(whereLines, line);)
        if (!line.empty())
            frames.push_back(line);
    const std::vector<ProbeRow> callRows = shown.rowsOf("Wex:callstack");
    ASSERT_EQ(callRows.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(words(callRows[i].columns.at(0)), words(frames[i]));

    // The register window lists the peripheral registers kept in its settings, each with the value "?"
    // printed and where the peripheral block holds it.
    std::vector<ProbeRow> registerRows = shown.rowsOf("Wex:registers.1");
    ASSERT_EQ(registerRows.size(), 2u);
    for (const ProbeRow& row : registerRows) {
        ASSERT_GE(row.columns.size(), 3u);
        const std::string& name = row.columns[0];
        SCOPED_TRACE(name);
        EXPECT_EQ(std::stoul(row.columns[1], nullptr, 16),
                  std::stoul(output(session, "? " + name), nullptr, 16));
        EXPECT_EQ(row.columns[2], name == "UMCS" ? "(_Pcb)0x00A0" : "(_Pcb)0x00FE");
    }
    EXPECT_EQ(program.terminate(), 0);
    emulator.end();
}

} // namespace
