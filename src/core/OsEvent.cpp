/*
 * Keeps a process-wide table that maps integer handles to platform events. osCreateEvent enters an
 * event and returns its handle; waiting, setting and resetting first look the handle up through
 * find. The table's mutex covers only the access to the table, so the operations on an event run
 * outside it.
 */
#include "core/OsEvent.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/NamedEvent.h"

namespace {

struct EventTable {
    std::mutex mutex;
    std::map<std::int32_t, std::shared_ptr<platform::NamedEvent>> events;
    // Counts up and never back, so a closed handle's number is not given to a later event and a
    // stale handle finds nothing.
    std::int32_t next = 1;
};

EventTable& eventTable() {
    static EventTable t;
    return t;
}

// A waiter keeps its own reference, so closing the handle during a wait does not pull the event away.
std::shared_ptr<platform::NamedEvent> find(std::int32_t handle) {
    EventTable& t = eventTable();
    std::lock_guard lock(t.mutex);
    auto it = t.events.find(handle);
    return it == t.events.end() ? nullptr : it->second;
}

} // namespace

std::int32_t osCreateEvent(int flags, const char* name) {
    auto event = std::make_shared<platform::NamedEvent>();
    bool initiallySet = (flags & osEventInitiallySet) != 0;
    if (!event->create(name ? name : "", (flags & osEventManualReset) != 0, initiallySet))
        return -1;
    if (!initiallySet)
        event->reset();
    EventTable& t = eventTable();
    std::lock_guard lock(t.mutex);
    if (t.next < 0) // every positive number was handed out once
        return -1;
    std::int32_t handle = t.next++;
    t.events.emplace(handle, std::move(event));
    return handle;
}

std::int32_t osCloseHandle(std::int32_t handle) {
    if (handle < 0)
        return handle;
    EventTable& t = eventTable();
    std::lock_guard lock(t.mutex);
    return t.events.erase(handle) ? 0 : 1;
}

int osWaitEvent(std::int32_t handle, std::int32_t timeoutMs) {
    if (handle < 0)
        return -1;
    auto event = find(handle);
    if (!event)
        return -1;
    // The table is unlocked by now, so another thread can look up the same handle and set the
    // event while this one blocks.
    return event->wait(timeoutMs < 0 ? -1 : timeoutMs) ? 1 : 0;
}

int osSetEvent(std::int32_t handle) {
    if (handle < 0)
        return -1;
    auto event = find(handle);
    if (!event)
        return 1;
    event->set();
    return 0;
}

int osResetEvent(std::int32_t handle) {
    if (handle < 0)
        return -1;
    auto event = find(handle);
    if (!event)
        return 1;
    event->reset();
    return 0;
}
