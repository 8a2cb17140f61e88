#pragma once
// Detects a link used from the wrong thread: once a caller has claimed the link with "!sync", every
// transfer must come from the claiming thread. A violation is shown, and the call goes on.

#include <mutex>

class UsbAccessLock {
public:
    static constexpr const char* TITLE = "SYNCHRONIZATION ERROR DETECTED IN OrvCom";

    // "!sync": any value but "exit" enters (and nests), "exit" or no value leaves.
    void sync(const char* value);
    // Made by every transfer.
    void check();

    long owner() const;
    int depth() const;

private:
    mutable std::mutex mutex_;
    long owner_ = -1; // -1: never used, no checks; 0: nobody holds it
    int depth_ = 0;
};
