/*
 * Answers the plug-in host's requests through the main frame, the gates and the shell's target
 * list, and passes menu commands, input messages and GUI events back to KivPlugInServ.
 * installPlugInHost ties this together: it puts one event filter on the application, hands over
 * the environment and registers the event sink, the window kind and the uninstall hook. Menu,
 * client and current-target calls look the main frame up each time and return false, null or an
 * empty string while there is none. Added menus are kept as QPointers, so one that Qt has already
 * destroyed reads as null on removal.
 */
#include "shell/KivPlugInWindows.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <filesystem>

#include "core/DefManager.h"
#include "core/KivGateManager.h"
#include "core/KivPlugInTarget.h"
#include "core/KivProcessGates.h"
#include "core/KivSysLog.h"
#include "core/OrvPlugIn.h"
#include "shell/CKivframeAlpha1App.h"
#include "shell/CMainFrame.h"
#include "shell/KivAppValues.h"
#include "shell/KivGuiManager.h"
#include "shell/KivMDIClient.h"
#include "shell/KivShellTargets.h"
#include "ui/GuiThread.h"
#include "ui/Responder.h"

namespace {

// The application passes only these identifiers on to the plug-in host.
constexpr int lastPlugInCommand = 4100;

} // namespace

void KivShellPlugInEnvironment::sysLog(const std::string& text) {
    if (KivSysLog* log = kivApp().sysLog)
        log->write(text);
}

// Only a question can give false, and it does so for any answer but Yes; error and information
// boxes return true however they are closed.
bool KivShellPlugInEnvironment::messageBox(KivPlugInBox kind, const std::string& text) {
    platform::MessageRequest request{text, "Krestovan", platform::MessageButtons::Ok,
                                     platform::MessageIcon::Error};
    if (kind == KivPlugInBox::Question) {
        request.buttons = platform::MessageButtons::YesNo;
        request.icon = platform::MessageIcon::Question;
    } else if (kind == KivPlugInBox::Information) {
        request.icon = platform::MessageIcon::Information;
    }
    const int answer = ui::messageBox(CMainFrame::instance(), request);
    return kind != KivPlugInBox::Question || answer == platform::AnswerYes;
}

std::string KivShellPlugInEnvironment::programFolder() {
    return programFolder_.empty() ? defProgramFolder() : programFolder_;
}

void* KivShellPlugInEnvironment::mdiClient() {
    CMainFrame* frame = CMainFrame::instance();
    // The pointer loses its type here, so a receiver has to cast it back to exactly the type
    // getMDIClient returns.
    return frame != nullptr ? static_cast<void*>(frame->getMDIClient()) : nullptr;
}

bool KivShellPlugInEnvironment::addToolsPopup(const std::string& title,
                                              const std::vector<KivPlugInMenuItem>& items) {
    CMainFrame* frame = CMainFrame::instance();
    // The menu is looked up by its text including the "&"; without it the call fails before
    // anything is created or recorded.
    QMenu* tools = frame != nullptr ? frame->findSubmenu("&Tools") : nullptr;
    if (tools == nullptr)
        return false;
    QMenu* popup = tools->addMenu(QString::fromStdString(title));
    for (const KivPlugInMenuItem& item : items) {
        // Copied because the handler runs long after the loop's reference to the item has ended.
        const int id = item.commandId;
        QAction* action = popup->addAction(QString::fromStdString(item.title));
        QObject::connect(action, &QAction::triggered, [id] {
            if (id <= lastPlugInCommand)
                KivPlugInServ::onMenuCommand(id);
        });
    }
    // The map allows equal titles, so a second popup with the same title is recorded beside the
    // first.
    popups_.emplace(title, popup);
    return true;
}

void KivShellPlugInEnvironment::removeToolsPopup(const std::string& title) {
    auto it = popups_.find(title);
    if (it == popups_.end())
        return;
    // Deleting the menu also takes its entry out of "&Tools". If the menu has already gone with
    // its parent, the pointer is null and the delete does nothing. One call removes one popup, so
    // a title added twice needs two calls.
    delete it->second.data();
    popups_.erase(it);
}

bool KivShellPlugInEnvironment::addHelpItem(int commandId, const std::string& text) {
    CMainFrame* frame = CMainFrame::instance();
    QMenu* help = frame != nullptr ? frame->findSubmenu("&Help") : nullptr;
    if (help == nullptr)
        return false;
    const QList<QAction*> actions = help->actions();
    int about = -1;
    // Searches from the end and stops at the first hit, so the last item starting with "&About"
    // counts. With About at index 5 the new item goes before index 4; with About at index 0 it
    // goes before About itself.
    for (int i = static_cast<int>(actions.size()) - 1; i >= 0 && about < 0; --i) {
        if (actions[i]->text().startsWith("&About"))
            about = i;
    }
    // Before the item that precedes the About item (its separator), else at the end.
    QAction* before = about > 0 ? actions[about - 1] : (about == 0 ? actions[0] : nullptr);
    auto* action = new QAction(QString::fromStdString(text), help);
    // A null before makes Qt append the action at the end of the menu.
    help->insertAction(before, action);
    QObject::connect(action, &QAction::triggered, [commandId] {
        if (commandId <= lastPlugInCommand)
            KivPlugInServ::onMenuCommand(commandId);
    });
    helpItems_[commandId] = action;
    return true;
}

void KivShellPlugInEnvironment::removeHelpItem(int commandId) {
    auto it = helpItems_.find(commandId);
    if (it == helpItems_.end())
        return;
    // Deleting an action removes it from the menu showing it; a null pointer means the menu has
    // already destroyed it.
    delete it->second.data();
    helpItems_.erase(it);
}

int KivShellPlugInEnvironment::openWindow(const std::string& name) {
    // The key holds the manager for the length of the call; 0 is the answer when there is no
    // manager to ask.
    if (KivKey<KivGuiManager> manager{kivGuiManagerGate})
        return manager->openNamed(name);
    return 0;
}

void KivShellPlugInEnvironment::shellOpenFile(const std::string& path) {
    // With an error code exists() does not throw; a path that cannot be examined counts as missing
    // and is logged.
    std::error_code error;
    if (std::filesystem::exists(path, error))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    else
        sysLog("Cannot open " + path);
}

std::string KivShellPlugInEnvironment::currentTarget() {
    CMainFrame* frame = CMainFrame::instance();
    return frame != nullptr ? frame->getCurrentTarget() : std::string();
}

std::vector<std::string> KivShellPlugInEnvironment::activeTargets() {
    std::vector<std::string> names;
    for (const KivShellTarget& target : kivShellTargets().targets()) {
        if (target.active)
            names.push_back(target.name);
    }
    return names;
}

std::optional<std::string> KivShellPlugInEnvironment::targetSysVar(const std::string& target,
                                                                   const std::string& name) {
    // Each module target shows the plug-in host a face of its own, registered beside it; a key on a gate
    // keeps a target that is going away from being called.
    KivGate<KivPlugInTarget> gate("KivShellPlugInEnvironment.sysVarTarget");
    // The cast gives null for a server of another type. The key is then tested before use, so an
    // unknown target ends as an empty optional, not as a call on nothing.
    if (KivGateManager* manager = KivGateManager::instance())
        gate.connect(dynamic_cast<KivPlugInTarget*>(manager->findServer(target + ".plugIn")));
    // Declared after the gate, so it is released before the gate is destroyed.
    KivKey<KivPlugInTarget> face(gate);
    return face ? face->sysVar(name) : std::nullopt;
}

bool KivShellPlugInEnvironment::queueCommand(const std::string& target, const std::string& line) {
    // An empty target name is refused here, without asking the target list.
    return !target.empty() && kivShellTargets().queueCommand(target, line);
}

bool KivShellPlugInEnvironment::onUiThread() {
    return ui::isGuiThread();
}

void KivShellPlugInEnvironment::pumpMessages() {
    // Handlers of other pending events, plug-in menu commands among them, can run inside this
    // call, so state may have changed when it returns.
    QCoreApplication::processEvents();
}

namespace {

// The program's message pre-translation: each key and mouse button message goes to the installed
// plug-ins first, and one a plug-in consumes goes no further.
class PlugInMessageFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Runs for every event of the application, so the cheap tests come first. Qt also delivers
        // input to window objects that are not widgets; leaving those out keeps the same key press
        // from being offered once more for them.
        if (KivPlugInServ::getCount() == 0 || !watched->isWidgetType())
            return false;
        OrvPlugInMessage message;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            message.message = event->type() == QEvent::KeyPress ? 0x0100 : 0x0101;
            message.key = static_cast<std::uint32_t>(key->key());
            message.modifiers = modifiersOf(key->modifiers());
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const bool down = event->type() == QEvent::MouseButtonPress;
            // Each button has a base for the press, and the release is one higher: the right
            // button sends 0x0204 and then 0x0205. Buttons other than right and middle share
            // 0x0201.
            const std::uint32_t base = mouse->button() == Qt::RightButton    ? 0x0204
                                       : mouse->button() == Qt::MiddleButton ? 0x0207
                                                                             : 0x0201;
            message.message = base + (down ? 0 : 1);
            message.modifiers = modifiersOf(mouse->modifiers());
            // Relative to the watched widget, with fractions cut off.
            message.x = static_cast<std::int32_t>(mouse->position().x());
            message.y = static_cast<std::int32_t>(mouse->position().y());
            break;
        }
        default:
            // Other event types go on to their widget without the plug-ins seeing them.
            return false;
        }
        message.window = watched;
        // Returning true stops Qt from delivering the event to the widget.
        return KivPlugInServ::preTranslateMessage(&message) != 0;
    }

private:
    static std::uint32_t modifiersOf(Qt::KeyboardModifiers modifiers) {
        // The bits add up: Shift with Ctrl gives 3, and all three keys give 7.
        return ((modifiers & Qt::ShiftModifier) ? 1u : 0u) | ((modifiers & Qt::ControlModifier) ? 2u : 0u) |
               ((modifiers & Qt::AltModifier) ? 4u : 0u);
    }
};

} // namespace

void installPlugInHost(KivGuiManager& manager) {
    // One for the application, whichever frame installs the host.
    static QPointer<PlugInMessageFilter> filter;
    // A second filter would show the plug-ins each message twice. The application owns the filter,
    // and the QPointer becomes null when it is destroyed with it.
    if (filter == nullptr && QCoreApplication::instance() != nullptr) {
        filter = new PlugInMessageFilter;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    KivPlugInServ::setEnvironment(std::make_shared<KivShellPlugInEnvironment>());
    KivGuiManager::setPlugInEventSink([](int code) { KivPlugInServ::broadcastEvent(code); });
    manager.setKindHandler("PLUGIN", [](const KivViewContext& context) {
        const std::string& full = context.name.fullName;
        // Only the first dot separates: "PLUGIN.A.B" opens "A.B". A name without a dot passes an
        // empty string.
        const std::size_t dot = full.find('.');
        return KivPlugInServ::openWindow(dot == std::string::npos ? std::string() : full.substr(dot + 1));
    });
    CKivframeAlpha1App::hooks().uninstallPlugIns = [] { KivPlugInServ::uninstall(-1); };
}
