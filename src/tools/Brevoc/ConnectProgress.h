#pragma once
// What the progress window of a connection attempt shows: a title, three lines and whether the user
// asked to cancel. The search reads the cancel mark between its steps; the window stays until it returns.

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace brevoc {

class ConnectProgress {
public:
    static constexpr const char* CANCEL_TEXT = "Cancel in progress - please wait ...";
    static constexpr int LINES = 3;

    explicit ConnectProgress(const std::string& specification)
        : title_(specification.empty() ? "Detecting ..." : "Connecting ...") {}

    const std::string& title() const { return title_; }
    void setLine(int index, std::string text);
    std::string line(int index) const;
    // A message of the search at its level (0, 1, 2 or more for the three lines), leading line breaks
    // removed: 1 once the user cancelled (nothing shown), else 0.
    int show(const char* text, int level);
    // "Cancel": the middle line says so and the mark is set.
    void cancel();
    bool cancelled() const { return cancelled_; }

private:
    std::string title_;
    mutable std::mutex mutex_;
    std::array<std::string, LINES> lines_;
    std::atomic<bool> cancelled_ = false;
};

} // namespace brevoc
