#pragma once
// A mutex named across processes. A process that dies while owning it releases it, and the next owner
// learns that it was abandoned instead of waiting forever.

#include "platform/NamedObject.h"

#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

class NamedMutex {
public:
    enum class Wait { Acquired, Abandoned, TimedOut, Failed };

    NamedMutex() = default;
    ~NamedMutex() { close(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates the mutex, owned by the calling thread when asked; when it exists already this handle opens
    // it without owning it and `existed` is set. False when it can be neither made nor opened.
    bool create(std::string_view name, bool initiallyOwned, bool* existed = nullptr);
    // Opens an existing mutex; false when none exists.
    bool open(std::string_view name);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Waits for ownership; a negative time-out waits without limit, 0 only tries. The owning thread may
    // lock again; each lock needs its unlock.
    Wait lock(int timeoutMs = -1);
    void unlock();

    static bool exists(std::string_view name);

private:
    bool attach(std::string_view name, bool fresh);

    int fd_ = -1;
    std::string ownPath_;
    NamedObjectReference reference_;
    std::recursive_timed_mutex local_; // ownership among the threads of this process
    std::thread::id owner_;
    int depth_ = 0;
};

} // namespace platform
