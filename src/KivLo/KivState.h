#pragma once
// The run state of a target: when each kind of target data last changed. Every change takes a new age
// from one program-wide counter, so ages compare across targets and categories and newer is greater.
// Views and caches remember the age at which they read and read again only when getAge() of the
// categories they depend on has grown.
//
//     if (KivKey<KivState> state{stateGate}) {
//         if (state->getAge(KivState::MEMORY_STATE) != readAge)
//             reload();
//     }
//
// Changes may come from any thread. The counter grows by an atomic increment and an age is only ever
// raised, so concurrent changes never lose a stamp and no age goes down.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/KivServer.h"

// The target that created a state, reached for its virtual-I/O channel only.
class KivStateOwner {
public:
    // Hands the event to the owner's virtual-I/O channel; an owner without one does nothing.
    virtual void vioEvent(int event, int argument) = 0;

protected:
    ~KivStateOwner() = default;
};

class KivState final : public KivServer {
public:
    // Change categories; bit 31 is no category but asks for every window to be refreshed.
    enum Category : std::uint32_t {
        CPU_STATE = 0x001,
        PC_STATE = 0x002,
        MEMORY_STATE = 0x004,
        SETUP_STATE = 0x008,
        KIV_STATE = 0x010,
        TRACE_STATE = 0x020,
        SFR_STATE = 0x040,
        INDICATOR_STATE = 0x080,
        CPU_SPECIFIC_STATE = 0x100,
        SYMBOLS_STATE = 0x200,
        REFRESH_WINDOWS = 0x80000000u,
    };
    static constexpr int categoryCount = 32;
    // Level 1 (any positive level but 2) holds notifications back; level 2 also holds back the stamps;
    // a negative level shuts the state for good.
    enum Level : std::int32_t { Shut = -1, Flowing = 0, Suspended = 1, Absorbing = 2 };

    explicit KivState(std::string_view name);
    ~KivState();

    // Every category set in categories also becomes newer when one of the change bits changes.
    void addDependency(std::uint32_t changeBits, std::uint32_t categories);
    // Stamps the categories that depend on the mask and returns the age they got.
    std::uint32_t change(std::int32_t mask);
    // The newest age of the categories of the mask; capped at the suspension age while suspended.
    std::uint32_t getAge(std::uint32_t mask) const;
    std::int32_t getSuspend() const { return level_.load(); }
    void suspend(std::int32_t level);

    // The module-family target sets itself; the 80186 target leaves no owner.
    void setOwner(KivStateOwner* owner) { owner_.store(owner); }
    KivStateOwner* getOwner() const { return owner_.load(); }

    // The program-wide change counter: the age of the last change anywhere.
    static std::uint32_t counter();

private:
    std::array<std::atomic<std::uint32_t>, categoryCount> ages_;
    std::array<std::atomic<std::uint32_t>, categoryCount> dependencies_;
    // Level changes, the suspension age and the pending mask move together under this lock, so that a
    // resume reports every change made while suspended exactly once.
    mutable std::mutex levelMutex_;
    std::atomic<std::int32_t> level_{Flowing};
    std::atomic<std::uint32_t> suspensionAge_{0};
    std::uint32_t pending_ = 0;
    std::atomic<KivStateOwner*> owner_{nullptr};
};

// What a target does to the state its activation created: every category that shows the CPU's effects
// depends on it, and a first change leaves every view stale.
void installTargetDependencies(KivState& state);

// Tells the owner's virtual I/O about new symbols and posts the change to the plug-ins (GUI request 20).
void notifyStateChange(KivStateOwner* owner, std::uint32_t mask, std::uint32_t age);
