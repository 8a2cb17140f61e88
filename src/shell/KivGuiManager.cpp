#include "shell/KivGuiManager.h"

#include <QToolBar>

#include "core/KivProcessGates.h"
#include "shell/CMainFrame.h"
#include "shell/KivMDIClient.h"
#include "shell/KivMdiChild.h"
#include "ui/GuiThread.h"

namespace {

QPointer<QWidget>& moduleBrowserWindow() {
    static QPointer<QWidget> window;
    return window;
}

bool isDialogBar(const QWidget* widget) {
    return widget->property("kivDialogBar").toBool();
}

// The main window's current target while it is active.
std::optional<KivShellTarget> currentActiveTarget() {
    const std::string current = ui::sendToGui([] {
        CMainFrame* main = CMainFrame::instance();
        return main ? main->getCurrentTarget() : std::string();
    });
    std::optional<KivShellTarget> target = current.empty() ? std::nullopt : kivShellTargets().find(current);
    if (target && !target->active)
        target.reset();
    return target;
}

// The forms of a family's own hardware: a status or setup window opens the form of its target's family,
// and the form shows only a target of that family.
struct FamilyFormRow {
    const char* kind;
    const char* family;
    const char* form;
};
constexpr FamilyFormRow familyForms[] = {{"STATUS", "WEX186", "STATUS186"},
                                         {"STATUS", "OrvEmu", "STATUSORVEMU"},
                                         {"SETUP", "WEX186", "SETUP186"},
                                         {"SETUP", "OrvEmu", "CEVUI"}};

// Why the target cannot show a window of the kind, in the words the kind's own window would use.
std::string kindRefusal(const std::string& name, const std::string& kind, const KivShellTarget& target) {
    if (const std::string family = KivGuiManager::formFamily(kind);
        !family.empty() && !equalNoCase(family, target.family))
        return "Cannot open window " + name + ": the window is for " + family + " targets and " +
               target.name + " is of " +
               (target.family.empty() ? "another family" : "family " + target.family);
    if (kind == "CODESCOPE")
        return "No CodeScope support";
    if (kind == "PERFORMANCEANALYSIS")
        return "Target does not support Performance Analysis";
    if (kind == "TRACE")
        return "No trace in this configuration";
    return "The " + toLower(kind) + " window is not available for target " + target.name;
}

} // namespace

KivGuiManager::KivGuiManager(std::string_view name) : KivServer(name) {
    using F = KivFrameClass;
    addTemplate("SOURCE", 228, "KivTermDoc", F::FormFrame, "KivCodeView");
    addTemplate("CODESCOPE", 240, "KivTermDoc", F::FormFrameX, "KivCodeScope");
    addTemplate("DEBUG", 259, "KivTermDoc", F::FormFrameX, "KivDebugView");
    addTemplate("LIST", 111, "KivTermDoc", F::FormFrame, "KivListView");
    addTemplate("LOAD", 258, "KivTermDoc", F::FormFrameX, "KivLoadView");
    addTemplate("MAPPER", 232, "KivTermDoc", F::FormFrameX, "KivMapper");
    addTemplate("COVERAGE", 326, "KivTermDoc", F::FormFrameX, "KivCoverage");
    addTemplate("MEMORY2", 234, "KivTermDoc", F::FormFrame, "KivMemory2View");
    addTemplate("SFR", 238, "KivTermDoc", F::FormFrame, "KivSfr");
    addTemplate("SETUP186", 229, "KivSetupDoc", F::FormFrame, "KivSetup1");
    addTemplate("CEVUI", 229, "KivSetupDoc", F::FormFrame, "CevUI");
    addTemplate("STATUS186", 244, "KivTermDoc", F::FormFrameX, "KivStatus186");
    addTemplate("STATUSORVEMU", 244, "KivTermDoc", F::FormFrameX, "KivStatusOrvEmu");
    addTemplate("COMMAND", 236, "KivTermDoc", F::FormFrame, "KivTerm2View");
    addTemplate("SERVER", 249, "KivGateDoc", F::FormFrame, "KivGateView");
    addTemplate("SYMBOLS", 194, "KivTermDoc", F::FormFrame, "KivSymbolBrowser");
    addTemplate("ERROR", 271, "KivTermDoc", F::FormFrameX, "KivTargetError");
    addTemplate("TEXTLIST", 111, "KivTermDoc", F::FormFrame, "KivTextListView");
    addTemplate("TRACE", 219, "KivTraceDoc", F::TraceFrame, "KivTraceView");
    addTemplate("WATCH", 242, "KivTermDoc", F::FormFrame, "KivWatchView");
    addTemplate("CALLSTACK", 250, "KivTermDoc", F::FormFrame, "KivCallStackView");
    addTemplate("STACK", 251, "KivTermDoc", F::FormFrame, "KivMemory2View");
    addTemplate("PERFORMANCEANALYSIS", 291, "KivTermDoc", F::PerfAnlFrame, "KivPerfAnlView");
    addTemplate("RICH", 269, "CRichEditDoc", F::FormFrame, "CRichEditView");
    addTemplate("EXTMDI", 219, "KivTermDoc", F::ExtMDI, "ExtMDIView");
    addTemplate("SYSOPTIONS", 203, "KivSetupDoc", F::FormFrame, "KivPropertyTargetSelection");
    addTemplate("PANEL", 260, "IPPanelDoc", F::FormFrame, "IPPanelView");

    addAlias("GATE", "SERVER");
    for (const char* alias : {"LOG", "SYSLOG", "GUISHELL", "TTY", "VIO"})
        addAlias(alias, "COMMAND");
    addAlias("MEMORY", "MEMORY2");
    addAlias("LOAD186", "LOAD");
    addAlias("MEMORY2186", "MEMORY2");
    addAlias("REGISTERS", "SFR");
    // The tree kind was never registered, so the alias finds nothing and is not entered.
    addAlias("TESTTREE", "TREE");
    addAlias("LOCALS", "WATCH");
    installBuiltInViews();
}

KivGuiManager::~KivGuiManager() {
    if (progress_)
        delete progress_.data();
    shutdown();
}

void KivGuiManager::addTemplate(const char* kind, int resource, const char* document, KivFrameClass frame,
                                const char* view) {
    auto entry = std::make_shared<KivDocTemplate>();
    entry->resourceId = resource;
    entry->documentClass = document;
    entry->frameClass = frame;
    entry->viewClass = view;
    templates_[kind] = std::move(entry);
}

void KivGuiManager::addAlias(const char* alias, const char* kind) {
    if (auto at = templates_.find(kind); at != templates_.end()) {
        templates_[alias] = at->second;
        aliasesOf_.emplace(kind, alias);
    }
}

const WindowKindRow* KivGuiManager::kindRow(std::string_view kind) const {
    if (const WindowKindRow* row = findWindowKind(kind))
        return row;
    std::lock_guard lock(catalogueMutex_);
    const auto [first, last] = aliasesOf_.equal_range(toUpper(kind));
    for (auto at = first; at != last; ++at)
        if (const WindowKindRow* row = findWindowKind(at->second))
            return row;
    return nullptr;
}

std::shared_ptr<KivDocTemplate> KivGuiManager::findTemplate(std::string_view kind) const {
    std::lock_guard lock(catalogueMutex_);
    auto at = templates_.find(toUpper(kind));
    return at == templates_.end() ? nullptr : at->second;
}

std::vector<std::string> KivGuiManager::templateNames() const {
    std::lock_guard lock(catalogueMutex_);
    std::vector<std::string> names;
    for (const auto& [name, entry] : templates_)
        names.push_back(name);
    return names;
}

bool KivGuiManager::setViewFactory(std::string_view kind, KivViewFactory factory) {
    return editTemplate(kind, [&](KivDocTemplate& entry) { entry.createView = std::move(factory); });
}

bool KivGuiManager::setFrameFactory(std::string_view kind, KivFrameFactory factory) {
    return editTemplate(kind, [&](KivDocTemplate& entry) { entry.createFrame = std::move(factory); });
}

bool KivGuiManager::editTemplate(std::string_view kind, const std::function<void(KivDocTemplate&)>& edit) {
    std::lock_guard lock(catalogueMutex_);
    auto at = templates_.find(toUpper(kind));
    if (at == templates_.end())
        return false;
    edit(*at->second);
    return true;
}

void KivGuiManager::setKindHandler(std::string_view kind, KindHandler handler) {
    std::lock_guard lock(catalogueMutex_);
    kindHandlers_[toUpper(kind)] = std::move(handler);
}

void KivGuiManager::setKindAvailability(std::string_view kind, KindAvailability available) {
    std::lock_guard lock(catalogueMutex_);
    availability_[toUpper(kind)] = std::move(available);
}

bool KivGuiManager::refusedForTarget(const std::string& kind,
                                     const std::optional<KivShellTarget>& target) const {
    if (!target)
        return false;
    const std::string form = familyForm(kind, target->family);
    const std::string& resolved = form.empty() ? kind : form;
    // Another family's form would show registers and settings the target does not have.
    if (const std::string family = formFamily(resolved);
        !family.empty() && !equalNoCase(family, target->family))
        return true;
    KindAvailability available;
    {
        std::lock_guard lock(catalogueMutex_);
        if (auto at = availability_.find(resolved); at != availability_.end())
            available = at->second;
    }
    return available && !available(*target);
}

std::string KivGuiManager::familyForm(const std::string& kind, const std::string& family) {
    for (const FamilyFormRow& row : familyForms)
        if (kind == row.kind && equalNoCase(family, row.family))
            return row.form;
    return {};
}

std::string KivGuiManager::formFamily(const std::string& kind) {
    for (const FamilyFormRow& row : familyForms)
        if (kind == row.form)
            return row.family;
    return {};
}

void KivGuiManager::setModuleBrowser(QWidget* browser) {
    moduleBrowserWindow() = browser;
}

QWidget* KivGuiManager::moduleBrowser() {
    return moduleBrowserWindow().data();
}

std::vector<QWidget*> KivGuiManager::patternWindows() {
    std::vector<QWidget*> windows;
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr)
        return windows;
    if (KivMDIClient* client = frame->getMDIClient()) {
        const QList<QMdiSubWindow*> stack = client->subWindowList(QMdiArea::StackingOrder);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            windows.push_back(*it);
    }
    for (QToolBar* bar : frame->findChildren<QToolBar*>())
        if (!isDialogBar(bar))
            windows.push_back(bar);
    return windows;
}

std::string KivGuiManager::windowName(const QWidget* window) {
    if (const QVariant name = window->property(windowNameProperty); name.isValid())
        return name.toString().toStdString();
    return windowNameOf(window->windowTitle().toStdString());
}

int KivGuiManager::activateWindow(QWidget* frame) {
    CMainFrame* main = CMainFrame::instance();
    auto* child = qobject_cast<QMdiSubWindow*>(frame);
    if (main != nullptr && child != nullptr && main->getMDIClient() != nullptr)
        main->getMDIClient()->setActiveSubWindow(child);
    return 1;
}

int KivGuiManager::isWindowAvailable(const std::string& name) {
    const KivWindowName split = splitWindowName(name);
    std::optional<KivShellTarget> target;
    if (split.hasTarget)
        target = kivShellTargets().find(split.target);
    if (target && split.kind == "TRACE" && target->hasExternalTrace)
        return 1;
    if (const WindowKindRow* row = kindRow(split.kind))
        if (row->capabilities != 0 && target &&
            (target->capabilities & row->capabilities) != row->capabilities)
            return 0;
    return refusedForTarget(split.kind, target) ? 0 : 1;
}

QWidget* KivGuiManager::findWindow(const std::string& pattern) {
    OpenRequest request;
    request.name = pattern;
    send(GuiFindWindow, reinterpret_cast<std::intptr_t>(&request));
    return request.found;
}

// A request to open a window by name, as its steps narrow it down.
struct KivGuiManager::NamedOpen {
    std::vector<std::string> argv;
    bool byCommand;
    bool wantNew = false;
    KivWindowName split{};
    bool explicitInstance = false;
    std::string useName{};
    std::optional<KivShellTarget> target{};
};

int KivGuiManager::openNamed(const std::string& name, std::vector<std::string> argv, bool byCommand) {
    if (ending_.load() || CMainFrame::instance() == nullptr)
        return 0;
    NamedOpen open{std::move(argv), byCommand};
    readNamedRequest(open, name);
    if (open.target && open.split.kind == "TRACE" && open.target->hasExternalTrace)
        return openRequested(open, open.target->name + ":TRACE");
    if (!windowRefusal(name).empty())
        return 0;

    if (const WindowKindRow* row = kindRow(open.split.kind))
        if (const std::optional<int> answer = openByKindRow(open, *row))
            return *answer;

    if (open.explicitInstance) {
        if (findWindow(open.useName) != nullptr) {
            showOpen(open.useName, open.byCommand);
            return 0;
        }
        return openRequested(open, open.useName);
    }
    if (showOpenInstance(open))
        return 0;
    return openNextInstance(open);
}

void KivGuiManager::readNamedRequest(NamedOpen& open, const std::string& name) {
    if (!open.argv.empty() && equalNoCase(open.argv.front(), "-new")) {
        open.wantNew = true;
        open.argv.erase(open.argv.begin());
    }
    open.split = splitWindowName(name);
    open.explicitInstance = open.split.explicitInstance;
    open.useName = name;

    KivShellTargets& directory = kivShellTargets();
    if (open.split.hasTarget) {
        open.target = directory.find(open.split.target);
        if (open.target && !open.target->active)
            open.target.reset();
    }
}

int KivGuiManager::openRequested(const NamedOpen& open, const std::string& windowName) {
    OpenRequest request;
    request.name = windowName;
    request.argv = open.argv;
    request.byCommand = open.byCommand;
    return static_cast<int>(send(GuiOpenWindow, reinterpret_cast<std::intptr_t>(&request)));
}

// The kind's needs settle the name: its target, its capabilities and its single window. No answer lets
// the name go on to its instances.
std::optional<int> KivGuiManager::openByKindRow(NamedOpen& open, const WindowKindRow& row) {
    const KivWindowName& split = open.split;
    std::optional<KivShellTarget>& target = open.target;
    if (row.needsTarget && !target) {
        KivShellTargets& directory = kivShellTargets();
        const std::string current = ui::sendToGui([] {
            CMainFrame* main = CMainFrame::instance();
            return main ? main->getCurrentTarget() : std::string();
        });
        target = current.empty() ? std::nullopt : directory.find(current);
        if (!target || !target->active)
            return 0;
        std::string rest = split.fullName;
        if (split.hasTarget)
            rest = rest.substr(rest.find(':') + 1);
        open.useName = target->name + ":" + rest;
        open.explicitInstance = true;
    }
    if (row.capabilities != 0 && target && (target->capabilities & row.capabilities) != row.capabilities)
        return 0;
    if (row.singleInstance) {
        const std::string single = target ? target->name + ":" + split.kind : split.kind;
        if (findWindow(single) != nullptr) {
            if (row.keepVisible)
                showOpen(single, open.byCommand);
            return 0;
        }
        return openRequested(open, single);
    }
    return std::nullopt;
}

// True when an open window of the name was brought forward in place of a new one.
bool KivGuiManager::showOpenInstance(const NamedOpen& open) {
    const std::string& useName = open.useName;
    const auto activeCaption = [] {
        return ui::sendToGui([] {
            CMainFrame* main = CMainFrame::instance();
            QMdiSubWindow* active = main ? main->activeFrame() : nullptr;
            return active ? active->windowTitle().toStdString() : std::string();
        });
    };
    if (!open.wantNew && !restoring()) {
        if (findWindow(useName) != nullptr) {
            const std::string foreground = toUpper(activeCaption());
            const std::string key = toUpper(useName) + ".";
            if (foreground.find(key) != std::string::npos) {
                if (foreground.find(".1 ", 1) != std::string::npos) {
                    showOpen(windowNameOf(foreground), open.byCommand);
                    return true;
                }
            } else {
                showOpen(useName, open.byCommand);
                return true;
            }
        }
    }
    return false;
}

int KivGuiManager::openNextInstance(const NamedOpen& open) {
    for (int n = open.wantNew ? 1 : 0;;) {
        ++n;
        const std::string numbered = open.useName + "." + std::to_string(n);
        QWidget* found = findWindow(numbered);
        if (found == nullptr)
            return openRequested(open, numbered);
        if (n == 1) {
            // A minimised window is brought back rather than joined by another: the area may keep it
            // as its active window while it stands minimised.
            const bool isActive = ui::sendToGui([found] {
                CMainFrame* main = CMainFrame::instance();
                return main != nullptr && main->activeFrame() == found && !found->isMinimized();
            });
            if (!isActive) {
                showOpen(numbered, open.byCommand);
                return 0;
            }
        }
    }
}

std::string KivGuiManager::windowRefusal(const std::string& name) {
    const KivWindowName split = splitWindowName(name);
    // A plug-in's window carries the plug-in's own words after the ".", not an instance.
    if (!split.validInstance && split.kind != "PLUGIN")
        return "Cannot open window " + name + ": its instance must be a number of 1 or more";
    std::optional<KivShellTarget> target;
    if (split.hasTarget) {
        target = kivShellTargets().find(split.target);
        if (target && !target->active)
            target.reset();
    }
    if (target && split.kind == "TRACE" && target->hasExternalTrace)
        return {};
    const WindowKindRow* row = kindRow(split.kind);
    // A target's error window acts on the target: one the name gives that is not there is refused, as a
    // configuration is, rather than another target's opened in its place.
    if (!target && split.kind == "ERROR" && split.hasTarget && !split.target.empty()) {
        if (!currentActiveTarget())
            return "No targets are active";
        return "Cannot open window " + name + ": " + name.substr(0, name.find(':')) +
               " is not an active target";
    }
    // A kind that needs a target and is named without one opens for the current target.
    if (row != nullptr && row->needsTarget && !target) {
        target = currentActiveTarget();
        if (!target)
            return "No targets are active";
    }
    // A configuration is that of the target the name gives; no other is taken in its place.
    if (!target && (split.kind == "CONFIGCOMM" || split.kind == "CONFIGTARGET")) {
        if (!currentActiveTarget())
            return "No targets are active";
        const std::string named = name.substr(0, name.find(':'));
        if (!split.hasTarget || named.empty())
            return "Cannot open window " + name + ": the name gives no target";
        return "Cannot open window " + name + ": " + named + " is not an active target";
    }
    if (!target)
        return {};
    const bool lacksCapability = row != nullptr && row->capabilities != 0 &&
                                 (target->capabilities & row->capabilities) != row->capabilities;
    if (lacksCapability || refusedForTarget(split.kind, target))
        return kindRefusal(name, split.kind, *target);
    return {};
}

bool KivGuiManager::hasWindowKind(const std::string& name) const {
    const KivWindowName split = splitWindowName(name);
    if (findTemplate(split.kind) || split.kind == "EDIT" || split.kind == "TOOLS186")
        return true;
    {
        std::lock_guard lock(catalogueMutex_);
        if (kindHandlers_.count(split.kind) != 0)
            return true;
    }
    std::optional<KivShellTarget> target;
    if (split.hasTarget)
        target = kivShellTargets().find(split.target);
    else if (const WindowKindRow* row = kindRow(split.kind); row != nullptr && row->needsTarget)
        target = currentActiveTarget();
    return target && !familyForm(split.kind, target->family).empty();
}

std::string KivGuiManager::openWindowName(const std::string& title) {
    if (findWindow(title) != nullptr)
        return title;
    if (title.find('*') != std::string::npos)
        return {};
    const KivWindowName split = splitWindowName(title);
    std::vector<std::string> candidates;
    if (!split.explicitInstance)
        candidates.push_back(split.fullName);
    if (const WindowKindRow* row = kindRow(split.kind);
        row != nullptr && row->needsTarget && !split.hasTarget)
        if (const std::optional<KivShellTarget> target = currentActiveTarget()) {
            candidates.push_back(target->name + ":" + title);
            if (!split.explicitInstance)
                candidates.push_back(target->name + ":" + split.fullName);
        }
    for (const std::string& candidate : candidates)
        if (findWindow(candidate) != nullptr)
            return candidate;
    return {};
}
