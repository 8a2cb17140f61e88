#include "platform/UserBreak.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

struct BreakState {
    std::mutex mutex;
    UserBreakCheck check;
};

// Never destroyed, as the message sink: an answerer installed by a library must outlive the process's end.
BreakState& breakState() {
    static BreakState* instance = new BreakState;
    return *instance;
}

} // namespace

UserBreakCheck setUserBreakCheck(UserBreakCheck check) {
    std::lock_guard lock(breakState().mutex);
    return std::exchange(breakState().check, std::move(check));
}

bool userBreakRequested() {
    UserBreakCheck check;
    {
        std::lock_guard lock(breakState().mutex);
        check = breakState().check;
    }
    // Called without the lock: the answerer runs the window's events, which may install or remove one.
    return check && check();
}

} // namespace platform
