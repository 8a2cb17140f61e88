#include "KivTerm/KivTermNull.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "core/KivSysLog.h"

namespace {

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

KivTermNull::AnswerSink& answerSink() {
    static KivTermNull::AnswerSink sink;
    return sink;
}

} // namespace

void KivTermNull::setAnswerSink(AnswerSink sink) {
    std::lock_guard lock(sinkLock());
    answerSink() = std::move(sink);
}

void KivTermNull::deliver(const std::string& answer) {
    std::lock_guard lock(sinkLock());
    if (answerSink())
        answerSink()(answer);
}

std::string KivTermNull::firstAnswerLine(std::string_view answer) {
    while (!answer.empty()) {
        const std::size_t end = answer.find('\n');
        std::string line = KivSysLog::removeEscapeSequences(answer.substr(0, end));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            return line;
        if (end == std::string_view::npos)
            break;
        answer.remove_prefix(end + 1);
    }
    return {};
}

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

void KivTermNull::puts(const char* text) {
    if (text == nullptr)
        return;
    std::lock_guard lock(answerLock_);
    if (collecting_ && answer_.size() < answerLimit)
        answer_.append(text, std::min(std::strlen(text), answerLimit - answer_.size()));
}

std::int32_t KivTermNull::getkey() {
    return 0;
}

void KivTermNull::gets(char* buffer, std::int32_t size) {
    // The shell is back for input: what it wrote since it took the last line is that line's answer, but
    // for the prompt it wrote last, which ends no line.
    std::string answer;
    bool answered = false;
    {
        std::lock_guard lock(answerLock_);
        if (std::exchange(collecting_, false)) {
            const std::size_t end = answer_.rfind('\n');
            answer = end == std::string::npos ? std::string() : answer_.substr(0, end + 1);
            answer_.clear();
            answered = true;
        }
    }
    if (answered)
        deliver(answer);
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
        if (readPos_ >= lineLength_) {
            std::lock_guard answerLock(answerLock_);
            collecting_ = true;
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
    {
        // An answer still being collected belongs to a line this one breaks off.
        std::lock_guard answerLock(answerLock_);
        collecting_ = false;
        answer_.clear();
    }
    // Under the line's lock, so that the new line's answer cannot reach the sink before this.
    deliver({});
    std::memcpy(line_, text, length + 1);
    readPos_ = 0;
    lineLength_ = static_cast<std::int32_t>(length + 1);
    lineReady_ = true;
    lineRaisedBreak_ = raiseBreak;
    lineChanged_.notify_all();
    return static_cast<std::int32_t>(length);
}
