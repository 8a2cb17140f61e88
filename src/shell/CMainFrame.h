#pragma once
// The program's MDI frame window: menus, tool bars, the target bar (target selector, run state and the
// last system-log line), the status bar and the MDI client. It follows the user's choice of the current
// target, picks up once a second a command that a second start of the program left in the instance block,
// and receives the registered messages through which other threads reach the windows.

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/SystemMonitor.h"
#include "shell/KivMonitorHost.h"
#include "shell/KivShellTargets.h"
#include "ui/Commands.h"

class KivAppCommands;
class KivMDIClient;
class KivTip;
class QComboBox;
class QLabel;
class QMenu;
class QLineEdit;
class QToolBar;
class QMdiSubWindow;
namespace ui {
class WindowTimers;
}

class CMainFrame : public QMainWindow, public ui::CommandHandler {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // The main frame of the process, or null.
    static CMainFrame* instance();

    KivMDIClient* getMDIClient() const { return mdiClient_; }
    // The system-status monitor: the application starts its thread, the frame stops it when it closes.
    SystemMonitor& systemMonitor() { return *monitor_; }
    bool isCreated() const { return created_; }

    // Any thread: shows the text as the last system-log line.
    void postLogMessage(const std::string& text);
    void postRebuildTargetList();
    void postTargetStateUpdate(int code, std::intptr_t argument);
    void setStatusText(const QString& text, int pane = 0);

    void setCurrentTarget(const std::string& name);
    const std::string& getCurrentTarget() const { return currentTarget_; }
    void rebuildTargetList(const std::string& name = {});
    void buildBars();
    // Moves a top tool bar that its row leaves too narrow for all its buttons to a row of its own
    // (following bars after it), so that no command hides behind a bar's extension button.
    void flowToolBars();
    // A bar wider than the window goes on in its continuation bar ("<id>+") on the next row; at each
    // layout the continuations first give their buttons back.
    void foldToolBars();
    // Shows the frame maximised. Where no window manager maximises it (an X display of its own, as on a
    // virtual display), it already covers the screen's available area instead of Qt's default size.
    void showMaximizedOnScreen();
    // The active MDI child, or null.
    QMdiSubWindow* activeFrame() const;
    // The commands of the active window's view that hold the command, or null.
    ui::Commands* activeViewCommands(int id) const;
    // A hot key's command: the main window's own when it has one of the identifier, run as its menu item
    // runs it, else the active window's, which has it in its context menu. False when none took it.
    bool hotKeyCommand(int id);
    // The tool buttons' tips name the keys the current hot-key set binds to their commands; their labels
    // stay the commands' names.
    void showHotKeysInTips();

    // Timer 1: follow the active window, then run a command left by a second start.
    void onTimer(unsigned id);
    // Reads a "signal:" command of the instance block; false when there is none. The block is emptied
    // when `run` (when given) ran the command; a command it could not run yet stays for a later look,
    // or for its sender to withdraw.
    static bool readInstanceCommand(std::string& command,
                                    const std::function<bool(const std::string&)>& run = {});
    void onTargetSelected();
    std::intptr_t onGuiManagerRequest(int code, std::intptr_t argument);
    int updateTargetState(int code, std::intptr_t argument);

    QComboBox* targetSelector() const { return targetList_; }
    QLineEdit* stateText() const { return stateText_; }
    QLabel* statePicture() const { return statePicture_; }
    // The row of the run-state table on show (0 "Unknown", 1 "Running", 2 "Stopped"), -1 before the first.
    int statePictureIndex() const { return runStateShown_.picture; }
    QLineEdit* logLine() const { return logLine_; }
    QToolBar* targetBar() const { return targetBar_; }
    const std::vector<QToolBar*>& toolBars() const { return toolBars_; }
    ui::Commands& commands() { return *commands_; }
    // The menu whose title equals the text, among the main menu's items; null when none.
    QMenu* findSubmenu(const QString& text) const;

    KivAppCommands& appCommands() { return *appCommands_; }

    // --- The macro bar and the "Macros" menu ---------------------------------------------------------
    // Runs macro entry command - 8001 in the current target (8000: the editor).
    void runMacro(int command);
    // The file, or the file, "@" and the label chosen from the pop-up menu of its menu lines; an empty
    // text when the user chose nothing.
    std::string chooseMacroEntry(const std::string& file, QWidget* owner);
    void customizeMacros();
    // For the command shell: adds the macro file (looked up as a configuration file of the target, or of
    // the current target) as an entry; options -1 mean 0x84. Nothing on success, else the message.
    static std::optional<std::string> addMacroFile(const std::string& file, const std::string& target,
                                                   bool atTop, int options);
    // The name of the index-th target (a negative index: the current target); null when there is none.
    static const char* getTargetName(int index);
    // True when the file has a label line with a menu tag.
    static bool macroHasMenu(const std::string& file);
    // The "do" (or "dodir") line for the macro argument; false when the argument cannot be passed as one
    // argument (a double quote or a control character in it).
    static bool macroCommandLine(std::uint32_t options, const std::string& argument, std::string& line);
    // The tip text for a point of the macro bar in global coordinates.
    QString onMacroToolTip(const QPoint& global);
    const QPixmap& macroBitmap() const { return macroBitmap_; }
    QMenu* macrosMenu() const;
    KivTip* tip() const { return tip_; }
    // How a pop-up menu is tracked: shows it at the cursor and returns the chosen action, or null. Tests
    // put a choice of their own in its place.
    static std::function<QAction*(QMenu&)>& menuTracker();

    bool onCommand(int id) override;
    void onUpdateCommand(ui::CommandUi& command) override;

    // Tool-bar table: title and identifier.
    struct BarRow {
        const char* title;
        int id;
    };
    static const BarRow barTable[5];

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    // The Window menu ends with the open windows, the active one checked; choosing one activates it.
    void listOpenWindows(QMenu& menu);
    // Shows the name of each lock key that is on in its status-bar pane.
    void updateLockIndicators();
    QToolBar* createToolBar(const BarRow& row);
    void buildTargetBar();
    void readMacroEntries();
    void buildMacroBar();
    static void writeMacroEntries();
    void showToolBarDialog();
    // A prompt the status bar shows for the widget under the pointer goes once the pointer has left it,
    // also where the widget never hears of it (it went or moved to another bar, the pointer went straight
    // into another window); what a command answers there stays.
    void watchPrompt(const QString& prompt);
    void checkPrompt();

    bool created_ = false;
    QTimer* promptWatch_ = nullptr;
    QPointer<QWidget> promptSource_;
    QString promptShown_;
    KivMonitorHost monitorHost_;
    std::unique_ptr<SystemMonitor> monitor_;
    bool closing_ = false;
    QPointer<QMdiSubWindow> lastActiveFrame_;
    bool lastActiveSeen_ = false;
    std::string currentTarget_;
    KivMDIClient* mdiClient_ = nullptr;
    std::unique_ptr<ui::Commands> commands_;
    std::unique_ptr<KivAppCommands> appCommands_;
    QPixmap macroBitmap_;
    KivTip* tip_ = nullptr;
    // The tool buttons' own tips come after the delays of the windows' tips.
    KivTip* buttonTips_ = nullptr;
    void timeButtonTips();
    QString tipText_;
    ui::WindowTimers* timers_ = nullptr;
    std::vector<QToolBar*> toolBars_;
    std::vector<std::pair<QToolBar*, QToolBar*>> continuations_;
    bool barsBuilt_ = false;
    QToolBar* targetBar_ = nullptr;
    QComboBox* targetList_ = nullptr;
    QLineEdit* stateText_ = nullptr;
    QLineEdit* logLine_ = nullptr;
    QLabel* statePicture_ = nullptr;
    std::vector<QLabel*> panes_;
    std::mutex logLineMutex_;
    std::string sharedLogLine_;
    // What the run-state display last showed and of which target: it is redrawn only when that target's
    // CPU layer reports a newer age with another status word. No status word seen yet after a reset, so
    // that the first report is shown whatever its word.
    struct RunStateShown {
        std::string target;
        std::uint32_t age = 0;
        std::optional<std::uint32_t> status;
        int picture = -1;
    };
    RunStateShown runStateShown_;
};
