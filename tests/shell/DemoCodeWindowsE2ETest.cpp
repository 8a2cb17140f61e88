// The stopped demo's code and call-stack windows as a user works them, on a virtual display of 1280 x 800
// pixels: rows selected with the mouse in the source window are copied with Ctrl+C and pasted into the
// command window with Ctrl+V; the disassembly lists the vector table and the literal pools as the words
// objdump shows; the call stack shows each frame's line however narrow its Source column; the source window
// draws the underscore of "_start". What the program shows is read through the widget probe and the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "ObjdumpInstructions.h"
#include "OracleTool.h"
#include "Regex.h"
#include "ShellTestSupport.h"
#include "ToolOutput.h"
#include "VirtualDisplay.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

class DemoCodeWindowsE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = VirtualDisplay::missingTool(); !missing.empty())
            KIV_TOOL_MISSING() << missing << " is missing (tools/setup.sh installs it)";
        if (!fs::exists(elf))
            KIV_TOOL_MISSING() << "the demo program is built where arm-none-eabi-gcc is installed";
        isolateProgramRuns(dir);
        ASSERT_TRUE(display.useForPrograms(dir.file("no-session-bus"))) << "Xvfb did not start";
        probe.environment();
        fs::create_directories(run);
    }
    void TearDown() override { unsetenv("QT_QPA_GENERIC_PLUGINS"); }

    std::string log() const { return readWholeFile(run / "session.log"); }

    // Krestovan on the demo stopped at record, once the start-up macro ran to its end.
    void start() {
        program = startStoppedDemo(bin, run, dir.file("cache"), errors);
        ASSERT_TRUE(program);
    }

    // Hands the command to the running program as a second start does; what the log shows from its echo
    // on, once the program prompts again.
    std::string answerTo(const std::string& command) {
        const platform::ProcessResult handed =
            platform::runProcess({(bin / "Krestovan").string(), "-config=demo", "-signal=" + command},
                                 std::chrono::seconds(60), run.string());
        EXPECT_TRUE(handed.started && handed.exitCode == 0) << handed.error;
        std::string answer;
        EXPECT_TRUE(eventually(
            [&] {
                const std::string text = log();
                const std::size_t at = text.rfind(">" + command + "\n");
                if (at == std::string::npos || text.back() != '>')
                    return false;
                answer = text.substr(at);
                return true;
            },
            30000))
            << log();
        return answer;
    }

    void xdotool(const std::vector<std::string>& arguments) {
        bool ok = false;
        display.xdotool(arguments, &ok);
        ASSERT_TRUE(ok) << arguments.front();
    }

    void click(int x, int y, const std::string& button = "1") {
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", button});
    }

    // A click on the menu bar's menu, then on its item.
    void chooseInMenu(const std::string& menuText, const std::string& item) {
        const ProbeView before = probe.read();
        const auto menu = std::find_if(before.menus.begin(), before.menus.end(),
                                       [&](const ProbeMenuItem& each) { return each.text == menuText; });
        ASSERT_NE(menu, before.menus.end()) << menuText;
        click(menu->rect.centreX(), menu->rect.centreY());
        chooseItem(item);
    }

    // A click on the item of the open menu; waits until no menu is open any more, or until a submenu
    // opens when the item leads to one.
    void chooseItem(const std::string& item, bool submenu = false) {
        const ProbeView open = probe.readUntil([&](const ProbeView& view) { return hasItem(view, item); },
                                               "no menu item " + item);
        for (const ProbeMenuItem& entry : open.menuItems)
            if (entry.text == item) {
                click(entry.rect.centreX(), entry.rect.centreY());
                if (!submenu)
                    probe.readUntil([](const ProbeView& view) { return view.menuItems.empty(); },
                                    "the menu stayed open after " + item);
                return;
            }
    }

    static bool hasItem(const ProbeView& view, const std::string& item) {
        return std::any_of(view.menuItems.begin(), view.menuItems.end(),
                           [&](const ProbeMenuItem& entry) { return entry.text == item; });
    }

    // The view of the MDI window whose title starts with the text.
    static std::optional<ProbeRect> viewOf(const ProbeView& view, const std::string& title) {
        for (const ProbeContent& content : view.views)
            if (content.title.rfind(title, 0) == 0)
                return content.rect;
        return std::nullopt;
    }

    // The code window's context menu at a point of its text (right of its margin), then the items.
    void inCodeMenu(const ProbeRect& code, const std::vector<std::string>& items) {
        click(code.x + code.w / 2, code.y + 10, "3");
        for (std::size_t i = 0; i < items.size(); ++i)
            chooseItem(items[i], i + 1 < items.size());
    }

    // "&View at Address ..." in the code window's menu, the address typed into its dialog.
    void viewAtAddress(const ProbeRect& code, const std::string& address) {
        inCodeMenu(code, {"&View at Address ..."});
        const ProbeView asked = probe.readUntil(
            [](const ProbeView& view) {
                return !view.dialogs.empty() &&
                       std::any_of(view.controls.begin(), view.controls.end(),
                                   [&](const ProbeControl& control) {
                                       return control.window == view.dialogs.front().title &&
                                              control.className == "QComboBox";
                                   });
            },
            "no address dialog");
        // A click into its box gives it the keyboard, however late a busy machine shows it; the box offers
        // the address typed last: the new one takes its place.
        for (const ProbeControl& control : asked.controls)
            if (!asked.dialogs.empty() && control.window == asked.dialogs.front().title &&
                control.className == "QComboBox") {
                click(control.screen.x + control.screen.w / 3, control.screen.centreY());
                break;
            }
        probe.keyboardIn(asked.dialogs.front().title);
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "50", address});
        xdotool({"key", "Return"});
        probe.readUntil([](const ProbeView& view) { return view.dialogs.empty(); },
                        "the address dialog stayed");
    }

    // The code window's rows, selected with the mouse from near its top left to its bottom right and
    // copied with Ctrl+C: the clipboard's lines (the first row from where the press was).
    std::vector<std::string> copyRows(const ProbeRect& code) {
        const std::vector<std::string> before = probe.read().clipboard;
        xdotool({"mousemove", "--sync", std::to_string(code.x + 100), std::to_string(code.y + 3)});
        xdotool({"mousedown", "1"});
        xdotool({"mousemove", "--sync", std::to_string(code.x + code.w / 2),
                 std::to_string(code.y + code.h / 2)});
        xdotool({"mousemove", "--sync", std::to_string(code.x + code.w - 30),
                 std::to_string(code.y + code.h - 30)});
        xdotool({"mouseup", "1"});
        xdotool({"key", "ctrl+c"});
        return probe
            .readUntil(
                [&](const ProbeView& view) { return !view.clipboard.empty() && view.clipboard != before; },
                "Ctrl+C put nothing on the clipboard")
            .clipboard;
    }

    ShellTempDir dir;
    VirtualDisplay display{screenWidth, screenHeight};
    WindowProbe probe{dir.file("probe.txt")};
    const fs::path bin = KIV_BIN_DIR;
    const fs::path run = fs::path(dir.file("run"));
    const fs::path elf = bin / "demo" / "demo.elf";
    const std::string errors = dir.file("stderr.txt");
    std::unique_ptr<RunningKrestovan> program;
};

TEST_F(DemoCodeWindowsE2E, CodeRowsCopyAndPasteTablesShowAsWordsTheCallStackShowsItsLines) {
    const std::map<std::uint32_t, std::uint32_t> words = objdumpDataWords(elf.string());
    for (const std::uint32_t address : {0x4u, 0x3Cu, 0xD8u, 0x12Cu})
        ASSERT_TRUE(words.count(address)) << "objdump lists no data word at " << address;
    start();
    ASSERT_FALSE(HasFatalFailure());
    chooseInMenu("&View", "&Source");
    ASSERT_FALSE(HasFatalFailure());
    chooseInMenu("&View", "C&all stack");
    ASSERT_FALSE(HasFatalFailure());
    ProbeView view = probe.readUntil(
        [](const ProbeView& shown) {
            return viewOf(shown, "Demo:source.1") && !shown.rowsOf("Demo:callstack").empty();
        },
        "the source and call-stack windows did not open");
    ASSERT_FALSE(HasFatalFailure());

    // The call stack: each frame's source position ends in the line WHERE gives, however much of its
    // path the column shows; the column itself is in sight.
    const std::string where = answerTo("WHERE");
    std::vector<std::string> lines;
    for (const RegexMatch& found : regexAll(where, Regex("\\}@([0-9]+)")))
        lines.push_back("@" + found[1].str());
    ASSERT_FALSE(lines.empty()) << where;
    const std::vector<ProbeRow> frames = view.rowsOf("Demo:callstack");
    for (std::size_t i = 0; i < frames.size() && i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(frames[i].columns.size(), 2u);
        const std::string& source = frames[i].columns[1];
        EXPECT_TRUE(source.size() >= lines[i].size() &&
                    source.compare(source.size() - lines[i].size(), std::string::npos, lines[i]) == 0)
            << source;
        EXPECT_TRUE(source.starts_with("{\"/") || source.starts_with("{\"...")) << source;
    }
    for (const ProbeColumn& column : view.columns)
        if (column.window == "Demo:callstack" && column.index == 1) {
            EXPECT_GT(column.w, 0);
            EXPECT_EQ(column.shownW, column.w) << "the Source column is cut";
        }

    // The disassembly of the vector table and the literal pools: objdump's words, one a row.
    const ProbeRect code = *viewOf(view, "Demo:source.1");
    inCodeMenu(code, {"&Display Mode", "&Disassembly"});
    ASSERT_FALSE(HasFatalFailure());
    const Regex dataRow("0x([0-9A-F]{8}) .*DCD 0x([0-9A-F]{8}) *; DATA SECTION");
    const Regex anyRow("^0x([0-9A-F]{8}) ");
    std::vector<std::string> copied;
    for (const char* address : {"0", "0xD0", "0x124"}) {
        SCOPED_TRACE(address);
        viewAtAddress(code, address);
        ASSERT_FALSE(HasFatalFailure());
        copied = copyRows(code);
        ASSERT_FALSE(HasFatalFailure());
        std::size_t compared = 0;
        for (std::size_t i = 1; i < copied.size(); ++i) {
            RegexMatch match;
            if (!regexSearch(copied[i], match, anyRow))
                continue;
            const std::uint32_t at = std::uint32_t(std::stoul(match[1], nullptr, 16));
            if (!words.count(at))
                continue;
            ASSERT_TRUE(regexSearch(copied[i], match, dataRow)) << copied[i];
            EXPECT_EQ(std::stoul(match[2], nullptr, 16), words.at(at)) << copied[i];
            ++compared;
        }
        EXPECT_GE(compared, 2u) << "no data rows copied";
    }

    // Pasted into the command window, the first copied line is typed there.
    const std::optional<ProbeRect> command = viewOf(probe.read(), "Demo:command.1");
    ASSERT_TRUE(command) << "no command window";
    click(command->x + command->w / 2, command->y + command->h / 2);
    xdotool({"key", "ctrl+v"});
    xdotool({"key", "Return"});
    ASSERT_FALSE(copied.empty());
    std::string pasted = copied.front();
    while (!pasted.empty() && pasted.back() == ' ')
        pasted.pop_back();
    EXPECT_TRUE(eventually([&] { return log().find(">" + pasted) != std::string::npos; }))
        << "the pasted line \"" << pasted << "\" was not typed:\n"
        << log();

    // The source line of _start with its underscore: in the cursor's row, ink below the letters' baseline
    // that runs as wide as a character.
    inCodeMenu(code, {"&Display Mode", "&Source"});
    ASSERT_FALSE(HasFatalFailure());
    viewAtAddress(code, "_start");
    ASSERT_FALSE(HasFatalFailure());
    // The screen is read once the window has painted the row.
    probe.readUntil(
        [](const ProbeView& now) {
            const std::vector<std::string> rows = now.shownOf("Demo:source.1");
            // The row's words as painted, each piece of its own colour apart.
            return std::any_of(rows.begin(), rows.end(), [](std::string row) {
                std::erase(row, ' ');
                return row == "42:void_start(void){main();}";
            });
        },
        "the source window did not paint the line of _start");
    const VirtualDisplay::Picture screen = display.grab(dir.file("screen.rgb"));
    ASSERT_FALSE(screen.rgb.empty()) << "the screen could not be read";
    const auto pixel = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * screen.pictureWidth + std::size_t(x)) * 3;
        return std::uint32_t(screen.rgb[i]) << 16 | std::uint32_t(screen.rgb[i + 1]) << 8 | screen.rgb[i + 2];
    };
    // Right of the text, a row shows its background only: the cursor's row is the band of another colour.
    const int probeX = code.x + code.w * 3 / 4;
    std::map<std::uint32_t, int> backgrounds;
    for (int y = code.y; y < code.y + code.h - 20; ++y)
        ++backgrounds[pixel(probeX, y)];
    const std::uint32_t window =
        std::max_element(backgrounds.begin(), backgrounds.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    int bandTop = -1, bandBottom = -1;
    for (int y = code.y; y < code.y + code.h - 20; ++y)
        if (pixel(probeX, y) != window) {
            if (bandTop < 0)
                bandTop = y;
            bandBottom = y + 1;
        } else if (bandTop >= 0) {
            break;
        }
    ASSERT_GT(bandTop, 0) << "no cursor row in the source window";
    const std::uint32_t band = pixel(probeX, bandTop);
    // Ink: a colour far from the row's background.
    const auto ink = [&](int x, int y) {
        const std::uint32_t p = pixel(x, y);
        int distance = 0;
        for (const int shift : {16, 8, 0})
            distance += std::abs(int(p >> shift & 0xFF) - int(band >> shift & 0xFF));
        return distance > 200;
    };
    // The row reads "42: void _start(void) { main(); }", 33 characters from the first ink to the last:
    // their width. The underscore is the lowest ink of the row and runs most of a character's width;
    // without it the lowest ink is a letter's round bottom or a parenthesis's end.
    const int left = code.x + 60, right = probeX;
    int lowest = -1, first = right, last = left;
    for (int y = bandTop; y < bandBottom; ++y)
        for (int x = left; x < right; ++x)
            if (ink(x, y)) {
                lowest = y;
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GT(lowest, 0) << "the cursor's row shows no text";
    const double charWidth = (last - first + 1) / 32.5;
    int widest = 0;
    for (int x = left, inked = 0; x < right; ++x) {
        inked = ink(x, lowest) ? inked + 1 : 0;
        widest = std::max(widest, inked);
    }
    EXPECT_GE(widest, int(charWidth * 3 / 4 + 0.5))
        << "no underscore at the bottom of the row " << bandTop << ".." << bandBottom << " (a character is "
        << charWidth << " pixels wide)";

    // The windows asked nothing and complained of nothing: no key of two commands at once.
    const int ended = program->terminate();
    const std::string complaints = readWholeFile(errors);
    EXPECT_EQ(ended, 0) << complaints;
    EXPECT_EQ(complaints.find("Ambiguous shortcut"), std::string::npos) << complaints;
}

} // namespace
