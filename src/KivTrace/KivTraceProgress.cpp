/*
 * Holds back the reports of a trace scan until it has run long enough to deserve a wait dialog. A
 * count of 0 notes the starting second and a negative count drops the dialog. Counts above 20
 * create or refresh it, and a cancel found on the way is passed back through abortFlag.
 */
#include "KivTrace/KivTraceProgress.h"

#include <chrono>
#include <cstdio>

namespace {

// Short scans report a few steps; they never show the dialog.
constexpr std::int32_t quietSteps = 20;

std::int64_t steadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

KivTraceProgress::KivTraceProgress() : clock_(&steadySeconds) {}

KivTraceProgress& KivTraceProgress::instance() {
    static KivTraceProgress progress;
    return progress;
}

std::int32_t KivTraceProgress::report(KivTraceIndex index, std::int32_t count, bool& abortFlag) {
    if (count < 0) {
        dialog_.reset();
        return 0;
    }
    if (count == 0) {
        startSecond_ = clock_();
        dialog_.reset();
        return 0;
    }
    if (count <= quietSteps)
        return 0;
    const std::int64_t now = clock_();
    if (dialog_ == nullptr) {
        // A scan begun in second 10 gets its dialog in second 12 at the earliest, since second 11
        // may be only milliseconds later.
        if (now <= startSecond_ + 1 || !factory_)
            return 0;
        dialog_ = factory_();
        if (dialog_ == nullptr)
            return 0;
        lastUpdate_ = now;
    } else {
        if (count % 3 != 0 || now < lastUpdate_ + 1)
            return 0;
        lastUpdate_ = now;
    }
    if (dialog_->cancelClicked()) {
        abortFlag = true;
        return 1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Processing sample #%d ...", static_cast<int>(index));
    dialog_->setText(text);
    return 0;
}
