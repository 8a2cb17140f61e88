#pragma once
// The system log: the user-visible log of the program. Each text is written once (a repeat of the last
// text is dropped), its first line stamped with the time, into the stream the "SYSLOG" window connects
// to the gate "KivSysLog-sysLogStream"; its first line, without escape sequences, is echoed by the main
// window, and a text carrying "FATAL ERROR:" is also shown in a message box.

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/KivGate.h"
#include "core/KivOStream.h"

class KivSysLog : public KivGate<KivOStream> {
public:
    KivSysLog();

    void write(std::string_view text);

    // The window's way to connect: the stream first receives the lines the log keeps (written before
    // any window was open, or while none was), then every new one. Lines beyond the newest
    // keptLines are dropped from what the log keeps.
    void connectWindow(KivOStream* stream);
    static constexpr std::size_t keptLines = 5000;

    // Installed by the main window while it exists; it shows the line it is given as the last
    // system-log line (by posting, since writers may be any thread).
    using MainWindowLine = std::function<void(const std::string& line)>;
    void setMainWindowLine(MainWindowLine line);

    // Removes escape, "[", digits and one more character; a lone escape stays.
    static std::string removeEscapeSequences(std::string_view text);

private:
    std::mutex mutex_;
    std::string lastText_;
    MainWindowLine mainWindowLine_;
    std::deque<std::string> lines_; // as the window shows them, stamps and escape sequences kept
};
