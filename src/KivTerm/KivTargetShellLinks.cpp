/*
 * Answers a shell's questions about a target and its run state by holding a key on a gate for the
 * length of one call and forwarding to the object behind it. When the key is empty or the object
 * is of another kind, the call returns 0 or false, or does nothing. The variable methods share one
 * helper that finds the table, so they agree on which targets have one.
 */
#include "KivTerm/KivTargetShellLinks.h"

#include "KivManager/KivSysVars.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "orvemu/KivLoCpuOrvEmu.h"

// The name is copied, so targetName() needs no key and still answers after the target has gone. A
// null target leaves the name empty and the gate unconnected.
KivTargetShellLink::KivTargetShellLink(std::string_view name, KivTarget* target)
    : ShellTargetLink(name), targetName_(target != nullptr ? target->name() : std::string()),
      target_(std::string(name) + "-target") {
    if (target != nullptr)
        target_.connect(target);
}

KivTargetShellLink::~KivTargetShellLink() {
    // Both steps run while the members still exist, and the gate is let go after shutdown().
    shutdown();
    target_.disconnect();
}

namespace {

// The target's system-variable table: a module target's, or an 80186 target's, which is built on the
// module family but keeps its variables in a table of its own.
KivSysVars* systemVariables(KivKey<KivTarget>& target) {
    auto* built = target ? dynamic_cast<KivTargetOrvEmu*>(target.get()) : nullptr;
    return built != nullptr ? built->sysVars() : nullptr;
}

} // namespace

int KivTargetShellLink::getSysVar(std::string_view name, std::string& value) {
    KivKey<KivTarget> target{target_};
    // The key stays in scope until the return, so the table is read while the target is held.
    KivSysVars* vars = systemVariables(target);
    return vars != nullptr && vars->readText(name, value) ? 1 : 0;
}

bool KivTargetShellLink::listSysVars(std::vector<ShellSysVar>& entries) {
    KivKey<KivTarget> target{target_};
    KivSysVars* vars = systemVariables(target);
    if (vars == nullptr)
        return false;
    // Cleared once a table is found, so a false return leaves the caller's list as it was.
    entries.clear();
    for (std::string& name : vars->names()) {
        ShellSysVar entry;
        entry.isText = vars->isText(name);
        entry.readable =
            entry.isText ? vars->readText(name, entry.text) : vars->readNumber(name, entry.number);
        // Moved last, because the reads above still need the name.
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }
    return true;
}

bool KivTargetShellLink::setPollTiming(std::int32_t maximumMs, std::int32_t step) {
    KivKey<KivTarget> target{target_};
    auto* cpu = target ? dynamic_cast<KivLoCpuOrvEmu*>(target->parts().loCpu) : nullptr;
    return cpu != nullptr && cpu->setPollTiming(maximumMs, step) != 0;
}

void KivTargetShellLink::setSysVar(std::string_view name, std::string_view value) {
    KivKey<KivTarget> target{target_};
    KivSysVars* vars = systemVariables(target);
    if (vars == nullptr)
        return;
    // Needs no null test: a table was found, so the same cast has already succeeded under this
    // key.
    auto* orvEmu = dynamic_cast<KivTargetOrvEmu*>(target.get());
    // A number the target computes ("__CMD_TIME__", "__TEST_ERRORS__") reads the target property of its
    // name: the value goes there, and the variable stays a number.
    if (vars->isTargetNumber(name))
        orvEmu->setProperty(name, value);
    else
        vars->defineText(name, value);
}

bool KivTargetShellLink::findFile(const std::string& name, const std::string& extension, std::string& path) {
    KivKey<KivTarget> target{target_};
    auto* built = target ? dynamic_cast<KivTargetOrvEmu*>(target.get()) : nullptr;
    return built != nullptr && built->findFile(name.c_str(), path, extension.c_str()) != 0;
}

KivStateShellLink::KivStateShellLink(std::string_view name, KivState* state)
    : ShellStateLink(name), state_(std::string(name) + "-state") {
    if (state != nullptr)
        state_.connect(state);
}

KivStateShellLink::~KivStateShellLink() {
    shutdown();
    state_.disconnect();
}

int KivStateShellLink::getSuspend() {
    KivKey<KivState> state{state_};
    return state ? state->getSuspend() : 0;
}

void KivStateShellLink::suspend(int level) {
    if (KivKey<KivState> state{state_})
        state->suspend(level);
}

void KivStateShellLink::change(std::uint32_t mask) {
    if (KivKey<KivState> state{state_})
        state->change(static_cast<std::int32_t>(mask));
}
