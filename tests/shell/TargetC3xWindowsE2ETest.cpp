// The C3x target as a user drives it: Krestovan on a virtual X display, configured for the "C3x" family
// from the definitions its program folder ships, reaches the simulated network emulator behind the USB
// emulator over the USB link module, either with the module framing its own requests or through the
// driver bridge and the C3x target driver, which programs the emulator's scan controller. A start-up
// macro loads a program, writes memory and registers in the command window, steps, sets a breakpoint
// where the emulator stops and runs to it, reads back what it wrote and opens the memory, watch,
// call-stack, register, status, stack and source windows. The program counter and the registers must be
// the same whichever road reads them: "?", REG, the status and watch windows and the source window's
// marked row (the word DD printed there, as an instruction), read from the program through the widget
// probe; the memory window shows the words DD printed, the register window its register as "?" read it,
// the stack window follows the stack pointer REG printed and the call stack lists what WHERE listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KrestovanWithProbe.h"
#include "Regex.h"
#include "SessionOutputs.h"
#include "WindowProbe.h"
#include "platform/ChildProcess.h"
#include "platform/UsbDevice.h"

namespace {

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

// A hexadecimal text as a number; a text that is none gives a value no register holds here.
std::uint64_t number(const std::string& text) {
    RegexMatch digits;
    if (!regexSearch(text, digits, Regex("(0[xX])?([0-9A-Fa-f]+)")))
        return ~std::uint64_t{0};
    return std::stoull(digits[2], nullptr, 16);
}

// "NAME=value" pairs that REG printed, upper-case names.
std::map<std::string, std::uint64_t> shownRegisters(const std::string& text) {
    std::map<std::string, std::uint64_t> registers;
    for (const RegexMatch& pair :
         regexAll(text, Regex("\\b([A-Za-z][A-Za-z0-9]*)\\s*=\\s*(0[xX][0-9A-Fa-f]+)"))) {
        std::string name = pair[1];
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        registers[name] = number(pair[2]);
    }
    return registers;
}

// The program: two functions of a C source, start at 0x40, which calls main at 0x48 from 0x43, and two
// words of main's code; each function's lines; the system's own object text, as a compiler's converter
// writes it.
const char* const programOxf =
    "Module.0{\r\nname=\"progc3x\";\r\nlanguage=c;\r\n}\r\n"
    "Source.0{\r\npath=\"progc3x.c\";\r\n}\r\n"
    "Type.0{\r\nkind=function;\r\ntype=int;\r\n}\r\n"
    "Symbol.0{\r\nname=\"start\";\r\naddress=code 0x40;\r\ntype=@Type.0;\r\nmodule=@Module.0;\r\n}\r\n"
    "Symbol.1{\r\nname=\"main\";\r\naddress=code 0x48;\r\ntype=@Type.0;\r\nmodule=@Module.0;\r\n}\r\n"
    "Line.0{\r\naddress=code 0x40;\r\nnumber=3;\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n"
    "Line.1{\r\naddress=code 0x43;\r\nnumber=4;\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n"
    "Line.2{\r\naddress=code 0x48;\r\nnumber=7;\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n"
    "Line.3{\r\naddress=code 0x49;\r\nnumber=8;\r\nsource=@Source.0;\r\nmodule=@Module.0;\r\n}\r\n"
    "Code.0{\r\naddress=code 0x48;\r\nbody=8 \"4100610844332211\";\r\n}\r\n";

class TargetC3xWindowsE2E : public KrestovanWithProbe {
protected:
    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The USB devices the link module finds are the test's own.
        ::setenv("KIV_USB_DEVICES", dir.file("usb").c_str(), 1);
    }
    void TearDown() override {
        box.kill();
        KrestovanWithProbe::TearDown();
        ::unsetenv("KIV_USB_DEVICES");
    }

    // The session of the start-up macro on the C3x family's emulator of this name, against the box
    // started with these further arguments; then every window compared with the command window.
    void commandsAndWindowsAgree(const std::string& emulator, const std::vector<std::string>& boxArguments);
    // The network emulator with a C3x behind it, as the only USB emulator there is, started with these
    // further arguments.
    void startBox(const std::vector<std::string>& boxArguments);
    // The target as the configuration a user saves names it, on the emulator of this name, and the lines of
    // the target's own section.
    void writeConfiguration(const std::string& emulator, const std::string& targetSection);

    platform::ChildProcess box;
};

void TargetC3xWindowsE2E::startBox(const std::vector<std::string>& boxArguments) {
    std::vector<std::string> boxCommand = {KIV_QVT_BOX_USB, dir.file("usb"), "emulator", "80001", "3"};
    boxCommand.insert(boxCommand.end(), boxArguments.begin(), boxArguments.end());
    ASSERT_TRUE(box.start(boxCommand)) << box.error();
    ASSERT_TRUE(eventually([] { return platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size() == 1; }))
        << "the simulated emulator did not show on the bus";
}

void TargetC3xWindowsE2E::writeConfiguration(const std::string& emulator, const std::string& targetSection) {
    std::filesystem::create_directories(run);
    std::ofstream((run / "dsp.ini").string())
        << "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" << dir.file("cache") << "\n"
        << "Target0.Configured=1\nTarget0.Name=Dsp\nTarget0.Config=OrvEmu\nTarget0.Active=1\n"
           "Target0.SelectedTarget=C3x\nTarget0.SelectedEmulator="
        << emulator << "\nTarget0.SelectedInterface=USB\n[DSP]\n"
        << targetSection;
}

TEST_F(TargetC3xWindowsE2E, CommandsAndTheStatusWindowReadTheSameRegisters) {
    // The module frames its own requests to the emulator.
    commandsAndWindowsAgree("QVTnet", {});
}

TEST_F(TargetC3xWindowsE2E, ThroughTheTargetDriverTheWindowsShowWhatTheCommandsRead) {
    // The module's requests go to the driver bridge, whose C3x driver programs the emulator's scan
    // controller; a TMS320C30 stands on the controller's scan path.
    commandsAndWindowsAgree("QVTnet driver", {"scan", "2"});
}

// An address unit of the C3x is a 32-bit word, one element of its stack: the stack window follows the stack
// pointer to a place past its rows and still shows the pointer's row, whatever its address.
TEST_F(TargetC3xWindowsE2E, TheStackWindowKeepsTheStackPointersRowWhenItMovesPastTheScreen) {
    ASSERT_NO_FATAL_FAILURE(startBox({}));
    writeConfiguration("QVTnet", "");
    config = "dsp";
    writeStartUpMacro({"SP = 0x809F00", "SD 0x809F83 = 0xFEEDC0DE", "WINOPEN Dsp:stack", "REFRESH"});
    RunningKrestovan program({"-config=dsp", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(startUpMacroRan()) << log();
    const auto pointerRow = [&] {
        for (const std::string& row : probe.read().shownOf("Dsp:stack"))
            if (row.find("<- SP") != std::string::npos)
                return words(row);
        return std::vector<std::string>{};
    };
    std::vector<std::string> marked;
    ASSERT_TRUE(eventually([&] { return !(marked = pointerRow()).empty(); })) << "no row marks SP";
    EXPECT_EQ(number(marked.at(0)), 0x809F00u);
    // Four times 131 words further on, past the screen each time: the pointer lands on the last row, at
    // each of the four places a word can have after a multiple of four.
    for (std::uint32_t sp = 0x809F83; sp < 0x809F00 + 5 * 131; sp += 131) {
        SCOPED_TRACE(sp);
        char command[32];
        std::snprintf(command, sizeof command, "SP = 0x%X", sp);
        ASSERT_TRUE(send(command)) << log();
        ASSERT_TRUE(send("REFRESH")) << log();
        EXPECT_TRUE(eventually([&] {
            marked = pointerRow();
            return !marked.empty() && number(marked[0]) == sp;
        })) << "the stack window shows no row of SP: "
            << ::testing::PrintToString(probe.read().shownOf("Dsp:stack"));
        if (sp == 0x809F83) {
            ASSERT_GE(marked.size(), 2u);
            EXPECT_EQ(number(marked[1]), 0xFEEDC0DEu) << "the word at SP";
        }
    }
    EXPECT_EQ(program.terminate(), 0);
}

// The emulator goes away and comes back, as a user pulls its cable and plugs it in again: the system log
// says so in words (no escape codes), the register commands say the status cannot be read rather than
// that the CPU runs, and "Restart target" in the target's error window reaches the emulator again.
TEST_F(TargetC3xWindowsE2E, RestartTargetReconnectsOnceTheEmulatorIsBack) {
    ASSERT_NO_FATAL_FAILURE(startBox({}));
    writeConfiguration("QVTnet", "");
    config = "dsp";
    writeStartUpMacro({"REFRESH"});
    RunningKrestovan program({"-config=dsp", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(startUpMacroRan()) << log();
    const auto systemLog = [&] {
        for (const ProbeText& text : probe.read().texts)
            if (text.window == "Syslog")
                return text.content;
        return std::string();
    };
    std::string shown;
    ASSERT_TRUE(eventually([&] { return (shown = systemLog()).find("Dsp OK") != std::string::npos; }))
        << shown;
    const std::size_t before = shown.size();

    // Gone: the status poll's failure, underlined for a terminal, stands in the system log as its words.
    box.kill();
    ASSERT_TRUE(eventually([&] {
        shown = systemLog();
        return shown.find("Dsp ERROR", before) != std::string::npos;
    })) << shown;
    EXPECT_NE(shown.find(" Dsp: CPU status FAILED ", before), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[4m"), std::string::npos) << shown;
    EXPECT_EQ(answerTo("REG").rfind("ERROR: Cannot read the CPU status - command ignored\n", 0), 0u)
        << lastAnswer("REG");

    // Back: Restart target in the error window the system monitor opened.
    ASSERT_NO_FATAL_FAILURE(startBox({}));
    ProbeControl restart;
    ASSERT_TRUE(eventually([&] {
        for (const ProbeControl& control : probe.read().controls)
            if (control.window == "Dsp:error" && control.text == "Restart target") {
                restart = control;
                return true;
            }
        return false;
    })) << "no error window with its Restart target button";
    const std::size_t beforeRestart = systemLog().size();
    click(restart.screen);
    EXPECT_TRUE(eventually([&] {
        shown = systemLog();
        return shown.find("Dsp OK", beforeRestart) != std::string::npos;
    })) << shown;
    // The reset the link could not do is said, and the link is opened again.
    const std::string restarted = shown.substr(beforeRestart);
    for (const char* line :
         {"Dsp ERROR: Communication error not cleared: ", "Dsp: Communication channel re-opened",
          "Dsp: Re-connecting to emulator - DONE", "Dsp: Connecting to processor - DONE"})
        EXPECT_NE(restarted.find(line), std::string::npos) << line << " in " << restarted;
    const std::string registers = answerTo("REG");
    EXPECT_NE(registers.find("PC"), std::string::npos) << registers;
    EXPECT_EQ(registers.find("ERROR"), std::string::npos) << registers;
    EXPECT_EQ(program.terminate(), 0);
}

void TargetC3xWindowsE2E::commandsAndWindowsAgree(const std::string& emulator,
                                                  const std::vector<std::string>& boxArguments) {
    ASSERT_NO_FATAL_FAILURE(startBox(boxArguments));
    writeConfiguration(emulator,
                       "watch.1.EnableRunAccess=0\nwatch.1.ExpCount=2\nwatch.1.Exp0=R1\nwatch.1.Parent0=-1\n"
                       "watch.1.ViewFormat0=0\nwatch.1.Exp1=AR2\nwatch.1.Parent1=-1\nwatch.1.ViewFormat1=0\n"
                       "registers.1.Count=1\nregisters.1.Reg0=T0CTL\n");
    const std::vector<std::string> commands = {
        "SD 0x100 = 0x11223344 0x55667788",
        "SD 0x0 = 0xA1B2C3D4 0x01020304 0x0BADF00D",
        "R1 = 0x1234",
        "AR2 = 0x809800",
        "SP = 0x809F00",
        "PC = 0x40",
        "LOAD " + (run / "prog.oxf").string(),
        "DD 0x48 L 2",
        "SS",
        "? PC",
        "BREAK SET main",
        "GO",
        "WTS 5s",
        "? PC",
        "? R1",
        "? AR2",
        "? SP",
        "REG",
        "DD 0x100 L 2",
        // main's frame: the return into start after its call, start's frame pointer, a word of its own;
        // start's frame ends the chain.
        "SD 0x809EFF = 0x44 0x809F10 0xCAFE0002",
        "SD 0x809F10 = 0",
        "DD 0x809F00 L 2",
        "DD 0x0 L 4",
        "SD 0x808020 = 0x000002C1",
        "? T0CTL",
        "WHERE",
        "WINOPEN Dsp:memory",
        "WINOPEN Dsp:watch",
        "WINOPEN Dsp:callstack",
        "WINOPEN Dsp:registers",
        "WINOPEN Dsp:status",
        "WINOPEN Dsp:stack",
        "WINOPEN Dsp:source",
        "REFRESH",
    };
    writeStartUpMacro(commands);
    std::ofstream((run / "prog.oxf").string(), std::ios::binary) << programOxf;
    RunningKrestovan program({"-config=dsp", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(startUpMacroRan()) << log();
    const std::string session = log();
    SCOPED_TRACE(session);
    // What each command printed; a command given twice, its later output when `later`.
    const std::vector<std::string> outputs = sessionOutputs(session, commands);
    const auto output = [&](const std::string& command, bool later = false) {
        const auto first = std::find(commands.begin(), commands.end(), command);
        const auto found =
            later && first != commands.end() ? std::find(first + 1, commands.end(), command) : first;
        return found == commands.end() ? "<" + command + " not in the log>"
                                       : outputs[std::size_t(found - commands.begin())];
    };
    EXPECT_EQ(session.find("ERROR"), std::string::npos);
    EXPECT_EQ(session.find("Cannot"), std::string::npos);

    // One step from 0x40 goes to the next word; the run stops at the breakpoint on main.
    EXPECT_EQ(number(output("? PC")), 0x41u);
    EXPECT_EQ(number(output("? PC", true)), 0x48u);
    EXPECT_EQ(number(output("? R1")), 0x1234u);
    EXPECT_EQ(number(output("? AR2")), 0x809800u);
    EXPECT_EQ(number(output("? SP")), 0x809F00u);

    // REG prints what "?" read.
    const std::map<std::string, std::uint64_t> reg = shownRegisters(output("REG"));
    ASSERT_EQ(reg.count("PC"), 1u) << output("REG");
    EXPECT_EQ(reg.at("PC"), 0x48u);
    EXPECT_EQ(reg.at("R1"), 0x1234u);
    EXPECT_EQ(reg.at("AR2"), 0x809800u);
    EXPECT_EQ(reg.at("SP"), 0x809F00u);

    // The words written come back from the emulator.
    const std::vector<std::string> dumped = words(output("DD 0x100 L 2"));
    ASSERT_EQ(dumped.size(), 3u);
    EXPECT_EQ(number(dumped[1]), 0x11223344u);
    EXPECT_EQ(number(dumped[2]), 0x55667788u);

    // The status window shows every register as REG printed it: each value beside the label on its left.
    ProbeView shown;
    const auto statusValues = [&shown] {
        std::vector<const ProbeControl*> labels, edits;
        for (const ProbeControl& control : shown.controls) {
            if (control.window != "Dsp:status")
                continue;
            if (control.className == "QLabel" && !words(control.text).empty())
                labels.push_back(&control);
            else if (control.className == "QLineEdit")
                edits.push_back(&control);
        }
        std::map<std::string, std::string> values;
        for (const ProbeControl* edit : edits) {
            const ProbeControl* beside = nullptr;
            for (const ProbeControl* label : labels)
                if (label->screen.x < edit->screen.x &&
                    std::abs(label->screen.centreY() - edit->screen.centreY()) * 2 < edit->screen.h &&
                    (beside == nullptr || label->screen.x > beside->screen.x))
                    beside = label;
            if (beside != nullptr) {
                std::string name = words(beside->text).front();
                if (name.ends_with(":"))
                    name.pop_back();
                values[name] = edit->text;
            }
        }
        return values;
    };
    ASSERT_TRUE(eventually([&] {
        shown = probe.read();
        return !statusValues()["PC"].empty();
    })) << "the status window did not show";
    const std::map<std::string, std::string> status = statusValues();
    for (const char* name : {"R0", "R1", "R7", "AR0", "AR2", "AR7", "SP", "ST", "BK", "PC"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(status.count(name), 1u);
        ASSERT_EQ(reg.count(name), 1u);
        EXPECT_EQ(number(status.at(name)), reg.at(name));
    }

    // The stack window marks the word at SP as REG printed it, holding the words DD printed there.
    const std::vector<std::string> pushed = words(output("DD 0x809F00 L 2"));
    ASSERT_EQ(pushed.size(), 3u);
    std::vector<std::string> stackRows;
    ASSERT_TRUE(eventually([&] { return !(stackRows = probe.read().shownOf("Dsp:stack")).empty(); }))
        << "the stack window did not show";
    const auto marked = std::find_if(stackRows.begin(), stackRows.end(), [](const std::string& row) {
        return row.find("<- SP") != std::string::npos;
    });
    ASSERT_NE(marked, stackRows.end()) << "no row marks the stack pointer";
    ASSERT_NE(marked + 1, stackRows.end());
    EXPECT_EQ(number(words(*marked).at(0)), reg.at("SP"));
    EXPECT_EQ(number(words(*marked).at(1)), number(pushed[1]));
    EXPECT_EQ(number(words(marked[1]).at(1)), number(pushed[2]));

    // The source window marks one row, the program counter's as REG printed it, with the bytes of the word DD
    // printed there.
    const std::vector<std::string> code = words(output("DD 0x48 L 2"));
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(number(code[1]), 0x08610041u) << "the program was loaded";
    EXPECT_EQ(number(code[2]), 0x11223344u) << "the program was loaded";
    std::vector<std::string> sourceRows;
    ASSERT_TRUE(eventually([&] { return !(sourceRows = probe.read().shownOf("Dsp:source.1")).empty(); }))
        << "the source window did not show";
    std::vector<std::vector<std::string>> markedRows;
    std::size_t mainLabel = sourceRows.size(), markedAt = sourceRows.size();
    for (std::size_t i = 0; i < sourceRows.size(); ++i) {
        const std::vector<std::string> row = words(sourceRows[i]);
        if (row == std::vector<std::string>{"MAIN:"})
            mainLabel = i;
        else if (row.size() >= 2 && !row[0].starts_with("0X") && row[1].starts_with("0X")) {
            markedRows.push_back(row);
            markedAt = i;
        }
    }
    ASSERT_EQ(markedRows.size(), 1u);
    ASSERT_GE(markedRows[0].size(), 4u);
    // The program's symbol labels its first word, which the program counter stopped at.
    EXPECT_EQ(mainLabel + 1, markedAt) << "the symbol main stands above the row at the program counter";
    EXPECT_EQ(number(markedRows[0][1]), reg.at("PC"));
    // The word DD printed, one code unit of the C30 assembler module, and the instruction it reads there.
    EXPECT_EQ(markedRows[0][2], code[1]) << "the word DD printed";
    EXPECT_EQ(markedRows[0][3], "LDI");
    // The memory window from address 0: the words DD printed there.
    const std::vector<std::string> low = words(output("DD 0x0 L 4"));
    ASSERT_EQ(low.size(), 6u) << output("DD 0x0 L 4");
    const std::vector<std::string> lowWords = {low[1], low[2], low[4], low[5]};
    EXPECT_EQ(number(lowWords[0]), 0xA1B2C3D4u) << "the words written come back";
    std::vector<std::string> memoryRows;
    ASSERT_TRUE(eventually([&] { return !(memoryRows = probe.read().shownOf("Dsp:memory.1")).empty(); }))
        << "the memory window did not show";
    const std::vector<std::string> memoryRow = words(memoryRows.front());
    ASSERT_GE(memoryRow.size(), 5u);
    EXPECT_EQ(number(memoryRow[0]), 0u);
    for (std::size_t i = 0; i < lowWords.size(); ++i)
        EXPECT_EQ(number(memoryRow[i + 1]), number(lowWords[i])) << i;

    // The watch window's expressions with the values "?" printed.
    std::vector<ProbeRow> watchRows;
    ASSERT_TRUE(eventually([&] { return (watchRows = probe.read().rowsOf("Dsp:watch.1")).size() == 2; }))
        << "the watch window did not show its expressions";
    for (const ProbeRow& row : watchRows) {
        ASSERT_GE(row.columns.size(), 2u);
        const std::string expression = words(row.columns[0]).back();
        EXPECT_EQ(words(row.columns[1]), words(output("? " + expression))) << expression;
    }

    // The call stack lists what WHERE listed, line by line.
    std::vector<std::string> frames;
    std::istringstream whereLines(output("WHERE"));
    for (std::string line; std::getline(whereLines, line);)
        if (!line.empty())
            frames.push_back(line);
    // The frames written: main, where the run stopped, and start, which its frame returns into.
    ASSERT_EQ(frames.size(), 2u) << output("WHERE");
    EXPECT_NE(frames[0].find("= main = {\"progc3x.c\"}@7"), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find("= start+0x4 = {\"progc3x.c\"}@4"), std::string::npos) << frames[1];
    std::vector<ProbeRow> callRows;
    ASSERT_TRUE(eventually([&] { return (callRows = probe.read().rowsOf("Dsp:callstack")).size() == 2; }))
        << "the call-stack window did not list the frames";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // WHERE prints a frame as its address, function and source position; the window's columns are
        // the function, the source position and the address.
        RegexMatch parts;
        ASSERT_TRUE(regexSearch(frames[i], parts, Regex("^(\\S+) = (\\S+) = (\\S+)$"))) << frames[i];
        ASSERT_GE(callRows[i].columns.size(), 3u);
        EXPECT_EQ(callRows[i].columns[0], parts[2]) << i;
        EXPECT_EQ(callRows[i].columns[1], parts[3]) << i;
        EXPECT_EQ(number(callRows[i].columns[2]), number(parts[1])) << i;
    }
    // The register window lists the peripheral register kept in its settings with the value "?" printed
    // and where the address space holds it.
    std::vector<ProbeRow> registerRows;
    ASSERT_TRUE(eventually([&] {
        return (registerRows = probe.read().rowsOf("Dsp:registers.1")).size() == 1;
    })) << "the register window did not list its register";
    ASSERT_GE(registerRows[0].columns.size(), 3u);
    EXPECT_EQ(registerRows[0].columns[0], "T0CTL");
    EXPECT_EQ(number(output("? T0CTL")), 0x2C1u);
    EXPECT_EQ(number(registerRows[0].columns[1]), number(output("? T0CTL")));
    EXPECT_EQ(registerRows[0].columns[2], "(Memory)0x808020");
    EXPECT_EQ(program.terminate(), 0);
}

} // namespace
