// The stopped demo's windows as a user places and drives them on a desktop: Krestovan on a virtual X
// display under a real window manager (openbox), so that focus, activation and grabs behave as they do
// for a user. The layout left at QUIT comes back on the next start, a window opened by a typed command
// leaves the keyboard in the command window, and a saved view restores without breaking the program.
// What the program shows is read through the widget probe; what the commands print, from the session log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DemoOnDesktop.h"

namespace {

namespace fs = std::filesystem;

class DemoLayoutE2E : public DemoOnDesktop {
protected:
    explicit DemoLayoutE2E(int width = VirtualDisplay::width, int height = VirtualDisplay::height)
        : DemoOnDesktop(width, height) {}

    // Types the line with the keyboard into whatever has the focus, as a user types it, and Return.
    void typeLine(const std::string& text) {
        bool ok = false;
        display.xdotool({"type", "--delay", "30", text}, &ok);
        ASSERT_TRUE(ok);
        display.xdotool({"key", "Return"}, &ok);
        ASSERT_TRUE(ok);
    }
};

const std::vector<std::string> placedWindows = {"Demo:source.1", "Demo:memory.1", "Demo:watch.1",
                                                "Demo:callstack"};

// The windows open at QUIT are listed in the profile and open again on the next start, before and after
// the demo program is loaded and stopped; a start-up macro of the second start sees them in WINORDER.
TEST_F(DemoLayoutE2E, TheWindowsOpenAtQuitComeBackOnTheNextStart) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* open :
         {"WINOPEN Demo:SOURCE", "WINOPEN Demo:memory", "WINOPEN Demo:WATCH", "WINOPEN Demo:CALLSTACK"})
        ASSERT_TRUE(send(open)) << log();
    const ProbeView placed = probe.readUntil(
        [&](const ProbeView& view) {
            return std::all_of(placedWindows.begin(), placedWindows.end(),
                               [&](const std::string& title) { return shows(view, title); });
        },
        "the four windows did not open");
    const platform::ProcessResult quit = platform::runProcess(
        {bin / "Krestovan", "-config=demo", "-signal=QUIT"}, std::chrono::seconds(60), run.string());
    ASSERT_TRUE(quit.started && quit.exitCode == 0) << quit.error;
    ASSERT_EQ(program->waitForEnd(std::chrono::seconds(60)), 0) << "QUIT did not end the program";
    program.reset();

    const std::string profile = readWholeFile(run / "demo.ini");
    for (const std::string& title : placedWindows)
        EXPECT_NE(profile.find("=" + title + "\n"), std::string::npos)
            << title << " is not in the stored layout:\n"
            << profile;

    // The second start on the same profile: the windows come back with the target's command window,
    // and again once the program is loaded and stopped.
    const fs::path log = run / "session.log";
    fs::remove(log);
    std::ofstream((run / "again.mac").string())
        << "LOG " << log.string() << "\nWINORDER\nLOAD " << elf.string()
        << "\nBREAK SET record\nGO\nWTS 5s\nWINORDER\n";
    program = std::make_unique<RunningKrestovan>(
        std::vector<std::string>{"-config=demo", "-nohello", "-nogoodbye", "again.mac"}, run.string(),
        (bin / "Krestovan").string(), dir.file("errors-again"));
    ASSERT_TRUE(eventually(
        [&] {
            const std::string text = readWholeFile(log);
            return windowOrders(text).size() == 2 && text.back() == '>';
        },
        120000))
        << readWholeFile(log);
    const std::string text = readWholeFile(log);
    // The code window's caption adds its mode after the name.
    const auto listed = [](const std::vector<std::string>& order, const std::string& title) {
        return std::any_of(order.begin(), order.end(), [&](const std::string& each) {
            return each == title || each.rfind(title + " ", 0) == 0;
        });
    };
    for (const std::vector<std::string>& order : windowOrders(text))
        for (const std::string& title : placedWindows)
            EXPECT_TRUE(listed(order, title)) << title << " is not among the windows WINORDER lists:\n"
                                              << text;
    // Each stands where it stood.
    const ProbeView view = probe.read();
    for (const std::string& title : placedWindows) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(shows(view, title)) << "it does not show after the restart";
        const ProbeRect was = placed.window(title)->rect;
        const ProbeRect is = view.window(title)->rect;
        EXPECT_EQ(std::vector<int>({is.x, is.y, is.w, is.h}), std::vector<int>({was.x, was.y, was.w, was.h}));
    }
}

// WINOPEN typed into the command window opens the window beside it and leaves the keyboard where the
// user types: the next typed line is a command again, not keys for the new window (which a memory
// window would write into target memory).
TEST_F(DemoLayoutE2E, AWindowOpenedByATypedCommandLeavesTheFocusInTheCommandWindow) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    focusMainWindow(program->pid());
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView before =
        probe.readUntil([&](const ProbeView& view) { return shows(view, "Demo:command.1"); },
                        "the command window does not show");
    const auto command = std::find_if(before.views.begin(), before.views.end(), [](const ProbeContent& each) {
        return each.title == "Demo:command.1";
    });
    ASSERT_NE(command, before.views.end());
    click(command->rect);
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(
        [&](const ProbeView& view) { return view.focusWindow == "Demo:command.1" && view.focusActive; },
        "a click into the command window did not give it the keyboard");

    typeLine("WINOPEN Demo:memory");
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([&](const ProbeView& view) { return shows(view, "Demo:memory.1"); },
                    "WINOPEN typed into the command window opened no memory window:\n" + log());
    // The window's own showing settles after it opened, in the program's and the window manager's own
    // time; the focus is read once it has.
    const ProbeView settled = probe.readUntil(
        [&](const ProbeView& view) { return view.focusWindow == "Demo:command.1" && view.focusActive; },
        "the focus did not stay in the command window");
    EXPECT_EQ(settled.focusWindow, "Demo:command.1") << "the focus went to " << settled.focusClass;

    // Asked for again while it is open, the window comes up and the keyboard still stays.
    typeLine("WINOPEN Demo:memory");
    ASSERT_FALSE(HasFatalFailure());
    const auto echoes = [&] {
        const std::string text = log();
        std::size_t count = 0;
        for (std::size_t at = text.find(">WINOPEN Demo:memory\n"); at != std::string::npos;
             at = text.find(">WINOPEN Demo:memory\n", at + 1))
            ++count;
        return count;
    };
    EXPECT_TRUE(eventually([&] { return echoes() == 2; })) << log();
    const ProbeView again = probe.readUntil(
        [&](const ProbeView& view) { return view.focusWindow == "Demo:command.1" && view.focusActive; },
        "the focus did not stay in the command window");
    EXPECT_EQ(again.focusWindow, "Demo:command.1") << "the focus went to " << again.focusClass;
    typeLine("WINCLOSE Demo:memory");
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([&](const ProbeView& view) { return !shows(view, "Demo:memory.1"); },
                    "the next typed line did not reach the command window:\n" + log());
    EXPECT_NE(log().find(">WINCLOSE Demo:memory\n"), std::string::npos) << log();
}

// A view saved before and restored from the View menu brings its windows back and leaves the program as
// usable as before: the tool bars stay, nothing asks anything unasked, the menu bar answers the mouse, the
// module browser shows numbers, and the command window reports no break.
TEST_F(DemoLayoutE2E, RestoringASavedViewLeavesTheProgramUsable) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* open : {"WINOPEN Demo:memory", "WINOPEN Demo:REGISTERS", "WINOPEN Module"}) {
        ASSERT_TRUE(send(open)) << log();
        if (std::string(open) == "WINOPEN Demo:REGISTERS") {
            ASSERT_NO_FATAL_FAILURE(answerAddRegisterOffer("Cancel"));
        }
    }
    const ProbeView saved = probe.readUntil(
        [&](const ProbeView& view) {
            return shows(view, "Demo:memory.1") && shows(view, "Demo:registers.1");
        },
        "the windows did not open");
    const auto shownBars = [](const ProbeView& view) {
        std::vector<std::string> names;
        for (const ProbeToolBar& bar : view.toolBars)
            if (bar.visible)
                names.push_back(bar.name);
        return names;
    };
    chooseInMenu({"&View", "Save view", "Custom1"});
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([](const ProbeView& view) { return view.menuItems.empty(); }, "the menu stayed open");
    ASSERT_TRUE(send("WINCLOSE Demo:memory")) << log();
    probe.readUntil([&](const ProbeView& view) { return !shows(view, "Demo:memory.1"); },
                    "the memory window did not close");

    chooseInMenu({"&View", "Restore view", "Custom1"});
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(
        [&](const ProbeView& view) {
            return view.menuItems.empty() && shows(view, "Demo:memory.1") && shows(view, "Demo:registers.1");
        },
        "the saved view's windows did not come back");
    // Whatever the restoring did settles, in the program's own time, before the program is looked at.
    const auto restored = {"Demo:command.1", "Demo:memory.1", "Demo:registers.1", "Syslog"};
    const ProbeView view = probe.readUntil(
        [&](const ProbeView& now) {
            const ProbeControl* number = now.control("KivModuleView", "id1209");
            return shownBars(now) == shownBars(saved) && number != nullptr && !number->text.empty() &&
                   std::all_of(restored.begin(), restored.end(),
                               [&](const char* title) { return shows(now, title); });
        },
        "the restored view did not settle");
    std::string dialogs;
    for (const ProbeDialog& dialog : view.dialogs)
        dialogs += dialog.className + " \"" + dialog.title + "\"; ";
    EXPECT_TRUE(view.dialogs.empty()) << "unasked dialogs: " << dialogs;
    EXPECT_EQ(shownBars(view), shownBars(saved));
    for (const std::string title : restored)
        EXPECT_TRUE(shows(view, title)) << title;
    // The module browser's number field.
    const ProbeControl* number = view.control("KivModuleView", "id1209");
    ASSERT_NE(number, nullptr) << "the module browser does not show";
    EXPECT_TRUE(!number->text.empty() && std::all_of(number->text.begin(), number->text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; }))
        << "the module browser's number field shows \"" << number->text << "\"";
    EXPECT_EQ(log().find("<BREAK>"), std::string::npos) << log();

    // The menu bar answers the mouse: File opens on a click.
    const auto file = std::find_if(view.menus.begin(), view.menus.end(),
                                   [](const ProbeMenuItem& menu) { return menu.text == "&File"; });
    ASSERT_NE(file, view.menus.end());
    click(file->rect);
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([](const ProbeView& now) { return !now.menuItems.empty(); },
                    "the File menu did not open on a click after the view was restored");
    bool ok = false;
    display.xdotool({"key", "Escape"}, &ok);
}

// A menu item or a tool button under the mouse shows its prompt in the status bar: the menu's items, and
// the buttons of the bars, also those whose command has no words of its own beside its tool tip.
TEST_F(DemoLayoutE2E, HoveredMenuItemsAndToolButtonsShowTheirPromptInTheStatusBar) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    const auto hover = [&](const ProbeRect& where) {
        bool ok = false;
        display.xdotool(
            {"mousemove", "--sync", std::to_string(where.centreX()), std::to_string(where.centreY())}, &ok);
        ASSERT_TRUE(ok);
    };
    struct Item {
        const char* menu;
        const char* item;
        const char* prompt;
    };
    const Item items[] = {
        {"&File", "&Load...", "Load a program into the current target"},
        {"&View", "&Source", "Code window"},
        {"&Debug", "&Go", "Run CPU"},
        {"&Window", "&Cascade", "Arrange the windows so that they overlap"},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.item);
        const ProbeView bar = probe.read();
        const auto menu = std::find_if(bar.menus.begin(), bar.menus.end(),
                                       [&](const ProbeMenuItem& each) { return each.text == item.menu; });
        ASSERT_NE(menu, bar.menus.end());
        click(menu->rect);
        ASSERT_FALSE(HasFatalFailure());
        const ProbeView open = probe.readUntil(
            [&](const ProbeView& view) {
                return std::any_of(view.menuItems.begin(), view.menuItems.end(),
                                   [&](const ProbeMenuItem& each) { return each.text == item.item; });
            },
            "the menu did not open");
        const auto entry = std::find_if(open.menuItems.begin(), open.menuItems.end(),
                                        [&](const ProbeMenuItem& each) { return each.text == item.item; });
        ASSERT_NE(entry, open.menuItems.end());
        hover(entry->rect);
        ASSERT_FALSE(HasFatalFailure());
        const ProbeView shown =
            probe.readUntil([&](const ProbeView& view) { return view.statusMessage == item.prompt; },
                            std::string("the status bar did not show the prompt of ") + item.item);
        EXPECT_EQ(shown.statusMessage, item.prompt);
        bool ok = false;
        display.xdotool({"key", "Escape"}, &ok);
        probe.readUntil([](const ProbeView& view) { return view.menuItems.empty(); }, "the menu stayed open");
    }
    // Every shown button of the tool bars (the macro bar's buttons are the user's own macros, the target
    // bar holds no commands).
    const ProbeView view = probe.read();
    std::size_t hovered = 0;
    for (const ProbeTool& tool : view.tools) {
        if (!tool.shown || tool.rect.w <= 0 || tool.bar == "292" || tool.bar == "3")
            continue;
        SCOPED_TRACE(tool.bar + ": " + tool.text);
        // Away first, on the empty end of the menu bar, so that what shows next is this button's prompt.
        hover(ProbeRect{view.area.x + view.area.w - 20, view.menus.front().rect.y, 2,
                        view.menus.front().rect.h});
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil([](const ProbeView& now) { return now.statusMessage.empty(); }, "the prompt stays");
        hover(tool.rect);
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil([](const ProbeView& now) { return !now.statusMessage.empty(); }, "no prompt shows");
        ++hovered;
    }
    EXPECT_GE(hovered, 20u);
}

// The Window menu ends with the open windows, the active one checked; choosing one brings it up.
TEST_F(DemoLayoutE2E, TheWindowMenuListsTheOpenWindows) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINOPEN Demo:memory")) << log();
    probe.readUntil([&](const ProbeView& view) { return shows(view, "Demo:memory.1"); }, "no memory window");
    const ProbeView bar = probe.read();
    const auto menu = std::find_if(bar.menus.begin(), bar.menus.end(),
                                   [](const ProbeMenuItem& each) { return each.text == "&Window"; });
    ASSERT_NE(menu, bar.menus.end());
    click(menu->rect);
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView open = probe.readUntil([](const ProbeView& view) { return !view.menuItems.empty(); },
                                           "the Window menu did not open");
    std::vector<std::string> listed;
    for (const ProbeMenuItem& item : open.menuItems)
        if (item.text.size() > 3 && item.text[0] == '&' && item.text[2] == ' ')
            listed.push_back(item.text.substr(3));
    for (const std::string& title : bar.visibleTitles())
        EXPECT_NE(std::find(listed.begin(), listed.end(), title), listed.end())
            << title << " is not in the Window menu: " << testing::PrintToString(listed);
    const auto syslog =
        std::find_if(open.menuItems.begin(), open.menuItems.end(),
                     [](const ProbeMenuItem& item) { return item.text.ends_with(" Syslog"); });
    ASSERT_NE(syslog, open.menuItems.end());
    click(syslog->rect);
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(
        [](const ProbeView& view) {
            return view.menuItems.empty() && !view.windows.empty() && view.windows.back().title == "Syslog";
        },
        "choosing Syslog in the Window menu did not bring it up");
}

// Tools -> Macros -> Edit ...: a macro file typed into the editor's File field is added, by Add as by OK;
// Return in a field does not open the file dialog; after OK the macro bar keeps its Macros button and shows
// the new entry, and the Macros menu lists it.
TEST_F(DemoLayoutE2E, TheMacroEditorAddsWhatWasTypedAndTheMacroBarKeepsItsButton) {
    const fs::path macro = run / "hello.mac";
    fs::create_directories(run);
    std::ofstream(macro.string()) << "? 1+1\n";
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    const std::string title = "Macro Set Customization";
    chooseInMenu({"&Tools", "Macros", "Edit ..."});
    ASSERT_FALSE(HasFatalFailure());
    ProbeView editor =
        probe.readUntil([&](const ProbeView& view) { return view.control(title, "1210") != nullptr; },
                        "the macro editor did not open");
    ASSERT_NE(editor.button(title, "Add"), nullptr) << "the editor has no Add button";
    const auto typeInto = [&](const std::string& field, const std::string& text) {
        click(editor.control(title, field)->screen);
        ASSERT_FALSE(HasFatalFailure());
        probe.keyboardIn(title, editor.control(title, field)->className);
        bool ok = false;
        display.xdotool({"key", "ctrl+a"}, &ok);
        display.xdotool({"type", "--delay", "10", text}, &ok);
        ASSERT_TRUE(ok);
        probe.readUntil(
            [&](const ProbeView& view) {
                const ProbeControl* shown = view.control(title, field);
                return shown != nullptr && shown->text == text;
            },
            field + " does not show what was typed");
    };
    typeInto("1210", macro.string());
    ASSERT_FALSE(HasFatalFailure());
    typeInto("1027", "Hello");
    ASSERT_FALSE(HasFatalFailure());
    // Return in a field: no file dialog opens over the editor.
    bool ok = false;
    display.xdotool({"key", "Return"}, &ok);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    editor = probe.read();
    for (const ProbeDialog& dialog : editor.dialogs)
        EXPECT_EQ(dialog.title, title) << "Return opened " << dialog.className;
    // Return in a field is OK, the dialog's default; where it left the dialog open, OK is clicked.
    if (const ProbeControl* okButton = editor.button(title, "OK"))
        click(okButton->screen);
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView view = probe.readUntil(
        [&](const ProbeView& now) {
            return now.dialogs.empty() &&
                   std::any_of(now.tools.begin(), now.tools.end(), [](const ProbeTool& tool) {
                       return tool.bar == "292" && tool.text == "Hello";
                   });
        },
        "the macro bar does not show the new entry");
    EXPECT_TRUE(std::any_of(view.tools.begin(), view.tools.end(), [](const ProbeTool& tool) {
        return tool.bar == "292" && tool.text == "Macros" && tool.shown;
    })) << "the macro bar lost its Macros button";
    // The Macros menu lists it, and choosing it runs the file in the command window.
    chooseInMenu({"&Tools", "Macros", "Hello"});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([&] { return log().find(macro.string()) != std::string::npos; })) << log();
}

// View at Address in the memory and the code window: the dialog says what to enter, offers the last
// address selected so that typing replaces it, and an address that cannot be worked out is said so.
TEST_F(DemoLayoutE2E, TheViewAtAddressDialogsSayWhatToEnterAndReplaceTheOldText) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* open;
        const char* window;
        const char* item;
    };
    const Case cases[] = {
        {"WINOPEN Demo:memory", "Demo:memory.1", "&View at address..."},
        {"WINOPEN Demo:SOURCE", "Demo:source.1", "&View at Address ..."},
    };
    const std::string title = "Enter address:";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_TRUE(send(c.open)) << log();
        for (const char* typed : {"0x20000000", "0x200000C8", "no_such_symbol"}) {
            SCOPED_TRACE(typed);
            const ProbeView view = probe.readUntil([&](const ProbeView& now) { return shows(now, c.window); },
                                                   "the window does not show");
            const auto content =
                std::find_if(view.views.begin(), view.views.end(), [&](const ProbeContent& each) {
                    return each.title == c.window || each.title.rfind(std::string(c.window) + " ", 0) == 0;
                });
            ASSERT_NE(content, view.views.end());
            click(content->rect, 3);
            ASSERT_FALSE(HasFatalFailure());
            ProbeMenuItem item;
            probe.readUntil(
                [&](const ProbeView& now) {
                    for (const ProbeMenuItem& each : now.menuItems)
                        if (each.text == c.item)
                            item = each;
                    return !item.text.empty();
                },
                "no View at Address in the context menu");
            ASSERT_FALSE(item.text.empty());
            click(item.rect);
            ASSERT_FALSE(HasFatalFailure());
            const ProbeView dialog =
                probe.readUntil([&](const ProbeView& now) { return now.control(title, "id1269") != nullptr; },
                                "no address dialog");
            EXPECT_TRUE(std::any_of(dialog.controls.begin(), dialog.controls.end(),
                                    [&](const ProbeControl& each) {
                                        return each.window == title && each.className == "QLabel" &&
                                               each.text == title;
                                    }))
                << "the dialog has no label";
            probe.keyboardIn(title);
            bool ok = false;
            display.xdotool({"type", "--delay", "20", typed}, &ok);
            ASSERT_TRUE(ok);
            probe.readUntil(
                [&](const ProbeView& now) {
                    const ProbeControl* field = now.control(title, "id1269");
                    return field != nullptr && field->text == typed;
                },
                "the field does not show the typed address alone");
            display.xdotool({"key", "Return"}, &ok);
            if (std::string(typed) != "no_such_symbol") {
                probe.readUntil([](const ProbeView& now) { return now.dialogs.empty(); },
                                "the dialog stayed");
                continue;
            }
            // An address that cannot be worked out is said so.
            const ProbeView said = probe.readUntil(
                [&](const ProbeView& now) {
                    return std::any_of(now.dialogs.begin(), now.dialogs.end(), [](const ProbeDialog& each) {
                        return each.className == "QMessageBox";
                    });
                },
                "nothing says the address is unknown");
            // The reason stands in the box's text, whole, not only in its caption, which a narrow box
            // cuts: the code window names the text it could not show as well.
            std::string texts;
            for (const ProbeControl& control : said.controls)
                if (control.className == "QLabel")
                    texts += control.text + "; ";
            EXPECT_TRUE((texts.find("Unknown address!") != std::string::npos &&
                         texts.find("no_such_symbol") != std::string::npos) ||
                        texts.find("Could not evaluate expression!") != std::string::npos)
                << texts;
            display.xdotool({"key", "Return"}, &ok);
            probe.readUntil([](const ProbeView& now) { return now.dialogs.empty(); }, "the message stayed");
        }
    }
}

// The trace window's Control ... button and the Control ... item of its menu are one command: enabled
// alike (the demo's target has no bus events window to open).
TEST_F(DemoLayoutE2E, TheTraceWindowsControlButtonAgreesWithItsMenuItem) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINOPEN Demo:TRACE")) << log();
    const ProbeView view = probe.readUntil(
        [](const ProbeView& now) { return now.button("Demo:trace", "Control ...") != nullptr; },
        "the trace window shows no Control ... button");
    const ProbeControl button = *view.button("Demo:trace", "Control ...");
    const auto content = std::find_if(view.views.begin(), view.views.end(),
                                      [](const ProbeContent& each) { return each.title == "Demo:trace"; });
    ASSERT_NE(content, view.views.end());
    click(ProbeRect{content->rect.x, content->rect.y + content->rect.h / 2, content->rect.w, 2}, 3);
    ASSERT_FALSE(HasFatalFailure());
    ProbeMenuItem item;
    probe.readUntil(
        [&](const ProbeView& now) {
            for (const ProbeMenuItem& each : now.menuItems)
                if (each.text == "Control ...")
                    item = each;
            return !item.text.empty();
        },
        "the trace window's menu has no Control ...");
    EXPECT_EQ(button.enabled, item.enabled) << "the button and the menu item disagree";
    bool ok = false;
    display.xdotool({"key", "Escape"}, &ok);
}

struct ScreenSize {
    int width, height;
};

class DemoRegisterColumnsE2E : public DemoLayoutE2E, public ::testing::WithParamInterface<ScreenSize> {
protected:
    DemoRegisterColumnsE2E() : DemoLayoutE2E(GetParam().width, GetParam().height) {}
};

// Every register row of the register window lies whole in its sight.
void expectRegistersInSight(const ProbeView& view) {
    const auto rows = std::find_if(view.inSight.begin(), view.inSight.end(), [](const ProbeInSight& each) {
        return each.window == "Demo:registers.1";
    });
    ASSERT_NE(rows, view.inSight.end()) << "the register window's list is not in the view";
    EXPECT_GE(rows->rows, 5);
    EXPECT_EQ(rows->whole, rows->rows) << "rows of the register window are out of sight";
}

// The register window opened from the View menu with a new profile and filled by its Add all button shows
// every text of every column whole, also those of the rows below the first screenful (the peripherals'
// memory addresses and their attribute lists), and every row in sight. It offers to add registers where it
// stands, stays in the left column and covers no other window.
TEST_P(DemoRegisterColumnsE2E, TheRegisterWindowShowsItsColumnsWholeAfterAddAll) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    chooseInMenu({"&View", "&Registers/Peripherals"});
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView offer = probe.readUntil(
        [](const ProbeView& view) { return view.button("Add Register", "Add all") != nullptr; },
        "the empty register window did not offer to add registers");
    ASSERT_NE(offer.window("Demo:registers.1"), nullptr);
    const ProbeRect offered = offer.window("Demo:registers.1")->rect;
    click(offer.button("Add Register", "Add all")->screen);
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil(
        [](const ProbeView& view) {
            return view.dialogs.empty() && view.rowsOf("Demo:registers.1").size() >= 5;
        },
        "Add all added no registers");
    // The columns are fitted to the rows in the program's own time once they are in.
    const ProbeView view = probe.readUntil(
        [](const ProbeView& now) {
            std::size_t whole = 0;
            for (const ProbeColumn& column : now.columns)
                if (column.window == "Demo:registers.1" && column.w >= column.wholeW && column.cut == 0 &&
                    column.shownW >= column.wholeW)
                    ++whole;
            return whole == 4;
        },
        "the register window's columns did not show whole");
    std::size_t columns = 0;
    for (const ProbeColumn& column : view.columns)
        if (column.window == "Demo:registers.1") {
            ++columns;
            EXPECT_GE(column.w, column.wholeW)
                << "column " << column.index << " is narrower than its widest text";
            EXPECT_EQ(column.cut, 0) << "column " << column.index << " shows texts cut";
            EXPECT_GE(column.shownW, column.wholeW) << "column " << column.index << " is cut by the window";
        }
    EXPECT_EQ(columns, 4u);
    expectRegistersInSight(view);
    const ProbeWindow* registers = view.window("Demo:registers.1");
    ASSERT_NE(registers, nullptr);
    EXPECT_EQ(registers->rect.x, offered.x) << "the window moved away from where it offered to add";
    for (const char* other : {"Demo:command.1", "Syslog", "Demo:status"}) {
        if (const ProbeWindow* window = view.window(other)) {
            EXPECT_FALSE(window->rect.intersects(registers->rect)) << "it covers " << other;
        }
    }
}

class DemoPlacementE2E : public DemoLayoutE2E {
protected:
    DemoPlacementE2E() : DemoLayoutE2E(1280, 800) {}

    // Every pair of shown windows that overlap, for a failure's message; empty when none does.
    static std::string overlapping(const ProbeView& view) {
        std::string pairs;
        std::vector<const ProbeWindow*> shown;
        for (const ProbeWindow& window : view.windows)
            if (window.kind == "mdi" && window.visible && !window.minimized)
                shown.push_back(&window);
        const auto text = [](const ProbeWindow& w) {
            return w.title + " (" + std::to_string(w.rect.x) + "," + std::to_string(w.rect.y) + " " +
                   std::to_string(w.rect.w) + "x" + std::to_string(w.rect.h) + ")";
        };
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i]->rect.intersects(shown[j]->rect))
                    pairs += text(*shown[i]) + " and " + text(*shown[j]) + "; ";
        return pairs;
    }
};

// With a new profile on a screen of 1280 x 800 pixels, the windows a user opens from the View menu each take
// their kind's place without covering another; after the main window narrows to 900 x 600 and widens again
// they stand apart as before instead of piled at the left.
TEST_F(DemoPlacementE2E, WindowsOpenedWithANewProfileCoverNoOtherAndComeApartAgainAfterANarrowing) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* item : {"&Source", "&Memory", "&Watch", "C&all stack"}) {
        chooseInMenu({"&View", item});
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil([](const ProbeView& view) { return view.menuItems.empty(); }, "the menu stayed open");
    }
    chooseInMenu({"&View", "&Registers/Peripherals"});
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView offer = probe.readUntil(
        [](const ProbeView& view) { return view.button("Add Register", "Add all") != nullptr; },
        "the empty register window did not offer to add registers");
    click(offer.button("Add Register", "Add all")->screen);
    ASSERT_FALSE(HasFatalFailure());
    ProbeView view = probe.readUntil(
        [](const ProbeView& now) {
            return now.dialogs.empty() && now.rowsOf("Demo:registers.1").size() >= 5;
        },
        "Add all added no registers");
    const auto titles = {"Demo:status",    "Demo:source.1",    "Demo:memory.1",  "Demo:watch.1",
                         "Demo:callstack", "Demo:registers.1", "Demo:command.1", "Syslog"};
    // The windows are placed in the program's own time once the registers are in.
    view = probe.readUntil(
        [&](const ProbeView& now) {
            return std::all_of(titles.begin(), titles.end(),
                               [&](const char* title) { return shows(now, title); }) &&
                   overlapping(now).empty();
        },
        "the windows did not come apart");
    for (const char* title : titles)
        EXPECT_TRUE(shows(view, title)) << title;
    EXPECT_EQ(overlapping(view), "");
    // Among them the register window shows its rows and columns whole.
    expectRegistersInSight(view);
    for (const ProbeColumn& column : view.columns) {
        if (column.window == "Demo:registers.1") {
            EXPECT_GE(column.shownW, column.wholeW) << "column " << column.index << " of the register window";
        }
    }

    // The main window narrowed and widened again as a user drags its edge.
    const std::string main = display.waitForWindow(
        {"--onlyvisible", "--pid", std::to_string(program->pid()), "--name", "Krestovan"});
    ASSERT_FALSE(main.empty()) << "the main window does not show";
    const ProbeRect area = view.area;
    // The window starts maximised; a double click on its title bar (the window manager's) gives it back
    // its own size, which the user then drags smaller.
    const auto doubleClickTitle = [&] {
        bool ok = false;
        display.xdotool({"mousemove", "--sync", "640", "6", "click", "--repeat", "2", "--delay", "80", "1"},
                        &ok);
        ASSERT_TRUE(ok);
    };
    doubleClickTitle();
    ASSERT_FALSE(HasFatalFailure());
    bool ok = false;
    display.xdotool({"windowsize", "--sync", main, "900", "600"}, &ok);
    ASSERT_TRUE(ok);
    probe.readUntil([&](const ProbeView& now) { return now.area.w < area.w - 200; },
                    "the main window did not narrow");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    display.xdotool({"windowsize", "--sync", main, "1280", "800"}, &ok);
    ASSERT_TRUE(ok);
    probe.readUntil([&](const ProbeView& now) { return now.area.w >= area.w - 30; },
                    "the main window did not widen");
    view = probe.readUntil([&](const ProbeView& now) { return overlapping(now).empty(); },
                           "the windows did not come apart again");
    EXPECT_EQ(overlapping(view), "") << "after the main window narrowed and widened again";
}

INSTANTIATE_TEST_SUITE_P(AtTheSizesUsersHave, DemoRegisterColumnsE2E,
                         ::testing::Values(ScreenSize{1600, 1000}, ScreenSize{1280, 800}),
                         [](const ::testing::TestParamInfo<ScreenSize>& size) {
                             return std::to_string(size.param.width) + "x" +
                                    std::to_string(size.param.height);
                         });

} // namespace
