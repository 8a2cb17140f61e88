#pragma once
// The capture log of a terminal window, which keeps everything the window shows and everything typed
// into it however few lines the window keeps, and saving what the window holds. Both report a file
// that cannot be opened, so that nobody believes text was kept that was not.

#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

#include "ui/LineBuffer.h"

class TermCaptureLog {
public:
    ~TermCaptureLog();

    // "Select file...": closes an open log and opens the file anew; capturing is on when it opened. An
    // empty text, or why the file could not be opened.
    std::string select(const std::string& path);
    void on();
    void off();
    void close();
    // Shown text and entered lines, exactly as stored.
    void write(std::string_view text);

    bool isOpen() const { return file_.is_open(); }
    bool capturing() const { return capturing_; }
    const std::string& name() const { return name_; }
    // The window title for its base title: the logging suffix, with " (paused)" while off.
    std::string title(const std::string& baseTitle) const;

private:
    void record(const char* what);
    void offLocked();
    void closeLocked();

    // Shown text arrives on the window's thread, entered lines on the reader's.
    mutable std::mutex lock_;
    std::ofstream file_;
    std::string name_;
    bool capturing_ = false;
};

// "Save...": the buffer's lines, complete ones ended by "\n", an incomplete last one by "\r\n". An empty
// text, or why the file could not be written.
std::string saveTerminalText(ui::LineBuffer& lines, const std::string& path);
// A window's title cut before its first blank (when one stands after the first character), to which the
// capture and remote suffixes are appended.
std::string terminalBaseTitle(const std::string& title);
