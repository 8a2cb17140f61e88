#pragma once
// A standard stream buffer over a terminal: output reaches the terminal's puts a line (or 255
// characters) at a time, and a read that finds nothing asks the terminal's gets for the next line.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <streambuf>
#include <string_view>

#include "KivTerm/KivTerm.h"
#include "core/KivServer.h"

class KivTermStreamBuf : public std::streambuf, public KivServer {
public:
    static constexpr std::int32_t lineSize = 256;

    explicit KivTermStreamBuf(std::string_view name = "KivTermStreamBuf");
    // Lets a reader or writer in progress finish; neither flushes nor detaches.
    ~KivTermStreamBuf() override;

    // Called once by the creator, right after construction.
    void attachTerm(KivTerm* terminal);
    void detachTerm();
    KivTerm* term() const { return term_.load(); }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int sync() override;

private:
    void putChar(char c);
    void flushOutput();

    std::atomic<KivTerm*> term_{nullptr};
    // The last line read, with room for the newline and terminator appended to it.
    char inLine_[lineSize + 2] = {};
    char outBuf_[lineSize] = {};
    std::int32_t outCount_ = 0;
    std::atomic<bool> alive_{true};
    std::timed_mutex inLock_;
    std::timed_mutex outLock_;
};
