#pragma once
// The program's MDI frame window: menus, tool bars, the target bar (target selector, run state and the
// last system-log line), the status bar and the MDI client. It follows the user's choice of the current
// target, picks up once a second a command that a second start of the program left in the instance block,
// and receives the registered messages through which other threads reach the windows.

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/SystemMonitor.h"
#include "shell/KivMonitorHost.h"
#include "shell/KivShellTargets.h"
#include "ui/Commands.h"

class KivMDIClient;
class QComboBox;
class QLabel;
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
    // The active MDI child, or null.
    QMdiSubWindow* activeFrame() const;

    // Timer 1: follow the active window, then run a command left by a second start.
    void onTimer(unsigned id);
    // Reads and empties a "signal:" command of the instance block; false when there is none.
    static bool readInstanceCommand(std::string& command);
    void onTargetSelected();
    std::intptr_t onGuiManagerRequest(int code, std::intptr_t argument);
    int updateTargetState(int code, std::intptr_t argument);

    QComboBox* targetSelector() const { return targetList_; }
    QLineEdit* stateText() const { return stateText_; }
    QLineEdit* logLine() const { return logLine_; }
    QToolBar* targetBar() const { return targetBar_; }
    const std::vector<QToolBar*>& toolBars() const { return toolBars_; }
    ui::Commands& commands() { return *commands_; }
    // The menu whose title equals the text, among the main menu's items; null when none.
    QMenu* findSubmenu(const QString& text) const;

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
    QToolBar* createToolBar(const BarRow& row);
    void buildTargetBar();

    bool created_ = false;
    KivMonitorHost monitorHost_;
    std::unique_ptr<SystemMonitor> monitor_;
    bool closing_ = false;
    QPointer<QMdiSubWindow> lastActiveFrame_;
    bool lastActiveSeen_ = false;
    std::string currentTarget_;
    KivMDIClient* mdiClient_ = nullptr;
    std::unique_ptr<ui::Commands> commands_;
    ui::WindowTimers* timers_ = nullptr;
    std::vector<QToolBar*> toolBars_;
    bool barsBuilt_ = false;
    QToolBar* targetBar_ = nullptr;
    QComboBox* targetList_ = nullptr;
    QLineEdit* stateText_ = nullptr;
    QLineEdit* logLine_ = nullptr;
    QLabel* statePicture_ = nullptr;
    std::vector<QLabel*> panes_;
    std::mutex logLineMutex_;
    std::string sharedLogLine_;
    int cachedPicture_ = -1;
};
