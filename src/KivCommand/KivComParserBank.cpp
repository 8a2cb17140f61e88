/*
 * Translates the BANK commands into text commands for the target's BankManager and answers with an
 * error where the target has none. Clearing or defining banks also reports a change to the
 * target's state, so that its users learn of the new setup. BANK SYNC works differently: it looks
 * for an area whose bank is undetermined and, if there is one, sends a "go till" line to the head
 * of the command chain, which runs the target up to the manager's exit address.
 */
#include "KivCommand/KivComParserBank.h"

#include <cstdio>
#include <string>

#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivframeDebug.h"
#include "orvemu/BankManager.h"

namespace {

const char* const fullTable[] = {
    "bank:   BANK ! list current bank indices",
    "bankl:  BANK LIST ! list all bank settings",
    "bankc:  BANK CLEAR ! clear all banks",
    "bankd:  BANK DEF $deffile(string) ! define banks from DEF file",
    "banks:  BANK SYNC ! synchronize banks (if stopped while switching)",
    "banks1: BANK SYNC ON  ! turn on  automatic bank synchronization on stop",
    "banks0: BANK SYNC OFF ! turn off automatic bank synchronization on stop",
    nullptr,
};

// The tags are the same as in the full table, so executeCommand needs no look at the mode.
const char* const shortTable[] = {
    "bank:   BANK ! list current bank indices",
    "bankl:  BANK LIST ! list all bank settings",
    nullptr,
};

constexpr std::uint32_t undeterminedBank = 0xFFFF;
// All bits set, so the change report covers each category bit at once.
constexpr std::int32_t everyCategory = -1;

} // namespace

KivComParserBank::KivComParserBank(std::string_view name, std::uint32_t mode)
    : KivComParser(name), stateGate(std::string(name) + ".state"),
      commandGate(std::string(name) + ".kivCommand"), mode_(mode) {
    addCommands(mode_ < 2 ? fullTable : shortTable);
    setTitle("Bank control");
}

KivComParserBank::~KivComParserBank() {
    shutdown();
}

void KivComParserBank::connectLinks(const KivCommandLinks& links) {
    KivComParser::connectLinks(links);
    if (links.head != nullptr)
        commandGate.connect(links.head);
    // A target without a state leaves this gate unconnected; executeCommand tests the key before
    // it reports a change.
    if (links.target != nullptr && links.target->parts().state != nullptr)
        stateGate.connect(links.target->parts().state);
}

std::int32_t KivComParserBank::executeCommand(const char* tag, KivCommandParams& params,
                                              KivCommandInput* input, std::ostream* out) {
    // A stream without a buffer discards what is written, so the code below can write without
    // testing for a missing output.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    // These keys stay held until the method returns, which includes the run that BANK SYNC starts.
    KivKey<KivTarget> target(targetGate);
    KivKey<KivState> state(stateGate);
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    BankManager* banks = orvEmu != nullptr ? orvEmu->bankManager() : nullptr;
    if (banks == nullptr) {
        stream << "ERROR: Banking not allowed for this target.\n";
        return -1;
    }
    const std::string command = tag != nullptr ? tag : "";
    std::string error;
    const auto bankCommand = [&](const std::string& text, bool changesSetup) {
        if (!banks->execCommand(text.c_str(), &error, stream, true)) {
            stream << "ERROR: " << error << "\n";
            return -1;
        }
        if (changesSetup && state)
            state->change(everyCategory);
        return 1;
    };
    if (command == "bank")
        return bankCommand("", false);
    if (command == "bankl")
        return bankCommand("list", false);
    if (command == "bankc")
        return bankCommand("clear", true);
    if (command == "bankd") {
        const char* file = params.getString("deffile", 0);
        return bankCommand(std::string("def ") + (file != nullptr ? file : ""), true);
    }
    if (command == "banks1" || command == "banks0") {
        banks->execCommand(command == "banks1" ? "sync on" : "sync off", &error, stream, true);
        return 1;
    }
    if (command != "banks") {
        stream << "Command with tag " << command << " defined but not implemented\n";
        return -1;
    }

    bool undetermined = false;
    // One undetermined area is enough to need a run, so the search stops there. With no areas at
    // all the banks count as synchronized.
    for (std::uint32_t area = 0; area < banks->getAreaCount() && !undetermined; ++area)
        undetermined = banks->getCurrentBank(area) == undeterminedBank;
    if (!undetermined) {
        stream << "Banks already synchronized.\n";
        return 1;
    }
    const std::uint32_t exit = banks->getBrkExit();
    if (exit == 0) {
        stream << "ERROR: BrkExitName not defined - cannot synchronize banks\n";
        return -1;
    }
    char line[32];
    // An exit of 0x1F0 gives "go till 0x1f0". The longest line has 18 characters and fits the
    // buffer with its terminator.
    std::snprintf(line, sizeof line, "go till 0x%0x", exit);
    stream << "Synchronizing banks by: " << line << "\n";
    KivKey<KivCommand> head(commandGate);
    // Without the chain nothing ran, which must not pass for a synchronisation.
    if (!head) {
        KIV_LOG(2, "No access to command handler");
        stream << "No access to command handler\n";
        return -1;
    }
    // The line enters at the head of the chain, not at this set, so that any set linked there can
    // take it.
    if (head->execute(line, input, out) == 1)
        stream << "Banks synchronized.\n";
    return 1;
}
