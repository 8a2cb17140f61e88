/*
 * Implements an event that threads or processes wait on, as two 32-bit words in shared memory with
 * a futex on the first. create() and open() both go through attach(), which maps the words,
 * privately named or backed by a file for a named event; set(), reset() and wait() then work on
 * the mapping alone, and close() gives it back.
 */
#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace platform {

namespace {

constexpr std::string_view kind = "event";
// Word 0 is 1 while the event is set and 0 otherwise; word 1 is 1 for manual reset and 0 for
// automatic reset.
constexpr std::size_t stateSize = 2 * sizeof(std::uint32_t);

std::atomic_ref<std::uint32_t> word(std::uint32_t* state, int index) {
    return std::atomic_ref(state[index]);
}

// The mapping is shared between processes, so the futex is the shared kind.
void futexWait(std::uint32_t* address, std::uint32_t expected, const timespec* timeout) {
    ::syscall(SYS_futex, address, FUTEX_WAIT, expected, timeout, nullptr, 0);
}

void futexWakeAll(std::uint32_t* address) {
    ::syscall(SYS_futex, address, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace

bool NamedEvent::attach(std::string_view name, bool fresh, bool manualReset, bool initiallySet) {
    void* memory = MAP_FAILED;
    if (name.empty()) {
        memory = ::mmap(nullptr, stateSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    } else {
        path_ = namedObjectPath(name, kind, "");
        if (path_.empty() || !reference_.take(name, kind))
            return false;
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Extending a new file fills it with zeros, while a file that already has this size keeps
        // its state.
        if (fd >= 0 && ::ftruncate(fd, stateSize) == 0)
            memory = ::mmap(nullptr, stateSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fd >= 0)
            ::close(fd);
    }
    if (memory == MAP_FAILED) {
        reference_.release();
        return false;
    }
    state_ = static_cast<std::uint32_t*>(memory);
    // Only a fresh event gets its words written; whoever joins an existing one keeps its current
    // state and reset kind, whatever arguments were passed.
    if (fresh) {
        word(state_, 1).store(manualReset ? 1 : 0);
        word(state_, 0).store(initiallySet ? 1 : 0);
    }
    return true;
}

bool NamedEvent::create(std::string_view name, bool manualReset, bool initiallySet, bool* existed) {
    close();
    if (name.empty()) {
        if (existed)
            *existed = false;
        return attach(name, true, manualReset, initiallySet);
    }
    // Taken before the existence check and held through attach(), because the check decides
    // whether the state gets initialised.
    NamedObjectGuard guard;
    if (!guard.ok())
        return false;
    bool already = NamedObjectReference::exists(name, kind);
    if (existed)
        *existed = already;
    return attach(name, !already, manualReset, initiallySet);
}

bool NamedEvent::open(std::string_view name) {
    close();
    NamedObjectGuard guard;
    if (!guard.ok() || name.empty() || !NamedObjectReference::exists(name, kind))
        return false;
    return attach(name, false, false, false);
}

void NamedEvent::close() {
    if (!state_)
        return;
    ::munmap(state_, stateSize);
    state_ = nullptr;
    if (!path_.empty()) {
        NamedObjectGuard guard;
        // The backing file is removed only when release() says so, under the same guard that
        // create() and open() take.
        if (reference_.release())
            ::unlink(path_.c_str());
        path_.clear();
    }
}

void NamedEvent::set() {
    if (!state_)
        return;
    // The store must precede the wake: a woken waiter looks at the word again and would go back to
    // sleep if it still read 0.
    word(state_, 0).store(1);
    futexWakeAll(&state_[0]);
}

void NamedEvent::reset() {
    if (state_)
        word(state_, 0).store(0);
}

bool NamedEvent::wait(int timeoutMs) {
    if (!state_)
        return false;
    using clock = std::chrono::steady_clock;
    // A negative time-out means waiting without limit, and the deadline is then unused.
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    bool manual = word(state_, 1).load() != 0;
    for (;;) {
        std::uint32_t expected = 1;
        // Manual reset leaves the word at 1 for every waiter. Automatic reset swaps 1 for 0 in one
        // atomic step, so of several woken waiters one gets through and the others sleep again.
        if (manual ? word(state_, 0).load() == 1 : word(state_, 0).compare_exchange_strong(expected, 0))
            return true;
        if (timeoutMs < 0) {
            // The kernel sleeps only if the word is still 0, so a set() between the test above and
            // this call is not lost. Returning proves nothing by itself, hence the loop.
            futexWait(&state_[0], 0, nullptr);
            continue;
        }
        auto left = deadline - clock::now();
        if (left <= clock::duration::zero())
            return false;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // Splits the rest into seconds and nanoseconds: 1.5 s left gives 1 and 500000000.
        timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        futexWait(&state_[0], 0, &timeout);
    }
}

bool NamedEvent::exists(std::string_view name) {
    NamedObjectGuard guard;
    return guard.ok() && NamedObjectReference::exists(name, kind);
}

} // namespace platform
