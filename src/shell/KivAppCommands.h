#pragma once
// The commands of the main menu and the tool bars that no window handles: run control of the current
// target (handed as command lines to its window-less terminal), windows by kind, the multi-target screen
// options, saved views, files, help and documentation, the About box and printing the active window.
// Whether a run-control command is enabled is worked out again only when the target's age says that
// something it depends on changed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/KivShellTargets.h"
#include "ui/Commands.h"

class CMainFrame;
class QMenu;

class KivAppCommands {
public:
    explicit KivAppCommands(CMainFrame& frame) : frame_(frame) {}

    // True when the command is one of the application's (handled, even when it did nothing).
    bool onCommand(int id);
    // True when the command is one of the application's.
    bool onUpdateCommand(ui::CommandUi& command);

    // Adds the documentation entries of the processor families found under the folder to the Help menu,
    // after "Debugger documentation ...".
    void addDocumentationEntries(const std::string& programFolder);
    const std::vector<std::string>& documentationEntries() const { return docEntries_; }

    // Prints the active MDI child as a picture; nothing without one.
    void printActiveWindow();

    static constexpr const char* makerWebAddress = "https://www.krestovan.example/";

private:
    struct Cache {
        std::string target;
        std::uint32_t age = 0;
        bool answer = false;
        bool valid = false;
    };
    bool cached(int id, std::uint32_t age, bool (*compute)(const KivShellRunState&));
    bool windowKindAvailable(int id, const char* kind);
    bool multiTargetEnabled() const;
    bool runTargetCommand(int id, const std::string& target);
    bool runViewOrDocument(int id);
    bool runFrameCommand(int id);
    using FrameCommand = void (*)(KivAppCommands& commands);
    static const std::map<int, FrameCommand>& frameCommands();
    void uninstallPlugIns();
    void openFile(bool create);
    void openSysLog();
    void installPlugIn();
    void saveView(int index);
    void restoreView(int index);
    void tile(bool horizontally);
    void repaintFrames();

    CMainFrame& frame_;
    std::map<int, Cache> caches_;
    std::vector<std::string> docEntries_;
};

// Opens the window of the kind for the current target; 0 without GUI manager or current target.
int openTargetWindow(const std::string& kind, const std::vector<std::string>& argv = {});
// 1 when a window of the kind can be opened for the current target.
int isTargetWindowAvailable(const std::string& kind);
// Forwards a change of the target's state to the windows (GUI request 20); flag 0x200 first makes its
// virtual I/O detect its style again.
void notifyStateChange(const std::string& target, std::uint32_t flags);
