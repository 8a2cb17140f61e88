#pragma once
// Progress of long coverage reads: "Scanning coverage data at ..." in the main window's status display,
// only for the thread running a coverage command, first after more than two seconds and then once a
// second; or to the coverage window's callback while it runs a command. One for the whole program.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CvrProgress {
public:
    using Text = std::function<void(const std::string&)>;

    static CvrProgress& instance();

    // The command now running (null when it ended), for the calling thread.
    void setActivity(const char* text);
    // After every page or granule fetch (kind 1; other kinds are not progress).
    void report(int kind, std::uint32_t address);
    // Null removes it.
    void setCallback(Text callback);
    // The window manager's status display; by default nothing is shown.
    void setStatusDisplay(Text show, std::function<void()> hide);
    // Seconds; by default the system clock.
    void setClock(std::function<std::int64_t()> seconds);

private:
    std::mutex lock_;
    std::string activity_;
    bool hasActivity_ = false;
    std::thread::id activityThread_;
    std::int64_t lastShown_ = 0;
    std::uint32_t progressCalls_ = 0;
    bool statusShown_ = false;
    Text callback_;
    Text show_;
    std::function<void()> hide_;
    std::function<std::int64_t()> clock_;
};
