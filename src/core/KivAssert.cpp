/*
 * One handler serves the whole process, guarded by a mutex. A failed assertion copies it under the
 * lock and calls the copy after unlocking, so a handler may itself call setAssertHandler without
 * locking the same mutex twice.
 */
#include "core/KivAssert.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kiv {
namespace {

// Built on first use, so an assertion during another file's static initialisation already finds
// it.
std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

AssertHandler& currentHandler() {
    static AssertHandler handler;
    return handler;
}

} // namespace

AssertHandler setAssertHandler(AssertHandler handler) {
    std::lock_guard lock(handlerMutex());
    AssertHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

void assertionFailed(const char* file, int line, const char* expression) {
    AssertHandler handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = currentHandler();
    }
    if (handler) {
        handler(file, line, expression);
        return;
    }
    std::fprintf(stderr, "Internal assertion failed: %s(%d): %s\n", file, line, expression);
    std::abort();
}

} // namespace kiv
