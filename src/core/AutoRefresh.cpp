/*
 * Refreshes registered windows from timer callbacks and stops the CPU for them when their mode
 * asks for it. Phase 0 of the busy hook clears the per-pass flags, slotDue then halts if needed
 * and sends the message, and phase 1 restarts a CPU that this client stopped. Clients form a chain
 * of hooks, each passing the phase on to its predecessor.
 */
#include "core/AutoRefresh.h"

#include <algorithm>
#include <vector>

#include "core/KivMessages.h"

namespace {

// The living clients, so that one destroyed out of order can be unlinked from the hook chain.
std::vector<AutoRefreshClient*>& liveClients() {
    static std::vector<AutoRefreshClient*> clients;
    return clients;
}

} // namespace

AutoRefreshClient::AutoRefreshClient() {
    prevHook_ = timerServiceSetBusyHook(this, &AutoRefreshClient::passHook, &prevHookContext_);
    liveClients().push_back(this);
}

AutoRefreshClient::~AutoRefreshClient() {
    // Timer rows carry this object as context, so they must go before it does.
    remove(nullptr);
    auto& clients = liveClients();
    clients.erase(std::find(clients.begin(), clients.end(), this));

    void* currentContext = nullptr;
    if (timerServiceGetBusyHook(&currentContext) == &AutoRefreshClient::passHook && currentContext == this) {
        timerServiceSetBusyHook(prevHookContext_, prevHook_, nullptr);
        return;
    }
    // Not at the head of the chain: the client created after this one calls this one next; let it call
    // this one's predecessor instead.
    for (AutoRefreshClient* other : clients) {
        if (other->prevHook_ == &AutoRefreshClient::passHook && other->prevHookContext_ == this) {
            other->prevHook_ = prevHook_;
            other->prevHookContext_ = prevHookContext_;
        }
    }
}

int AutoRefreshClient::add(AutoRefreshWindow* window, std::uint32_t intervalMs, int mode) {
    int slot = 0;
    while (slot < slotCount && slots_[slot].key != window && slots_[slot].key != nullptr)
        ++slot;
    if (slot == slotCount)
        return -1;
    Slot& s = slots_[slot];
    // Registering a window again replaces its timer; keeping the old row would refresh it twice.
    if (s.timerRow >= 0)
        timerServiceRemove(s.timerRow);
    s.timerRow = timerServiceAdd(intervalMs, this, slot, &AutoRefreshClient::slotDue);
    s.key = window;
    s.mode = mode;
    return s.timerRow;
}

void AutoRefreshClient::remove(AutoRefreshWindow* window) {
    for (Slot& s : slots_) {
        if (window != nullptr && s.key != window)
            continue;
        if (s.timerRow >= 0)
            timerServiceRemove(s.timerRow);
        s.timerRow = -1;
        s.key = nullptr;
    }
}

AutoRefreshCpu* AutoRefreshClient::cpu() const {
    return owner_ ? owner_->getLoCpu() : nullptr;
}

void AutoRefreshClient::slotDue(void* context, std::int32_t slot, std::uint32_t) {
    auto* client = static_cast<AutoRefreshClient*>(context);
    if (slot < 0 || slot >= slotCount || client->slots_[slot].key == nullptr)
        return;
    AutoRefreshCpu* cpu = client->cpu();
    // Taken before any halt, so the window learns the state from before the stop. Later windows in
    // the same pass still get 0, because the held status reports running.
    std::uintptr_t reason = cpu && !cpu->isRunning() ? reasonNotRunning : reasonRunning;

    switch (client->slots_[slot].mode) {
    case AlwaysStop:
        client->haltForRefresh();
        break;
    case StopForNonRealTimeData:
        if (cpu && cpu->query(AutoRefreshCpu::queryRealTimeAccess) == 0)
            client->haltForRefresh();
        break;
    default:
        break;
    }
    client->slots_[slot].key->sendMessage(KivUpdateMsg, reason, 0);
}

void AutoRefreshClient::haltForRefresh() {
    AutoRefreshCpu* c = cpu();
    if (!c || haltAttempted_)
        return;
    // Set even if the CPU was already stopped, so later slots in this pass do not try again.
    haltAttempted_ = true;
    if (c->isRunning()) {
        halted_ = true;
        // Held before the stop, so that isRunning does not show the brief halt; the pass hook
        // releases it only after go for the same reason.
        c->holdStatus(1);
        c->stop();
    } else {
        halted_ = false;
    }
}

void AutoRefreshClient::passHook(void* context, int phase) {
    auto* client = static_cast<AutoRefreshClient*>(context);
    if (phase == 0) {
        client->haltAttempted_ = false;
        client->halted_ = false;
    } else if (phase == 1) {
        AutoRefreshCpu* c = client->cpu();
        // A CPU that was already stopped leaves halted_ false and is not started here.
        if (c && client->halted_) {
            c->go(0);
            c->holdStatus(0);
        }
        client->halted_ = false;
    }
    // Passing the phase on is essential: without it, earlier clients would neither reset their
    // flags nor restart their CPUs.
    if (client->prevHook_)
        client->prevHook_(client->prevHookContext_, phase);
}
