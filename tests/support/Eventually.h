#pragma once
// A test waits for the state it needs, never for a fixed time: on a machine busy with other work a
// program, a thread or a window takes many times longer than on a quiet one. The limit only keeps a broken
// test from hanging; it is not what the test checks, so it is long (30 s unless a test needs longer), and
// the wait ends as soon as the state is there.

#include <chrono>
#include <thread>

inline constexpr std::chrono::milliseconds kStateLimit{30000};

// Polls the condition until it holds or the limit has passed; false when it never held.
template <class Condition, class Rep, class Period>
bool eventually(Condition condition, std::chrono::duration<Rep, Period> limit,
                std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}
template <class Condition> bool eventually(Condition condition) {
    return eventually(condition, kStateLimit);
}
// The limit in milliseconds.
template <class Condition> bool eventually(Condition condition, int limitMs) {
    return eventually(condition, std::chrono::milliseconds(limitMs));
}
