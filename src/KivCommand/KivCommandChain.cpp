/*
 * Decides which command sets a target gets and links them into one forwarding chain. The rows come
 * first, as plain suffix and title pairs chosen from the target's shape; the builder then turns
 * each row into a server through the factory and hangs it on the gate of the one before. Row order
 * is therefore the order in which a line is offered to the sets.
 */
#include "KivCommand/KivCommandChain.h"

#include <string_view>

std::vector<KivChainRow> commandChainRows(const KivChainShape& shape) {
    const bool newTrace = shape.moduleTarget && !shape.ownTraceLayer;
    std::vector<KivChainRow> rows = {
        {".KivComParserGui", "Graphical user interface"},
        {".KivComParserCpu", "CPU control"},
        {".KivComParserMem", "Memory access"},
        {".KivComParserFileIO", "File I/O"},
        {".KivComParserBreak", "Breakpoint control"},
        {".KivComParserHLL", "High Level Language access"},
        // The trace set picks its table by this name.
        {newTrace ? ".NewTrace" : ".KivComParserTrace", "TRACE access"},
        {".KivComParserMapper", "Mapper control"},
        {".KivComParserHSetup", "Complex Events Setup control"},
        {".KivComParserCoverage", "Coverage control"},
        {".KivComParserDebug", "Plugin and maintenance commands"},
        {".KivComParserCommDebug", "RSP debugging"},
        {".KivComParserMulti", "Multiple CPU execution control"},
    };
    // A module target without a complex-events engine has no events setup to control.
    if (shape.moduleTarget && !shape.hasEventsEngine)
        std::erase_if(rows, [](const KivChainRow& row) {
            return std::string_view(row.suffix) == ".KivComParserHSetup";
        });
    // These go behind the common sets, so a line reaches them last. A module target with a bank
    // manager, a command parser and no events engine ends up with 13 - 1 + 2 = 14 rows.
    if (shape.moduleTarget && shape.hasBankManager)
        rows.push_back({".KivComParserBank", "Bank control"});
    if (shape.moduleTarget && shape.hasCommandParser)
        rows.push_back({".KivComParserTargetDep", "Target dependent commands"});
    return rows;
}

KivCommand* buildCommandChain(const std::string& targetName, const std::vector<KivChainRow>& rows,
                              const KivComParserFactory& make, KivSlaves& slaves, KivCommandLinks links) {
    auto* head = new KivCommand(targetName + ".MainCommandHandler");
    slaves.add(new KivSlave<KivCommand>(head));
    // The links are a by-value copy, so the caller's own head stays unchanged; it is filled in
    // before the loop because each set receives it in connectLinks.
    links.head = head;
    KivCommand* previous = head;
    for (const KivChainRow& row : rows) {
        KivComParser* set = make ? make(row, targetName + row.suffix) : nullptr;
        // A row the factory declines is left out and previous stays put, so the next set closes
        // the gap. With an empty factory the head stands alone and its execute returns 0.
        if (set == nullptr)
            continue;
        slaves.add(new KivSlave<KivComParser>(set));
        previous->nextHandler.connect(set);
        set->connectLinks(links);
        previous = set;
    }
    return head;
}
