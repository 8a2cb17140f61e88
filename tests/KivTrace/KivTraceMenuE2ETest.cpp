// The trace window as a user reaches it: Krestovan on the demo configuration runs on a virtual X display
// of the test's own, stops the demo program at its breakpoint on record, and the test presses the View
// menu's Trace command and clicks a row of the window that opens, with synthetic keys and clicks. The
// program's own answers say what came of it: its session log lists the windows and the trace samples,
// and the code window, which the click moved, sets a breakpoint on the row its cursor is on.

#include <gtest/gtest.h>

#include "Regex.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../shell/KrestovanOnDisplay.h"
#include "../shell/KrestovanWithProbe.h"
#include "KivTrace/TraceFileIO.h"
#include "OracleTool.h"
#include "VirtualDisplay.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;

// A sample of the demo's bus trace as its file holds it: the address, the data and the cycle (0 a
// fetch, 1 a read).
struct BusSample {
    std::uint32_t address = 0;
    std::uint32_t data = 0;
    std::uint32_t cycle = 0;
};

std::uint32_t word(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::vector<BusSample> traceFileSamples(const fs::path& file) {
    TraceFileIO trace;
    char error[TraceFileIO::ERROR_TEXT_SIZE + 32] = {};
    std::vector<BusSample> samples;
    if (trace.Read(file.c_str(), error) == 0)
        return samples;
    std::uint32_t count = 0;
    trace.Status(&count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* s = trace.GetSamplePtr(i);
        samples.push_back({word(s), word(s + 4), s[8]});
    }
    return samples;
}

// The yellow rows on the screen: the trace window's focus row and the code window's cursor row. The
// test keeps the code window from this x of the window area on, and moves the trace window left of it.
constexpr int codeWindowX = 430;
struct YellowRow {
    int left = 0;
    int right = 0;
    int top = 0;
    int height = 0;
    // What the row shows, its text among the yellow: tells a row moved to another address from one that
    // stayed where it was.
    std::vector<std::uint8_t> pixels;
};

bool isYellow(const VirtualDisplay::Picture& picture, int x, int y) {
    return picture.at(x, y, 0xFF, 0xFF, 0x00);
}

std::vector<YellowRow> yellowRows(const VirtualDisplay::Picture& picture) {
    constexpr int minimumRun = 60;
    std::vector<YellowRow> found;
    for (int y = 0; y < VirtualDisplay::height; ++y)
        for (int x = 0; x + minimumRun < VirtualDisplay::width; ++x) {
            if (!isYellow(picture, x, y) || isYellow(picture, x - 1, y) || isYellow(picture, x, y - 1))
                continue;
            // Below a letter that reaches the top of a row, the row goes on.
            const auto inside = [&](const YellowRow& row) {
                return x >= row.left && x <= row.right && y >= row.top && y < row.top + row.height;
            };
            if (std::any_of(found.begin(), found.end(), inside))
                continue;
            int run = 0;
            while (run < minimumRun && isYellow(picture, x + run, y))
                ++run;
            if (run < minimumRun)
                continue;
            int bottom = y;
            while (isYellow(picture, x, bottom + 1))
                ++bottom;
            int right = x;
            while (isYellow(picture, right + 1, y))
                ++right;
            YellowRow row{x, right, y, bottom - y + 1, {}};
            for (int line = y; line <= bottom; ++line)
                row.pixels.insert(row.pixels.end(),
                                  picture.rgb.begin() + (line * VirtualDisplay::width + x) * 3,
                                  picture.rgb.begin() + (line * VirtualDisplay::width + right + 1) * 3);
            found.push_back(std::move(row));
        }
    std::sort(found.begin(), found.end(),
              [](const YellowRow& a, const YellowRow& b) { return a.left < b.left; });
    return found;
}

class KivTraceMenuE2E : public KrestovanOnDisplay {
protected:
    // The yellow rows once the condition holds for them, empty when it never did.
    template <class Condition> std::vector<YellowRow> yellowRowsWhen(Condition condition) {
        std::vector<YellowRow> rows;
        if (!eventually([&] {
                rows = yellowRows(display.grab(dir.file("screen.rgb")));
                return condition(rows);
            }))
            rows.clear();
        return rows;
    }
};

TEST_F(KivTraceMenuE2E, TheViewMenusTraceCommandOpensTheWindowAndARowClickMovesTheCodeWindow) {
    const fs::path elf = bin / "demo" / "demo.elf";
    ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    fs::create_directories(run);
    // The code window in disassembly mode, where its cursor row is one address, at the right of the
    // window area, clear of where the trace window is moved to.
    writeDemoConfiguration(bin, run, dir.file("cache"), "\n[DEMO]\nSource.1.ViewMode=2\n");
    std::ofstream((run / "start.mac").string())
        << "LOG " << (run / "session.log").string() << "\nLOAD " << elf.string()
        << "\nWINOPEN Demo:SOURCE\nWINMOVE Demo:source.1 " << codeWindowX
        << " 0\nBREAK SET record\nGO\nWTS 5s\nTRACE\n";
    RunningKrestovan program({"-config=demo", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(eventually(
        [&] {
            const std::string text = log();
            return text.find(">TRACE\n") != std::string::npos && text.back() == '>';
        },
        120000))
        << log();

    // The trace the target shows is one of the demo's trace files: the run from the entry point to the
    // demo's breakpoint in record or a turn of record's loop back to it.
    RegexMatch range;
    const std::string status = log();
    ASSERT_TRUE(regexSearch(status, range, Regex("Samples 0 \\.\\. ([0-9]+)\n"))) << status;
    const std::size_t count = std::stoul(range[1]) + 1;
    std::vector<BusSample> samples;
    for (const char* file : {"demotrace_0.trc", "demotrace_1.trc"})
        if (auto read = traceFileSamples(bin / "demo" / file); read.size() == count)
            samples = read;
    ASSERT_EQ(samples.size(), count);

    // View, Trace: Alt+V opens the menu bar's View menu, T chooses its Trace command.
    focusMainWindow(program.pid());
    ASSERT_FALSE(HasFatalFailure());
    chooseInMenu(program.pid(), {"key", "--clearmodifiers", "alt+v"}, {"t"});
    ASSERT_FALSE(HasFatalFailure());
    // The window opens where the frame places new windows; the user moves it left of the code window.
    ASSERT_TRUE(send("WINMOVE Demo:trace 0 260")) << log();

    // It shows the end of the trace with the focus on the last sample, left of the code window's cursor.
    // The window area starts at the frame's left edge, so rows left of codeWindowX are the trace
    // window's once it has moved.
    const auto traceThenCode = [](const std::vector<YellowRow>& rows) {
        return rows.size() == 2 && rows[0].left < codeWindowX && rows[1].left >= codeWindowX;
    };
    const std::vector<YellowRow> opened = yellowRowsWhen(traceThenCode);
    ASSERT_EQ(opened.size(), 2u) << "no focus row of the trace window beside the code window's cursor";
    const YellowRow focus = opened[0];

    // A click on the row of the nearest fetch above the last sample whose instruction is not the last
    // sample's, which the code window may show already.
    std::size_t clicked = count - 1;
    while (clicked > 0 && (samples[clicked].cycle != 0 || samples[clicked].address == samples.back().address))
        --clicked;
    const int clickedTop = focus.top - static_cast<int>(count - 1 - clicked) * focus.height;
    ASSERT_GT(clickedTop, 0) << "the clicked row is off the screen";
    bool ok = false;
    display.xdotool({"mousemove", "--sync", std::to_string(focus.left + 4),
                     std::to_string(clickedTop + focus.height / 2), "click", "1"},
                    &ok);
    ASSERT_TRUE(ok);
    // The focus row follows the click, and the code window's cursor the address it published.
    const std::vector<YellowRow> followed = yellowRowsWhen([&](const std::vector<YellowRow>& rows) {
        return traceThenCode(rows) && rows[0].top == clickedTop && rows[1].pixels != opened[1].pixels;
    });
    ASSERT_EQ(followed.size(), 2u) << "the focus row or the code window's cursor did not move";

    // The code window's context menu on its cursor row sets a breakpoint there.
    const YellowRow cursor = followed[1];
    chooseInMenu(program.pid(),
                 {"mousemove", "--sync", std::to_string(cursor.left + 40),
                  std::to_string(cursor.top + cursor.height / 2), "click", "3"},
                 {"t"});
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(send("BREAK LIST")) << log();
    ASSERT_TRUE(send("WINORDER")) << log();
    ASSERT_TRUE(send("TRACE LIST 0 TO " + std::to_string(count - 1))) << log();
    ASSERT_TRUE(send("LOG OFF")) << log();
    EXPECT_EQ(program.terminate(), 0);

    const std::string session = log();
    SCOPED_TRACE(session);
    const auto between = [&](const std::string& from, const std::string& to) {
        const std::size_t begin = session.find(from);
        const std::size_t end = session.find(to, begin);
        return begin == std::string::npos || end == std::string::npos ? std::string()
                                                                      : session.substr(begin, end - begin);
    };
    // One trace window, which no command opened.
    const auto orders = windowOrders(session);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(std::count(orders[0].begin(), orders[0].end(), "Demo:trace"), 1);
    // The breakpoint the macro set on record and the one on the clicked sample's instruction, where the
    // click moved the code window's cursor.
    char where[16];
    std::snprintf(where, sizeof where, "0x%08X", samples[clicked].address);
    const std::string breakpoints = between(">BREAK LIST\n", ">WINORDER");
    EXPECT_NE(breakpoints.find(where), std::string::npos) << where;
    const Regex breakpoint("\n +[0-9]+: 0x");
    EXPECT_EQ(regexAll(breakpoints, breakpoint).size(), 2u);
    // The trace the window read holds the file's samples, one row each.
    const std::string listed = between(">TRACE LIST", ">LOG OFF");
    const Regex row("\n +([0-9]+) +([0-9A-F]{8}) ([0-9A-F]{8}) (FETCH|READ) ");
    std::size_t rowsListed = 0;
    for (const RegexMatch& match : regexAll(listed, row)) {
        const std::size_t index = std::stoul(match[1]);
        ASSERT_LT(index, count);
        EXPECT_EQ(index, rowsListed);
        EXPECT_EQ(std::stoul(match[2], nullptr, 16), samples[index].address) << index;
        EXPECT_EQ(std::stoul(match[3], nullptr, 16), samples[index].data) << index;
        EXPECT_EQ(match[4] == "READ", samples[index].cycle == 1) << index;
        ++rowsListed;
    }
    EXPECT_EQ(rowsListed, count);
}

} // namespace

namespace {

// The demo's emulator plays the trace files of its series, the first of them as the target comes up:
// when that one does not read, the target has no trace, and the system log says which file and why
// before it says so. The working folder's copy of the series, its first file cut to its header.
using DemoTraceFilesE2E = KrestovanWithProbe;

TEST_F(DemoTraceFilesE2E, AFirstTraceFileThatDoesNotReadIsNamedBeforeTheTraceIsSaidMissing) {
    fs::create_directories(run / "demo");
    fs::copy_file(bin / "demo" / "demotrace_1.trc", run / "demo" / "demotrace_1.trc");
    const std::string whole = readWholeFile(bin / "demo" / "demotrace_0.trc");
    ASSERT_GT(whole.size(), TraceFileIO::HEADER_SIZE);
    std::ofstream((run / "demo" / "demotrace_0.trc").string(), std::ios::binary)
        << whole.substr(0, TraceFileIO::HEADER_SIZE);
    writeDemoConfiguration(bin, run, dir.file("cache"));
    std::ofstream((run / "start.mac").string())
        << "LOG " << (run / "session.log").string() << "\nTRACE\nWINOPEN SYSLOG\nECHO ready\n";
    RunningKrestovan program({"-config=demo", "-nohello", "-nogoodbye", "start.mac"}, run.string());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(eventually(
        [&] {
            const std::string text = log();
            return text.find("\nready\n") != std::string::npos && text.back() == '>';
        },
        120000))
        << log();
    EXPECT_NE(log().find(">TRACE\nTrace module not installed - command skipped\n"), std::string::npos)
        << log();
    const std::string damaged = "Demo: Trace file demo/demotrace_0.trc: TraceFileIO::Read: Cannot read file";
    std::string shown;
    EXPECT_TRUE(eventually([&] {
        for (const ProbeText& text : probe.read().texts)
            if (text.window == "Syslog") {
                shown = text.content;
                const std::size_t named = shown.find(damaged);
                return named != std::string::npos &&
                       shown.find("Demo: Trace module not installed", named) != std::string::npos;
            }
        return false;
    })) << shown;
    EXPECT_EQ(program.terminate(), 0);
}

} // namespace
