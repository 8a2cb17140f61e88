/*
 * Resolves a dialog entry number to a target on every call: the active targets are collected
 * afresh, the number indexes that list, and a small lambda works on the target found. No list is
 * kept between calls, so the same number can mean another target once one is activated or
 * deactivated.
 */
#include "KivManager/KivMultiCtrlConfig.h"

#include <vector>

#include "KivManager/KivManager.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivProcessGates.h"

namespace {

std::vector<KivTarget*> activeTargets(KivManager& manager) {
    std::vector<KivTarget*> active;
    for (KivTarget* target : manager.targets())
        if (target->isActive())
            active.push_back(target);
    return active;
}

// Calls use with the entry's target while the key is held; returns fallback when there is no such entry.
template <class Result, class Use> Result withEntry(int entry, Result fallback, Use use) {
    // The key lives until use has returned, so the target is touched only while the gate is held.
    // Results go out by value for the same reason.
    KivKey<KivManager> manager{kivManagerGate};
    if (!manager || entry < 0)
        return fallback;
    const std::vector<KivTarget*> active = activeTargets(*manager);
    if (static_cast<std::size_t>(entry) >= active.size())
        return fallback;
    return use(*active[static_cast<std::size_t>(entry)]);
}

} // namespace

int KivMultiCtrlConfig::count() {
    KivKey<KivManager> manager{kivManagerGate};
    return manager ? static_cast<int>(activeTargets(*manager).size()) : 0;
}

std::string KivMultiCtrlConfig::name(int entry) {
    return withEntry(entry, std::string(), [](KivTarget& target) { return target.name(); });
}

std::uint8_t KivMultiCtrlConfig::getFlags(int entry) {
    return withEntry(entry, std::uint8_t{0}, [](KivTarget& target) {
        std::uint32_t flags = defaultFlags;
        if (!target.getPropertyUInt("MultiFlag", &flags))
            flags = defaultFlags;
        // Only the low eight bits survive: a stored 262 comes back as 6.
        return static_cast<std::uint8_t>(flags);
    });
}

void KivMultiCtrlConfig::setFlags(int entry, std::uint8_t flags) {
    withEntry(entry, 0, [flags](KivTarget& target) {
        target.setPropertyUInt("MultiFlag", flags);
        // The value is a dummy; withEntry needs a result of the fallback's type.
        return 0;
    });
}

std::optional<std::string> KivMultiCtrlConfig::masterName(int entry) {
    return withEntry(entry, std::optional<std::string>(),
                     [](KivTarget& target) -> std::optional<std::string> {
                         // Three answers stay distinct: nullopt for no group, an empty string for
                         // the master itself, and a text for a slave.
                         KivTargetOrvEmu* orvEmu = target.getOrvEmuTarget();
                         if (orvEmu == nullptr || orvEmu->isStandalone())
                             return std::nullopt;
                         if (orvEmu->isChannelMaster())
                             return std::string();
                         if (orvEmu->SelectedInterface.starts_with('*'))
                             return orvEmu->SelectedInterface.substr(1);
                         return std::string("(slave)");
                     });
}
