#pragma once
// The plug-in host in the running program: its messages go to message boxes and the system log, its
// menus into "&Tools" and "&Help" of the main frame, its windows through the GUI manager, and the
// commands it runs to the targets' terminals.

#include <QMenu>
#include <QPointer>
#include <map>
#include <string>

#include "core/KivPlugInServ.h"

class KivGuiManager;

class KivShellPlugInEnvironment : public KivPlugInEnvironment {
public:
    // Without a folder the program's own folder holds the plug-in log and the "Plugin" folder.
    explicit KivShellPlugInEnvironment(std::string programFolder = {})
        : programFolder_(std::move(programFolder)) {}
    void sysLog(const std::string& text) override;
    bool messageBox(KivPlugInBox kind, const std::string& text) override;
    std::string programFolder() override;
    void* mdiClient() override;
    bool addToolsPopup(const std::string& title, const std::vector<KivPlugInMenuItem>& items) override;
    void removeToolsPopup(const std::string& title) override;
    bool addHelpItem(int commandId, const std::string& text) override;
    void removeHelpItem(int commandId) override;
    int openWindow(const std::string& name) override;
    void shellOpenFile(const std::string& path) override;
    std::string currentTarget() override;
    std::vector<std::string> activeTargets() override;
    bool hasTargetManager() override { return true; }
    std::optional<std::string> targetSysVar(const std::string& target, const std::string& name) override;
    bool queueCommand(const std::string& target, const std::string& line) override;
    bool onUiThread() override;
    void pumpMessages() override;

private:
    std::string programFolder_;
    std::multimap<std::string, QPointer<QMenu>> popups_;
    std::map<int, QPointer<QAction>> helpItems_;
};

// Installs the environment above, the plug-in event of the GUI manager's request 20, the PLUGIN window
// kind and the uninstallation at exit. Start-up calls it once the GUI manager exists.
void installPlugInHost(KivGuiManager& manager);
