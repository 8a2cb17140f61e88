/*
 * Keeps three process-wide function pointers and forwards calls through them, so callers need not
 * know the shell's own type. Each installer replaces the earlier pointer, and a forwarded call
 * does nothing, or answers 0, until one is installed or when shell is null.
 */
#include "KivCommand/ShellLineRunner.h"

#include <atomic>

namespace {

// Constant-initialised, so an installer running in another source's static initialisation finds it ready.
std::atomic<ShellLineRunner> installed{nullptr};
std::atomic<ShellBreakTaker> breakTaker{nullptr};
std::atomic<ShellRunsEnder> runsEnder{nullptr};

} // namespace

bool installShellLineRunner(ShellLineRunner runner) {
    installed.store(runner);
    return true;
}

int runShellLine(void* shell, const char* line, std::ostream* out) {
    // Loaded once, so the pointer tested is the pointer called.
    const ShellLineRunner runner = installed.load();
    return shell != nullptr && runner != nullptr ? runner(shell, line, out) : 0;
}

bool installShellBreakTaker(ShellBreakTaker taker) {
    breakTaker.store(taker);
    return true;
}

int takeShellBreakRequests(void* shell) {
    const ShellBreakTaker taker = breakTaker.load();
    return shell != nullptr && taker != nullptr ? taker(shell) : 0;
}

bool installShellRunsEnder(ShellRunsEnder ender) {
    runsEnder.store(ender);
    return true;
}

void endShellRuns(void* shell) {
    if (const ShellRunsEnder ender = runsEnder.load(); shell != nullptr && ender != nullptr)
        ender(shell);
}
