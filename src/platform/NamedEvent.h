#pragma once
// An event named across processes: manual or automatic reset, waited for with a time-out. Its state is
// one word in shared memory, so a process that dies holds nothing that could block the others.

#include "platform/NamedObject.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent() { close(); }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event, or opens it when it exists (`existed` is then set and the flags are the
    // creator's). An unnamed event (empty name) belongs to this handle alone.
    bool create(std::string_view name, bool manualReset, bool initiallySet, bool* existed = nullptr);
    bool open(std::string_view name);
    void close();
    bool isOpen() const { return state_ != nullptr; }

    void set();
    void reset();
    // True when the event was set within the time-out (negative: no limit). An automatic-reset event is
    // reset by the wait that sees it set, so one set wakes one waiter.
    bool wait(int timeoutMs = -1);

    static bool exists(std::string_view name);

private:
    bool attach(std::string_view name, bool fresh, bool manualReset, bool initiallySet);

    std::uint32_t* state_ = nullptr; // word 0: set (1) or not (0); word 1: manual reset
    std::string path_;
    NamedObjectReference reference_;
};

} // namespace platform
