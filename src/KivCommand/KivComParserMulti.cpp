/*
 * Carries out commands that act on several CPUs at once, either on this process's targets or
 * through a coordinator. On the local path, selectTargets records its choice in selected, groupA
 * and groupB, and queue then reads those arrays through a filter to type one line into each
 * matching terminal. Selection must therefore come first, and executeCommand keeps the manager
 * locked across both steps so that the slots still mean the same targets. Reset takes the local
 * path even with a coordinator, while go and stop take it only without one.
 */
#include "KivCommand/KivComParserMulti.h"

#include <mutex>
#include <string>
#include <strings.h>

#include "KivDrm/KivLoDrm.h"
#include "KivLo/KivLoCpu.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivProcessGates.h"
#include "core/OrvMultiApp.h"
#include "interfaces/IOrvCom.h"

namespace {

// The word before each colon is the tag that executeCommand compares, so a new entry also needs a
// branch there; the null pointer ends the table.
const char* const multiTable[] = {
    "mgo:          MGO ! start CPUs simultaneously",
    "mgoall:       MGO ALL ! start all CPUs simultaneously",
    "mstop:        MSTOP ! stop CPUs simultaneously",
    "mstopall:     MSTOP ALL ! stop all CPUs simultaneously",
    "mreset:       MRESET ! reset CPUs simultaneously",
    "mresetall:    MRESET ALL ! reset all CPUs simultaneously",
    "mlog:         MLOG $opt[string*0-1] ! opt=on|off - enable/disable logging multi-CPU commands",
    nullptr,
};

// The CPU layer's answers that put a target in a multi-start group.
constexpr std::int32_t askGroupB = 0x8001;
constexpr std::int32_t askGroupA = 0x8002;

// Looks at its own flag only: a slot with both flags set passes this filter and onlyB as well.
bool onlyA(std::int32_t a, std::int32_t) {
    return a != 0;
}
bool onlyB(std::int32_t, std::int32_t b) {
    return b != 0;
}
bool neither(std::int32_t a, std::int32_t b) {
    return a == 0 && b == 0;
}

// A null on either side counts as different, even when both are null.
bool equalNoCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

} // namespace

KivComParserMulti::KivComParserMulti(std::string_view name) : KivComParser(name) {
    addCommands(multiTable);
    setTitle("Multiple CPU execution control");
}

KivComParserMulti::~KivComParserMulti() {
    shutdown();
}

// The separate flag lets a null set through setCoordinator mean "no coordinator" instead of
// falling back to the process's own.
OrvMultiApp* KivComParserMulti::coordinator() const {
    return coordinatorSet_ ? coordinator_ : orvMultiApp;
}

void KivComParserMulti::selectTargets(KivManager& manager, bool all, std::uint32_t mask) {
    // executeCommand already holds this lock when it calls here, so the manager's lock must allow
    // nesting within one thread.
    std::lock_guard hold(manager);
    for (int slot = 0; slot < slotCount; ++slot) {
        // Cleared before any skip, so an inactive or unflagged slot keeps nothing from the
        // previous command.
        selected[slot] = groupA[slot] = groupB[slot] = 0;
        KivTarget* target = manager.target(slot);
        if (target == nullptr || !target->isActive())
            continue;
        std::uint32_t flags = 0;
        // One shared bit is enough: flags 6 with mask 2 gives 2 and selects the target, with mask
        // 1 gives 0 and skips it. A missing property also skips it.
        if (!all && !(target->getPropertyUInt("MultiFlag", &flags) && (flags & mask) != 0))
            continue;
        // Set before the group checks, so a target whose link or CPU text gives no answer stays
        // selected with both groups 0 and is handled by the neither filter.
        selected[slot] = 1;
        if (KivTargetOrvEmu* module = target->getOrvEmuTarget()) {
            IOrvCom* link = module->getOrvCom();
            if (link == nullptr || !equalNoCase(link->Name(), "Dravcom"))
                continue;
            char cpu[ORV_TEXT_BUFFER_SIZE + 1] = {};
            if (link->ParamGetValue("cpu", cpu) == 0)
                continue;
            cpu[ORV_TEXT_BUFFER_SIZE] = 0;
            groupB[slot] = equalNoCase(cpu, "CR32A") ? 1 : 0;
            groupA[slot] = equalNoCase(cpu, "C50") ? 1 : 0;
        } else if (KivLoCpu* cpu = target->parts().loCpu) {
            groupA[slot] = cpu->control(askGroupA, 0, 0, 0, 0) != 0 ? 1 : 0;
            groupB[slot] = cpu->control(askGroupB, 0, 0, 0, 0) != 0 ? 1 : 0;
        }
    }
}

bool KivComParserMulti::queue(KivManager& manager, const char* line,
                              bool (*filter)(std::int32_t a, std::int32_t b), std::ostream& out) {
    // One busy terminal makes the result false, but the remaining slots still get their line.
    bool queued = true;
    for (int slot = 0; slot < slotCount; ++slot) {
        if (selected[slot] == 0 || !filter(groupA[slot], groupB[slot]))
            continue;
        KivTarget* target = manager.target(slot);
        KivTargetTerminal* terminal = target != nullptr ? target->parts().terminal : nullptr;
        // A slot without a target or terminal is passed over silently and does not count as a
        // failure.
        if (terminal == nullptr)
            continue;
        // A terminal still holding its previous line refuses the next: say so rather than lose it.
        if (!terminal->typeLine(line)) {
            out << "ERROR: " << target->name() << " busy - command not queued\n";
            queued = false;
        }
    }
    return queued;
}

std::int32_t KivComParserMulti::sendToInstances(KivManager& manager, const char* word, int mask,
                                                int command) {
    // Used without a null check: callers must have found a coordinator first.
    OrvMultiApp* app = coordinator();
    const bool log = app->IsLogEnabled();
    if (log)
        manager.writeSystemLog(std::string(word) + " sent");
    const bool sent = app->SendCommand(0, mask, command, 500);
    if (log)
        manager.writeSystemLog(std::string(word) + (sent ? " done" : " failed"));
    return sent ? 1 : -1;
}

std::int32_t KivComParserMulti::executeCommand(const char* tag, KivCommandParams& params, KivCommandInput*,
                                               std::ostream* out) {
    // A stream without a buffer discards its output, so the code below can write without testing
    // for a null out.
    std::ostream null(nullptr);
    std::ostream& stream = out != nullptr ? *out : null;
    KivKey<KivManager> manager(kivManagerGate);
    if (!manager) {
        stream << "No access to manager\n";
        return -1;
    }
    KivKey<KivTarget> target(targetGate);
    if (!target) {
        stream << "No access to target\n";
        return -1;
    }
    int active = 0;
    {
        std::lock_guard hold(*manager);
        for (int slot = 0; slot < slotCount; ++slot)
            if (KivTarget* each = manager->target(slot); each != nullptr && each->isActive())
                ++active;
    }
    OrvMultiApp* app = coordinator();
    // A coordinator lifts the two-CPU minimum, since the other CPUs may belong to other instances.
    // Without one, a single active CPU ends even mlog here.
    if (active < 2 && app == nullptr) {
        stream << "ERROR: Only one CPU is active - command not allowed\n";
        return -1;
    }
    // A null tag becomes an empty word, which matches no branch and ends in the final error.
    const std::string word = tag != nullptr ? tag : "";
    // The table stays as it was selected until every line is queued; sending to other instances waits
    // for them without it.
    std::unique_lock table(*manager, std::defer_lock);
    if (app == nullptr || word == "mreset" || word == "mresetall")
        table.lock();

    if (word == "mreset" || word == "mresetall") {
        selectTargets(*manager, word == "mresetall", flagReset);
        // Both calls run before their results are combined, so a refusal in group B does not keep
        // the ungrouped targets from being reset.
        const bool queuedB = queue(*manager, "reset", onlyB, stream);
        // Targets of group A alone are reset with their partners of group B.
        const bool queuedRest = queue(*manager, "reset", neither, stream);
        return queuedB && queuedRest ? 1 : -1;
    }
    if (word == "mgo" || word == "mgoall") {
        // The ALL form sends mask 0 in place of the flag bit.
        if (app != nullptr)
            return sendToInstances(*manager, "MGO", word == "mgo" ? int(flagGo) : 0, OrvMultiApp::CommandRun);
        selectTargets(*manager, word == "mgoall", flagGo);
        // All group A slots are handled before group B, and ungrouped targets get their "go" line
        // last. Grouped targets are started by a direct control call, whose result is not part of
        // the returned value.
        for (const auto& inGroup : {onlyA, onlyB}) {
            for (int slot = 0; slot < slotCount; ++slot) {
                if (selected[slot] == 0 || !inGroup(groupA[slot], groupB[slot]))
                    continue;
                KivTarget* each = manager->target(slot);
                if (each == nullptr)
                    continue;
                // User breaks are set before the start request, because afterwards the CPU could
                // run past them.
                if (KivLoDrm* drm = each->parts().loDrm)
                    drm->setBreak(KivLoDrm::UserBreaks, 0, 0, 0, 0);
                if (KivLoCpu* cpu = each->parts().loCpu)
                    cpu->control(KivLoCpu::MULTI_GO, 0, 0, 0, 0);
            }
        }
        return queue(*manager, "go", neither, stream) ? 1 : -1;
    }
    if (word == "mstop" || word == "mstopall") {
        if (app != nullptr)
            return sendToInstances(*manager, "MSTOP", word == "mstop" ? int(flagStop) : 0,
                                   OrvMultiApp::CommandStop);
        selectTargets(*manager, word == "mstopall", flagStop);
        bool queued = true;
        // queue stands left of the && so that it is called for each filter even after an earlier
        // refusal; the other way round, the first false would skip the remaining stops.
        for (const auto& inGroup : {onlyA, onlyB, neither})
            queued = queue(*manager, "stop", inGroup, stream) && queued;
        return queued ? 1 : -1;
    }
    if (word == "mlog") {
        if (app == nullptr) {
            stream << "Command allowed only if /target option is used.\n";
            return -1;
        }
        // Without the option the setting is left alone and only the current state is printed.
        if (const char* opt = params.getString("opt", 0)) {
            if (!equalNoCase(opt, "on") && !equalNoCase(opt, "off")) {
                stream << "ERROR: on or off expected.\n";
                return -1;
            }
            app->SetLogEnabled(equalNoCase(opt, "on"));
        }
        stream << (app->IsLogEnabled() ? "Log enabled\n" : "Log disabled.\n");
        return 1;
    }
    stream << "Command defined but not implemented\n";
    return -1;
}
