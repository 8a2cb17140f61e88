// The module targets of this program: they find each other by name, count the users of a link they
// share and hand it over, and stop and break as a run group.

#include "KivManager/KivTargetOrvEmu.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/OrvComTCP.h"
#include "core/OrvProtocol.h"
#include "interfaces/IOrvCom.h"

namespace {

// The module targets of this program, which find each other and count the users of a link
// they share.
std::mutex targetsLock;
std::vector<KivTargetOrvEmu*>& moduleTargets() {
    static std::vector<KivTargetOrvEmu*> targets;
    return targets;
}

// Targets of a run group stop and break together.
constexpr std::uint32_t multiGroupMember = 0x8;

} // namespace

void KivTargetOrvEmu::registerTarget() {
    std::lock_guard lock(targetsLock);
    moduleTargets().push_back(this);
}

void KivTargetOrvEmu::unregisterTarget() {
    std::lock_guard lock(targetsLock);
    auto& targets = moduleTargets();
    std::erase(targets, this);
}

KivTargetOrvEmu* KivTargetOrvEmuConnection::findModuleTarget(std::string_view targetName) {
    bool managed = false;
    if (KivTargetOrvEmu* found = findManagedTarget(targetName, managed); managed)
        return found;
    std::lock_guard lock(targetsLock);
    // Names are matched as the manager matches them, without regard to case.
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target->name().size() == targetName.size() &&
            strncasecmp(target->name().c_str(), targetName.data(), targetName.size()) == 0)
            return target;
    return nullptr;
}

std::int32_t KivTargetOrvEmuConnection::countChannelUsers(bool activeOnly) const {
    if (channelGroup_ < 0 || link_ == nullptr)
        return -1;
    std::lock_guard lock(targetsLock);
    std::int32_t count = 0;
    for (const KivTargetOrvEmu* target : moduleTargets())
        if (target->link_ == link_ && (!activeOnly || target->isActive()))
            ++count;
    return count;
}

void KivTargetOrvEmuConnection::handOverLink() {
    // A target that joined another's link owns nothing of it: handing over its empty hands would take
    // the remote client and the connection module's object from the target that does, and leave that
    // target's link dangling.
    if (link_ == nullptr || masterTarget_ != nullptr)
        return;
    std::lock_guard lock(targetsLock);
    KivTargetOrvEmu* heir = nullptr;
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target != this && target->link_ == link_ &&
            (heir == nullptr || (!heir->isActive() && target->isActive())))
            heir = target;
    if (heir == nullptr)
        return;
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target != heir && target->masterTarget_ == this)
            target->masterTarget_ = heir;
    heir->masterTarget_ = nullptr;
    heir->remote_ = std::move(remote_);
    heir->linkFromBroker_ = linkFromBroker_;
    heir->linkLogAttached_ = heir->linkLogAttached_ || linkLogAttached_;
    heir->connectModule_ = std::exchange(connectModule_, nullptr);
    heir->connectObject_ = std::exchange(connectObject_, nullptr);
    heir->moduleProtocol_ = std::exchange(moduleProtocol_, nullptr);
    heir->connectLock_ = std::move(connectLock_);
    if (protocol_) {
        heir->protocol_ = std::move(protocol_);
        heir->protocolBuffer_ = std::move(protocolBuffer_);
    }
    linkLogAttached_ = false;
}

// The target manager's lock is not this layer's to take: the list of module targets has its own, which
// is enough to keep a target from leaving the list while it is asked.
void KivTargetOrvEmu::stopGroupMembers() {
    std::lock_guard lock(targetsLock);
    for (KivTargetOrvEmu* target : moduleTargets())
        if (target != this && target->isActive() && (target->multiFlag() & multiGroupMember) != 0)
            target->termPuts("stop");
}

std::uint32_t KivTargetOrvEmu::groupBreakPositions() {
    std::lock_guard lock(targetsLock);
    std::uint32_t positions = 0;
    for (KivTargetOrvEmu* target : moduleTargets()) {
        IOrvCom* link = target->linkInUse();
        if (!target->isActive() || (target->multiFlag() & multiGroupMember) == 0 || link == nullptr)
            continue;
        if (link->Name() != nullptr && std::strcmp(link->Name(), "Dravcom") == 0)
            continue;
        char value[ORV_TEXT_BUFFER_SIZE] = {};
        if (link->ParamGetValue("pid", value) == 0)
            continue;
        char* end = nullptr;
        const unsigned long position = std::strtoul(value, &end, 0);
        if (end != value && position <= 2)
            positions |= 1u << position;
    }
    return positions;
}
