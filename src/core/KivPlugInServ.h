#pragma once
// The plug-in host: one process-wide table of at most 20 plug-ins installed from plug-in definition
// files, their menus, commands, events and log, and the per-target object that attaches the installed
// plug-ins to a target.
//
//     KivPlugInServ::installFromDef("/opt/plug/trace.def", true);
//     KivPlugInServ serv;                 // one per target
//     serv.setTarget(&target);            // loads the configured plug-ins on the first call
//
// The host reaches windows, the system log and the list of targets through a KivPlugInEnvironment, so
// that the core runs without a user interface and tests see what it shows.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/DefComp.h"
#include "core/KivPlugInTarget.h"
#include "core/OrvPlugIn.h"
#include "platform/Library.h"

class KivOrvAPI;
class KivPlugInServ;

// The message boxes the host shows.
enum class KivPlugInBox { Error, Question, Information };

struct KivPlugInMenuItem {
    int popup = 0; // index of the popup among the plug-in's popups
    int commandId = 0;
    std::string title;
    std::string action;
};

class KivPlugInEnvironment {
public:
    virtual ~KivPlugInEnvironment() = default;
    virtual void sysLog(const std::string& text) = 0;
    // Question boxes answer true for Yes; the others true.
    virtual bool messageBox(KivPlugInBox kind, const std::string& text) {
        (void)kind;
        (void)text;
        return true;
    }
    // The folder of the program: "plugin.log" and the "Plugin" folder live there.
    virtual std::string programFolder() = 0;
    // The MDI client window handed to plug-ins, or null.
    virtual void* mdiClient() { return nullptr; }
    // Adds a popup of the given title and items to the "&Tools" menu; false without one.
    virtual bool addToolsPopup(const std::string& title, const std::vector<KivPlugInMenuItem>& items) {
        (void)title;
        (void)items;
        return false;
    }
    virtual void removeToolsPopup(const std::string& title) { (void)title; }
    // Inserts the documentation item into "&Help"; false without one.
    virtual bool addHelpItem(int commandId, const std::string& text) {
        (void)commandId;
        (void)text;
        return false;
    }
    virtual void removeHelpItem(int commandId) { (void)commandId; }
    // Asks the GUI manager to open the window; its answer.
    virtual int openWindow(const std::string& name) {
        (void)name;
        return 0;
    }
    virtual void shellOpenFile(const std::string& path) { (void)path; }
    // The current target's name, empty without one.
    virtual std::string currentTarget() { return {}; }
    // The active targets among the target slots, in slot order.
    virtual std::vector<std::string> activeTargets() { return {}; }
    // False without a target manager.
    virtual bool hasTargetManager() { return false; }
    virtual std::optional<std::string> targetSysVar(const std::string& target, const std::string& name) {
        (void)target;
        (void)name;
        return std::nullopt;
    }
    // Runs a command in the target's window-less terminal; false without one.
    virtual bool queueCommand(const std::string& target, const std::string& line) {
        (void)target;
        (void)line;
        return false;
    }
    virtual bool onUiThread() { return false; }
    virtual void pumpMessages() {}
};

class IKivPlugInServ {
public:
    virtual void setTarget(KivPlugInTarget* target) = 0;
    virtual void saveSettings(KivPlugInTarget* target) = 0;
    virtual void attachPlugIns(KivPlugInTarget* target) = 0;

protected:
    ~IKivPlugInServ() = default;
};

class KivPlugInServ final : public IKivPlugInServ {
public:
    static constexpr int maxPlugIns = 20;
    static constexpr int firstCommandId = 4000;

    // --- Per-target object -----------------------------------------------------------------------
    KivPlugInServ();
    ~KivPlugInServ();
    KivPlugInServ(const KivPlugInServ&) = delete;
    KivPlugInServ& operator=(const KivPlugInServ&) = delete;

    void setTarget(KivPlugInTarget* target) override;
    void saveSettings(KivPlugInTarget* target) override;
    void attachPlugIns(KivPlugInTarget* target) override;
    void setCommandSet(KivPlugInCommandSet* commandSet) { commandSet_ = commandSet; }
    KivPlugInCommandSet* commandSet() const { return commandSet_; }
    KivPlugInTarget* target() const { return target_; }

    // --- Host (process-wide, UI thread) ----------------------------------------------------------
    // Null environment puts the one back that writes nowhere.
    static void setEnvironment(std::shared_ptr<KivPlugInEnvironment> environment);
    static KivPlugInEnvironment& environment();
    static int install(const char* definitionFile);
    static int installFromDef(const char* file, bool quiet);
    static int uninstall(int index);
    static void loadConfigured();
    static void scanFolder(const std::string& folder, int depth);
    static int getCount();
    static std::string getName(int index);
    static std::string getDefinitionFile(int index);
    static void broadcastEvent(int code);
    static void refreshAfterLoad();
    static int preTranslateMessage(void* message);
    static void onMenuCommand(int commandId);
    static int executeCommand(const std::string& commandName, KivPlugInShell* shell, const std::string& word,
                              const std::string& arguments, int flags, std::ostream* output);
    // The line is rewritten in place to the plug-in's command, a blank and the old line. A line that
    // would not fit into size bytes (with its terminating 0) is not claimed.
    static bool claimCommand(char* line, std::size_t size);
    static bool claimCommand(std::string& line);
    static int openWindow(const std::string& name);
    static int setLogLevel(int level);
    static int logLevel();
    static std::vector<KivPlugInMenuItem> menuItems(int index);
    // The documentation file of the plug-in served by the object; empty when it has no documentation item.
    static std::string helpFileOf(const KivOrvAPI* api);

    // The plug-in log: prefix (the row's command, or "PLUGIN"), indent, text. The line is written
    // `deeper` levels below the current one; delta changes the level after it.
    static void log(const std::string& prefix, const std::string& text, int delta = 0, int deeper = 0);
    // " OK" (with ": " and the text), or " ERROR: " and the code's name.
    static void logResult(const std::string& prefix, int code, const std::string& text = {}, int deeper = 2);
    // " buf =" and the first nine bytes.
    static void logBuffer(const std::string& prefix, const std::uint8_t* buffer, std::size_t length,
                          int deeper = 2);
    static bool logOn();
    // Call-nesting bookkeeping around every call into a plug-in.
    static int callNesting();

    // Forgets everything (the table must be empty): installed count back to -1, log file anew.
    static void resetForTests();

private:
    KivPlugInTarget* target_ = nullptr;
    KivPlugInCommandSet* commandSet_ = nullptr;
};
