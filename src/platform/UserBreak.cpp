#include "platform/UserBreak.h"

#include "platform/ProcessSlot.h"

#include <utility>

namespace platform {

namespace {

ProcessSlot<UserBreakCheck>& breakCheck() {
    static auto* instance = new ProcessSlot<UserBreakCheck>;
    return *instance;
}

} // namespace

UserBreakCheck setUserBreakCheck(UserBreakCheck check) {
    return breakCheck().exchange(std::move(check));
}

bool userBreakRequested() {
    // Called without the lock: the answerer runs the window's events, which may install or remove one.
    const UserBreakCheck check = breakCheck().get();
    return check && check();
}

} // namespace platform
