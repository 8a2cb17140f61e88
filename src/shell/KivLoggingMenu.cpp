/*
 * Turns logging command ids into calls on the current target's log. Running, updating and menu
 * building share the same ids, so a changed id must be changed in each of them. Option commands
 * are driven by a table, while on, off and full logging have branches of their own. Whether full
 * logging is on is not stored here but read from the communication log's gate each time.
 */
#include "shell/KivLoggingMenu.h"

#include <QMenu>
#include <algorithm>

#include "core/KivGateManager.h"
#include "core/KivOStream.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"
#include "platform/Time.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "shell/KivShellTargets.h"
#include "shell/KivWindowKinds.h"
#include "ui/Commands.h"

namespace {

struct OptionCommand {
    int id;
    const char* name;
    const char* value;
};
// Each row is one setLogOption call: id 32940 sets "ArrayLimit" to "4". The ids are repeated as
// literals in createLoggingMenu.
const OptionCommand optionCommands[] = {
    {32850, "Status", "1"},     {32851, "Status", "0"},      {32936, "TimerMode", "0"},
    {32937, "TimerMode", "1"},  {32938, "TimerMode", "2"},   {32939, "ArrayLimit", "-1"},
    {32940, "ArrayLimit", "4"}, {32941, "ArrayLimit", "16"},
};
constexpr int loggingOn = 32841;
constexpr int loggingOff = 32842;
constexpr int fullLogging = 33000;

// The pointer refers to the static table, so it stays valid; null means the id is not an option
// command.
const OptionCommand* findOption(int id) {
    const auto at = std::find_if(std::begin(optionCommands), std::end(optionCommands),
                                 [id](const OptionCommand& c) { return c.id == id; });
    return at != std::end(optionCommands) ? at : nullptr;
}

bool commFileOpen() {
    KivframeDebug* log = KivframeDebug::instance();
    return log != nullptr && log->commGate().connectedServer() != nullptr;
}

// Opens the target's log window and writes the call log there.
void startLogging(const std::string& target) {
    // A target "A" gets the window name "A:log.1". The window is opened first so that its stream
    // can be found as a server under its title afterwards.
    const std::string name = target + ":log.1";
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        manager->openNamed(name);
    KivOStream* window = nullptr;
    if (KivGateManager* gates = KivGateManager::instance())
        window = dynamic_cast<KivOStream*>(gates->findServer(windowTitle(name)));
    // Raises the mode to at least 2 and leaves a higher one alone.
    if (kivApp().commLogMode.load() < 2)
        kivApp().commLogMode = 2;
    // Without its window the log would have nowhere to go; no stream would switch it off.
    if (window != nullptr)
        kivShellTargets().setLogging(target, window);
}

void closeCommFile() {
    // Call this only after commFileOpen() returned true, since the instance is used without a null
    // check.
    KivframeDebug* log = KivframeDebug::instance();
    // The last line has to be written and flushed before the file is closed, and the key is given
    // up at the end of this block, ahead of closeCommFile.
    if (KivKey<KivOStream> stream{log->commGate()}) {
        *stream << "Comm log closed on " + platform::timeStamp() + ".\n";
        stream->flush();
    }
    log->closeCommFile();
}

} // namespace

bool runLoggingCommand(int id, const std::string& target) {
    const OptionCommand* option = findOption(id);
    if (option == nullptr && id != loggingOn && id != loggingOff && id != fullLogging)
        return false;
    // Tested before the target, so an open communication log can be closed even when no target is
    // current.
    if (id == fullLogging && commFileOpen()) {
        closeCommFile();
        return true;
    }
    if (target.empty())
        return true;
    KivShellTargets& targets = kivShellTargets();
    if (option != nullptr) {
        targets.setLogOption(target, option->name, option->value);
    } else if (id == loggingOn) {
        startLogging(target);
    } else if (id == loggingOff) {
        targets.setLogging(target, nullptr);
    } else {
        // Full logging starts the log as "Logging On" does, then sets the same option values as
        // the menu's Status "On", Timer mode "All" and Buffer limits "All".
        startLogging(target);
        targets.setModuleParameter(target, "_log", "7");
        targets.setLogOption(target, "Status", "1");
        targets.setLogOption(target, "TimerMode", "2");
        targets.setLogOption(target, "ArrayLimit", "-1");
    }
    return true;
}

bool updateLoggingCommand(ui::CommandUi& command, const std::string& target) {
    const int id = command.id();
    // Returns before the target test below, so this entry is not disabled for want of a target;
    // closing the file needs none.
    if (id == fullLogging) {
        command.setCheck(commFileOpen());
        return true;
    }
    if (findOption(id) == nullptr && id != loggingOn && id != loggingOff)
        return false;
    command.enable(!target.empty());
    return true;
}

QMenu* createLoggingMenu(ui::Commands& commands, QWidget* parent) {
    auto* menu = new QMenu("&Logging", parent);
    menu->addAction(commands.add(loggingOn, "Logging On"));
    menu->addAction(commands.add(loggingOff, "Logging Off"));
    menu->addSeparator();
    QMenu* status = menu->addMenu("Status polling");
    status->addAction(commands.add(32850, "On"));
    status->addAction(commands.add(32851, "Off"));
    QMenu* timer = menu->addMenu("Timer mode");
    timer->addAction(commands.add(32936, "None"));
    timer->addAction(commands.add(32937, "Elapsed only"));
    timer->addAction(commands.add(32938, "All"));
    QMenu* limits = menu->addMenu("Buffer limits");
    limits->addAction(commands.add(32939, "All"));
    limits->addAction(commands.add(32940, "4 elements"));
    limits->addAction(commands.add(32941, "16 elements"));
    // The submenus are menus of their own, so each is registered beside the main one.
    for (QMenu* each : {menu, status, timer, limits})
        commands.watchMenu(each);
    return menu;
}
