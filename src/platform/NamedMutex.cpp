/*
 * Builds a lock between processes from two files: a reference file that keeps the object alive and
 * an ownership file whose flock is the lock itself. A thread takes local_ first, then the flock,
 * and gives them back in the opposite order; owner_ and depth_ change only while both are held.
 * Attaching and closing run under a NamedObjectGuard, which lock() and unlock() do not need.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

namespace {

constexpr std::string_view mutexKind = "mutex";

// The ownership file holds one byte: '1' while an owner holds the mutex. An owner that finds '1' on
// acquiring knows the previous owner died without releasing it.
char readMark(int fd) {
    // An empty file, as just created, or a failed read counts as not owned.
    char mark = '0';
    return ::pread(fd, &mark, 1, 0) == 1 ? mark : '0';
}

void writeMark(int fd, char mark) {
    (void)!::pwrite(fd, &mark, 1, 0);
}

} // namespace

bool NamedMutex::attach(std::string_view name, bool fresh) {
    ownPath_ = namedObjectPath(name, mutexKind, ".own");
    if (ownPath_.empty() || !reference_.take(name, mutexKind))
        return false;
    fd_ = ::open(ownPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        reference_.release();
        return false;
    }
    // A crashed process may have left '1' in the file; a new mutex must not report that as
    // abandoned.
    if (fresh)
        writeMark(fd_, '0');
    return true;
}

bool NamedMutex::create(std::string_view name, bool initiallyOwned, bool* existed) {
    close();
    bool already;
    {
        // The guard ends with this block because close() below takes its own, which would wait
        // forever for this one.
        NamedObjectGuard guard;
        if (!guard.ok())
            return false;
        already = NamedObjectReference::exists(name, mutexKind);
        if (!attach(name, !already))
            return false;
    }
    if (existed)
        *existed = already;
    if (!already && initiallyOwned && lock(0) == Wait::Failed) {
        close();
        return false;
    }
    return true;
}

bool NamedMutex::open(std::string_view name) {
    close();
    NamedObjectGuard guard;
    if (!guard.ok() || !NamedObjectReference::exists(name, mutexKind))
        return false;
    return attach(name, false);
}

void NamedMutex::close() {
    if (fd_ < 0)
        return;
    while (depth_ > 0 && owner_ == std::this_thread::get_id())
        unlock();
    NamedObjectGuard guard;
    ::close(fd_);
    fd_ = -1;
    if (reference_.release())
        ::unlink(ownPath_.c_str());
}

NamedMutex::Wait NamedMutex::lock(int timeoutMs) {
    if (fd_ < 0)
        return Wait::Failed;
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);

    // A flock belongs to the open file, which the threads here share through fd_, so it cannot
    // keep them apart; local_ does.
    if (timeoutMs < 0)
        local_.lock();
    else if (!local_.try_lock_until(deadline))
        return Wait::TimedOut;
    if (depth_ > 0 && owner_ == std::this_thread::get_id()) {
        ++depth_;
        return Wait::Acquired;
    }

    // flock has no time-out, so it is polled, with pauses of 200, 400, 800, 1600, 3200 and then
    // 5000 microseconds.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            local_.unlock();
            return Wait::Failed;
        }
        if (timeoutMs >= 0 && clock::now() >= deadline) {
            local_.unlock();
            return Wait::TimedOut;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
    bool abandoned = readMark(fd_) == '1';
    writeMark(fd_, '1');
    owner_ = std::this_thread::get_id();
    depth_ = 1;
    return abandoned ? Wait::Abandoned : Wait::Acquired;
}

void NamedMutex::unlock() {
    if (fd_ < 0 || depth_ == 0 || owner_ != std::this_thread::get_id())
        return;
    if (--depth_ == 0) {
        // The mark is cleared while the flock is still held; later it could overwrite the next
        // owner's '1'.
        writeMark(fd_, '0');
        owner_ = {};
        ::flock(fd_, LOCK_UN);
    }
    // Released last: a thread let in earlier would share the flock that LOCK_UN drops.
    local_.unlock();
}

bool NamedMutex::exists(std::string_view name) {
    NamedObjectGuard guard;
    return guard.ok() && NamedObjectReference::exists(name, mutexKind);
}

} // namespace platform
