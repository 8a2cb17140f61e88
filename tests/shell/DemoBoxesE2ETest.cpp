// The stopped demo's boxes, menus and keys as a user meets them on a desktop under a real window manager
// (openbox), at a user's pace: captions the title bar shows whole, boxes that say why they refuse, menus
// that offer only what acts, the Command button, an unbound Alt key, the prompts of the View menu's
// sub-menus and of a button the pointer leaves, and the register-definition editor's Cancel on a small
// screen. What the program shows is read through the widget probe, what it says from the session log.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DemoOnDesktop.h"

namespace {

// The room a title bar of the window manager takes besides its caption: the window's icon and its three
// buttons, with the gaps between them.
constexpr int titleBarFurniture = 100;

class DemoBoxesE2E : public DemoOnDesktop {
protected:
    explicit DemoBoxesE2E(int width = 1600, int height = 1000) : DemoOnDesktop(width, height) {}

    // The dialog of the title, once it shows.
    ProbeDialog dialogTitled(const std::string& title) {
        ProbeDialog found;
        probe.readUntil(
            [&](const ProbeView& view) {
                for (const ProbeDialog& dialog : view.dialogs)
                    if (dialog.title == title) {
                        found = dialog;
                        return true;
                    }
                return false;
            },
            "no dialog \"" + title + "\" showed");
        return found;
    }
    // Its caption shows whole: the dialog is wider than the caption's letters and the title bar's buttons.
    void expectWholeCaption(const std::string& title) {
        const ProbeDialog dialog = dialogTitled(title);
        EXPECT_GT(dialog.captionW, 0) << title;
        EXPECT_GE(dialog.rect.w, dialog.captionW + titleBarFurniture)
            << "\"" << title << "\" is cut in a title bar " << dialog.rect.w << " pixels wide";
    }
    // The push button of the dialog whose text, without its mnemonic mark, is the text.
    static const ProbeControl* buttonIn(const ProbeView& view, const std::string& title,
                                        const std::string& text) {
        for (const ProbeControl& each : view.controls) {
            std::string shown = each.text;
            std::erase(shown, '&');
            if (each.window == title && each.className == "QPushButton" && shown == text)
                return &each;
        }
        return nullptr;
    }
    // Closes the dialog with its button and waits until it has gone.
    void pressInDialog(const std::string& title, const std::string& button) {
        const ProbeView view =
            probe.readUntil([&](const ProbeView& now) { return buttonIn(now, title, button) != nullptr; },
                            "\"" + title + "\" has no " + button);
        click(buttonIn(view, title, button)->screen);
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil(
            [&](const ProbeView& now) {
                return std::none_of(now.dialogs.begin(), now.dialogs.end(),
                                    [&](const ProbeDialog& dialog) { return dialog.title == title; });
            },
            "\"" + title + "\" stayed after " + button);
    }
    void key(const std::string& name) {
        bool ok = false;
        display.xdotool({"key", name}, &ok);
        ASSERT_TRUE(ok) << name;
    }

    // The items of the open context menu whose text begins with the prefix.
    std::vector<ProbeMenuItem> openItems(const std::string& prefix) {
        std::vector<ProbeMenuItem> items;
        probe.readUntil(
            [&](const ProbeView& view) {
                items.clear();
                for (const ProbeMenuItem& item : view.menuItems)
                    if (item.text.rfind(prefix, 0) == 0)
                        items.push_back(item);
                return !items.empty();
            },
            "no item " + prefix + " in the open menu");
        return items;
    }
    // A click beside the open menus closes them all, as it does for a user; the status bar's left end,
    // where a click does nothing else.
    void closeMenu() {
        const ProbeView view = probe.read();
        click(ProbeRect{view.area.x + 4, view.area.y + view.area.h + 6, 4, 4});
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil([](const ProbeView& now) { return now.menuItems.empty(); }, "the menu stayed open");
    }

    // Opens the register window and adds every register to it with Add all of the box a new window offers;
    // with the window open already, through its context menu's Add ...
    void fillRegisterWindow(bool open = false) {
        if (open) {
            rightClickInto("Demo:registers.1");
            ASSERT_FALSE(HasFatalFailure());
            clickMenuItem("Add ...");
            ASSERT_FALSE(HasFatalFailure());
            pressInDialog("Add Register", "Add all");
        } else {
            ASSERT_TRUE(send("WINOPEN Demo:REGISTERS")) << log();
            answerAddRegisterOffer("Add all");
        }
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil([](const ProbeView& view) { return view.rowsOf("Demo:registers.1").size() >= 5; },
                        "Add all added no registers");
    }
};

// The caption of each box a user opens on the demo shows whole: View → Toolbar Configuration, the watch
// window's Add, the register window's Delete all; the system configuration window is called so.
TEST_F(DemoBoxesE2E, CaptionsShowWhole) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    chooseInMenu({"&View", "Tool&bar Configuration"});
    ASSERT_FALSE(HasFatalFailure());
    expectWholeCaption("Toolbar configuration");
    pressInDialog("Toolbar configuration", "Cancel");
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(send("WINOPEN Demo:watch")) << log();
    rightClickInto("Demo:watch.1");
    ASSERT_FALSE(HasFatalFailure());
    clickMenuItem("&Add");
    ASSERT_FALSE(HasFatalFailure());
    expectWholeCaption("Enter expression:");
    pressInDialog("Enter expression:", "Cancel");
    ASSERT_FALSE(HasFatalFailure());

    fillRegisterWindow();
    ASSERT_FALSE(HasFatalFailure());
    rightClickInto("Demo:registers.1");
    ASSERT_FALSE(HasFatalFailure());
    clickMenuItem("Delete all");
    ASSERT_FALSE(HasFatalFailure());
    expectWholeCaption("About to delete all registers from this window!");
    pressInDialog("About to delete all registers from this window!", "Cancel");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(probe.read().rowsOf("Demo:registers.1").size(), 5u) << "Cancel deleted the registers";

    chooseInMenu({"&View", "System Configuration"});
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([](const ProbeView& view) { return shows(view, "System Configuration"); },
                    "the system configuration window is not called System Configuration");
}

// The command window's Configuration refuses a buffer of 0 or 10 lines with the range it takes, and keeps
// the box open for the next try; Cancel leaves it.
TEST_F(DemoBoxesE2E, TheShellConfigurationSaysWhyItRefuses) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string typed : {"0", "10"}) {
        SCOPED_TRACE(typed);
        rightClickInto("Demo:command.1");
        ASSERT_FALSE(HasFatalFailure());
        clickMenuItem("Configuration...");
        ASSERT_FALSE(HasFatalFailure());
        const ProbeView shown = probe.readUntil(
            [](const ProbeView& view) { return view.control("Shell configuration", "1308") != nullptr; },
            "the shell configuration did not open");
        click(shown.control("Shell configuration", "1308")->screen);
        ASSERT_FALSE(HasFatalFailure());
        key("ctrl+a");
        ASSERT_FALSE(HasFatalFailure());
        bool ok = false;
        display.xdotool({"type", "--delay", "80", typed}, &ok);
        ASSERT_TRUE(ok);
        key("Return");
        ASSERT_FALSE(HasFatalFailure());
        const ProbeView refused = probe.readUntil(
            [](const ProbeView& view) {
                return std::any_of(view.controls.begin(), view.controls.end(), [](const ProbeControl& each) {
                    return each.className == "QLabel" &&
                           each.text == "Please enter an integer between 50 and 30000.";
                });
            },
            "OK refused the buffer length without a word");
        (void)refused;
        key("Return");
        ASSERT_FALSE(HasFatalFailure());
        probe.readUntil(
            [](const ProbeView& view) { return buttonIn(view, "Shell configuration", "OK") != nullptr; },
            "the box closed on a value it refused");
        pressInDialog("Shell configuration", "Cancel");
        ASSERT_FALSE(HasFatalFailure());
    }
}

// The register and watch windows offer what acts on a row only while they have one; the Command button
// pressed while the command window is active brings no second command window.
TEST_F(DemoBoxesE2E, MenusAndButtonsOfferOnlyWhatActs) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string window : {"Demo:REGISTERS", "Demo:WATCH"}) {
        SCOPED_TRACE(window);
        ASSERT_TRUE(send("WINOPEN " + window)) << log();
        if (window == "Demo:REGISTERS") {
            ASSERT_NO_FATAL_FAILURE(answerAddRegisterOffer("Cancel"));
        }
        rightClickInto(window == "Demo:WATCH" ? "Demo:watch.1" : "Demo:registers.1");
        ASSERT_FALSE(HasFatalFailure());
        for (const char* prefix : {"Increment", "Decrement", "&Edit", "&Read", "Delete all"})
            for (const ProbeMenuItem& item : openItems(prefix))
                EXPECT_FALSE(item.enabled) << item.text << " is offered in an empty window";
        closeMenu();
        ASSERT_FALSE(HasFatalFailure());
    }
    fillRegisterWindow(true);
    ASSERT_FALSE(HasFatalFailure());
    rightClickInto("Demo:registers.1");
    ASSERT_FALSE(HasFatalFailure());
    for (const char* prefix : {"Increment", "Decrement"})
        for (const ProbeMenuItem& item : openItems(prefix))
            EXPECT_TRUE(item.enabled) << item.text << " is not offered with registers in the window";
    closeMenu();
    ASSERT_FALSE(HasFatalFailure());

    clickIntoCommandWindow();
    ASSERT_FALSE(HasFatalFailure());
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        const ProbeView view = probe.read();
        const auto button = std::find_if(view.tools.begin(), view.tools.end(), [](const ProbeTool& tool) {
            return tool.label == "Command" && tool.shown && tool.enabled;
        });
        ASSERT_NE(button, view.tools.end()) << "no Command button on the tool bars";
        click(button->rect);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(send("WINORDER")) << log();
        EXPECT_EQ(lastAnswer("WINORDER").find("Demo:command.2"), std::string::npos) << lastAnswer("WINORDER");
    }
}

// An Alt key that no set binds types nothing into the command line: the next line typed runs as typed.
TEST_F(DemoBoxesE2E, AnUnboundAltKeyTypesNothingIntoTheCommandLine) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    clickIntoCommandWindow();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* pressed : {"alt+x", "alt+q", "alt+3"}) {
        key(pressed);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(typeLine("DB 0 L 4")) << "the line did not run as typed:\n" << log();
    EXPECT_EQ(lastAnswer("DB 0 L 4").rfind("0x00000000  ", 0), 0u) << log();
}

// The View menu's Save view and Restore view say what they do in the status bar; a tool button's prompt
// goes when the pointer leaves the button.
TEST_F(DemoBoxesE2E, PromptsComeAndGoWithThePointer) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView bar = probe.read();
    const auto view = std::find_if(bar.menus.begin(), bar.menus.end(),
                                   [](const ProbeMenuItem& each) { return each.text == "&View"; });
    ASSERT_NE(view, bar.menus.end());
    click(view->rect);
    ASSERT_FALSE(HasFatalFailure());
    const std::pair<const char*, const char*> subMenus[] = {
        {"Save view", "Save the window layout as one of four views"},
        {"Restore view", "Restore a window layout saved as a view"}};
    for (const auto& [item, prompt] : subMenus) {
        SCOPED_TRACE(item);
        const ProbeMenuItem shown = openItems(item).front();
        bool ok = false;
        display.xdotool({"mousemove", "--sync", std::to_string(shown.rect.centreX()),
                         std::to_string(shown.rect.centreY())},
                        &ok);
        ASSERT_TRUE(ok);
        probe.readUntil([&](const ProbeView& now) { return now.statusMessage == prompt; },
                        std::string("no prompt for ") + item);
    }
    closeMenu();
    ASSERT_FALSE(HasFatalFailure());

    const ProbeView now = probe.read();
    const auto memory = std::find_if(now.tools.begin(), now.tools.end(), [](const ProbeTool& tool) {
        return tool.label == "Memory" && tool.shown;
    });
    ASSERT_NE(memory, now.tools.end());
    bool ok = false;
    display.xdotool({"mousemove", "--sync", std::to_string(memory->rect.centreX()),
                     std::to_string(memory->rect.centreY())},
                    &ok);
    ASSERT_TRUE(ok);
    probe.readUntil([](const ProbeView& shown) { return shown.statusMessage == "Memory window"; },
                    "the Memory button shows no prompt");
    // The middle of the window area, where no window stands on the stopped demo.
    display.xdotool({"mousemove", "--sync", std::to_string(now.area.centreX()),
                     std::to_string(now.area.y + now.area.h - 40)},
                    &ok);
    ASSERT_TRUE(ok);
    probe.readUntil([](const ProbeView& shown) { return shown.statusMessage.empty(); },
                    "the prompt stayed after the pointer left the button");
}

class DemoBoxesSmallScreenE2E : public DemoBoxesE2E {
protected:
    DemoBoxesSmallScreenE2E() : DemoBoxesE2E(1280, 800) {}
};

// On a screen of 1280 x 800 the register-definition editor shows whole with its Cancel, which leaves the
// register as it was.
TEST_F(DemoBoxesSmallScreenE2E, TheRegisterDefinitionEditorHasACancel) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    fillRegisterWindow();
    ASSERT_FALSE(HasFatalFailure());
    rightClickInto("Demo:registers.1");
    ASSERT_FALSE(HasFatalFailure());
    clickMenuItem("Edit register definition");
    ASSERT_FALSE(HasFatalFailure());
    const ProbeView shown = probe.readUntil(
        [](const ProbeView& view) { return buttonIn(view, "Edit register definition", "Cancel") != nullptr; },
        "the editor has no Cancel");
    const ProbeControl* cancel = buttonIn(shown, "Edit register definition", "Cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_GT(cancel->shownH, 0) << "Cancel is hidden";
    EXPECT_LE(cancel->screen.y + cancel->screen.h, 800) << "Cancel lies below the screen";
    const std::size_t rows = shown.rowsOf("Demo:registers.1").size();
    pressInDialog("Edit register definition", "Cancel");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(probe.read().rowsOf("Demo:registers.1").size(), rows);
}

} // namespace
