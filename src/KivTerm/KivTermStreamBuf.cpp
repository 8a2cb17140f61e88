/*
 * Passes stream output on to a terminal and fetches input from it a line at a time. No put area is
 * set up, so written characters arrive in overflow and collect in outBuf_ until a newline, a sync
 * or a full buffer hands them to puts. Input and output have separate locks, so a reader waiting
 * in gets does not hold up writers.
 */
#include "KivTerm/KivTermStreamBuf.h"

#include <chrono>
#include <cstring>

namespace {

constexpr std::chrono::milliseconds lockSlice{1000};

} // namespace

KivTermStreamBuf::KivTermStreamBuf(std::string_view name) : KivServer(name) {}

KivTermStreamBuf::~KivTermStreamBuf() {
    shutdown();
    alive_.store(false);
    std::lock_guard in(inLock_);
    std::lock_guard out(outLock_);
}

void KivTermStreamBuf::attachTerm(KivTerm* terminal) {
    term_.store(terminal);
    if (terminal != nullptr)
        terminal->useCount.fetch_add(1);
}

void KivTermStreamBuf::detachTerm() {
    if (KivTerm* terminal = term_.exchange(nullptr))
        terminal->useCount.fetch_sub(1);
}

KivTermStreamBuf::int_type KivTermStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return 0;
    const char ch = traits_type::to_char_type(c);
    if (ch == '\n') {
        putChar('\r');
        putChar('\n');
        flushOutput();
    } else {
        putChar(ch);
    }
    return 0;
}

int KivTermStreamBuf::sync() {
    flushOutput();
    return 0;
}

void KivTermStreamBuf::putChar(char c) {
    // One slot stays free for the terminator that flushOutput writes: with 255 characters held,
    // 255 + 1 >= 256 flushes first. The flush comes before the lock because flushOutput takes
    // outLock_ itself and the mutex is not recursive.
    if (outCount_ + 1 >= lineSize)
        flushOutput();
    std::lock_guard lock(outLock_);
    outBuf_[outCount_++] = c;
}

void KivTermStreamBuf::flushOutput() {
    // Waiting in slices lets a blocked writer notice that alive_ was cleared.
    while (!outLock_.try_lock_for(lockSlice)) {
        if (!alive_.load()) {
            detachTerm();
            return;
        }
    }
    std::lock_guard lock(outLock_, std::adopt_lock);
    KivTerm* terminal = term_.load();
    if (terminal != nullptr && outCount_ > 0) {
        outBuf_[outCount_] = 0;
        terminal->puts(outBuf_);
    }
    outCount_ = 0;
}

KivTermStreamBuf::int_type KivTermStreamBuf::underflow() {
    if (gptr() != nullptr && gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    KivTerm* terminal = term_.load();
    if (terminal == nullptr)
        return traits_type::eof();
    if (!inLock_.try_lock_for(lockSlice)) {
        if (!alive_.load())
            detachTerm();
        return traits_type::eof();
    }
    std::lock_guard lock(inLock_, std::adopt_lock);
    terminal->gets(inLine_, lineSize);
    if (!terminal->isActive())
        return traits_type::eof();
    // A terminal may deliver more than fits: the line is cut, never the buffer overrun.
    inLine_[lineSize - 1] = 0;
    const std::size_t length = std::strlen(inLine_);
    // A line cut to 255 characters gets its newline at index 255 and its terminator at 256, inside
    // the 258 bytes.
    inLine_[length] = '\n';
    inLine_[length + 1] = 0;
    setg(inLine_, inLine_, inLine_ + length + 1);
    return traits_type::to_int_type(inLine_[0]);
}
