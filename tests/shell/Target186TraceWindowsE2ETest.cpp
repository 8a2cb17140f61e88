// The 80186 target's trace, coverage, code scope, run state and event setup as a user reaches them:
// Krestovan on a virtual X display with the shipped 80186 configuration, the simulated in-circuit
// emulator on a pseudo-terminal holding what it recorded of a run (executed addresses, bus cycles,
// program-counter samples). The commands' answers are read from the session log, the windows through the
// widget probe, and both are compared with what the simulator was given.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KrestovanOnDisplay.h"
#include "SimulatorProcess.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

class Target186TraceWindowsE2E : public KrestovanOnDisplay {
protected:
    void SetUp() override {
        KrestovanOnDisplay::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        probe.environment();
    }
    void TearDown() override { unsetenv("QT_QPA_GENERIC_PLUGINS"); }

    // The program on the shipped configuration of one 80186 target, named as the commands that are sent
    // expect ("demo"), with its session log open once it prompts.
    void start() {
        fs::create_directories(run);
        std::ofstream(run / "demo.ini")
            << "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" << dir.file("cache")
            << "\nTarget0.Configured=1\nTarget0.Name=Wex\nTarget0.Config=xxxWEX186S\n"
               "Target0.Active=1\nTarget0.SelectedTarget=WEX186\n"
               "Target0.SelectedEmulator=WEX186\nTarget0.SelectedInterface=Serial\n";
        std::ofstream(run / "start.mac") << "LOG " << (run / "session.log").string() << "\nECHO ready\n";
        program = std::make_unique<RunningKrestovan>(
            std::vector<std::string>{"-config=demo", "-nohello", "-nogoodbye", "start.mac"}, run.string(),
            (bin / "Krestovan").string());
        ASSERT_GT(program->pid(), 0);
        ASSERT_TRUE(eventually(
            [&] {
                const std::string text = log();
                return text.find("\nready\n") != std::string::npos && text.back() == '>';
            },
            120000))
            << log();
    }

    // What the command printed in the session log, from its echo to the next prompt.
    std::string answerTo(const std::string& command) {
        EXPECT_TRUE(send(command)) << command << "\n" << log();
        const std::string text = log();
        const std::string echo = ">" + command + "\n";
        const std::size_t begin = text.rfind(echo);
        if (begin == std::string::npos)
            return "<" + command + " not in the log>";
        const std::size_t end = text.find("\n>", begin + echo.size() - 1);
        return text.substr(begin + echo.size(),
                           end == std::string::npos ? std::string::npos : end + 1 - begin - echo.size());
    }

    // The window opened by the command, once it shows; its title as the probe reads it.
    std::string open(const std::string& command, const std::string& title) {
        EXPECT_TRUE(send(command)) << log();
        ProbeView view;
        const bool shown = eventually([&] {
            view = probe.read();
            const ProbeWindow* window = view.window(title);
            return window != nullptr && window->visible;
        });
        EXPECT_TRUE(shown) << title << " did not open; showing "
                           << testing::PrintToString(view.visibleTitles());
        return title;
    }

    // The controls of a class in the window.
    static std::vector<ProbeControl> controlsOf(const ProbeView& view, const std::string& title,
                                                const std::string& className) {
        std::vector<ProbeControl> found;
        for (const ProbeControl& each : view.controls)
            if ((each.window == title || each.window.rfind(title + " ", 0) == 0) &&
                each.className == className)
                found.push_back(each);
        return found;
    }

    WindowProbe probe{dir.file("probe")};
    std::unique_ptr<RunningKrestovan> program;
};

TEST_F(Target186TraceWindowsE2E, CoverageTraceAndCodeScopeShowWhatTheEmulatorRecorded) {
    // The run covered 0x20000-0x2001F and 0x20040-0x20047, made four bus cycles and was sampled at
    // three code addresses; it stops on its own three polls after it starts.
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186",
                               "--stop-after",
                               "3",
                               "0x2000",
                               "0x0010",
                               "--covered",
                               "0x20000",
                               "0x2001F",
                               "--covered",
                               "0x20040",
                               "0x20047",
                               "--trace-sample",
                               "13",
                               "0x12345",
                               "0xABCD",
                               "--trace-sample",
                               "10",
                               "0x80",
                               "0x12",
                               "--trace-sample",
                               "9",
                               "0x81",
                               "0x34",
                               "--trace-sample",
                               "14",
                               "0x2000",
                               "0x5678",
                               "--pc-sample",
                               "0x20004",
                               "--pc-sample",
                               "0x20006",
                               "--pc-sample",
                               "0x20010"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    start();
    ASSERT_FALSE(HasFatalFailure());

    // The coverage window offers its commands: the target has a coverage server. Off, only Enable is.
    const std::string coverage = open("WINOPEN Wex:COVERAGE", "Wex:coverage");
    std::string buttons;
    const auto buttonsShow = [&](const std::string& wanted) {
        return eventually([&] {
            buttons.clear();
            for (const ProbeControl& button : controlsOf(probe.read(), coverage, "QPushButton"))
                buttons += button.text + (button.enabled ? "+ " : "- ");
            return buttons.find(wanted) != std::string::npos;
        });
    };
    EXPECT_TRUE(buttonsShow("Enable+ Disable- ")) << buttons;

    EXPECT_EQ(answerTo("COVERAGE ENABLE"), "");
    ASSERT_TRUE(send("GO")) << log();
    ASSERT_TRUE(send("WAIT TILL STOP 20000")) << log();
    EXPECT_EQ(answerTo("COVERAGE LIST"), "0x20000,0x2001F\n0x20040,0x20047\n");
    EXPECT_EQ(answerTo("COVERAGE STAT 0x20000 0x2004F"), "Partial coverage (2 holes)\n");
    // Enabled, with what the run covered read at the stop: the window offers the rest.
    EXPECT_TRUE(buttonsShow("Enable- Disable+ Clear+ Refresh+ Suspend+ Load ...+ Save ...+ ")) << buttons;

    // The trace window and the TRACE commands read the four cycles through the shipped description.
    const std::string listing = answerTo("TRACE LIST");
    const char* const cycles[] = {
        "MEMRD 12345 ABCD    mem(0x12345) -> 0xABCD", "IOWR  00080 0012    0x0012 -> IO(0x0080)",
        "IORD  00081 0034    IO(0x0081) -> 0x0034", "MEMWR 02000 5678    0x5678 -> mem(0x02000)"};
    std::size_t at = 0;
    for (const char* cycle : cycles) {
        at = listing.find(cycle, at);
        EXPECT_NE(at, std::string::npos) << cycle << " not in order in\n" << listing;
    }
    const std::string trace = open("WINOPEN Wex:TRACE", "Wex:trace");
    std::vector<std::string> labels;
    EXPECT_TRUE(eventually([&] {
        labels.clear();
        for (const ProbeControl& label : controlsOf(probe.read(), trace, "QLabel"))
            labels.push_back(label.text);
        return std::find(labels.begin(), labels.end(), "samples 0 .. 3 in the buffer") != labels.end();
    })) << testing::PrintToString(labels);

    // Code scope, switched on in its window, counts the emulator's program-counter samples.
    const std::string scope = open("WINOPEN Wex:CODESCOPE", "Wex:codescope");
    const ProbeView view = probe.read();
    const std::vector<ProbeControl> boxes = controlsOf(view, scope, "QCheckBox");
    const auto active = std::find_if(boxes.begin(), boxes.end(),
                                     [](const ProbeControl& box) { return box.text == "Active"; });
    ASSERT_NE(active, boxes.end()) << testing::PrintToString(view.visibleTitles());
    click(active->screen);
    ASSERT_FALSE(HasFatalFailure());
    std::string status;
    EXPECT_TRUE(eventually([&] {
        for (const ProbeControl& line : controlsOf(probe.read(), scope, "QLineEdit"))
            if (line.text.starts_with("Collecting: ")) {
                status = line.text;
                return std::atoi(line.text.c_str() + 12) >= 3;
            }
        return false;
    })) << status;
    EXPECT_EQ(status.find("Collecting: 0 samples"), std::string::npos) << status;

    // A run that goes on (the emulator has no stop left to report): the target bar says so for as long
    // as the emulator answers running, and says Stopped once it stops.
    const auto runState = [&] {
        for (const ProbeControl& each : probe.read().controls)
            if (each.name == "1214")
                return each.text;
        return std::string("<no run-state box>");
    };
    ASSERT_TRUE(send("GO")) << log();
    std::string state;
    EXPECT_TRUE(eventually([&] { return (state = runState()) == "Running"; }, 10000)) << state;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (std::chrono::steady_clock::now() < until && state == "Running") {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state = runState();
    }
    EXPECT_EQ(state, "Running") << "while the emulator runs";
    EXPECT_EQ(answerTo("ECHO [$$__CPU_STATE__]"), "[Running]\n");
    ASSERT_TRUE(send("STOP")) << log();
    EXPECT_TRUE(eventually([&] { return (state = runState()) == "Stopped"; }, 10000)) << state;

    // The emulator's event hardware: View, Complex Events Setup is offered and opens its setup window.
    ProbeView shown = probe.read();
    const std::vector<std::string> before = shown.visibleTitles();
    const auto menu = std::find_if(shown.menus.begin(), shown.menus.end(),
                                   [](const ProbeMenuItem& each) { return each.text == "&View"; });
    ASSERT_NE(menu, shown.menus.end());
    click(menu->rect);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<ProbeMenuItem> items;
    ASSERT_TRUE(eventually([&] {
        items = probe.read().menuItems;
        return !items.empty();
    })) << "the View menu did not open";
    const auto setup = std::find_if(items.begin(), items.end(), [](const ProbeMenuItem& each) {
        return each.text == "Compl&ex Events Setup";
    });
    ASSERT_NE(setup, items.end());
    EXPECT_TRUE(setup->enabled);
    click(setup->rect);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([&] {
        shown = probe.read();
        for (const std::string& title : shown.visibleTitles())
            if (std::find(before.begin(), before.end(), title) == before.end())
                return true;
        return false;
    })) << "no setup window opened; showing "
        << testing::PrintToString(shown.visibleTitles());

    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(log().find("ERROR:"), std::string::npos) << log();
    EXPECT_EQ(program->terminate(), 0);
    emulator.end();
}

// A read of trace samples as the emulator's record log shows it: the first sample and how many.
struct SampleRead {
    unsigned first = 0, count = 0;
};

// The sample reads among the records logged from line `from` on (a range read, or a read of one sample).
std::vector<SampleRead> sampleReads(const fs::path& recordLog, std::size_t from) {
    std::vector<SampleRead> reads;
    std::istringstream lines(readWholeFile(recordLog));
    std::string line;
    for (std::size_t at = 0; std::getline(lines, line); ++at) {
        if (at < from)
            continue;
        std::vector<unsigned> bytes;
        std::istringstream fields(line);
        for (std::string byte; fields >> byte;)
            bytes.push_back(static_cast<unsigned>(std::stoul(byte, nullptr, 16)));
        if (bytes.size() == 5 && (bytes[0] == 0x41 || bytes[0] == 0xB2))
            reads.push_back({bytes[2] << 8 | bytes[3], bytes[4]});
        else if (bytes.size() == 3 && bytes[0] == 0xB0)
            reads.push_back({bytes[1] << 8 | bytes[2], 1});
    }
    return reads;
}

std::size_t lineCount(const fs::path& file) {
    const std::string text = readWholeFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool reaches(const std::vector<SampleRead>& reads, unsigned sample) {
    return std::any_of(reads.begin(), reads.end(), [&](const SampleRead& read) {
        return read.first <= sample && sample < read.first + read.count;
    });
}

// The trace window keeps a cache of its own over the emulator's trace, which reads the 80186's short trace
// memory sixteen samples at a time; in longer chunks the emulator layer would cut its reads at twenty.
TEST_F(Target186TraceWindowsE2E, TheTraceWindowReadsSixteenSamplesAtATime) {
    const fs::path recordLog = dir.file("records.log");
    std::vector<std::string> arguments = {std::string(KIV_SIM_DIR) + "/ICE186",
                                          "--stop-after",
                                          "3",
                                          "0x2000",
                                          "0x0010",
                                          "--record-log",
                                          recordLog.string()};
    constexpr unsigned samples = 200;
    for (unsigned i = 0; i < samples; ++i)
        arguments.insert(arguments.end(),
                         {"--trace-sample", "13", std::to_string(0x10000 + 2 * i), std::to_string(i)});
    SimulatorProcess emulator(arguments);
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("GO")) << log();
    ASSERT_TRUE(send("WAIT TILL STOP 20000")) << log();

    const std::size_t beforeWindow = lineCount(recordLog);
    const std::string trace = open("WINOPEN Wex:TRACE", "Wex:trace");
    const auto labelShows = [&](const std::string& wanted) {
        return eventually([&] {
            for (const ProbeControl& label : controlsOf(probe.read(), trace, "QLabel"))
                if (label.text == wanted)
                    return true;
            return false;
        });
    };
    EXPECT_TRUE(labelShows("samples 0 .. 199 in the buffer"));
    std::vector<SampleRead> reads;
    // The window opens on the end of the trace: its beginning is read once the user goes there.
    EXPECT_TRUE(eventually([&] {
        return reaches(reads = sampleReads(recordLog, beforeWindow), samples - 1);
    })) << "the window did not read the last sample";
    EXPECT_FALSE(reaches(reads, 0));
    ProbeView view = probe.read();
    const std::vector<ProbeControl> views = controlsOf(view, trace, "QAbstractScrollArea");
    ASSERT_EQ(views.size(), 1u) << testing::PrintToString(view.visibleTitles());
    click(views.front().screen);
    ASSERT_FALSE(HasFatalFailure());
    bool ok = false;
    display.xdotool({"key", "--clearmodifiers", "Home"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(eventually([&] { return reaches(reads = sampleReads(recordLog, beforeWindow), 0); }))
        << "the window did not read the first sample";
    unsigned longest = 0;
    for (const SampleRead& read : reads) {
        EXPECT_LE(read.count, 16u) << "samples " << read.first << " +" << read.count;
        longest = std::max(longest, read.count);
    }
    EXPECT_EQ(longest, 16u);

    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(log().find("ERROR:"), std::string::npos) << log();
    EXPECT_EQ(program->terminate(), 0);
    emulator.end();
}

} // namespace
