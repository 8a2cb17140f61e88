/*
 * Provides a re-entrant lock owned by a thread, either shared with other processes by name or
 * private to one object. Create picks the kind, and Lock and Unlock then pass to the mutex it
 * chose. Objects opened under one name share a single mutex through a process-wide table of weak
 * references, so the table itself keeps no mutex alive. Close drops the object's reference but
 * does not release a lock taken through it.
 */
#include "tools/OrvTManager/OrvSync.h"

#include "platform/NamedMutex.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace orvtm {

// One mutex, named or not, with the thread ownership the callers rely on.
class SyncMutex {
public:
    virtual ~SyncMutex() = default;
    enum class Result { Taken, Abandoned, TimedOut };
    virtual Result lock(int timeoutMs) = 0;
    virtual void unlock() = 0;
};

namespace {

class NamedSyncMutex final : public SyncMutex {
public:
    bool create(const std::string& name, bool initiallyOwned) { return mutex_.create(name, initiallyOwned); }
    Result lock(int timeoutMs) override {
        switch (mutex_.lock(timeoutMs)) {
        case platform::NamedMutex::Wait::Acquired:
            return Result::Taken;
        case platform::NamedMutex::Wait::Abandoned:
            return Result::Abandoned;
        default:
            return Result::TimedOut;
        }
    }
    void unlock() override { mutex_.unlock(); }

private:
    platform::NamedMutex mutex_;
};

// An unnamed mutex: no other process can reach it, so a recursive mutex of this process is all it takes;
// a release by a thread that does not own it is ignored, as the system's mutexes ignore it.
class LocalSyncMutex final : public SyncMutex {
public:
    explicit LocalSyncMutex(bool initiallyOwned) {
        if (initiallyOwned) {
            owner_ = std::this_thread::get_id();
            depth_ = 1;
        }
    }
    Result lock(int timeoutMs) override {
        std::unique_lock guard(mutex_);
        const auto self = std::this_thread::get_id();
        // The owner passes this test at once, so takes can nest. A timeout of 0 tests once without
        // waiting, and a negative one waits without limit.
        auto free = [&] { return depth_ == 0 || owner_ == self; };
        if (timeoutMs < 0)
            released_.wait(guard, free);
        else if (!released_.wait_for(guard, std::chrono::milliseconds(timeoutMs), free))
            return Result::TimedOut;
        owner_ = self;
        ++depth_;
        return Result::Taken;
    }
    void unlock() override {
        std::lock_guard guard(mutex_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id())
            return;
        // After two takes depth_ is 2: the first release leaves 1 and waiters stay blocked, the
        // second clears the owner and wakes them.
        if (--depth_ == 0) {
            owner_ = {};
            released_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
};

// The named mutexes this process has open, one per name.
std::mutex tableMutex;
std::map<std::string, std::weak_ptr<NamedSyncMutex>>& openMutexes() {
    static std::map<std::string, std::weak_ptr<NamedSyncMutex>> table;
    return table;
}

// initiallyOwned counts only when this call makes the mutex; one already open in this process is
// returned without being taken. Null means the creation failed.
std::shared_ptr<SyncMutex> namedMutex(const std::string& name, bool initiallyOwned) {
    std::lock_guard guard(tableMutex);
    auto& table = openMutexes();
    if (auto existing = table[name].lock())
        return existing;
    auto made = std::make_shared<NamedSyncMutex>();
    if (!made->create(name, initiallyOwned)) {
        // The lookup above has already added an empty entry for this name.
        table.erase(name);
        return nullptr;
    }
    table[name] = made;
    return made;
}

} // namespace

int OrvSync::Create(const char* name, int initiallyOwned) {
    Close();
    if (!name || !*name)
        mutex_ = std::make_shared<LocalSyncMutex>(initiallyOwned != 0);
    else
        mutex_ = namedMutex(name, initiallyOwned != 0);
    return mutex_ ? 1 : 0;
}

int OrvSync::Close() {
    if (!mutex_)
        return 0;
    // Dropping the last reference destroys the mutex. Under tableMutex, namedMutex cannot open the
    // same name while that is still going on.
    std::lock_guard guard(tableMutex);
    mutex_.reset();
    return 1;
}

int OrvSync::Lock(int timeoutMs) {
    abandoned_ = false;
    if (!mutex_)
        return 1;
    const SyncMutex::Result result = mutex_->lock(timeoutMs);
    // An abandoned mutex is still taken, so Lock returns 1 for it and the caller owes an Unlock.
    abandoned_ = result == SyncMutex::Result::Abandoned;
    return result == SyncMutex::Result::TimedOut ? 0 : 1;
}

int OrvSync::Unlock() {
    if (mutex_)
        mutex_->unlock();
    return 1;
}

} // namespace orvtm
