/*
 * Turns a table of command patterns into the plug-in and maintenance commands of one target and
 * carries them out. The command layer hands over the tag of the matched pattern; executeCommand
 * takes keys on the config, evaluator and target gates, packs them with the parameters and streams
 * into a Frame, and dispatch picks the handler by tag. Words that plug-ins add live in one
 * process-wide table under a mutex; they are compiled into a set next to the built-in patterns and
 * come back with a tag prefix that leads to the plug-in host. The command log mode and the list
 * view size are process-wide too, so a change made through one set is seen by the others.
 */
#include "KivCommand/KivComParserDebug.h"
#include "KivCommand/KivComParserDebugFrame.h"
#include "KivCommand/KivSwoBuiltin.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "KivCommand/ShellLineRunner.h"
#include "KivExpr/KivEval.h"
#include "KivExpr/KivExprItem.h"
#include "KivLo/KivGuiRequests.h"
#include "KivLo/KivState.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivConfig.h"
#include "core/KivGateManager.h"
#include "core/KivPlugInServ.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"
#include "core/KivframeOrvLog.h"
#include "core/OrvAPILocator.h"
#include "interfaces/IOrvProbe.h"

// 0 is off, 1 is on and 2 is all, in the order of the word lists in executeCmdlog.
std::atomic<std::int32_t> KivComParserDebug::commandLogMode{0};
// Stays -1 until an LCNT command stores a size.
std::atomic<std::int32_t> KivComParserDebug::listViewSize{-1};

namespace {

// The text before the colon is the tag that dispatch compares, without the leading exclamation
// mark. Patterns may share a tag, and the handler then tells them apart by which parameters are
// present: EMU alone lists, EMU with a name and value sets. A new tag needs a branch or a route in
// dispatch, or it ends in the "not implemented" answer. The closing nullptr is what stops the loop
// in PluginTable::texts.
const char* const builtInTable[] = {
    "!ages:        AGES",
    "!ages:        AGES $name(expr)",
    "!gates:       GATES",
    "!servers:     SERVERS",
    "!connect:     CONNECT $gate(string) $server(string)",
    "!disconnect:  DISCONNECT $gate(string)",
    "!tty:         TTY",
    "!comdump:     COM DUMP $param(string)",
    "!comdump:     COM DUMP $param(string) = $value(string)",
    "!comdump:     COM DUMP",
    "!comparam:    COM",
    "!comparam:    COM $name(string) = $value(string)",
    "!comparam:    COM $name(string) =",
    "!emudump:     EMU DUMP $param(string)",
    "!emudump:     EMU DUMP $param(string) = $value(string)",
    "!emudump:     EMU DUMP",
    "emuparam:    EMU ! Display all low-level emulation parameters.",
    "emuparam:    EMU $name(string) = $value[string*0-1] ! Set low-level emulation parameter.",
    "!emutest:     EMU TEST $cmd(string) $param[value*0-20]",
    "emuexec:     EMU EXEC $cmd(string) $param[string*0-20] ! Execute low-level emulation command.",
    "!emuvar:      EMU VAR  $name(string)",
    "!dlog:\t    DLOG",
    "!dlog:\t    DLOG $cmd(string)",
    "!dlog:\t    DLOG $cmd(string) $name(string)",
    "!dlog:\t    DLOG $cmd(string) $name(string) = $value(string)",
    "!config:      CONFIG ! Change emulator configuration",
    "!configa:     CONFIG ALL",
    "!configf:     CONFIG FULL",
    "!nyxel:       NYXEL",
    "!nyxel:       NYXEL $cmd(string)",
    "!nyxel:       NYXEL $cmd(string) = $val(value)",
    "!param:\t    PARAM",
    "!param:\t    PARAM $param(string)",
    "!param:\t    PARAM $param(string) = $value(string)",
    "!texec:\t    TEXEC $param(string)",
    "!vioabort:    VIOABORT",
    "plugin_inst:   PLUGIN INSTALL ALL",
    "plugin_inst:   PLUGIN INSTALL $name(string)",
    "plugin_uninst: PLUGIN UNINSTALL ALL",
    "plugin_uninst: PLUGIN UNINSTALL $name(string)",
    "plugin_log:    PLUGIN LOG $mode(value)",
    "plugin_paramset:    PLUGIN PARAMSET $name(string) = $value(string)",
    "plugin_paramget:    PLUGIN PARAMGET $name(string)",
    "!plugin_event:  PLUGIN ONEVENT   $mask(value)",
    "!plugin_ref:    PLUGIN ONREFRESH $mask(value)",
    "!plugin_exec:   PLUGIN EXEC $cmd(string) $param[string*0-20]",
    "!printer_stretchon:  PRINTER STRETCH ON",
    "!printer_stretchoff: PRINTER STRETCH OFF",
    "!printer_stretch:    PRINTER STRETCH",
    "flash_load:  FLASH LOAD $cmd(string) $param[string*0-20] ! control flash loading",
    "flash_load:  FLASH LOAD HELP ! display flash loading help",
    "flash_load:  FLASH LOAD ! display flash loading settings",
    "!cmdlog:     CMDLOG $param(string)",
    "!cmdlog:     CMDLOG",
    "!termtest:   TERMTEST $cnt[value*0-1]",
    "!probe: PROBE $param(all) ! Execute PROBE command",
    "!probe: PROBE HELP ! Display PROBE help",
    "!probe: PROBE /load ! Load PROBE module",
    "!probe: PROBE /unload ! Unload PROBE module",
    "!swo: SWO $param(all) ! Execute SWO command",
    "!swo: SWO HELP ! Display SWO help",
    "!swo: SWO KRES ! Old SWO (inside of Krestovan)",
    "!swo: SWO /unload ! Unload SWO module",
    "!a2d: A2D $param(all) ! Execute A2D command",
    "!a2d: A2D HELP ! Display A2D help",
    "!chan: CHAN $param(all) ! Execute CHAN command",
    "!chan: CHAN HELP ! Display CHAN help",
    "!wpt: WPT $param(all) ! Execute WPT command",
    "!wpt: WPT HELP ! Display WPT help",
    "!vect: VECT $param(all) ! Execute VECTor catch command",
    "!vect: VECT HELP ! Display VECTor catch help",
    "!init: INIT $param(all) ! Execute a command or a script by an independent executor",
    "!init: INIT /parse $param(all) ! Check syntax of a command or a script by an independent executor",
    "!lcnt: LCNT $val(expr) ! Set size of list view",
    nullptr,
};

// Words that executeNyxel passes to the command head as commands; other text goes to the evaluator
// as an expression.
const char* const panelRunWords[] = {"suspend", "resume", "go", "stop", "mgo", "mstop", "ss"};

// Keeps the tags of plug-in words apart from the built-in ones, so a plug-in named "gates" gets
// the tag "xplugin_gates" and does not reach the GATES handler.
const std::string pluginTagPrefix = "xplugin_";

// The plug-in words shared by every maintenance set. It lives while at least one set does: a set
// that goes away must not take the words from the sets of the other targets.
struct PluginTable {
    // Guards the three fields below; every function that touches them takes it first.
    std::mutex mutex;
    // Set by the first addPluginCommand and cleared with the last set; until then
    // removePluginCommand has nothing to do.
    bool exists = false;
    // One full pattern line per plug-in, for example "xplugin_foo: foo $cmd[string*0-20]".
    std::vector<std::string> entries;
    // Counted up by the constructor and down by the destructor of each set; at 0 the words are
    // dropped.
    int liveSets = 0;

    // The texts to compile: the built-in table, then the plug-in words; valid while the lock is held.
    std::vector<const char*> texts() const {
        // The pointers lead into the strings of entries, so adding or removing an entry makes this
        // list stale.
        std::vector<const char*> all;
        for (const char* const* line = builtInTable; *line != nullptr; ++line)
            all.push_back(*line);
        if (exists)
            for (const std::string& entry : entries)
                all.push_back(entry.c_str());
        all.push_back(nullptr);
        return all;
    }
    void remove(const std::string& name) {
        // The colon belongs to the prefix: removing "foo" must not also remove the entry of
        // "foobar", whose line starts with "xplugin_foobar:".
        const std::string prefix = pluginTagPrefix + name + ":";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
    }
};

PluginTable& pluginTable() {
    // Built on the first call, which C++ makes thread-safe, so sets created on different threads
    // share the same table.
    static PluginTable table;
    return table;
}

// Call it with the table's mutex held, because the texts point into the entries. The mutex is not
// recursive, so nothing reached from addCommands may add, remove or count plug-in words. A null
// set changes the table only.
void recompile(PluginTable& table, KivComParserDebug* set) {
    if (set != nullptr)
        set->addCommands(table.texts().data());
}

// Joins the values of a repeated parameter from index from on, with one blank between them. With
// quoteBlanks a value that contains a blank is put in quotes, so that it can still be told from
// two values: load, my file, 3 taken from index 1 gives "my file" 3. The result is empty when
// there are no values from that index on.
std::string joinedValues(const KivCommandParams& params, const char* name, std::int32_t from,
                         bool quoteBlanks) {
    std::string text;
    const std::int32_t count = params.getCount(name);
    for (std::int32_t i = from; i < count; ++i) {
        const char* value = params.getString(name, i);
        std::string word = value != nullptr ? value : "";
        if (quoteBlanks && word.find(' ') != std::string::npos)
            word = "\"" + word + "\"";
        if (i > from)
            text += ' ';
        text += word;
    }
    return text;
}

// The plug-in host runs a command through the shell behind the command input.
class ShellForPlugIns : public KivPlugInShell {
public:
    // Both pointers are borrowed and belong to the command being run; the object lives on the
    // stack of executePluginWord and must not be used after it returns. The stream may be null,
    // and output() then returns null.
    ShellForPlugIns(void* shell, std::ostream* out) : shell_(shell), out_(out) {}
    bool runCommand(const std::string& command, std::ostream* output) override {
        // runShellLine reports success as a non-zero value, which becomes true here.
        return runShellLine(shell_, command.c_str(), output) != 0;
    }
    std::ostream* output() override { return out_; }
    // Break in the shell's window stops the plug-in's command.
    int takeBreakRequests() override { return takeShellBreakRequests(shell_); }

private:
    void* shell_;
    std::ostream* out_;
};

void trimRight(std::string& text) {
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 can
    // have.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
}

// Pairs a state bit with its label for the AGES listing.
struct AgeRow {
    std::uint32_t mask;
    const char* name;
};
// The labels are padded to 18 characters, the length of CPU_SPECIFIC_STATE, so that the ages line
// up in one column.
const AgeRow ageRows[] = {
    {KivState::CPU_STATE, "CPU_STATE         "},          {KivState::PC_STATE, "PC_STATE          "},
    {KivState::MEMORY_STATE, "MEMORY_STATE      "},       {KivState::SETUP_STATE, "SETUP_STATE       "},
    {KivState::KIV_STATE, "KIV_STATE         "},          {KivState::TRACE_STATE, "TRACE_STATE       "},
    {KivState::SFR_STATE, "SFR_STATE         "},          {KivState::INDICATOR_STATE, "INDICATOR_STATE   "},
    {KivState::CPU_SPECIFIC_STATE, "CPU_SPECIFIC_STATE"}, {KivState::SYMBOLS_STATE, "SYMBOLS_STATE     "},
};

} // namespace

KivComParserDebug::KivComParserDebug(std::string_view name)
    : KivComParser(name), commandGate(std::string(name) + ".kivCommand"), brokerSource_(&getOrvAPI) {
    // Compiles the built-in patterns only; plug-in words reach a set through addPluginCommand or
    // removePluginCommand.
    addCommands(builtInTable);
    setTitle("Plugin and maintenance commands");
    PluginTable& table = pluginTable();
    std::lock_guard lock(table.mutex);
    // Must be matched by exactly one decrement in the destructor, or the shared words are dropped
    // too early or not at all.
    ++table.liveSets;
}

KivComParserDebug::~KivComParserDebug() {
    {
        // The inner block releases the mutex before shutdown and releaseModules run, so these work
        // without the shared table locked.
        PluginTable& table = pluginTable();
        std::lock_guard lock(table.mutex);
        // With sets for two targets, the first destructor takes the count from 2 to 1 and keeps
        // the words; the second takes it to 0 and clears them.
        if (--table.liveSets == 0) {
            table.entries.clear();
            table.exists = false;
        }
    }
    shutdown();
    releaseModules();
}

void KivComParserDebug::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    // Links without a head leave the gate as it is; while it is unconnected, NYXEL answers 0.
    if (links.head != nullptr)
        commandGate.connect(links.head);
}

// Adds or replaces the word of one plug-in and compiles the table into the given set. A null name
// adds nothing and only compiles what is there, which brings a set up to date with words added
// through another one.
void KivComParserDebug::addPluginCommand(const char* name, KivComParserDebug* set) {
    PluginTable& table = pluginTable();
    std::lock_guard lock(table.mutex);
    table.exists = true;
    if (name != nullptr) {
        // Removing the old entry before the size check lets a plug-in that is installed again
        // replace its own word even when the table is full, and prevents duplicates.
        table.remove(name);
        if (static_cast<int>(table.entries.size()) >= maxPluginCommands) {
            // The table has room for one word per plug-in the host can install.
            KIV_LOG(2, std::string("Plug-in command ") + name + " refused: the table is full");
        } else {
            // The tag carries the name after the prefix; dispatch cuts the prefix off again and
            // hands the name to executePluginWord. Up to 20 words may follow the name, and none
            // starts the prompt mode.
            table.entries.push_back(pluginTagPrefix + name + ": " + name + " $cmd[string*0-20]");
        }
    }
    // Runs after a refusal too, so the set still gets the words that are in the table.
    recompile(table, set);
}

void KivComParserDebug::removePluginCommand(const char* name, KivComParserDebug* set) {
    PluginTable& table = pluginTable();
    std::lock_guard lock(table.mutex);
    if (!table.exists)
        return;
    // As with adding, a null name removes nothing and only compiles the table into the set.
    if (name != nullptr)
        table.remove(name);
    recompile(table, set);
}

int KivComParserDebug::pluginCommandCount() {
    PluginTable& table = pluginTable();
    std::lock_guard lock(table.mutex);
    return static_cast<int>(table.entries.size());
}

std::int32_t KivComParserDebug::executeCommand(const char* tag, KivCommandParams& params,
                                               KivCommandInput* input, std::ostream* out) {
    // A stream without a buffer discards what is written to it, so handlers can use frame.stream
    // without a null check. frame.out keeps the caller's pointer, which may be null, for calls
    // that pass it on.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    // These keys are held until the command returns. Config and evaluator may be absent, and the
    // handlers test for them; only a missing target ends the command here.
    KivKey<KivConfig> config(kivConfigGate);
    KivKey<KivCommandEval> eval(evalGate);
    KivKey<KivTarget> target(targetGate);
    if (!target) {
        KIV_LOG(2, "No access to target");
        stream << "No access to target\n";
        return -1;
    }
    // Aggregate initialisation goes by position, so this order must match the members of Frame.
    // The last value is all "param" words joined by blanks, without quotes.
    Frame frame{params,
                input,
                out,
                stream,
                config,
                eval,
                target,
                target->getOrvEmuTarget(),
                joinedValues(params, "param", 0, false)};
    // The terminal borrows the caller's stream for this one command; it is reset below because the
    // stream may be gone afterwards.
    terminal_.setStream(out);
    // The probe is fetched once and kept for later commands. The flag records that it came from
    // the target; while the target has none, the next command asks again.
    if (probe_ == nullptr && frame.orvEmu != nullptr) {
        probe_ = frame.orvEmu->getProbe();
        probeIsTargets_ = probe_ != nullptr;
    }
    const std::int32_t result = dispatch(tag != nullptr ? tag : "", frame);
    terminal_.setStream(nullptr);
    return result;
}

// Chooses the handler by tag: first modules and whole families of tags, then the route table for
// handlers that need nothing but the frame. A tag that matches nothing is reported and gives -1.
std::int32_t KivComParserDebug::dispatch(const std::string& tag, Frame& frame) {
    std::ostream& stream = frame.stream;
    for (const char* module : {"probe", "swo", "a2d", "chan", "wpt", "vect", "init"})
        if (tag == module)
            return executeModule(tag, frame);
    if (tag == "cmdlog")
        return executeCmdlog(frame);
    if (tag.starts_with("printer_stretch"))
        return executePrinter(tag, frame);
    if (tag == "nyxel")
        return executeNyxel(frame);
    // For "xplugin_foo" the handler gets "foo". This prefix does not begin with "plugin_", so the
    // test below cannot take a plug-in's own word.
    if (tag.starts_with(pluginTagPrefix))
        return executePluginWord(tag.substr(pluginTagPrefix.size()), frame);
    if (tag.starts_with("plugin_"))
        return executePlugin(tag, frame);
    if (tag == "gates" || tag == "servers") {
        if (KivGateManager* manager = KivGateManager::instance()) {
            if (tag == "gates")
                manager->dumpGates(stream);
            else
                manager->dumpServers(stream);
        }
        // Succeeds without output when there is no gate manager.
        return 1;
    }
    if (tag == "vioabort") {
        KivKey<KivTarget> target{targetGate};
        if (KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr)
            orvEmu->terminalRequest(KivTargetOrvEmu::terminalAbortInput, 0, 0);
        // The request is sent only if the target has an emulator part; the answer is 1 either way.
        return 1;
    }
    if (tag == "comdump" || tag == "emudump")
        return executeLinkDump(tag == "emudump", frame);
    if (tag == "comparam" || tag == "emuparam")
        return executeLinkParam(tag == "emuparam", frame);
    // The number is the level of detail asked for: 0 for CONFIG, 1 for CONFIG ALL, 2 for CONFIG
    // FULL.
    if (tag == "config" || tag == "configa" || tag == "configf")
        return executeConfig(tag == "config" ? 0 : tag == "configa" ? 1 : 2, frame);
    using Executor = std::int32_t (KivComParserDebug::*)(Frame&);
    // Tags here must match completely, unlike the prefix tests above.
    static const std::pair<const char*, Executor> routes[] = {
        {"dlog", &KivComParserDebug::executeDlog},
        {"termtest", &KivComParserDebug::executeTermtest},
        {"param", &KivComParserDebug::executeParam},
        {"texec", &KivComParserDebug::executeTexec},
        {"connect", &KivComParserDebug::executeConnect},
        {"disconnect", &KivComParserDebug::executeDisconnect},
        {"lcnt", &KivComParserDebug::executeLcnt},
        {"ages", &KivComParserDebug::executeAges},
        {"emuexec", &KivComParserDebug::executeEmuExec},
        {"emuvar", &KivComParserDebug::executeEmuVar},
        {"emutest", &KivComParserDebug::executeEmuTest},
        {"flash_load", &KivComParserDebug::executeFlashLoad},
    };
    for (const auto& [name, executor] : routes)
        if (tag == name)
            return (this->*executor)(frame);
    stream << "Command with tag " << tag << " defined but not implemented\n";
    return -1;
}

std::int32_t KivComParserDebug::executeAges(Frame& frame) {
    const char* given = frame.params.getString("name", 0);
    // State servers are looked up by name: AGES abc asks for "abc.state", and AGES alone takes the
    // name of the current target.
    const std::string name = (given != nullptr ? std::string(given) : frame.target->name()) + ".state";
    KivGateManager* manager = KivGateManager::instance();
    // The cast gives null both for an unknown name and for a server of another kind, so one test
    // covers both.
    KivState* state = manager != nullptr ? dynamic_cast<KivState*>(manager->findServer(name)) : nullptr;
    if (state == nullptr) {
        frame.stream << "Cannot access state server\n";
        return 1;
    }
    for (const AgeRow& row : ageRows)
        frame.stream << row.name << ' ' << state->getAge(row.mask) << '\n';
    return 1;
}

namespace {

// The gate of that name that may be disconnected now; null after writing why not.
KivGateBase* gateToDisconnect(const std::string& name, std::ostream& out) {
    // Besides finding the gate, it refuses one on which this thread holds a key. During any
    // command that includes this set's own target gate, since executeCommand keeps its key until
    // the handler returns.
    KivGateManager* manager = KivGateManager::instance();
    KivGateBase* gate = manager != nullptr ? manager->findGate(name) : nullptr;
    if (gate == nullptr) {
        out << "gate " << name << " not found\n";
        return nullptr;
    }
    // The disconnect waits for every key on the gate, this command's own too, so it would never end.
    if (KivGateBase::callingThreadHoldsKeyOn(gate)) {
        out << "gate " << name << " is in use\n";
        return nullptr;
    }
    return gate;
}

std::string textOf(const KivCommandParams& params, const char* name) {
    const char* text = params.getString(name, 0);
    return text != nullptr ? text : "";
}

} // namespace

// Moves a gate to another server. Both names and the key check are settled before the old
// connection is dropped, so a mistyped server name leaves the gate connected as it was.
std::int32_t KivComParserDebug::executeConnect(Frame& frame) {
    const std::string gateName = textOf(frame.params, "gate");
    const std::string serverName = textOf(frame.params, "server");
    KivGateManager* manager = KivGateManager::instance();
    if (manager == nullptr || manager->findGate(gateName) == nullptr) {
        frame.stream << "gate " << gateName << " not found\n";
        return -1;
    }
    KivServer* server = manager->findServer(serverName);
    if (server == nullptr) {
        frame.stream << "server " << serverName << " not found\n";
        return -1;
    }
    KivGateBase* gate = gateToDisconnect(gateName, frame.stream);
    if (gate == nullptr)
        return -1;
    // The old server has to be let go first; after this line there is no further check that could
    // leave the gate unconnected.
    gate->disconnect();
    gate->connect(server);
    frame.stream << "gate " << gateName << " connected to server " << serverName << '\n';
    return 1;
}

std::int32_t KivComParserDebug::executeDisconnect(Frame& frame) {
    const std::string gateName = textOf(frame.params, "gate");
    KivGateBase* gate = gateToDisconnect(gateName, frame.stream);
    if (gate == nullptr)
        return -1;
    gate->disconnect();
    frame.stream << "gate " << gateName << " disconnected\n";
    return 1;
}

std::int32_t KivComParserDebug::executeDlog(Frame& frame) {
    if (frame.orvEmu == nullptr) {
        frame.stream << "No access to target\n";
        return -1;
    }
    KivframeOrvLog* log = frame.orvEmu->orvLog();
    if (log == nullptr) {
        frame.stream << "No logging module.\n";
        return -1;
    }
    const char* cmd = frame.params.getString("cmd", 0);
    const char* name = frame.params.getString("name", 0);
    const char* value = frame.params.getString("value", 0);
    // Puts the parsed words back into one line for the log module: cmd "a", name "b" and value "3"
    // become "a b = 3". A value counts only together with a name, and DLOG alone sends an empty
    // line.
    std::string text = cmd != nullptr ? cmd : "";
    if (name != nullptr) {
        text += std::string(" ") + name;
        if (value != nullptr)
            text += std::string(" = ") + value;
    }
    log->command(text.c_str(), frame.stream);
    return 1;
}

std::int32_t KivComParserDebug::executeParam(Frame& frame) {
    const char* name = frame.params.getString("param", 0);
    KivTarget& target = *frame.target;
    if (name == nullptr) {
        for (const std::string& property : target.propertyNames()) {
            // Declared inside the loop, so a property that cannot be read does not show the value
            // of the one before it.
            std::string value;
            target.getProperty(property, value);
            frame.stream << property << '=' << value << '\n';
        }
        return 1;
    }
    // The result of setting is not tested here; the value is read back below, so the user sees
    // what the target now reports rather than what was typed.
    if (const char* value = frame.params.getString("value", 0))
        target.setProperty(name, value);
    std::string value;
    if (!target.getProperty(name, value)) {
        frame.stream << "Cannot get value for " << name << '\n';
        return -1;
    }
    frame.stream << name << '=' << value << '\n';
    return 1;
}

std::int32_t KivComParserDebug::executeTexec(Frame& frame) {
    void* shell = frame.input != nullptr ? frame.input->getShell() : nullptr;
    const char* line = frame.params.getString("param", 0);
    if (shell == nullptr || line == nullptr)
        return -1;
    // Turns the shell's non-zero success into the 1 and -1 that commands return.
    return runShellLine(shell, line, frame.out) != 0 ? 1 : -1;
}

std::int32_t KivComParserDebug::executeCmdlog(Frame& frame) {
    const char* word = frame.params.getString("param", 0);
    if (word == nullptr) {
        static const char* const names[] = {"CMDLOG OFF\n", "CMDLOG ON\n", "CMDLOG ALL\n"};
        const std::int32_t mode = commandLogMode.load();
        // The range test keeps a mode outside 0 to 2 from reading past the three names.
        frame.stream << (mode >= 0 && mode <= 2 ? names[mode] : "CMDLOG ??\n");
        return 1;
    }
    static const char* const words[] = {"off", "on", "all"};
    for (std::int32_t mode = 0; mode <= 2; ++mode) {
        // The position of the word is the mode number, so words and names must keep the same
        // order. Case does not matter.
        if (equalNoCase(word, words[mode])) {
            commandLogMode = mode;
            return 1;
        }
    }
    frame.stream << "Wrong parameter. Allowed are:  ON ALL OFF\n";
    return -1;
}

std::int32_t KivComParserDebug::executePrinter(const std::string& tag, Frame& frame) {
    if (!frame.config)
        return 1;
    if (tag == "printer_stretchon" || tag == "printer_stretchoff") {
        frame.config->writeString(0, "Printer", "StretchBlt", tag == "printer_stretchon" ? "on" : "off");
        return 1;
    }
    std::string value;
    // A setting that was never written, or cannot be read, shows as "off".
    if (!frame.config->readString(0, "Printer", "StretchBlt", value))
        value = "off";
    frame.stream << value << '\n';
    return 1;
}

std::int32_t KivComParserDebug::executeTermtest(Frame& frame) {
    int count = 10000;
    if (const char* text = frame.params.getString("cnt", 0))
        if (std::sscanf(text, "%d", &count) != 1)
            count = 10000;
    const bool marked = count < 0;
    if (marked)
        count = count == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -count;
    for (int i = 0; i < count; ++i) {
        frame.stream << "Line " << i << '\n';
        // The stream prints true as 1, with no line break, so the mark stands in front of the next
        // line.
        if (marked)
            frame.stream << true;
    }
    return 1;
}

std::int32_t KivComParserDebug::executeLcnt(Frame& frame) {
    const char* text = frame.params.getString("val", 0);
    std::uint32_t value = 0;
    if (frame.eval && text != nullptr)
        frame.eval->evaluate(text, &value);
    // Without an evaluator or a text the size becomes 0. The unsigned result is reinterpreted as
    // signed, so 0xFFFFFFFF stores -1, the starting value.
    listViewSize = static_cast<std::int32_t>(value);
    return 1;
}

// Without parameters it tells whether a command head is connected, 1 or 0. With a word it either
// runs one of the panel's run commands through the head or evaluates the text as an expression.
std::int32_t KivComParserDebug::executeNyxel(Frame& frame) {
    KivKey<KivCommand> head(commandGate);
    const char* cmd = frame.params.getString("cmd", 0);
    if (!head) {
        if (cmd == nullptr) {
            frame.stream << "0\n";
            return 1;
        }
        frame.stream << "Nyxel not installed\n";
        return -1;
    }
    if (cmd == nullptr) {
        frame.stream << "1\n";
        return 1;
    }
    const char* val = frame.params.getString("val", 0);
    // Only a bare word can be a command; with a value, even "go" is treated as the left side of an
    // assignment.
    if (val == nullptr)
        for (const char* word : panelRunWords)
            if (equalNoCase(cmd, word))
                return head->execute(cmd, frame.input, frame.out);
    KivEval* evaluator = frame.eval ? dynamic_cast<KivEval*>(frame.eval.get()) : nullptr;
    if (evaluator == nullptr) {
        frame.stream << "ERR: No access to evaluator\n";
        return -1;
    }
    KivExprItem item(evaluator);
    // An assignment is evaluated as one expression: cmd "x" and val "5" become "x=5", and the
    // resulting value is printed.
    item.expression = val != nullptr ? std::string(cmd) + "=" + val : std::string(cmd);
    if (item.evaluate() < 0) {
        frame.stream << "ERR: " << item.message << '\n';
        return -1;
    }
    frame.stream << item.valueText << '\n';
    return 1;
}

std::int32_t KivComParserDebug::executePlugin(const std::string& tag, Frame& frame) {
    std::ostream& stream = frame.stream;
    // Evaluates a parameter into value, or writes why it could not and returns false. A missing
    // evaluator, a missing parameter and a failed evaluation, which is any result but 0, are
    // treated alike.
    const auto evaluated = [&](const char* name, const char* what, std::uint32_t& value) {
        const char* text = frame.params.getString(name, 0);
        if (!frame.eval || text == nullptr || frame.eval->evaluate(text, &value) != 0) {
            stream << "Cannot calculate " << what << ' ' << (text != nullptr ? text : "") << '\n';
            return false;
        }
        return true;
    };
    if (tag == "plugin_inst") {
        const char* name = frame.params.getString("name", 0);
        // PLUGIN INSTALL ALL matches a pattern without a name, so a missing name means all; the
        // word itself is accepted as well. The host is given null for all.
        const bool all = name == nullptr || equalNoCase(name, "all");
        return KivPlugInServ::install(all ? nullptr : name) != 0 ? 1 : -1;
    }
    if (tag == "plugin_uninst") {
        const char* name = frame.params.getString("name", 0);
        if (name == nullptr || equalNoCase(name, "all")) {
            stream << "Uninstalling all plugins\n";
            KivPlugInServ::uninstall(-1);
            return 1;
        }
        for (int index = 0; index < KivPlugInServ::getCount(); ++index) {
            if (equalNoCase(KivPlugInServ::getName(index), name)) {
                stream << "Uninstalling plugin " << name << '\n';
                KivPlugInServ::uninstall(index);
                // Returning at once matters: after an uninstall the indexes of the remaining
                // plug-ins can no longer be relied on.
                return 1;
            }
        }
        stream << "Unknown plugin name " << name << '\n';
        return -1;
    }
    if (tag == "plugin_log") {
        std::uint32_t level = 0;
        if (!evaluated("mode", "mode", level))
            return -1;
        KivPlugInServ::setLogLevel(static_cast<int>(level));
        return 1;
    }
    if (tag == "plugin_paramset" || tag == "plugin_paramget") {
        if (!frame.config)
            return 1;
        // The target's name is part of the section, so each target keeps its own plug-in
        // parameters: target "T1" uses "T1:Plugins".
        const std::string object = frame.target->name() + ":Plugins";
        const char* name = frame.params.getString("name", 0);
        const std::string key = name != nullptr ? name : "";
        if (tag == "plugin_paramset") {
            const char* value = frame.params.getString("value", 0);
            if (!frame.config->writeString(1, object.c_str(), key.c_str(), value != nullptr ? value : "")) {
                stream << "Cannot set\n";
                return -1;
            }
            return 1;
        }
        std::string value;
        if (frame.config->readString(1, object.c_str(), key.c_str(), value))
            stream << value << '\n';
        else
            stream << "????\n";
        return 1;
    }
    if (tag == "plugin_event" || tag == "plugin_ref") {
        std::uint32_t mask = 0;
        if (!evaluated("mask", "mask", mask))
            return -1;
        const bool refresh = tag == "plugin_ref";
        char line[64];
        // Shows the mask as the user gave it, before the top bit is changed below.
        std::snprintf(line, sizeof line, "Calling %s(0x%x)\n", refresh ? "OnRefresh" : "OnEvent", mask);
        stream << line;
        // Both kinds travel in the same request, and the top bit tells them apart. A mask of 0x5
        // goes out as 0x80000005 for a refresh and as 0x5 for an event; a top bit the user set for
        // an event is cleared.
        mask = refresh ? mask | 0x80000000u : mask & 0x7FFFFFFFu;
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->postGuiRequest20(mask);
        return 1;
    }
    // PLUGIN EXEC and any other plug-in tag are accepted and do nothing.
    return 1;
}

// Runs one plug-in command when words follow the plug-in's name; otherwise prompts for
// sub-commands until exit or the end of the input. In prompt mode the results of the single
// commands are not passed on, and the answer is 1.
std::int32_t KivComParserDebug::executePluginWord(const std::string& name, Frame& frame) {
    void* inputShell = frame.input != nullptr ? frame.input->getShell() : nullptr;
    ShellForPlugIns shell(inputShell, frame.out);
    // The plug-in gets a null shell when the input has none, rather than a wrapper around a null
    // pointer.
    KivPlugInShell* plugInShell = inputShell != nullptr ? &shell : nullptr;
    // The plug-in reads the rest of its input through the command input's stream part.
    const int streamPart = frame.input != nullptr ? 1 : 0;
    if (frame.params.getCount("cmd") > 0) {
        const char* word = frame.params.getString("cmd", 0);
        // The first word is the command, the rest its arguments; quotes keep an argument with
        // blanks in one piece.
        const std::string arguments = joinedValues(frame.params, "cmd", 1, true);
        return KivPlugInServ::executeCommand(name, plugInShell, word != nullptr ? word : "", arguments,
                                             streamPart, frame.out) != 0
                   ? 1
                   : -1;
    }

    std::ostream& stream = frame.stream;
    stream << "Enter \033[7m" << name << "\033[27m sub-command. Type \033[7mexit\033[27m to return.\n";
    // Without a command input there is nothing to prompt from, so the loop is skipped.
    while (frame.input != nullptr && frame.input->atEnd() == 0) {
        stream << "\033[7m" << name << ">\033[27m" << std::flush;
        // Holds one line of input with its terminating zero, 201 characters in all.
        char buffer[201];
        if (frame.input->getLine(buffer, sizeof buffer) == 0)
            break;
        std::string line = buffer;
        trimRight(line);
        const std::size_t start = skipBlanks(line, 0);
        if (start < line.size() && line[start] == ';')
            continue;
        // Cuts off leading blanks and a comment that starts with a semicolon: "  load a.bin ;
        // note" becomes "load a.bin ", and the next trim takes the last blank. Without a semicolon
        // the length is larger than the text, and substr stops at its end.
        line = line.substr(start, line.find(';', start) - start);
        trimRight(line);
        if (line.empty())
            continue;
        if (equalNoCase(line, "exit"))
            return 1;
        // Splits at the first blank: "load a.bin" gives the command "load" and the arguments
        // "a.bin". Unlike the one-line form, the arguments are passed on as typed, with no quotes
        // added.
        std::size_t end = 0;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        KivPlugInServ::executeCommand(name, plugInShell, line.substr(0, end),
                                      line.substr(skipBlanks(line, end)), streamPart, frame.out);
    }
    return 1;
}
