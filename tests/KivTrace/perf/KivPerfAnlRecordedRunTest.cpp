// Performance analysis of a program that really ran. A small ARM program compiled at test time runs under
// qemu, which logs every instruction it executes; that run is the trace the test emulator library's
// measuring hardware watches. The program is loaded on a target of that emulator with its symbols
// converted, its functions are named as ranges in the settings dialog, measured from the window's
// Activate button through a run of the CPU, and the window must show what the test works out by hand from
// the same run: the functions' instruction counts from objdump and their calls from the program's source.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../KivLoad/DemoSession.h"
#include "CurrentFolder.h"
#include "KivManager/KivTargetActivation.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "KivManager/KivTargetPerfAnl.h"
#include "KivTrace/perf/KivPerfAnlDlg.h"
#include "KivTrace/perf/KivPerfAnlView.h"
#include "OracleTool.h"
#include "QemuExecLog.h"
#include "TempFolder.h"
#include "ToolOutput.h"
#include "VioEmu/VioEmuScript.h"
#include "interfaces/IOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"
#include "platform/MessageSink.h"

namespace {

// The instructions objdump lists for a function, literal pools left out.
std::vector<std::string> objdumpMnemonics(const std::string& elf, const std::string& function) {
    std::istringstream lines(captureOutput({"arm-none-eabi-objdump", "-d", elf}));
    std::vector<std::string> mnemonics;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" <" + function + ">:") != std::string::npos) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            // "  40:\t4b01      \tldr\tr3, [pc, #4]"
            std::istringstream fields(line);
            std::string address, raw, mnemonic;
            std::getline(fields, address, '\t');
            std::getline(fields, raw, '\t');
            std::getline(fields, mnemonic, '\t');
            if (!mnemonic.empty() && mnemonic != ".word")
                mnemonics.push_back(mnemonic);
        }
    }
    return mnemonics;
}

// The stays of a run in [first, last]: how many instructions in a row ran inside, each time it came in.
std::vector<std::uint64_t> staysIn(const std::vector<std::uint32_t>& run, std::uint32_t first,
                                   std::uint32_t last) {
    std::vector<std::uint64_t> stays;
    bool inside = false;
    for (std::uint32_t pc : run) {
        const bool in = pc >= first && pc <= last;
        if (in && !inside)
            stays.push_back(0);
        if (in)
            ++stays.back();
        inside = in;
    }
    return stays;
}

std::string fixed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The rows the window drew, by the name that begins each.
std::map<std::string, std::vector<std::string>> rowsOf(const KivPerfAnlPicture& picture) {
    std::map<int, std::vector<std::string>> byLine;
    for (const KivPerfAnlShape& s : picture.shapes)
        if (s.kind == KivPerfAnlShape::Text)
            byLine[s.y].push_back(s.text);
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& [y, texts] : byLine)
        if (texts.front().ends_with(":"))
            rows[texts.front()] = texts;
    return rows;
}

std::string readText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The clock the session sets (kHz): one tick is half a microsecond.
constexpr double clockMHz = 2.0;

struct Range {
    explicit Range(const char* n) : name(n) {}
    const char* name;
    std::uint32_t first = 0;
    std::uint32_t last = 0; // the address of the function's last halfword
    std::vector<std::uint64_t> stays;
};

} // namespace

TEST(PrfAnlRecordedRunOracle, TheWindowShowsWhatTheEmulatorMeasuredOfTheRun) {
    for (const char* tool :
         {"arm-none-eabi-gcc", "arm-none-eabi-nm", "arm-none-eabi-objdump", "qemu-system-arm"})
        if (captureOutput({"which", tool}).empty())
            KIV_TOOL_MISSING() << tool << " is not installed";
    TempFolder folder;
    const std::string elf = folder.file("calls.elf");
    QemuExecLog recorded;
    ASSERT_EQ(recordQemuRun("coverage/calls.c", elf, folder.file("qemu.log"), recorded), "");
    const std::vector<std::uint32_t> run = recorded.instructions();
    const std::uint64_t ticks = run.size();
    ASSERT_LT(ticks / clockMHz, 1000.0) << "every time below is written in microseconds";

    // What each range must show, worked out by hand from the same run. A range ends at the function's
    // last halfword, which leaves the hardware's gap to the next function.
    const std::map<std::string, CodeSymbol> functions = nmCodeSymbols(elf);
    std::vector<Range> ranges = {Range("Reset_Handler"), Range("twice"), Range("thrice"), Range("never")};
    for (Range& range : ranges) {
        ASSERT_EQ(functions.count(range.name), 1u) << range.name;
        range.first = functions.at(range.name).first;
        range.last = functions.at(range.name).last - 1;
        range.stays = staysIn(run, range.first, range.last);
    }
    // The leaf functions run straight through to their return, called as often as the source says; the
    // program starts in Reset_Handler and comes back to it from each of its five calls.
    const struct {
        const Range& range;
        std::uint64_t calls;
    } leaves[] = {{ranges[1], 2}, {ranges[2], 3}, {ranges[3], 0}};
    for (const auto& leaf : leaves) {
        SCOPED_TRACE(leaf.range.name);
        const std::vector<std::string> mnemonics = objdumpMnemonics(elf, leaf.range.name);
        ASSERT_FALSE(mnemonics.empty());
        EXPECT_EQ(mnemonics.back(), "bx");
        for (std::size_t i = 0; i + 1 < mnemonics.size(); ++i)
            EXPECT_NE(mnemonics[i][0], 'b') << "a leaf of straight-line code: " << mnemonics[i];
        EXPECT_EQ(leaf.range.stays, std::vector<std::uint64_t>(leaf.calls, mnemonics.size()));
    }
    EXPECT_EQ(ranges[0].stays.size(), 6u);

    // A target of the test emulator library: the shipped configuration's Cortex emulator is that library.
    std::string config = readText(std::string(KIV_BIN_DIR) + "/def/Config.def");
    const std::string dll = "Dll = \"Voidrel\";";
    ASSERT_NE(config.find(dll), std::string::npos);
    config.replace(config.find(dll), dll.size(), "Dll = \"" + std::string(KIV_TESTLIB_DIR) + "/VioEmu.so\";");
    std::ofstream(folder.file("Config.def")) << config;
    CurrentFolder here(folder.path());

    std::vector<std::string> boxes;
    std::ostringstream transcript;
    bool visited = false;
    const int status = runDemoSession(
        KIV_BIN_DIR, elf, folder.file("session"), {"PARAM CLKFREQ = 2000"}, transcript, nullptr,
        [&](KivTargetOrvEmu& target) {
            visited = true;
            // Only the question before an activation with the settings dialog open is answered Yes.
            const platform::MessageSink previous =
                platform::setMessageSink([&](const platform::MessageRequest& r) {
                    boxes.push_back(r.text);
                    return int{r.text.starts_with("SETTINGS dialog") ? platform::AnswerYes
                                                                     : platform::AnswerNo};
                });
            auto* script =
                static_cast<IVioEmuScript*>(target.emulator()->AcquireInterface(VIO_EMU_SCRIPT_NAME));
            ASSERT_NE(script, nullptr);
            script->SetPerfTrace(run.data(), static_cast<std::uint32_t>(run.size()));
            PrfAnl* engine = target.getPerfAnl();
            ASSERT_NE(engine, nullptr);
            ASSERT_TRUE(engine->isConnected()) << "the emulator has measuring hardware";
            EXPECT_NE(target.kind().featureMask & 0x1000u, 0u) << "the performance window is offered";
            KivLoCpuOrvEmu* cpu = target.activation()->cpu;
            ASSERT_NE(cpu, nullptr);

            KivPerfAnlFrame frame(engine, target.perfAnlTarget(), "Demo:PerformanceAnalysis");
            frame.resize(900, 300);
            frame.show();
            frame.onCommand(1530);
            KivPerfAnlDlg* dialog = frame.settingsDialog();
            ASSERT_NE(dialog, nullptr);
            std::string given;
            for (const Range& range : ranges) {
                dialog->field(1536)->setText(range.name);
                dialog->field(1537)->setText(range.name);
                dialog->field(1538)->setText(
                    QString("%1 + %2").arg(range.name).arg(range.last - range.first));
                dialog->button(1539)->click();
                char line[32];
                std::snprintf(line, sizeof line, "0x%X-0x%X\n", range.first, range.last);
                given += line;
            }
            ASSERT_EQ(dialog->list()->topLevelItemCount(), 4) << ::testing::PrintToString(boxes);

            frame.button(1528)->click();
            EXPECT_EQ(frame.settingsDialog(), nullptr);
            EXPECT_EQ(frame.statusText(1).toStdString(), "Analysis enabled");
            char set[256] = {};
            script->PerfRanges(set, sizeof set);
            EXPECT_EQ(std::string(set), given) << "the evaluator named the functions where nm puts them";

            ASSERT_GE(cpu->go(0), 0);
            frame.model().timerStep();
            EXPECT_EQ(frame.statusText(1).toStdString(), "Capturing data");
            frame.model().timerStep();
            EXPECT_EQ(frame.statusText(1).toStdString(), "Finished");
            cpu->stop();
            frame.model().timerStep();
            EXPECT_TRUE(frame.isTimerRunning()) << "armed again for the next run";

            const auto rows = rowsOf(frame.view().picture());
            for (const Range& range : ranges) {
                SCOPED_TRACE(range.name);
                const std::string name = std::string(range.name) + ":";
                ASSERT_EQ(rows.count(name), 1u);
                const std::string count = fixed("%10.0f", double(range.stays.size()));
                if (range.stays.empty()) {
                    EXPECT_EQ(rows.at(name), (std::vector<std::string>{name, count}));
                    continue;
                }
                std::uint64_t total = 0, shortest = range.stays[0], longest = 0;
                for (std::uint64_t stay : range.stays) {
                    total += stay;
                    shortest = std::min(shortest, stay);
                    longest = std::max(longest, stay);
                }
                const auto time = [](std::uint64_t t) { return fixed("%5.1f", double(t) / clockMHz); };
                const auto share = double(total * 100 / ticks);
                EXPECT_EQ(rows.at(name),
                          (std::vector<std::string>{name, fixed("  %4.1f %%", share), time(shortest), " us",
                                                    time(longest), " us", time(total / range.stays.size()),
                                                    " us", time(total), " us", count}));
            }
            EXPECT_EQ(frame.statusText(0).toStdString(),
                      "Total analysis time: " + fixed("%5.1f", double(ticks) / clockMHz) +
                          " us  (method: real-time)");

            // Three statistical passes in one run, the results read after each.
            engine->setPasses(3);
            ASSERT_GE(cpu->go(0), 0);
            for (const char* text : {"Capturing data, pass 1 of 3", "Capturing data, pass 2 of 3",
                                     "Capturing data, pass 3 of 3", "Finished"}) {
                frame.model().timerStep();
                EXPECT_EQ(frame.statusText(1).toStdString(), text);
            }
            EXPECT_EQ(frame.statusText(0).toStdString(),
                      "Total analysis time: " + fixed("%5.1f", double(ticks) / clockMHz) +
                          " us  (method: statistical, nof passes=3)");
            cpu->stop();
            frame.button(1529)->click();
            EXPECT_FALSE(frame.isTimerRunning());
            platform::setMessageSink(previous);
        });
    EXPECT_EQ(status, 0) << transcript.str();
    EXPECT_TRUE(visited) << transcript.str();
}
