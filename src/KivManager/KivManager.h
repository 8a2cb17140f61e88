#pragma once
// The owner of every debug target of this program instance: a table of slots, the kinds of target the
// profile can name, restoration of the profile's targets at start-up (connecting and activating the ones
// that were active), activation and deactivation under one lock, deletion, and saving the list back.
//
// The lock is re-entrant for the thread that holds it: activation inside restoration takes it again.
// Other components reach the manager through a key on kivManagerGate; the system monitor takes the lock
// with a bounded wait and passes over the manager while someone else holds it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KivManager/KivTargetKind.h"
#include "core/KivServer.h"
#include "core/KivSlave.h"

class KivTarget;

class KivManager : public KivServer {
public:
    static constexpr int slotCount = 100;
    // The state word once destruction has begun.
    static constexpr std::int32_t stateDestroying = 4;

    // The kinds of target the profile's "Config" can name, ended by a record whose configName is null.
    static const KivTargetKind* kindTable();

    explicit KivManager(std::string_view serverName = "KivManager");
    // Deletes slaves before their masters, each under the lock.
    ~KivManager();
    KivManager(const KivManager&) = delete;
    KivManager& operator=(const KivManager&) = delete;

    // Where system-log lines go; without one nothing is written there. Targets the manager creates write
    // their own lines to the same place.
    using SystemLog = std::function<void(std::string_view line)>;
    void setSystemLog(SystemLog log) { systemLog_ = std::move(log); }
    void writeSystemLog(std::string_view line);
    // Where createTarget gets its module targets from; null restores the program's own. Tests give targets
    // of their own making to the table this way.
    using TargetMaker = std::function<KivTarget*(std::string_view name, const KivTargetKind& kind)>;
    void setTargetMaker(TargetMaker maker) { targetMaker_ = std::move(maker); }

    // The first target whose name equals the given one without regard to case, or null.
    KivTarget* findTarget(std::string_view name);
    // A new target of the record's class in the first free slot; null for a class the manager does not
    // build, and null with nothing created when every slot is taken.
    KivTarget* createTarget(std::string_view name, const KivTargetKind& kind);
    // Writes "<name>: ACTIVATING" or "<name>: DEACTIVATING" and switches the target; always 1.
    int activateTarget(KivTarget* target, bool on);
    // Deletes the target and forgets its stored settings; a target not in the table is left alone.
    void deleteTarget(KivTarget* target);
    // Stores the table in the settings store. Until restoreTargets has read it, the stored table is the
    // only one there is: a program that ends before (asked to end while it starts) leaves it as it was.
    int saveTargets();
    // 1 when at least one target was activated.
    int restoreTargets();
    // Whether restoreTargets has read the stored table.
    bool restored() const { return restored_.load(); }

    // The target in a slot, or null; callers hold the lock or a key on the manager's gate.
    KivTarget* target(int slot) const;
    // The targets in slot order.
    std::vector<KivTarget*> targets() const;

    void lock() { lock_.lock(); }
    bool tryLock(std::chrono::milliseconds wait) { return lock_.try_lock_for(wait); }
    void unlock() { lock_.unlock(); }

    std::int32_t getState() const { return state_; }
    std::int32_t setState(std::int32_t state);
    std::int32_t getWord2() const { return word2_; }
    std::int32_t setWord2(std::int32_t value);

    // The program-wide board configuration that new JTAG setups of targets share; "" for none.
    const std::string& boardConfigName() const { return boardConfigName_; }
    void setBoardConfigName(std::string name) { boardConfigName_ = std::move(name); }

private:
    int findSlot(const KivTarget* target) const;
    // Masters first and slaves after them (or the other way round), slot order within each group.
    std::vector<KivTarget*> ordered(bool slavesFirst) const;
    void linkSlavesToMasters(const std::array<std::string, slotCount>& interfaces);
    static void targetSystemLog(void* manager, std::string_view line);

    std::recursive_timed_mutex lock_;
    std::array<KivTarget*, slotCount> slots_{};
    KivSlaves slaves_;
    std::int32_t state_ = 0;
    std::int32_t word2_ = 0;
    std::string boardConfigName_;
    SystemLog systemLog_;
    TargetMaker targetMaker_;
    // restoreTargets has read the stored table. Read without the lock, which a restore holds while a
    // connection may wait for the GUI thread.
    std::atomic<bool> restored_{false};
};
