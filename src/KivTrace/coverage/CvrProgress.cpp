/*
 * Thins out fetch reports into occasional progress texts for one instance shared by all threads.
 * setActivity ties the status display to the calling thread, while a callback, when set, takes the
 * texts of every thread instead. State is guarded by lock_, but the display functions are copied
 * and run after it is released, so they may call back into this class without deadlock.
 */
#include "KivTrace/coverage/CvrProgress.h"

#include <chrono>
#include <cstdio>

CvrProgress& CvrProgress::instance() {
    static CvrProgress progress;
    return progress;
}

void CvrProgress::setActivity(const char* text) {
    std::function<void()> hide;
    {
        std::lock_guard hold(lock_);
        // Only the thread whose activity put the text up takes it down.
        if (text == nullptr && statusShown_ && activityThread_ == std::this_thread::get_id()) {
            hide = hide_;
            statusShown_ = false;
        }
        hasActivity_ = text != nullptr;
        activity_ = text != nullptr ? text : "";
        activityThread_ = std::this_thread::get_id();
        progressCalls_ = 0;
    }
    if (hide)
        hide();
}

void CvrProgress::report(int kind, std::uint32_t address) {
    if (kind != 1)
        return;
    Text sink;
    std::string text;
    {
        std::lock_guard hold(lock_);
        const std::int64_t now = clock_ ? clock_()
                                        : std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count();
        // The wait counts from the first fetch, not from the start of the command.
        if (progressCalls_ == 0)
            lastShown_ = now;
        ++progressCalls_;
        if (!callback_ && (!hasActivity_ || activityThread_ != std::this_thread::get_id()))
            return;
        // With a first report at second 10, the status display stays quiet until 13 and may then
        // change at 14; a callback gets its first text from 11 on.
        const std::int64_t threshold = statusShown_ || callback_ ? lastShown_ : lastShown_ + 2;
        if (now <= threshold)
            return;
        char line[64];
        std::snprintf(line, sizeof line, "Scanning coverage data at 0x%0X ...", address);
        text = line;
        if (callback_) {
            sink = callback_;
        } else {
            statusShown_ = true;
            sink = show_;
        }
        lastShown_ = now;
    }
    if (sink)
        sink(text);
}

void CvrProgress::setCallback(Text callback) {
    std::lock_guard hold(lock_);
    // A new callback starts the wait afresh; removing one leaves the count running.
    if (callback)
        progressCalls_ = 0;
    callback_ = std::move(callback);
}

void CvrProgress::setStatusDisplay(Text show, std::function<void()> hide) {
    std::lock_guard hold(lock_);
    show_ = std::move(show);
    hide_ = std::move(hide);
}

void CvrProgress::setClock(std::function<std::int64_t()> seconds) {
    std::lock_guard hold(lock_);
    clock_ = std::move(seconds);
}
