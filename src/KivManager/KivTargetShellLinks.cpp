/*
 * Lets a shell reach a target's variables and files, and a run state's suspend level and changes,
 * through gates instead of bare pointers. Each call takes a key for its own duration, and when the
 * gate yields nothing it does nothing or returns 0 or false.
 */
#include "KivManager/KivTargetShellLinks.h"

#include "KivManager/KivSysVars.h"
#include "KivManager/KivTargetOrvEmu.h"

// A null target leaves the name empty and the gate unconnected. The gate's name derives from the
// link's: "sh" gives "sh-target".
KivTargetShellLink::KivTargetShellLink(std::string_view name, KivTarget* target)
    : ShellTargetLink(name), targetName_(target != nullptr ? target->name() : std::string()),
      target_(std::string(name) + "-target") {
    if (target != nullptr)
        target_.connect(target);
}

KivTargetShellLink::~KivTargetShellLink() {
    shutdown();
    target_.disconnect();
}

int KivTargetShellLink::getSysVar(std::string_view name, std::string& value) {
    KivKey<KivTarget> target{target_};
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    KivSysVars* vars = orvEmu != nullptr ? orvEmu->sysVars() : nullptr;
    // The result is 1 only when the variable was read; a missing target, missing variables and an
    // unknown name all give 0.
    return vars != nullptr && vars->readText(name, value) ? 1 : 0;
}

void KivTargetShellLink::setSysVar(std::string_view name, std::string_view value) {
    KivKey<KivTarget> target{target_};
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    KivSysVars* vars = orvEmu != nullptr ? orvEmu->sysVars() : nullptr;
    if (vars == nullptr)
        return;
    // A number the target computes ("__CMD_TIME__", "__TEST_ERRORS__") reads the target property of its
    // name: the value goes there, and the variable stays a number.
    if (vars->isTargetNumber(name))
        orvEmu->setProperty(name, value);
    else
        vars->defineText(name, value);
}

bool KivTargetShellLink::findFile(const std::string& name, const std::string& extension, std::string& path) {
    KivKey<KivTarget> target{target_};
    KivTargetOrvEmu* orvEmu = target ? target->getOrvEmuTarget() : nullptr;
    return orvEmu != nullptr && orvEmu->findFile(name.c_str(), path, extension.c_str()) != 0;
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
    // 0 stands both for a state that is gone and for a suspend level of 0.
    return state ? state->getSuspend() : 0;
}

void KivStateShellLink::suspend(int level) {
    if (KivKey<KivState> state{state_})
        state->suspend(level);
}

void KivStateShellLink::change(std::uint32_t mask) {
    // The cast keeps the bit pattern, so a mask with the top bit set arrives negative: 0x80000000
    // becomes -2147483648 with the same bits.
    if (KivKey<KivState> state{state_})
        state->change(static_cast<std::int32_t>(mask));
}
