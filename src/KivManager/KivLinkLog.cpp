/*
 * Collects time-stamped texts in a memory ring and writes them to a file on request. append puts
 * each entry behind the last and starts again at the front when the end is reached; pendingLocked
 * puts the surviving pieces back in time order, and flush writes that text and rewinds the
 * positions. One non-recursive mutex guards all state, so code that already holds it calls
 * pendingLocked, not pending.
 */
#include "KivManager/KivLinkLog.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/Paths.h"
#include "platform/UserFiles.h"

namespace {

std::uint64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr std::string_view startText = "\n\nStarting LOG\n\n\n";

} // namespace

KivLinkLog& KivLinkLog::instance() {
    static KivLinkLog log;
    return log;
}

KivLinkLog::KivLinkLog() : clock_(&monotonicMilliseconds), ring_(ringSize, 0) {}

void KivLinkLog::setLevel(std::int32_t level) {
    std::lock_guard lock(lock_);
    level_ = level;
}

std::int32_t KivLinkLog::level() const {
    std::lock_guard lock(lock_);
    return level_;
}

void KivLinkLog::setFolder(std::string folder) {
    std::lock_guard lock(lock_);
    folder_ = std::move(folder);
}

void KivLinkLog::setClock(Clock clock) {
    std::lock_guard lock(lock_);
    clock_ = clock != nullptr ? clock : &monotonicMilliseconds;
}

void KivLinkLog::setFailure(Failure failure) {
    std::lock_guard lock(lock_);
    failure_ = std::move(failure);
}

// Only the ring, the time base and the first-time flags go back; level, folder, clock and failure
// callback stay as set.
void KivLinkLog::restart() {
    std::lock_guard lock(lock_);
    std::fill(ring_.begin(), ring_.end(), 0);
    writePos_ = wrapMark_ = 0;
    haveBase_ = false;
    base_ = 0;
    firstLine_ = firstFlush_ = true;
}

void KivLinkLog::append(std::string_view message, std::string_view prefix) {
    std::lock_guard lock(lock_);
    if (level_ == 0)
        return;
    // The start text can go to offset 0 because firstLine_ is true only before the first logged
    // entry or after restart, when the ring is empty.
    if (firstLine_) {
        std::memcpy(ring_.data(), startText.data(), startText.size());
        writePos_ = startText.size();
        firstLine_ = false;
    }
    const std::uint64_t now = clock_();
    if (!haveBase_) {
        base_ = now;
        haveBase_ = true;
    }
    const std::uint64_t elapsed = now - base_;
    char stamp[32];
    // An entry at 100250 ms still prints 100250; the base then moves, so one at 100300 ms prints
    // 300.
    std::snprintf(stamp, sizeof stamp, " %6llums ", static_cast<unsigned long long>(elapsed));
    // Stamps stay within six digits: past 99999 ms the base moves on by 100000.
    if (elapsed > 99999)
        base_ += 100000;
    std::string entry = stamp;
    if (!prefix.empty()) {
        entry += prefix;
        entry += ':';
    }
    entry += message;
    // An entry longer than the whole ring keeps its beginning.
    if (entry.size() + 1 > ringSize)
        entry.resize(ringSize - 1);
    // The one extra byte is for the closing zero. wrapMark_ remembers where the older text ends
    // before writing goes on at the front.
    if (writePos_ + entry.size() + 1 >= ringSize) {
        wrapMark_ = writePos_;
        writePos_ = 0;
    }
    std::memcpy(ring_.data() + writePos_, entry.data(), entry.size());
    writePos_ += entry.size();
    ring_[writePos_] = 0;
}

std::string KivLinkLog::pendingLocked() const {
    std::string text;
    // After a wrap the older text runs from behind the closing zero up to wrapMark_. With
    // writePos_ 100 and wrapMark_ 1000, bytes 101 to 999 come first, then 0 to 99. The older part
    // may begin in the middle of an entry.
    if (wrapMark_ > writePos_ + 1)
        text.append(ring_.data() + writePos_ + 1, wrapMark_ - writePos_ - 1);
    if (writePos_ > 0)
        text.append(ring_.data(), writePos_);
    return text;
}

std::string KivLinkLog::pending() const {
    std::lock_guard lock(lock_);
    return pendingLocked();
}

void KivLinkLog::flush(std::string_view name) {
    Failure failure;
    std::string file;
    {
        std::lock_guard lock(lock_);
        if (level_ == 0)
            return;
        const std::string folder = folder_.empty() ? platform::writableProgramFolder() : folder_;
        file = folder + "/" + (name.empty() ? std::string("OrvCom") : platform::fileNameFrom(name)) + ".log";
        std::ofstream out;
        if (platform::openFileForWriting(out, file, firstFlush_ ? std::ios::trunc : std::ios::app,
                                         platform::OtherFiles::writeThrough)) {
            const std::string text = pendingLocked();
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            out.close();
        }
        // A failed write or close leaves the positions and firstFlush_ alone, so the next flush
        // writes the same text again.
        if (out) {
            firstFlush_ = false;
            writePos_ = wrapMark_ = 0;
            return;
        }
        failure = failure_;
    }
    // Called from a copy after the lock is released, so the callback may itself use the log
    // without deadlock.
    if (failure)
        failure(file);
}
