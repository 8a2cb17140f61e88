#pragma once
// What a running Krestovan shows, as the widget probe (tests/support/WidgetProbe) writes it when asked: the
// window area, the windows in it with their least sizes, the parts of their controls that show, the rows
// of their views, the tool bars and their buttons, open menus and other top-level windows, and the widget
// under the pointer. The test loads the probe into the program through Qt's own plug-in loading
// (environment()), so the program runs unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DemoMacroRun.h"
#include "RunningKrestovan.h"

struct ProbeRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool intersects(const ProbeRect& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    int centreX() const { return x + w / 2; }
    int centreY() const { return y + h / 2; }
};

struct ProbeWindow {
    std::string kind; // "mdi" or "panel"
    std::string title;
    ProbeRect rect; // in the window area's coordinates
    int leastW = 0, leastH = 0;
    bool visible = false, minimized = false, maximized = false;
};

struct ProbeControl {
    std::string window, className, name, text;
    int w = 0, h = 0, shownW = 0, shownH = 0;
    bool enabled = false;
    ProbeRect screen;
    int digitW = 0; // the width of "8" in the control's font
};

struct ProbeText {
    std::string window;
    int lineHeight = 0, charWidth = 0, viewportW = 0, viewportH = 0, hScrollMax = 0;
    std::string content; // what the view shows, its line ends made blanks
};

// A top-level row of a tree or list view in a window, the text of each column.
struct ProbeRow {
    std::string window;
    int index = 0;
    std::vector<std::string> columns;
};

// A column of a list, tree or table view in a window: where its heading starts in the view's viewport, its
// width, how much of it the viewport shows and the width its widest text and heading ask for (from the
// rows in sight, as the view measures them); the width the widest text of all its rows asks for; and how
// many of its texts a list that shortens them itself shows cut.
struct ProbeColumn {
    std::string window;
    int index = 0, x = 0, w = 0, shownW = 0, neededW = 0, wholeW = 0, cut = 0;
};

// How many of the top-level rows of a list or tree view lie whole in its sight, of how many.
struct ProbeInSight {
    std::string window;
    int whole = 0, rows = 0;
};

// A widget that paints itself beside its own scroll bar: where the bar begins, and the right end of what
// the widget paints, in its own coordinates.
struct ProbeInk {
    std::string window, className;
    int room = 0, right = 0;
};

struct ProbeToolBar {
    std::string name, title;
    bool visible = false;
    ProbeRect rect;
    bool extension = false;
};

struct ProbeTool {
    std::string bar, text;
    bool enabled = false, shown = false;
    ProbeRect rect;         // on the screen
    std::string label, tip; // what the button shows, and its tool tip
};

// A tool tip that shows: its text (rich text as the tip has it) and where, on the screen.
struct ProbeTip {
    std::string text;
    ProbeRect rect;
};

struct ProbeMenuItem {
    std::string menu, text;
    bool enabled = false;
    ProbeRect rect;
};

struct ProbeDialog {
    std::string className, title;
    ProbeRect rect;
    int captionW = 0; // the caption's width in bold letters
};

// An MDI window's view (the widget inside its frame), on the screen.
struct ProbeContent {
    std::string title;
    ProbeRect rect;
};

// The widget under the pointer: its class, the cursor it shows there (a Qt::CursorShape) and where it
// stands on the screen.
struct ProbePointer {
    std::string className;
    int cursor = -1;
    ProbeRect screen;
};

struct ProbeView {
    bool read = false;
    ProbeRect area;                   // on the screen
    std::vector<ProbeWindow> windows; // from the bottom of the stacking order up; panels first
    std::vector<ProbeControl> controls;
    std::vector<ProbeText> texts;
    std::vector<ProbeRow> rows;
    std::vector<ProbeColumn> columns;
    std::vector<ProbeInSight> inSight;
    std::vector<ProbeInk> inks;
    std::vector<ProbeToolBar> toolBars;
    std::vector<ProbeTool> tools;
    std::vector<ProbeMenuItem> menus;       // the menu bar's
    std::vector<ProbeMenuItem> windowMenus; // those of windows' own menu bars, by the window's title
    std::vector<ProbeMenuItem> menuItems;
    std::vector<ProbeDialog> dialogs;
    std::vector<ProbeTip> tips;
    std::string statusMessage; // what the status bar shows over its panes for a while, if anything
    std::string toolTip;       // the words of the tool tip that shows, if any
    std::vector<ProbeContent> views;
    std::vector<std::string> clipboard; // its text's lines
    std::vector<ProbeRow> shown;        // the rows views that paint their own rows painted last
    // The widget with the keyboard focus: the title of the window it is in, its class; whether the
    // program's window is the active one; the title of its own top-level window (a dialog's, where the
    // dialog belongs to an MDI window).
    std::string focusWindow, focusClass, focusTopWindow;
    bool focusActive = false;
    std::string focusText; // of a line edit, one that edits a cell of a view too
    ProbePointer pointer;  // its class empty when the pointer is over none of the program's widgets

    // The window of the name; its caption may add to it after a blank (the code window, its mode).
    const ProbeWindow* window(const std::string& title) const {
        for (const ProbeWindow& each : windows)
            if (each.title == title || each.title.rfind(title + " ", 0) == 0)
                return &each;
        return nullptr;
    }
    // The control of the object name in the window (or dialog bar) of the title.
    const ProbeControl* control(const std::string& title, const std::string& name) const {
        for (const ProbeControl& each : controls)
            if (each.window == title && each.name == name)
                return &each;
        return nullptr;
    }
    // The push button of the text in the window (or dialog) of the title.
    const ProbeControl* button(const std::string& title, const std::string& text) const {
        for (const ProbeControl& each : controls)
            if (each.window == title && each.className == "QPushButton" && each.text == text)
                return &each;
        return nullptr;
    }
    // The rows of the views in the window of the name, in order.
    std::vector<ProbeRow> rowsOf(const std::string& title) const {
        std::vector<ProbeRow> found;
        for (const ProbeRow& each : rows)
            if (each.window == title || each.window.rfind(title + " ", 0) == 0)
                found.push_back(each);
        return found;
    }
    // The rows a self-painting view in the window of the name painted last, in order.
    std::vector<std::string> shownOf(const std::string& title) const {
        std::vector<std::string> found;
        for (const ProbeRow& each : shown)
            if (each.window == title || each.window.rfind(title + " ", 0) == 0)
                found.push_back(each.columns.front());
        return found;
    }
    std::vector<std::string> visibleTitles() const {
        std::vector<std::string> titles;
        for (const ProbeWindow& each : windows)
            if (each.visible && !each.minimized)
                titles.push_back(each.title);
        return titles;
    }

    static ProbeView parse(const std::string& text) {
        ProbeView view;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> f;
            std::size_t from = 0;
            for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
                f.push_back(line.substr(from, tab - from));
            f.push_back(line.substr(from));
            const auto n = [&](std::size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; };
            const auto rect = [&](std::size_t i) { return ProbeRect{n(i), n(i + 1), n(i + 2), n(i + 3)}; };
            if (f[0] == "area" && f.size() >= 5)
                view.area = rect(1);
            else if (f[0] == "window" && f.size() >= 12)
                view.windows.push_back({f[1], f[2], rect(3), n(7), n(8), n(9) != 0, n(10) != 0, n(11) != 0});
            else if (f[0] == "control" && f.size() >= 10)
                view.controls.push_back(
                    {f[1], f[2], f[3], f[4], n(5), n(6), n(7), n(8), n(9) != 0, rect(10), n(14)});
            else if (f[0] == "text" && f.size() >= 7)
                view.texts.push_back({f[1], n(2), n(3), n(4), n(5), n(6), f.size() > 7 ? f[7] : ""});
            else if (f[0] == "row" && f.size() >= 3)
                view.rows.push_back({f[1], n(2), std::vector<std::string>(f.begin() + 3, f.end())});
            else if (f[0] == "column" && f.size() >= 7)
                view.columns.push_back({f[1], n(2), n(3), n(4), n(5), n(6), n(7), n(8)});
            else if (f[0] == "insight" && f.size() >= 4)
                view.inSight.push_back({f[1], n(2), n(3)});
            else if (f[0] == "ink" && f.size() >= 5)
                view.inks.push_back({f[1], f[2], n(3), n(4)});
            else if (f[0] == "toolbar" && f.size() >= 9)
                view.toolBars.push_back({f[1], f[2], n(3) != 0, rect(4), n(8) != 0});
            else if (f[0] == "tool" && f.size() >= 9)
                view.tools.push_back({f[1], f[2], n(3) != 0, n(4) != 0, rect(5), f.size() > 9 ? f[9] : "",
                                      f.size() > 10 ? f[10] : ""});
            else if (f[0] == "menuitem" && f.size() >= 8)
                view.menuItems.push_back({f[1], f[2], n(3) != 0, rect(4)});
            else if (f[0] == "menubar" && f.size() >= 7)
                view.menus.push_back({"", f[1], n(2) != 0, rect(3)});
            else if (f[0] == "windowmenu" && f.size() >= 8)
                view.windowMenus.push_back({f[1], f[2], n(3) != 0, rect(4)});
            else if (f[0] == "tip" && f.size() >= 6)
                view.tips.push_back({f[1], rect(2)});
            else if (f[0] == "dialog" && f.size() >= 7)
                view.dialogs.push_back({f[1], f[2], rect(3), n(7)});
            else if (f[0] == "pointer" && f.size() >= 7)
                view.pointer = {f[1], n(2), rect(3)};
            else if (f[0] == "statusmessage" && f.size() >= 2)
                view.statusMessage = f[1];
            else if (f[0] == "tooltip" && f.size() >= 2)
                view.toolTip = f[1];
            else if (f[0] == "view" && f.size() >= 6)
                view.views.push_back({f[1], rect(2)});
            else if (f[0] == "shown" && f.size() >= 4)
                view.shown.push_back({f[1], n(2), {f[3]}});
            else if (f[0] == "focus" && f.size() >= 5) {
                view.focusWindow = f[1];
                view.focusClass = f[2];
                view.focusActive = n(4) != 0;
                view.focusText = f.size() > 5 ? f[5] : "";
                if (f.size() > 6)
                    view.focusTopWindow = f[6];
            } else if (f[0] == "clipboard" && f.size() >= 3)
                view.clipboard.push_back(f[2]);
        }
        view.read = true;
        return view;
    }
};

// Asks the probe in the running program for what it shows.
class WindowProbe {
public:
    explicit WindowProbe(std::filesystem::path file) : file_(std::move(file)) {}

    // The environment that has Qt load the probe into the program.
    void environment() const {
        setenv("QT_PLUGIN_PATH", (std::string(KIV_TESTLIB_DIR) + "/qtplugins").c_str(), 1);
        setenv("QT_QPA_GENERIC_PLUGINS", ("kivwidgetprobe:" + file_.string()).c_str(), 1);
    }

    // A reading for which the condition holds, waited for; the last reading when it never held, a failure
    // of the test that names what was waited for.
    template <class Condition> ProbeView readUntil(Condition condition, const std::string& what) const {
        ProbeView view;
        EXPECT_TRUE(eventually([&] {
            view = read();
            return view.read && condition(view);
        })) << what;
        return view;
    }

    // Waits until a control (of the class, when one is given) of the window or dialog of the title has the
    // keyboard, as the program has it: keys typed before then, on a busy machine, go where the keyboard
    // was. A click gives it in the program's own time.
    ProbeView keyboardIn(const std::string& title, const std::string& className = {}) const {
        ProbeView view;
        // An editable combo box's keyboard is its line edit's.
        EXPECT_TRUE(eventually([&] {
            view = read();
            return view.read && (view.focusWindow == title || view.focusTopWindow == title) &&
                   view.focusActive &&
                   (className.empty() || view.focusClass == className ||
                    (className == "QComboBox" && view.focusClass == "QLineEdit"));
        })) << title
            << " did not take the keyboard: " << view.focusClass << " in \"" << view.focusWindow
            << "\" has it" << (view.focusActive ? "" : ", in no active window");
        return view;
    }

    // What the program shows now; not read when the program did not answer.
    ProbeView read() const {
        std::error_code error;
        std::filesystem::remove(file_, error);
        std::ofstream(file_.string() + ".ask") << "\n";
        if (!eventually([&] { return std::filesystem::exists(file_); }, 20000))
            return {};
        return ProbeView::parse(readWholeFile(file_));
    }

private:
    std::filesystem::path file_;
};

// Waits until the system log window shows the text; what it showed last goes to `shown`.
inline bool systemLogShows(const WindowProbe& probe, const std::string& wanted, std::string& shown,
                           int limitMs = 90000) {
    return eventually(
        [&] {
            for (const ProbeText& text : probe.read().texts)
                if (text.window == "Syslog")
                    shown = text.content;
            return shown.find(wanted) != std::string::npos;
        },
        limitMs);
}
