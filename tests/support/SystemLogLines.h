#pragma once
// Keeps the system-log lines a target or the target manager writes. A target's CPU status thread writes
// its lines from its own thread while the test reads or clears them, so every access takes the lock.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class SystemLogLines {
public:
    // The shape of a target's system log: the context is the collection.
    static void write(void* context, std::string_view line) {
        static_cast<SystemLogLines*>(context)->add(line);
    }

    void add(std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines without those that hold the part given (the status thread's, say).
    std::vector<std::string> without(std::string_view part) const {
        std::vector<std::string> kept;
        std::lock_guard lock(mutex_);
        std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(kept),
                     [part](const std::string& line) { return line.find(part) == std::string::npos; });
        return kept;
    }
    bool contains(std::string_view line) const { return count(line) != 0; }
    std::size_t count(std::string_view line) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return lines_.empty();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
