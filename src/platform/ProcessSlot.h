#pragma once
// One value for the whole process, replaced and read under a lock. A callable kept here is read out and
// called without the lock, as it may replace itself while it runs. A slot that a library fills lives in
// memory never freed: it must outlive the end of the process, when that library's code may be gone.

#include <mutex>
#include <utility>

namespace platform {

template <class T> class ProcessSlot {
public:
    // Puts the value in and gives back the one it replaces.
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(value));
    }
    T get() {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    T value_{};
};

} // namespace platform
