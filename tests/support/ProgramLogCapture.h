#pragma once
// Makes a program log for one test and keeps what it writes, at every level.

#include <sstream>
#include <string>

#include "core/KivframeDebug.h"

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
    std::string text() const { return buffer_.str(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    void clear() { buffer_.str(""); }

private:
    std::stringbuf buffer_;
    KivOStream stream_{&buffer_, "Log.1"};
    KivframeDebug debug_;
};
