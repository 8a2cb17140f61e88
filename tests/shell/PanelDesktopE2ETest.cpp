// An instrument panel worked as a user works it on a desktop: Krestovan on a virtual X display under a
// real window manager (openbox), the mouse moved and clicked and the keys typed at a user's pace. A
// control put on the panel from its menu shows the tracker's cursors once selected, grows from a handle
// and is not dragged off the panel; its configuration's Font... button gives it another font and text
// colour, which the screen shows and the saved panel file keeps. What the program shows is read through
// the widget probe and from the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "DemoOnDesktop.h"
#include "Nyxel/PanelFile.h"

namespace {

namespace fs = std::filesystem;

class PanelDesktopE2E : public DemoOnDesktop {
protected:
    // Moves the pointer there as a user does, and waits until the program sees it there.
    ProbeView pointAt(int x, int y) {
        // Waiting for a move to where the pointer already is would wait for nothing to happen.
        if (x != pointerX_ || y != pointerY_) {
            bool ok = false;
            display.xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}, &ok);
            EXPECT_TRUE(ok);
            pointerX_ = x, pointerY_ = y;
        }
        // A user's hand rests a moment before it goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return probe.readUntil(
            [&](const ProbeView& view) {
                const ProbeRect& r = view.pointer.screen;
                return !view.pointer.className.empty() && x >= r.x && x < r.x + r.w && y >= r.y &&
                       y < r.y + r.h;
            },
            "the program does not see the pointer at " + std::to_string(x) + ", " + std::to_string(y));
    }

    // The control under the pointer at the point, waited for.
    ProbeRect controlAt(int x, int y) {
        const ProbeView view = pointAt(x, y);
        EXPECT_EQ(view.pointer.className, "IPControl") << "at " << x << ", " << y;
        return view.pointer.screen;
    }

    // The cursor the control shows at the point.
    int cursorAt(int x, int y) { return pointAt(x, y).pointer.cursor; }

    // A click of the button where the pointer is.
    void clickHere(int button = 1) {
        bool ok = false;
        display.xdotool({"click", std::to_string(button)}, &ok);
        ASSERT_TRUE(ok);
    }

    // Points at the point and clicks there.
    void clickAt(int x, int y, int button = 1) {
        pointAt(x, y);
        clickHere(button);
    }
    void clickOn(const ProbeRect& where) { clickAt(where.centreX(), where.centreY()); }

    // Chooses the item of the open menu.
    void choose(const std::string& item) {
        clickMenuItem(item);
        pointerX_ = pointerY_ = -1; // moved there by the menu's click
    }

    // Presses the left button at the point, moves the pointer by (dx, dy) in steps a hand makes, as far as
    // the screen goes, and lets go.
    void dragBy(int x, int y, int dx, int dy) {
        bool ok = false;
        pointAt(x, y);
        display.xdotool({"mousedown", "1"}, &ok);
        ASSERT_TRUE(ok);
        constexpr int steps = 8;
        int atX = x, atY = y;
        for (int i = 1; i <= steps; ++i) {
            const int toX = std::clamp(x + dx * i / steps, 0, VirtualDisplay::width - 1);
            const int toY = std::clamp(y + dy * i / steps, 0, VirtualDisplay::height - 1);
            // A move that would not move the pointer is no move a hand makes.
            if (toX == atX && toY == atY)
                continue;
            display.xdotool({"mousemove", "--sync", std::to_string(toX), std::to_string(toY)}, &ok);
            ASSERT_TRUE(ok);
            atX = toX, atY = toY;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        display.xdotool({"mouseup", "1"}, &ok);
        ASSERT_TRUE(ok);
        pointerX_ = atX, pointerY_ = atY;
    }

    // The dialog of the title, once it shows.
    ProbeView dialogShown(const std::string& title) {
        return probe.readUntil(
            [&](const ProbeView& view) {
                return std::any_of(view.dialogs.begin(), view.dialogs.end(),
                                   [&](const ProbeDialog& each) { return each.title == title; });
            },
            "no dialog " + title + " showed");
    }

    void type(const std::string& text) {
        bool ok = false;
        display.xdotool({"type", "--delay", "60", text}, &ok);
        ASSERT_TRUE(ok);
    }

    void key(const std::string& name) {
        bool ok = false;
        display.xdotool({"key", "--clearmodifiers", name}, &ok);
        ASSERT_TRUE(ok);
    }

private:
    int pointerX_ = -1, pointerY_ = -1;
};

// Qt's cursor shapes by the numbers the probe reports.
constexpr int arrowCursor = 0, sideCursor = 6, cornerCursor = 8, moveCursor = 9;

TEST_F(PanelDesktopE2E, TheTrackerAndTheFontButtonOfAControl) {
    startStoppedDemo();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(send("WINOPEN PANEL")) << log();
    ProbeView view = probe.readUntil(
        [](const ProbeView& now) {
            return std::any_of(now.views.begin(), now.views.end(),
                               [](const ProbeContent& each) { return each.title.rfind("Panel", 0) == 0; });
        },
        "the panel does not show");
    const ProbeContent panel =
        *std::find_if(view.views.begin(), view.views.end(),
                      [](const ProbeContent& each) { return each.title.rfind("Panel", 0) == 0; });
    ASSERT_GT(panel.rect.w, 300);
    ASSERT_GT(panel.rect.h, 200);

    // A plot from the panel's menu, where the menu was opened.
    const int x0 = panel.rect.x + 40, y0 = panel.rect.y + 40;
    clickAt(x0, y0, 3);
    ASSERT_FALSE(HasFatalFailure());
    choose("Plot");
    ASSERT_FALSE(HasFatalFailure());
    ProbeRect control = controlAt(x0 + 10, y0 + 10);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cursorAt(control.centreX(), control.centreY()), arrowCursor) << "not selected yet";

    // Selected, it shows the cursor of the tracker's part under the pointer.
    clickOn(control);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(cursorAt(control.centreX() + 1, control.centreY()), moveCursor);
    EXPECT_EQ(cursorAt(control.x + control.w - 2, control.y + control.h - 2), cornerCursor);
    EXPECT_EQ(cursorAt(control.x + control.w - 2, control.y + control.h / 2), sideCursor);

    // Its bottom-right handle makes it larger.
    dragBy(control.x + control.w - 2, control.y + control.h - 2, 96, 64);
    ASSERT_FALSE(HasFatalFailure());
    ProbeRect grown = controlAt(control.x + 8, control.y + 8);
    EXPECT_EQ(grown.x, control.x);
    EXPECT_EQ(grown.y, control.y);
    EXPECT_GE(grown.w, control.w + 88);
    EXPECT_GE(grown.h, control.h + 56);

    // Dragged towards the screen's corner, it stops at the panel's right and bottom edges.
    dragBy(grown.centreX(), grown.centreY(), 2000, 2000);
    ASSERT_FALSE(HasFatalFailure());
    const int endX = panel.rect.x + panel.rect.w, endY = panel.rect.y + panel.rect.h;
    const ProbeRect moved = controlAt(endX - grown.w / 2, endY - grown.h / 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(moved.w, grown.w);
    EXPECT_LE(moved.x + moved.w, endX);
    EXPECT_LE(moved.y + moved.h, endY);
    EXPECT_GT(moved.x + moved.w, endX - 32) << "it went as far as the grid lets it";
    EXPECT_GT(moved.y + moved.h, endY - 32);

    // The plot draws in its own red and its caption in black: nothing on it is fuchsia yet.
    const auto fuchsiaOn = [&](const ProbeRect& r) {
        const VirtualDisplay::Picture screen = display.grab(dir.file("screen.rgb"));
        EXPECT_FALSE(screen.rgb.empty());
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                if (screen.at(x, y, 255, 0, 255))
                    return true;
        return false;
    };
    EXPECT_FALSE(fuchsiaOn(moved));

    // Its configuration's Font... button: DejaVu Serif of 16 points, in fuchsia.
    clickAt(moved.centreX() + 1, moved.centreY(), 3);
    ASSERT_FALSE(HasFatalFailure());
    view = dialogShown("Control configuration");
    const ProbeControl* fontButton = view.button("Control configuration", "Font...");
    ASSERT_NE(fontButton, nullptr);
    clickOn(fontButton->screen);
    ASSERT_FALSE(HasFatalFailure());
    view = dialogShown("Font");
    std::vector<ProbeControl> edits;
    const ProbeControl* colours = nullptr;
    for (const ProbeControl& each : view.controls)
        if (each.window == "Font" && each.className == "QLineEdit")
            edits.push_back(each);
        else if (each.window == "Font" && each.name == "color")
            colours = &each;
    // The chooser's family, style and size boxes stand in its top row, from the left; its sample below.
    ASSERT_FALSE(edits.empty());
    const int top =
        std::min_element(edits.begin(), edits.end(), [](const ProbeControl& a, const ProbeControl& b) {
            return a.screen.y < b.screen.y;
        })->screen.y;
    edits.erase(std::remove_if(edits.begin(), edits.end(),
                               [top](const ProbeControl& each) { return each.screen.y > top + 4; }),
                edits.end());
    ASSERT_EQ(edits.size(), 3u);
    std::sort(edits.begin(), edits.end(),
              [](const ProbeControl& a, const ProbeControl& b) { return a.screen.x < b.screen.x; });
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->text, "Black") << "the colour box shows the control's black text";
    const ProbeRect colourBox = colours->screen;
    clickOn(edits[0].screen);
    ASSERT_FALSE(HasFatalFailure());
    key("ctrl+a");
    type("DejaVu Serif");
    clickOn(edits[2].screen);
    ASSERT_FALSE(HasFatalFailure());
    key("ctrl+a");
    type("16");
    key("Tab");
    clickOn(colourBox);
    ASSERT_FALSE(HasFatalFailure());
    // The open list takes the colour's name as typed, and Return chooses it; keys typed before it opened
    // would go to the box.
    probe.readUntil([](const ProbeView& now) { return now.focusClass.find("ListView") != std::string::npos; },
                    "the colour box's list did not open");
    type("Fuchsia");
    key("Return");
    view = probe.readUntil(
        [&](const ProbeView& now) {
            return std::any_of(now.controls.begin(), now.controls.end(), [](const ProbeControl& each) {
                return each.window == "Font" && each.name == "color" && each.text == "Fuchsia";
            });
        },
        "the colour box does not show Fuchsia");
    ASSERT_NE(view.button("Font", "OK"), nullptr);
    clickOn(view.button("Font", "OK")->screen);
    ASSERT_FALSE(HasFatalFailure());
    view = probe.readUntil(
        [](const ProbeView& now) {
            return std::none_of(now.dialogs.begin(), now.dialogs.end(),
                                [](const ProbeDialog& each) { return each.title == "Font"; });
        },
        "the font dialog did not close");
    clickOn(view.button("Control configuration", "OK")->screen);
    ASSERT_FALSE(HasFatalFailure());
    probe.readUntil([](const ProbeView& now) { return now.dialogs.empty(); },
                    "the configuration stayed open");

    // The caption is drawn in it.
    EXPECT_TRUE(eventually([&] { return fuchsiaOn(moved); })) << "no fuchsia on the control";

    // Saved from the panel's menu, the file keeps the face, the size and the colour.
    const fs::path saved = run / "font.pnl";
    const int freeX = panel.rect.x + 12, freeY = panel.rect.y + panel.rect.h - 12;
    clickAt(freeX, freeY, 3);
    ASSERT_FALSE(HasFatalFailure());
    choose("Save panel as...");
    ASSERT_FALSE(HasFatalFailure());
    dialogShown("Save Nyxel panel");
    probe.readUntil([](const ProbeView& now) { return now.focusClass == "QLineEdit" && now.focusActive; },
                    "the file box did not take the keyboard");
    key("ctrl+a");
    type(saved.string());
    key("Return");
    ASSERT_TRUE(eventually([&] { return fs::exists(saved) && fs::file_size(saved) > 0; })) << "not saved";
    std::ifstream in(saved, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const PanelFile file = readPanelFile(bytes.data(), bytes.size(), {8, 8});
    ASSERT_EQ(file.controls.size(), 1u);
    const IPControlModel& stored = *file.controls.front();
    EXPECT_EQ(stored.font.faceName, "DejaVu Serif");
    EXPECT_LT(stored.font.height, -10) << "16 points are more than the 10 pixels the plot had";
    EXPECT_EQ(stored.textColor, 0xFF00FFu);
    EXPECT_EQ(stored.rect.right - stored.rect.left, moved.w);
}

} // namespace
