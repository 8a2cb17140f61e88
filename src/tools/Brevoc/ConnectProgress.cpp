#include "tools/Brevoc/ConnectProgress.h"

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

void ConnectProgress::cancel() {
    setLine(1, CANCEL_TEXT);
    cancelled_ = true;
}

} // namespace brevoc
