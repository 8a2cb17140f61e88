#pragma once
// The driver log "Orvane_PodBlkDrv.log": the start-up opens it when asked for, the host writes to it
// through LogText, and the link writes its trace to it through the log callback.

#include <fstream>
#include <string>

constexpr const char* DRIVER_LOG_FILE = "Orvane_PodBlkDrv.log";

class DriverLog {
public:
    // Opens (and empties) the log; false when it cannot be written.
    bool open(const std::string& path);
    void close() { stream_.close(); }
    bool isOpen() const { return stream_.is_open(); }
    // The stream, or null while the log is closed.
    std::ostream* stream() { return isOpen() ? &stream_ : nullptr; }

    // Appends the text as it is, without a line end; 0.
    int LogText(const char* text);
    // The link's log callback: (the log, a word that is ignored, the text).
    static void logFun(void* context, int kind, const char* text);

private:
    std::ofstream stream_;
};
