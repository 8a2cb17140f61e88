// The C3x target as a user drives it: Krestovan on a virtual X display, configured for the "C3x" family
// from the definitions its program folder ships, reaches the simulated network emulator behind the USB
// emulator over the USB link module. A start-up macro writes memory and registers in the command window,
// steps, sets a breakpoint where the emulator stops and runs to it, reads back what it wrote and opens the
// status, stack and source windows. The program counter and the registers must be the same whichever road
// reads them: "?", REG, the status window and the source window's marked row, read from the program
// through the widget probe; the stack window follows the stack pointer REG printed.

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

#include "KrestovanOnDisplay.h"
#include "Regex.h"
#include "WindowProbe.h"
#include "platform/ChildProcess.h"
#include "platform/UsbDevice.h"

namespace {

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

class TargetC3xWindowsE2E : public KrestovanOnDisplay {
protected:
    void SetUp() override {
        KrestovanOnDisplay::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        probe.environment();
        // The USB devices the link module finds are the test's own.
        ::setenv("KIV_USB_DEVICES", dir.file("usb").c_str(), 1);
    }
    void TearDown() override {
        box.kill();
        unsetenv("QT_QPA_GENERIC_PLUGINS");
        ::unsetenv("KIV_USB_DEVICES");
    }

    WindowProbe probe{dir.file("probe")};
    platform::ChildProcess box;
};

TEST_F(TargetC3xWindowsE2E, CommandsAndTheStatusWindowReadTheSameRegisters) {
    // The network emulator with a C3x behind it, as the only USB emulator there is.
    ASSERT_TRUE(box.start({KIV_QVT_BOX_USB, dir.file("usb"), "emulator", "80001", "3"})) << box.error();
    ASSERT_TRUE(eventually([] { return platform::listUsbDevices(platform::USB_EMULATOR_CLASS).size() == 1; }))
        << "the simulated emulator did not show on the bus";

    std::filesystem::create_directories(run);
    // The target as the configuration a user saves names it.
    std::ofstream((run / "dsp.ini").string())
        << "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" << dir.file("cache") << "\n"
        << "Target0.Configured=1\nTarget0.Name=Dsp\nTarget0.Config=OrvEmu\nTarget0.Active=1\n"
           "Target0.SelectedTarget=C3x\nTarget0.SelectedEmulator=QVTnet\nTarget0.SelectedInterface=USB\n";
    const std::vector<std::string> commands = {
        "SD 0x100 = 0x11223344 0x55667788",
        "R1 = 0x1234",
        "AR2 = 0x809800",
        "SP = 0x809F00",
        "PC = 0x40",
        "SD 0x48 = 0x08610041",
        "DD 0x48 L 1",
        "SS",
        "? PC",
        "BREAK SET 0x48",
        "GO",
        "WTS 5s",
        "? PC",
        "? R1",
        "? AR2",
        "? SP",
        "REG",
        "DD 0x100 L 2",
        "SD 0x809F00 = 0xCAFE0001 0xCAFE0002",
        "DD 0x809F00 L 2",
        "WINOPEN Dsp:status",
        "WINOPEN Dsp:stack",
        "WINOPEN Dsp:source",
        "REFRESH",
    };
    std::string macro = "LOG " + (run / "session.log").string() + "\n";
    for (const std::string& command : commands)
        macro += command + "\n";
    std::ofstream((run / "start.mac").string()) << macro;
    RunningKrestovan program({"-config=dsp", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(eventually(
        [&] {
            const std::string text = log();
            return text.find(">REFRESH\n") != std::string::npos && text.back() == '>';
        },
        120000))
        << log();
    const std::string session = log();
    SCOPED_TRACE(session);
    EXPECT_EQ(session.find("ERROR"), std::string::npos);
    EXPECT_EQ(session.find("Cannot"), std::string::npos);

    // One step from 0x40 goes to the next word; the run stops at the breakpoint.
    const std::size_t firstPc = session.find(">? PC\n");
    ASSERT_NE(firstPc, std::string::npos);
    EXPECT_EQ(number(output(session.substr(0, session.find(">GO\n")), "? PC")), 0x41u);
    EXPECT_EQ(number(output(session.substr(session.find(">GO\n")), "? PC")), 0x48u);
    EXPECT_EQ(number(output(session, "? R1")), 0x1234u);
    EXPECT_EQ(number(output(session, "? AR2")), 0x809800u);
    EXPECT_EQ(number(output(session, "? SP")), 0x809F00u);

    // REG prints what "?" read.
    const std::map<std::string, std::uint64_t> reg = shownRegisters(output(session, "REG"));
    ASSERT_EQ(reg.count("PC"), 1u) << output(session, "REG");
    EXPECT_EQ(reg.at("PC"), 0x48u);
    EXPECT_EQ(reg.at("R1"), 0x1234u);
    EXPECT_EQ(reg.at("AR2"), 0x809800u);
    EXPECT_EQ(reg.at("SP"), 0x809F00u);

    // The words written come back from the emulator.
    const std::vector<std::string> dumped = words(output(session, "DD 0x100 L 2"));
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
    const std::vector<std::string> pushed = words(output(session, "DD 0x809F00 L 2"));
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
    const std::vector<std::string> code = words(output(session, "DD 0x48 L 1"));
    ASSERT_EQ(code.size(), 2u);
    std::vector<std::string> sourceRows;
    ASSERT_TRUE(eventually([&] { return !(sourceRows = probe.read().shownOf("Dsp:source.1")).empty(); }))
        << "the source window did not show";
    std::vector<std::vector<std::string>> markedRows;
    for (const std::string& row : sourceRows)
        if (!words(row).empty() && !words(row).front().starts_with("0X"))
            markedRows.push_back(words(row));
    ASSERT_EQ(markedRows.size(), 1u);
    ASSERT_GE(markedRows[0].size(), 6u);
    EXPECT_EQ(number(markedRows[0][1]), reg.at("PC"));
    // The bytes as the emulator carries the word, least significant first.
    EXPECT_EQ(markedRows[0][5] + markedRows[0][4] + markedRows[0][3] + markedRows[0][2], code[1])
        << "the word DD printed";
    EXPECT_EQ(program.terminate(), 0);
}

} // namespace
