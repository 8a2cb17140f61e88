#pragma once
// The shape of a target's command chain: the head ".MainCommandHandler", then the command sets in a
// fixed order, each linked to the one before it and to the target's evaluator, address universe and
// the target itself. The target's activation builds it; its slave list deletes it.

#include <functional>
#include <string>
#include <vector>

#include "KivCommand/KivComParser.h"
#include "core/KivSlave.h"
#include "interfaces/KivTargetCommandSide.h"

struct KivChainRow {
    const char* suffix; // appended to the target's name
    const char* title;  // the title the set shows in the help
};

struct KivChainShape {
    bool moduleTarget = false;     // the module-driven target; otherwise the 80186 target
    bool ownTraceLayer = true;     // the module target drives trace through its own low-level layer
    bool hasBankManager = false;   // module target only
    bool hasCommandParser = false; // module target only: its definition tree names target commands
    bool hasEventsEngine = true;   // module target: the complex-events setup set only with an engine
};

// The sets behind the head, in chain order.
std::vector<KivChainRow> commandChainRows(const KivChainShape& shape);

// Creates the head and the sets in row order, registers each in slaves as soon as it exists, then
// links it: the previous server's ".nextHandler" to it, its own gates through connectLinks. links.head
// is filled with the head. Returns the head.
KivCommand* buildCommandChain(const std::string& targetName, const std::vector<KivChainRow>& rows,
                              const KivComParserFactory& make, KivSlaves& slaves, KivCommandLinks links);
