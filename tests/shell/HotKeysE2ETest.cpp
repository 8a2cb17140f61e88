// A user's own key sets as a user works with them: Krestovan on a virtual X display under a real window
// manager (openbox), the sets written into the program's folder and loaded with CUSTOMIZE HOTKEYS USE,
// the keys pressed at a user's pace on the windows that have the focus. What the program shows is read
// through the widget probe; what the commands answer, from the session log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DemoSession.h"
#include "KrestovanWithProbe.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

class HotKeysE2E : public KrestovanWithProbe {
protected:
    HotKeysE2E() : KrestovanWithProbe(Desktop::WindowManager) {}
    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(fs::exists(elf)) << "the demo program is built where arm-none-eabi-gcc is installed";
    }

    void startStoppedDemo() {
        program = ::startStoppedDemo(bin, run, dir.file("cache"), dir.file("errors"));
        ASSERT_TRUE(program);
    }

    // A key set in the program's current folder, where a load looks first.
    void writeSet(const std::string& file, const std::string& text) const {
        std::ofstream((run / file).string()) << text;
    }

    static bool shows(const ProbeView& view, const std::string& title) {
        const ProbeWindow* window = view.window(title);
        return window != nullptr && window->visible && !window->minimized;
    }

    // Waits until the window shows (or, with `shown` false, until it does not).
    void expectShown(const std::string& title, bool shown, const std::string& why) {
        probe.readUntil([&](const ProbeView& view) { return shows(view, title) == shown; }, why);
    }
    // Closes the window (its kind as WINCLOSE takes it) and waits until it has gone.
    void close(const std::string& kind, const std::string& title) {
        ASSERT_TRUE(send("WINCLOSE " + kind)) << log();
        expectShown(title, false, title + " did not close");
    }

    // The keys pressed one after another with the main window active, as a user presses them.
    void press(const std::vector<std::string>& keys) {
        focusMainWindow(program->pid());
        ASSERT_FALSE(HasFatalFailure());
        std::vector<std::string> arguments = {"key", "--delay", "250"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        bool ok = false;
        display.xdotool(arguments, &ok);
        ASSERT_TRUE(ok);
    }

    // Clicks into the view of the window, which makes it the active window with the keyboard.
    void activate(const std::string& title, int button = 1) {
        ProbeRect where;
        probe.readUntil(
            [&](const ProbeView& view) {
                for (const ProbeContent& each : view.views)
                    if (each.title == title || each.title.rfind(title + " ", 0) == 0) {
                        where = each.rect;
                        return where.w > 0;
                    }
                return false;
            },
            title + " shows no view");
        ASSERT_GT(where.w, 0);
        click(where, button);
    }

    // The texts of the items of the menu bar's menu, as the open menu shows them (a key behind a blank);
    // the menu is closed again.
    std::vector<std::string> menuTexts(const std::string& menu) {
        const ProbeView bar = probe.read();
        const auto found = std::find_if(bar.menus.begin(), bar.menus.end(),
                                        [&](const ProbeMenuItem& each) { return each.text == menu; });
        if (found == bar.menus.end()) {
            ADD_FAILURE() << "no menu " << menu;
            return {};
        }
        click(found->rect);
        return openMenuTexts(menu);
    }
    std::vector<std::string> openMenuTexts(const std::string& what) {
        const ProbeView open = probe.readUntil([](const ProbeView& view) { return !view.menuItems.empty(); },
                                               what + " did not open");
        std::vector<std::string> texts;
        for (const ProbeMenuItem& item : open.menuItems)
            texts.push_back(item.text);
        bool ok = false;
        display.xdotool({"key", "Escape"}, &ok);
        probe.readUntil([](const ProbeView& view) { return view.menuItems.empty(); }, what + " stayed open");
        return texts;
    }

    // Ctrl+W pressed in the watch window, as the sets bind it to Watch.Add: its Add box opens.
    void addBoxFromItsKey() {
        activate("Demo:watch.1");
        ASSERT_FALSE(HasFatalFailure());
        press({"ctrl+w"});
        ASSERT_FALSE(HasFatalFailure());
        const auto addDialog = [](const ProbeView& view) {
            return std::find_if(view.dialogs.begin(), view.dialogs.end(), [](const ProbeDialog& dialog) {
                return dialog.title.find("Enter expression") != std::string::npos;
            });
        };
        const ProbeView asked =
            probe.readUntil([&](const ProbeView& view) { return addDialog(view) != view.dialogs.end(); },
                            "Ctrl+W did not open the watch window's Add dialog");
        ASSERT_NE(addDialog(asked), asked.dialogs.end());
        probe.keyboardIn(addDialog(asked)->title);
    }
    // The key opens the memory window, which is closed again.
    void keyOpensTheMemoryWindow(const std::string& pressed, const std::string& why) {
        SCOPED_TRACE(pressed);
        press({pressed});
        ASSERT_FALSE(HasFatalFailure());
        expectShown("Demo:memory.1", true, why);
        close("Demo:memory", "Demo:memory.1");
    }

    static bool has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    const fs::path elf = bin / "demo" / "demo.elf";
    std::unique_ptr<RunningKrestovan> program;
};

// A key bound to a command of a window's context menu runs that command in the window that is active,
// and does nothing in a window without it; the window's context menu shows the key.
TEST_F(HotKeysE2E, AContextMenuCommandRunsFromItsKeyInItsWindow) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    writeSet("context.kbd", "; the watch window's Add\nWatch.Add Ctrl+W\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE context"), "1 hotkey definition successfully loaded.\n");
    ASSERT_TRUE(send("WINOPEN Demo:memory")) << log();
    ASSERT_TRUE(send("WINOPEN Demo:WATCH")) << log();
    expectShown("Demo:memory.1", true, "the memory window did not open");
    expectShown("Demo:watch.1", true, "the watch window did not open");

    // In the memory window, which has no Add, the key does nothing.
    activate("Demo:memory.1");
    ASSERT_FALSE(HasFatalFailure());
    press({"ctrl+w"});
    ASSERT_FALSE(HasFatalFailure());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(probe.read().dialogs.empty()) << "a dialog came in the memory window";

    addBoxFromItsKey();
    ASSERT_FALSE(HasFatalFailure());
    bool ok = false;
    display.xdotool({"type", "--delay", "120", "stopAfter"}, &ok);
    ASSERT_TRUE(ok);
    display.xdotool({"key", "Return"}, &ok);
    ASSERT_TRUE(ok);
    probe.readUntil(
        [](const ProbeView& view) {
            for (const ProbeRow& row : view.rowsOf("Demo:watch.1"))
                if (!row.columns.empty() && row.columns[0].find("stopAfter") != std::string::npos)
                    return true;
            return false;
        },
        "the added expression is not in the watch window");

    activate("Demo:watch.1", 3);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> items = openMenuTexts("the watch window's context menu");
    EXPECT_TRUE(has(items, "&Add Ctrl+W")) << testing::PrintToString(items);
}

// Each load replaces every key of the set before, in the menus and in what the keys do: a key of set A
// does nothing after set B, both keys of a function bound twice in B work, and the empty set name leaves
// no key at all.
TEST_F(HotKeysE2E, EachLoadLeavesOnlyTheKeysOfTheNewSet) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    writeSet("seta.kbd", "View.Memory Alt+x\n");
    writeSet("setb.kbd", "View.Watch Alt+y\nView.Watch ctrl+F6\n");

    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE seta"), "1 hotkey definition successfully loaded.\n");
    EXPECT_TRUE(has(menuTexts("&View"), "&Memory Alt+x"));
    press({"alt+x"});
    ASSERT_FALSE(HasFatalFailure());
    expectShown("Demo:memory.1", true, "Alt+X of set A did not open the memory window");
    close("Demo:memory", "Demo:memory.1");

    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE setb"), "2 hotkey definitions successfully loaded.\n");
    std::vector<std::string> view = menuTexts("&View");
    EXPECT_TRUE(has(view, "&Memory")) << testing::PrintToString(view);
    EXPECT_TRUE(has(view, "&Watch ctrl+F6")) << testing::PrintToString(view);
    // The keys arrive in order: once Alt+Y has opened the watch window, Alt+X has had its turn.
    press({"alt+x", "alt+y"});
    ASSERT_FALSE(HasFatalFailure());
    expectShown("Demo:watch.1", true, "Alt+Y of set B did not open the watch window");
    EXPECT_FALSE(shows(probe.read(), "Demo:memory.1")) << "Alt+X of set A still opens the memory window";
    close("Demo:WATCH", "Demo:watch.1");
    press({"ctrl+F6"});
    ASSERT_FALSE(HasFatalFailure());
    expectShown("Demo:watch.1", true, "the second key of View.Watch did not open the watch window");
    close("Demo:WATCH", "Demo:watch.1");

    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE \"\""), "Hotkey definitions cleared.\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS LIST"), "");
    press({"alt+y", "ctrl+F6", "alt+x"});
    ASSERT_FALSE(HasFatalFailure());
    // The menu opens after the keys were handled.
    view = menuTexts("&View");
    EXPECT_TRUE(has(view, "&Watch")) << testing::PrintToString(view);
    EXPECT_TRUE(has(view, "&Memory")) << testing::PrintToString(view);
    const ProbeView after = probe.read();
    EXPECT_FALSE(shows(after, "Demo:watch.1")) << "a key of set B still works after the sets were cleared";
    EXPECT_FALSE(shows(after, "Demo:memory.1")) << "a key of set A works after the sets were cleared";
}

// The cases a user meets through the command window's answers: a set that is a folder or a FIFO does not
// load and changes nothing (and the FIFO is not waited on), a key text too long is named as the key text,
// a saved set loads as it was saved unless an older set of the name would be loaded in its place, and
// the context menus' commands are functions before any of their windows was opened.
TEST_F(HotKeysE2E, TheCommandWindowSaysWhatASetGives) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    writeSet("keep.kbd", "View.Memory F6\n");
    ASSERT_EQ(answerTo("CUSTOMIZE HOTKEYS USE keep"), "1 hotkey definition successfully loaded.\n");
    const std::string kept = answerTo("CUSTOMIZE HOTKEYS LIST");
    ASSERT_NE(kept.find("View.Memory"), std::string::npos) << kept;

    fs::create_directory(run / "dirset.kbd");
    ASSERT_EQ(::mkfifo((run / "fifoset.kbd").c_str(), 0600), 0);
    for (const std::string set : {"dirset", "fifoset"}) {
        SCOPED_TRACE(set);
        const std::string answer = answerTo("CUSTOMIZE HOTKEYS USE " + set);
        EXPECT_EQ(answer.substr(0, answer.find('\n') + 1),
                  "ERROR: Cannot open " + set + " hotkey definition file.\n");
        EXPECT_EQ(answerTo("CUSTOMIZE"), "HotKeys: keep\n");
        EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS LIST"), kept);
    }

    const std::string longKey = "Ctrl+" + std::string(91, 'a');
    writeSet("long.kbd", "View.Watch " + longKey + "\nView.Memory Alt+m\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE long"), "WARNING: Line View.Watch " + longKey + " ignored (" +
                                                          longKey + " is not valid key name)\n" +
                                                          "1 hotkey definition successfully loaded.\n");

    ASSERT_EQ(answerTo("CUSTOMIZE HOTKEYS USE keep"), "1 hotkey definition successfully loaded.\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS SAVE saved"), "Configuration \"saved\" saved to saved.key file\n");
    EXPECT_TRUE(fs::is_regular_file(run / "saved.key"));
    ASSERT_EQ(answerTo("CUSTOMIZE HOTKEYS USE \"\""), "Hotkey definitions cleared.\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE saved"), "1 hotkey definition successfully loaded.\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS LIST"), kept);

    writeSet("older.kbd", "View.Watch F7\n");
    const std::string refused = answerTo("CUSTOMIZE HOTKEYS SAVE older");
    EXPECT_EQ(refused.substr(0, refused.find('\n') + 1),
              "ERROR: older.kbd would be loaded in place of older.key\n");
    EXPECT_FALSE(fs::exists(run / "older.key"));

    const std::string all = answerTo("CUSTOMIZE HOTKEYS LIST /ALL");
    for (const char* function :
         {"; Watch.Add\n", "; Registers.Add\n", "; Command.Clear\n", "; Source.Options.TabWidth\n",
          "; Memory.ToolTipformat.Address\n", "; Trace.Findprev\n", "; Command.Capturetofile.Selectfile\n"})
        EXPECT_NE(all.find(function), std::string::npos) << function << "is no function:\n" << all;
}

// A set with a function bound twice, saved and used again, gives both keys; a set that is refused leaves
// the keys in use and the set's name; a set without a key says so.
TEST_F(HotKeysE2E, ASavedSetKeepsEveryKeyAndARefusedSetChangesNothing) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    writeSet("twice.kbd", "View.Memory F6\nView.Memory Ctrl+F6\n");
    ASSERT_EQ(answerTo("CUSTOMIZE HOTKEYS USE twice"), "2 hotkey definitions successfully loaded.\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS SAVE saved"), "Configuration \"saved\" saved to saved.key file\n");
    const std::string saved = readWholeFile(run / "saved.key");
    EXPECT_NE(saved.find("View.Memory"), std::string::npos) << saved;
    EXPECT_NE(saved.find(" F6\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(" Ctrl+F6\n"), std::string::npos) << saved;
    ASSERT_EQ(answerTo("CUSTOMIZE HOTKEYS USE \"\""), "Hotkey definitions cleared.\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE saved"), "2 hotkey definitions successfully loaded.\n");
    const std::string kept = answerTo("CUSTOMIZE HOTKEYS LIST");
    for (const char* pressed : {"F6", "ctrl+F6"}) {
        keyOpensTheMemoryWindow(pressed, "the key of the used set did not open the memory window");
        ASSERT_FALSE(HasFatalFailure());
    }

    writeSet("longk.kbd", "View.Watch Shift+Q\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE longk"),
              "WARNING: Line View.Watch Shift+Q ignored (Shift+Q is not valid key name)\n"
              "ERROR: No keys loaded from file longk.kbd (wrong file format).\n"
              "ERROR: Command execution failed!\n");
    EXPECT_EQ(answerTo("CUSTOMIZE"), "HotKeys: saved\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS LIST"), kept);
    keyOpensTheMemoryWindow("F6", "F6 did nothing after a refused set");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS SAVE again"), "Configuration \"again\" saved to again.key file\n");
    EXPECT_EQ(readWholeFile(run / "again.key"), saved) << "a refused set changed what is saved";

    writeSet("empty.kbd", "; no keys yet\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE empty"),
              "Hotkey definitions cleared: file empty.kbd holds no keys.\n");
}

// The README's section on keys, followed as written: its set saved as mykeys.kbd in the folder the program
// starts in, its commands typed, its keys pressed.
TEST_F(HotKeysE2E, TheReadmesKeysWorkAsItSays) {
    std::istringstream readme(readWholeFile(KIV_README));
    std::string set;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection)
                break;
            inSection = line == "## Keys of your own";
            continue;
        }
        if (inSection && line.rfind("```", 0) == 0) {
            if (inBlock)
                break;
            inBlock = true;
            continue;
        }
        if (inBlock)
            set += line + "\n";
    }
    ASSERT_NE(set.find("View.Memory"), std::string::npos) << "the README's key set was not found";
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    writeSet("mykeys.kbd", set);
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE mykeys"), "3 hotkey definitions successfully loaded.\n");
    for (const char* pressed : {"F6", "ctrl+F6"}) {
        keyOpensTheMemoryWindow(pressed, "the README's key did not open the memory window");
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(send("WINOPEN Demo:WATCH")) << log();
    addBoxFromItsKey();
    ASSERT_FALSE(HasFatalFailure());
    bool ok = false;
    display.xdotool({"key", "Escape"}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS SAVE mine"), "Configuration \"mine\" saved to mine.key file\n");
    ASSERT_EQ(answerTo("CUSTOMIZE HOTKEYS USE \"\""), "Hotkey definitions cleared.\n");
    EXPECT_EQ(answerTo("CUSTOMIZE HOTKEYS USE mine"), "3 hotkey definitions successfully loaded.\n");
    const std::string current = answerTo("CUSTOMIZE HOTKEYS");
    EXPECT_EQ(current.rfind("Current configuration: mine\n", 0), 0u) << current;
}

// How long the pointer rests until a tip of the program shows, in milliseconds; -1 when none showed in
// the limit. The pointer goes first where no tip shows.
class TipTimer {
public:
    TipTimer(const VirtualDisplay& display, pid_t pid, ProbeRect rest)
        : display_(display), pid_(pid), rest_(rest) {}

    int delayAt(const ProbeRect& where, int limitMs = 30000) const {
        // Longer than the tool kit keeps showing the next tip at once after one showed.
        move(rest_);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const std::vector<std::string> before = display_.visibleWindows(pid_);
        // Timed from before the move: the pointer is there before xdotool has ended, so what is measured is
        // never shorter than the tip's delay.
        const auto start = std::chrono::steady_clock::now();
        move(where);
        for (;;) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            for (const std::string& window : display_.visibleWindows(pid_))
                if (std::find(before.begin(), before.end(), window) == before.end())
                    return static_cast<int>(waited);
            if (waited > limitMs)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    void move(const ProbeRect& where) const {
        display_.xdotool(
            {"mousemove", "--sync", std::to_string(where.centreX()), std::to_string(where.centreY())});
    }
    const VirtualDisplay& display_;
    pid_t pid_;
    ProbeRect rest_;
};

// A tool button keeps its name as its label and names its key in its tip; its tip and the memory
// window's come after the windows' tips' 200 ms, before the tool kit's 700 ms.
TEST_F(HotKeysE2E, ToolTipsComeAfterTheirDelayAndAButtonsTipNamesItsKey) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    writeSet("keys.kbd", "View.Symbols Ctrl+Shift+Y\n");
    ASSERT_EQ(answerTo("CUSTOMIZE HOTKEYS USE keys"), "1 hotkey definition successfully loaded.\n");
    ASSERT_TRUE(send("WINOPEN Demo:memory")) << log();
    ProbeTool symbols;
    ProbeRect memory;
    // The status bar's left end, where no tip shows.
    const ProbeRect rest{2, VirtualDisplay::height - 8, 4, 4};
    const ProbeView shown = probe.readUntil(
        [&](const ProbeView& view) {
            const auto tool = std::find_if(view.tools.begin(), view.tools.end(), [](const ProbeTool& each) {
                return each.bar == "186" && each.text.rfind("Symb&ols", 0) == 0;
            });
            const auto window =
                std::find_if(view.views.begin(), view.views.end(), [](const ProbeContent& each) {
                    return each.title.rfind("Demo:memory.1", 0) == 0;
                });
            if (tool == view.tools.end() || window == view.views.end())
                return false;
            symbols = *tool;
            memory = window->rect;
            return symbols.shown && memory.w > 0;
        },
        "the Symbols button or the memory window does not show");
    if (symbols.text.empty() || memory.w == 0) {
        std::string views;
        for (const ProbeContent& each : shown.views)
            views += "\"" + each.title + "\" ";
        FAIL() << "views: " << views;
    }
    EXPECT_EQ(symbols.text, "Symb&ols Ctrl+Shift+Y");
    EXPECT_EQ(symbols.label, "Symbols");
    EXPECT_EQ(symbols.tip, "Symbols window (Ctrl+Shift+Y)");
    EXPECT_TRUE(has(menuTexts("&View"), "Symb&ols Ctrl+Shift+Y"));

    const TipTimer timer(display, program->pid(), rest);
    const std::pair<const char*, ProbeRect> places[] = {{"the Symbols button", symbols.rect},
                                                        {"the memory window", memory}};
    for (const auto& [what, where] : places) {
        SCOPED_TRACE(what);
        // The quickest of a few tries, which a busy moment of the machine cannot make longer.
        int quickest = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int delay = timer.delayAt(where);
            ASSERT_GE(delay, 0) << "no tip came";
            EXPECT_GE(delay, 150) << "the tip came before its delay";
            quickest = quickest < 0 ? delay : std::min(quickest, delay);
        }
        EXPECT_LT(quickest, 650) << "the tip took the tool kit's delay";
    }
}

} // namespace
