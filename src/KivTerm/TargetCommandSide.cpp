// What a target has made for it at activation: its window-less terminal, its command chain and the
// internal shell over both. The target's library brings this source into every program that links it, so
// the maker is installed before main wherever a target can activate.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KivCommand/KivComParserCpu.h"
#include "KivCommand/KivComParserMem.h"
#include "KivCommand/KivComParserTargetDep.h"
#include "KivCommand/KivCommandChain.h"
#include "KivCommand/KivModuleCommandSets.h"
#include "KivExpr/KivEval.h"
#include "KivManager/KivOwnedServer.h"
#include "KivManager/KivTarget.h"
#include "KivTerm/KivShell1.h"
#include "KivTerm/KivTargetShellLinks.h"
#include "KivTerm/KivTermNull.h"
#include "KivTerm/KivTermStreamBuf.h"
#include "core/KivGateManager.h"
#include "core/KivIStream.h"
#include "core/KivOStream.h"
#include "interfaces/KivTargetCommandSide.h"

namespace {

// Lines typed on the target's behalf (menus, other targets) go into its terminal's input queue, where the
// internal shell reads them. The terminal owns it.
class TerminalInput final : public KivTargetTerminal, public KivSlaveBase {
public:
    explicit TerminalInput(KivTermNull& terminal) : terminal_(terminal) {}
    bool typeLine(const char* line) override { return terminal_.putInput(line) > 0; }

private:
    KivTermNull& terminal_;
};

class CommandSide final : public KivTargetCommandSide {
public:
    KivTermNull* makeTerminal(KivSlaves& slaves, std::vector<std::string>& names) override {
        auto* terminal = new KivTermNull();
        slaves.add(new KivOwnedServer<KivTermNull>(terminal));
        names.push_back(terminal->name());
        return terminal;
    }

    KivServer* buildChain(const KivCommandChainRequest& request) override {
        KivChainShape shape;
        shape.moduleTarget = request.moduleTarget;
        shape.ownTraceLayer = request.ownTraceLayer;
        shape.hasBankManager = request.hasBankManager;
        shape.hasCommandParser = request.hasCommandParser;
        shape.hasEventsEngine = request.hasEventsEngine;
        std::vector<KivChainRow> rows = commandChainRows(shape);
        // Without a trace description the TRACE commands take the new-trace form, which says that the
        // target has no trace instead of leaving them unrecognised.
        if (!request.hasTraceSet)
            for (KivChainRow& row : rows)
                if (std::strcmp(row.suffix, ".KivComParserTrace") == 0)
                    row.suffix = ".NewTrace";
        KivCommandLinks links;
        links.eval = request.eval;
        links.addrUniv = request.addrUniv;
        links.target = request.target;
        std::vector<std::string>& names = *request.slaveNames;
        const auto headAt = static_cast<std::ptrdiff_t>(names.size());
        const KivComParserFactory* sets = request.commandSets;
        KivCommand* head = buildCommandChain(
            request.target->name(), rows,
            [&](const KivChainRow& row, const std::string& setName) -> KivComParser* {
                KivComParser* set =
                    sets != nullptr && *sets ? (*sets)(row, setName) : makeModuleCommandSet(row, setName);
                if (set != nullptr)
                    names.push_back(set->name());
                if (auto* memory = dynamic_cast<KivComParserMem*>(set))
                    memory->asmGate.connect(request.assembler);
                return set;
            },
            *request.slaves, links);
        names.insert(names.begin() + headAt, head->name());
        return head;
    }

    void loadTargetCommands(const std::string& targetName, IOrvEmu* emulator, const DefTree& tree,
                            DefHandle record) override {
        // Its descriptors are read once its gates are connected, so that target filters see the target.
        if (auto* targetCommands = dynamic_cast<KivComParserTargetDep*>(
                KivGateManager::instance()->findServer(targetName + ".KivComParserTargetDep"))) {
            targetCommands->setEmulator(emulator);
            targetCommands->loadCommands(tree, record);
        }
    }

    KivTargetShell buildShell(KivTarget& target, KivTermNull& terminal, KivServer* head,
                              KivEval* eval) override {
        const std::string targetName = target.name();
        auto* streamBuffer = new KivTermStreamBuf("KivTermStreamBuf");
        terminal.slaves.add(new KivOwnedServer<KivTermStreamBuf>(streamBuffer));
        auto* input = new KivIStream(streamBuffer, targetName + ".term-in");
        terminal.slaves.add(new KivOwnedServer<KivIStream>(input));
        auto* output = new KivOStream(streamBuffer, targetName + ".term-out");
        terminal.slaves.add(new KivOwnedServer<KivOStream>(output));
        // Macros the target runs expand its system variables and find their files as the target's command
        // windows do; the links go after the shell, which is released first.
        auto* targetLink = new KivTargetShellLink(targetName + ".internalShell.targetLink", &target);
        terminal.slaves.add(new KivOwnedServer<KivTargetShellLink>(targetLink));
        auto* stateLink =
            new KivStateShellLink(targetName + ".internalShell.stateLink", target.parts().state);
        terminal.slaves.add(new KivOwnedServer<KivStateShellLink>(stateLink));
        auto* shell = new KivShell1(targetName + ".internalShell");
        terminal.slaves.add(new KivOwnedServer<KivShell1>(shell));
        shell->targetGate.connect(targetLink);
        shell->stateGate.connect(stateLink);
        streamBuffer->attachTerm(&terminal);
        shell->commandHandler.connect(static_cast<KivCommand*>(head));
        // Assignments and RETURN values are the target's own expressions.
        if (eval != nullptr)
            shell->evalGate.connect(eval);
        shell->breakGate.connect(&terminal.intBus);
        shell->insGate.connect(input);
        shell->outsGate.connect(output);
        auto* typed = new TerminalInput(terminal);
        terminal.slaves.add(typed);
        return {shell, shell, typed};
    }

    // Shells (the target's own and any other that reached its chain) run lines through the head of the
    // command chain on their own threads and walk the sets behind it, which deactivation releases next.
    // A running line is broken off, and the head's gates are let go only once every key on them is back,
    // so no walk is left inside a set that is gone. A line run by this very thread (a command that ends
    // its own target) cannot be waited for; it is left as it is.
    void releaseChain(KivServer* headServer, KivShell1* shell) override {
        auto* head = static_cast<KivCommand*>(headServer);
        if (head == nullptr || KivGateBase::callingThreadHoldsKeyOn(head))
            return;
        bool inUse = false;
        for (KivGateBase* gate : head->connectedGates())
            inUse = inUse || (gate->refCnt() & ~KivGateBase::disconnectPending) != 0;
        if (inUse && shell != nullptr)
            if (KivKey<KivIntBus> bus{shell->breakGate})
                bus->key.store(KivIntBus::breakRequest);
        for (KivGateBase* gate : head->connectedGates())
            gate->disconnect();
    }

    std::optional<int> executeInShell(KivServer* server, const char* line, std::ostream* out) override {
        auto* shell = dynamic_cast<KivShell1*>(server);
        if (shell == nullptr)
            return std::nullopt;
        return shell->execute(line, out);
    }

    int executeInChain(KivServer& head, const char* line, std::ostream* out) override {
        return static_cast<KivCommand&>(head).execute(line, nullptr, out);
    }

    KivServer* findCpuSet(const std::string& targetName) override {
        return dynamic_cast<KivComParserCpu*>(
            KivGateManager::instance()->findServer(targetName + ".KivComParserCpu"));
    }

    bool cpuSuspended(KivServer& server, bool& wasRunning) override {
        const auto* set = dynamic_cast<const KivComParserCpu*>(&server);
        if (set == nullptr || set->suspendCount() < 1)
            return false;
        wasRunning = set->wasRunningAtSuspend();
        return true;
    }

    void cancelInput(std::streambuf* buffer) override {
        if (auto* terminalBuffer = dynamic_cast<KivTermStreamBuf*>(buffer);
            terminalBuffer != nullptr && terminalBuffer->term() != nullptr)
            terminalBuffer->term()->cancelInput();
    }
};

CommandSide commandSide;
[[maybe_unused]] const bool installed = installTargetCommandSide(&commandSide);

} // namespace
