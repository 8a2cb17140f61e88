#pragma once
// What target code asks of the GUI manager. The GUI manager lives in the window layer, which target code
// must not depend on, so the window layer connects the program-wide gate kivGuiRequestsGate to a server
// of this kind that hands each request to the GUI manager; tests connect a recording one. Every
// operation may be called from any thread: the server marshals it to the GUI thread.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/KivGate.h"
#include "core/KivServer.h"

class KivGuiRequests : public KivServer {
public:
    explicit KivGuiRequests(std::string_view name = "KivGuiRequests") : KivServer(name) {}

    // Every window whose kind matches the pattern ("*" all) refreshes; mask 0 unconditionally.
    virtual void refreshWindows(const std::string& pattern, std::uint32_t mask) = 0;
    // Opens or activates the window of that name.
    virtual void openNamed(const std::string& name) = 0;
    // GUI request 16: every window whose name matches the pattern shows the address; value says how.
    // Without windows nobody sees it.
    virtual void sendGuiRequest16(const std::string& /*pattern*/, std::uint32_t /*value*/,
                                  std::uint32_t /*address*/) {}
    // GUI request 18: every window whose name matches the pattern is told to reconfigure.
    virtual void sendGuiRequest18(const std::string& pattern) = 0;
    // GUI request 20: posted, so that a worker thread never waits for the GUI thread; the main thread
    // broadcasts the mask to the plug-ins.
    virtual void postGuiRequest20(std::uint32_t mask) = 0;
    // GUI request 23: the message is sent to every window whose name matches the pattern, and returns
    // when they have handled it, so lParam may point at the caller's data. Without windows nobody hears it.
    virtual void sendGuiRequest23(unsigned /*message*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/,
                                  const std::string& /*pattern*/) {}
    // GUI request 24: a message box shown later by the main thread, whose answer nobody waits for. The
    // GUI manager drops it while another is pending or when there is no main window.
    virtual void postGuiRequest24(const std::string& caption, const std::string& text,
                                  const std::string& buttons) {
        (void)caption;
        (void)text;
        (void)buttons;
    }

    // The file dialog for opening a file, titled title, starting at the name (a pattern with '*'), run on
    // the GUI thread while the caller waits: the chosen full path, or nothing when the user cancelled.
    // Without a main window nobody can choose, and the answer is nothing.
    virtual std::optional<std::string> browseForFile(const std::string& title, const std::string& name,
                                                     const std::string& defaultExtension) {
        (void)title;
        (void)name;
        (void)defaultExtension;
        return std::nullopt;
    }

    // --- The window commands' operations. Each answers 0 when there is no GUI manager to do them. -------
    // Opens the window of that name or kind with the argument list ("edit" takes a file name); below 0
    // when the kind cannot do its work for the name.
    virtual int openWindow(const std::string& name, const std::vector<std::string>& argv) {
        (void)name;
        (void)argv;
        return 0;
    }
    // Whether the program has a window, or a command of the user interface, of the name's kind; opening a
    // name of no kind does nothing and answers as any other opening does. True without a GUI manager.
    virtual bool hasWindowKind(const std::string& name) {
        (void)name;
        return true;
    }
    // Why the window of that name cannot open: its target lacks what the kind needs, or no target is
    // active for a kind that needs one. Empty when it can open, and when there is no GUI manager to ask.
    virtual std::string windowRefusal(const std::string& name) {
        (void)name;
        return {};
    }
    // The name of the open window that a window command naming `title` means, found as opening by that
    // name finds it; empty when no such window is open. Without a GUI manager the title stands as given.
    virtual std::string openWindowName(const std::string& title) { return title; }
    virtual int closeWindow(const std::string& title) {
        (void)title;
        return 0;
    }
    // Mode 0 moves and sizes, 1 only moves, 2 only sizes.
    virtual int moveWindow(const std::string& title, int x, int y, int width, int height, int mode) {
        (void)title;
        (void)x;
        (void)y;
        (void)width;
        (void)height;
        (void)mode;
        return 0;
    }
    // The show codes: 0 hide, 1 show normal, 3 maximise, 5 show, 6 minimise.
    virtual int showWindow(const std::string& title, int showCode) {
        (void)title;
        (void)showCode;
        return 0;
    }
    // Tiles the document windows one above the other (horizontal) or side by side.
    virtual int tileWindows(bool horizontal) {
        (void)horizontal;
        return 0;
    }
    // Every window whose title matches the pattern ("*" all) updates; 0 while another update runs.
    virtual int updateWindows(const std::string& pattern, std::intptr_t argument) {
        (void)pattern;
        (void)argument;
        return 0;
    }
    virtual int exitApplication(int code) {
        (void)code;
        return 0;
    }
    // The titles of the main window's children, from its first child in sibling order; nothing without
    // a GUI manager.
    virtual std::optional<std::vector<std::string>> childWindowTitles() { return std::nullopt; }

    // --- Customisation. Each answers 0 (or nothing) when there is no GUI manager to do it. -------------
    // The name of the hot-key set in use.
    virtual std::optional<std::string> hotKeySetName() { return std::nullopt; }
    // The names of the hot-key sets that can be found.
    virtual std::vector<std::string> hotKeySets() { return {}; }
    // Loads the set, with its messages on out; 1 loaded, 0 refused.
    virtual int useHotKeys(const std::string& set, std::ostream& out) {
        (void)set;
        (void)out;
        return 0;
    }
    // Writes the current hot keys to out (mode 2 adds the functions without a key); 0 refused.
    virtual int listHotKeys(std::ostream& out, int mode) {
        (void)out;
        (void)mode;
        return 0;
    }
    // Stores the current hot keys as the set; 0 with the reason in error.
    virtual int saveHotKeys(const std::string& set, int mode, std::string& error) {
        (void)set;
        (void)mode;
        (void)error;
        return 0;
    }
    // Opens the colour editor on every colour.
    virtual int editColours() { return 0; }

    // True on the thread that handles the requests.
    virtual bool onGuiThread() { return false; }
    // GUI thread: the requests that other threads wait on are answered at once, unhandled. A component
    // that waits there for its own thread to end calls it, since that thread may be waiting on a request.
    virtual void dropWaitingRequests() {}

    // GUI request 21: the main thread applies the short request text to the 80186 target's hardware-event
    // setup ("a" activate, "c" clear, "s<file>" save, "l<file>" load) while the caller waits. 0 when
    // nobody handles it, 1 when it was done, -1 when the setup refused it, with the reason in `error`
    // (may be null).
    virtual int sendGuiRequest21(const std::string& target, const std::string& text,
                                 std::string* error = nullptr) {
        (void)target;
        (void)text;
        (void)error;
        return 0;
    }

protected:
    // Derived servers call shutdown() in their own destructor.
    ~KivGuiRequests() = default;
};

extern KivGate<KivGuiRequests> kivGuiRequestsGate; // "KivGuiRequests"
