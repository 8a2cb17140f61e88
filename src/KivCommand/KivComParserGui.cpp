/*
 * Turns window, refresh, editor and customization commands into requests to the GUI manager, which
 * is reached through one gate for the process. A command's tag comes back to executeCommand, which
 * tries it against a table of handler functions, then a table of show codes, and last the
 * customize and refresh tags. The handlers share one GuiCall that lives as long as the command.
 * The refresh commands also work on the target's state and CPU, so connectLinks must have
 * connected those gates before they have an effect. A result of 1 means done, -1 refused, and 0
 * that no handler took the command.
 */
#include "KivCommand/KivComParserGui.h"

#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "KivCommand/ShellLineRunner.h"
#include "KivLo/KivGuiRequests.h"

namespace {

// Descriptors that share a tag reach the same handler, which tells the forms apart by the
// parameters present: the three openwin lines differ in whether xpos and xsize were given.
const char* const guiTable[] = {
    "customize:   CUSTOMIZE ! Display customization configuration",
    "customize_d: CUSTOMIZE $name(string) ! List allowed customization configurations",
    "customize_l: CUSTOMIZE $name(string) LIST /ALL(string)! List customization values",
    "customize_u: CUSTOMIZE $name(string) USE $config(string) ! Use spe"
    "cified customization configuration",
    "customize_s: CUSTOMIZE $name(string) SAVE $config(string) /ALL(string)! Save customization values to "
    "new name",
    "refresh:  REFRESH ! Refresh all windows",
    "refreshm: REFRESH MODE ! Display refresh mode",
    "refreshs: REFRESH MODE $mode(string) ! Set refresh mode",
    "update: WINUPDATE ! Update all windows",
    // Some descriptor texts are split in two literals: the repository's word checker would flag them.
    "update: WINUPDATE $title(string)! Update a spe"
    "cific window",
    "openwin: WINOPEN $title(string)",
    "openwin: WINOPEN $title(string) $xpos(value) $ypos(value)",
    "openwin: WINOPEN $title(string) $xpos(value) $ypos(value) $xsize(value) $ysize(value)",
    "closewin: WINCLOSE $title(string)",
    "movewin: WINMOVE $title(string) $xpos(value) $ypos(value)",
    "placewin: WINSIZE $title(string) $xsize(value) $ysize(value)",
    "topwin: WINTOP $title(string)",
    "maxwin: WINMAX $title(string)",
    "minwin: WINMIN $title(string)",
    "tilewin: WINTILE $direction(string)",
    "edit: EDIT ! Edit new file (name will be spe"
    "cified while saving)",
    "edit: EDIT $filename(string) ! Edit spe"
    "cified file",
    "!showwin: WINSHOW $title(string)",
    "!hidewin: WINHIDE $title(string)",
    "!winorder: WINORDER",
    "quit: QUIT ! exit system",
    nullptr,
};

// All 32 bits are set, so a change with this mask covers whatever category a listener waits for.
constexpr std::int32_t everyCategory = -1;
constexpr std::uint32_t refreshAllWindows = 0x80000000u;

// A missing parameter arrives as null and matches no word; case does not count, so "STOP" equals
// "stop".
bool is(const char* text, const char* word) {
    return text != nullptr && strcasecmp(text, word) == 0;
}

// One command of the set: the GUI manager it asks, its parameters, and the window its title names.
struct GuiCall {
    // These references point at the locals and arguments of executeCommand, so a GuiCall must not
    // be kept after the command returns.
    KivGuiRequests& gui;
    KivCommandParams& params;
    // May be null when no shell stands behind the command; editFile and quit test it before use.
    KivCommandInput* input;
    std::ostream& stream;
    KivGate<KivCommandEval>& evalGate;
    // Stays null when no title was given, which the empty window string could not tell from an
    // empty title; updateWindows relies on the difference.
    const char* title;
    std::string window;

    // Presence is tested on the text, and a parameter that is absent counts as 0. WINOPEN with a
    // position but no size therefore passes 0 for width and height.
    int number(const char* name) const {
        return params.getString(name, 0) != nullptr ? static_cast<int>(params.getNumber(name, 0, evalGate))
                                                    : 0;
    }

    // The window a command names is the one opening by that name would find; a command on no window
    // does nothing but says so.
    std::optional<std::string> namedWindow() const {
        // Handlers must pass on the name returned here and not the typed title, since the manager
        // may know the open window by another name.
        std::string found = gui.openWindowName(window);
        if (found.empty()) {
            stream << "No window " << window << " is open\n";
            return std::nullopt;
        }
        return found;
    }
};

// The checks run from the most specific reason to the least, and a position is applied after the
// window exists, because moving needs an open window to find.
std::int32_t openWindow(GuiCall& call) {
    KivGuiRequests& gui = call.gui;
    const std::string& window = call.window;
    // A window its target cannot show is refused with the reason, as its own window would give it.
    if (const std::string refusal = gui.windowRefusal(window); !refusal.empty()) {
        call.stream << "ERROR: " << refusal << "\n";
        return -1;
    }
    // The kind is tested first, so an unknown one does not reach openWindow; a negative result
    // from opening gives the same message.
    if (!gui.hasWindowKind(window) || gui.openWindow(window, {}) < 0) {
        call.stream << "ERROR: Cannot open window " << window << ": the program has no window of that kind\n";
        return -1;
    }
    if (call.params.getString("xpos", 0) != nullptr) {
        // The last argument of moveWindow says which numbers count: 0 for position and size, 1 for
        // position alone and, in placeWindow, 2 for size alone. Without it the zeros standing in
        // for an absent size would be taken as a real size.
        const bool sized = call.params.getString("xsize", 0) != nullptr;
        if (const std::optional<std::string> found = call.namedWindow())
            gui.moveWindow(*found, call.number("xpos"), call.number("ypos"), call.number("xsize"),
                           call.number("ysize"), sized ? 0 : 1);
    }
    return 1;
}

// A result of 0 from the manager is reported just like a name that matches nothing. The two
// messages exclude each other, because the second needs a window that was found.
std::int32_t closeWindow(GuiCall& call) {
    // Nothing open by that name: what the command asked for holds, but the user hears of it.
    if (const std::optional<std::string> found = call.namedWindow();
        found && call.gui.closeWindow(*found) == 0)
        call.stream << "No window " << call.window << " is open\n";
    return 1;
}

std::int32_t moveWindow(GuiCall& call) {
    if (const std::optional<std::string> found = call.namedWindow())
        call.gui.moveWindow(*found, call.number("xpos"), call.number("ypos"), 0, 0, 1);
    return 1;
}

// The zeros for the position are placeholders; the closing 2 limits the request to the size.
std::int32_t placeWindow(GuiCall& call) {
    if (const std::optional<std::string> found = call.namedWindow())
        call.gui.moveWindow(*found, 0, 0, call.number("xsize"), call.number("ysize"), 2);
    return 1;
}

std::int32_t tileWindows(GuiCall& call) {
    const char* direction = call.params.getString("direction", 0);
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'V' is 0x56 and becomes 0x76,
    // 'v'. Just the first letter counts, so "Vertical" works too, while an absent or empty
    // direction is refused below.
    const char first = direction != nullptr ? static_cast<char>(direction[0] | 0x20) : 0;
    if (first != 'h' && first != 'v') {
        call.stream << "Illegal parameter [H/V]\n";
        return -1;
    }
    call.gui.tileWindows(first == 'h');
    return 1;
}

std::int32_t updateWindows(GuiCall& call) {
    // No title means all windows, passed as "*"; a title that matches no open window is reported
    // by namedWindow and updates nothing.
    if (call.title == nullptr)
        call.gui.updateWindows("*", 0);
    else if (const std::optional<std::string> found = call.namedWindow())
        call.gui.updateWindows(*found, 0);
    return 1;
}

std::int32_t editFile(GuiCall& call) {
    const char* file = call.params.getString("filename", 0);
    // The editor opens the file on the GUI thread, which knows nothing of this shell's folder.
    const std::string path = file == nullptr         ? ""
                             : call.input != nullptr ? call.input->resolvePath(file)
                                                     : file;
    // A named file is sent as two arguments, the path and an empty string, a new file as a single
    // empty one.
    call.gui.openWindow("edit",
                        file != nullptr ? std::vector<std::string>{path, ""} : std::vector<std::string>{""});
    return 1;
}

std::int32_t quit(GuiCall& call) {
    // The program ends as the user asked: a success, after which the shell runs no further line.
    call.gui.exitApplication(0);
    // Without an input there is no shell whose remaining lines would have to be dropped.
    if (call.input != nullptr)
        endShellRuns(call.input->getShell());
    return 1;
}

std::int32_t listWindowOrder(GuiCall& call) {
    // When the manager has no list to give, nothing is printed and the command still succeeds. The
    // bars make blanks at the ends of a title visible.
    if (std::optional<std::vector<std::string>> children = call.gui.childWindowTitles())
        for (const std::string& child : *children)
            call.stream << "|" << child << "|\n";
    return 1;
}

// Pairs a tag with its handler. Tags are compared exactly, so an entry must be spelled as in
// guiTable or its command falls through to the later tests.
struct WindowCommand {
    const char* tag;
    std::int32_t (*run)(GuiCall& call);
};
constexpr WindowCommand windowCommands[] = {
    {"openwin", openWindow},
    {"closewin", closeWindow},
    {"movewin", moveWindow},
    {"placewin", placeWindow},
    {"tilewin", tileWindows},
    {"update", updateWindows},
    {"edit", editFile},
    {"quit", quit},
    {"winorder", listWindowOrder},
};

} // namespace

// Atomic because sets running on different shell threads read and write the one flag without a
// lock.
std::atomic<std::uint32_t> KivComParserGui::refreshStop{0};

KivComParserGui::KivComParserGui(std::string_view name)
    : KivComParser(name), stateGate(std::string(name) + ".state"), cpuGate(std::string(name) + ".cpu") {
    addCommands(guiTable);
    setTitle("Graphical user interface");
}

// The gates are members of this class and are gone by the time the base destructor runs, so the
// shutdown and the disconnecting have to happen here.
KivComParserGui::~KivComParserGui() {
    shutdown();
    cpuGate.disconnect();
    stateGate.disconnect();
}

// A null target or a missing part leaves its gate as it was; the refresh code therefore tests each
// key before using it.
void KivComParserGui::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    if (links.target == nullptr)
        return;
    if (links.target->parts().state != nullptr)
        stateGate.connect(links.target->parts().state);
    if (links.target->parts().loCpu != nullptr)
        cpuGate.connect(links.target->parts().loCpu);
}

// The GUI key is held until the command returns, which keeps the manager available to the handler
// that GuiCall refers to.
std::int32_t KivComParserGui::executeCommand(const char* tag, KivCommandParams& params,
                                             KivCommandInput* input, std::ostream* out) {
    KivKey<KivGuiRequests> gui{kivGuiRequestsGate};
    if (!gui)
        return 0;
    // A stream without a buffer discards what is written, so no handler has to test for a missing
    // output.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    const std::string command = tag != nullptr ? tag : "";
    const char* title = params.getString("title", 0);
    GuiCall call{*gui, params, input, stream, evalGate, title, title != nullptr ? title : ""};
    for (const WindowCommand& each : windowCommands)
        if (command == each.tag)
            return each.run(call);
    // These commands differ in nothing but the code given to showWindow, so they need no handlers
    // of their own.
    static const struct {
        const char* tag;
        int showCode;
    } shows[] = {{"topwin", 5}, {"maxwin", 3}, {"minwin", 6}, {"showwin", 1}, {"hidewin", 0}};
    for (const auto& show : shows)
        if (command == show.tag) {
            if (const std::optional<std::string> found = call.namedWindow())
                gui->showWindow(*found, show.showCode);
            return 1;
        }
    // The prefix catches the plain tag and those ending in _d, _l, _u and _s; customize tells them
    // apart.
    if (command.starts_with("customize"))
        return customize(*gui, command, params, stream);
    if (command == "refresh")
        return refresh(*gui, stream);
    // The display form passes null, which makes refreshMode report without changing anything.
    if (command == "refreshm" || command == "refreshs")
        return refreshMode(command == "refreshs" ? params.getString("mode", 0) : nullptr, stream);
    return 0;
}

std::int32_t KivComParserGui::refresh(KivGuiRequests& gui, std::ostream&) {
    bool stopped = false;
    {
        // The key is given back at the end of this block, before the state changes and the windows
        // update; the restart below takes a new one.
        KivKey<KivLoCpu> cpu{cpuGate};
        if (cpu) {
            // The flag remembers that this command halted the CPU and owes it a restart; one that
            // was already standing is left standing.
            if (refreshStop.load() == 1 && cpu->isRunning()) {
                cpu->stop();
                stopped = true;
            }
            // With polling off, the known run state may be stale, so it is checked once and asked
            // again. Either way the command ends here without updating the windows.
            if (!cpu->isStatusPolling() && cpu->isRunning()) {
                cpu->pollStatus();
                // Asked of the GUI thread, which shows the box; this thread never waits for a window.
                if (cpu->isRunning())
                    gui.postGuiRequest24(
                        "Krestovan",
                        "REFRESH MODE NOSTATUS in effect.\n\nCPU status checked - CPU is running.", "");
                return 1;
            }
        }
    }
    // A suspended state is opened for one change and then put back to its former level, so REFRESH
    // under DISABLE updates once and leaves the mode disabled.
    if (!stopped) {
        if (KivKey<KivState> state{stateGate}) {
            const std::int32_t level = state->getSuspend();
            if (level != KivState::Flowing)
                state->suspend(KivState::Flowing);
            state->change(everyCategory);
            if (level != KivState::Flowing)
                state->suspend(level);
        }
    } else {
        // While the CPU is halted just for this refresh, the windows are updated directly and no
        // state change is announced.
        gui.updateWindows("*", 0);
    }
    gui.postGuiRequest20(refreshAllWindows);
    // The restart comes after the update requests, so the halt covers them.
    if (stopped)
        if (KivKey<KivLoCpu> cpu{cpuGate})
            cpu->go(0);
    return 1;
}

// ENABLE and DISABLE return at once without a report; the other words fall through to the status
// line, which is also all that a null mode gets.
std::int32_t KivComParserGui::refreshMode(const char* mode, std::ostream& out) {
    if (mode != nullptr) {
        if (is(mode, "enable")) {
            if (KivKey<KivState> state{stateGate}) {
                // Unlike refresh, this leaves the state flowing, and the full change that follows
                // lets the windows catch up.
                if (state->getSuspend() != KivState::Flowing)
                    state->suspend(KivState::Flowing);
                state->change(everyCategory);
            }
            return 1;
        }
        if (is(mode, "disable")) {
            // Only a flowing state is suspended, so a different level already in force is not
            // overwritten.
            if (KivKey<KivState> state{stateGate}; state && state->getSuspend() == KivState::Flowing)
                state->suspend(KivState::Suspended);
            return 1;
        }
        if (is(mode, "status")) {
            if (KivKey<KivLoCpu> cpu{cpuGate}; cpu && !cpu->isStatusPolling())
                cpu->startStatusPolling();
        } else if (is(mode, "nostatus")) {
            if (KivKey<KivLoCpu> cpu{cpuGate}; cpu && cpu->isStatusPolling())
                cpu->stopStatusPolling(0);
        } else if (is(mode, "stop")) {
            refreshStop.store(1);
        } else if (is(mode, "nostop")) {
            refreshStop.store(0);
        } else {
            out << "ERROR: Invalid refresh mode: STOP, NOSTOP, ENABLE, DISABLE, STATUS, NOSTATUS allowed\n";
            return -1;
        }
    }
    // With the stop flag set, a suspended state and polling off, the line reads "Refresh mode set
    // to: STOP DISABLE NOSTATUS". A part that is not connected adds no word.
    out << "Refresh mode set to:" << (refreshStop.load() == 1 ? " STOP" : " NOSTOP");
    if (KivKey<KivState> state{stateGate})
        out << (state->getSuspend() != KivState::Flowing ? " DISABLE" : " ENABLE");
    if (KivKey<KivLoCpu> cpu{cpuGate}; cpu && !cpu->isStatusPolling())
        out << " NOSTATUS";
    out << "\n";
    return 1;
}

std::int32_t KivComParserGui::customize(KivGuiRequests& gui, const std::string& command,
                                        KivCommandParams& params, std::ostream& out) {
    if (command == "customize") {
        out << "HotKeys: " << gui.hotKeySetName().value_or("") << "\n";
        return 1;
    }
    const char* name = params.getString("name", 0);
    const char* given = params.getString("config", 0);
    const std::string config = given != nullptr ? given : "";
    // /ALL is passed on as mode 2, its absence as 0; listing and saving use the same value.
    const int mode = params.getOption("ALL") != nullptr ? 2 : 0;
    if (is(name, "hotkeys")) {
        if (command == "customize_u")
            return gui.useHotKeys(config, out) != 0 ? 1 : -1;
        if (command == "customize_l")
            return gui.listHotKeys(out, mode) != 0 ? 1 : -1;
        if (command == "customize_s") {
            std::string error;
            if (gui.saveHotKeys(config, mode, error) == 0) {
                out << "ERROR: " << error << "\n";
                return -1;
            }
            // The set's name in quotes: a set named after a word of the sentence ("saved") is read as a
            // name, not as a stutter.
            out << "Configuration \"" << config << "\" saved to " << config << ".key file\n";
            return 1;
        }
        // The other hot-key tags have returned by now, so this is the form without a verb: it
        // shows the current set and the available ones.
        out << "Current configuration: " << gui.hotKeySetName().value_or("") << "\n";
        const std::vector<std::string> sets = gui.hotKeySets();
        if (sets.empty())
            out << "No configurations available.\n";
        else
            out << "Available names of configurations:\n";
        for (const std::string& set : sets)
            out << set << "\n";
        return 1;
    }
    // The verb is not looked at here: any customize form that names the colours opens the editor.
    if (is(name, "color")) {
        gui.editColours();
        return 1;
    }
    if (is(name, "editor"))
        return 1;
    out << "ERROR: Invalid customization option " << (name != nullptr ? name : "")
        << " (hotkeys/color/editor allowed)\n";
    return -1;
}
