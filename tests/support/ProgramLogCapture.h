#pragma once
// Makes a program log for one test and keeps what it writes, at every level.

#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>

#include "core/KivframeDebug.h"

// Threads such as a status thread write into the log while the test reads it, so the text is kept
// behind a lock, and the buffer has no put area: every character written goes through the lock.
class LockedTextBuf : public std::streambuf {
public:
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            std::lock_guard lock(mutex_);
            text_.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

class ProgramLogCapture {
public:
    ProgramLogCapture() {
        for (auto& flags : debug_.levelFlags)
            flags = KivframeDebug::Write;
        KivframeDebug::setInstance(&debug_);
        debug_.connect(&stream_);
    }
    ~ProgramLogCapture() {
        KivframeDebug::setInstance(nullptr);
        debug_.disconnect();
        stream_.flush();
    }
    std::string text() const { return buffer_.text(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    void clear() { buffer_.clear(); }

private:
    LockedTextBuf buffer_;
    KivOStream stream_{&buffer_, "Log.1"};
    KivframeDebug debug_;
};
