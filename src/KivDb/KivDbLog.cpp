/*
 * Holds the process-wide sinks for log messages and failed checks, and the library's lock. Each
 * lives in a function-local static, built on first use, so other static constructors may call in.
 * One mutex guards both sinks.
 */
#include "KivDb/KivDbLog.h"

#include <cstdio>
#include <utility>

namespace {

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

KivDbLogSink& logSink() {
    static KivDbLogSink sink;
    return sink;
}

KivDbAssertSink& assertSink() {
    static KivDbAssertSink sink;
    return sink;
}

} // namespace

KivDbLogSink setKivDbLogSink(KivDbLogSink sink) {
    std::lock_guard<std::mutex> guard(sinkLock());
    return std::exchange(logSink(), std::move(sink));
}

KivDbAssertSink setKivDbAssertSink(KivDbAssertSink sink) {
    std::lock_guard<std::mutex> guard(sinkLock());
    return std::exchange(assertSink(), std::move(sink));
}

void kivDbLog(int level, const char* message, const char* file, int line) {
    KivDbLogSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        // The sink is copied under the mutex and called outside it, so it may itself log or
        // install another.
        sink = logSink();
    }
    if (sink)
        sink(level, message, file, line);
}

bool kivDbAssertFailed(const char* expression, const char* file, int line) {
    KivDbAssertSink sink;
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        sink = assertSink();
    }
    if (sink)
        sink(expression, file, line);
    else
        std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
    return false;
}

std::recursive_mutex& kivDbLock() {
    // Recursive, so a thread that holds it can enter again.
    static std::recursive_mutex lock;
    return lock;
}
