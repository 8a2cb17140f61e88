// The 80186 target's trace, coverage, code scope, run state and event setup as a user reaches them:
// Krestovan on a virtual X display with the shipped 80186 configuration, the simulated in-circuit
// emulator on a pseudo-terminal holding what it recorded of a run (executed addresses, bus cycles,
// program-counter samples). The commands' answers are read from the session log, the windows through the
// widget probe, and both are compared with what the simulator was given.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "KrestovanWithProbe.h"
#include "ObjdumpI8086.h"
#include "ProgramFolderCopy.h"
#include "ScopedEnvironment.h"
#include "SimulatorProcess.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

class Target186TraceWindowsE2E : public KrestovanWithProbe {
protected:
    // The program on the shipped configuration of one 80186 target, named as the commands that are sent
    // expect ("demo"), with its session log open once it prompts. The start-up macro runs the commands
    // first, going on past a failed one; the program comes from `folder`, the shipped one by default.
    void start(const std::vector<std::string>& commands = {}, const fs::path& folder = KIV_BIN_DIR) {
        fs::create_directories(run);
        std::ofstream(run / "demo.ini")
            << "[GLOBAL]\nGlobal.Version=200\nGlobal.SymCache=" << dir.file("cache")
            << "\nTarget0.Configured=1\nTarget0.Name=Wex\nTarget0.Config=xxxWEX186S\n"
               "Target0.Active=1\nTarget0.SelectedTarget=WEX186\n"
               "Target0.SelectedEmulator=WEX186\nTarget0.SelectedInterface=Serial\n";
        std::ofstream macro(run / "start.mac");
        macro << "LOG " << (run / "session.log").string() << "\n";
        if (!commands.empty())
            macro << "ONERROR IGNORE\n";
        for (const std::string& command : commands)
            macro << command << "\n";
        macro << "ECHO ready\n";
        macro.close();
        program = std::make_unique<RunningKrestovan>(
            std::vector<std::string>{"-config=demo", "-nohello", "-nogoodbye", "start.mac"}, run.string(),
            (folder / "Krestovan").string());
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

    // TRACE LIST of every sample, below its column header: each row's sample columns (number, cycle,
    // address and data, each followed by a blank) and its disassembly without the blanks after it.
    struct ListedSample {
        std::string columns, disassembly;
    };
    std::vector<ListedSample> listSamples(std::string& listing) {
        listing = answerTo("TRACE LIST 0 TO 0xFFFFFFFF");
        std::istringstream lines(listing);
        std::string header;
        std::getline(lines, header);
        EXPECT_EQ(header.rfind("#          Cycle Addr  Data Disassembly", 0), 0u) << listing;
        std::vector<ListedSample> rows;
        constexpr std::size_t columns = 28;
        for (std::string row; std::getline(lines, row);) {
            std::string shown = row.size() > columns ? row.substr(columns) : std::string();
            shown.erase(shown.find_last_not_of(' ') + 1);
            rows.push_back({row.substr(0, columns), shown});
        }
        return rows;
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
    EXPECT_TRUE(eventually([&] { return (state = runState()) == "Running"; })) << state;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (std::chrono::steady_clock::now() < until && state == "Running") {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state = runState();
    }
    EXPECT_EQ(state, "Running") << "while the emulator runs";
    EXPECT_EQ(answerTo("ECHO [$$__CPU_STATE__]"), "[Running]\n");
    ASSERT_TRUE(send("STOP")) << log();
    EXPECT_TRUE(eventually([&] { return (state = runState()) == "Stopped"; })) << state;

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

// The run covered two ranges low in memory and the last sixteen bytes of the 1 MB space. The listing, the
// statistics and the saved file end at 0xFFFFF, and nothing beyond the space counts as covered, after the
// run and after CLEAR; the coverage window counts the three ranges once the run stops, without Refresh.
// A path that is no coverage file is refused with its name and why, a FIFO without waiting for a writer,
// and the data read from the emulator stays.
TEST_F(Target186TraceWindowsE2E, CoverageEndsAtTheTopOfMemoryTheWindowFollowsAndWhatIsNoCoverageIsRefused) {
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0010",
                               "--covered", "0x400", "0x4FF", "--covered", "0x12000", "0x12003", "--covered",
                               "0xFFFF0", "0xFFFFF"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    start({"WINOPEN Wex:COVERAGE", "COVERAGE ENABLE", "GO", "WAIT TILL STOP 20000"});
    ASSERT_FALSE(HasFatalFailure());

    std::string status;
    EXPECT_TRUE(eventually([&] {
        for (const ProbeControl& line : controlsOf(probe.read(), "Wex:coverage", "QLineEdit"))
            status = line.text;
        return status == "Enabled (3 ranges)";
    })) << status;
    const std::string covered = "0x400,0x4FF\n0x12000,0x12003\n0xFFFF0,0xFFFFF\n";
    EXPECT_EQ(answerTo("COVERAGE LIST"), covered);
    // Below the first range, between the ranges, and above the space.
    EXPECT_EQ(answerTo("COVERAGE STAT"), "Partial coverage (4 holes)\n");
    EXPECT_EQ(answerTo("COVERAGE STAT 0xFFFF0 0xFFFFF"), "Full coverage (0 holes)\n");
    EXPECT_EQ(answerTo("COVERAGE STAT 0x100000 0x200000"), "No coverage (empty)\n");
    const fs::path saved = run / "run.cvr";
    EXPECT_EQ(answerTo("COVERAGE SAVE " + saved.string() + " /notime"), "Partial coverage (4 holes)\n");
    EXPECT_EQ(readWholeFile(saved), covered);
    EXPECT_EQ(answerTo("COVERAGE CLEAR"), "");
    EXPECT_EQ(answerTo("COVERAGE LIST 0xFFF00 0xFFFFFFFF"), "0xFFFF0,0xFFFFF\n");
    EXPECT_EQ(answerTo("COVERAGE STAT 0xFFF00 0xFFFFFFFF"), "Partial coverage (2 holes)\n");

    const fs::path fifo = run / "pipe.cvr";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(run / "program.bin", std::ios::binary) << std::string("\x7f"
                                                                        "ELF\x01\x01\x01\0\0\0\x02\0",
                                                                        12);
    std::ofstream(run / "notes.txt") << "main() {\n    return 0;\n}\n";
    const std::string failed = "ERROR: Command execution failed!\n";
    const std::pair<fs::path, std::string> refused[] = {
        {run, "Cannot open file to load " + run.string() + ": a folder, not a file\n"},
        {"/dev/null", "Cannot open file to load /dev/null: a device, not a file\n"},
        {fifo, "Cannot open file to load " + fifo.string() + ": a FIFO, not a file\n"},
        {run / "program.bin",
         "Cannot load " + (run / "program.bin").string() + ": it holds binary data, not coverage\n"},
        {run / "notes.txt",
         "Cannot load " + (run / "notes.txt").string() + ": it holds no coverage addresses\n"},
    };
    // A macro, so that each refusal's $$cmderror is read on the level it was set on.
    std::ofstream loads(run / "loads.mac");
    loads << "ONERROR IGNORE\n";
    for (std::size_t i = 0; i < std::size(refused); ++i)
        loads << "ONERROR CLEAR\nCOVERAGE LOAD " << refused[i].first.string() << "\nECHO load" << i
              << "=[$$cmderror]\n";
    loads.close();
    ASSERT_TRUE(send("DO " + (run / "loads.mac").string())) << log();
    const std::string text = log();
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_NE(text.find("\nERROR: " + refused[i].second + failed), std::string::npos)
            << refused[i].second << text;
        EXPECT_NE(text.find("\nload" + std::to_string(i) + "=[1]\n"), std::string::npos) << refused[i].first;
    }
    EXPECT_EQ(answerTo("COVERAGE LIST"), covered);
    // What was saved loads back as it was.
    EXPECT_EQ(answerTo("COVERAGE LOAD " + saved.string()), "");
    EXPECT_EQ(answerTo("COVERAGE LIST"), covered);
    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(program->terminate(), 0);
    emulator.end();
}

// The commands on the trace the emulator recorded: a run of word fetches that stopped at 2000:0010, a
// data cycle among them. TRACE ON on the stopped CPU says why it cannot record; a listing to 0xFFFFFFFF
// lists every sample, the disassembly column decodes the fetches and marks the one the CPU stopped at;
// a filter on a field the description lacks is refused with its name.
TEST_F(Target186TraceWindowsE2E, TheTraceCommandsSayWhatTheyDidAndMarkWhereTheCpuStopped) {
    struct Sample {
        const char* cycle;
        std::uint32_t address, data;
    };
    const Sample samples[] = {{"FETCH", 0x2000A, 0x9090}, {"MEMRD", 0x12345, 0xABCD},
                              {"FETCH", 0x2000C, 0x9090}, {"FETCH", 0x2000E, 0x9090},
                              {"FETCH", 0x20010, 0x9090}, {"FETCH", 0x20012, 0x9090},
                              {"FETCH", 0x20014, 0x9090}};
    std::vector<std::string> arguments = {std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000",
                                          "0x0010"};
    for (const Sample& each : samples)
        arguments.insert(arguments.end(), {"--trace-sample", std::string(each.cycle) == "FETCH" ? "12" : "13",
                                           std::to_string(each.address), std::to_string(each.data)});
    SimulatorProcess emulator(arguments);
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    start({"GO", "WAIT TILL STOP 20000", "ONERROR CLEAR", "TRACE ON", "ECHO on=[$$cmderror]"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(log().find("\non=[1]\n"), std::string::npos) << log();
    const std::string failed = "ERROR: Command execution failed!\n";

    EXPECT_EQ(answerTo("TRACE ON"),
              "ERROR: Cannot enable trace: the emulator records trace while the CPU runs, from the start of "
              "every run\n" +
                  failed);
    EXPECT_EQ(answerTo("TRACE"), "Trace status:\n  Trace is inactive.\n  Samples 0 .. 6\n");
    EXPECT_EQ(answerTo("TRACE OFF"), "Trace already inactive.\n");

    // The stop is the fetch of 0x20010; the words fetched after it were never executed.
    std::string listing;
    const std::vector<ListedSample> rows = listSamples(listing);
    ASSERT_EQ(rows.size(), std::size(samples)) << listing;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Sample& given = samples[index];
        char start[64];
        std::snprintf(start, sizeof start, "%6zu %9s %05X %04X ", index, given.cycle, given.address,
                      given.data);
        EXPECT_EQ(rows[index].columns, start);
        const std::string expected = std::string(given.cycle) == "MEMRD" ? "   mem(0x12345) -> 0xABCD"
                                     : given.address < 0x20010           ? "nop && nop"
                                     : given.address == 0x20010          ? "     <<== CPU stopped here"
                                                                         : "";
        EXPECT_EQ(rows[index].disassembly, expected) << start;
    }
    EXPECT_EQ(answerTo("TRACE LIST 0 TO 0x7FFFFFFF"), listing);

    EXPECT_EQ(answerTo("TRACE FILTER Nofield = 1"),
              "ERROR: Unknown name of field: Nofield specified.\n" + failed);
    EXPECT_EQ(answerTo("TRACE FIELDS Nope"), "ERROR: Unknown name of field: Nope specified.\n" + failed);
    EXPECT_EQ(answerTo("TRACE FIELDS #,Nope"), "ERROR: Unknown name of field: Nope specified.\n" + failed);
    EXPECT_EQ(answerTo("TRACE FILTER Cycle = MEMRD"), "Filtering field Cycle with value MEMRD\n");
    const std::string filtered = answerTo("TRACE LIST 0 TO 0xFFFFFFFF");
    EXPECT_NE(filtered.find("     1     MEMRD 12345 ABCD"), std::string::npos) << filtered;
    EXPECT_EQ(filtered.find("FETCH"), std::string::npos) << filtered;
    EXPECT_EQ(answerTo("TRACE FILTER OFF"), "Clearing filter\n");
    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(program->terminate(), 0);
    emulator.end();
}

// A run the emulator does not stop: a wait for the stop that runs out says so and the macro goes on, as a
// macro that lets the target run for a while needs; the CPU still runs until it is stopped.
TEST_F(Target186TraceWindowsE2E, AWaitForAStopThatDoesNotComeSaysSo) {
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    start({"GO", "ONERROR CLEAR", "WAIT TILL STOP 2000", "ECHO wait=[$$cmderror]"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(log().find(">WAIT TILL STOP 2000\nThe CPU still runs after 2000 ms\nECHO"), std::string::npos)
        << log();
    EXPECT_NE(log().find("\nwait=[0]\n"), std::string::npos) << log();
    EXPECT_EQ(answerTo("STOP"), "");
    EXPECT_EQ(answerTo("STOP"), "CPU is not running - command ignored\n");
    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(program->terminate(), 0);
    emulator.end();
}

// Code the user put into memory and ran, as the emulator recorded its fetches a word at a time, the CPU
// stopped at the word after it. The trace's instruction column shows in each word the instructions that
// begin in it as objdump reads the same bytes, the two of a word joined, the stop marked; the listing of
// the memory reads them as objdump does.
TEST_F(Target186TraceWindowsE2E, TheInstructionColumnReadsTheFetchesAsObjdumpReadsTheBytes) {
    const std::uint32_t base = 0x20008, stop = 0x2001A;
    const std::vector<std::uint8_t> bytes = {0xB8, 0x34, 0x12, 0x01, 0xC3, 0x43, 0x89, 0xD8, 0x40, 0x48,
                                             0xEB, 0xFE, 0x90, 0x90, 0xCD, 0x21, 0xC3, 0x90, 0x90, 0x90};
    bool ok = false;
    const std::vector<I8086Listed> read = objdumpI8086(bytes, base, dir.file("code.bin"), &ok);
    ASSERT_TRUE(ok) << "objdump failed";
    const std::map<std::uint32_t, std::string> objdump = objdumpI8086Texts(read);
    ASSERT_EQ(objdump.size(), 14u);

    std::vector<std::string> arguments = {std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000",
                                          "0x001A"};
    std::string store = "SB 0x2000:0x0008 =";
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        arguments.insert(arguments.end(), {"--trace-sample", "12", std::to_string(base + i),
                                           std::to_string(bytes[i] | bytes[i + 1] << 8)});
        char pair[16];
        std::snprintf(pair, sizeof pair, " 0x%02X 0x%02X", bytes[i], bytes[i + 1]);
        store += pair;
    }
    SimulatorProcess emulator(arguments);
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    start({store, "GO", "WAIT TILL STOP 20000"});
    ASSERT_FALSE(HasFatalFailure());

    std::string listing;
    const std::vector<ListedSample> rows = listSamples(listing);
    ASSERT_EQ(rows.size(), bytes.size() / 2) << listing;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const std::uint32_t address = base + 2 * static_cast<std::uint32_t>(index);
        char start[64];
        std::snprintf(start, sizeof start, "%6zu     FETCH %05X %02X%02X ", index, address,
                      bytes[2 * index + 1], bytes[2 * index]);
        EXPECT_EQ(rows[index].columns, start);
        std::string expected;
        if (address == stop)
            expected = "     <<== CPU stopped here";
        else
            for (std::uint32_t at : {address, address + 1})
                if (objdump.contains(at))
                    expected += (expected.empty() ? "" : " && ") + objdump.at(at);
        EXPECT_EQ(rows[index].disassembly, expected) << start;
    }

    // The listing of the same memory, an instruction a line.
    std::istringstream listed(answerTo("L 0x2000:0x0008 L 14"));
    auto next = objdump.begin();
    for (std::string line; std::getline(listed, line) && next != objdump.end(); ++next) {
        char address[32];
        std::snprintf(address, sizeof address, "0x2000:0x%04X  ", next->first - 0x20000);
        EXPECT_EQ(line.rfind(address, 0), 0u) << line;
        EXPECT_TRUE((" " + singleBlanks(line)).ends_with(" " + next->second))
            << line << " / objdump: " << next->second;
    }
    EXPECT_EQ(next, objdump.end()) << "the listing lists every instruction";
    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(program->terminate(), 0);
    emulator.end();
}

// The program folder's 80186 trace description damaged in four ways: cut short, empty, with an address
// Location that cannot be read, and with a cycle field of 400 bits in the 10-byte sample. Each is named in
// the system log with its file, its line where there is one, and why; the TRACE commands say the trace is
// not installed instead of being unknown.
TEST_F(Target186TraceWindowsE2E, ADamagedTraceDescriptionIsNamedInTheSystemLog) {
    const fs::path folder = dir.file("bin");
    copyProgramFolder(bin, folder);
    const fs::path description = folder / "def" / "WEX186" / "186trace.def";
    const std::string whole = readWholeFile(description);
    ASSERT_NE(whole.find("Location { Start = 68; Size = 4; }"), std::string::npos);
    const std::string bigAddress = std::regex_replace(
        whole, std::regex("Location \\{ Start = 68; Size = 4; \\}"), "Location { Start = 68; Size = 40; }");
    const auto lineOf = [&](const char* text) {
        return std::to_string(std::count(whole.begin(), whole.begin() + whole.find(text), '\n') + 1);
    };
    const std::string cycleField = "Field { Name = Cycle; Location { Start = 0; Size = 4; } }";
    ASSERT_NE(whole.find(cycleField), std::string::npos);
    std::string wideCycle = whole;
    wideCycle.replace(whole.find(cycleField), cycleField.size(),
                      "Field { Name = Cycle; Location { Start = 0; Size = 400; } }");
    const struct {
        const char* what;
        std::string text;
        std::string logged;
    } damages[] = {
        {"cut short",
         whole.substr(0, whole.find("TraceRecord")) + "TraceRecord {\n    Name = Bus;\n    Field {",
         "Wex: Trace description " + description.string() + "("},
        {"empty", "", "Wex: Trace description " + description.string() + ": "},
        {"a Location too wide", bigAddress,
         "Wex: Trace description " + description.string() + ": Line " + lineOf("Name = Addr; Location") +
             ": field Addr: a Location that cannot be read"},
        {"a field wider than the sample", wideCycle,
         "Wex: Trace description " + description.string() + ": Line " + lineOf("Name = Cycle; Location") +
             ": field Cycle: a Location reaches past the 10-byte sample"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        std::ofstream(description, std::ios::trunc) << damage.text;
        SimulatorProcess emulator(
            {std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0010"});
        ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
        setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
        fs::remove(run / "session.log");
        start({"TRACE", "WINOPEN SYSLOG"}, folder);
        ASSERT_FALSE(HasFatalFailure());
        std::string shown;
        EXPECT_TRUE(eventually([&] {
            for (const ProbeText& text : probe.read().texts)
                if (text.window == "Syslog") {
                    shown = text.content;
                    return shown.find(damage.logged) != std::string::npos;
                }
            return false;
        })) << shown;
        // Without a description there is no trace; one whose records cannot be shown leaves the commands
        // their columns' header, and the system log says why.
        if (damage.text.find("Size = 40") == std::string::npos) {
            EXPECT_NE(log().find(">TRACE\nTrace module not installed - command skipped\n"), std::string::npos)
                << log();
        }
        EXPECT_EQ(program->terminate(), 0);
        emulator.end();
    }
}

// A developer's firmware log in the user's data folder: from the activation on, the 80186 target's
// coverage comes from it and not from what the emulator recorded, and the coverage file made of it is
// written beside it.
TEST_F(Target186TraceWindowsE2E, AFirmwareLogInTheUsersDataFolderStandsInForTheEmulatorsCoverage) {
    const fs::path data = dir.file("data");
    const ScopedEnvironment dataHome("XDG_DATA_HOME", data.string());
    fs::create_directories(data / "Krestovan");
    // Granule 0x8000 with its second byte 0x03 (0x8008 and 0x8009), and the space's last granule whole.
    std::string log = "boot\n>> = 12 A3 02 00 00 80 00\n";
    for (int row = 0; row < 8; ++row) {
        for (int i = 0; i < 16; ++i)
            log += row == 0 && i == 1 ? "03 " : "00 ";
        log += "\n";
    }
    log += "= 12 A3 02 00 0F FC 00\n";
    for (int row = 0; row < 8; ++row)
        log += "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n";
    std::ofstream(data / "Krestovan" / "cvrfw.log") << log;
    SimulatorProcess emulator({std::string(KIV_SIM_DIR) + "/ICE186", "--stop-after", "3", "0x2000", "0x0010",
                               "--covered", "0x400", "0x4FF"});
    ASSERT_FALSE(emulator.firstLine().empty()) << "the simulator did not start";
    setenv("SPORT_COM1", emulator.firstLine().c_str(), 1);
    start({"COVERAGE ENABLE"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(answerTo("COVERAGE LIST"), "0x8008,0x8009\n0xFFC00,0xFFFFF\n");
    EXPECT_EQ(readWholeFile(data / "Krestovan" / "fw.cvr"), "0x08008,0x08009\n0xFFC00,0xFFFFF\n");
    EXPECT_TRUE(send("LOG OFF"));
    EXPECT_EQ(program->terminate(), 0);
    emulator.end();
}

} // namespace
