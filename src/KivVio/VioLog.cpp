// The virtual-I/O log: the relay's traffic and the DCC thread's activity, to a file or the terminal.

#include "KivVio/OrvVio.h"

#include "core/StopWatch.h"
#include "interfaces/IOrvTerminal.h"

#include <cstdarg>
#include <cstring>
#include <string>

bool OrvVio::logEnabled(int level) const {
    // The last digit of logLevel_ is the level and the tens switch on the time column: 3 and 13
    // let the same texts through, but 13 adds times when there is a clock.
    return level <= logLevel_ % 10;
}

// Callers hold logLock_ and have already checked the level.
void OrvVio::logWrite(const char* text, bool withTime) {
    char prefix[32] = "";
    if (logClock_ && logLevel_ >= 10) {
        if (withTime && logLastMs_ != 0)
            std::snprintf(prefix, sizeof prefix, "+%4dms ", static_cast<int>(logLastMs_));
        else
            std::snprintf(prefix, sizeof prefix, "        ");
    }
    if (logFile_ != nullptr) {
        std::fputs(prefix, logFile_);
        std::fputs(text, logFile_);
        std::fflush(logFile_);
    }
    if (logConsole_ != nullptr) {
        if (prefix[0] != '\0')
            logConsole_->Puts(prefix);
        logConsole_->Puts(text);
    }
}

// Turns logLastMs_ from the moment of the last entry into the time since then: 500 at 620 ms
// becomes 120, printed as "+ 120ms ". Callers must store the present moment again after writing.
void OrvVio::logStamp() {
    if (logClock_ && logLastMs_ != 0)
        logLastMs_ = static_cast<std::uint32_t>(logClock_->elapsedMicroseconds() / 1000) - logLastMs_;
}

void OrvVio::log(int level, const char* text) {
    std::lock_guard guard(logLock_);
    if (!logEnabled(level))
        return;
    logStamp();
    logWrite(text, true);
    if (logClock_)
        logLastMs_ = static_cast<std::uint32_t>(logClock_->elapsedMicroseconds() / 1000);
}

void OrvVio::logf(int level, const char* format, ...) {
    {
        // Checking first saves formatting a text nobody sees. The block ends before log is called,
        // because log takes logLock_ itself.
        std::lock_guard guard(logLock_);
        if (!logEnabled(level))
            return;
    }
    // Longer texts are cut to 2047 characters.
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    log(level, text);
}

void OrvVio::logHex(int level, const char* title, const std::uint8_t* data, int count) {
    std::lock_guard guard(logLock_);
    if (!logEnabled(level))
        return;
    logStamp();
    char head[256];
    std::snprintf(head, sizeof head, "%s[%d]:", title, count);
    const std::string blanks(std::strlen(head), ' ');
    std::string line = head;
    bool first = true;
    // Writes 32 bytes a line: 40 bytes make lines of 32 and 8, the second indented by the title's
    // width and without a time. A count of 0 writes nothing.
    for (int i = 0; i < count; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", data[i]);
        line += byte;
        if ((i + 1) % 32 == 0 || i + 1 == count) {
            line += '\n';
            logWrite(line.c_str(), first);
            first = false;
            line = blanks;
        }
    }
    if (logClock_)
        logLastMs_ = static_cast<std::uint32_t>(logClock_->elapsedMicroseconds() / 1000);
}
