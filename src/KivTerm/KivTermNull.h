#pragma once
// The window-less terminal every activated target owns: it hands the shell the command lines that menus
// and other targets queue with putInput, one line at a time, and hands what the shell answers to each of
// them to the program's answer sink, since no window shows it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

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

    // Receives, for every line queued with putInput, the lines the shell wrote for it until it came back
    // for the next one (the prompt it then writes is not part of them); and an empty text when a line is
    // queued, so that an earlier answer never stands for the new line's. Called on any thread. One sink
    // serves every terminal of the process; an empty one drops the answers, and once setAnswerSink
    // returns the sink it replaced is no longer called. A sink hands the text on and returns: it is
    // called while a line is being queued, and must queue none itself.
    using AnswerSink = std::function<void(const std::string& answer)>;
    static void setAnswerSink(AnswerSink sink);
    // The answer's first line that holds more than blanks, without its escape sequences and line end.
    static std::string firstAnswerLine(std::string_view answer);
    // An answer keeps at most this many characters: a macro that writes without end costs no memory.
    static constexpr std::size_t answerLimit = 16384;

    // The stream buffer and streams over this terminal, which die before it.
    KivSlaves slaves;
    KivIntBus intBus;

private:
    static void deliver(const std::string& answer);

    std::atomic<std::int32_t> readerWaiting_{0};
    // What the shell wrote since it took a queued line; collecting until it asks for the next one.
    std::mutex answerLock_;
    bool collecting_ = false;
    std::string answer_;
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
