/*
 * Holds the progress texts shared between a running search and the window that displays them. The
 * mutex guards the lines, the cancel mark is atomic, and the title is set only at construction and
 * needs no lock.
 */
#include "tools/Brevoc/ConnectProgress.h"

#include <algorithm>
#include <string_view>

namespace brevoc {

void ConnectProgress::setLine(int index, std::string text) {
    if (index < 0 || index >= LINES)
        return;
    std::lock_guard lock(mutex_);
    lines_[index] = std::move(text);
}

std::string ConnectProgress::line(int index) const {
    if (index < 0 || index >= LINES)
        return {};
    std::lock_guard lock(mutex_);
    return lines_[index];
}

int ConnectProgress::show(const char* text, int level) {
    if (cancelled_)
        return 1;
    std::string_view shown = text ? text : "";
    while (!shown.empty() && (shown.front() == '\r' || shown.front() == '\n'))
        shown.remove_prefix(1);
    if (!shown.empty())
        setLine(level < 0 ? 0 : std::min(level, LINES - 1), std::string(shown));
    return 0;
}

void ConnectProgress::cancel() {
    // The text goes in before the mark, so a search that sees the mark finds the notice already
    // set.
    setLine(1, CANCEL_TEXT);
    cancelled_ = true;
}

} // namespace brevoc
