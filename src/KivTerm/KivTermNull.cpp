#include "KivTerm/KivTermNull.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

KivTermNull::KivTermNull() = default;

KivTermNull::~KivTermNull() {
    {
        std::unique_lock lock(lineLock_);
        flags.fetch_and(~active);
        lineChanged_.notify_all();
        // A reader still inside gets would wake up on a destroyed condition.
        lineChanged_.wait(lock, [this] { return readers_ == 0; });
    }
    slaves.releaseAll();
}

void KivTermNull::puts(const char*) {}

std::int32_t KivTermNull::getkey() {
    return 0;
}

void KivTermNull::gets(char* buffer, std::int32_t size) {
    std::unique_lock lock(lineLock_);
    ++readers_;
    readerWaiting_.store(1);
    lineChanged_.wait(lock, [this] { return lineReady_ || !isActive(); });
    readerWaiting_.store(0);
    if (!isActive() || readPos_ >= lineLength_) {
        if (size > 0)
            buffer[0] = 0;
    } else {
        lineReady_ = false;
        // The break raised for this line was to bring a busy shell back for input. A reader taking the
        // line is back, or was already on its way when the break came: left raised, it would make the
        // shell take the line it reads for an interrupted one and drop it.
        if (std::exchange(lineRaisedBreak_, false)) {
            std::int32_t raised = KivIntBus::breakRequest;
            intBus.key.compare_exchange_strong(raised, 0);
        }
        const std::int32_t count = std::min(size, lineLength_ - readPos_);
        if (count > 0) {
            std::memcpy(buffer, line_ + readPos_, static_cast<std::size_t>(count));
            readPos_ += count;
        }
    }
    if (--readers_ == 0 && !isActive())
        lineChanged_.notify_all();
}

std::int32_t KivTermNull::putInput(const char* text) {
    const bool raiseBreak = readerWaiting_.load() == 0;
    if (raiseBreak) {
        intBus.key.store(KivIntBus::breakRequest);
        // Gives a busy shell the time to see the break before the line arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(lineLock_);
    if (readPos_ < lineLength_)
        return 0;
    const std::size_t length = std::strlen(text);
    if (length + 1 >= static_cast<std::size_t>(lineSize))
        return -1;
    std::memcpy(line_, text, length + 1);
    readPos_ = 0;
    lineLength_ = static_cast<std::int32_t>(length + 1);
    lineReady_ = true;
    lineRaisedBreak_ = raiseBreak;
    lineChanged_.notify_all();
    return static_cast<std::int32_t>(length);
}
