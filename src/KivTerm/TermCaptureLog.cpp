/*
 * Appends terminal text to a log file between time-stamped start, pause and close markers, and
 * separately writes a terminal's whole line buffer to a file. The operations that change the log
 * take the lock, then use record and the Locked helpers, which expect it held. The mutex is not
 * recursive, so a helper must not call back into a locking method. Text is stored only while
 * capturing is on and a file is open.
 */
#include "KivTerm/TermCaptureLog.h"
#include "platform/UserFiles.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

std::string localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    return std::strftime(text, sizeof text, "%c", &local) != 0 ? std::string(text) : std::string();
}

std::string openFailure(const std::string& path, const std::string& reason) {
    return "Cannot open " + path + ": " + reason;
}

} // namespace

TermCaptureLog::~TermCaptureLog() {
    close();
}

void TermCaptureLog::record(const char* what) {
    file_ << what << localTime() << "\r\n";
    file_.flush();
}

std::string TermCaptureLog::select(const std::string& path) {
    std::lock_guard guard(lock_);
    name_ = path;
    // The former file gets its closing marker here, before the stream is reused for the new path.
    closeLocked();
    file_.clear();
    std::string reason;
    if (!platform::openFileForWriting(file_, path, std::ios::binary | std::ios::trunc,
                                      platform::OtherFiles::writeThrough, &reason)) {
        // closeLocked leaves the capturing flag alone when no file was open, so a failed selection
        // switches it off here.
        offLocked();
        return openFailure(path, reason);
    }
    capturing_ = true;
    record("*** Log started at ");
    return {};
}

void TermCaptureLog::on() {
    std::lock_guard guard(lock_);
    capturing_ = true;
    record("*** Log started at ");
}

void TermCaptureLog::off() {
    std::lock_guard guard(lock_);
    offLocked();
}

void TermCaptureLog::offLocked() {
    capturing_ = false;
    if (file_.is_open())
        record("*** Log paused at ");
}

void TermCaptureLog::close() {
    std::lock_guard guard(lock_);
    closeLocked();
}

// Returns early without an open file, so the destructor adds no second marker after close().
void TermCaptureLog::closeLocked() {
    if (!file_.is_open())
        return;
    record("*** Log closed at ");
    file_.close();
    capturing_ = false;
}

void TermCaptureLog::write(std::string_view text) {
    std::lock_guard guard(lock_);
    if (capturing_ && file_.is_open())
        file_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string TermCaptureLog::title(const std::string& baseTitle) const {
    std::lock_guard guard(lock_);
    if (capturing_)
        return baseTitle + " - logging to file " + name_;
    if (file_.is_open())
        return baseTitle + " - logging to file " + name_ + " (paused)";
    return baseTitle;
}

std::string saveTerminalText(ui::LineBuffer& lines, const std::string& path) {
    std::ofstream file;
    std::string reason;
    if (!platform::openFileForWriting(file, path, std::ios::binary | std::ios::trunc,
                                      platform::OtherFiles::writeThrough, &reason))
        return openFailure(path, reason);
    file << "*** Saved at " << localTime() << "\r\n";
    for (int line = 0; line < lines.lineCount(); ++line) {
        lines.seekLine(line);
        file.write(lines.getCurrentText(), lines.getCurrentLength());
        const bool last = line == lines.lineCount() - 1;
        file << (last && !lines.lastLineComplete() ? "\r\n" : "\n");
    }
    // Flushing first lets a failure to write buffered text show in the stream state tested next.
    file.flush();
    return file ? std::string() : "Cannot write " + path;
}

// The search starts at index 1, so " ab cd" is cut at index 3 and gives " ab".
std::string terminalBaseTitle(const std::string& title) {
    const std::size_t blank = title.find(' ', 1);
    return blank == std::string::npos ? title : title.substr(0, blank);
}
