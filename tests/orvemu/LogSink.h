#pragma once
// A call-log sink that keeps every text it is handed, joined.

#include <cstdint>
#include <sstream>
#include <string>

struct LogSink {
    std::string text;

    static bool write(std::uintptr_t context, int, const char* line) {
        if (line != nullptr)
            reinterpret_cast<LogSink*>(context)->text += line;
        return true;
    }
    std::uintptr_t context() { return reinterpret_cast<std::uintptr_t>(this); }
    // The log without its time lines, which differ from run to run.
    std::string withoutTimes() const {
        std::istringstream lines(text);
        std::string kept;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("; Time", 0) != 0)
                kept += line + "\n";
        return kept;
    }
};
