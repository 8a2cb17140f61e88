/*
 * Keeps one process-wide table of installed plug-ins and carries targets, events, messages and
 * commands to them. An installation reads a definition file, removes a plug-in of the same name,
 * loads and starts the module if one is named, then adds the row and its menus; uninstall() takes
 * these down again. The first setTarget() loads the configured plug-ins, and attaching a target
 * gives fitting rows their target and command. Calls to a plug-in's entry points and object run
 * inside a CallScope, whose counter claimCommand() and broadcastEvent() consult.
 */
#include "core/KivPlugInServ.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <strings.h>

#include "core/DefManager.h"
#include "core/KivConfig.h"
#include "core/KivOrvAPI.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"
#include "platform/Paths.h"
#include "platform/UserFiles.h"

namespace {

// The program's definition manager; a host whose environment names a folder of its own gets a manager for
// that folder which reports where the program's does.
class FolderDefinitions {
public:
    // own_ stays empty when the folder is the program's own, and get() then falls back to the
    // shared manager.
    explicit FolderDefinitions(const std::string& folder) {
        const DefManager& program = DefManager::program();
        if (folder != program.getProgramFolder()) {
            own_.emplace(folder);
            own_->setLogSink(program.getLogSink());
        }
    }
    // The reference may point into this object, so the FolderDefinitions has to outlive every use
    // of it; callers keep it in a local variable while they load.
    const DefManager& get() const { return own_ ? *own_ : DefManager::program(); }

private:
    std::optional<DefManager> own_;
};

// Stands in until a host sets its own environment, and again when a host sets null, so
// h.environment can be used without a null test.
class SilentEnvironment : public KivPlugInEnvironment {
public:
    void sysLog(const std::string&) override {}
    std::string programFolder() override { return defProgramFolder(); }
};

// One installed plug-in. Without a "Dll" entry the module, functions, plugInObject and api stay
// null, so code that calls into a row tests for that first. The handles belong to defTree and mean
// nothing once it is gone; 0 stands for no record.
struct Row {
    std::string definitionFile;
    std::unique_ptr<DefComp> defTree;
    std::unique_ptr<platform::Library> module;
    std::string name;
    DefHandle rootRecord = 0;
    DefHandle firstMenu = 0;
    std::vector<KivPlugInMenuItem> menuItems;
    std::vector<std::string> popups; // titles of the popups added to "&Tools"
    OrvPlugInInitFunction initFn = nullptr;
    OrvPlugInTermFunction termFn = nullptr;
    OrvPlugInPreTranslateFunction preTranslateFn = nullptr;
    PlugInObject* plugInObject = nullptr;
    std::unique_ptr<KivOrvAPI> api;
    std::string command;
    // The set in which command is registered at present, null while it is in none. attachRow and
    // uninstall need it to remove the command from the right set.
    KivPlugInCommandSet* commandSet = nullptr;
    // Cleared by claimCommand once the plug-in gives an answer that rules it out, so it is not
    // probed again until it is installed anew.
    bool acceptsProbe = true;
    int helpCommand = -1;
    std::string helpFile;
    std::vector<std::string> targets; // the "Target" kinds; empty accepts every target

    std::string prefix() const { return command.empty() ? "PLUGIN" : command; }
};

// State shared by all KivPlugInServ objects. perTarget, openHandler and abortSource are borrowed
// pointers, and each is cleared when its object goes or its call ends.
struct Host {
    std::vector<std::unique_ptr<Row>> rows;
    // -1 means that nothing has been loaded yet, which is different from 0, a table loaded and
    // empty. setTarget relies on the difference.
    int installedCount = -1;
    // Only counts up: numbers of removed plug-ins are not handed out again, so an old menu id
    // cannot come to mean a new item.
    int nextCommandId = KivPlugInServ::firstCommandId;
    // Read by plug-in threads that call the services while the UI thread may change it.
    std::atomic<int> logLevel{0};
    std::atomic<int> logIndent{0};
    std::string logPath;
    std::atomic<int> callNesting{0};
    bool refreshPending = false;
    PlugInObject* openHandler = nullptr;
    KivPlugInShell* abortSource = nullptr;
    bool aborted = false;
    std::shared_ptr<KivPlugInEnvironment> environment = std::make_shared<SilentEnvironment>();
    std::vector<KivPlugInServ*> perTarget;
    std::mutex logMutex;
};

// The single instance is built on the first call, so it is ready even for a caller that runs early
// in start-up.
Host& host() {
    static Host instance;
    return instance;
}

// Counts a call into a plug-in for as long as it lasts.
class CallScope {
public:
    // The destructor lowers the counter on every way out of the scope, an exception included.
    // Calls can nest, hence a counter and not a flag.
    CallScope() { ++host().callNesting; }
    ~CallScope() { --host().callNesting; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// The lengths are compared first because strncasecmp looks at no more than a.size() characters;
// without that, "Def" would match "DefPlugIn".
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Keeps the closing separator, so a file name can be appended directly: "a/b/x.def" gives "a/b/",
// and a bare "x.def" gives an empty string. Both kinds of slash count.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A single string value of the field; missing or of another kind counts as empty.
std::string textField(const DefTree& tree, DefHandle record, const char* name) {
    return defGetText(tree, record, name, "");
}

// The pattern must hold exactly one %s. The text put in is not read as a pattern, and a result
// longer than 1023 characters is cut.
std::string format(const char* pattern, const std::string& a) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, pattern, a.c_str());
    return buffer;
}

int indexOfName(const std::string& name) {
    Host& h = host();
    for (size_t i = 0; i < h.rows.size(); ++i) {
        if (equalNoCase(h.rows[i]->name, name))
            return static_cast<int>(i);
    }
    return -1;
}

// Compares the target's selected kind with the listed ones without regard to case.
bool acceptsTarget(const Row& row, KivPlugInTarget& target) {
    if (row.targets.empty())
        return true;
    const std::string kind = target.selectedTarget();
    return std::any_of(row.targets.begin(), row.targets.end(),
                       [&](const std::string& listed) { return equalNoCase(listed, kind); });
}

// Brings one row in line with a target. An accepted target is attached and the command registered;
// a null or unaccepted one detaches the row and withdraws the command. Rows without an api are
// passed over, so their command is not registered.
void attachRow(Row& row, KivPlugInTarget* target, KivPlugInCommandSet* commandSet) {
    if (!row.api)
        return;
    if (target != nullptr && acceptsTarget(row, *target)) {
        row.api->attach(target);
        // Runs only when the set changes. The command leaves the old set before it joins the new
        // one, so it stands in one set at a time and attaching again with the same set adds
        // nothing twice.
        if (!row.command.empty() && commandSet != nullptr && row.commandSet != commandSet) {
            if (row.commandSet != nullptr)
                row.commandSet->removeCommand(row.command);
            commandSet->addCommand(row.command);
            row.commandSet = commandSet;
        }
        return;
    }
    row.api->attach(nullptr);
    if (!row.command.empty() && row.commandSet != nullptr)
        row.commandSet->removeCommand(row.command);
    row.commandSet = nullptr;
}

// Creates the popups and the help entry from the definition. Menus and items without a title are
// left out, and what the environment refuses is not recorded in the row, so uninstall() removes
// only what was really added.
void buildMenus(Row& row) {
    Host& h = host();
    const DefTree& tree = *row.defTree;
    int popup = 0;
    for (DefHandle menu = row.firstMenu; menu != 0; menu = tree.getNextSame(menu)) {
        std::string title = textField(tree, menu, "Title");
        if (title.empty())
            continue;
        std::vector<KivPlugInMenuItem> items;
        for (DefHandle item = tree.findField(menu, "Item"); item != 0; item = tree.getNextSame(item)) {
            if (!DefTree::isRecord(item))
                continue;
            std::string itemTitle = textField(tree, item, "Title");
            if (itemTitle.empty())
                continue;
            items.push_back({popup, h.nextCommandId++, itemTitle, textField(tree, item, "Action")});
        }
        // popup moves on only when the environment took the popup, so an item's number matches its
        // popup's place in row.popups. If the first menu is refused and the second taken, the
        // second one's items carry 0. The command ids of a refused menu stay used up.
        if (h.environment->addToolsPopup(title, items)) {
            row.popups.push_back(title);
            row.menuItems.insert(row.menuItems.end(), items.begin(), items.end());
            ++popup;
        }
    }
    row.helpCommand = -1;
    std::string help = textField(tree, row.rootRecord, "Help");
    if (!help.empty()) {
        int id = h.nextCommandId++;
        if (h.environment->addHelpItem(id, row.name + " documentation ...")) {
            row.helpCommand = id;
            // The help file is named relative to the definition file, so that folder goes in
            // front.
            row.helpFile = folderOf(row.definitionFile) + help;
        }
    }
}

// The end of an installation that failed: the message goes to the log and to the user.
int installError(const std::string& file, const std::string& text, bool quiet) {
    KivPlugInServ::log("PLUGIN", "ERROR: " + text);
    if (quiet)
        host().environment->sysLog(text);
    else
        host().environment->messageBox(KivPlugInBox::Error, file + "\n" + text);
    return 0;
}

// Handed to Execute as a callback, so a running plug-in can ask whether to stop. It takes the
// shell's break requests, and a count of exactly one marks the command as aborted; executeCommand
// reads that mark afterwards.
int abortCheck() {
    Host& h = host();
    if (h.abortSource == nullptr)
        return 0;
    int pending = h.abortSource->takeBreakRequests();
    if (pending == 1) {
        h.aborted = true;
        return 1;
    }
    return 0;
}

// Codes 1 to 5 index the table, whose empty first entry only makes the numbers line up: 3 gives
// ERR_BAD_CONTEXT, while 7 gives "CODE=7".
std::string resultName(int code) {
    static const char* const names[] = {
        "", "ERR_NOT_IMPLEMENTED", "ERR_BAD_PARAM", "ERR_BAD_CONTEXT", "ERR_FAILURE", "ERR_COMM_ERROR"};
    if (code >= 1 && code <= 5)
        return names[code];
    char text[32];
    std::snprintf(text, sizeof text, "CODE=%d", code);
    return text;
}

} // namespace

// --- Per-target object ----------------------------------------------------------------------------

KivPlugInServ::KivPlugInServ() {
    // Registers the object so that installFromDef can find the one that serves the current target;
    // the destructor takes it out again, as the list does not own it.
    host().perTarget.push_back(this);
}

KivPlugInServ::~KivPlugInServ() {
    auto& list = host().perTarget;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void KivPlugInServ::setTarget(KivPlugInTarget* target) {
    if (host().installedCount < 0) {
        // Set before loading starts, so a setTarget that arrives while plug-ins are being loaded
        // does not start a second load.
        host().installedCount = 0;
        loadConfigured();
    }
    // Follows the load, so attachPlugIns reaches the rows that were just installed as well as the
    // older ones.
    target_ = target;
    attachPlugIns(target);
}

void KivPlugInServ::saveSettings(KivPlugInTarget*) {
    Host& h = host();
    // Writes the table in its present order, which loadConfigured then follows. Count goes in as 0
    // if nothing was ever loaded, and that reads back as an empty list, not as a request to scan.
    // Keys left from a longer list are not removed; the loader reads only as far as Count.
    if (KivKey<KivConfig> config{kivConfigGate}) {
        config->writeInt(0, "Plugins", "Count", h.installedCount < 0 ? 0 : h.installedCount);
        for (size_t i = 0; i < h.rows.size(); ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "Plugin_%d", static_cast<int>(i));
            config->writeString(0, "Plugins", key, h.rows[i]->definitionFile);
        }
        config->writeInt(0, "Plugins", "LogLevel", h.logLevel.load());
    } else {
        KIV_LOG(2, "No key to kivConfig");
    }
    target_ = nullptr;
}

// Touches the whole shared table, not just rows new to this object. A null target detaches them
// all.
void KivPlugInServ::attachPlugIns(KivPlugInTarget* target) {
    for (auto& row : host().rows)
        attachRow(*row, target, commandSet_);
}

// --- Host -----------------------------------------------------------------------------------------

void KivPlugInServ::setEnvironment(std::shared_ptr<KivPlugInEnvironment> environment) {
    host().environment = environment ? std::move(environment) : std::make_shared<SilentEnvironment>();
}

KivPlugInEnvironment& KivPlugInServ::environment() {
    return *host().environment;
}

// With a file it installs that one, asking and reporting through message boxes. Null means a fresh
// search. The result is 1 either way and does not tell whether a plug-in was installed.
int KivPlugInServ::install(const char* definitionFile) {
    if (definitionFile != nullptr) {
        installFromDef(definitionFile, false);
        return 1;
    }
    // Count -1 sends loadConfigured to the folder scan instead of the stored list. The key is let
    // go at the end of this if, before loadConfigured takes one from the same gate.
    if (KivKey<KivConfig> config{kivConfigGate})
        config->writeInt(0, "Plugins", "Count", -1);
    loadConfigured();
    return 1;
}

namespace {

// One installation from a definition file, as far as it has come: the definition read, then the row
// that will stand in the table and the line that says what was loaded.
struct Installation {
    Installation(const std::string& definitionFile, bool quietly)
        : file(definitionFile), quiet(quietly), folder(folderOf(definitionFile)) {}

    // A reference, so the string passed to the constructor must live as long as the Installation;
    // installFromDef keeps it in a local declared earlier.
    const std::string& file;
    const bool quiet;
    std::string folder;
    std::unique_ptr<DefComp> tree;
    DefHandle root = 0;
    std::string name;
    std::unique_ptr<Row> row;
    std::string message;
};
using Refusal = std::optional<int>;

// The steps of an installation return an empty Refusal to go on. Any value, 0 included, means stop
// and becomes the result of installFromDef, so "return 0" in such a step is a refusal and not a
// success.
Refusal readDefinition(Installation& in) {
    Host& h = host();
    std::string error;
    const FolderDefinitions definitions(h.environment->programFolder());
    in.tree = definitions.get().load(in.file.c_str(), &error);
    if (!in.tree)
        return installError(in.file, error.empty() ? in.file + " file cannot be opened" : error, in.quiet);
    in.root = in.tree->getRoot();
    if (!equalNoCase(textField(*in.tree, in.root, "Ident"), "DefPlugIn"))
        return installError(in.file, "This is not PlugIn definition file (wrong Ident record).", in.quiet);
    in.name = textField(*in.tree, in.root, "Name");
    if (in.name.empty())
        return installError(in.file, "Plugin name not defined.", in.quiet);
    return std::nullopt;
}

// A plug-in of the same name goes first, when the user agrees; the table has room for so many.
Refusal makeRoom(const Installation& in) {
    Host& h = host();
    // A quiet installation replaces the plug-in without asking. Otherwise a refusal by the user
    // ends here with the old one still in place.
    if (int existing = indexOfName(in.name); existing >= 0) {
        if (!in.quiet) {
            char question[1024];
            std::snprintf(question, sizeof question,
                          "Plugin %s (from file %s) already installed.\nDo you want to re-install it?",
                          in.name.c_str(), h.rows[existing]->definitionFile.c_str());
            if (!h.environment->messageBox(KivPlugInBox::Question, question)) {
                KivPlugInServ::log("PLUGIN", "Aborted by user");
                return 0;
            }
        }
        if (!KivPlugInServ::uninstall(existing))
            return installError(in.file, "Cannot uninstall plugin", in.quiet);
    }
    // Checked after the old plug-in has gone, so a full table still allows a plug-in to be
    // replaced.
    if (static_cast<int>(h.rows.size()) >= KivPlugInServ::maxPlugIns)
        return installError(in.file, "Max number of installed plugins reached.", in.quiet);
    return std::nullopt;
}

// Has to run before the module starts, because startPlugIn takes the log prefix from the command
// read here.
void readCommandAndTargets(Installation& in) {
    DefComp& tree = *in.tree;
    in.row = std::make_unique<Row>();
    in.row->command = textField(tree, in.root, "Command");
    for (DefHandle target = tree.findField(in.root, "Target"); target != 0;
         target = tree.getNextSame(target)) {
        // Entries that are not a single string are ignored. If none is left, targets stays empty
        // and acceptsTarget lets every target through.
        if (DefTree::isField(target) && tree.getValueCount(target) == 1 &&
            tree.getValueType(tree.getValue(target, 0)) == DefClassString)
            in.row->targets.push_back(tree.getText(tree.getValue(target, 0)));
    }
}

// The plug-in object made by the module's entry point, shown the parent window and asked its version.
Refusal startPlugIn(Installation& in, const std::string& dllPath) {
    Host& h = host();
    Row& row = *in.row;
    // Made before the entry point runs, since that call receives it. If no object comes back, the
    // api is dropped again.
    row.api = std::make_unique<KivOrvAPI>(row.prefix());
    KivPlugInServ::log("PLUGIN", "Calling OrvPlugInInit", 1);
    {
        CallScope call;
        row.plugInObject = row.initFn(row.api.get());
    }
    KivPlugInServ::log("PLUGIN", "Returned from OrvPlugInInit", -1);
    if (row.plugInObject == nullptr) {
        row.api.reset();
        return installError(in.file, format("Plugin DLL %s - cannot initialize.", dllPath), in.quiet);
    }
    KivPlugInServ::log("PLUGIN", "OrvPlugInInit - DONE");

    KivPlugInServ::log("PLUGIN", "Calling SetParentWindow", 1);
    {
        CallScope call;
        row.plugInObject->SetParentWindow(h.environment->mdiClient());
    }
    KivPlugInServ::log("PLUGIN", "Returned from SetParentWindow", -1);
    KivPlugInServ::log("PLUGIN", "Calling Version", 1);
    int version = 0;
    {
        CallScope call;
        version = row.plugInObject->Version();
    }
    KivPlugInServ::log("PLUGIN", "Returned from Version", -1);
    char text[1024];
    // The version carries two decimal digits: 205 prints as "2.05" and 123 as "1.23".
    std::snprintf(text, sizeof text, "Plugin %s (ver. %d.%02d) loaded from %s", in.name.c_str(),
                  version / 100, version % 100, dllPath.c_str());
    in.message = text;
    return std::nullopt;
}

// The module named by "Dll", found beside the definition file, with its entry points.
Refusal loadModule(Installation& in, const std::string& dll) {
    Row& row = *in.row;
    // A definition file named without a folder gives "./", so the module path always names a
    // folder.
    const std::string dllPath = (in.folder.empty() ? std::string("./") : in.folder) + dll;
    KivPlugInServ::log("PLUGIN", format("Loading DLL %s", dllPath));
    auto module = std::make_unique<platform::Library>();
    if (!module->open(dllPath))
        return installError(in.file, format("Cannot load plugin from %s file.", dllPath), in.quiet);
    row.initFn = module->function<OrvPlugInInitFunction>(ORV_PLUGIN_INIT);
    row.termFn = module->function<OrvPlugInTermFunction>(ORV_PLUGIN_TERM);
    row.preTranslateFn = module->function<OrvPlugInPreTranslateFunction>(ORV_PLUGIN_PRETRANSLATE);
    // The init and term functions are required. preTranslateFn may stay null, and
    // preTranslateMessage passes over such rows.
    if (row.initFn == nullptr || row.termFn == nullptr)
        return installError(in.file, format("Plugin DLL %s has wrong format.", dllPath), in.quiet);
    if (const Refusal refused = startPlugIn(in, dllPath))
        return refused;
    // The row takes the module only after the start succeeded. On an earlier return the local
    // variable gives it up, and the row, whose function pointers lead into it, never reaches the
    // table.
    row.module = std::move(module);
    return std::nullopt;
}

// The row takes the definition and its menus; the table takes the row.
void addRow(Installation& in) {
    Host& h = host();
    KivPlugInServ::log("PLUGIN", in.message);
    h.environment->sysLog(in.message);
    std::unique_ptr<Row>& row = in.row;
    row->name = in.name;
    row->definitionFile = in.file;
    row->rootRecord = in.root;
    // Looked up before the tree is moved into the row, as in.tree is empty afterwards. The handles
    // stay good, since only ownership of the tree changes hands. A "Menu" that is not a record
    // counts as no menu.
    row->firstMenu = in.tree->findField(in.root, "Menu");
    if (row->firstMenu != 0 && !DefTree::isRecord(row->firstMenu))
        row->firstMenu = 0;
    row->defTree = std::move(in.tree);
    row->acceptsProbe = true;
    // Taken before the move into the table, which empties row. The Row itself stays at its
    // address, so the reference remains valid.
    Row& added = *row;
    h.rows.push_back(std::move(row));
    h.installedCount = static_cast<int>(h.rows.size());
    buildMenus(added);
}

} // namespace

// Runs the steps in order and stops at the first refusal; nothing is added to the table before
// addRow. Returns 1 when installed, otherwise the refusal's value. A replaced plug-in is already
// gone if a later step fails.
int KivPlugInServ::installFromDef(const char* fileArgument, bool quiet) {
    Host& h = host();
    // A copy, so the name does not depend on the caller's text while rows are removed and added;
    // null becomes an empty name.
    const std::string file = fileArgument != nullptr ? fileArgument : "";
    const int previousLevel = h.logLevel;
    // With logging off the level is raised to 1, so an installation still leaves its lines in the
    // log file.
    if (previousLevel == 0)
        h.logLevel = 1;
    // Puts the entry level back on every return path. A level set by others during the
    // installation is replaced as well, so loadConfigured sets its level before it starts
    // installing.
    struct RestoreLevel {
        int level;
        ~RestoreLevel() { host().logLevel = level; }
    } restore{previousLevel};

    // Paths are taken relative to the definition file's folder explicitly: the process-wide working
    // folder is shared with every other thread and is never changed here.
    Installation in(file, quiet);
    log("PLUGIN", format("Loading from %s file", file));
    if (const Refusal refused = readDefinition(in))
        return *refused;
    if (const Refusal refused = makeRoom(in))
        return *refused;
    readCommandAndTargets(in);
    const std::string dll = textField(*in.tree, in.root, "Dll");
    if (!dll.empty()) {
        if (const Refusal refused = loadModule(in, dll))
            return *refused;
    } else {
        // A plug-in without a module consists of its menus, whose actions onMenuCommand queues as
        // commands.
        in.message = format("Plugin %s loaded.", in.name);
    }
    addRow(in);

    // A target may already be open, and its setTarget call is past. The object that serves it
    // attaches its rows again, so the new plug-in gets the target at once.
    const std::string current = h.environment->currentTarget();
    if (!current.empty()) {
        for (KivPlugInServ* serv : h.perTarget) {
            if (serv->target_ != nullptr && equalNoCase(serv->target_->targetName(), current)) {
                serv->attachPlugIns(serv->target_);
                break;
            }
        }
    }
    log("PLUGIN", "Loaded OK");
    if (!quiet)
        h.environment->messageBox(KivPlugInBox::Information,
                                  format("Plugin %s installed.\nPress OK to continue.", in.name));
    return 1;
}

// Removes one row, or all of them for -1, and returns 0 for any other index outside the table.
// Rows behind the removed one move down by one, so indexes read earlier no longer fit.
int KivPlugInServ::uninstall(int index) {
    Host& h = host();
    if (index == -1) {
        // Goes from the end, and each turn takes its row out of the table first, so the loop comes
        // to an end.
        while (!h.rows.empty())
            uninstall(static_cast<int>(h.rows.size()) - 1);
        return 1;
    }
    if (index < 0 || index >= static_cast<int>(h.rows.size()))
        return 0;
    // The row leaves the table before its term function runs, so a call that comes back from the
    // plug-in no longer finds it there. It stays alive in this local until the end.
    std::unique_ptr<Row> row = std::move(h.rows[index]);
    h.rows.erase(h.rows.begin() + index);
    h.installedCount = static_cast<int>(h.rows.size());
    const std::string prefix = row->prefix();
    log(prefix, "Uninstalling - start");

    for (const std::string& popup : row->popups)
        h.environment->removeToolsPopup(popup);
    if (row->helpCommand != -1)
        h.environment->removeHelpItem(row->helpCommand);
    row->menuItems.clear();

    if (row->plugInObject != nullptr && row->termFn != nullptr) {
        log(prefix, "Calling  OrvPlugInTerm", 1);
        {
            CallScope call;
            row->termFn(row->plugInObject);
        }
        log(prefix, "Returned from OrvPlugInTerm", -1);
    }
    // The object is gone: it must not be asked to open windows any more.
    if (h.openHandler == row->plugInObject)
        h.openHandler = nullptr;
    if (!row->command.empty() && row->commandSet != nullptr)
        row->commandSet->removeCommand(row->command);
    // The order matters: the api goes after the term function, which may still use it, and the
    // module goes after the last call into its code.
    row->api.reset();
    if (row->module) {
        log(prefix, "Unloading DLL");
        row->module.reset();
    }
    log(prefix, "Closing DEF file");
    row->defTree.reset();
    const std::string message = format("Plugin %s uninstalled.", row->name);
    h.environment->sysLog(message);
    if (logOn())
        log(prefix, message);
    return 1;
}

// Installs the stored list quietly, or scans the plug-in folder when Count is missing or negative
// or the configuration cannot be reached. A stored Count of 0 installs nothing and does not scan.
void KivPlugInServ::loadConfigured() {
    Host& h = host();
    std::int32_t count = -1;
    // Names are gathered under the key and installed after it is let go, so no plug-in code runs
    // while the key is held. With Count 3 and Plugin_1 missing, two files remain and the gap is
    // skipped.
    std::vector<std::string> files;
    if (KivKey<KivConfig> config{kivConfigGate}) {
        std::int32_t level = 0;
        h.logLevel = config->readInt(0, "Plugins", "LogLevel", level) ? static_cast<int>(level) : 0;
        if (!config->readCount(0, "Plugins", "Count", count))
            count = -1;
        for (std::int32_t i = 0; i < count; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "Plugin_%d", i);
            std::string file;
            if (config->readString(0, "Plugins", key, file) && !file.empty())
                files.push_back(file);
        }
    }
    if (count >= 0) {
        for (const std::string& file : files)
            installFromDef(file.c_str(), true);
        return;
    }
    h.environment->sysLog("Scanning Plugin sub-directory");
    scanFolder(h.environment->programFolder() + "/Plugin", 0);
}

// Installs the plug-in definitions found in a folder and one level of folders below it. A folder
// that cannot be opened is passed over without a message.
void KivPlugInServ::scanFolder(const std::string& folder, int depth) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return;
    std::vector<fs::path> entries;
    for (const auto& entry : it)
        entries.push_back(entry.path());
    // The file system gives entries in no fixed order; sorting makes the order of installation the
    // same each time.
    std::sort(entries.begin(), entries.end());
    const FolderDefinitions definitions(host().environment->programFolder());
    const DefManager& manager = definitions.get();
    for (const fs::path& path : entries) {
        const std::string leaf = path.filename().string();
        if (fs::is_directory(path, error)) {
            // Only depth 0 goes down, so folders inside a subfolder are left out, as are those
            // whose name begins with a dot.
            if (depth == 0 && !leaf.empty() && leaf[0] != '.')
                scanFolder(path.string(), depth + 1);
            continue;
        }
        std::string extension = path.extension().string();
        if (!equalNoCase(extension, ".def"))
            continue;
        std::unique_ptr<DefComp> tree = manager.load(path.string().c_str(), nullptr);
        // The identity is tested before installing, because installFromDef would report every
        // other .def file as an error. An accepted file is loaded a second time there.
        if (tree && equalNoCase(textField(*tree, tree->getRoot(), "Ident"), "DefPlugIn"))
            installFromDef(path.string().c_str(), true);
    }
}

int KivPlugInServ::getCount() {
    // Turns the -1 of a table not yet loaded into 0.
    return std::max(host().installedCount, 0);
}

std::string KivPlugInServ::getName(int index) {
    auto& rows = host().rows;
    return index >= 0 && index < static_cast<int>(rows.size()) ? rows[index]->name : std::string();
}

std::string KivPlugInServ::getDefinitionFile(int index) {
    auto& rows = host().rows;
    return index >= 0 && index < static_cast<int>(rows.size()) ? rows[index]->definitionFile : std::string();
}

// Returns a copy, so the list stays usable after the plug-in is removed; an index outside the
// table gives an empty one.
std::vector<KivPlugInMenuItem> KivPlugInServ::menuItems(int index) {
    auto& rows = host().rows;
    return index >= 0 && index < static_cast<int>(rows.size()) ? rows[index]->menuItems
                                                               : std::vector<KivPlugInMenuItem>{};
}

std::string KivPlugInServ::helpFileOf(const KivOrvAPI* api) {
    for (auto& row : host().rows) {
        if (row->api.get() == api && row->helpCommand != -1)
            return row->helpFile;
    }
    return {};
}

// Has two modes. With the top bit set, the low 31 bits go to each plug-in's OnRefresh. Without it
// the code is not used further: each row's api works out its own event, and 0 means nothing to
// report.
void KivPlugInServ::broadcastEvent(int code) {
    Host& h = host();
    if ((static_cast<std::uint32_t>(code) & 0x80000000u) != 0) {
        std::uint32_t refresh = static_cast<std::uint32_t>(code) & 0x7FFFFFFFu;
        // The top bit now tells the plug-in that the refresh was raised while a plug-in call was
        // running. It is worked out before the loop, so the calls below do not count: 0x80000004
        // arrives as 4 from outside and as 0x80000004 from within a call.
        if (h.callNesting != 0)
            refresh |= 0x80000000u;
        for (auto& row : h.rows) {
            if (!row->api || row->plugInObject == nullptr)
                continue;
            char line[64];
            std::snprintf(line, sizeof line, "Calling OnRefresh(0x%08x)", refresh);
            log(row->prefix(), line, 1);
            {
                CallScope call;
                row->plugInObject->OnRefresh(static_cast<int>(refresh));
            }
            log(row->prefix(), "Returned from OnRefresh", -1);
        }
        return;
    }
    for (auto& row : h.rows) {
        if (!row->api || row->plugInObject == nullptr)
            continue;
        int event = row->api->computeEvent(h.refreshPending);
        if (event == 0)
            continue;
        char line[64];
        std::snprintf(line, sizeof line, "PLUGIN ON_EVENT(0x%08x)\n", static_cast<unsigned>(event));
        KIV_LOG(2, line);
        std::snprintf(line, sizeof line, "Calling OnEvent(0x%08x)", static_cast<unsigned>(event));
        log(row->prefix(), line, 1);
        {
            CallScope call;
            row->plugInObject->OnEvent(event);
        }
        log(row->prefix(), "Returned from OnEvent", -1);
    }
}

// The flag is set before the broadcast, since computeEvent receives it there. Code 0 selects the
// OnEvent mode.
void KivPlugInServ::refreshAfterLoad() {
    host().refreshPending = true;
    broadcastEvent(0);
}

// Offers the message in table order; the first plug-in that answers non-zero keeps it, and later
// ones do not see it.
int KivPlugInServ::preTranslateMessage(void* message) {
    for (auto& row : host().rows) {
        if (row->preTranslateFn == nullptr || row->plugInObject == nullptr)
            continue;
        int consumed = 0;
        {
            CallScope call;
            consumed = row->preTranslateFn(message);
        }
        if (consumed != 0)
            return 1;
    }
    return 0;
}

void KivPlugInServ::onMenuCommand(int commandId) {
    Host& h = host();
    // A command may uninstall plug-ins; walk a snapshot of the rows still installed.
    for (size_t r = 0; r < h.rows.size(); ++r) {
        Row* row = h.rows[r].get();
        for (const KivPlugInMenuItem& item : std::vector<KivPlugInMenuItem>(row->menuItems)) {
            if (item.commandId != commandId)
                continue;
            if (row->plugInObject != nullptr) {
                // Splits the action at the first blank and drops further blanks: "open  main x"
                // gives the word "open" and the arguments "main x". Without a blank the whole
                // action is the word.
                size_t blank = item.action.find(' ');
                std::string word = item.action.substr(0, blank);
                std::string arguments;
                if (blank != std::string::npos) {
                    size_t start = item.action.find_first_not_of(' ', blank);
                    if (start != std::string::npos)
                        arguments = item.action.substr(start);
                }
                if (equalNoCase(word, "open")) {
                    // Recorded before the window is asked for, because openWindow() passes its
                    // request to this object.
                    h.openHandler = row->plugInObject;
                    h.environment->openWindow("PLUGIN." + arguments);
                } else {
                    log(row->prefix(), format("Calling Execute(\"%s\")", item.action), 1);
                    {
                        CallScope call;
                        row->plugInObject->Execute(word.c_str(), arguments.c_str(), 0, nullptr, nullptr);
                    }
                    log(row->prefix(), "Returned from Execute", -1);
                }
            } else {
                log(row->prefix(), format("Executing: %s", item.action));
                // A plug-in without an object cannot execute anything, so its action is queued as
                // a command for the current target.
                h.environment->queueCommand(h.environment->currentTarget(), item.action);
                log(row->prefix(), format("Returned from executing: %s", item.action));
            }
        }
        // The command may have removed the row, so the table is checked for the same pointer
        // before the row is read again.
        if (r < h.rows.size() && h.rows[r].get() == row && row->helpCommand == commandId) {
            h.environment->shellOpenFile(row->helpFile);
            return;
        }
    }
}

// Returns 1 only when the plug-in reported 0 and no abort was noted. An unknown command gives 0
// without a message; a failed one gives 0 and writes the reason to output, if there is one. The
// word "open" takes a way of its own and returns the environment's answer.
int KivPlugInServ::executeCommand(const std::string& commandName, KivPlugInShell* shell,
                                  const std::string& word, const std::string& arguments, int flags,
                                  std::ostream* output) {
    Host& h = host();
    Row* row = nullptr;
    for (auto& candidate : h.rows) {
        if (!candidate->command.empty() && equalNoCase(candidate->command, commandName)) {
            row = candidate.get();
            break;
        }
    }
    if (row == nullptr)
        return 0;
    h.aborted = false;
    // A plug-in without a library has no object to run its command.
    if (row->plugInObject == nullptr || !row->api)
        return 0;
    if (equalNoCase(word, "open")) {
        h.openHandler = row->plugInObject;
        return h.environment->openWindow("PLUGIN." + arguments);
    }
    // The shell is lent for the length of this call: the api and abortCheck both use it, and both
    // are set back to null after Execute returns.
    row->api->deb().setCurrentShell(shell);
    h.abortSource = shell;
    char line[1024];
    std::snprintf(line, sizeof line, "Calling Execute(\"%s\", \"%s\")", word.c_str(), arguments.c_str());
    log(row->prefix(), line, 1);
    int result = 0;
    {
        CallScope call;
        result = row->plugInObject->Execute(word.c_str(), arguments.c_str(), flags, output, &abortCheck);
    }
    log(row->prefix(), "Returned from Execute", -1);
    row->api->deb().setCurrentShell(nullptr);
    h.abortSource = nullptr;

    if (result == 0 && !h.aborted)
        return 1;
    if (output == nullptr)
        return 0;
    *output << "\033[4m";
    // An abort takes precedence over the result code, even if Execute returned 0. The text stands
    // between the terminal codes that turn underlining on and off.
    if (h.aborted) {
        *output << "PLUGIN ERROR: COMMAND ABORTED.";
    } else {
        switch (result) {
        case ERR_NOT_IMPLEMENTED:
            *output << "PLUGIN ERROR: Command not implemented.";
            break;
        case ERR_BAD_PARAM:
            *output << "PLUGIN ERROR: Bad command name or parameter.";
            break;
        case ERR_BAD_CONTEXT:
            *output << "PLUGIN ERROR: Command called in bad context.";
            break;
        case ERR_FAILURE:
            *output << "PLUGIN ERROR: Command failed.";
            break;
        case ERR_COMM_ERROR:
            *output << "PLUGIN ERROR: Communication error.";
            break;
        default:
            *output << "PLUGIN ERROR: Error code: " << result;
            break;
        }
    }
    *output << "\033[24m\n";
    return 0;
}

// Asks the plug-ins whether one of them wants a command line, and puts that plug-in's command in
// front of the line if so. Refuses while a plug-in call is running, so a line issued from within a
// plug-in is not offered round again.
bool KivPlugInServ::claimCommand(std::string& line) {
    Host& h = host();
    if (h.callNesting != 0)
        return false;
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    size_t end = start;
    // The probe is "!" with the first word in lower case: "  Trace on" asks for "!trace". If the
    // line starts with another sign, all characters up to the next letter or digit are taken,
    // blanks included.
    std::string probe = "!";
    if (isWordChar(line[start])) {
        while (end < line.size() && isWordChar(line[end]))
            probe += static_cast<char>(std::tolower(static_cast<unsigned char>(line[end++])));
    } else {
        while (end < line.size() && !isWordChar(line[end]))
            probe += line[end++];
    }
    for (auto& row : h.rows) {
        if (!row->acceptsProbe || row->plugInObject == nullptr)
            continue;
        int result = 0;
        {
            CallScope call;
            result = row->plugInObject->Execute(probe.c_str(), "", 0, nullptr, nullptr);
        }
        if (result == ERR_OK) {
            line = row->command + " " + line;
            return true;
        }
        // ERR_BAD_CONTEXT leaves the plug-in in the round for later lines; any other refusal takes
        // it out for good.
        if (result != ERR_BAD_CONTEXT)
            row->acceptsProbe = false;
    }
    return false;
}

// The version for a fixed buffer. strnlen keeps the reading within size even without a terminating
// zero, and the buffer is changed only when the whole new line fits.
bool KivPlugInServ::claimCommand(char* line, std::size_t size) {
    if (line == nullptr || size == 0)
        return false;
    std::string text(line, strnlen(line, size));
    const std::string before = text;
    if (!claimCommand(text))
        return false;
    // The terminating zero needs a place too: with size 8, "ab go 1" has 7 characters and just
    // fits, while "ab go 12" does not.
    if (text.size() + 1 > size) {
        // The caller's buffer cannot take the longer line; leave it as it was rather than cut it.
        log("PLUGIN", "ERROR: line too long to pass to the plug-in: " + before);
        return false;
    }
    std::memcpy(line, text.c_str(), text.size() + 1);
    return true;
}

// Sends the request to the plug-in that last asked to open a window, and returns 0 if there is
// none. The walk through the rows serves only to find the prefix for the log.
int KivPlugInServ::openWindow(const std::string& name) {
    Host& h = host();
    if (h.openHandler == nullptr)
        return 0;
    std::string prefix = "PLUGIN";
    for (auto& row : h.rows) {
        if (row->plugInObject == h.openHandler)
            prefix = row->prefix();
    }
    log(prefix, format("Calling Execute(\"open %s\")", name), 1);
    int result = 0;
    {
        CallScope call;
        result = h.openHandler->Execute("open", name.c_str(), 0, nullptr, nullptr);
    }
    log(prefix, "Returned from Execute", -1);
    return result;
}

// The exchange is a single atomic step, so the returned level is the one this call replaced and
// can be handed back later to restore it.
int KivPlugInServ::setLogLevel(int level) {
    return host().logLevel.exchange(level);
}

int KivPlugInServ::logLevel() {
    return host().logLevel;
}

bool KivPlugInServ::logOn() {
    return host().logLevel != 0;
}

int KivPlugInServ::callNesting() {
    return host().callNesting;
}

// Prints at the current indent and applies delta afterwards: a "Calling" line with +1 stands at
// the old depth, and its "Returned" line with -1 still one step in. deeper shifts just this line;
// indent 1 with deeper 1 gives four blanks.
void KivPlugInServ::log(const std::string& prefix, const std::string& text, int delta, int deeper) {
    Host& h = host();
    const int level = h.logLevel.load();
    if (level == 0) {
        // The indent is kept up to date even with logging off, so it is right if the level is
        // raised between a call and its return.
        h.logIndent += delta;
        return;
    }
    int indent = std::max(0, h.logIndent.load() + deeper);
    std::string line = (prefix.empty() ? std::string("PLUGIN") : prefix) + ": " +
                       std::string(2 * static_cast<size_t>(indent), ' ') + text;
    if ((level & 1) != 0) {
        std::lock_guard lock(h.logMutex);
        // The path is chosen at the first line, which empties the file; later lines are appended.
        // The lock keeps two threads from both being first and keeps their lines whole. A line is
        // dropped if the file cannot be opened.
        const bool first = h.logPath.empty();
        if (first)
            h.logPath = platform::writableFolder(h.environment->programFolder()) + "/plugin.log";
        // A log goes through to a device or to a FIFO that a program reads, and never waits for one.
        std::ofstream file;
        if (platform::openFileForWriting(file, h.logPath, first ? std::ios::trunc : std::ios::app,
                                         platform::OtherFiles::writeThrough))
            file << line << '\n';
    }
    // Called after the mutex is released, so an environment that logs in turn does not wait for
    // itself.
    if ((level & 2) != 0)
        h.environment->sysLog(line);
    h.logIndent += delta;
}

// text is used only with code 0; for an error the name or number of the code takes its place.
void KivPlugInServ::logResult(const std::string& prefix, int code, const std::string& text, int deeper) {
    if (code == 0)
        log(prefix, text.empty() ? " OK" : " OK: " + text, 0, deeper);
    else
        log(prefix, " ERROR: " + resultName(code), 0, deeper);
}

void KivPlugInServ::logBuffer(const std::string& prefix, const std::uint8_t* buffer, std::size_t length,
                              int deeper) {
    std::string line = " buf =";
    // At most nine bytes are shown, and no more than length, so a short buffer is not read past
    // its end. For length 20 the line ends with "(0xb bytes skipped)", as 20 - 9 = 11.
    const std::size_t shown = std::min<std::size_t>(length, 9);
    for (std::size_t i = 0; i < shown; ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, " %02X", buffer[i]);
        line += byte;
    }
    if (length > shown) {
        char rest[48];
        std::snprintf(rest, sizeof rest, " ... (0x%0x bytes skipped)", static_cast<unsigned>(length - shown));
        line += rest;
    }
    log(prefix, line, 0, deeper);
}

// Uninstalls first, while log and table are still in use, and then sets installedCount to -1,
// which uninstall() would otherwise overwrite. The next setTarget loads the plug-ins again. The
// environment, the registered objects and the command id counter stay as they are.
void KivPlugInServ::resetForTests() {
    Host& h = host();
    uninstall(-1);
    h.installedCount = -1;
    h.logLevel = 0;
    h.logIndent = 0;
    h.logPath.clear();
    h.refreshPending = false;
    h.openHandler = nullptr;
}
