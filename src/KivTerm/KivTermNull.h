#pragma once
// The window-less terminal every activated target owns: it discards output and hands the shell the
// command lines that menus and other targets queue with putInput, one line at a time.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "KivTerm/KivIntBus.h"
#include "KivTerm/KivTerm.h"
#include "core/KivSlave.h"

class KivTermNull : public KivTerm {
public:
    static constexpr std::int32_t lineSize = 256;

    KivTermNull();
    // Wakes a waiting reader with an empty line, then releases the slaves, the last registered first.
    ~KivTermNull();

    void puts(const char* text) override;
    void gets(char* buffer, std::int32_t size) override;
    std::int32_t getkey() override;

    // Queues one line for the next gets: its length when queued, 0 while the previous line is not read
    // completely, -1 when it does not fit the line with its terminator. When no reader waits, a break
    // request is raised first so that a busy shell stops what it runs and comes back for input; it stays
    // raised even when the line is refused, and the caller decides whether to retry. The reader that takes
    // a line queued this way withdraws the break: a shell that reads input is not busy, and one that was
    // on its way to read when the break came would otherwise take the line for an interrupted one.
    std::int32_t putInput(const char* text);

    bool readerWaiting() const { return readerWaiting_.load() != 0; }

    // The stream buffer and streams over this terminal, which die before it.
    KivSlaves slaves;
    KivIntBus intBus;

private:
    std::atomic<std::int32_t> readerWaiting_{0};
    std::mutex lineLock_;
    std::condition_variable lineChanged_;
    bool lineReady_ = false;
    // putInput raised a break for the queued line.
    bool lineRaisedBreak_ = false;
    std::int32_t readers_ = 0;
    std::int32_t lineLength_ = 0;
    std::int32_t readPos_ = 0;
    char line_[lineSize] = {};
};
