#pragma once
// A reader-writer lock on which a waiting writer goes first. std::shared_mutex lets new readers in while
// a writer waits, so readers that follow each other closely (a status thread testing every address it
// steps over) can keep a writer out for as long as they run.

#include <pthread.h>
#include <system_error>

namespace platform {

class SharedMutex {
public:
    SharedMutex() {
        pthread_rwlockattr_t attributes;
        check(pthread_rwlockattr_init(&attributes), "pthread_rwlockattr_init");
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        const int error = pthread_rwlock_init(&lock_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
        check(error, "pthread_rwlock_init");
    }
    ~SharedMutex() { pthread_rwlock_destroy(&lock_); }
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    // The names std::unique_lock and std::shared_lock call. A thread that holds the shared lock must
    // not take it again: a writer waiting in between would hold both up for good.
    void lock() { check(pthread_rwlock_wrlock(&lock_), "pthread_rwlock_wrlock"); }
    bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { check(pthread_rwlock_rdlock(&lock_), "pthread_rwlock_rdlock"); }
    bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    static void check(int error, const char* what) {
        if (error != 0)
            throw std::system_error(error, std::generic_category(), what);
    }

    pthread_rwlock_t lock_;
};

} // namespace platform
