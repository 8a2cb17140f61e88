/*
 * Keeps the program's debug targets in a fixed table of slots and carries that table between the
 * settings and memory. restoreTargets reads the entries, converts those of an older form, creates
 * each target, connects and activates the ones stored as active, and finally links inactive slaves
 * to their masters. saveTargets writes the table back, and deleteTarget removes a target with its
 * settings. Creating, switching, deleting and saving take the same re-entrant lock, which
 * restoreTargets holds throughout while it calls some of these methods itself.
 */
#include "KivManager/KivManager.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "KivLo/KivGuiRequests.h"
#include "KivManager/KivTarget.h"
#include "KivManager/KivTarget186.h"
#include "KivManager/KivTargetOrvEmu.h"
#include "core/KivConfig.h"
#include "core/KivProcessGates.h"
#include "core/KivframeDebug.h"

namespace {

// restoreTargets compares a stored "Config" with these names exactly, case included. The two xxx
// names are also what convertOlderEntry writes, so they must change together or converted entries
// would create no target.
constexpr KivTargetKind kinds[] = {
    {"OrvEmu", "OrvEmu", "OrvEmu", "OrvCom", 1, 0x172, 0},
    {"xxxWEX186S", "WEX186", "WEX186", "SERIAL", 1, 0x23EF, 0},
    {"xxxWEX186P", "WEX186", "WEX186", "PARALLEL", 1, 0x23EF, 0},
    {},
};

// The sizes are compared first, so std::equal cannot run past the end of b. The casts are needed
// because tolower is undefined for negative char values.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string entryName(int i) {
    return "Target" + std::to_string(i);
}

// Module targets hold the selection in a field; other targets are asked for it as a property.
std::string selectedInterfaceOf(KivTarget& target) {
    if (KivTargetOrvEmu* orvEmu = target.getOrvEmuTarget())
        return orvEmu->SelectedInterface;
    std::string text;
    target.getProperty("SelectedInterface", text);
    return text;
}

// A selection such as "*Main" makes the target a slave of the target named "Main".
bool isSlave(KivTarget& target) {
    return selectedInterfaceOf(target).starts_with('*');
}

// Older 80186 entries kept their link in a record-protocol object of their own; they become properties
// of a target of the current kind, with the link's settings as module parameters.
void convertOlderEntry(KivConfig& config, const std::string& entry, const std::string& targetName,
                       std::string& configName) {
    const bool parallel = configName == "WEX186P";
    std::int32_t count = 0;
    // New properties are added behind those already stored. With a count of 3 the first becomes
    // PropertyName#3, and the eleven added on either path bring the count written at the end to
    // 14.
    config.readCount(0, targetName.c_str(), "PropertyCount", count);
    auto append = [&](const std::string& name, std::string_view value) {
        config.writeString(0, targetName.c_str(), ("PropertyName#" + std::to_string(count)).c_str(), name);
        config.writeString(0, targetName.c_str(), ("PropertyValue#" + std::to_string(count)).c_str(), value);
        ++count;
    };
    append("SelectedTarget", "WEX186");
    append("SelectedEmulator", "WEX186");
    append("IpAddress", "");
    append("IpPort", "2000");
    append("IpAddressUI", "");
    const std::string server = targetName + ":RSPServer";
    auto param = [](const char* name) { return std::string("OrvComParam_") + name; };
    if (parallel) {
        configName = "xxxWEX186P";
        append("SelectedInterface", "Parallel");
        std::int32_t device = 0;
        config.readInt(0, server.c_str(), "DEVICE", device);
        std::string address = "0x378";
        config.readString(0, server.c_str(), "PARAMS", address);
        // DEVICE counts from 0 and the port parameter from 1, so device 0 becomes port "1".
        append(param("port"), std::to_string(device + 1));
        append(param("addr"), address);
        append(param("timeout"), "5");
        append(param("epp"), "0");
        append(param("_log"), "0");
    } else {
        configName = "xxxWEX186S";
        append("SelectedInterface", "Serial");
        std::string device = "COM1";
        config.readString(0, server.c_str(), "DEVICE", device);
        std::string baud = "9600";
        config.readString(0, server.c_str(), "PARAMS", baud);
        // Drops the three letters before the number: "COM1" gives "1", while a name of three
        // characters or fewer gives an empty port.
        append(param("port"), device.size() > 3 ? device.substr(3) : std::string());
        append(param("baud"), baud);
        append(param("timeout"), "5");
        append(param("xon"), "0");
        append(param("_log"), "0");
    }
    config.writeInt(0, targetName.c_str(), "PropertyCount", count);
    // With the new name stored, the next start takes the ordinary path and does not append the
    // properties a second time. The caller's configName was changed as well, so this start already
    // finds the kind in the table.
    config.writeString(0, entry.c_str(), "Config", configName);
}

} // namespace

// managed tells two null results apart: false means no manager could be reached, true means the
// manager has no such target or the target is not a module target.
KivTargetOrvEmu* KivTargetOrvEmuConnection::findManagedTarget(std::string_view targetName, bool& managed) {
    KivKey<KivManager> manager{kivManagerGate};
    managed = static_cast<bool>(manager);
    KivTarget* found = manager ? manager->findTarget(targetName) : nullptr;
    return found != nullptr ? found->getOrvEmuTarget() : nullptr;
}

const KivTargetKind* KivManager::kindTable() {
    return kinds;
}

KivManager::KivManager(std::string_view serverName) : KivServer(serverName) {}

KivManager::~KivManager() {
    state_ = stateDestroying;
    // The order is worked out before the first deletion because isSlave has to ask live targets. A
    // slave may hold its master as base target, so it goes while the master still exists.
    for (KivTarget* target : ordered(true)) {
        std::lock_guard hold(lock_);
        const int slot = findSlot(target);
        delete target;
        if (slot >= 0)
            slots_[static_cast<std::size_t>(slot)] = nullptr;
    }
    shutdown();
    slaves_.releaseAll();
}

void KivManager::writeSystemLog(std::string_view line) {
    if (systemLog_)
        systemLog_(line);
}

// Targets take a plain function and a context pointer for their log; createTarget passes the
// manager itself as that pointer.
void KivManager::targetSystemLog(void* manager, std::string_view line) {
    static_cast<KivManager*>(manager)->writeSystemLog(line);
}

// Returns the state that was replaced, as setWord2 does for its value.
std::int32_t KivManager::setState(std::int32_t state) {
    return std::exchange(state_, state);
}

std::int32_t KivManager::setWord2(std::int32_t value) {
    return std::exchange(word2_, value);
}

// A null target gives -1 instead of matching the first empty slot.
int KivManager::findSlot(const KivTarget* target) const {
    for (int i = 0; i < slotCount; ++i)
        if (target != nullptr && slots_[static_cast<std::size_t>(i)] == target)
            return i;
    return -1;
}

KivTarget* KivManager::target(int slot) const {
    return slot >= 0 && slot < slotCount ? slots_[static_cast<std::size_t>(slot)] : nullptr;
}

std::vector<KivTarget*> KivManager::targets() const {
    std::vector<KivTarget*> list;
    for (KivTarget* target : slots_)
        if (target != nullptr)
            list.push_back(target);
    return list;
}

// Goes through the slots twice, once for each group. With masters in slots 0 and 2 and a slave in
// slot 1, ordered(false) gives slots 0, 2, 1 and ordered(true) gives 1, 0, 2.
std::vector<KivTarget*> KivManager::ordered(bool slavesFirst) const {
    std::vector<KivTarget*> list;
    for (bool slaves : {slavesFirst, !slavesFirst})
        for (KivTarget* target : slots_)
            if (target != nullptr && isSlave(*target) == slaves)
                list.push_back(target);
    return list;
}

KivTarget* KivManager::findTarget(std::string_view name) {
    for (KivTarget* target : slots_)
        if (target != nullptr && equalNoCase(target->name(), name))
            return target;
    return nullptr;
}

KivTarget* KivManager::createTarget(std::string_view name, const KivTargetKind& kind) {
    std::lock_guard hold(lock_);
    auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    const bool wex186 = kind.targetClass != nullptr && equalNoCase(kind.targetClass, "WEX186");
    if (!wex186 && (kind.targetClass == nullptr || !equalNoCase(kind.targetClass, "OrvEmu")))
        return nullptr;
    // A target outside the table would never be saved, deleted or found again.
    if (free == slots_.end()) {
        writeSystemLog(std::string(name) + ": target table full (" + std::to_string(slotCount) +
                       " targets), target not created");
        return nullptr;
    }
    if (targetMaker_) {
        // The maker's result is stored as it is; a null leaves the slot free. Such a target is not
        // given the manager's system log here.
        KivTarget* made = targetMaker_(name, kind);
        *free = made;
        return made;
    }
    auto* created = wex186 ? new KivTarget186(name, kind) : new KivTargetOrvEmu(name, kind);
    created->setSystemLog(&KivManager::targetSystemLog, this);
    *free = created;
    return created;
}

int KivManager::activateTarget(KivTarget* target, bool on) {
    std::lock_guard hold(lock_);
    // Logged before the switch, so this line precedes whatever the target writes while it changes
    // state.
    writeSystemLog(target->name() + (on ? ": ACTIVATING" : ": DEACTIVATING"));
    target->activate(on);
    return 1;
}

// The name is copied while the target still exists, because the settings are cleared under it
// after the deletion. The "TargetN" entry is not touched here; the next saveTargets rewrites the
// table without this target.
void KivManager::deleteTarget(KivTarget* target) {
    std::string name;
    {
        std::lock_guard hold(lock_);
        const int slot = findSlot(target);
        if (slot < 0)
            return;
        name = target->name();
        target->clearStoredSettings();
        delete target;
        slots_[static_cast<std::size_t>(slot)] = nullptr;
    }
    KivKey<KivConfig> config{kivConfigGate};
    if (!config)
        return;
    config->writeInt(0, name.c_str(), "CommLayerConfigured", 0);
    config->writeInt(0, name.c_str(), "PropertyCount", 0);
    config->writeString(0, name.c_str(), nullptr, "");
}

int KivManager::saveTargets() {
    // Before the stored table was read (a start asked to end early) only the targets made since are
    // stored: the entries not read yet stay as they were, and with no target made the profile is spared.
    const bool tableRead = restored();
    std::vector<KivTarget*> list;
    {
        std::lock_guard hold(lock_);
        list = ordered(false);
    }
    if (!tableRead && list.empty())
        return 1;
    writeSystemLog("Saving targets");
    {
        std::lock_guard hold(lock_);
        KivKey<KivConfig> config{kivConfigGate};
        // The list is taken again because the table may have changed since the lock was released
        // after the first look.
        list = ordered(false);
        // Entries are numbered by place in the list, not by slot: targets in slots 0, 2 and 5
        // become Target0 to Target2. Masters come first, so the next restore reaches them before
        // their slaves.
        for (int i = 0; config && i < slotCount; ++i) {
            const std::string entry = entryName(i);
            const char* object = entry.c_str();
            if (static_cast<std::size_t>(i) >= list.size()) {
                if (!tableRead)
                    break;
                // An entry an earlier save left is emptied; where the profile holds none, a missing entry
                // reads as an empty one, and the profile is spared 100 lines that say nothing.
                std::int32_t configured = 0;
                if (config->readInt(0, object, "Configured", configured) && configured != 0)
                    config->writeInt(0, object, "Configured", 0);
                continue;
            }
            KivTarget& target = *list[static_cast<std::size_t>(i)];
            const char* configName = target.kind().configName != nullptr ? target.kind().configName : "";
            config->writeInt(0, object, "Configured", 1);
            config->writeString(0, object, "Name", target.name());
            config->writeInt(0, object, "Active", target.isActive() ? 1 : 0);
            config->writeString(0, object, "Config", configName);
            KivTargetOrvEmu* orvEmu = target.getOrvEmuTarget();
            // Only an active target of the "OrvEmu" kind has its three selections written to the
            // entry, where restoreTargets reads them back before connecting.
            if (target.isActive() && orvEmu != nullptr && std::string_view(configName) == "OrvEmu") {
                config->writeString(0, object, "SelectedTarget", orvEmu->SelectedTarget);
                config->writeString(0, object, "SelectedEmulator", orvEmu->SelectedEmulator);
                config->writeString(0, object, "SelectedInterface", orvEmu->SelectedInterface);
            }
        }
    }
    writeSystemLog("Targets saved");
    return 1;
}

int KivManager::restoreTargets() {
    // The key lives only for this if statement, so the GUI gate is free again before the manager's
    // lock is taken and held for the whole restore.
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->openNamed("SYSLOG");
    writeSystemLog("Krestovan start");
    std::lock_guard hold(lock_);
    // Set under the lock and before any entry is read. A save on another thread that already sees
    // true still has to wait for the lock, and so writes the table only after the restore has
    // finished.
    restored_ = true;
    KivKey<KivConfig> config{kivConfigGate};
    if (!config) {
        writeSystemLog("No targets active");
        return 0;
    }
    std::uint32_t doNotActivate = 0;
    config->readHex(0, "Global", "DoNotActivate", doNotActivate);
    // The "SelectedInterface" of the entry each slot's target came from.
    std::array<std::string, slotCount> interfaces;
    int activated = 0;
    for (int i = 0; i < slotCount; ++i) {
        const std::string entry = entryName(i);
        const char* object = entry.c_str();
        std::int32_t configured = 0;
        // An unused entry is skipped rather than ending the loop, so gaps in the stored table do
        // no harm.
        if (!config->readInt(0, object, "Configured", configured) || configured == 0)
            continue;
        std::string name;
        std::string configName;
        config->readString(0, object, "Name", name);
        config->readString(0, object, "Config", configName);
        std::int32_t active = 0;
        // With DoNotActivate set, active stays 0: the targets are still created, but none is
        // connected or activated.
        if (doNotActivate == 0)
            config->readInt(0, object, "Active", active);
        // Has to come before the search of the kinds, which know only the new names.
        if (configName == "WEX186P" || configName == "WEX186S")
            convertOlderEntry(*config, entry, name, configName);
        for (const KivTargetKind* kind = kinds; kind->configName != nullptr; ++kind) {
            if (configName != kind->configName)
                continue;
            KivTarget* target = createTarget(name, *kind);
            if (target == nullptr)
                continue;
            // Filed under the target's slot, since skipped entries make the numbers differ: if
            // only Target0 and Target2 are configured and the table was empty, the second lands in
            // slot 1. It is read before the check of active because linkSlavesToMasters needs it
            // for inactive targets.
            config->readString(0, object, "SelectedInterface",
                               interfaces[static_cast<std::size_t>(findSlot(target))]);
            if (active == 0)
                continue;
            std::int32_t connected = 0;
            {
                std::lock_guard again(lock_);
                KivTargetOrvEmu* orvEmu = target->getOrvEmuTarget();
                for (const char* key : {"SelectedTarget", "SelectedEmulator", "SelectedInterface"}) {
                    std::string value;
                    if (!config->readString(0, object, key, value))
                        continue;
                    target->setProperty(key, value);
                    // A module target also keeps the selections in fields of its own, so both
                    // copies are set before connect. A key missing from the entry leaves both as
                    // the target made them.
                    if (orvEmu != nullptr) {
                        std::string_view k(key);
                        (k == "SelectedTarget"     ? orvEmu->SelectedTarget
                         : k == "SelectedEmulator" ? orvEmu->SelectedEmulator
                                                   : orvEmu->SelectedInterface) = value;
                    }
                }
                // isInConfig is raised for just the length of connect and lowered whether or not
                // the connection succeeds.
                target->setInConfig(true);
                connected = target->connect(true);
                target->setInConfig(false);
            }
            // A target that did not connect keeps its slot but is not activated or counted.
            if (connected == 0)
                continue;
            if (activated++ == 0)
                writeSystemLog("Restoring targets");
            activateTarget(target, true);
        }
    }
    // Done after the loop, when every target exists, so a slave's entry may come before its
    // master's.
    linkSlavesToMasters(interfaces);
    if (activated == 0) {
        writeSystemLog("No targets active");
        return 0;
    }
    return 1;
}

// Handles only targets that are still inactive and whose stored interface starts with a star. The
// rest of that text is the master's name, found without regard to case.
void KivManager::linkSlavesToMasters(const std::array<std::string, slotCount>& interfaces) {
    for (int i = 0; i < slotCount; ++i) {
        KivTarget* target = slots_[static_cast<std::size_t>(i)];
        const std::string& interface = interfaces[static_cast<std::size_t>(i)];
        if (target == nullptr || target->isActive() || !interface.starts_with('*'))
            continue;
        KivTarget* master = findTarget(std::string_view(interface).substr(1));
        KivTargetOrvEmu* slave = target->getOrvEmuTarget();
        KivTargetOrvEmu* masterOrvEmu = master != nullptr ? master->getOrvEmuTarget() : nullptr;
        // Both ends must be module targets, and a target that names itself as master is passed
        // over.
        if (slave == nullptr || masterOrvEmu == nullptr || masterOrvEmu == slave)
            continue;
        slave->setBaseTarget(masterOrvEmu);
        slave->setChannelGroup(1);
        masterOrvEmu->setChannelGroup(0);
    }
}
