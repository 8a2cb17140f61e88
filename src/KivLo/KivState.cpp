/*
 * Stamps categories with ages from one shared counter and passes changes on to the owner and the
 * GUI. change() raises each category that depends on the changed bits, then notifies unless the
 * level holds that back. Held-back bits gather in pending_, and suspend(Flowing) sends them as one
 * notification if the counter has moved meanwhile. Stamps and level decisions are made under
 * levelMutex_; notifications go out after it is released.
 */
#include "KivLo/KivState.h"

#include "KivLo/KivGuiRequests.h"

namespace {

std::atomic<std::uint32_t> changeCounter{0};

void raise(std::atomic<std::uint32_t>& age, std::uint32_t value) {
    std::uint32_t current = age.load();
    // A failed exchange reloads current, so the loop ends as soon as another thread has stored the
    // same or a newer age.
    while (current < value && !age.compare_exchange_weak(current, value)) {
    }
}

} // namespace

KivState::KivState(std::string_view name) : KivServer(name) {
    for (int i = 0; i < categoryCount; ++i) {
        ages_[i].store(0);
        // Each category starts out depending on itself alone; without this bit its own change
        // would not stamp it.
        dependencies_[i].store(1u << i);
    }
}

KivState::~KivState() {
    shutdown();
}

std::uint32_t KivState::counter() {
    return changeCounter.load();
}

// The table is indexed by the dependent category: addDependency(0x2, 0xC0) turns entry 6 from 0x40
// into 0x42, so a change of 0x2 now raises category 6 too.
void KivState::addDependency(std::uint32_t changeBits, std::uint32_t categories) {
    for (int i = 0; i < categoryCount; ++i)
        if ((categories & (1u << i)) != 0)
            dependencies_[i].fetch_or(changeBits | (1u << i));
}

std::uint32_t KivState::change(std::int32_t mask) {
    const std::uint32_t bits = static_cast<std::uint32_t>(mask);
    const std::uint32_t changed = bits & ~REFRESH_WINDOWS;
    std::uint32_t age = 0;
    {
        std::lock_guard lock(levelMutex_);
        const std::int32_t level = level_.load();
        if (level < 0)
            return changeCounter.load();
        if (level == Absorbing) {
            pending_ |= changed;
            return changeCounter.load();
        }
        // fetch_add() returns the old value, hence the + 1: a counter at 41 gives this change age
        // 42.
        age = changeCounter.fetch_add(1) + 1;
        for (int i = 0; i < categoryCount; ++i)
            if ((dependencies_[i].load() & changed) != 0)
                raise(ages_[i], age);
        if (level != Flowing) {
            pending_ |= changed;
            return age;
        }
    }
    // Called without the lock, so a receiver may call change() or suspend() in turn.
    notifyStateChange(owner_.load(), changed, age);
    if ((bits & REFRESH_WINDOWS) != 0) {
        if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
            gui->refreshWindows("*", changed);
    }
    return age;
}

std::uint32_t KivState::getAge(std::uint32_t mask) const {
    std::uint32_t newest = 0;
    for (int i = 0; mask != 0; ++i, mask >>= 1)
        if ((mask & 1) != 0 && ages_[i].load() > newest)
            newest = ages_[i].load();
    // Suspended at 40, a category stamped 43 still reads 40; after the resume it reads 43 and
    // views reload.
    if (level_.load() != Flowing) {
        const std::uint32_t suspended = suspensionAge_.load();
        if (newest > suspended)
            newest = suspended;
    }
    return newest;
}

void KivState::suspend(std::int32_t level) {
    std::uint32_t pending = 0;
    std::uint32_t age = 0;
    bool notify = false;
    {
        std::lock_guard lock(levelMutex_);
        const std::int32_t current = level_.load();
        if (current < 0)
            return;
        if (level != Flowing) {
            // Going from one suspended level to another keeps the first suspension age and the
            // bits gathered so far.
            if (current == Flowing) {
                suspensionAge_.store(changeCounter.load());
                pending_ = 0;
            }
            level_.store(level);
            return;
        }
        age = changeCounter.load();
        if (current != Flowing && age != suspensionAge_.load()) {
            notify = true;
            pending = pending_ & ~REFRESH_WINDOWS;
        }
        level_.store(Flowing);
    }
    // A resume never asks for the window refresh: the batch's owner decides that.
    if (notify)
        notifyStateChange(owner_.load(), pending, age);
}

void installTargetDependencies(KivState& state) {
    state.addDependency(KivState::PC_STATE, 0xC0);
    state.addDependency(KivState::CPU_STATE, 0xC6);
    state.addDependency(KivState::KIV_STATE, 0xAF);
    // Must follow the dependencies: SETUP_STATE and TRACE_STATE get their first stamp only through
    // KIV_STATE.
    state.change(KivState::CPU_STATE | KivState::PC_STATE | KivState::MEMORY_STATE | KivState::KIV_STATE);
}

void notifyStateChange(KivStateOwner* owner, std::uint32_t mask, std::uint32_t) {
    if ((mask & KivState::SYMBOLS_STATE) != 0 && owner != nullptr)
        owner->vioEvent(4, 0);
    if (KivKey<KivGuiRequests> gui{kivGuiRequestsGate})
        gui->postGuiRequest20(mask);
}
