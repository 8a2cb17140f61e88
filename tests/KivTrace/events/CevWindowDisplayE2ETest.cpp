// The demo's events window as a user works it: Krestovan on a virtual X display under a window manager,
// the demo stopped at its breakpoint, the events window open over the shipped Cortex description. EVT
// lines handed to the running program change the setup under the window, which shows what the engine
// holds (also after a run), so that Activate sends those values and no others; Suspend, the button and
// the command, takes the setup out of the emulator and the Activate button says so. What the window shows
// is read through the widget probe; what a command prints, from the session log.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "DemoSession.h"
#include "KrestovanWithProbe.h"
#include "WindowProbe.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* activateId = "1344";
constexpr const char* suspendId = "1491";

class CevWindowDisplayE2E : public KrestovanWithProbe {
protected:
    CevWindowDisplayE2E() : KrestovanWithProbe(Desktop::WindowManager) {}
    void SetUp() override {
        KrestovanWithProbe::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(fs::exists(bin / "demo" / "demo.elf"))
            << "the demo program is built where arm-none-eabi-gcc is installed";
    }

    // The events window's controls: the form's buttons by their ids, the description's edit box for the
    // hits (the one object edit box) and its combo box for the kind of access.
    struct Window {
        std::string title;
        ProbeControl activate, suspend, hits, access;
    };
    static bool find(const ProbeView& view, Window& found) {
        for (const ProbeControl& control : view.controls)
            if (control.name == activateId)
                found.title = control.window;
        if (found.title.empty())
            return false;
        int seen = 0;
        for (const ProbeControl& control : view.controls) {
            if (control.window != found.title)
                continue;
            const bool object = control.name.size() == 4 && control.name[0] == '3';
            if (control.name == activateId)
                found.activate = control, ++seen;
            else if (control.name == suspendId)
                found.suspend = control, ++seen;
            else if (object && control.className == "QLineEdit")
                found.hits = control, ++seen;
            else if (object && control.className == "QComboBox")
                found.access = control, ++seen;
        }
        return seen == 4;
    }
    // The window read until the condition holds of it; the last reading otherwise, the test failed.
    template <class Condition> Window readUntil(Condition condition, const std::string& what) {
        Window window;
        const bool held = eventually([&] {
            const ProbeView view = probe.read();
            window = Window{};
            return view.read && find(view, window) && condition(window);
        });
        EXPECT_TRUE(held) << what << "; it shows hits \"" << window.hits.text << "\", access \""
                          << window.access.text << "\", \"" << window.activate.text << "\""
                          << (window.suspend.enabled ? "" : ", no Suspend");
        return window;
    }

    // Types the text a key at a time, as slowly as a user, once the window holds the keyboard in a box of
    // the class.
    void typeInto(const std::string& window, const std::string& className, const std::string& text) {
        probe.readUntil(
            [&](const ProbeView& view) {
                return view.focusWindow == window && view.focusClass == className && view.focusActive;
            },
            window + " did not take the keyboard");
        bool ok = false;
        display.xdotool({"key", "--clearmodifiers", "ctrl+a"}, &ok);
        ASSERT_TRUE(ok);
        display.xdotool({"type", "--delay", "60", text}, &ok);
        ASSERT_TRUE(ok) << text;
    }
    void key(const std::string& name) {
        bool ok = false;
        display.xdotool({"key", "--clearmodifiers", name}, &ok);
        ASSERT_TRUE(ok) << name;
    }

    std::unique_ptr<RunningKrestovan> program;
};

TEST_F(CevWindowDisplayE2E, TheEventsWindowFollowsTheEngineAndSaysWhatSuspendDid) {
    program = startStoppedDemo(bin, run, dir.file("cache"), dir.file("errors"));
    ASSERT_TRUE(program);
    ASSERT_TRUE(send("WINOPEN Demo:CEVUI")) << log();
    Window window = readUntil([](const Window& w) { return w.hits.text == "1" && w.access.text == "any"; },
                              "the events window did not open with the description's defaults");
    ASSERT_FALSE(window.title.empty());

    // The user's click leaves the keyboard in the hits box, typing nothing, while commands change the
    // setup; then the program runs to its breakpoint again.
    click(window.hits.screen);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(answerTo("EVT Hits=7"), "");
    EXPECT_EQ(answerTo("EVT Access=read"), "");
    window = readUntil([](const Window& w) { return w.hits.text == "7" && w.access.text == "read"; },
                       "the window does not show the engine's values");
    ASSERT_TRUE(send("GO")) << log();
    ASSERT_TRUE(send("WTS 5s")) << log();
    window = readUntil([](const Window& w) { return w.hits.text == "7" && w.access.text == "read"; },
                       "after the stop the window does not show the engine's values");

    // Activate sends what the window shows, which is what the engine holds, also when the hits box had
    // the keyboard as the button was pressed; the button then reads "Reload".
    click(window.hits.screen);
    ASSERT_FALSE(HasFatalFailure());
    click(window.activate.screen);
    ASSERT_FALSE(HasFatalFailure());
    window = readUntil([](const Window& w) { return w.activate.text == "Reload" && w.suspend.enabled; },
                       "the activated setup does not read Reload");
    const std::string listing = answerTo("EVT LIST");
    EXPECT_NE(listing.find("evt Access=read\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("evt Hits=7 ; 0x7\n"), std::string::npos) << listing;

    // Suspend takes the setup out: Activate again, Suspend no longer offered.
    click(window.suspend.screen);
    ASSERT_FALSE(HasFatalFailure());
    window = readUntil([](const Window& w) { return w.activate.text == "Activate" && !w.suspend.enabled; },
                       "the suspended setup does not say so");
    // The tick that follows keeps saying it.
    ASSERT_TRUE(send("WTS 1s")) << log();
    window = readUntil([](const Window& w) { return w.activate.text == "Activate" && !w.suspend.enabled; },
                       "the suspended setup went back to Reload");

    // The commands do the same, and the window follows them.
    EXPECT_EQ(answerTo("EVT ACTIVATE"), "");
    readUntil([](const Window& w) { return w.activate.text == "Reload" && w.suspend.enabled; },
              "EVT ACTIVATE does not show as Reload");
    EXPECT_EQ(answerTo("EVT SUSPEND"), "");
    readUntil([](const Window& w) { return w.activate.text == "Activate" && !w.suspend.enabled; },
              "EVT SUSPEND does not show as suspended");

    // A delete of an object without links says so and is no failure; one with links takes them away.
    EXPECT_EQ(answerTo("ONERROR CLEAR"), "");
    EXPECT_EQ(answerTo("EVT DELETE Hits"), "Object Hits cannot be deleted\n");
    EXPECT_EQ(answerTo("ECHO error=[$$cmderror]"), "error=[0]\n");
    EXPECT_EQ(answerTo("EVT Stop = Counted"), "");
    EXPECT_NE(answerTo("EVT LIST").find("evt Stop=Counted\n"), std::string::npos);
    EXPECT_EQ(answerTo("EVT DELETE Stop"), "");
    EXPECT_EQ(answerTo("EVT LIST").find("evt Stop="), std::string::npos);
}

// "on" typed into the hits box is the 1 an EVT line reads it as: the window activates it and lists it.
// Code1's match dialog refuses an Add whose From does not read and leaves To empty as it was typed, so
// that the corrected From alone is the next item; OK hands it to the setup.
TEST_F(CevWindowDisplayE2E, TheHitsBoxTakesOnAndARefusedMatchItemLeavesToAsTyped) {
    program = startStoppedDemo(bin, run, dir.file("cache"), dir.file("errors"));
    ASSERT_TRUE(program);
    ASSERT_TRUE(send("WINOPEN Demo:CEVUI")) << log();
    Window window = readUntil([](const Window& w) { return w.hits.text == "1"; },
                              "the events window did not open with the description's defaults");
    ASSERT_FALSE(window.title.empty());

    click(window.hits.screen);
    ASSERT_FALSE(HasFatalFailure());
    typeInto(window.title, "QLineEdit", "on");
    ASSERT_FALSE(HasFatalFailure());
    key("Tab");
    click(window.activate.screen);
    ASSERT_FALSE(HasFatalFailure());
    window = readUntil([](const Window& w) { return w.hits.text == "on" && w.activate.text == "Reload"; },
                       "the hits box's \"on\" was not activated");
    // A box that refused the hits would hold the program up for every step after it.
    ASSERT_TRUE(probe.read().dialogs.empty()) << "a box refused the hits";
    EXPECT_NE(answerTo("EVT LIST").find("evt Hits=on ; 0x1\n"), std::string::npos);
    EXPECT_EQ(answerTo("EVT ACTIVATE"), "");

    // Code1's button opens its match dialog.
    const ProbeView shown = probe.read();
    const ProbeControl* code1 = shown.button(window.title, "Code1");
    ASSERT_NE(code1, nullptr) << "no Code1 button";
    click(code1->screen);
    ASSERT_FALSE(HasFatalFailure());
    const auto dialogOpen = [](const ProbeView& view, const std::string& title) {
        return std::any_of(view.dialogs.begin(), view.dialogs.end(),
                           [&](const ProbeDialog& dialog) { return dialog.title == title; });
    };
    // The dialog's From and To boxes and its buttons, once they show.
    const auto complete = [](const ProbeView& view) {
        return view.control("Code1", "id1435") != nullptr && view.control("Code1", "id1229") != nullptr &&
               view.button("Code1", "Add") != nullptr && view.button("Code1", "OK") != nullptr;
    };
    ProbeView dialog =
        probe.readUntil([&](const ProbeView& view) { return dialogOpen(view, "Code1") && complete(view); },
                        "Code1's match dialog did not open");
    click(dialog.control("Code1", "id1435")->screen);
    ASSERT_FALSE(HasFatalFailure());
    typeInto("Code1", "QLineEdit", "nosuch");
    ASSERT_FALSE(HasFatalFailure());
    click(dialog.button("Code1", "Add")->screen);
    ASSERT_FALSE(HasFatalFailure());
    // The refusal's box, answered with the key that takes its button.
    std::string refusal;
    probe.readUntil(
        [&](const ProbeView& view) {
            for (const ProbeDialog& each : view.dialogs)
                if (each.title != "Code1")
                    refusal = each.title;
            return !refusal.empty() && view.focusWindow == refusal && view.focusActive;
        },
        "the refused item's box did not take the keyboard");
    key("Return");
    dialog = probe.readUntil(
        [&](const ProbeView& view) {
            return view.dialogs.size() == 1 && dialogOpen(view, "Code1") && complete(view);
        },
        "the refused item's box stayed");
    EXPECT_EQ(dialog.control("Code1", "id1435")->text, "nosuch");
    EXPECT_EQ(dialog.control("Code1", "id1229")->text, "") << "To is as it was typed";

    click(dialog.control("Code1", "id1435")->screen);
    ASSERT_FALSE(HasFatalFailure());
    typeInto("Code1", "QLineEdit", "0x100");
    ASSERT_FALSE(HasFatalFailure());
    click(dialog.button("Code1", "Add")->screen);
    ASSERT_FALSE(HasFatalFailure());
    dialog = probe.readUntil(
        [&](const ProbeView& view) {
            const std::vector<ProbeRow> rows = view.rowsOf("Code1");
            // The item's text, then its number after a tab.
            return complete(view) && rows.size() == 1 && !rows.front().columns.empty() &&
                   rows.front().columns.front().starts_with("0x100") &&
                   rows.front().columns.front().ends_with("; 0x100");
        },
        "the corrected item was not added");
    EXPECT_TRUE(dialog.dialogs.size() == 1) << "the corrected item was refused";
    click(dialog.button("Code1", "OK")->screen);
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([&](const ProbeView& view) { return !dialogOpen(view, "Code1"); },
                    "the match dialog did not close");
    const std::string listing = answerTo("EVT LIST");
    // The dialog hands over values and ranges alike as ranges.
    EXPECT_NE(listing.find("evt Code1 = 0x100 to 0x100 ; 0x100 to 0x100\n"), std::string::npos) << listing;
}

} // namespace
