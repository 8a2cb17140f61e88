#pragma once
// What a target has made for it at activation by the command language and the shells, which stand above
// the target: its window-less terminal, the command chain (the head "<target>.MainCommandHandler" and the
// command sets behind it in their fixed order) and the internal shell that runs the terminal's lines
// through the chain. The target knows only this maker; the room that has the command sets and shells
// installs one when the program starts. The target holds the terminal and the shell by their own classes,
// which it only names: whoever uses them as such includes their headers from the rooms above.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

class CpuAddressUniverse;
class DefTree;
class IOrvEmu;
class KivAsm;
class KivComParser;
class KivEval;
class KivShell1;
class KivServer;
class KivSlaves;
class KivTarget;
class KivTargetTerminal;
class KivTermNull;
struct KivChainRow;

// As the definition tree names its records.
using DefHandle = std::uint32_t;

// Makes the set of a row under its full name; null where the target has no such set.
using KivComParserFactory = std::function<KivComParser*(const KivChainRow& row, const std::string& name)>;

struct KivCommandChainRequest {
    bool moduleTarget = false;     // the module-driven target; otherwise the 80186 target
    bool ownTraceLayer = true;     // the module target drives trace through its own low-level layer
    bool hasBankManager = false;   // module target only
    bool hasCommandParser = false; // module target only: its definition tree names target commands
    bool hasEventsEngine = true; // module target only: it has a complex-events engine
    bool hasTraceSet = true; // without a trace description the 80186's TRACE set takes the new-trace form
    // Null: the sets this program has.
    const KivComParserFactory* commandSets = nullptr;
    KivEval* eval = nullptr;
    CpuAddressUniverse* addrUniv = nullptr;
    KivTarget* target = nullptr;
    // The memory set disassembles with it.
    KivAsm* assembler = nullptr;
    // The head and the sets join the target's slave list, and their names its list of names.
    KivSlaves* slaves = nullptr;
    std::vector<std::string>* slaveNames = nullptr;
};

// The internal shell, by its class and as a server, and the input through which lines are typed into the
// terminal it reads; the terminal owns all of them.
struct KivTargetShell {
    KivShell1* shell = nullptr;
    KivServer* server = nullptr;
    KivTargetTerminal* typedInput = nullptr;
};

class KivTargetCommandSide {
public:
    virtual ~KivTargetCommandSide() = default;

    // A new terminal, added to slaves, which delete it, and its name to names.
    virtual KivTermNull* makeTerminal(KivSlaves& slaves, std::vector<std::string>& names) = 0;
    // Builds the chain and returns its head; the head's name goes into the list of names where the
    // chain began, the sets' behind it.
    virtual KivServer* buildChain(const KivCommandChainRequest& request) = 0;
    // The target-dependent set of targetName's chain, if it has one, reads its commands from record.
    virtual void loadTargetCommands(const std::string& targetName, IOrvEmu* emulator, const DefTree& tree,
                                    DefHandle record) = 0;
    // Makes the internal shell with its streams as the terminal's slaves and connects it to the head,
    // the evaluator (may be null), the terminal and the target; then the input that lines typed on the
    // target's behalf go through into the terminal's queue.
    virtual KivTargetShell buildShell(KivTarget& target, KivTermNull& terminal, KivServer* head,
                                      KivEval* eval) = 0;
    // Breaks off a running line and lets the head's gates go before the sets behind it are released.
    virtual void releaseChain(KivServer* head, KivShell1* shell) = 0;
    // What the shell answers for the line; nothing when server is not a shell.
    virtual std::optional<int> executeInShell(KivServer* server, const char* line, std::ostream* out) = 0;
    // What the chain answers for the line.
    virtual int executeInChain(KivServer& head, const char* line, std::ostream* out) = 0;
    // targetName's CPU set, or null.
    virtual KivServer* findCpuSet(const std::string& targetName) = 0;
    // True when server is a CPU set that holds the CPU suspended; wasRunning then tells whether it ran.
    virtual bool cpuSuspended(KivServer& server, bool& wasRunning) = 0;
    // Wakes a reader waiting on the terminal behind buffer.
    virtual void cancelInput(std::streambuf* buffer) = 0;
};

// The maker installed, or null. Installed once at start-up, before any target activates.
KivTargetCommandSide* targetCommandSide();
bool installTargetCommandSide(KivTargetCommandSide* maker);
